// Watches the receipt window on an X screen the way a user's eyes would: it
// grabs what the compositor put on the screen where the window lies, every
// 25 ms, and says which of those frames showed a receipt the user had just
// torn off, or nothing at all where a window that takes clicks lies. For
// tests/desktop/receipt_window_test.sh, which writes it commands, one a
// line, into the FIFO it names, and reads its answers from its standard
// output ("ready" once it listens):
//
//   compositor        answers "compositor yes" while a compositing manager
//                     runs on the screen, else "compositor no"
//   background        the screen as it is now, before any receipt comes up,
//                     is what "nothing" looks like
//   torn              the window, once two frames in a row are the same,
//                     shows the receipt about to be torn off
//   watch <name>      from now on every frame is judged
//   watch-after-hide <name>
//                     the same, from the first time the window is seen
//                     hidden on (the receipt torn off is still up while
//                     its tear runs)
//   end [<x> <y> <w> <h>]
//                     stop judging; answers one line
//                     "ended <name> frames F up U torn T nothing N stale S
//                     ...". The rectangle, in the window, is where the
//                     receipt now up lies (its printer, paper and buttons):
//                     outside it the window must show what lies under it
//   quit
//
// The window is the X window whose WM_WINDOW_ROLE is "receipt". A frame
// counts only while that window is mapped. It shows the torn receipt when
// almost none of its pixels differ from the window as it was before the
// tear; it shows nothing when almost none differ from the background, which
// is wrong only while the window takes clicks (its input shape is not
// empty): a window not yet painted must let them through to what lies
// under it. A frame is stale when, outside the rectangle `end` gives, it
// shows a piece of the torn receipt: pixels that differ from the background
// and are the torn receipt's own, where a receipt shorter than the torn one
// leaves the window transparent. The rectangle is known only once the new
// receipt is up, so each frame leaves where such pixels lie, cell by cell,
// and `end` judges them all.
//
// Frames judged wrong are written as PPM pictures into the folder given
// (at most a few of each kind); RECEIPT_FRAMES_VERBOSE=1 prints one line per
// judged frame and writes the background and each torn receipt taken there
// too.
//
//   receipt_frames <command FIFO> <folder>

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/shape.h>
#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

constexpr auto kEvery = std::chrono::milliseconds(25);
// A pixel differs when one of its channels moves by more than this: a
// compositor's blending may round a channel or two.
constexpr int kChannelSlack = 12;
// Less than this share of the window's pixels differing counts as the same
// picture.
constexpr double kSameShare = 0.01;
constexpr int kPicturesPerKind = 4;
// The cells, in pixels a side, that note where pieces of the torn receipt
// lie; the margin around the receipt now up that its own shadows may take;
// how many of the torn receipt's pixels outside it make a piece (a button's
// corner is hundreds).
constexpr int kCell = 8;
constexpr int kRegionMargin = 8;
constexpr int kPiecePixels = 48;
// How many of a watch's frames are kept whole, so a stale one can be
// written out once `end` has judged it: the first few of the window's
// new picture, where it changes most, and some spread over the rest.
constexpr size_t kFirstKept = 8;
constexpr size_t kKeptFrames = 16;

struct Rect {
  int x = 0, y = 0, w = 0, h = 0;
  bool operator==(const Rect&) const = default;
};

// Pixels as 0x00RRGGBB, row by row.
struct Picture {
  Rect rect;
  std::vector<uint32_t> pixels;
};

struct Seen {
  ::Window id = 0;
  bool viewable = false;
  bool takes_clicks = false;
  Rect rect;  // on the screen, cut to it
};

Display* display = nullptr;
::Window root = 0;
int screen_w = 0, screen_h = 0;
Atom role_atom = 0;

std::optional<std::string> role_of(::Window w) {
  Atom type = 0;
  int format = 0;
  unsigned long count = 0, after = 0;
  unsigned char* data = nullptr;
  if (XGetWindowProperty(display, w, role_atom, 0, 64, False, XA_STRING, &type, &format, &count, &after, &data) !=
          Success ||
      data == nullptr)
    return std::nullopt;
  std::string role(reinterpret_cast<char*>(data), count);
  XFree(data);
  return role;
}

::Window find_receipt(::Window under) {
  if (role_of(under) == "receipt") return under;
  ::Window root_back = 0, parent = 0, *children = nullptr;
  unsigned int count = 0;
  if (XQueryTree(display, under, &root_back, &parent, &children, &count) == 0) return 0;
  ::Window found = 0;
  for (unsigned int i = 0; i < count && found == 0; ++i) found = find_receipt(children[i]);
  if (children != nullptr) XFree(children);
  return found;
}

bool x_failed = false;
int note_error(Display*, XErrorEvent*) {
  x_failed = true;
  return 0;
}

Seen look_at_window(::Window cached) {
  Seen w;
  w.id = cached != 0 ? cached : find_receipt(root);
  if (w.id == 0) return w;
  x_failed = false;
  XWindowAttributes a{};
  if (XGetWindowAttributes(display, w.id, &a) == 0 || x_failed) return Seen{};
  int x = 0, y = 0;
  ::Window child = 0;
  XTranslateCoordinates(display, w.id, root, 0, 0, &x, &y, &child);
  // The input shape first, the pixels after: a window that takes clicks
  // before its picture is on the screen shows as such.
  int count = 0, ordering = 0;
  XRectangle* input = XShapeGetRectangles(display, w.id, ShapeInput, &count, &ordering);
  if (input != nullptr) XFree(input);
  XSync(display, False);
  if (x_failed) return Seen{};
  w.viewable = a.map_state == IsViewable;
  w.takes_clicks = count > 0;
  const int left = std::max(x, 0), top = std::max(y, 0);
  const int right = std::min(x + a.width, screen_w), bottom = std::min(y + a.height, screen_h);
  w.rect = Rect{left, top, std::max(right - left, 0), std::max(bottom - top, 0)};
  return w;
}

std::optional<Picture> grab(const Rect& r) {
  if (r.w <= 0 || r.h <= 0) return std::nullopt;
  XImage* image = XGetImage(display, root, r.x, r.y, static_cast<unsigned>(r.w), static_cast<unsigned>(r.h), AllPlanes,
                            ZPixmap);
  if (image == nullptr) return std::nullopt;
  Picture p{r, std::vector<uint32_t>(static_cast<size_t>(r.w) * static_cast<size_t>(r.h))};
  for (int row = 0; row < r.h; ++row)
    for (int col = 0; col < r.w; ++col)
      p.pixels[static_cast<size_t>(row) * static_cast<size_t>(r.w) + static_cast<size_t>(col)] =
          static_cast<uint32_t>(XGetPixel(image, col, row)) & 0xffffffU;
  XDestroyImage(image);
  return p;
}

// The pixel of `p` at (x, y) on the screen.
const uint32_t& pixel_at(const Picture& p, int x, int y) {
  return p.pixels[static_cast<size_t>(y - p.rect.y) * static_cast<size_t>(p.rect.w) +
                  static_cast<size_t>(x - p.rect.x)];
}

bool differs(uint32_t a, uint32_t b) {
  for (int shift = 0; shift < 24; shift += 8) {
    const int ca = static_cast<int>((a >> shift) & 0xffU), cb = static_cast<int>((b >> shift) & 0xffU);
    if (std::abs(ca - cb) > kChannelSlack) return true;
  }
  return false;
}

// The share of `now`'s pixels that differ from `then` where both cover the
// screen; none when they share no pixel.
std::optional<double> share_differing(const Picture& now, const Picture& then) {
  const int left = std::max(now.rect.x, then.rect.x), top = std::max(now.rect.y, then.rect.y);
  const int right = std::min(now.rect.x + now.rect.w, then.rect.x + then.rect.w);
  const int bottom = std::min(now.rect.y + now.rect.h, then.rect.y + then.rect.h);
  if (right <= left || bottom <= top) return std::nullopt;
  size_t differing = 0, all = 0;
  for (int y = top; y < bottom; ++y)
    for (int x = left; x < right; ++x) {
      ++all;
      if (differs(pixel_at(now, x, y), pixel_at(then, x, y))) ++differing;
    }
  return static_cast<double>(differing) / static_cast<double>(all);
}

void write_ppm(const std::string& path, const Picture& p) {
  FILE* f = std::fopen(path.c_str(), "wb");
  if (f == nullptr) return;
  std::fprintf(f, "P6\n%d %d\n255\n", p.rect.w, p.rect.h);
  std::vector<unsigned char> row(static_cast<size_t>(p.rect.w) * 3);
  for (int y = 0; y < p.rect.h; ++y) {
    for (int x = 0; x < p.rect.w; ++x) {
      const uint32_t px = p.pixels[static_cast<size_t>(y) * static_cast<size_t>(p.rect.w) + static_cast<size_t>(x)];
      row[static_cast<size_t>(x) * 3] = static_cast<unsigned char>(px >> 16);
      row[static_cast<size_t>(x) * 3 + 1] = static_cast<unsigned char>(px >> 8);
      row[static_cast<size_t>(x) * 3 + 2] = static_cast<unsigned char>(px);
    }
    std::fwrite(row.data(), 1, row.size(), f);
  }
  std::fclose(f);
}

// Where a frame shows pixels of the torn receipt that are not the
// background's: how many in each cell, row by row of cells.
struct TornPieces {
  Rect rect;  // the frame's, on the screen
  int columns = 0;
  std::vector<uint16_t> cells;
};

struct Judged {
  int at_ms = 0;
  TornPieces pieces;
};

struct Watch {
  std::string name;
  Clock::time_point began;
  int frames = 0;     // grabbed while the window was mapped
  int up = 0;         // of those, frames where it took clicks
  int torn = 0;       // showing the receipt torn off
  int nothing = 0;    // taking clicks over nothing
  int first_up = -1;  // ms from the watch's start to the first frame that took clicks
  int longest_gap = 0;
  std::optional<Clock::time_point> last;
  bool judging = true;  // false until the window is seen hidden, when asked
  std::string wrong;  // the first few wrong frames, said
  std::vector<Judged> judged;  // frames that showed pixels of the torn receipt
  // Frames kept whole, by their place in `judged`: every `stride`-th one.
  std::vector<std::pair<size_t, Picture>> kept;
  size_t stride = 1;
};

// The pixels of `frame` that are the torn receipt's and not the
// background's; none when the window has moved since the tear.
std::optional<TornPieces> torn_pieces(const Picture& frame, const Picture& torn, const Picture& background) {
  if (!(frame.rect == torn.rect)) return std::nullopt;
  const Rect& r = frame.rect;
  TornPieces t{r, (r.w + kCell - 1) / kCell, {}};
  t.cells.assign(static_cast<size_t>(t.columns) * static_cast<size_t>((r.h + kCell - 1) / kCell), 0);
  bool any = false;
  for (int y = r.y; y < r.y + r.h; ++y)
    for (int x = r.x; x < r.x + r.w; ++x) {
      const uint32_t now = pixel_at(frame, x, y);
      if (differs(now, pixel_at(torn, x, y)) || !differs(now, pixel_at(background, x, y))) continue;
      ++t.cells[static_cast<size_t>((y - r.y) / kCell) * static_cast<size_t>(t.columns) +
                static_cast<size_t>((x - r.x) / kCell)];
      any = true;
    }
  if (!any) return std::nullopt;
  return t;
}

// How many pixels of the torn receipt lie in cells wholly outside `receipt`
// (in the window, grown by the margin its shadows take).
int pieces_outside(const TornPieces& t, const Rect& receipt) {
  const int left = receipt.x - kRegionMargin, top = receipt.y - kRegionMargin;
  const int right = receipt.x + receipt.w + kRegionMargin, bottom = receipt.y + receipt.h + kRegionMargin;
  int outside = 0;
  const int rows = static_cast<int>(t.cells.size()) / std::max(t.columns, 1);
  for (int row = 0; row < rows; ++row)
    for (int column = 0; column < t.columns; ++column) {
      const int x0 = column * kCell, y0 = row * kCell;
      const bool inside = x0 + kCell > left && x0 < right && y0 + kCell > top && y0 < bottom;
      if (!inside) outside += t.cells[static_cast<size_t>(row) * static_cast<size_t>(t.columns) +
                                      static_cast<size_t>(column)];
    }
  return outside;
}

// Keeps `frame`, the `index`-th judged, when it is one of the first or
// falls on the stride; past the budget every other one on the stride goes
// and the stride doubles.
void keep_spread(Watch& s, size_t index, const Picture& frame) {
  const auto spread = [&](size_t i) { return i >= kFirstKept && i % s.stride == 0; };
  if (index >= kFirstKept && !spread(index)) return;
  s.kept.emplace_back(index, frame);
  if (s.kept.size() <= kFirstKept + kKeptFrames) return;
  s.stride *= 2;
  std::erase_if(s.kept, [&](const auto& k) { return k.first >= kFirstKept && !spread(k.first); });
}

// Judges the watch's frames against where the receipt now up lies: how
// many were stale. Writes the kept ones among them.
int judge_stale(Watch& s, const Rect& receipt, const std::string& folder) {
  int stale = 0, written = 0;
  for (size_t i = 0; i < s.judged.size(); ++i) {
    const int outside = pieces_outside(s.judged[i].pieces, receipt);
    if (outside < kPiecePixels) continue;
    ++stale;
    if (stale <= kPicturesPerKind) s.wrong += " stale@" + std::to_string(s.judged[i].at_ms) + "ms";
    for (const auto& [index, picture] : s.kept)
      if (index == i && written < kPicturesPerKind) {
        ++written;
        write_ppm(folder + "/" + s.name + "-stale-" + std::to_string(s.judged[i].at_ms) + "ms.ppm", picture);
      }
  }
  return stale;
}

// A picture once it holds still: `alike` grabs in a row, 25 ms apart, the
// same (the printer's animation has ended, the compositor's first frame is
// up), within about ten seconds. `where` gives the rectangle, none while
// there is nothing to grab.
template <class Where>
std::optional<Picture> steady(Where where, int alike) {
  std::optional<Picture> before;
  int same = 1;
  for (int tries = 0; tries < 400; ++tries) {
    const std::optional<Rect> rect = where();
    if (!rect) return std::nullopt;
    std::optional<Picture> now = grab(*rect);
    same = now && before && now->rect == before->rect && share_differing(*now, *before) == 0.0 ? same + 1 : 1;
    if (same >= alike) return now;
    before = std::move(now);
    usleep(25'000);
  }
  return std::nullopt;
}

bool compositing() {
  const std::string name = "_NET_WM_CM_S" + std::to_string(DefaultScreen(display));
  return XGetSelectionOwner(display, XInternAtom(display, name.c_str(), False)) != None;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: %s <command FIFO> <folder>\n", argv[0]);
    return 2;
  }
  // Read and write, so the FIFO never reads as ended between two writers.
  const int commands = open(argv[1], O_RDWR | O_CLOEXEC);
  if (commands < 0) {
    std::perror(argv[1]);
    return 1;
  }
  const std::string folder = argv[2];
  const bool verbose = std::getenv("RECEIPT_FRAMES_VERBOSE") != nullptr;
  display = XOpenDisplay(nullptr);
  if (display == nullptr) {
    std::printf("no display\n");
    return 1;
  }
  XSetErrorHandler(note_error);
  root = DefaultRootWindow(display);
  screen_w = DisplayWidth(display, DefaultScreen(display));
  screen_h = DisplayHeight(display, DefaultScreen(display));
  role_atom = XInternAtom(display, "WM_WINDOW_ROLE", False);
  std::setvbuf(stdout, nullptr, _IOLBF, 0);
  std::printf("ready\n");

  std::optional<Picture> background;
  std::optional<Picture> torn;
  int torn_count = 0;
  std::optional<Watch> watch;
  ::Window cached = 0;
  std::string pending;
  auto next = Clock::now();

  for (;;) {
    const auto now = Clock::now();
    const int wait_ms = static_cast<int>(std::max<int64_t>(
        0, std::chrono::duration_cast<std::chrono::milliseconds>(next - now).count()));
    pollfd in{commands, POLLIN, 0};
    if (poll(&in, 1, wait_ms) > 0) {
      char buffer[4096];
      const ssize_t got = read(commands, buffer, sizeof buffer);
      if (got <= 0) return 0;
      pending.append(buffer, static_cast<size_t>(got));
      for (size_t end; (end = pending.find('\n')) != std::string::npos;) {
        const std::string line = pending.substr(0, end);
        pending.erase(0, end + 1);
        if (line == "quit") return 0;
        if (line == "compositor") {
          std::printf("compositor %s\n", compositing() ? "yes" : "no");
        } else if (line == "background") {
          // A second still: the compositor owns the screen some time before
          // it has painted its own background over the bare root window.
          background = steady([] { return std::optional<Rect>(Rect{0, 0, screen_w, screen_h}); }, 40);
          std::printf("background %s\n", background ? "taken" : "failed");
          if (background && verbose) write_ppm(folder + "/background.ppm", *background);
        } else if (line == "torn") {
          torn = steady([&]() -> std::optional<Rect> {
            const Seen w = look_at_window(cached);
            cached = w.id;
            return w.viewable ? std::optional<Rect>(w.rect) : std::nullopt;
          }, 2);
          std::printf("torn %s\n", torn ? "taken" : "failed: the window is not up or never holds still");
          if (torn && verbose) write_ppm(folder + "/torn-" + std::to_string(++torn_count) + ".ppm", *torn);
        } else if (line.starts_with("watch ") || line.starts_with("watch-after-hide ")) {
          watch.emplace();
          watch->name = line.substr(line.find(' ') + 1);
          watch->began = Clock::now();
          watch->judging = line.starts_with("watch ");
          std::printf("watching %s\n", watch->name.c_str());
        } else if ((line == "end" || line.starts_with("end ")) && watch) {
          Rect receipt;
          int stale = 0;
          if (std::sscanf(line.c_str(), "end %d %d %d %d", &receipt.x, &receipt.y, &receipt.w, &receipt.h) == 4)
            stale = judge_stale(*watch, receipt, folder);
          std::printf("ended %s frames %d up %d torn %d nothing %d stale %d first-up-ms %d longest-gap-ms %d%s%s\n",
                      watch->name.c_str(), watch->frames, watch->up, watch->torn, watch->nothing, stale,
                      watch->first_up, watch->longest_gap, watch->wrong.empty() ? "" : " wrong:",
                      watch->wrong.c_str());
          watch.reset();
        } else {
          std::printf("unknown %s\n", line.c_str());
        }
      }
      continue;
    }
    next += kEvery;
    if (next < Clock::now()) next = Clock::now();
    if (!watch) continue;

    const Seen w = look_at_window(cached);
    cached = w.id;
    if (!w.viewable) {
      watch->judging = true;
      continue;
    }
    if (!watch->judging) continue;
    const auto grabbed_at = Clock::now();
    std::optional<Picture> frame = grab(w.rect);
    if (!frame) continue;
    Watch& s = *watch;
    const int at_ms =
        static_cast<int>(std::chrono::duration_cast<std::chrono::milliseconds>(grabbed_at - s.began).count());
    if (s.last)
      s.longest_gap = std::max(s.longest_gap, static_cast<int>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                                                   grabbed_at - *s.last)
                                                                   .count()));
    s.last = grabbed_at;
    ++s.frames;
    if (w.takes_clicks) {
      ++s.up;
      if (s.first_up < 0) s.first_up = at_ms;
    }
    // Without a picture to compare with, or sharing no pixel with it, a
    // frame differs from it wholly.
    const double from_torn = torn ? share_differing(*frame, *torn).value_or(1.0) : 1.0;
    const double from_background = background ? share_differing(*frame, *background).value_or(1.0) : 1.0;
    const bool shows_torn = from_torn < kSameShare;
    const bool shows_nothing = w.takes_clicks && from_background < kSameShare;
    if (verbose)
      std::printf("frame %s %d ms clicks %d torn-diff %.4f background-diff %.4f\n", s.name.c_str(), at_ms,
                  w.takes_clicks ? 1 : 0, from_torn, from_background);
    if (torn && background)
      if (std::optional<TornPieces> pieces = torn_pieces(*frame, *torn, *background)) {
        keep_spread(s, s.judged.size(), *frame);
        s.judged.push_back(Judged{at_ms, std::move(*pieces)});
      }
    const char* kind = shows_torn ? "torn" : shows_nothing ? "nothing" : nullptr;
    if (kind == nullptr) continue;
    int& count = shows_torn ? s.torn : s.nothing;
    ++count;
    if (count <= kPicturesPerKind) {
      const std::string path = folder + "/" + s.name + "-" + kind + "-" + std::to_string(at_ms) + "ms.ppm";
      write_ppm(path, *frame);
      s.wrong += " " + std::string(kind) + "@" + std::to_string(at_ms) + "ms";
    }
  }
}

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
//   end               stop judging; answers one line
//                     "ended <name> frames F up U torn T nothing N ..."
//   quit
//
// The window is the X window whose WM_WINDOW_ROLE is "receipt". A frame
// counts only while that window is mapped. It shows the torn receipt when
// almost none of its pixels differ from the window as it was before the
// tear; it shows nothing when almost none differ from the background, which
// is wrong only while the window takes clicks (its input shape is not
// empty): a window not yet painted must let them through to what lies
// under it.
//
// Frames judged wrong are written as PPM pictures into the folder given
// (at most a few of each kind); RECEIPT_FRAMES_VERBOSE=1 prints one line per
// judged frame.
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
      const auto at = [&](const Picture& p) {
        return p.pixels[static_cast<size_t>(y - p.rect.y) * static_cast<size_t>(p.rect.w) +
                        static_cast<size_t>(x - p.rect.x)];
      };
      ++all;
      if (differs(at(now), at(then))) ++differing;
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
};

// A picture once it holds still: two grabs in a row alike (the printer's
// animation has ended, the compositor's first frame is up), within about
// five seconds. `where` gives the rectangle, none while there is nothing to
// grab.
template <class Where>
std::optional<Picture> steady(Where where) {
  std::optional<Picture> before;
  for (int tries = 0; tries < 200; ++tries) {
    const std::optional<Rect> rect = where();
    if (!rect) return std::nullopt;
    std::optional<Picture> now = grab(*rect);
    if (now && before && now->rect == before->rect && share_differing(*now, *before) == 0.0) return now;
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
          background = steady([] { return std::optional<Rect>(Rect{0, 0, screen_w, screen_h}); });
          std::printf("background %s\n", background ? "taken" : "failed");
        } else if (line == "torn") {
          torn = steady([&]() -> std::optional<Rect> {
            const Seen w = look_at_window(cached);
            cached = w.id;
            return w.viewable ? std::optional<Rect>(w.rect) : std::nullopt;
          });
          std::printf("torn %s\n", torn ? "taken" : "failed: the window is not up or never holds still");
        } else if (line.starts_with("watch ") || line.starts_with("watch-after-hide ")) {
          watch.emplace();
          watch->name = line.substr(line.find(' ') + 1);
          watch->began = Clock::now();
          watch->judging = line.starts_with("watch ");
          std::printf("watching %s\n", watch->name.c_str());
        } else if (line == "end" && watch) {
          std::printf("ended %s frames %d up %d torn %d nothing %d first-up-ms %d longest-gap-ms %d%s%s\n",
                      watch->name.c_str(), watch->frames, watch->up, watch->torn, watch->nothing, watch->first_up,
                      watch->longest_gap, watch->wrong.empty() ? "" : " wrong:", watch->wrong.c_str());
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

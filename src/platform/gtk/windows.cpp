// The windows: built on the event-loop thread as the program asks, their
// state mirrored for any thread to read, and the displays they sit on.

#include <algorithm>

#include "platform/gtk/shell_impl.h"

namespace vemora {

using gtk::Slot;
using gtk::WindowMirror;

namespace {

GtkShell::Impl* shell_of(GtkWidget* widget) {
  return static_cast<GtkShell::Impl*>(g_object_get_data(G_OBJECT(widget), "vemora-shell"));
}
std::string label_of(GtkWidget* widget) {
  auto* label = static_cast<const char*>(g_object_get_data(G_OBJECT(widget), "vemora-label"));
  return label ? label : "";
}

gboolean on_delete(GtkWidget* widget, GdkEvent*, gpointer) {
  GtkShell::Impl* self = shell_of(widget);
  std::string label = label_of(widget);
  std::function<bool(const std::string&)> handler;
  {
    std::lock_guard guard(self->handlers_mutex);
    handler = self->close_handler;
  }
  bool kept = handler && handler(label);
  return kept ? TRUE : FALSE;
}

void on_destroy(GtkWidget* widget, gpointer) {
  GtkShell::Impl* self = shell_of(widget);
  if (self != nullptr) self->forget_window(label_of(widget));
}

gboolean on_window_state(GtkWidget* widget, GdkEventWindowState* event, gpointer) {
  GtkShell::Impl* self = shell_of(widget);
  if ((event->changed_mask & GDK_WINDOW_STATE_ICONIFIED) != 0) {
    bool iconified = (event->new_window_state & GDK_WINDOW_STATE_ICONIFIED) != 0;
    (void)self->change_mirror(label_of(widget), [&](WindowMirror& m) { m.minimized = iconified; });
  }
  return FALSE;
}

gboolean on_focus_change(GtkWidget* widget, GdkEventFocus* event, gpointer) {
  GtkShell::Impl* self = shell_of(widget);
  bool in = event->in != 0;
  (void)self->change_mirror(label_of(widget), [&](WindowMirror& m) { m.focused = in; });
  return FALSE;
}

void on_realize(GtkWidget* widget, gpointer) {
  GtkShell::Impl* self = shell_of(widget);
  if (Slot* slot = self->find_slot(label_of(widget))) self->apply_functions(*slot);
}

void set_fixed_size(GtkWindow* window, int width, int height) {
  GdkGeometry hints{};
  hints.min_width = hints.max_width = width;
  hints.min_height = hints.max_height = height;
  gtk_window_set_geometry_hints(window, nullptr, &hints,
                                static_cast<GdkWindowHints>(GDK_HINT_MIN_SIZE | GDK_HINT_MAX_SIZE));
}

int window_scale(Slot& slot) {
  int scale = gtk_widget_get_scale_factor(slot.window);
  return scale > 0 ? scale : 1;
}

}  // namespace

void GtkShell::Impl::build_window(const WindowOptions& o) {
  auto slot = std::make_unique<Slot>();
  slot->label = o.label;
  slot->options = o;
  slot->focusable = o.focusable;
  GtkWidget* widget = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  GtkWindow* window = GTK_WINDOW(widget);
  slot->window = widget;
  g_object_set_data(G_OBJECT(widget), "vemora-shell", this);
  g_object_set_data_full(G_OBJECT(widget), "vemora-label", g_strdup(o.label.c_str()), g_free);

  gtk_window_set_title(window, o.title ? o.title->c_str() : options.product_name.c_str());
  gtk_window_set_role(window, o.label.c_str());
  gtk_window_set_default_size(window, static_cast<int>(o.inner_size.width), static_cast<int>(o.inner_size.height));
  if (!o.resizable) {
    // GTK sizes a window that may not be resized to what its content asks
    // for, which a web view leaves at nothing; fixed hints keep the size.
    slot->fixed_width = o.inner_size.width;
    slot->fixed_height = o.inner_size.height;
    set_fixed_size(window, static_cast<int>(o.inner_size.width), static_cast<int>(o.inner_size.height));
  } else if (o.min_inner_size) {
    GdkGeometry hints{};
    hints.min_width = static_cast<int>(o.min_inner_size->width);
    hints.min_height = static_cast<int>(o.min_inner_size->height);
    gtk_window_set_geometry_hints(window, nullptr, &hints, GDK_HINT_MIN_SIZE);
  }
  if (o.centred) gtk_window_set_position(window, GTK_WIN_POS_CENTER);
  gtk_window_set_decorated(window, o.decorations);
  gtk_window_set_keep_above(window, o.always_on_top);
  if (o.visible_on_all_workspaces) gtk_window_stick(window);
  gtk_window_set_skip_taskbar_hint(window, o.skip_taskbar);
  gtk_window_set_skip_pager_hint(window, o.skip_taskbar);
  gtk_window_set_focus_on_map(window, o.focused && o.focusable);
  gtk_window_set_accept_focus(window, o.focusable);
  if (o.transparent) {
    GdkVisual* visual = gdk_screen_get_rgba_visual(gtk_widget_get_screen(widget));
    if (visual != nullptr) gtk_widget_set_visual(widget, visual);
    gtk_widget_set_app_paintable(widget, TRUE);
  }
  g_signal_connect(widget, "delete-event", G_CALLBACK(on_delete), nullptr);
  g_signal_connect(widget, "destroy", G_CALLBACK(on_destroy), nullptr);
  g_signal_connect(widget, "window-state-event", G_CALLBACK(on_window_state), nullptr);
  g_signal_connect(widget, "focus-in-event", G_CALLBACK(on_focus_change), nullptr);
  g_signal_connect(widget, "focus-out-event", G_CALLBACK(on_focus_change), nullptr);
  g_signal_connect(widget, "realize", G_CALLBACK(on_realize), nullptr);
  if (app != nullptr) gtk_application_add_window(app, window);
  // The window is gone from the program's view only when it is destroyed.
  g_object_ref(widget);
  Slot& placed = *slot;
  slots[o.label] = std::move(slot);
  if (o.visible) show(placed);
}

void GtkShell::Impl::forget_window(const std::string& label) {
  {
    std::lock_guard guard(mirror_mutex);
    mirrors.erase(label);
  }
  auto it = slots.find(label);
  if (it == slots.end()) return;
  std::unique_ptr<Slot> slot = std::move(it->second);
  slots.erase(it);
  g_object_unref(slot->window);
  trace_line("window " + label + " closed");
  schedule_release();
}

void GtkShell::Impl::show(Slot& slot) {
  cancel_release();
  bool first = slot.view == nullptr;
  const bool was_shown = slot.shown;
  slot.shown = true;
  slot.hidden_page_live = false;
  if (first) create_view(slot);
  // A window already on screen keeps the picture it shows. One coming up
  // waits, transparent, for its page to paint, unless it has no page to
  // wait for.
  if (!was_shown && slot.options.shown_once_painted && slot.view != nullptr) {
    ++slot.show_serial;
    drop_show_tick(slot);
    slot.unpainted = true;
    slot.holds_clicks = true;
    gtk_widget_set_opacity(slot.window, 0.0);
    slot.page_rendered = false;
    if (!first) repaint_whole_view(slot);
    apply_click_through(slot);
  }
  gtk_widget_show(slot.window);
  GdkWindow* gdk = gtk_widget_get_window(slot.window);
  if (gdk != nullptr && (gdk_window_get_state(gdk) & GDK_WINDOW_STATE_ICONIFIED) != 0)
    gtk_window_deiconify(GTK_WINDOW(slot.window));
  trace_line("show " + slot.label);
  flush_held(slot);
  if (slot.unpainted && slot.view != nullptr) ask_page_rendered(slot);
  await_paint(slot);
}

void GtkShell::Impl::hide(Slot& slot) {
  keep_picture(slot);
  slot.shown = false;
  slot.hidden_page_live = false;
  if (slot.unpainted || slot.holds_clicks) {
    // Whatever was awaited for this showing no longer matters.
    ++slot.show_serial;
    drop_show_tick(slot);
    slot.unpainted = false;
    slot.holds_clicks = false;
    apply_click_through(slot);
  }
  gtk_widget_hide(slot.window);
  trace_line("hide " + slot.label);
  schedule_release();
}

void GtkShell::Impl::load_page_hidden(Slot& slot) {
  if (slot.shown) return;
  cancel_release();
  slot.hidden_page_live = true;
  if (slot.view == nullptr) create_view(slot);
  trace_line("load hidden " + slot.label);
  flush_held(slot);
}

void GtkShell::Impl::apply_functions(Slot& slot) {
  GdkWindow* gdk = gtk_widget_get_window(slot.window);
  const WindowOptions& o = slot.options;
  if (gdk == nullptr || (o.resizable && o.minimizable && o.maximizable)) return;
  int functions = GDK_FUNC_MOVE | GDK_FUNC_CLOSE;
  if (o.resizable) functions |= GDK_FUNC_RESIZE;
  if (o.minimizable) functions |= GDK_FUNC_MINIMIZE;
  if (o.maximizable) functions |= GDK_FUNC_MAXIMIZE;
  gdk_window_set_functions(gdk, static_cast<GdkWMFunction>(functions));
}

void GtkShell::Impl::apply_click_through(Slot& slot) {
  // Given to the widget, not to its X window: GTK sets the input shape it
  // holds each time it realizes the window, after the realize signal, so a
  // shape set straight on the X window before the first showing (or in the
  // signal) would be lost, and the window would take clicks from its first
  // map on.
  if (slot.click_through || slot.holds_clicks) {
    cairo_region_t* empty = cairo_region_create();
    gtk_widget_input_shape_combine_region(slot.window, empty);
    cairo_region_destroy(empty);
  } else {
    gtk_widget_input_shape_combine_region(slot.window, nullptr);
  }
}

// --- coming up once painted ------------------------------------------------------

namespace {

// How many of the window's frames (about 60 a second) a picture that still
// holds much of the one kept at the last hide is taken for a stale one
// before it counts as the page's own: the page may well show again what it
// showed.
constexpr int kSamePictureTicks = 120;
// And how many frames after the page said it rendered: its frame reaches
// the view a little after the page has moved on.
constexpr int kAfterRenderedTicks = 6;
// The share of the kept picture's painted rows that may still be there,
// unchanged, in a picture taken for the page's new one: a view shown again
// paints its new page over the picture it kept, from the top, over several
// frames.
constexpr double kKeptRowsAllowed = 0.15;
// After this many frames (about ten seconds) the window comes up whatever
// its view holds, so a page that never paints cannot keep it away for good.
constexpr int kMaxPaintWaitTicks = 600;

// How many frames clicks wait, at most, for the compositor to say it drew
// the window opaque: one that never says so does not keep the window from
// taking clicks.
constexpr int kMaxClickWaitTicks = 120;
// How many painted frames the compositor must have drawn, from the view's
// new picture on, before the window takes clicks: one still transparent,
// then two opaque.
constexpr int kDrawnFramesBeforeClicks = 3;

// The view's picture as it would paint it now, a hash of each row's pixels
// (0 for a row with no pixel that is not fully transparent); none while the
// whole picture is transparent.
std::optional<std::vector<uint64_t>> view_picture(GtkWidget* view) {
  const int width = gtk_widget_get_allocated_width(view);
  const int height = gtk_widget_get_allocated_height(view);
  if (width <= 1 || height <= 1) return std::nullopt;
  cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, width, height);
  cairo_t* cr = cairo_create(surface);
  gtk_widget_draw(view, cr);
  cairo_destroy(cr);
  cairo_surface_flush(surface);
  const unsigned char* data = cairo_image_surface_get_data(surface);
  const int stride = cairo_image_surface_get_stride(surface);
  std::vector<uint64_t> rows(static_cast<size_t>(height), 0);
  bool painted = false;
  for (int y = 0; data != nullptr && y < height; ++y) {
    const auto* row = reinterpret_cast<const uint32_t*>(data + static_cast<ptrdiff_t>(y) * stride);
    bool row_painted = false;
    uint64_t hash = 14695981039346656037ULL;  // FNV-1a over the row's pixels
    for (int x = 0; x < width; ++x) {
      row_painted = row_painted || (row[x] >> 24) != 0;
      hash = (hash ^ row[x]) * 1099511628211ULL;
    }
    if (row_painted) rows[static_cast<size_t>(y)] = hash | 1;
    painted = painted || row_painted;
  }
  cairo_surface_destroy(surface);
  if (!painted) return std::nullopt;
  return rows;
}

// The share of the kept picture's painted rows found unchanged in `now`.
double kept_share(const std::vector<uint64_t>& kept, const std::vector<uint64_t>& now) {
  size_t painted = 0, unchanged = 0;
  for (size_t y = 0; y < kept.size(); ++y) {
    if (kept[y] == 0) continue;
    ++painted;
    if (y < now.size() && now[y] == kept[y]) ++unchanged;
  }
  return painted == 0 ? 0.0 : static_cast<double>(unchanged) / static_cast<double>(painted);
}

struct ShowWait {
  GtkShell::Impl* self;
  std::string label;
  uint64_t serial;
  int64_t frame = 0;  // waiting for clicks: the frame that paints the window opaque
  int drawn = 0;      // of those frames, how many the compositor has drawn
  int rendered_tick = -1;  // waiting for the picture: when the page said it rendered
  int ticks = 0;
};

// Whether the tick belongs to the showing it was set up for; clears the
// slot's tick when that showing no longer waits for it.
Slot* waiting_slot(ShowWait& wait, bool still_waits(const Slot&)) {
  Slot* slot = wait.self->find_slot(wait.label);
  if (slot == nullptr || slot->show_serial != wait.serial) return nullptr;
  if (!still_waits(*slot)) {
    slot->show_tick = 0;
    return nullptr;
  }
  return slot;
}

gboolean on_paint_wait_tick(GtkWidget*, GdkFrameClock*, gpointer data) {
  auto* wait = static_cast<ShowWait*>(data);
  Slot* slot = waiting_slot(*wait, [](const Slot& s) { return s.unpainted; });
  if (slot == nullptr) return G_SOURCE_REMOVE;
  // A picture the view kept from before it was hidden is not the page's
  // word: the page has painted once little of it is left, or, once it has
  // rendered since the showing, whatever it shows (it may show just what it
  // showed). A page slow to render leaves the view on its kept picture.
  const std::optional<std::vector<uint64_t>> picture = view_picture(slot->view);
  ++wait->ticks;
  if (slot->page_rendered && wait->rendered_tick < 0) wait->rendered_tick = wait->ticks;
  const bool rendered = wait->rendered_tick >= 0 && wait->ticks - wait->rendered_tick >= kAfterRenderedTicks;
  const bool fresh = picture && (kept_share(slot->kept_picture, *picture) <= kKeptRowsAllowed ||
                                 (rendered && wait->ticks >= kSamePictureTicks));
  if (!fresh && wait->ticks < kMaxPaintWaitTicks) return G_SOURCE_CONTINUE;
  slot->show_tick = 0;
  wait->self->reveal(*slot);
  return G_SOURCE_REMOVE;
}

gboolean on_click_wait_tick(GtkWidget*, GdkFrameClock* clock, gpointer data) {
  auto* wait = static_cast<ShowWait*>(data);
  Slot* slot = waiting_slot(*wait, [](const Slot& s) { return s.holds_clicks; });
  if (slot == nullptr) return G_SOURCE_REMOVE;
  // Drawn once its timings are complete: the compositor has said so (on a
  // desktop without one, as soon as it was painted). Timings the clock has
  // forgotten belong to a frame long past.
  bool drawn = false;
  if (gdk_frame_clock_get_frame_counter(clock) > wait->frame) {
    GdkFrameTimings* timings = gdk_frame_clock_get_timings(clock, wait->frame);
    drawn = timings == nullptr || gdk_frame_timings_get_complete(timings);
  }
  // The window turns opaque only once the compositor holds the view's new
  // picture: until then it holds what the window painted, transparent,
  // while the view still showed the picture it kept. And it may answer the
  // first opaque frame before it applies the new opacity; the second it has
  // drawn opaque. Each of those frames paints something, or it would be
  // complete at once, drawn or not.
  if (drawn && ++wait->drawn < kDrawnFramesBeforeClicks) {
    if (wait->drawn == 1) gtk_widget_set_opacity(slot->window, 1.0);
    gtk_widget_queue_draw(slot->window);
    wait->frame = gdk_frame_clock_get_frame_counter(clock);
    drawn = false;
  }
  if (!drawn && ++wait->ticks < kMaxClickWaitTicks) return G_SOURCE_CONTINUE;
  slot->show_tick = 0;
  gtk_widget_set_opacity(slot->window, 1.0);
  wait->self->stop_holding_clicks(*slot);
  return G_SOURCE_REMOVE;
}

void add_show_tick(Slot& slot, GtkTickCallback tick, ShowWait* wait) {
  slot.show_tick = gtk_widget_add_tick_callback(slot.window, tick, wait,
                                                [](gpointer p) { delete static_cast<ShowWait*>(p); });
}

}  // namespace

void GtkShell::Impl::keep_picture(Slot& slot) {
  if (!slot.options.shown_once_painted || slot.view == nullptr || !slot.shown) return;
  slot.kept_picture = view_picture(slot.view).value_or(std::vector<uint64_t>{});
}

void GtkShell::Impl::repaint_whole_view(Slot& slot) {
  // A web view shown again paints only what changed since its last frame,
  // over the buffer it kept: where the new page is transparent and the old
  // one was not (a shorter receipt after a long one), the old page's pixels
  // stay. A view of another size starts on new buffers, painted whole, so
  // each showing takes the view one pixel shorter or back to its full size.
  // The page's viewport changes by that pixel, nothing a user sees.
  gtk_widget_set_margin_bottom(slot.view, gtk_widget_get_margin_bottom(slot.view) == 0 ? 1 : 0);
}

void GtkShell::Impl::ask_page_rendered(Slot& slot) {
  // The page's second animation frame since it came on screen runs once
  // the first has been rendered. A page that is gone or hidden again
  // answers after a while all the same, so nothing waits on it for good;
  // a failed answer (a page being loaded again) says nothing, and the
  // picture alone decides, within the ten seconds' bound.
  static constexpr const char* kRenderedBody =
      "return await Promise.race([new Promise((done) => requestAnimationFrame(() => "
      "requestAnimationFrame(() => done(true)))), new Promise((done) => setTimeout(() => done(false), 20000))]);";
  web->run_script(slot.view, kRenderedBody,
                  [this, label = slot.label, serial = slot.show_serial](gtk::ScriptResult result) {
                    Slot* s = find_slot(label);
                    if (s == nullptr || s->show_serial != serial || !result || *result != "true") return;
                    s->page_rendered = true;
                  });
}

void GtkShell::Impl::await_paint(Slot& slot) {
  if (!slot.unpainted || !slot.loaded || slot.view == nullptr || slot.show_tick != 0) return;
  add_show_tick(slot, on_paint_wait_tick, new ShowWait{this, slot.label, slot.show_serial});
}

void GtkShell::Impl::reveal(Slot& slot) {
  slot.unpainted = false;
  trace_line("painted " + slot.label);
  GdkFrameClock* clock = gtk_widget_get_frame_clock(slot.window);
  if (clock == nullptr) {
    gtk_widget_set_opacity(slot.window, 1.0);
    stop_holding_clicks(slot);
    return;
  }
  // This frame (the window's frame clock calls this before it paints)
  // paints the whole window, still transparent, from the view's new
  // picture; the window turns opaque once the compositor has it.
  gtk_widget_queue_draw(slot.window);
  add_show_tick(slot, on_click_wait_tick,
                new ShowWait{this, slot.label, slot.show_serial, gdk_frame_clock_get_frame_counter(clock)});
}

void GtkShell::Impl::stop_holding_clicks(Slot& slot) {
  slot.holds_clicks = false;
  apply_click_through(slot);
  trace_line("window " + slot.label + " takes clicks");
}

void GtkShell::Impl::drop_show_tick(Slot& slot) {
  if (slot.show_tick == 0) return;
  gtk_widget_remove_tick_callback(slot.window, slot.show_tick);
  slot.show_tick = 0;
}

// --- displays ---------------------------------------------------------------------

void GtkShell::Impl::refresh_displays() {
  GdkDisplay* display = gdk_display_get_default();
  std::vector<MonitorInfo> list;
  if (display != nullptr) {
    GdkMonitor* primary = gdk_display_get_primary_monitor(display);
    int count = gdk_display_get_n_monitors(display);
    std::optional<size_t> primary_index;
    for (int i = 0; i < count; ++i) {
      GdkMonitor* monitor = gdk_display_get_monitor(display, i);
      if (monitor == nullptr) continue;
      MonitorInfo info;
      // GTK 3 reports the output's connector name ("HDMI-1") as the model.
      const char* model = gdk_monitor_get_model(monitor);
      info.name = model != nullptr && *model != '\0' ? model : "display-" + std::to_string(i);
      GdkRectangle geometry{};
      GdkRectangle work{};
      // GTK 3 already gives both in logical pixels: device pixels divided
      // by the monitor's scale.
      gdk_monitor_get_geometry(monitor, &geometry);
      gdk_monitor_get_workarea(monitor, &work);
      info.position = ScreenPoint{geometry.x, geometry.y};
      info.size = ScreenSize{static_cast<uint32_t>(std::max(geometry.width, 0)),
                             static_cast<uint32_t>(std::max(geometry.height, 0))};
      info.work_area = ScreenRect{work.x, work.y, static_cast<uint32_t>(std::max(work.width, 0)),
                                  static_cast<uint32_t>(std::max(work.height, 0))};
      info.scale_factor = std::max(gdk_monitor_get_scale_factor(monitor), 1);
      if (monitor == primary) primary_index = list.size();
      info.label = info.name;
      list.push_back(std::move(info));
    }
    if (!primary_index && primary != nullptr && !list.empty()) primary_index = 0;
    if (primary_index) {
      list[*primary_index].primary = true;
      list[*primary_index].label = list[*primary_index].name + "（主显示器）";
    }
  }
  std::lock_guard guard(mirror_mutex);
  displays = std::move(list);
}

namespace {

void on_monitor_changed(GObject*, GParamSpec*, gpointer data) { static_cast<GtkShell::Impl*>(data)->refresh_displays(); }

void watch_monitor(GdkMonitor* monitor, GtkShell::Impl* self) {
  g_signal_connect(monitor, "notify::geometry", G_CALLBACK(on_monitor_changed), self);
  g_signal_connect(monitor, "notify::workarea", G_CALLBACK(on_monitor_changed), self);
  g_signal_connect(monitor, "notify::scale-factor", G_CALLBACK(on_monitor_changed), self);
}

void on_monitor_added(GdkDisplay*, GdkMonitor* monitor, gpointer data) {
  auto* self = static_cast<GtkShell::Impl*>(data);
  watch_monitor(monitor, self);
  self->refresh_displays();
}

void on_monitor_removed(GdkDisplay*, GdkMonitor*, gpointer data) {
  static_cast<GtkShell::Impl*>(data)->refresh_displays();
}

}  // namespace

void GtkShell::Impl::watch_displays() {
  GdkDisplay* display = gdk_display_get_default();
  for (int i = 0; i < gdk_display_get_n_monitors(display); ++i) watch_monitor(gdk_display_get_monitor(display, i), this);
  g_signal_connect(display, "monitor-added", G_CALLBACK(on_monitor_added), this);
  g_signal_connect(display, "monitor-removed", G_CALLBACK(on_monitor_removed), this);
  refresh_displays();
}

// --- GtkShell's windows ----------------------------------------------------------------

ShellResult GtkShell::create_window(const WindowOptions& options) {
  Impl& s = *impl_;
  if (options.label.empty()) return std::unexpected(std::string("a window needs a label"));
  {
    std::lock_guard guard(s.mirror_mutex);
    if (s.mirrors.contains(options.label))
      return std::unexpected("a window labelled " + options.label + " exists already");
    WindowMirror mirror;
    mirror.options = options;
    mirror.visible = options.visible;
    mirror.focusable = options.focusable;
    mirror.focused = options.visible && options.focused && options.focusable;
    if (mirror.focused)
      for (auto& [label, other] : s.mirrors) other.focused = false;
    s.mirrors.emplace(options.label, std::move(mirror));
  }
  if (!s.enqueue([&s, options] { s.build_window(options); })) {
    std::lock_guard guard(s.mirror_mutex);
    s.mirrors.erase(options.label);
    return std::unexpected(std::string("the event loop has ended"));
  }
  return {};
}

bool GtkShell::window_exists(std::string_view label) {
  std::lock_guard guard(impl_->mirror_mutex);
  return impl_->mirrors.contains(label);
}

ShellResult GtkShell::show_window(std::string_view label) {
  return impl_->window_op(label,
                          [](WindowMirror& m) {
                            m.visible = true;
                            m.hidden_page_live = false;
                            m.minimized = false;
                          },
                          [s = impl_.get()](Slot& slot) { s->show(slot); });
}

ShellResult GtkShell::hide_window(std::string_view label) {
  return impl_->window_op(label,
                          [](WindowMirror& m) {
                            m.visible = false;
                            m.hidden_page_live = false;
                            m.focused = false;
                          },
                          [s = impl_.get()](Slot& slot) { s->hide(slot); });
}

ShellResult GtkShell::load_hidden_page(std::string_view label) {
  return impl_->window_op(label, [](WindowMirror& m) { m.hidden_page_live = !m.visible; },
                          [s = impl_.get()](Slot& slot) { s->load_page_hidden(slot); });
}

ShellResult GtkShell::focus_window(std::string_view label) {
  Impl& s = *impl_;
  {
    std::lock_guard guard(s.mirror_mutex);
    auto it = s.mirrors.find(label);
    if (it == s.mirrors.end()) return std::unexpected("no window labelled " + std::string(label));
    if (it->second.visible && it->second.focusable) {
      for (auto& [name, other] : s.mirrors) other.focused = false;
      it->second.focused = true;
    }
  }
  std::string name(label);
  s.enqueue([&s, name] {
    Slot* slot = s.find_slot(name);
    if (slot == nullptr || !slot->shown || !slot->focusable) return;
    gtk_window_present_with_time(GTK_WINDOW(slot->window), GDK_CURRENT_TIME);
    s.trace_line("focus " + name);
  });
  return {};
}

ShellResult GtkShell::set_window_position(std::string_view label, ScreenPoint physical) {
  return impl_->window_op(label, [](WindowMirror&) {}, [physical](Slot& slot) {
    int scale = window_scale(slot);
    gtk_window_move(GTK_WINDOW(slot.window), physical.x / scale, physical.y / scale);
  });
}

ShellResult GtkShell::set_window_size(std::string_view label, ScreenSize physical) {
  return impl_->window_op(label, [](WindowMirror&) {}, [physical](Slot& slot) {
    int scale = window_scale(slot);
    int width = std::max(1, static_cast<int>(physical.width / static_cast<uint32_t>(scale)));
    int height = std::max(1, static_cast<int>(physical.height / static_cast<uint32_t>(scale)));
    if (slot.fixed_width != 0) {
      slot.fixed_width = static_cast<uint32_t>(width);
      slot.fixed_height = static_cast<uint32_t>(height);
      set_fixed_size(GTK_WINDOW(slot.window), width, height);
    }
    gtk_window_resize(GTK_WINDOW(slot.window), width, height);
  });
}

ShellResult GtkShell::set_window_focusable(std::string_view label, bool focusable) {
  return impl_->window_op(
      label,
      [focusable](WindowMirror& m) {
        m.focusable = focusable;
        if (!focusable) m.focused = false;
      },
      [focusable](Slot& slot) {
        slot.focusable = focusable;
        gtk_window_set_accept_focus(GTK_WINDOW(slot.window), focusable);
        if (!focusable) gtk_window_set_focus_on_map(GTK_WINDOW(slot.window), FALSE);
      });
}

ShellResult GtkShell::set_window_always_on_bottom(std::string_view label, bool on) {
  return impl_->window_op(label, [](WindowMirror&) {},
                          [on](Slot& slot) { gtk_window_set_keep_below(GTK_WINDOW(slot.window), on); });
}

ShellResult GtkShell::raise_window(std::string_view label) {
  return impl_->window_op(label, [](WindowMirror&) {}, [](Slot& slot) {
    GdkWindow* gdk = gtk_widget_get_window(slot.window);
    if (slot.shown && gdk != nullptr) gdk_window_raise(gdk);
  });
}

ShellResult GtkShell::set_window_click_through(std::string_view label, bool on) {
  return impl_->window_op(label, [](WindowMirror&) {}, [s = impl_.get(), on](Slot& slot) {
    slot.click_through = on;
    s->apply_click_through(slot);
  });
}

std::expected<bool, std::string> GtkShell::is_window_visible(std::string_view label) {
  return impl_->read_mirror(label, [](const WindowMirror& m) { return m.visible; });
}

std::expected<bool, std::string> GtkShell::is_window_minimized(std::string_view label) {
  return impl_->read_mirror(label, [](const WindowMirror& m) { return m.minimized; });
}

std::expected<bool, std::string> GtkShell::is_window_focused(std::string_view label) {
  return impl_->read_mirror(label, [](const WindowMirror& m) { return m.focused; });
}

std::expected<std::vector<MonitorInfo>, std::string> GtkShell::monitors() {
  std::lock_guard guard(impl_->mirror_mutex);
  return impl_->displays;
}

}  // namespace vemora

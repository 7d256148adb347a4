#include "desktop_ui/tray_commands.h"

#include <cstdio>
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

#include "care/care_commands.h"
#include "care/guide_commands.h"
#include "care/quiet_mode_commands.h"
#include "desktop_ui/navigation_commands.h"
#include "desktop_ui/windows.h"
#include "host/lifecycle.h"
#include "host/publication.h"
#include "platform/shell.h"
#include "receipts/receipt_commands.h"

namespace vemora {
namespace {

// A cup when the settings name no water item.
constexpr uint32_t kDefaultCupMl = 250;

uint32_t cup_ml(Host& host) {
  StoreLock data = host.store->lock();
  const auto water = data->settings.care.find(CareType::Water);
  return water == data->settings.care.end() ? kDefaultCupMl : water->second.cup_ml;
}

void drink_water(Host& host) {
  CareConfirmRequest request;
  request.amount_ml = cup_ml(host);
  request.confirmation = "tray";
  (void)record_care_confirmation(host, {CareType::Water}, request, Publish::unread_with_toast("💧 记下啦"));
}

void toggle_pause(Host& host) {
  const bool paused = host.store->lock()->runtime.paused;
  (void)host_set_paused(host, !paused, Publish::unread());
}

void toggle_manual_session(Host& host) {
  const bool running = host.store->lock()->runtime.manual_session_start.has_value();
  (void)host_set_manual_session(host, !running, Publish::unread_with_toast(running ? "🌙 已收工" : "💡 已开工"));
}

struct TrayAction {
  std::string_view id;
  void (*run)(Host& host);
};

constexpr TrayAction kActions[] = {
    {"water", drink_water},
    {"gaze",
     [](Host& host) {
       (void)host_start_guide(host, CareType::Eyes, std::nullopt, GuideOrigin::Tray, Publish::unread());
     }},
    {"movement",
     [](Host& host) {
       (void)host_start_guide(host, CareType::Movement, std::nullopt, GuideOrigin::Tray, Publish::unread());
     }},
    // The tray runs on the event-loop thread, which a window build must
    // never hold: a failed build is retried by the loop afterwards.
    {"rest", [](Host& host) { (void)open_main(host, std::string("rest"), std::nullopt, MainWindowWait::Never); }},
    {"main",
     [](Host& host) {
       if (host.app != nullptr) (void)bring_up_main_window(*host.app);
     }},
    {"pause", toggle_pause},
    {"manual_toggle", toggle_manual_session},
    {"dnd_60", [](Host& host) { (void)host_set_meeting(host, true, 60, Publish::unread_with_toast("🔕 勿扰 1h")); }},
    {"dnd_120",
     [](Host& host) { (void)host_set_meeting(host, true, 120, Publish::unread_with_toast("🔕 勿扰 2h")); }},
    {"mute_today", [](Host& host) { (void)host_mute_today(host, Publish::unread_with_toast("🔕 今日静音")); }},
    {"resume_all", [](Host& host) { (void)host_clear_quiet_modes(host, Publish::unread_with_toast("☀️ 已恢复")); }},
    {"weekly", [](Host& host) { (void)print_weekly_receipt(host, std::nullopt, Publish::unread()); }},
    {"offwork", [](Host& host) { (void)print_offwork_receipt(host, Publish::unread()); }},
    {"quit", quit_app},
};

}  // namespace

void on_tray_menu_event(Host& host, const std::string& id) {
  for (const TrayAction& action : kActions) {
    if (action.id == id) return action.run(host);
  }
}

std::function<void(const std::string& id)> tray_menu_handler(std::weak_ptr<Host> host) {
  return [host = std::move(host)](const std::string& id) {
    if (std::shared_ptr<Host> live = host.lock()) on_tray_menu_event(*live, id);
  };
}

void on_tray_host(Host& host, TrayHost found, StartedBy started_by) {
  const TrayHostState now = found == TrayHost::Present ? TrayHostState::Present : TrayHostState::Missing;
  TrayHostState was = TrayHostState::Undecided;
  {
    HostStateLock state = host.lock_state();
    was = state->desktop.tray_host;
    // A tray once seen stays: a panel restarting is no desktop without one.
    if (was == now || was == TrayHostState::Present) return;
    state->desktop.tray_host = now;
  }
  if (now == TrayHostState::Missing) {
    keep_within_reach_without_tray(host, started_by);
  } else if (was == TrayHostState::Missing) {
    std::fputs("[tova] a tray host came up: the tray icon shows from now on\n", stderr);
  }
  // Right after start, on the event loop: with no page on screen only what
  // the tray reads is built, so a window asked for at once is not held up.
  publish_unread(host);
}

}  // namespace vemora

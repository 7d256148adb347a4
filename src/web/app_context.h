#pragma once
// The fixed description of the program that a shell needs before it can
// open a window: who the program is, the policy its pages run under and the
// web interface it serves. Nothing here changes while the program runs.

#include <string_view>

#include "base/identity.h"
#include "web/asset_table.h"

namespace vemora {

// Also names the data folder ($XDG_DATA_HOME/com.moravi.desktop); the store,
// which depends on nothing above it, keeps its own copy of the text.
inline constexpr std::string_view kDescription = "桌面自我照顾成长伙伴";

// The content security policy of every HTML page a shell serves, sent as the
// "Content-Security-Policy" header.
//
// Both shells serve the pages, the assets and the command channel from the
// page's own origin: the loopback shell from http://127.0.0.1:PORT (commands
// are POST /ipc/..., events GET /events), the desktop shell from
// vemora://app (commands go through a WebKit message handler, which no
// policy governs). So 'self' names them all and one text fits both, whatever
// the port. Pages may run no inline script, may use inline styles, and may
// show data: and blob: images (the receipt export draws into them); nothing
// loads from any other site.
std::string_view content_security_policy();

struct AppContext {
  std::string_view product_name;
  std::string_view version;
  std::string_view identifier;
  std::string_view package_name;
  std::string_view description;
  std::string_view content_security_policy;
  const AssetTable* assets = nullptr;
};

// Everything the shell reads before start-up; the asset table is the one
// compiled into the program.
AppContext build_app_context();

}  // namespace vemora

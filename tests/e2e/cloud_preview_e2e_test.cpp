// The settings page's sample bubble through the loopback shell: for each
// corner the "cloud-preview" window must stand where the real bubble goes
// on the loopback display (1440 x 900, a 25-pixel top panel, scale 1).

#include <gtest/gtest.h>

#include <string>

#include <nlohmann/json.hpp>

#include "e2e/serve_process.h"
#include "platform/temp_folder.h"

namespace vemora::e2e {
namespace cloud_preview_e2e_test {

using vemora::testing::TempFolder;

nlohmann::json window_of(const nlohmann::json& shell, const std::string& label) {
  if (!shell.is_object() || !shell["windows"].is_array()) return nullptr;
  for (const auto& w : shell["windows"])
    if (w.value("label", "") == label) return w;
  return nullptr;
}

TEST(CloudPreviewE2e, EachCornerPutsTheSampleWhereTheBubbleGoes) {
  TempFolder home;
  ServeProcess app({.data_home = home.path()});
  ASSERT_TRUE(app.serving()) << "first line: " << app.line();

  struct Case {
    std::string position;
    nlohmann::json rect;
  };
  // 360 x 260 at the default font scale, 24 px from the side, centred at a
  // quarter (top) or 0.77 (bottom) of the work area's height.
  const Case cases[] = {
      {"topLeft", {{"x", 24}, {"y", 114}, {"width", 360}, {"height", 260}}},
      {"topRight", {{"x", 1056}, {"y", 114}, {"width", 360}, {"height", 260}}},
      {"bottomLeft", {{"x", 24}, {"y", 569}, {"width", 360}, {"height", 260}}},
      {"bottomRight", {{"x", 1056}, {"y", 569}, {"width", 360}, {"height", 260}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.position);
    auto res = app.invoke("cloud_preview", R"({"action":"water","position":")" + c.position + R"("})");
    ASSERT_TRUE(res) << httplib::to_string(res.error());
    ASSERT_EQ(res->status, 200) << res->body;
    const nlohmann::json answer = app.reply_state(res);
    ASSERT_TRUE(answer.is_object()) << res->body;
    EXPECT_EQ(answer["cloud"]["preview"]["position"], c.position);

    // The window work runs on the event loop after the answer: wait for it.
    nlohmann::json window;
    EXPECT_TRUE(wait_until([&] {
      window = window_of(app.shell_state(), "cloud-preview");
      return window.is_object() && window.value("visible", false) && window["rect"] == c.rect;
    })) << window.dump();
  }

  auto closed = app.invoke("cloud_preview_close");
  ASSERT_TRUE(closed);
  ASSERT_EQ(closed->status, 200) << closed->body;
  EXPECT_TRUE(wait_until([&] {
    const nlohmann::json window = window_of(app.shell_state(), "cloud-preview");
    return window.is_object() && !window.value("visible", true);
  }));
}

}  // namespace
}  // namespace vemora::e2e

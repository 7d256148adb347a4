// The web views' compositing choice, from folders laid out as /dev/dri and
// /sys/class/drm are on machines with and without a graphics card.

#include "platform/linux/gpu_compositing.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <optional>
#include <string>
#include <vector>

#include "temp_folder.h"

namespace vemora {
namespace {

using testing::TempFolder;

struct Node {
  std::string name;    // "renderD128"
  std::string driver;  // the driver folder's name; "" for a node without one
};

// A machine: /dev/dri with its nodes (and a card node, which is no render
// node) and /sys/class/drm with each node's driver link; none without
// /dev/dri.
class Machine {
 public:
  explicit Machine(const std::optional<std::vector<Node>>& nodes) {
    if (!nodes) return;
    std::filesystem::create_directories(dev());
    std::ofstream(dev() / "card0") << "";
    for (const Node& node : *nodes) {
      std::ofstream(dev() / node.name) << "";
      const std::filesystem::path device = sys() / node.name / "device";
      std::filesystem::create_directories(device);
      if (node.driver.empty()) continue;
      const std::filesystem::path driver = folder_ / "sys/bus/pci/drivers" / node.driver;
      std::filesystem::create_directories(driver);
      std::filesystem::create_directory_symlink(driver, device / "driver");
    }
  }
  std::filesystem::path dev() const { return folder_ / "dev/dri"; }
  std::filesystem::path sys() const { return folder_ / "sys/class/drm"; }

 private:
  TempFolder folder_;
};

using Nodes = std::optional<std::vector<Node>>;
Nodes nodes(std::initializer_list<Node> list) { return std::vector<Node>(list); }

TEST(GpuCompositing, OnOnlyWhereARenderNodesDriverDrawsWellOrTheVariableSaysSo) {
  struct Case {
    const char* name;
    Nodes nodes;
    std::optional<std::string_view> variable;
    bool on;
    const char* reason;
  };
  const std::vector<Case> cases = {
      {"no /dev/dri", std::nullopt, std::nullopt, false, "no render node"},
      {"/dev/dri without render nodes", nodes({}), std::nullopt, false, "no render node"},
      {"vgem only", nodes({{"renderD128", "vgem"}}), std::nullopt, false,
       "render node driver vgem not among those drawn on"},
      {"vkms", nodes({{"renderD128", "vkms"}}), std::nullopt, false, "render node driver vkms not among those drawn on"},
      {"i915", nodes({{"renderD128", "i915"}}), std::nullopt, true, "render node driver i915"},
      {"xe", nodes({{"renderD128", "xe"}}), std::nullopt, true, "render node driver xe"},
      {"amdgpu", nodes({{"renderD128", "amdgpu"}}), std::nullopt, true, "render node driver amdgpu"},
      {"radeon", nodes({{"renderD128", "radeon"}}), std::nullopt, true, "render node driver radeon"},
      {"nouveau", nodes({{"renderD128", "nouveau"}}), std::nullopt, true, "render node driver nouveau"},
      {"nvidia-drm", nodes({{"renderD128", "nvidia-drm"}}), std::nullopt, false,
       "render node driver nvidia-drm not among those drawn on"},
      {"virtio_gpu", nodes({{"renderD128", "virtio_gpu"}}), std::nullopt, false,
       "render node driver virtio_gpu not among those drawn on"},
      {"vmwgfx", nodes({{"renderD128", "vmwgfx"}}), std::nullopt, false,
       "render node driver vmwgfx not among those drawn on"},
      {"a driver that cannot be read", nodes({{"renderD128", ""}}), std::nullopt, false,
       "render node driver unknown not among those drawn on"},
      {"vgem beside amdgpu", nodes({{"renderD128", "vgem"}, {"renderD129", "amdgpu"}}), std::nullopt, true,
       "render node driver amdgpu"},
      {"off forced on i915", nodes({{"renderD128", "i915"}}), "off", false, "VEMORA_GPU=off"},
      {"on forced without /dev/dri", std::nullopt, "on", true, "VEMORA_GPU=on"},
      {"on forced on virtio_gpu, any case, spaced", nodes({{"renderD128", "virtio_gpu"}}), " ON\n", true,
       "VEMORA_GPU=on"},
      {"another word counts as unset", nodes({{"renderD128", "i915"}}), "yes", true, "render node driver i915"},
      {"empty counts as unset", std::nullopt, "", false, "no render node"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Machine machine(c.nodes);
    const GpuChoice choice = choose_gpu_compositing(c.variable, render_node_drivers(machine.dev(), machine.sys()));
    EXPECT_EQ(choice.on, c.on);
    EXPECT_EQ(choice.reason, c.reason);
  }
}

TEST(GpuCompositing, RenderNodesAreReadInNameOrderAndCardNodesLeftOut) {
  const Machine machine(std::vector<Node>{{"renderD129", "i915"}, {"renderD128", "nvidia-drm"}});
  EXPECT_EQ(render_node_drivers(machine.dev(), machine.sys()), (std::vector<std::string>{"nvidia-drm", "i915"}));
}

}  // namespace
}  // namespace vemora

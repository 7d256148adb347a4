#pragma once
// What a page holds, kept as the page's bridge keeps it from the snapshot's
// frames: a whole frame replaces it, a delta whose base is the frame held
// replaces the members it names ("travel.receipts" inside "travel", the
// rest of "travel" keeping the receipts held), and any other delta is a gap.

#include <cstdint>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace vemora::testing {

struct PageModel {
  nlohmann::json value;  // null until the first frame
  int64_t seq = -1;

  static bool is_frame(const nlohmann::json& v) {
    return v.is_object() && v.contains("snapshotFrame") && v.contains("seq");
  }

  enum class Took { Applied, Old, Gap };

  Took take(const nlohmann::json& frame) {
    const int64_t number = frame.at("seq").get<int64_t>();
    if (number <= seq) return Took::Old;
    if (frame.at("snapshotFrame") == "whole") {
      value = frame.at("snapshot");
      seq = number;
      return Took::Applied;
    }
    if (value.is_null() || frame.at("base").get<int64_t>() != seq) return Took::Gap;
    const nlohmann::json& members = frame.at("members");
    const nlohmann::json held_receipts = value["travel"]["receipts"];
    for (const auto& [key, member] : members.items()) {
      if (key != "travel.receipts") value[key] = member;
    }
    if (members.contains("travel")) value["travel"]["receipts"] = held_receipts;
    if (members.contains("travel.receipts")) value["travel"]["receipts"] = members["travel.receipts"];
    seq = number;
    return Took::Applied;
  }

  Took take(const std::string& frame_text) { return take(nlohmann::json::parse(frame_text)); }
};

}  // namespace vemora::testing

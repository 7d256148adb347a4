#pragma once
// One problem in the user's settings: the dotted path of the offending value
// in the settings' JSON form ("care.water.cupMl", "work.ranges.1") and the
// message shown beside that field.

#include <string>

#include "base/json/record.h"

namespace vemora {

struct FieldError {
  std::string path;
  std::string message;
  bool operator==(const FieldError&) const = default;
};

}  // namespace vemora

// Written only, as the result of the settings commands: {"path", "message"}.
template <>
struct vemora::json::Record<vemora::FieldError> {
  using T = vemora::FieldError;
  static constexpr std::string_view name = "FieldError";
  static constexpr auto fields = field_list(
      field("path", &T::path),
      field("message", &T::message)
  );
};

#pragma once
// What kind of JSON value a node holds, in the words an error text uses
// ("a string", "an object", …).

#include <string_view>

#include "base/json/node.h"

namespace vemora::json {

inline std::string_view kind_name(Kind kind) {
  switch (kind) {
    case Kind::Null: return "null";
    case Kind::Bool: return "a boolean";
    case Kind::Unsigned:
    case Kind::Signed:
    case Kind::Float: return "a number";
    case Kind::String: return "a string";
    case Kind::Array: return "an array";
    case Kind::Object: return "an object";
  }
  return "a value";
}

}  // namespace vemora::json

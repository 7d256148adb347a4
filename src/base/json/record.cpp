#include "base/json/record.h"

#include <charconv>
#include <cstdio>

namespace vemora::json {

namespace {

// A float as the JSON reader names it: plain decimal digits, with ".0" when
// the value is whole, so 60 reads "60.0" and 1.5e-7 reads "0.00000015".
std::string describe_float(double v) {
  char buf[400];
  auto [end, ec] = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::fixed);
  if (ec != std::errc()) return "NaN";
  std::string out(buf, end);
  if (out.find('.') == std::string::npos && out.find_first_of("ni") == std::string::npos) out += ".0";
  return out;
}

// A text as the JSON reader quotes it.
std::string quote_debug(std::string_view text) {
  std::string out = "\"";
  for (char c : text) {
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      default:
        if (static_cast<unsigned char>(c) < 0x20) {
          char esc[12];
          std::snprintf(esc, sizeof esc, "\\u{%x}", static_cast<unsigned>(c));
          out += esc;
        } else {
          out += c;
        }
    }
  }
  out += '"';
  return out;
}

}  // namespace

std::string describe_found(const Node& node) {
  switch (node.kind) {
    case Kind::Null: return "null";
    case Kind::Bool: return node.boolean ? "boolean `true`" : "boolean `false`";
    case Kind::Unsigned: return "integer `" + std::to_string(node.u) + "`";
    case Kind::Signed: return "integer `" + std::to_string(node.i) + "`";
    case Kind::Float: return "floating point `" + describe_float(node.f) + "`";
    case Kind::String: return "string " + quote_debug(node.text);
    case Kind::Array: return "sequence";
    case Kind::Object: return "map";
  }
  return "null";
}

ReadError invalid_type(const Node& node, std::string_view wanted) {
  return {"invalid type: " + describe_found(node) + ", expected " + std::string(wanted), node.end};
}

ReadError invalid_value(const Node& node, std::string_view wanted) {
  return {"invalid value: " + describe_found(node) + ", expected " + std::string(wanted), node.end};
}

std::string unknown_variant_message(std::string_view text, const std::string_view* words, size_t count) {
  std::string out = "unknown variant `" + std::string(text) + "`, ";
  if (count == 0) return out + "there are no variants";
  out += "expected ";
  if (count == 1) return out + "`" + std::string(words[0]) + "`";
  if (count == 2) return out + "`" + std::string(words[0]) + "` or `" + std::string(words[1]) + "`";
  out += "one of ";
  for (size_t i = 0; i < count; ++i) {
    if (i > 0) out += ", ";
    out += "`";
    out += words[i];
    out += "`";
  }
  return out;
}

nlohmann::json to_dynamic(const Node& node) {
  switch (node.kind) {
    case Kind::Null: return nullptr;
    case Kind::Bool: return node.boolean;
    case Kind::Unsigned: return node.u;
    case Kind::Signed: return node.i;
    case Kind::Float: return node.f;
    case Kind::String: return node.text;
    case Kind::Array: {
      nlohmann::json out = nlohmann::json::array();
      for (const Node& item : node.items) out.push_back(to_dynamic(item));
      return out;
    }
    case Kind::Object: {
      // Later members replace earlier ones with the same key, as a parsed
      // value keeps the last of a repeated key.
      nlohmann::json out = nlohmann::json::object();
      for (const Member& m : node.members) out[m.key] = to_dynamic(m.value);
      return out;
    }
  }
  return nullptr;
}

std::string invalid_args(std::string_view key, std::string_view command, std::string_view e) {
  std::string out = "invalid args `";
  out += key;
  out += "` for command `";
  out += command;
  out += "`: ";
  out += e;
  return out;
}

}  // namespace vemora::json

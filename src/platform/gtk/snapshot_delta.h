#pragma once
// The snapshot goes to a shown page every second, and nearly all of its two
// megabytes (a year of history) is the same text as the second before. Sent
// whole, it is converted, copied across the process boundary and parsed
// every time, which kept a core busy and the page's heap full of garbage.
// So a page that already holds a snapshot gets only the top-level members
// whose text changed; its side of the channel (the emit script) keeps the
// unchanged members' values from the snapshot before, so they are even the
// same objects as before.
//
// Header-only and free of GTK, so the layer tests can reach it.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vemora::desktop {

// One member of a top-level JSON object: the key with its quotes, and the
// value's text.
struct JsonMember {
  std::string_view key;
  std::string_view value;
};

namespace delta_detail {

inline bool is_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

inline size_t skip_space(std::string_view t, size_t i) {
  while (i < t.size() && is_space(t[i])) ++i;
  return i;
}

// `i` is at an opening quote; returns the index after the closing one, or
// npos when the string does not end.
inline size_t skip_string(std::string_view t, size_t i) {
  for (++i; i < t.size(); ++i) {
    if (t[i] == '\\') {
      ++i;
    } else if (t[i] == '"') {
      return i + 1;
    }
  }
  return std::string_view::npos;
}

// `i` is at the first character of a value; returns the index after it (at
// the ',' or '}' that follows at the object's level), or npos.
inline size_t skip_value(std::string_view t, size_t i) {
  size_t depth = 0;
  while (i < t.size()) {
    const char c = t[i];
    if (c == '"') {
      i = skip_string(t, i);
      if (i == std::string_view::npos) return i;
      continue;
    }
    if (c == '{' || c == '[') {
      ++depth;
    } else if (c == '}' || c == ']') {
      if (depth == 0) return i;
      --depth;
    } else if (c == ',' && depth == 0) {
      return i;
    }
    ++i;
  }
  return depth == 0 ? i : std::string_view::npos;
}

}  // namespace delta_detail

// The members of the top-level object in `text`, in order; nullopt when the
// text is not an object this scan understands, or repeats a key (then the
// page gets it whole).
// The views point into `text`.
inline std::optional<std::vector<JsonMember>> top_level_members(std::string_view text) {
  using namespace delta_detail;
  std::vector<JsonMember> members;
  size_t i = skip_space(text, 0);
  if (i >= text.size() || text[i] != '{') return std::nullopt;
  i = skip_space(text, i + 1);
  if (i < text.size() && text[i] == '}') return members;
  while (true) {
    if (i >= text.size() || text[i] != '"') return std::nullopt;
    const size_t key_end = skip_string(text, i);
    if (key_end == std::string_view::npos) return std::nullopt;
    const std::string_view key = text.substr(i, key_end - i);
    // A repeated key means the last one wins in the page's parse, which
    // member-wise sending cannot follow.
    for (const JsonMember& seen : members)
      if (seen.key == key) return std::nullopt;
    i = skip_space(text, key_end);
    if (i >= text.size() || text[i] != ':') return std::nullopt;
    i = skip_space(text, i + 1);
    const size_t value_end = skip_value(text, i);
    if (value_end == std::string_view::npos || value_end == i) return std::nullopt;
    size_t trimmed = value_end;
    while (trimmed > i && is_space(text[trimmed - 1])) --trimmed;
    members.push_back({key, text.substr(i, trimmed - i)});
    if (value_end >= text.size()) return std::nullopt;
    if (text[value_end] == '}') {
      if (skip_space(text, value_end + 1) != text.size()) return std::nullopt;
      return members;
    }
    i = skip_space(text, value_end + 1);  // past the ','
  }
}

// What the page must be told when it holds `before` and should hold
// `after`: nullopt when the keys differ in name or order (send it whole);
// otherwise the text of an object with just the changed members, in order,
// which is "{}" when nothing changed.
inline std::optional<std::string> changed_members(const std::vector<JsonMember>& before,
                                                  const std::vector<JsonMember>& after) {
  if (before.size() != after.size()) return std::nullopt;
  std::string out = "{";
  for (size_t k = 0; k < after.size(); ++k) {
    if (before[k].key != after[k].key) return std::nullopt;
    if (before[k].value == after[k].value) continue;
    if (out.size() > 1) out.push_back(',');
    out.append(after[k].key);
    out.push_back(':');
    out.append(after[k].value);
  }
  out.push_back('}');
  return out;
}

}  // namespace vemora::desktop

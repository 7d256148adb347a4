#pragma once
// The snapshot reaches a page as numbered frames: a delta holds only the
// members that changed since the frame before (its "base"), a whole frame
// the whole state. A page that is hidden or still loading would parse and
// apply every second's delta to draw nothing; the shell holds them for it
// instead, folded into one delta from the first held frame's base to the
// newest, so what waits is never more than one state's worth, and a page
// shown after an hour gets one small delta rather than a resync.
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

namespace delta_detail {

inline std::optional<std::string_view> member_value(const std::vector<JsonMember>& members, std::string_view key) {
  for (const JsonMember& m : members)
    if (m.key == key) return m.value;
  return std::nullopt;
}

}  // namespace delta_detail

// A frame's number, kind and members, read from its text (views into it).
struct FrameParts {
  bool whole = false;
  std::string_view seq;
  std::string_view base;  // a delta's
  std::vector<JsonMember> members;  // a delta's
  std::vector<JsonMember> lists;    // a delta's list changes, when it has any
};

inline std::optional<FrameParts> frame_parts(std::string_view text) {
  using delta_detail::member_value;
  std::optional<std::vector<JsonMember>> top = top_level_members(text);
  if (!top) return std::nullopt;
  std::optional<std::string_view> kind = member_value(*top, "\"snapshotFrame\"");
  std::optional<std::string_view> seq = member_value(*top, "\"seq\"");
  if (!kind || !seq) return std::nullopt;
  FrameParts parts;
  parts.seq = *seq;
  if (*kind == "\"whole\"") {
    parts.whole = true;
    return parts;
  }
  if (*kind != "\"delta\"") return std::nullopt;
  std::optional<std::string_view> base = member_value(*top, "\"base\"");
  std::optional<std::string_view> members = member_value(*top, "\"members\"");
  if (!base || !members) return std::nullopt;
  std::optional<std::vector<JsonMember>> list = top_level_members(*members);
  if (!list) return std::nullopt;
  parts.base = *base;
  parts.members = std::move(*list);
  if (std::optional<std::string_view> lists = member_value(*top, "\"lists\"")) {
    std::optional<std::vector<JsonMember>> changes = top_level_members(*lists);
    if (!changes) return std::nullopt;
    parts.lists = std::move(*changes);
  }
  return parts;
}

// One delta that does what `older` and then `newer` do: `older`'s base,
// `newer`'s number, `newer`'s members over `older`'s. A list change
// ("lists") applies to the list the page holds, so two changes to one list,
// or a change to a list `older` sends whole, do not fold; a list `newer`
// sends whole drops `older`'s change to it. Nullopt when they do not fold,
// either is not a delta, or `newer` does not follow `older` (hold both then).
inline std::optional<std::string> fold_deltas(std::string_view older, std::string_view newer) {
  using delta_detail::member_value;
  std::optional<FrameParts> a = frame_parts(older);
  std::optional<FrameParts> b = frame_parts(newer);
  if (!a || !b || a->whole || b->whole || b->base != a->seq) return std::nullopt;
  for (const JsonMember& change : b->lists) {
    if (member_value(a->lists, change.key) || member_value(a->members, change.key)) return std::nullopt;
  }
  std::string out = "{\"snapshotFrame\":\"delta\",\"seq\":";
  out.append(b->seq);
  out.append(",\"base\":");
  out.append(a->base);
  bool first = true;
  auto add = [&](const JsonMember& m) {
    if (!first) out.push_back(',');
    first = false;
    out.append(m.key);
    out.push_back(':');
    out.append(m.value);
  };
  out.append(",\"members\":{");
  for (const JsonMember& m : a->members)
    if (!member_value(b->members, m.key)) add(m);
  for (const JsonMember& m : b->members) add(m);
  out.push_back('}');
  first = true;
  std::string_view lists_key = ",\"lists\":{";
  bool any = false;
  auto add_list = [&](const JsonMember& m) {
    if (!any) out.append(lists_key);
    any = true;
    add(m);
  };
  for (const JsonMember& m : a->lists)
    if (!member_value(b->members, m.key)) add_list(m);
  for (const JsonMember& m : b->lists) add_list(m);
  if (any) out.push_back('}');
  out.push_back('}');
  return out;
}

}  // namespace vemora::desktop

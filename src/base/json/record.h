#pragma once
// The one mechanism behind every persisted record.
//
// A record declares its fields once, in the order they are written:
//
//   struct WorkRange { std::string start = "09:00"; ... };
//   template <> struct json::Record<WorkRange> {
//     static constexpr std::string_view name = "WorkRange";
//     static constexpr auto fields = json::field_list(
//         json::field("start", &WorkRange::start), ...);
//     static WorkRange make_default() { return default_work_range(); }  // optional
//   };
//
// and gets from it the text reader, the value reader, the argument reader, the
// pretty and compact writers, equality (defaulted operator==) and deep copy
// (plain value semantics). An enumeration declares its words once:
//
//   template <> struct json::Enum<CareType> {
//     static constexpr std::array<std::string_view, 3> words{"water", "eyes", "movement"};
//   };
//
// with the enum's values 0..N-1 in the order of its words.
//
// Reading rules shared by every record:
// - a record is an object (unknown keys skipped) or an array of its field
//   values in declaration order;
// - a missing optional field is null; a missing `required` field fails with
//   "missing field `key`"; any other missing field keeps the record's default
//   (make_default() when the record has one, else the member initialisers);
// - in the array form a missing `required` field fails with "invalid length",
//   every other one keeps the default;
// - the text reader sees members in document order and refuses a record key
//   given twice; the value and argument readers see members ordered by the
//   bytes of their keys with the last of a repeated key kept.

#include <array>
#include <bitset>
#include <cmath>
#include <cstdint>
#include <expected>
#include <limits>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "base/json/node.h"
#include "base/json/parser.h"
#include "base/json/writer.h"
#include "base/tracked_list.h"

namespace vemora::json {

// ---------------------------------------------------------------------------
// Declarations a record or an enumeration makes.

template <class E>
struct Enum;  // static constexpr std::array<std::string_view, N> words;

template <class R>
struct Record;  // name, fields, optionally make_default()

enum class Presence : uint8_t {
  Defaulted,
  Required,
  WrittenWhenSet,  // a flag: read as a defaulted field, written only while true
};

template <class R, class M>
struct Field {
  std::string_view key;
  M R::*member;
  Presence presence;
};

// A field that keeps the record's default when its key is missing.
template <class R, class M>
constexpr Field<R, M> field(std::string_view key, M R::*member) {
  return {key, member, Presence::Defaulted};
}

// A field that must be present (an optional one may still be left out of the
// object form, where it reads as null).
template <class R, class M>
constexpr Field<R, M> required(std::string_view key, M R::*member) {
  return {key, member, Presence::Required};
}

// A flag added to a record after its documents were out: it reads as false
// where it is missing and is written only while true, so every document that
// never set it keeps the bytes it had.
template <class R>
constexpr Field<R, bool> flag(std::string_view key, bool R::*member) {
  return {key, member, Presence::WrittenWhenSet};
}

// A value added to a record after its documents were out, as a flag is: it
// reads as its default where it is missing and is written only while it
// holds something (an optional with a value, a count above 0).
template <class R, class M>
constexpr Field<R, M> when_set(std::string_view key, M R::*member) {
  return {key, member, Presence::WrittenWhenSet};
}

template <class M>
struct IsOptionalField : std::false_type {};
template <class U>
struct IsOptionalField<std::optional<U>> : std::true_type {};

// Whether a field's value goes into a written object.
template <class R, class M>
constexpr bool is_written(const Field<R, M>& f, const M& value) {
  if (f.presence != Presence::WrittenWhenSet) return true;
  if constexpr (std::is_same_v<M, bool>) {
    return value;
  } else if constexpr (IsOptionalField<M>::value) {
    return value.has_value();
  } else if constexpr (std::is_integral_v<M>) {
    return value != 0;
  } else {
    return true;
  }
}

// The fields of a record in declaration order. A flat list rather than a
// std::tuple: a tuple of this many members costs every file that includes the
// records seconds of compile time.
namespace detail {
template <size_t I, class F>
struct FieldSlot {
  F value;
};
template <class Seq, class... F>
struct FieldSlots;
template <size_t... I, class... F>
struct FieldSlots<std::index_sequence<I...>, F...> : FieldSlot<I, F>... {
  constexpr explicit FieldSlots(const F&... f) : FieldSlot<I, F>{f}... {}
};
}  // namespace detail

template <class... F>
struct FieldList : detail::FieldSlots<std::index_sequence_for<F...>, F...> {
  using detail::FieldSlots<std::index_sequence_for<F...>, F...>::FieldSlots;
};

template <class... F>
constexpr FieldList<F...> field_list(const F&... f) {
  return FieldList<F...>(f...);
}

// The field at index I.
template <size_t I, class F>
constexpr const F& field_at(const detail::FieldSlot<I, F>& slot) {
  return slot.value;
}

// fn(field 0, field 1, ...).
template <class Fn, class... F>
constexpr decltype(auto) apply_fields(Fn&& fn, const FieldList<F...>& list) {
  return [&]<size_t... I>(std::index_sequence<I...>) -> decltype(auto) {
    return fn(field_at<I>(list)...);
  }(std::index_sequence_for<F...>{});
}

// A record may still list its fields in a std::tuple.
template <size_t I, class... F>
constexpr const auto& field_at(const std::tuple<F...>& list) {
  return std::get<I>(list);
}
template <class Fn, class... F>
constexpr decltype(auto) apply_fields(Fn&& fn, const std::tuple<F...>& list) {
  return std::apply(std::forward<Fn>(fn), list);
}

template <class List>
struct FieldCount;
template <class... F>
struct FieldCount<FieldList<F...>> : std::integral_constant<size_t, sizeof...(F)> {};
template <class... F>
struct FieldCount<std::tuple<F...>> : std::integral_constant<size_t, sizeof...(F)> {};

template <class E>
concept Enumeration = std::is_enum_v<E> && requires { Enum<E>::words; };

template <class R>
concept RecordType = requires {
  Record<R>::name;
  Record<R>::fields;
};

template <class R>
concept HasDefault = RecordType<R> && requires {
  { Record<R>::make_default() } -> std::same_as<R>;
};

// ---------------------------------------------------------------------------
// Words of enumerations.

template <Enumeration E>
constexpr std::string_view enum_word(E value) {
  return Enum<E>::words[static_cast<size_t>(value)];
}

template <Enumeration E>
constexpr std::optional<E> enum_from_word(std::string_view word) {
  const auto& words = Enum<E>::words;
  for (size_t i = 0; i < words.size(); ++i) {
    if (words[i] == word) return static_cast<E>(i);
  }
  return std::nullopt;
}

// "unknown variant `x`, expected one of `a`, `b`, `c`" (or "`a` or `b`").
std::string unknown_variant_message(std::string_view text, const std::string_view* words, size_t count);

template <Enumeration E>
std::string unknown_variant(std::string_view text) {
  return unknown_variant_message(text, Enum<E>::words.data(), Enum<E>::words.size());
}

// The word matcher: the value of a word, or the unknown-variant text.
template <Enumeration E>
std::expected<E, std::string> enum_variant(std::string_view word) {
  if (auto v = enum_from_word<E>(word)) return *v;
  return std::unexpected(unknown_variant<E>(word));
}

// ---------------------------------------------------------------------------
// Reading.

enum class Mode : uint8_t {
  Text,   // document order; a record key given twice fails
  Value,  // byte order of keys; the last of a repeated key wins
};

struct ReadError {
  std::string message;
  Pos pos;
};

// How a value is named in error texts: "null", "boolean `true`",
// "integer `300`", "floating point `60.0`", "string \"x\"", "sequence", "map".
std::string describe_found(const Node& node);

ReadError invalid_type(const Node& node, std::string_view wanted);
ReadError invalid_value(const Node& node, std::string_view wanted);

// Node -> dynamic value (objects by key order, last repeated key kept).
nlohmann::json to_dynamic(const Node& node);

namespace detail {

template <class T>
struct IsOptional : std::false_type {};
template <class T>
struct IsOptional<std::optional<T>> : std::true_type {};

template <class T>
struct IsVector : std::false_type {};
template <class T>
struct IsVector<std::vector<T>> : std::true_type {};
// A tracked list reads, writes and repairs as the vector it holds.
template <class T>
struct IsVector<TrackedList<T>> : std::true_type {};

template <class T>
struct IsTextMap : std::false_type {};
template <class T>
struct IsTextMap<std::map<std::string, T>> : std::true_type {};

template <class T>
struct IsEnumMap : std::false_type {};
template <Enumeration E, class T>
struct IsEnumMap<std::map<E, T>> : std::true_type {};

template <class T>
constexpr bool kUnsigned = std::is_same_v<T, uint8_t> || std::is_same_v<T, uint16_t> ||
                           std::is_same_v<T, uint32_t> || std::is_same_v<T, uint64_t>;

template <class T>
constexpr std::string_view unsigned_name() {
  if constexpr (std::is_same_v<T, uint8_t>) return "u8";
  if constexpr (std::is_same_v<T, uint16_t>) return "u16";
  if constexpr (std::is_same_v<T, uint32_t>) return "u32";
  if constexpr (std::is_same_v<T, uint64_t>) return "u64";
}

template <RecordType R>
constexpr size_t field_count() {
  return FieldCount<std::remove_cvref_t<decltype(Record<R>::fields)>>::value;
}

template <RecordType R>
std::string struct_name() {
  return "struct " + std::string(Record<R>::name);
}

// What a type is called in "expected ..." texts.
template <class T>
std::string wanted_name() {
  if constexpr (std::is_same_v<T, bool>) return "a boolean";
  else if constexpr (std::is_same_v<T, std::string>) return "a string";
  else if constexpr (kUnsigned<T>) return std::string(unsigned_name<T>());
  else if constexpr (std::is_same_v<T, int64_t>) return "i64";
  else if constexpr (std::is_same_v<T, int32_t>) return "i32";
  else if constexpr (std::is_same_v<T, float>) return "f32";
  else if constexpr (std::is_same_v<T, double>) return "f64";
  else if constexpr (IsOptional<T>::value) return wanted_name<typename T::value_type>();
  else if constexpr (IsVector<T>::value) return "a sequence";
  else if constexpr (IsTextMap<T>::value || IsEnumMap<T>::value) return "a map";
  else if constexpr (Enumeration<T>) return "string or map";
  else if constexpr (RecordType<T>) return struct_name<T>();
  else static_assert(sizeof(T) == 0, "type has no JSON form");
}

// The members of an object as the mode sees them.
class Members {
 public:
  Members(const Node& object, Mode mode) {
    if (mode == Mode::Text) {
      ordered_.reserve(object.members.size());
      for (const Member& m : object.members) ordered_.push_back(&m);
    } else {
      ordered_ = value_view(object);
    }
  }
  auto begin() const { return ordered_.begin(); }
  auto end() const { return ordered_.end(); }
  size_t size() const { return ordered_.size(); }

 private:
  std::vector<const Member*> ordered_;
};

template <class T>
bool read_into(const Node& node, Mode mode, T& out, ReadError& err);

template <Enumeration E>
bool read_enum(const Node& node, Mode mode, E& out, ReadError& err) {
  if (node.kind == Kind::String) {
    if (auto v = enum_from_word<E>(node.text)) {
      out = *v;
      return true;
    }
    err = {unknown_variant<E>(node.text), node.end};
    return false;
  }
  if (node.kind == Kind::Object) {
    Members members(node, mode);
    if (members.size() != 1) {
      err = invalid_value(node, "map with a single key");
      return false;
    }
    const Member& m = **members.begin();
    auto v = enum_from_word<E>(m.key);
    if (!v) {
      err = {unknown_variant<E>(m.key), m.key_end};
      return false;
    }
    if (!m.value.is_null()) {
      err = invalid_type(m.value, "unit");
      return false;
    }
    out = *v;
    return true;
  }
  if (mode == Mode::Text) {
    err = {"expected value", node.end};
  } else {
    err = invalid_type(node, "string or map");
  }
  return false;
}

template <class T>
bool read_unsigned(const Node& node, T& out, ReadError& err) {
  if (node.kind == Kind::Unsigned) {
    if (node.u > std::numeric_limits<T>::max()) {
      err = invalid_value(node, unsigned_name<T>());
      return false;
    }
    out = static_cast<T>(node.u);
    return true;
  }
  if (node.kind == Kind::Signed) {
    err = invalid_value(node, unsigned_name<T>());
    return false;
  }
  err = invalid_type(node, unsigned_name<T>());
  return false;
}

inline bool read_i64(const Node& node, int64_t& out, ReadError& err) {
  if (node.kind == Kind::Signed) {
    out = node.i;
    return true;
  }
  if (node.kind == Kind::Unsigned) {
    if (node.u > static_cast<uint64_t>(std::numeric_limits<int64_t>::max())) {
      err = invalid_value(node, "i64");
      return false;
    }
    out = static_cast<int64_t>(node.u);
    return true;
  }
  err = invalid_type(node, "i64");
  return false;
}

inline bool read_i32(const Node& node, int32_t& out, ReadError& err) {
  int64_t wide = 0;
  const bool integer = node.kind == Kind::Signed || node.kind == Kind::Unsigned;
  if (integer && read_i64(node, wide, err) && wide >= std::numeric_limits<int32_t>::min() &&
      wide <= std::numeric_limits<int32_t>::max()) {
    out = static_cast<int32_t>(wide);
    return true;
  }
  err = integer ? invalid_value(node, "i32") : invalid_type(node, "i32");
  return false;
}

template <class F>
bool read_float(const Node& node, F& out, ReadError& err) {
  // Out of range for a 32-bit float becomes an infinity with its sign; the
  // store refuses to keep it at load and save time, not here.
  switch (node.kind) {
    case Kind::Unsigned: out = static_cast<F>(node.u); return true;
    case Kind::Signed: out = static_cast<F>(node.i); return true;
    case Kind::Float: out = static_cast<F>(node.f); return true;
    default:
      err = invalid_type(node, std::is_same_v<F, float> ? "f32" : "f64");
      return false;
  }
}

template <class V>
bool read_vector(const Node& node, Mode mode, std::vector<V>& out, ReadError& err);

template <class V>
bool read_vector(const Node& node, Mode mode, TrackedList<V>& out, ReadError& err) {
  return read_vector(node, mode, out.edit(), err);
}

template <class V>
bool read_vector(const Node& node, Mode mode, std::vector<V>& out, ReadError& err) {
  if (node.kind != Kind::Array) {
    err = invalid_type(node, "a sequence");
    return false;
  }
  out.clear();
  out.reserve(node.items.size());
  for (const Node& item : node.items) {
    V v{};
    if (!read_into(item, mode, v, err)) return false;
    out.push_back(std::move(v));
  }
  return true;
}

template <class K, class V>
bool read_map(const Node& node, Mode mode, std::map<K, V>& out, ReadError& err) {
  if (node.kind != Kind::Object) {
    err = invalid_type(node, "a map");
    return false;
  }
  out.clear();
  for (const Member* m : Members(node, mode)) {
    K key{};
    if constexpr (std::is_same_v<K, std::string>) {
      key = m->key;
    } else {
      auto v = enum_from_word<K>(m->key);
      if (!v) {
        err = {unknown_variant<K>(m->key), m->key_end};
        return false;
      }
      key = *v;
    }
    V value{};
    if (!read_into(m->value, mode, value, err)) return false;
    out.insert_or_assign(std::move(key), std::move(value));
  }
  return true;
}

template <RecordType R>
R record_base() {
  if constexpr (HasDefault<R>) {
    return Record<R>::make_default();
  } else {
    return R{};
  }
}

// Calls fn(field) for the field at a run-time index.
template <RecordType R, class Fn>
bool with_field(size_t index, Fn&& fn) {
  bool result = false;
  [&]<size_t... I>(std::index_sequence<I...>) {
    (void)(((I == index) ? (result = fn(field_at<I>(Record<R>::fields)), true) : false) || ...);
  }(std::make_index_sequence<field_count<R>()>{});
  return result;
}

template <RecordType R>
std::optional<size_t> match_field(std::string_view key) {
  std::optional<size_t> found;
  [&]<size_t... I>(std::index_sequence<I...>) {
    (void)(((field_at<I>(Record<R>::fields).key == key) ? (found = I, true) : false) || ...);
  }(std::make_index_sequence<field_count<R>()>{});
  return found;
}

template <RecordType R>
bool read_record_object(const Node& node, Mode mode, R& out, ReadError& err) {
  out = record_base<R>();
  std::bitset<field_count<R>()> seen;
  for (const Member* m : Members(node, mode)) {
    const auto index = match_field<R>(m->key);
    if (!index) continue;  // not a key of this record: skipped
    if (mode == Mode::Text && seen.test(*index)) {
      err = {"duplicate field `" + m->key + "`", m->key_end};
      return false;
    }
    seen.set(*index);
    const bool ok = with_field<R>(*index, [&](const auto& f) {
      return read_into(m->value, mode, out.*(f.member), err);
    });
    if (!ok) return false;
  }
  // Keys left out: optional fields are null, required ones fail (the first
  // in declaration order), the rest keep the default.
  for (size_t i = 0; i < field_count<R>(); ++i) {
    if (seen.test(i)) continue;
    const bool ok = with_field<R>(i, [&](const auto& f) {
      using M = std::remove_cvref_t<decltype(out.*(f.member))>;
      if constexpr (IsOptional<M>::value) {
        (out.*(f.member)).reset();
      } else if (f.presence == Presence::Required) {
        err = {"missing field `" + std::string(f.key) + "`", node.end};
        return false;
      }
      return true;
    });
    if (!ok) return false;
  }
  return true;
}

template <RecordType R>
bool read_record_array(const Node& node, Mode mode, R& out, ReadError& err) {
  constexpr size_t n = field_count<R>();
  out = record_base<R>();
  const size_t given = node.items.size();
  for (size_t i = 0; i < n; ++i) {
    const bool ok = with_field<R>(i, [&](const auto& f) {
      if (i < given) return read_into(node.items[i], mode, out.*(f.member), err);
      if (f.presence == Presence::Required) {
        err = {"invalid length " + std::to_string(i) + ", expected " + struct_name<R>() + " with " +
                   std::to_string(n) + " elements",
               node.end};
        return false;
      }
      return true;
    });
    if (!ok) return false;
  }
  if (given > n) {
    err = {"invalid length " + std::to_string(given) + ", expected fewer elements in array", node.end};
    return false;
  }
  return true;
}

template <class T>
bool read_into(const Node& node, Mode mode, T& out, ReadError& err) {
  if constexpr (std::is_same_v<T, bool>) {
    if (node.kind != Kind::Bool) {
      err = invalid_type(node, "a boolean");
      return false;
    }
    out = node.boolean;
    return true;
  } else if constexpr (std::is_same_v<T, std::string>) {
    if (node.kind != Kind::String) {
      err = invalid_type(node, "a string");
      return false;
    }
    out = node.text;
    return true;
  } else if constexpr (kUnsigned<T>) {
    return read_unsigned(node, out, err);
  } else if constexpr (std::is_same_v<T, int64_t>) {
    return read_i64(node, out, err);
  } else if constexpr (std::is_same_v<T, int32_t>) {
    return read_i32(node, out, err);
  } else if constexpr (std::is_same_v<T, float> || std::is_same_v<T, double>) {
    return read_float(node, out, err);
  } else if constexpr (std::is_same_v<T, nlohmann::json>) {
    out = to_dynamic(node);
    return true;
  } else if constexpr (IsOptional<T>::value) {
    if (node.is_null()) {
      out.reset();
      return true;
    }
    typename T::value_type v{};
    if (!read_into(node, mode, v, err)) return false;
    out = std::move(v);
    return true;
  } else if constexpr (IsVector<T>::value) {
    return read_vector(node, mode, out, err);
  } else if constexpr (IsTextMap<T>::value || IsEnumMap<T>::value) {
    return read_map(node, mode, out, err);
  } else if constexpr (Enumeration<T>) {
    return read_enum(node, mode, out, err);
  } else if constexpr (RecordType<T>) {
    if (node.kind == Kind::Object) return read_record_object(node, mode, out, err);
    if (node.kind == Kind::Array) return read_record_array(node, mode, out, err);
    err = invalid_type(node, struct_name<T>());
    return false;
  } else {
    static_assert(sizeof(T) == 0, "type has no JSON form");
  }
}

}  // namespace detail

// Reads a value of any JSON form from a parsed tree.
template <class T>
std::expected<T, ReadError> read_node(const Node& node, Mode mode) {
  T out{};
  ReadError err;
  if (!detail::read_into(node, mode, out, err)) return std::unexpected(std::move(err));
  return out;
}

// The text reader: parses `text` and reads it; errors end in
// " at line {L} column {C}".
template <class T>
std::expected<T, std::string> read_text(std::string_view text) {
  auto tree = parse(text);
  if (!tree) return std::unexpected(tree.error().describe());
  auto value = read_node<T>(*tree, Mode::Text);
  if (!value) return std::unexpected(ParseError{value.error().message, value.error().pos}.describe());
  return std::move(*value);
}

// The value reader: reads an already parsed tree; errors carry no position.
template <class T>
std::expected<T, std::string> read_value(const Node& node) {
  auto value = read_node<T>(node, Mode::Value);
  if (!value) return std::unexpected(std::move(value.error().message));
  return std::move(*value);
}

// The argument reader: one named argument of a command. An optional argument
// (T = std::optional<X>) that is missing or null is absent. Errors are
// "invalid args `{key}` for command `{command}`: {e}".
std::string invalid_args(std::string_view key, std::string_view command, std::string_view e);

template <class T>
std::expected<T, std::string> read_arg(const Node& args, std::string_view key, std::string_view command) {
  const Member* m = args.kind == Kind::Object ? find_member(args, key) : nullptr;
  if (m == nullptr) {
    if constexpr (detail::IsOptional<T>::value) {
      return T{};
    } else {
      return std::unexpected(invalid_args(
          key, command, "command " + std::string(command) + " missing required key " + std::string(key)));
    }
  }
  auto value = read_node<T>(m->value, Mode::Value);
  if (!value) return std::unexpected(invalid_args(key, command, value.error().message));
  return std::move(*value);
}

// The key matcher of a record: the index of the field a key names, or none.
template <RecordType R>
std::optional<size_t> field_index(std::string_view key) {
  return detail::match_field<R>(key);
}

// ---------------------------------------------------------------------------
// Keeping floats finite.
//
// A float that is not finite is written as null, and null does not read back
// into a float field, so one such value would block every later save. A
// loaded document is therefore repaired once: each non-optional float that is
// not finite takes its field's default, and the dotted path of each repaired
// value ("travel.home.lat", "events[3]...") is reported. An optional float
// that is not finite becomes absent, which is what it would read back as.

namespace detail {

template <class T>
void repair_non_finite(T& v, const T& fallback, const std::string& path, std::vector<std::string>& repaired);

template <RecordType R>
void repair_record(R& v, const std::string& path, std::vector<std::string>& repaired) {
  // The defaults are only needed when something is wrong, which is rare.
  std::optional<R> base;
  apply_fields(
      [&](const auto&... f) {
        (([&] {
           using M = std::remove_cvref_t<decltype(v.*(f.member))>;
           const std::string member_path = path.empty() ? std::string(f.key) : path + "." + std::string(f.key);
           if constexpr (std::is_floating_point_v<M>) {
             if (!std::isfinite(v.*(f.member))) {
               if (!base) base = record_base<R>();
               v.*(f.member) = (*base).*(f.member);
               repaired.push_back(member_path);
             }
           } else {
             repair_non_finite(v.*(f.member), v.*(f.member), member_path, repaired);
           }
         }()),
         ...);
      },
      Record<R>::fields);
}

template <class T>
void repair_non_finite(T& v, const T& fallback, const std::string& path, std::vector<std::string>& repaired) {
  if constexpr (std::is_floating_point_v<T>) {
    if (!std::isfinite(v)) {
      v = std::isfinite(fallback) ? fallback : T{};
      repaired.push_back(path);
    }
  } else if constexpr (IsOptional<T>::value) {
    if (v) {
      if constexpr (std::is_floating_point_v<typename T::value_type>) {
        if (!std::isfinite(*v)) {
          v.reset();
          repaired.push_back(path);
        }
      } else {
        repair_non_finite(*v, *v, path, repaired);
      }
    }
  } else if constexpr (IsVector<T>::value) {
    for (size_t i = 0; i < v.size(); ++i) {
      using V = typename T::value_type;
      if constexpr (std::is_floating_point_v<V>) {
        repair_non_finite(v[i], V{}, path + "[" + std::to_string(i) + "]", repaired);
      } else {
        repair_non_finite(v[i], v[i], path + "[" + std::to_string(i) + "]", repaired);
      }
    }
  } else if constexpr (IsTextMap<T>::value || IsEnumMap<T>::value) {
    for (auto& [key, item] : v) {
      std::string item_path = path + ".";
      if constexpr (std::is_same_v<typename T::key_type, std::string>) {
        item_path += key;
      } else {
        item_path += enum_word(key);
      }
      using V = typename T::mapped_type;
      if constexpr (std::is_floating_point_v<V>) {
        repair_non_finite(item, V{}, item_path, repaired);
      } else {
        repair_non_finite(item, item, item_path, repaired);
      }
    }
  } else if constexpr (RecordType<T>) {
    repair_record(v, path, repaired);
  }
  // Texts, flags, integers, enumerations and dynamic values hold no floats
  // of a record (a dynamic value cannot hold a non-finite number).
}

}  // namespace detail

// Repairs every non-finite float in `v`; returns the paths it repaired.
template <class T>
std::vector<std::string> repair_non_finite_floats(T& v) {
  std::vector<std::string> repaired;
  detail::repair_non_finite(v, v, std::string(), repaired);
  return repaired;
}

// ---------------------------------------------------------------------------
// Writing.

template <class T>
void write_value(Writer& w, const T& v) {
  if constexpr (std::is_same_v<T, bool>) {
    w.boolean(v);
  } else if constexpr (std::is_same_v<T, std::string>) {
    w.string(v);
  } else if constexpr (detail::kUnsigned<T>) {
    w.unsigned_integer(v);
  } else if constexpr (std::is_same_v<T, int64_t> || std::is_same_v<T, int32_t>) {
    w.signed_integer(v);
  } else if constexpr (std::is_same_v<T, float>) {
    w.f32(v);
  } else if constexpr (std::is_same_v<T, double>) {
    w.f64(v);
  } else if constexpr (std::is_same_v<T, nlohmann::json>) {
    w.any(v);
  } else if constexpr (detail::IsOptional<T>::value) {
    if (v) {
      write_value(w, *v);
    } else {
      w.null();
    }
  } else if constexpr (detail::IsVector<T>::value) {
    w.begin_array();
    for (const auto& item : v) write_value(w, item);
    w.end_array();
  } else if constexpr (detail::IsTextMap<T>::value || detail::IsEnumMap<T>::value) {
    // std::map keeps text keys in byte order and enumeration keys in the
    // order of their words, which is the order they are written in.
    w.begin_object();
    for (const auto& [key, item] : v) {
      if constexpr (std::is_same_v<typename T::key_type, std::string>) {
        w.key(key);
      } else {
        w.key(enum_word(key));
      }
      write_value(w, item);
    }
    w.end_object();
  } else if constexpr (Enumeration<T>) {
    w.string(enum_word(v));
  } else if constexpr (RecordType<T>) {
    w.begin_object();
    apply_fields(
        [&](const auto&... f) {
          ((is_written(f, v.*(f.member)) ? (w.key(f.key), write_value(w, v.*(f.member))) : void()), ...);
        },
        Record<T>::fields);
    w.end_object();
  } else {
    static_assert(sizeof(T) == 0, "type has no JSON form");
  }
}

// One member of the enclosing object: the key, then the value.
template <class T>
void write_entry(Writer& w, std::string_view key, const T& v) {
  w.key(key);
  write_value(w, v);
}

template <class T>
std::string to_pretty(const T& v) {
  std::string out;
  Writer w(out, Style::Pretty);
  write_value(w, v);
  return out;
}

template <class T>
std::string to_compact(const T& v) {
  std::string out;
  Writer w(out, Style::Compact);
  write_value(w, v);
  return out;
}

}  // namespace vemora::json

// A record's reader, writer and float repair compiled once, in its own
// library, rather than in every file that reads or writes it:
// VEMORA_RECORD_EXTERN(Type) beside the record's declaration tells each file
// to call that one copy (a record nested in it stops the expansion there
// too), and VEMORA_RECORD_INSTANCE(Type) in one source file of the library
// compiles it. Both go at namespace scope in (or around) the record's own
// namespace, after its Record<Type>.
#define VEMORA_RECORD_TEMPLATES(prefix, Type)                                                       \
  prefix template bool ::vemora::json::detail::read_into<Type>(                                     \
      const ::vemora::json::Node&, ::vemora::json::Mode, Type&, ::vemora::json::ReadError&);        \
  prefix template void ::vemora::json::write_value<Type>(::vemora::json::Writer&, const Type&);     \
  prefix template void ::vemora::json::detail::repair_non_finite<Type>(                             \
      Type&, const Type&, const std::string&, std::vector<std::string>&);
#define VEMORA_RECORD_EXTERN(Type) VEMORA_RECORD_TEMPLATES(extern, Type)
#define VEMORA_RECORD_INSTANCE(Type) VEMORA_RECORD_TEMPLATES(, Type)

// The named operations of a record, after the record's snake-case name:
// read_x (text), read_x_value (parsed value), write_x_entry (member writer),
// x_field (key matcher) and clone_x (deep copy). Declared beside the record
// with VEMORA_RECORD_OPS and compiled once, in one source file of the
// record's library, with VEMORA_RECORD_OPS_INSTANCE: a file that only
// includes the record instantiates none of the reader's or writer's
// templates.
#define VEMORA_RECORD_OPS(Type, snake)                                                              \
  VEMORA_RECORD_EXTERN(Type)                                                                        \
  std::expected<Type, std::string> read_##snake(std::string_view text);                             \
  std::expected<Type, std::string> read_##snake##_value(const ::vemora::json::Node& node);          \
  void write_##snake##_entry(::vemora::json::Writer& w, std::string_view key, const Type& v);        \
  std::optional<size_t> snake##_field(std::string_view key);                                        \
  inline Type clone_##snake(const Type& v) { return v; }

#define VEMORA_RECORD_OPS_INSTANCE(Type, snake)                                                     \
  VEMORA_RECORD_INSTANCE(Type)                                                                      \
  std::expected<Type, std::string> read_##snake(std::string_view text) {                            \
    return ::vemora::json::read_text<Type>(text);                                                   \
  }                                                                                                 \
  std::expected<Type, std::string> read_##snake##_value(const ::vemora::json::Node& node) {         \
    return ::vemora::json::read_value<Type>(node);                                                  \
  }                                                                                                 \
  void write_##snake##_entry(::vemora::json::Writer& w, std::string_view key, const Type& v) {       \
    ::vemora::json::write_entry(w, key, v);                                                         \
  }                                                                                                 \
  std::optional<size_t> snake##_field(std::string_view key) {                                       \
    return ::vemora::json::field_index<Type>(key);                                                  \
  }

// The word matcher of an enumeration: x_variant.
#define VEMORA_ENUM_OPS(Type, snake)                                                  \
  inline std::expected<Type, std::string> snake##_variant(std::string_view word) {    \
    return ::vemora::json::enum_variant<Type>(word);                                  \
  }

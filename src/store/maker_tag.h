#pragma once
// The part of an id that names the computer that made it.
//
// Ids made from the time ("seg_{ms}_{n}", "evt_{ms}_{n}", "away_{ms}_{n}",
// "seg_gap_{ms}") are not their maker's alone: two computers reach the same
// millisecond with the same counter (two installations onboarded in the same
// second make the same first gap segment), and a merge would then take one
// computer's segment for the other's. So each installation keeps a tag of its
// own in the store, made once at its first start, and puts it after every
// such id: "seg_{ms}_{n}.{tag}". The tag is lowercase letters and digits, so
// the "." that leads it is found in no id of the older forms, which stay as
// they were stored; a form made free of the history ("_2", "_3"...) follows
// the tag, and the time at the front still reads as before.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace vemora {

inline constexpr char kMakerTagMark = '.';
inline constexpr size_t kMakerTagChars = 8;
inline constexpr size_t kMaxMakerTagChars = 16;

// A tag of kMakerTagChars letters and digits spelled from `random`.
std::string maker_tag_from(uint64_t random);

// Whether `tag` can be put after an id: 1 to kMaxMakerTagChars lowercase
// ASCII letters and digits.
bool is_maker_tag(std::string_view tag);

// `id` with this installation's tag after it; `id` as it is when there is no
// tag (a store not yet started, as the unit tests make).
std::string with_maker_tag(std::string id, const std::optional<std::string>& tag);

// The tag an id carries, or none for an id of an older form.
std::optional<std::string_view> maker_tag_of(std::string_view id);

// An id of the form "{base}_{n}", n from 2 written as std::to_string writes
// it (no sign, no leading zero), which is how a held id's next forms are
// made; other ids (no suffix, "_1", "_02", past the integer's limit) are
// forms of no base.
struct IdForm {
  std::string_view base;
  uint64_t n = 0;
};
std::optional<IdForm> id_form(std::string_view id);

}  // namespace vemora

#pragma once
// How long a text from outside may be before it is stored.
//
// Every text the web interface (or anyone holding the page's token) can have
// stored is bounded here, one block per family of records, well above what
// anyone types: a text past its bound is refused with a message and nothing
// is stored. Without a bound one 50 MB note would be rewritten by every later
// save and carried by every snapshot. Lengths count characters (Unicode code
// points), not bytes, so the messages mean what they say.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "base/utf8.h"
#include "store/places.h"

namespace vemora {

// --- care events, sessions and the operations that record them ------------

inline constexpr size_t kMaxCareNoteChars = 2000;
// Event ids, operation ids and the ids they refer to.
inline constexpr size_t kMaxRecordIdChars = 200;
// Short words chosen by the page: how a care was confirmed, what kind of
// away session the user started.
inline constexpr size_t kMaxCareWordChars = 64;
inline constexpr size_t kMaxGuideSuggestionChars = 500;
// Care types named by one confirmation; there are three, a repeat is kept.
inline constexpr size_t kMaxCareTypesPerEvent = 16;

// --- settings ---------------------------------------------------------------

// Beyond the nickname's own rule of visible characters: combining marks and
// joiners count for nothing there, so they are bounded here.
inline constexpr size_t kMaxNicknameCodePoints = 256;
inline constexpr size_t kMaxCityChars = 200;
inline constexpr size_t kMaxThemeWordChars = 64;
inline constexpr size_t kMaxWorkRangeTimeChars = 32;
inline constexpr size_t kMaxWorkRanges = 24;
inline constexpr size_t kMaxWorkDays = 64;
inline constexpr size_t kMaxUrlChars = 2048;
inline constexpr size_t kMaxSecretChars = 4096;  // API keys and tokens
inline constexpr size_t kMaxModelNameChars = 256;
inline constexpr size_t kMaxAgentCommandChars = 4096;
inline constexpr size_t kMaxAgentArgsChars = 8192;

// --- travel ---------------------------------------------------------------

// The home's label; its city is bounded by kMaxCityChars.
inline constexpr size_t kMaxHomeLabelChars = 200;

// A place's texts. Real names run to a few dozen characters, the words of
// provider and category to a dozen, ids ("overture/123456", "way/987654")
// to twenty or so.
inline constexpr size_t kMaxPlaceNameChars = 512;
inline constexpr size_t kMaxPlaceWordChars = 64;  // provider, category
inline constexpr size_t kMaxPlaceIdChars = 64;
inline constexpr size_t kMaxPlaceAdminChars = 512;
inline constexpr size_t kMaxPlaceCountryChars = 128;

// --- texts the program writes itself ----------------------------------------

// Every other stored text (lines of AI and of receipts, diary lines, memory
// cards): a backup's text past it was not written by this program.
inline constexpr size_t kMaxStoredTextChars = 32768;

// ---------------------------------------------------------------------------

// "{label}最多 {max} 个字符，当前 {n} 个" when `text` has more than `max`
// characters; none otherwise.
std::optional<std::string> text_too_long(std::string_view label, std::string_view text, size_t max);

// The message of the first of a place's texts past its bound, in field order;
// none when all are within. A place already stored is kept as it is: only a
// place taken up anew is checked.
std::optional<std::string> place_text_too_long(const PlaceSnapshot& place);

}  // namespace vemora

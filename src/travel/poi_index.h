#pragma once
// The offline place index: one read-only block of named places built into the
// program, read in place. Nothing is parsed or copied at start-up; a pass
// decodes one record at a time, borrows the names from the block and
// allocates nothing, and only the few records a caller keeps become places.
//
// Block layout, little-endian, no alignment anywhere:
//   header, 32 bytes: "MVPOI1", 2 reserved bytes, format version (u32),
//     record count (u32), data release tag (16 ASCII bytes, NUL-padded);
//   records, back to back: name length n (u16, at least 1), the name (n bytes
//     of UTF-8), latitude and longitude (f32 degrees), category byte, score.
// A record's identity is its position, so a place taken from the index names
// the same record only while the same block is built in.
//
// The header is not checked when the program runs: a test reads the shipped
// block (magic, count, nothing after the last record), so a bad block fails
// the build's tests rather than a user.

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

#include "store/places.h"

namespace vemora {

inline constexpr size_t kPoiHeaderSize = 32;

// Category byte -> category word.
inline constexpr std::array<std::string_view, 7> POI_CATEGORIES{"water", "green", "high", "old",
                                                               "museum", "city",  "other"};

// A block and its record count (the header's).
struct PoiIndex {
  std::span<const uint8_t> bytes;
  uint32_t count = 0;
};

// The view of `block`, which must be at least kPoiHeaderSize bytes long and
// outlive the view; the record count is read from the header.
PoiIndex make_poi_index(std::span<const uint8_t> block);

// The block built into the program; made on first use (safe from any number
// of threads at once) and kept for the life of the process.
const PoiIndex& poi_index();

// One pass over the records; each pass owns its cursor.
struct PoiCursor {
  const uint8_t* records = nullptr;  // the block past its header
  size_t size = 0;
  size_t position = 0;      // of the next record
  uint32_t remaining = 0;   // records still to read
  uint64_t next_index = 0;  // ordinal of the next record
};

// One record; the name is borrowed from the block.
struct PoiRecord {
  std::string_view name;
  uint64_t index = 0;
  float lat = 0;
  float lon = 0;
  uint8_t category = 0;
  uint8_t score = 0;
};

PoiCursor poi_records(const PoiIndex& index);
PoiCursor poi_records();

// The next record, or none when the pass is over. An empty name, or a name
// or tail running past the block, ends the pass for good; a length field cut
// short, or a name that is not UTF-8, gives none without moving on, and the
// caller stops there too. Either way the records before it stand.
std::optional<PoiRecord> next_poi_record(PoiCursor& cursor);

// The category word of a byte, none for a byte of 7 or more.
std::optional<std::string_view> poi_category_word(uint8_t category);

// Provider "overture", providerId "overture/{index}", the name as stored, the
// coordinates widened exactly, no admin or country. Callers keep only
// records with a category word; a byte without one reads as "other", which
// curation drops.
PlaceSnapshot poi_record_to_place(const PoiRecord& record);

// Whether two places are one: the same provider and id anywhere; otherwise
// only within 199 m, with byte-equal names, or with the same category and a
// shorter name of at least three characters contained in the longer one.
bool same_place(const PlaceSnapshot& a, const PlaceSnapshot& b);

}  // namespace vemora

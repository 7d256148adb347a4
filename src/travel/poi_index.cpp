/*
 * Walks the packed place block record by record through a cursor the caller owns, and turns the
 * records a caller keeps into places. A record's name still points into the block, and
 * poi_record_to_place is where it is first copied. same_place then decides whether two places,
 * from the index or elsewhere, count as one.
 */
#include "travel/poi_index.h"

#include <bit>
#include <cstring>
#include <string>

#include "base/utf8.h"
#include "travel/embedded_travel_data.h"
#include "travel/place_text.h"
#include "core/travel_stages.h"

namespace vemora {
namespace {

static_assert(std::endian::native == std::endian::little, "the index is read as stored: little-endian");

template <class T>
T read_at(const uint8_t* p) {
  // Records have no alignment, so the bytes are copied out; reading through a cast pointer would
  // be undefined behaviour.
  T value;
  std::memcpy(&value, p, sizeof value);
  return value;
}

// Names merge within this distance only.
constexpr uint32_t kSamePlaceMaxM = 199;

}  // namespace

PoiIndex make_poi_index(std::span<const uint8_t> block) {
  return PoiIndex{.bytes = block, .count = read_at<uint32_t>(block.data() + 12)};
}

const PoiIndex& poi_index() {
  static const PoiIndex index = make_poi_index(embedded_place_index());
  return index;
}

PoiCursor poi_records(const PoiIndex& index) {
  return PoiCursor{
      .records = index.bytes.data() + kPoiHeaderSize,
      .size = index.bytes.size() - kPoiHeaderSize,
      .position = 0,
      .remaining = index.count,
      .next_index = 0,
  };
}

PoiCursor poi_records() { return poi_records(poi_index()); }

std::optional<PoiRecord> next_poi_record(PoiCursor& c) {
  if (c.remaining == 0) return std::nullopt;
  // position never passes size, so this unsigned subtraction cannot wrap.
  if (c.size - c.position < 2) return std::nullopt;
  const uint16_t n = read_at<uint16_t>(c.records + c.position);
  c.position += 2;
  // The 10 bytes after the name are two 4-byte floats, the category and the score. A 6-byte name
  // makes a record of 2 + 6 + 10 = 18 bytes.
  if (n == 0 || c.size - c.position < static_cast<size_t>(n) + 10) {
    c.remaining = 0;
    return std::nullopt;
  }
  const uint8_t* p = c.records + c.position;
  const std::string_view name(reinterpret_cast<const char*>(p), n);
  if (!is_valid_utf8(name)) return std::nullopt;
  p += n;
  PoiRecord record{
      .name = name,
      .index = c.next_index,
      .lat = read_at<float>(p),
      .lon = read_at<float>(p + 4),
      .category = p[8],
      .score = p[9],
  };
  c.position += static_cast<size_t>(n) + 10;
  --c.remaining;
  ++c.next_index;
  return record;
}

std::optional<std::string_view> poi_category_word(uint8_t category) {
  if (category >= POI_CATEGORIES.size()) return std::nullopt;
  return POI_CATEGORIES[category];
}

PlaceSnapshot poi_record_to_place(const PoiRecord& record) {
  return PlaceSnapshot{
      .provider = "overture",
      .provider_id = "overture/" + std::to_string(record.index),
      .name = std::string(record.name),
      .category = std::string(poi_category_word(record.category).value_or("other")),
      .lat = static_cast<double>(record.lat),
      .lon = static_cast<double>(record.lon),
      .admin = std::nullopt,
      .country = std::nullopt,
  };
}

bool same_place(const PlaceSnapshot& a, const PlaceSnapshot& b) {
  if (a.provider == b.provider && a.provider_id == b.provider_id) return true;
  // Tested before the names, so two places of one name in different towns stay apart.
  if (distance_m(a.lat, a.lon, b.lat, b.lon) > kSamePlaceMaxM) return false;
  if (a.name == b.name) return true;
  const bool a_shorter = count_chars(a.name) < count_chars(b.name);
  const std::string& shorter = a_shorter ? a.name : b.name;
  const std::string& longer = a_shorter ? b.name : a.name;
  if (a.category != b.category) return false;
  // Counted in characters, not bytes: a two-character Chinese name takes 6 bytes and is still too
  // short to match by containment.
  if (count_chars(shorter) < 3) return false;
  return longer.find(shorter) != std::string::npos;
}

}  // namespace vemora

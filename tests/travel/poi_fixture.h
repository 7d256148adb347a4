#pragma once
// Place-index blocks made in the test: records appended one by one (or as raw
// bytes, to make broken ones), the header written with the count given.

#include <cstdint>
#include <cstring>
#include <optional>
#include <string_view>
#include <vector>

#include "travel/poi_index.h"

namespace vemora::testing {

class PoiBlock {
 public:
  PoiBlock& add(std::string_view name, float lat, float lon, uint8_t category = 0, uint8_t score = 80) {
    put_u16(static_cast<uint16_t>(name.size()));
    raw(name);
    put(lat);
    put(lon);
    records_.push_back(category);
    records_.push_back(score);
    ++added_;
    return *this;
  }
  PoiBlock& raw(std::string_view bytes) {
    records_.insert(records_.end(), bytes.begin(), bytes.end());
    return *this;
  }
  PoiBlock& put_u16(uint16_t v) { return put(v); }

  // The whole block; the header counts the records added unless told.
  const std::vector<uint8_t>& bytes(std::optional<uint32_t> count = std::nullopt) {
    block_.assign(kPoiHeaderSize, 0);
    std::memcpy(block_.data(), "MVPOI1", 6);
    const uint32_t version = 1;
    const uint32_t n = count.value_or(added_);
    std::memcpy(block_.data() + 8, &version, 4);
    std::memcpy(block_.data() + 12, &n, 4);
    std::memcpy(block_.data() + 16, "test", 4);
    block_.insert(block_.end(), records_.begin(), records_.end());
    return block_;
  }
  PoiIndex index(std::optional<uint32_t> count = std::nullopt) { return make_poi_index(bytes(count)); }

 private:
  template <class T>
  PoiBlock& put(T v) {
    uint8_t b[sizeof v];
    std::memcpy(b, &v, sizeof v);
    records_.insert(records_.end(), b, b + sizeof v);
    return *this;
  }

  std::vector<uint8_t> records_;
  std::vector<uint8_t> block_;
  uint32_t added_ = 0;
};

// Every record of a pass.
inline std::vector<PoiRecord> all_records(const PoiIndex& index) {
  std::vector<PoiRecord> out;
  PoiCursor cursor = poi_records(index);
  while (auto r = next_poi_record(cursor)) out.push_back(*r);
  return out;
}

}  // namespace vemora::testing

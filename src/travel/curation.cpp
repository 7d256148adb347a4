/*
 * Narrows a heap of places to a short, varied list around a home. curate_candidates runs the whole
 * path: repeats go first, then places out of range, the rest are sorted by distance, put into one
 * bucket per category and dealt out in turns. The vectors are taken by value, so places are moved
 * from step to step rather than copied.
 */
#include "travel/curation.h"

#include <algorithm>
#include <array>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>

#include "core/travel_stages.h"

namespace vemora {
namespace {

// Both the list of accepted categories and the order in which they take turns.
constexpr std::array<std::string_view, 6> kBucketOrder{"water", "green", "high", "old", "museum", "city"};

}  // namespace

std::vector<std::pair<uint32_t, PlaceSnapshot>> places_in_range(std::vector<PlaceSnapshot> places, double home_lat,
                                                                double home_lon) {
  std::vector<std::pair<uint32_t, PlaceSnapshot>> out;
  for (PlaceSnapshot& place : places) {
    const uint32_t d = distance_m(home_lat, home_lon, place.lat, place.lon);
    if (d >= kCurationMinM && d <= kCurationMaxM) out.emplace_back(d, std::move(place));
  }
  return out;
}

std::vector<PlaceSnapshot> dedupe_places(std::vector<PlaceSnapshot> places) {
  // A refresh may hand over thousands of index records; comparing each with
  // every kept one would be quadratic, so the kept ones are looked up by id
  // and by name.
  std::vector<PlaceSnapshot> kept;
  std::unordered_set<std::string> ids;
  // Positions in kept rather than pointers, which would dangle when kept grows and reallocates.
  std::unordered_map<std::string, std::vector<size_t>> by_name;
  for (PlaceSnapshot& place : places) {
    // The provider's length first keeps the pair unambiguous whatever it holds.
    std::string id = std::to_string(place.provider.size());
    id += ':';
    id += place.provider;
    id += place.provider_id;
    if (ids.contains(id)) continue;
    std::vector<size_t>& namesakes = by_name[place.name];
    const bool near_namesake = std::any_of(namesakes.begin(), namesakes.end(), [&](size_t i) {
      return distance_m(kept[i].lat, kept[i].lon, place.lat, place.lon) < kSameNameMergeBelowM;
    });
    // A dropped place leaves no trace, so later ones are measured against kept places only. Of
    // three namesakes in a line, 150 m apart, the second is dropped and the third, 300 m from the
    // first, is kept.
    if (near_namesake) continue;
    ids.insert(std::move(id));
    namesakes.push_back(kept.size());
    kept.push_back(std::move(place));
  }
  return kept;
}

std::vector<PlaceSnapshot> curate_candidates(std::vector<PlaceSnapshot> places, double home_lat, double home_lon) {
  auto in_range = places_in_range(dedupe_places(std::move(places)), home_lat, home_lon);
  std::stable_sort(in_range.begin(), in_range.end(),
                   [](const auto& a, const auto& b) { return a.first < b.first; });

  std::array<std::vector<PlaceSnapshot>, kBucketOrder.size()> buckets;
  for (auto& [distance, place] : in_range) {
    const auto it = std::find(kBucketOrder.begin(), kBucketOrder.end(), place.category);
    if (it == kBucketOrder.end()) continue;
    auto& bucket = buckets[static_cast<size_t>(it - kBucketOrder.begin())];
    // The places arrive nearest first, so a full bucket holds the nearest six of its category.
    if (bucket.size() < kCuratedPerCategory) bucket.push_back(std::move(place));
  }

  std::vector<PlaceSnapshot> out;
  // Each round takes the next nearest place of every bucket that still has one: three water places
  // and one museum come out as water, museum, water, water. A round that takes nothing ends the
  // loop.
  for (size_t round = 0; out.size() < kCuratedMax; ++round) {
    bool took = false;
    for (auto& bucket : buckets) {
      if (round >= bucket.size()) continue;
      out.push_back(std::move(bucket[round]));
      took = true;
      if (out.size() == kCuratedMax) break;
    }
    if (!took) break;
  }
  return out;
}

}  // namespace vemora

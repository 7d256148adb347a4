// The offline place data at the size it is designed for: a made-up index of
// 77,632 records (about 2.3 MB, built in memory with the shape of the real
// one: five category groups, most scores 70 or more, a tenth of the places
// around one big city), walked by every caller's pass, and the city lookup
// over the built-in list.
//
// Goals: a full pass with one distance per record in 5 ms or less; find_city
// of an unknown name in 2 ms or less. Memory: the index costs no heap and no
// start-up work (the pass allocates nothing), and both lists hold 1 MB of
// heap or less once loaded.

#include <benchmark/benchmark.h>

#include <malloc.h>

#include <array>
#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <new>
#include <random>
#include <string>
#include <vector>

#include "travel/city_list.h"
#include "travel/distance_from.h"
#include "travel/landmark_list.h"
#include "travel/offline_candidates.h"
#include "travel/place_search_rules.h"
#include "travel/poi_index.h"
#include "travel/random_pick.h"

// Every allocation of the process is counted, so a pass can show it makes
// none.
namespace {
std::atomic<uint64_t> g_allocations{0};
}  // namespace

// GCC takes free() in a replaced operator delete for a mismatch with new.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"

void* operator new(std::size_t n) {
  g_allocations.fetch_add(1, std::memory_order_relaxed);
  if (void* p = std::malloc(n == 0 ? 1 : n)) return p;
  throw std::bad_alloc();
}
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }

namespace vemora {
namespace {

constexpr uint32_t kRecords = 77'632;
constexpr std::array<uint32_t, 5> kPerCategory{7'831, 24'056, 5'729, 33'271, 6'745};
constexpr double kHomeLat = 31.23;
constexpr double kHomeLon = 121.47;

// Chinese place-name syllables; some names end in a common word so that a
// two-character query finds a realistic share of them.
constexpr std::array<std::string_view, 24> kSyllables{"东", "西", "南", "北", "山", "水", "龙", "凤", "金", "银", "青", "白",
                                                      "云", "石", "松", "花", "明", "华", "平", "安", "长", "新", "清", "源"};
constexpr std::array<std::string_view, 8> kEndings{"公园", "湖", "山", "古镇", "博物馆", "湿地", "寺", "观景台"};

const std::vector<uint8_t>& synthetic_block() {
  static const std::vector<uint8_t> block = [] {
    std::mt19937 rng(20261118);
    std::vector<uint8_t> b(kPoiHeaderSize, 0);
    std::memcpy(b.data(), "MVPOI1", 6);
    const uint32_t version = 1;
    std::memcpy(b.data() + 8, &version, 4);
    std::memcpy(b.data() + 12, &kRecords, 4);
    std::memcpy(b.data() + 16, "bench", 5);
    auto put = [&b](const void* p, size_t n) {
      const auto* bytes = static_cast<const uint8_t*>(p);
      b.insert(b.end(), bytes, bytes + n);
    };
    for (uint8_t category = 0; category < kPerCategory.size(); ++category) {
      for (uint32_t i = 0; i < kPerCategory[category]; ++i) {
        std::string name;
        const int syllables = 2 + static_cast<int>(rng() % 5);
        for (int s = 0; s < syllables; ++s) name += kSyllables[rng() % kSyllables.size()];
        name += kEndings[rng() % kEndings.size()];
        float lat = 0;
        float lon = 0;
        if (rng() % 10 == 0) {  // around the city of the home
          lat = static_cast<float>(kHomeLat + (static_cast<int>(rng() % 6000) - 3000) / 10000.0);
          lon = static_cast<float>(kHomeLon + (static_cast<int>(rng() % 6000) - 3000) / 10000.0);
        } else {
          lat = static_cast<float>(18.16 + (rng() % 351400) / 10000.0);
          lon = static_cast<float>(73.02 + (rng() % 624800) / 10000.0);
        }
        const uint8_t score = static_cast<uint8_t>(rng() % 11 == 0 ? 60 + rng() % 10 : 70 + rng() % 31);
        const uint16_t n = static_cast<uint16_t>(name.size());
        put(&n, 2);
        put(name.data(), name.size());
        put(&lat, 4);
        put(&lon, 4);
        put(&category, 1);
        put(&score, 1);
      }
    }
    return b;
  }();
  return block;
}

const PoiIndex& synthetic_index() {
  static const PoiIndex index = make_poi_index(synthetic_block());
  return index;
}

void BM_PoiFullPassWithDistance(benchmark::State& state) {
  const PoiIndex& index = synthetic_index();
  uint64_t allocations = 0;
  for (auto _ : state) {
    const uint64_t before = g_allocations.load();
    const DistanceFrom home(kHomeLat, kHomeLon);
    PoiCursor cursor = poi_records(index);
    uint64_t records = 0;
    uint64_t near = 0;
    while (std::optional<PoiRecord> r = next_poi_record(cursor)) {
      ++records;
      near += home.to(r->lat, r->lon) <= 25'000;
    }
    allocations += g_allocations.load() - before;
    benchmark::DoNotOptimize(near);
    if (records != kRecords) state.SkipWithError("the pass did not see every record");
  }
  state.counters["block_bytes"] = static_cast<double>(index.bytes.size());
  state.counters["allocations_per_pass"] = static_cast<double>(allocations) / static_cast<double>(state.iterations());
}
BENCHMARK(BM_PoiFullPassWithDistance)->Unit(benchmark::kMillisecond);

void BM_RefreshOfflineCandidates(benchmark::State& state) {
  const PoiIndex& index = synthetic_index();
  size_t kept = 0;
  for (auto _ : state) {
    auto places = offline_candidates(kHomeLat, kHomeLon, 25'000, index);
    kept = places.size();
    benchmark::DoNotOptimize(places);
  }
  state.counters["candidates"] = static_cast<double>(kept);
}
BENCHMARK(BM_RefreshOfflineCandidates)->Unit(benchmark::kMillisecond);

void BM_RandomTripOfflinePlaces(benchmark::State& state) {
  const PoiIndex& index = synthetic_index();
  size_t kept = 0;
  for (auto _ : state) {
    // Stage 1 (100 km) on a day with 30 points of vitality.
    auto places = offline_trip_places(kHomeLat, kHomeLon, 100'000, false, 30, index);
    kept = places.size();
    benchmark::DoNotOptimize(places);
  }
  state.counters["places"] = static_cast<double>(kept);
}
BENCHMARK(BM_RandomTripOfflinePlaces)->Unit(benchmark::kMillisecond);

void BM_SearchOfflineTwoLetters(benchmark::State& state) {
  const PoiIndex& index = synthetic_index();
  size_t kept = 0;
  for (auto _ : state) {
    auto places = offline_search_places("公园", kHomeLat, kHomeLon, index);
    kept = places.size();
    benchmark::DoNotOptimize(places);
  }
  state.counters["places"] = static_cast<double>(kept);
}
BENCHMARK(BM_SearchOfflineTwoLetters)->Unit(benchmark::kMillisecond);

void BM_SearchOfflineLatinTwoLetters(benchmark::State& state) {
  const PoiIndex& index = synthetic_index();
  for (auto _ : state) {
    auto places = offline_search_places("Hu", kHomeLat, kHomeLon, index);
    benchmark::DoNotOptimize(places);
  }
}
BENCHMARK(BM_SearchOfflineLatinTwoLetters)->Unit(benchmark::kMillisecond);

void BM_FindCityUnknownName(benchmark::State& state) {
  state.counters["cities"] = static_cast<double>(load_city_list().size());
  for (auto _ : state) {
    auto city = find_city("不存在的地方");
    benchmark::DoNotOptimize(city);
  }
}
BENCHMARK(BM_FindCityUnknownName)->Unit(benchmark::kMicrosecond);

void BM_FindCityLatinAlias(benchmark::State& state) {
  for (auto _ : state) {
    auto city = find_city("Hangzhou");
    benchmark::DoNotOptimize(city);
  }
}
BENCHMARK(BM_FindCityLatinAlias)->Unit(benchmark::kMicrosecond);

// The heap the loaded lists hold (a copy of each, measured by the allocator),
// and what making the built-in index's view allocates.
void BM_PlaceDataHeap(benchmark::State& state) {
  double cities_bytes = 0;
  double landmarks_bytes = 0;
  uint64_t index_allocations = 0;
  for (auto _ : state) {
    const std::vector<City>& cities = load_city_list();
    const std::vector<Landmark>& landmarks = load_landmark_list();
    const size_t before = mallinfo2().uordblks;
    {
      std::vector<City> city_copy = cities;
      const size_t with_cities = mallinfo2().uordblks;
      std::vector<Landmark> landmark_copy = landmarks;
      const size_t with_both = mallinfo2().uordblks;
      cities_bytes = static_cast<double>(with_cities - before);
      landmarks_bytes = static_cast<double>(with_both - with_cities);
      benchmark::DoNotOptimize(city_copy);
      benchmark::DoNotOptimize(landmark_copy);
    }
    const uint64_t allocations = g_allocations.load();
    const PoiIndex& index = poi_index();
    PoiCursor cursor = poi_records(index);
    while (next_poi_record(cursor)) {
    }
    index_allocations = g_allocations.load() - allocations;
  }
  state.counters["city_list_heap_bytes"] = cities_bytes;
  state.counters["landmark_list_heap_bytes"] = landmarks_bytes;
  state.counters["index_pass_allocations"] = static_cast<double>(index_allocations);
}
BENCHMARK(BM_PlaceDataHeap)->Iterations(1);

}  // namespace
}  // namespace vemora

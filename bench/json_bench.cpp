// Parse, read and write of a document of about 5 MB shaped like the store's
// largest sections (care events with revisions, ledger entries, segments).
// Run: build/bench/json_bench  (reports bytes_per_second as MB/s)

#include <benchmark/benchmark.h>

#include <random>

#include "base/json/direct_read.h"
#include "base/json/record.h"

namespace bench {

enum class Kind : uint8_t { Water, Eyes, Movement };
enum class Source : uint8_t { User, SystemInferred, Import };

struct Revision {
  int64_t at = 0;
  std::vector<Kind> types;
  int64_t start_time = 0;
  int64_t end_time = 0;
  bool operator==(const Revision&) const = default;
};

struct Event {
  std::string id;
  std::vector<Kind> types;
  Source source = Source::User;
  bool confirmed_by_user = true;
  std::optional<std::string> confirmation;
  int64_t start_time = 0;
  int64_t end_time = 0;
  std::optional<int64_t> duration_ms;
  std::optional<uint32_t> amount_ml;
  std::optional<std::string> note;
  bool reward_granted = true;
  int64_t created_at = 0;
  std::vector<Revision> revisions;
  double weight = 0;
  float score = 0;
  bool operator==(const Event&) const = default;
};

struct Document {
  uint32_t schema = 3;
  std::vector<Event> events;
  std::map<std::string, double> weights;
  bool operator==(const Document&) const = default;
};

}  // namespace bench

namespace vemora::json {
template <>
struct Enum<bench::Kind> {
  static constexpr std::array<std::string_view, 3> words{"water", "eyes", "movement"};
};
template <>
struct Enum<bench::Source> {
  static constexpr std::array<std::string_view, 3> words{"user", "systemInferred", "import"};
};
template <>
struct Record<bench::Revision> {
  using T = bench::Revision;
  static constexpr std::string_view name = "Revision";
  static constexpr auto fields = std::tuple{required("at", &T::at), required("types", &T::types),
                                            required("startTime", &T::start_time), required("endTime", &T::end_time)};
};
template <>
struct Record<bench::Event> {
  using T = bench::Event;
  static constexpr std::string_view name = "CareEvent";
  static constexpr auto fields = std::tuple{
      required("id", &T::id),           required("types", &T::types),
      required("source", &T::source),   required("confirmedByUser", &T::confirmed_by_user),
      field("confirmation", &T::confirmation), required("startTime", &T::start_time),
      required("endTime", &T::end_time), required("durationMs", &T::duration_ms),
      required("amountMl", &T::amount_ml), required("note", &T::note),
      required("rewardGranted", &T::reward_granted), required("createdAt", &T::created_at),
      required("revisions", &T::revisions), field("weight", &T::weight),
      field("score", &T::score)};
};
template <>
struct Record<bench::Document> {
  using T = bench::Document;
  static constexpr std::string_view name = "Document";
  static constexpr auto fields =
      std::tuple{field("schema", &T::schema), field("events", &T::events), field("weights", &T::weights)};
  static T make_default() { return T{}; }
};
}  // namespace vemora::json

namespace {

using namespace vemora;

const bench::Document& document() {
  static const bench::Document doc = [] {
    std::mt19937_64 rng(7);
    bench::Document d;
    int64_t t = 1'700'000'000'000;
    std::string text;
    while (text.size() < 5'000'000) {
      for (int i = 0; i < 1000; ++i) {
        bench::Event e;
        e.id = "evt_" + std::to_string(t) + "_" + std::to_string(i);
        e.types = {static_cast<bench::Kind>(rng() % 3)};
        if (rng() % 4 == 0) e.types.push_back(bench::Kind::Movement);
        e.start_time = t;
        e.end_time = t + 60'000;
        e.created_at = t + 61'000;
        if (rng() % 3 == 0) e.amount_ml = 250;
        if (rng() % 5 == 0) e.note = "喝了一杯温水，感觉好多了";
        if (rng() % 10 == 0) e.revisions.push_back({t + 5, e.types, t, t + 120'000});
        e.weight = static_cast<double>(rng() % 1000) / 7.0;
        e.score = static_cast<float>(rng() % 100) / 3.0f;
        d.events.push_back(std::move(e));
        t += 1'800'000;
      }
      text = json::to_pretty(d);
    }
    for (int i = 0; i < 100; ++i) d.weights["w" + std::to_string(i)] = i * 0.01;
    return d;
  }();
  return doc;
}

const std::string& text() {
  static const std::string t = json::to_pretty(document());
  return t;
}

void BM_Parse(benchmark::State& state) {
  const std::string& t = text();
  for (auto _ : state) {
    auto tree = json::parse(t);
    benchmark::DoNotOptimize(tree);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * t.size()));
}
BENCHMARK(BM_Parse)->Unit(benchmark::kMillisecond);

void BM_ReadText(benchmark::State& state) {
  const std::string& t = text();
  for (auto _ : state) {
    auto doc = json::read_text<bench::Document>(t);
    if (!doc) state.SkipWithError(doc.error().c_str());
    benchmark::DoNotOptimize(doc);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * t.size()));
}
BENCHMARK(BM_ReadText)->Unit(benchmark::kMillisecond);

void BM_ReadValue(benchmark::State& state) {
  const std::string& t = text();
  auto tree = json::parse(t);
  for (auto _ : state) {
    auto doc = json::read_value<bench::Document>(*tree);
    if (!doc) state.SkipWithError(doc.error().c_str());
    benchmark::DoNotOptimize(doc);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * t.size()));
}
BENCHMARK(BM_ReadValue)->Unit(benchmark::kMillisecond);

// The text read straight into the document, without the tree (a load's fast
// path); compare with BM_Parse + BM_ReadValue.
void BM_ReadDirect(benchmark::State& state) {
  const std::string& t = text();
  for (auto _ : state) {
    std::bitset<json::detail::field_count<bench::Document>()> seen;
    auto doc = json::read_object_text<bench::Document>(t, seen);
    if (!doc) state.SkipWithError("the fast path did not decide");
    benchmark::DoNotOptimize(doc);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * t.size()));
}
BENCHMARK(BM_ReadDirect)->Unit(benchmark::kMillisecond);

void BM_WritePretty(benchmark::State& state) {
  const bench::Document& d = document();
  size_t size = 0;
  for (auto _ : state) {
    std::string out = json::to_pretty(d);
    size = out.size();
    benchmark::DoNotOptimize(out);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * size));
  state.counters["bytes"] = static_cast<double>(size);
}
BENCHMARK(BM_WritePretty)->Unit(benchmark::kMillisecond);

void BM_WriteCompact(benchmark::State& state) {
  const bench::Document& d = document();
  size_t size = 0;
  for (auto _ : state) {
    std::string out = json::to_compact(d);
    size = out.size();
    benchmark::DoNotOptimize(out);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * size));
}
BENCHMARK(BM_WriteCompact)->Unit(benchmark::kMillisecond);

}  // namespace

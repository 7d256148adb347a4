/*
 * Finds places by name in the offline index and guesses category hints from the words of a query.
 * The search lowers the query's ASCII letters once, scans the records, ranks those whose name
 * contains it, and keeps the best before any is turned into a place. offline_match_rank goes
 * through the same matching and scoring for a single name, so a change to rank_at moves both.
 */
#include "travel/place_search_rules.h"

#include <algorithm>
#include <array>
#include <initializer_list>
#include <string>

#include "base/utf8.h"
#include "travel/curation.h"
#include "travel/distance_from.h"
#include "travel/place_text.h"

namespace vemora {
namespace {

struct HintRow {
  std::string_view category;
  std::initializer_list<std::string_view> keywords;
};

const std::array<HintRow, 6> kHints{{
    {"water", {"水", "河", "湖", "海", "溪", "泉"}},
    {"green", {"公园", "绿地", "草地", "森林", "自然"}},
    {"high", {"高处", "观景", "山顶", "塔", "俯瞰"}},
    {"old", {"旧", "古", "遗址", "老街", "历史", "寺"}},
    {"museum", {"博物馆", "美术馆", "看展", "展览", "馆"}},
    {"city", {"广场", "街区", "城市", "城"}},
}};

constexpr uint32_t kExactBase = 1'200;
constexpr uint32_t kPrefixBase = 1'000;
constexpr uint32_t kInsideBase = 700;
constexpr uint32_t kCategoryBonus = 60;
constexpr uint32_t kNearBonus = 200;

char ascii_lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

// Needs at + lowered.size() bytes in text; the loop in find_ignoring_ascii_case keeps to that.
bool ascii_equal_at(std::string_view text, size_t at, std::string_view lowered) {
  for (size_t i = 0; i < lowered.size(); ++i) {
    if (ascii_lower(text[at + i]) != lowered[i]) return false;
  }
  return true;
}

// The leftmost place of `lowered` (already lower-case) in `text`, comparing
// ASCII letters without case; npos when it is not there. UTF-8 continuation
// and lead bytes are never ASCII, so a match never starts inside a character.
size_t find_ignoring_ascii_case(std::string_view text, std::string_view lowered) {
  if (lowered.size() > text.size()) return std::string_view::npos;
  const bool has_letters = std::any_of(lowered.begin(), lowered.end(), [](char c) { return c >= 'a' && c <= 'z'; });
  // Bytes outside the ASCII letters must match exactly, so plain find is enough here. It also
  // takes an empty query, which keeps front() below off an empty string.
  if (!has_letters) return text.find(lowered);
  const char first = lowered.front();
  const char first_upper = first >= 'a' && first <= 'z' ? static_cast<char>(first - 'a' + 'A') : first;
  for (size_t at = 0; at + lowered.size() <= text.size(); ++at) {
    if (text[at] != first && text[at] != first_upper) continue;
    if (ascii_equal_at(text, at, lowered)) return at;
  }
  return std::string_view::npos;
}

// A name that starts with the query, in category 2 with score 50 and 12,345 m away, gets 1,000 +
// 60 + 50 + 200 - 12 = 1,298, given a distance cap above that. Whole kilometres are taken off, and
// the unsigned result cannot wrap while the cap is at most 900 km.
uint32_t rank_at(size_t at, bool whole_name, uint8_t category, uint8_t score, uint32_t distance) {
  const uint32_t base = at != 0 ? kInsideBase : whole_name ? kExactBase : kPrefixBase;
  const uint32_t bonus = category < 6 ? kCategoryBonus : 0;
  return base + bonus + score + kNearBonus - std::min(distance, kRankDistanceCapM) / 1'000;
}

struct Match {
  uint32_t rank;
  PoiRecord record;
};

}  // namespace

std::vector<std::string_view> category_hints(std::string_view query) {
  std::vector<std::string_view> hints;
  if (count_chars(query) > kHintQueryMaxChars) return hints;
  // Keywords are looked for as substrings, and a query may hit several rows: 古城博物馆 gives old,
  // museum and city, in table order, if it is within the length limit.
  for (const HintRow& row : kHints) {
    const bool hit = std::any_of(row.keywords.begin(), row.keywords.end(),
                                 [&](std::string_view k) { return query.find(k) != std::string_view::npos; });
    if (hit) hints.push_back(row.category);
  }
  return hints;
}

uint32_t offline_match_rank(std::string_view name, std::string_view query, uint8_t category, uint8_t score,
                            uint32_t distance) {
  std::string lowered(query);
  for (char& c : lowered) c = ascii_lower(c);
  // Lowering keeps the byte count, so equal sizes and a match at 0 mean the whole name. npos is
  // not 0 and would score as an inside match.
  return rank_at(find_ignoring_ascii_case(name, lowered), name.size() == query.size(), category, score, distance);
}

std::vector<PlaceSnapshot> offline_search_places(std::string_view query, double home_lat, double home_lon,
                                                 const PoiIndex& index) {
  if (query.empty()) return {};
  std::string lowered(query);
  for (char& c : lowered) c = ascii_lower(c);

  // Records are ranked as they are borrowed from the index; only the kept
  // ones become places.
  std::vector<Match> matches;
  const DistanceFrom home(home_lat, home_lon);
  PoiCursor cursor = poi_records(index);
  while (std::optional<PoiRecord> r = next_poi_record(cursor)) {
    if (r->name.size() < query.size() || !poi_category_word(r->category)) continue;
    const size_t at = find_ignoring_ascii_case(r->name, lowered);
    if (at == std::string_view::npos) continue;
    const uint32_t d = home.to(r->lat, r->lon);
    matches.push_back(Match{rank_at(at, r->name.size() == query.size(), r->category, r->score, d), *r});
  }
  // Stable, so equal ranks keep the index's order.
  std::stable_sort(matches.begin(), matches.end(), [](const Match& a, const Match& b) { return a.rank > b.rank; });
  if (matches.size() > kOfflineMatchesKept) matches.resize(kOfflineMatchesKept);

  std::vector<PlaceSnapshot> places;
  places.reserve(matches.size());
  for (const Match& m : matches) places.push_back(poi_record_to_place(m.record));
  places = dedupe_places(std::move(places));
  // Cut after the duplicates are gone, so that they take no slots in the answer.
  if (places.size() > kSearchAnswerMax) places.resize(kSearchAnswerMax);
  return places;
}

}  // namespace vemora

/*
 * Composes the printed slip of a trip as a list of text lines, top to bottom. trip_receipt_lines
 * lays out the rows, and the small helpers turn single values into words or fixed-width numbers,
 * each with a fallback for missing or unprintable input, so a sparse trip still yields a complete
 * slip. Today's remaining vitality and the growth come from the caller and are not read from the
 * trip. Nothing here keeps state, though the clock times depend on the local time zone.
 */
#include "travel/trip_receipt_lines.h"

#include <array>
#include <charconv>
#include <cstdio>
#include <string_view>

#include "base/calendar/local_time.h"
#include "base/saturating.h"
#include "base/white_space.h"
#include "core/travel_stages.h"

namespace vemora {
namespace {

constexpr std::string_view kSeparator = "- - - - - - - - - - - - - -";
// Growth from which the slip no longer points at a next stage.
constexpr int64_t kGrowthMax = 3000;

// Four decimals, so 31.23 prints as "31.2300". to_chars ignores the locale, which keeps the
// decimal point a point. A value too long for the buffer gives "0.0000" instead of a cut-off
// number.
std::string fixed4(double value) {
  std::array<char, 64> buffer{};
  auto [end, ec] = std::to_chars(buffer.data(), buffer.data() + buffer.size(), value, std::chars_format::fixed, 4);
  if (ec != std::errc()) return "0.0000";
  return std::string(buffer.data(), end);
}

// Pads to four digits and never cuts: 7 gives "0007" and 12345 stays "12345". The largest uint32_t
// has ten digits, so the buffer always holds the whole text and `n` is its true length.
std::string receipt_number(uint32_t no) {
  std::array<char, 16> buffer{};
  const int n = std::snprintf(buffer.data(), buffer.size(), "%04u", static_cast<unsigned>(no));
  return std::string(buffer.data(), static_cast<size_t>(n));
}

// A trip without an origin, or with any source other than "ip" and "system", gets the manual
// label.
std::string_view source_label(const Trip& trip) {
  if (trip.origin && trip.origin->source == "ip") return "网络大致位置";
  if (trip.origin && trip.origin->source == "system") return "当前位置";
  return "手动设定 · 大致位置";
}

// The place's region in words: the admin name alone at home (or when it
// already names the country), otherwise country and admin.
std::string area_text(const PlaceSnapshot& place) {
  const std::string_view country = place.country ? trim_white_space(*place.country) : std::string_view();
  const std::string_view admin = place.admin ? trim_white_space(*place.admin) : std::string_view();
  // The empty cases must be settled before the search below, since an empty country would be found
  // in every admin name. Blank text counts as empty after trimming.
  if (country.empty() && admin.empty()) return {};
  if (country.empty()) return std::string(admin);
  if (admin.empty()) return std::string(country);
  if (country == "中华人民共和国" || country == "中国") return std::string(admin);
  // Avoids naming the country twice: country and admin both "Singapore" print once, while "日本" and
  // "东京" give "日本 · 东京".
  if (admin.find(country) != std::string_view::npos) return std::string(admin);
  return std::string(country) + " · " + std::string(admin);
}

// Splits the circle into eight sectors of 45 degrees centred on the compass points. 22 gives 89 /
// 90 = 0, north; 23 gives 91 / 90 = 1, northeast; 350 gives 745 / 90 = 8, which the remainder
// brings back to north.
std::string_view direction_word(uint16_t bearing) {
  static constexpr std::array<std::string_view, 8> kWords{"北", "东北", "东", "东南", "南", "西南", "西", "西北"};
  // Whole degrees: (b + 22.5) / 45 floors the same as (2b + 45) / 90.
  return kWords[((2 * uint32_t{bearing} + 45) / 90) % 8];
}

// What follows the growth figure: " / MAX" from kGrowthMax on, otherwise the next stage's
// threshold, or nothing when there is no next stage.
std::string growth_suffix(int64_t growth) {
  if (growth >= kGrowthMax) return " / MAX";
  const StageInfo stage = travel_stage_for_vitality(growth);
  if (!stage.next_threshold) return {};
  return " / " + std::to_string(*stage.next_threshold);
}

}  // namespace

// Local time of day; empty when the moment has no local date and time.
std::string format_hhmm(int64_t ms) {
  const std::optional<LocalDateTime> local = local_datetime(ms);
  if (!local) return {};
  std::array<char, 8> buffer{};
  const int n = std::snprintf(buffer.data(), buffer.size(), "%02u:%02u", local->hour(), local->minute());
  return std::string(buffer.data(), static_cast<size_t>(n));
}

std::vector<std::string> trip_receipt_lines(const Trip& trip, uint32_t receipt_no, int64_t today_left,
                                            int64_t growth) {
  const PlaceSnapshot& place = trip.place;
  std::vector<std::string> lines;
  lines.emplace_back("Vemora");
  lines.push_back("TRIP RECEIPT              No. " + receipt_number(receipt_no));
  // The date is that of the return, so a trip that crosses midnight shows the day it ended beside
  // both clock times.
  lines.push_back(day_key(trip.ends_at) + "  " + format_hhmm(trip.started_at) + " → " + format_hhmm(trip.ends_at));
  lines.emplace_back();
  const std::string origin = trip.origin ? trip.origin->label : std::string(kUnknownOrigin);
  lines.push_back("FROM   " + origin + " · " + std::string(source_label(trip)));
  lines.push_back("TO     " + place.name + " · " + place.category);
  const std::string area = area_text(place);
  // The coordinates are printed either way; without a region they move to a LOC row of their own.
  if (!area.empty()) {
    lines.push_back("AREA   " + area + " (" + fixed4(place.lat) + " N " + fixed4(place.lon) + " E)");
  } else {
    lines.push_back("LOC    " + fixed4(place.lat) + " N  " + fixed4(place.lon) + " E");
  }
  lines.push_back("DIST   " + format_distance_text(trip.distance_m) + " · " +
                  std::string(direction_word(trip.bearing_deg)));
  // Truncating division, as the slip counts whole minutes.
  lines.push_back("TIME   " + std::to_string(saturating_sub(trip.ends_at, trip.started_at) / 60'000) + " min");
  // Missing and blank weather both print a dash, so the WX row is always there.
  const bool no_weather = !trip.weather || is_blank(*trip.weather);
  lines.push_back("WX     " + (no_weather ? std::string("—") : *trip.weather));
  lines.emplace_back();
  lines.emplace_back(kSeparator);
  // Without an experience the two separators stand directly together.
  if (trip.experience) {
    for (const std::string& line : trip.experience->lines) lines.push_back(line);
  }
  lines.emplace_back(kSeparator);
  lines.emplace_back("COLLECTIBLE");
  // The heading above stays even when the trip brought nothing home.
  if (trip.collectible) {
    lines.push_back(trip.collectible->name + " / 第 " + std::to_string(trip.collectible->visit_count) + " 次");
  }
  lines.emplace_back(kSeparator);
  // The minus sign is part of the text, so a cost of 20 reads "-20".
  lines.push_back("TRIP COST        -" + std::to_string(trip.cost));
  lines.push_back("VITALITY AT RETURN  " + std::to_string(today_left));
  lines.push_back("GROWTH           " + std::to_string(growth) + growth_suffix(growth));
  lines.emplace_back("它替你去看看 · 非你本人行程");
  return lines;
}

}  // namespace vemora

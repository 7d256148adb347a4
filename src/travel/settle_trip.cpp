/*
 * Turns the active trip into a settled one inside the store document. settle_trip makes its
 * refusals first, then takes the trip out of the active slot, gathers the figures at the return,
 * has the story written and the keepsake given, and prints it all into a receipt before the trip
 * joins the list. That order matters, because the receipt is built from the experience and the
 * keepsake set on the trip just before it.
 */
#include "travel/settle_trip.h"

#include <algorithm>
#include <array>
#include <limits>
#include <optional>
#include <utility>

#include "base/fnv1a.h"
#include "base/saturating.h"
#include "travel/candidates.h"
#include "travel/travel_section.h"
#include "travel/trip_receipt_lines.h"
#include "travel/trip_start.h"
#include "travel/trip_story.h"

namespace vemora {
namespace {

constexpr std::string_view kKeepsakeText = "按那个地方画的小物，不声称是实物样本。";

struct KeepsakeFamily {
  std::string_view family;
  std::array<std::string_view, 4> names;
};

// The last row is the family of every category not named before it.
constexpr std::array<KeepsakeFamily, 6> kKeepsakeFamilies{{
    {"water", {"河边的圆石子", "一枚贝壳碎片", "折好的小纸船", "水岸芦苇穗"}},
    {"green", {"一片压平的叶子", "松林里的小松果", "带露水的三叶草", "梧桐叶书签"}},
    {"high", {"一根风带来的羽毛", "山顶的云纹小石", "高处吹来的松针", "观景台铜片"}},
    {"old", {"一张旧城票根", "老巷铜铃拓片", "青砖门牌小签", "古街茶票存根"}},
    {"museum", {"一张看展票根", "展厅折页书签", "美术馆纪念明信片", "画框边的小卡片"}},
    {"city", {"一枚街角的小铜片", "手绘咖啡杯垫", "街角邮戳小卡", "晴天便利贴"}},
}};

const KeepsakeFamily& family_of(std::string_view category) {
  for (const KeepsakeFamily& family : kKeepsakeFamilies) {
    if (family.family == category) return family;
  }
  // A category without a row, such as "other", gets a city keepsake.
  return kKeepsakeFamilies.back();
}

bool ascii_alnum(unsigned char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9'); }

// "col_" and the key with one "_" for every character that is not an ASCII
// letter or digit, however many bytes it takes.
std::string keepsake_id(std::string_view key) {
  // The key "a/é1" gives "col_a__1": the slash and the two-byte é become one underscore each.
  std::string id = "col_";
  for (unsigned char c : key) {
    if ((c & 0xC0) == 0x80) continue;  // the rest of a multi-byte character
    id += ascii_alnum(c) ? static_cast<char>(c) : '_';
  }
  return id;
}

// The energy earned up to and including the moment of return.
int64_t growth_at(const std::vector<RewardEntry>& ledger, int64_t at) {
  int64_t sum = 0;
  for (const RewardEntry& entry : ledger) {
    // Each entry is tested by its own time, so the ledger need not be sorted, and energy earned
    // after the return stays out even when the trip is settled much later.
    if (entry.kind == RewardKind::Energy && entry.created_at <= at) sum = saturating_add(sum, entry.amount);
  }
  return sum;
}

// Looks the place up by key. A first visit builds a keepsake with a count of 0, which the shared
// increment below makes 1; a return visit copies the stored one and keeps its name, family and
// first_at. The result goes back into the collection and is also returned for the trip and its
// receipt.
Collectible give_keepsake(TravelState& travel, const Trip& trip, const std::optional<TravelAiDraft>& draft) {
  const std::string key = place_key(trip.place);
  const auto existing =
      std::ranges::find_if(travel.collectibles, [&](const Collectible& c) { return c.place_id == key; });
  Collectible keepsake;
  if (existing != travel.collectibles.end()) {
    keepsake = *existing;
  } else {
    // The name is picked by the key's hash modulo 4, so a place in the same family gets the same
    // name again even after the collection was cleared. A hash of 10 would take 10 % 4 = 2, the
    // third name.
    const KeepsakeFamily& family = family_of(trip.place.category);
    keepsake = Collectible{
        .id = keepsake_id(key),
        .place_id = key,
        .name = std::string(family.names[fnv1a_64(key) % family.names.size()]),
        .family = std::string(family.family),
        .text = std::string(kKeepsakeText),
        .first_at = trip.ends_at,
        .visit_count = 0,
    };
  }
  // A draft's text replaces the stored one on return visits too; without a draft the earlier text
  // stays.
  if (draft && draft->collectible_text) keepsake.text = *draft->collectible_text;
  // Holds at the largest value instead of wrapping to 0.
  if (keepsake.visit_count < std::numeric_limits<uint32_t>::max()) ++keepsake.visit_count;
  const auto same_id =
      std::ranges::find_if(travel.collectibles, [&](const Collectible& c) { return c.id == keepsake.id; });
  if (same_id != travel.collectibles.end()) {
    *same_id = keepsake;
  } else {
    travel.collectibles.push_back(keepsake);
  }
  return keepsake;
}

std::string experience_inputs(const Trip& trip) {
  return trip.place.category + "|" + std::to_string(trip.band) + "|" + std::to_string(trip.distance_m) + "|" +
         std::to_string(trip.visit_no);
}

}  // namespace

std::expected<bool, std::string> settle_trip(StoreData& data, std::string_view trip_id, int64_t now,
                                             const Clock& clock) {
  raise_max_stage(data);
  TravelState& travel = data.travel;
  if (!travel.active) return false;
  if (travel.active->id != trip_id) return std::unexpected(std::string(kTripNotFoundText));
  if (now < travel.active->ends_at) return std::unexpected(std::string(kNotBackYetText));
  // From here until the push_back at the end, the trip lives only in this local. No path below
  // returns early, and a caller that catches an exception has to put the document back itself.
  Trip trip = std::move(*travel.active);
  travel.active.reset();

  // Both figures are asked for ends_at rather than now, so a trip settled the next morning still
  // reports the moment it came back.
  const int64_t today_left = today_vitality(data, trip.ends_at, clock);
  const int64_t growth = growth_at(data.ledger, trip.ends_at);

  std::optional<TravelAiDraft> draft;
  if (auto found = data.ai.travel_drafts.find(trip.id); found != data.ai.travel_drafts.end()) {
    // The draft is used once: it is moved out and its entry erased, so none stays behind for a
    // settled trip.
    draft = std::move(found->second);
    data.ai.travel_drafts.erase(found);
  }
  TripStory story = write_trip_story(trip, draft, data.settings, data.context.slots);
  trip.experience = Experience{std::move(story.lines), std::move(story.template_version), experience_inputs(trip)};
  trip.collectible = give_keepsake(travel, trip, draft);
  trip.today_left_at_return = today_left;
  trip.growth_at_return = growth;

  // A stored number of 0 prints as 1.
  const uint32_t no = std::max<uint32_t>(travel.next_receipt_no, 1);
  // The snapshot holds its own values, so the receipt does not follow later changes to the trip's
  // fields. An empty torn_at marks it as not yet torn off.
  trip.receipt = Receipt{
      .no = no,
      .printed_at = now,
      .torn_at = std::nullopt,
      .snapshot =
          ReceiptSnapshot{
              .lines = trip_receipt_lines(trip, no, today_left, growth),
              .place = trip.place,
              .distance_m = trip.distance_m,
              .bearing_deg = trip.bearing_deg,
              .cost = trip.cost,
              .today_left = today_left,
              .growth = growth,
              .started_at = trip.started_at,
              .ends_at = trip.ends_at,
              .origin_label = trip.origin ? trip.origin->label : std::string(kUnknownOrigin),
              .origin_source = trip.origin ? trip.origin->source : std::string("manual"),
              .experience = trip.experience->lines,
              .collectible = trip.collectible,
              .visit_no = trip.visit_no,
              .band = trip.band,
              .duration_ms = saturating_sub(trip.ends_at, trip.started_at),
              .weather = trip.weather,
          },
  };
  // At the top of the range the number repeats rather than wrapping to 0.
  travel.next_receipt_no = no == std::numeric_limits<uint32_t>::max() ? no : no + 1;

  trip.status = "settled";
  // Must come before the move below, after which trip.id can no longer be relied on.
  data.pet.life.last_returned_trip_id = trip.id;
  travel.trips.push_back(std::move(trip));
  return true;
}

}  // namespace vemora

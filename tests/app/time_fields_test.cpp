// The table of time fields: every 64-bit integer of the store has a row,
// and the rows move what their rules say on a step the time service made
// and on a hand-set.

#include <gtest/gtest.h>

#include <algorithm>
#include <deque>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <type_traits>
#include <vector>

#include "base/json/record.h"
#include "base/tracked_list.h"
#include "care/rhythm_notices.h"
#include "host/host_state.h"
#include "host/time_fields.h"
#include "presence/clock_step_tick.h"
#include "realistic_history.h"
#include "receipts/wish_response.h"
#include "store/store_data.h"

namespace vemora {
namespace time_fields_test {

// The paths of every int64_t the store's records declare, walked through
// their field lists: "runtime.snoozeUntil", "events[].createdAt",
// "care.items{}.startedAt".
template <class T>
struct Seq : std::false_type {};
template <class U>
struct Seq<std::vector<U>> : std::true_type { using type = U; };
template <class U>
struct Seq<std::deque<U>> : std::true_type { using type = U; };
template <class U>
struct Seq<TrackedList<U>> : std::true_type { using type = U; };
template <class T>
struct Opt : std::false_type {};
template <class U>
struct Opt<std::optional<U>> : std::true_type { using type = U; };
template <class T>
struct Map : std::false_type {};
template <class K, class V, class C, class A>
struct Map<std::map<K, V, C, A>> : std::true_type {
  using key = K;
  using type = V;
};

template <class T>
void int64_paths(const std::string& path, std::vector<std::string>& out) {
  if constexpr (std::is_same_v<T, int64_t>) {
    out.push_back(path);
  } else if constexpr (Opt<T>::value) {
    int64_paths<typename Opt<T>::type>(path, out);
  } else if constexpr (Seq<T>::value) {
    int64_paths<typename Seq<T>::type>(path + "[]", out);
  } else if constexpr (Map<T>::value) {
    int64_paths<typename Map<T>::type>(path + "{}", out);
  } else if constexpr (json::RecordType<T>) {
    json::apply_fields(
        [&](const auto&... f) {
          (int64_paths<std::remove_cvref_t<decltype(std::declval<T&>().*(f.member))>>(
               path.empty() ? std::string(f.key) : path + "." + std::string(f.key), out),
           ...);
        },
        json::Record<T>::fields);
  }
}

// The places of the store that hold text, each with the texts a store
// holds there: a text field or an optional one by its path, a list of
// texts by the list's path, a map's keys by the map's path (the map's
// values below it, as "ai.travelDrafts{}.tripId"). Walked through the
// records' field lists, so a field added to a record is found; `value`,
// when given, is walked alongside for what it holds.
using TextPlaces = std::map<std::string, std::vector<std::string>>;

template <class T>
void text_places(const std::string& path, const T* value, TextPlaces& out) {
  if constexpr (std::is_same_v<T, std::string>) {
    std::vector<std::string>& held = out[path];
    if (value != nullptr) held.push_back(*value);
  } else if constexpr (Opt<T>::value) {
    using U = typename Opt<T>::type;
    text_places<U>(path, value != nullptr && value->has_value() ? &**value : static_cast<const U*>(nullptr), out);
  } else if constexpr (Seq<T>::value) {
    using U = typename Seq<T>::type;
    const std::string element = std::is_same_v<U, std::string> ? path : path + "[]";
    text_places<U>(element, static_cast<const U*>(nullptr), out);
    if (value != nullptr) {
      for (const U& e : *value) text_places<U>(element, &e, out);
    }
  } else if constexpr (Map<T>::value) {
    using U = typename Map<T>::type;
    if constexpr (std::is_same_v<typename Map<T>::key, std::string>) out[path];
    text_places<U>(path + "{}", static_cast<const U*>(nullptr), out);
    if (value != nullptr) {
      for (const auto& [key, e] : *value) {
        if constexpr (std::is_same_v<typename Map<T>::key, std::string>) out[path].push_back(key);
        text_places<U>(path + "{}", &e, out);
      }
    }
  } else if constexpr (json::RecordType<T>) {
    json::apply_fields(
        [&](const auto&... f) {
          const auto field = [&](const auto& one) {
            using U = std::remove_cvref_t<decltype(std::declval<T&>().*(one.member))>;
            const std::string key(one.key);
            text_places<U>(path.empty() ? key : path + "." + key, value != nullptr ? &(value->*(one.member)) : nullptr,
                           out);
          };
          (field(f), ...);
        },
        json::Record<T>::fields);
  }
}

// Whether a place of the store holds a date, by one of two marks:
// - its name says so: "date", or a name ending in "Date", "On" (the day a
//   receipt was shown on), "Week", "Day" or "Days", or "DayKey" /
//   "EveningKey" (a day's key; not "apiKey", a secret);
// - or a store holds a day ("2026-03-11", or unpadded "2024-3-1") in it,
//   alone or inside an id ("evening_2026-03-11"): a fresh store, two months
//   of a steady user's history, and that history after the program's own
//   notice step has given the day's notice and the day's wish was answered.
bool named_as_a_date(std::string_view path) {
  const std::string_view name = path.substr(path.rfind('.') == std::string_view::npos ? 0 : path.rfind('.') + 1);
  if (name == "date") return true;
  for (const std::string_view end : {"Date", "On", "Week", "Day", "Days", "DayKey", "EveningKey"}) {
    if (name.ends_with(end)) return true;
  }
  return false;
}

// Four digits, a dash, one or two, a dash, one or two, anywhere in `text`.
bool holds_a_day(std::string_view text) {
  const auto digits = [&](size_t at, size_t least, size_t most) {
    size_t n = 0;
    while (at + n < text.size() && n < most && text[at + n] >= '0' && text[at + n] <= '9') ++n;
    return n >= least ? n : 0;
  };
  for (size_t at = 0; at + 8 <= text.size(); ++at) {
    if (digits(at, 4, 4) == 0 || text[at + 4] != '-') continue;
    const size_t month = digits(at + 5, 1, 2);
    if (month == 0 || at + 5 + month >= text.size() || text[at + 5 + month] != '-') continue;
    if (digits(at + 6 + month, 1, 2) != 0) return true;
  }
  return false;
}

TextPlaces stores_texts() {
  TextPlaces texts;
  text_places<StoreData>("", static_cast<const StoreData*>(nullptr), texts);
  const StoreData fresh = fresh_store_data(bench_history::kStart);
  text_places<StoreData>("", &fresh, texts);
  constexpr int kDays = 60;
  StoreData history = bench_history::history(kDays);
  text_places<StoreData>("", &history, texts);
  // The last day of the history was a long one: the evening's notice step
  // names it, and so does the wish answered that evening.
  history.settings.work.evening_remind_enabled = true;
  const int64_t evening = bench_history::kStart + kDays * bench_history::kDay - 3'600'000;
  const NoticeStep step = rhythm_notice_step(history, evening, NoticeGate{.care_mode_normal = true});
  EXPECT_TRUE(step.notice.has_value()) << "the notice step gave nothing to name a day";
  apply_wish_response(history, true, evening);
  text_places<StoreData>("", &history, texts);
  return texts;
}

TEST(TimeFields, EveryStoredDateHasARow) {
  const TextPlaces texts = stores_texts();
  ASSERT_GT(texts.size(), 50u) << "the walk found too few texts to be walking the store";
  std::set<std::string> dated;
  for (const auto& [path, held] : texts) {
    if (named_as_a_date(path) || std::ranges::any_of(held, holds_a_day)) dated.insert(path);
  }
  // What the rule must find, or it is finding nothing.
  for (const char* path : {"goals[].dueDate", "rhythm.fired", "rhythm.highDays", "context.slots[].date",
                           "pet.daily[].id", "ai.receiptInsights"}) {
    EXPECT_TRUE(dated.contains(path)) << path << " was not found to hold a date";
  }
  // A row names its field, with what it covers of it in brackets after a
  // space: "rhythm.fired (day-named ids)".
  std::set<std::string_view> rows;
  for (const TimeField& f : time_fields()) rows.insert(f.path.substr(0, f.path.find(" (")));
  for (const std::string& path : dated) {
    EXPECT_TRUE(rows.contains(path)) << path << " holds a date but has no row in the time-field table";
  }
}

TEST(TimeFields, EveryStoredInt64HasARow) {
  std::vector<std::string> stored;
  int64_paths<StoreData>("", stored);
  ASSERT_GT(stored.size(), 50u) << "the walk found too few fields to be walking the store";
  std::set<std::string_view> rows;
  for (const TimeField& f : time_fields()) EXPECT_TRUE(rows.insert(f.path).second) << "two rows for " << f.path;
  for (const std::string& path : stored) {
    EXPECT_TRUE(rows.contains(path)) << path << " holds a 64-bit integer but has no row in the time-field table";
  }
  // A row naming a store field that is gone is a rule for nothing.
  std::set<std::string> known(stored.begin(), stored.end());
  TextPlaces texts;
  text_places<StoreData>("", static_cast<const StoreData*>(nullptr), texts);
  for (const auto& [path, held] : texts) known.insert(path);
  for (const TimeField& f : time_fields()) {
    const bool described = f.path.starts_with("host.") || f.path.find(' ') != std::string_view::npos;
    if (!described) EXPECT_TRUE(known.contains(std::string(f.path))) << f.path << " is in no store record";
  }
}

TEST(TimeFields, EveryRuleThatMovesHasAMover) {
  // A row of the same list or record may leave its moving to the first
  // row of that group (an event's stamps move together).
  for (const TimeField& f : time_fields()) {
    const bool moves = f.known != OnKnownStep::Stays && f.known != OnKnownStep::NotATime;
    if (!moves || f.move) continue;
    const auto group_of = [](std::string_view path) {
      const size_t list = path.find("[]");
      return list != std::string_view::npos ? path.substr(0, list + 2) : path.substr(0, path.rfind('.'));
    };
    const bool grouped = std::ranges::any_of(time_fields(), [&](const TimeField& other) {
      return other.move && group_of(other.path) == group_of(f.path);
    });
    EXPECT_TRUE(grouped) << f.path << " moves but nothing moves it";
  }
}

}  // namespace time_fields_test
}  // namespace vemora

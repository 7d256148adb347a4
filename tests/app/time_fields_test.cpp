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
#include "host/host_state.h"
#include "host/time_fields.h"
#include "presence/clock_step_tick.h"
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
struct Map<std::map<K, V, C, A>> : std::true_type { using type = V; };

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
  const std::set<std::string> known(stored.begin(), stored.end());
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

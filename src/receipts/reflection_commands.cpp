/*
 * Connects three web commands to the reflection rules and the weekly review. Save and delete hand
 * a change to change_and_publish and turn its result into a snapshot reply. The review only reads:
 * it is built inside with_store and becomes JSON afterwards.
 */
#include "receipts/reflection_commands.h"

#include <utility>

#include "host/publication.h"
#include "receipts/reflection_rules.h"

namespace vemora {

std::expected<Snapshot, std::string> save_reflection(Host& host, const std::string& date, const std::string& text,
                                                     const std::optional<std::string>& mood) {
  // Read before the change starts, so the id and both timestamps of a new reflection come from the
  // same moment.
  const int64_t now = host.now_ms();
  return change_and_publish(host,
                            [&](StoreData& data) { return apply_reflection_save(data, date, text, mood, now); });
}

std::expected<Snapshot, std::string> delete_reflection(Host& host, const std::string& date) {
  return change_and_publish(host, [&](StoreData& data) { return apply_reflection_delete(data, date); });
}

// The member names and their order here are what the page receives. Goals, care events and
// reflections go through their own list writers, while the day rows use the ReviewDay record.
std::string weekly_review_json(const WeeklyReview& review) {
  std::string out;
  json::Writer w(out, json::Style::Compact);
  w.begin_object();
  json::write_entry(w, "start", review.start);
  json::write_entry(w, "end", review.end);
  write_goals(w, "goalsDone", review.goals_done);
  write_goals(w, "goalsOpen", review.goals_open);
  write_care_events(w, "careEvents", review.care_events);
  write_reflections(w, review.reflections);
  write_review_days(w, review.days);
  w.end_object();
  return out;
}

// Each handler keeps a reference to the host, so the host must outlive the table.
void add_reflection_commands(CommandTable& table, Host& host) {
  table.add(command_row(
      "reflection_save", Runs::Sync,
      args(arg<std::string>("date"), arg<std::string>("text"), arg<std::optional<std::string>>("mood")),
      [&host](std::string date, std::string text, std::optional<std::string> mood) -> CommandResult {
        return snapshot_reply(save_reflection(host, date, text, mood));
      }));
  table.add(command_row("reflection_delete", Runs::Sync, args(arg<std::string>("date")),
                        [&host](std::string date) -> CommandResult {
                          return snapshot_reply(delete_reflection(host, date));
                        }));
  table.add(command_row("weekly_review", Runs::Sync, args(arg<std::string>("weekStart")),
                        [&host](std::string week_start) -> CommandResult {
                          const int64_t now = host.now_ms();
                          // Gathered under the store lock, written after it.
                          auto review = with_store(host, [&](const StoreData& data) {
                            // The review holds copies of the goals, events and reflections, not
                            // references into the store, which is why it can still be used once
                            // the lock is released.
                            return build_weekly_review(data, week_start, now);
                          });
                          // A week start that is not a valid date ends here, with the refusal text
                          // as the answer.
                          if (!review) return std::unexpected(std::move(review.error()));
                          return Reply{weekly_review_json(*review)};
                        }));
}

}  // namespace vemora

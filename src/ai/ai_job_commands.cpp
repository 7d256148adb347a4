/*
 * Runs the AI-backed commands and the small store edits that go with them. A job first copies the
 * settings and what its prompt needs out under the store lock, then works from those copies, so
 * the store may change while it waits. The ambient, insight and memory jobs refuse when the AI is
 * not ready or their switch is off; otherwise they write the answer in a second store change,
 * count the use and publish a snapshot. Quick capture and the worry echo refuse nothing and store
 * nothing themselves: their result goes straight back to the caller.
 */
#include "ai/ai_job_commands.h"

#include <utility>

#include <nlohmann/json.hpp>

#include "ai/ai_complete.h"
#include "ai/ai_errors.h"
#include "ai/ambient_copy.h"
#include "ai/job_support.h"
#include "ai/memory_refresh.h"
#include "ai/offload_reply.h"
#include "ai/prompt_context.h"
#include "ai/prompts.h"
#include "ai/receipt_insight.h"
#include "ai/suggestions.h"
#include "base/calendar/local_time.h"
#include "base/white_space.h"
#include "core/context_model.h"
#include "host/publication.h"
#include "receipts/receipt_builders.h"
#include "telemetry/telemetry.h"

namespace vemora {
namespace {

// Refusals are settled before a request is sent and are returned as written here: they skip
// friendly_ai_error and leave the stored last error as it was.
constexpr std::string_view kAmbientNotConnected = "AI 还没连接，先保留本地台词";
constexpr std::string_view kAmbientSwitchedOff = "语境台词开关还没打开";
constexpr std::string_view kInsightSwitchedOff = "小票洞察开关还没打开";
constexpr std::string_view kNoWeekRecords = "这一周还没有可提炼的记录";
constexpr std::string_view kNoYesterdayRecords = "昨天还没有可提炼的记录";
constexpr std::string_view kInsightNotConnected = "AI 还没连接，继续用本地小票就好";
constexpr std::string_view kMemoryNotConnected = "先在设置里连上 AI，再来提炼记忆";
constexpr std::string_view kMemorySwitchedOff = "记忆画像开关还没打开";

// Carries only the error, so the same call fits whatever std::expected type the caller returns.
std::unexpected<std::string> refuse(std::string_view text) { return std::unexpected(std::string(text)); }

// The monitor's live load vector, copied under the HostState lock alone.
std::optional<LoadVector> live_load(Host& host) {
  // The vector is copied out before the lock object is destroyed. Callers take this copy before
  // they enter with_store, so the two locks are not nested here.
  HostStateLock state = host.lock_state();
  return state->presence.context_signals.vector;
}

// Records "ai_used"; the batch leaves once five events wait.
void record_ai_used(Host& host, nlohmann::json props) {
  // Without telemetry the event is dropped and the job goes on as usual.
  if (host.telemetry) record_event(*host.telemetry, "ai_used", "ai", props);
}

nlohmann::json usage(std::string_view feature, AiProvider provider) {
  return {{"feature", feature}, {"provider", usage_provider(provider)}};
}

// A failed AI answer: kept as the last error, then told in its friendly form.
std::unexpected<std::string> ai_failed(Host& host, const std::string& raw) {
  // An unreadable insight reply comes through here as well as a failed request; refusals and
  // failed store commits do not, so they leave the last error alone.
  set_ai_last_error(*host.store, raw);
  return std::unexpected(friendly_ai_error(raw));
}

// Cuts off the started minute instead of rounding: 119'999 ms gives 1 and 59'999 ms gives 0.
int64_t whole_minutes(int64_t ms) { return ms / 60'000; }

// Yesterday's receipt and the end-of-work one share six facts. `yesterday` then picks the rest:
// the longest active stretch and the rest count, or else the vitality earned.
nlohmann::json daily_facts(const DailyReceipt& r, bool yesterday) {
  nlohmann::json facts = {
      {"activeMin", whole_minutes(r.active_ms)}, {"careCount", r.care_count}, {"eyesCount", r.eyes_count},
      {"movementCount", r.movement_count},       {"waterCount", r.water_count}, {"waterMl", r.water_ml},
  };
  if (yesterday) {
    facts["longestActiveMin"] = whole_minutes(r.longest_active_ms);
    facts["restCount"] = r.rest_count;
  } else {
    facts["vitalityEarned"] = r.vitality_earned;
  }
  return facts;
}

nlohmann::json weekly_facts(const WeeklyReceipt& r) {
  return {
      {"activeMin", whole_minutes(r.active_ms)},
      {"careCount", r.care_count},
      {"eyesCount", r.eyes_count},
      {"movementCount", r.movement_count},
      {"tripPlaces", r.trips_places},
      {"vitalityEarned", r.vitality_earned},
      {"waterCount", r.water_count},
      {"waterGoalDays", r.water_goal_days},
      {"waterMl", r.water_ml},
  };
}

// The AI settings and the prompt context at `now`, read under the store
// lock; the live load is taken before it.
struct AiCall {
  // Own copies, so they stay valid after the store lock is released and throughout the request.
  AiSettings settings;
  nlohmann::json context;
};

AiCall read_ai_call(Host& host, int64_t now) {
  const std::optional<LoadVector> live = live_load(host);
  AiCall call;
  with_store(host, [&](const StoreData& data) {
    call.settings = clone_ai_settings(data.settings.ai);
    call.context = build_prompt_context(data, now, live);
  });
  return call;
}

// What the insight request is about, read under the store lock.
struct InsightInput {
  AiSettings settings;
  nlohmann::json context;
  nlohmann::json facts;
  std::string key;
  std::string label;
  std::string kind;  // as the usage event names it
};

// Checks the feature switch first, so no receipt is built when it is off, then looks for the
// receipt. Whether the AI is ready is left to ai_enhance_receipt, which tests the settings
// returned here.
std::expected<InsightInput, std::string> insight_input(const StoreData& data, const std::string& kind,
                                                       const std::optional<std::string>& week_start, int64_t now,
                                                       const std::optional<LoadVector>& live) {
  if (!data.settings.ai.features.receipt_insights) return refuse(kInsightSwitchedOff);
  InsightInput in;
  in.context = build_prompt_context(data, now, live);
  in.settings = clone_ai_settings(data.settings.ai);
  const uint8_t cutoff = day_cutoff(data.settings.work);
  if (kind == "weekly") {
    // A missing or blank week start falls back to the week `now` lies in under the user's day
    // cutoff. A given one is used as it stands, so "2025-03-03" ends up in the key as
    // "weekly:2025-03-03".
    const std::string week = week_start && !is_blank(*week_start) ? *week_start : week_start_key(now, cutoff);
    std::optional<WeeklyReceipt> receipt = build_weekly_receipt(data, week, now);
    if (!receipt) return refuse(kNoWeekRecords);
    in.facts = weekly_facts(*receipt);
    in.key = "weekly:" + week;
    in.label = "这一周的小票";
    in.kind = "weekly";
  } else if (kind == "offwork") {
    // This builder yields a receipt in every case, so unlike the other two kinds there is no
    // refusal for a day without records.
    const DailyReceipt receipt = build_offwork_receipt(data, now);
    in.facts = daily_facts(receipt, false);
    in.key = "offwork:" + receipt.date;
    in.label = "今天的收工小票";
    in.kind = "offwork";
  } else {
    // Any kind not matched above lands here: "monthly" would be answered with yesterday's receipt,
    // and keyed and counted as "yesterday" instead of under the name passed in.
    std::optional<DailyReceipt> receipt = build_yesterday_receipt(data, now);
    if (!receipt) return refuse(kNoYesterdayRecords);
    in.facts = daily_facts(*receipt, true);
    in.key = "yesterday:" + receipt->date;
    in.label = "昨天的回顾小票";
    in.kind = "yesterday";
  }
  return in;
}

}  // namespace

std::expected<Snapshot, std::string> ai_refresh_ambient(Host& host, const std::optional<std::string>& weather) {
  // One reading of the clock serves the context, the date, the slot and the pack, so they agree
  // even if the request runs past midnight. A pack that arrives after midnight still bears the
  // earlier date, and ai_view then leaves it out.
  const int64_t now = host.now_ms();
  const auto [settings, context] = read_ai_call(host, now);
  // The manual pack follows the calendar date, not the day cutoff.
  const std::string date = day_key(now);
  const std::string slot = ambient_slot(now);
  // Readiness comes before the switch, so a user who lacks both is told about the connection
  // first.
  if (!ai_ready(settings)) return refuse(kAmbientNotConnected);
  if (!settings.features.ambient_copy) return refuse(kAmbientSwitchedOff);

  auto pack = generate_ambient_copy(settings, context, date, slot, weather.value_or(std::string()), now,
                                    shared_ai_http());
  if (!pack) return ai_failed(host, pack.error());
  // The new pack and the cleared error land in one change. The pack is moved out, so it must not
  // be read afterwards. If the commit fails, its error is returned unchanged and nothing is
  // counted or published.
  auto saved = commit_store_change(*host.store, [&](StoreData& data) {
    data.ai.ambient_cache = std::move(*pack);
    data.ai.last_error.reset();
  });
  if (!saved) return std::unexpected(std::move(saved.error()));
  record_ai_used(host, usage("ambient", settings.provider));
  return publish_snapshot(host);
}

std::expected<Snapshot, std::string> ai_enhance_receipt(Host& host, const std::string& kind,
                                                        const std::optional<std::string>& week_start) {
  const int64_t now = host.now_ms();
  const std::optional<LoadVector> live = live_load(host);
  // The receipt, its facts and the prompt context come from one reading of the store, so the
  // numbers in the prompt belong together.
  auto input = with_store(host, [&](const StoreData& data) { return insight_input(data, kind, week_start, now, live); });
  if (!input) return std::unexpected(std::move(input.error()));
  // After the receipt: a day without records says so even with AI off.
  if (!ai_ready(input->settings)) return refuse(kInsightNotConnected);

  const std::string system_prompt = compose_system_prompt(TONE_GENTLE_LINE);
  const std::string user_prompt = receipt_insight_prompt(input->label, input->facts, input->context);
  AiReply reply = ai_complete(
      AiRequest{input->settings, "receipt_insight", system_prompt, user_prompt, input->context}, shared_ai_http());
  if (!reply) return ai_failed(host, reply.error());
  // A reply that arrived but cannot be read as insight lines counts as an AI failure too; the
  // store's lines for this receipt are then left untouched.
  auto lines = read_insight_reply(*reply);
  if (!lines) return ai_failed(host, lines.error());

  auto saved = commit_store_change(*host.store, [&](StoreData& data) {
    put_receipt_insight(data.ai.receipt_insights, input->key, std::move(*lines));
    data.ai.last_error.reset();
  });
  if (!saved) return std::unexpected(std::move(saved.error()));
  nlohmann::json props = usage("receipt_insights", input->settings.provider);
  // The name chosen by insight_input, not the command's argument, so an unexpected kind does not
  // reach telemetry.
  props["kind"] = input->kind;
  record_ai_used(host, std::move(props));
  return publish_snapshot(host);
}

// Reads the whole Settings, where read_ai_call copies only the AI part, because run_memory_refresh
// takes them all.
std::expected<Snapshot, std::string> ai_memory_refresh(Host& host) {
  const int64_t now = host.now_ms();
  const std::optional<LoadVector> live = live_load(host);
  Settings settings;
  nlohmann::json context;
  with_store(host, [&](const StoreData& data) {
    settings = clone_settings(data.settings);
    context = build_prompt_context(data, now, live);
  });
  if (!ai_ready(settings.ai)) return refuse(kMemoryNotConnected);
  if (!settings.ai.features.memory_profile) return refuse(kMemorySwitchedOff);

  auto result = run_memory_refresh(settings, context, now, shared_ai_http());
  if (!result) return ai_failed(host, result.error());
  // The merge works on the store as it is now, not on the state the request was built from, so
  // cards the user edited during the wait are present when the new ones come in. Cards,
  // suggestions and bias land in a single change, all given the time the job began.
  auto saved = commit_store_change(*host.store, [&](StoreData& data) {
    merge_memory_refresh(data, result->memories, result->suggestions, now);
    set_policy_bias(data, result->policy_bias, now);
  });
  if (!saved) return std::unexpected(std::move(saved.error()));
  record_ai_used(host, usage("memory_refresh", settings.ai.provider));
  return publish_snapshot(host);
}

QuickCaptureProposal ai_quick_capture_parse(Host& host, const std::string& text) {
  AiSettings settings;
  uint32_t cup_ml = 0;
  with_store(host, [&](const StoreData& data) {
    settings = clone_ai_settings(data.settings.ai);
    cup_ml = quick_capture_cup_ml(data.settings);
  });
  // Called even when the AI is off or incomplete; the settings go along so that the parser can
  // tell.
  QuickCaptureProposal proposal = parse_quick_capture(settings, text, cup_ml, shared_ai_http());
  // Counted whenever AI is on and ready, whichever parse answered.
  if (ai_ready(settings)) record_ai_used(host, usage("quick_capture", settings.provider));
  return proposal;
}

std::vector<std::string> ai_offload_reply(Host& host, const std::string& text,
                                          const std::optional<std::string>& opener) {
  const auto [settings, context] = read_ai_call(host, host.now_ms());
  std::vector<std::string> lines = offload_reply(settings, text, opener, context, shared_ai_http());
  // Lines given while the AI is off or incomplete are still returned but not counted.
  if (ai_ready(settings)) record_ai_used(host, usage("offload", settings.provider));
  return lines;
}

// The handlers hold `host` by reference, so it has to outlive the table. Rows that may wait on the
// AI are marked Runs::OnAi; the four that only edit the store are Runs::Sync.
void add_ai_job_commands(CommandTable& table, Host& host) {
  table.add(command_row("ai_refresh_ambient", Runs::OnAi, args(arg<std::optional<std::string>>("weather")),
                        [&host](std::optional<std::string> weather) -> CommandResult {
                          return snapshot_reply(ai_refresh_ambient(host, weather));
                        }));
  // `weekStart` matters only for the kind "weekly"; the other kinds ignore it.
  table.add(command_row("ai_enhance_receipt", Runs::OnAi,
                        args(arg<std::string>("kind"), arg<std::optional<std::string>>("weekStart")),
                        [&host](std::string kind, std::optional<std::string> week_start) -> CommandResult {
                          return snapshot_reply(ai_enhance_receipt(host, kind, week_start));
                        }));
  table.add(command_row("ai_memory_refresh", Runs::OnAi, args(), [&host]() -> CommandResult {
    return snapshot_reply(ai_memory_refresh(host));
  }));
  // This row and the three after it test neither readiness nor a feature switch here, and their
  // errors do not pass through ai_failed.
  table.add(command_row("ai_memory_upsert", Runs::Sync,
                        args(arg<std::optional<std::string>>("id"), arg<std::string>("category"),
                             arg<std::string>("text")),
                        [&host](std::optional<std::string> id, std::string category, std::string text) -> CommandResult {
                          const int64_t now = host.now_ms();
                          return snapshot_reply(change_and_publish(host, [&](StoreData& data) {
                            return upsert_memory(data, id, category, text, now);
                          }));
                        }));
  table.add(command_row("ai_memory_delete", Runs::Sync, args(arg<std::string>("id")),
                        [&host](std::string id) -> CommandResult {
                          return snapshot_reply(
                              change_and_publish(host, [&](StoreData& data) { return delete_memory(data, id); }));
                        }));
  table.add(command_row("ai_suggestion_apply", Runs::Sync, args(arg<std::string>("id")),
                        [&host](std::string id) -> CommandResult {
                          const int64_t now = host.now_ms();
                          return snapshot_reply(change_and_publish(
                              host, [&](StoreData& data) { return apply_suggestion(data, id, now); }));
                        }));
  table.add(command_row("ai_suggestion_dismiss", Runs::Sync, args(arg<std::string>("id")),
                        [&host](std::string id) -> CommandResult {
                          return snapshot_reply(
                              change_and_publish(host, [&](StoreData& data) { return dismiss_suggestion(data, id); }));
                        }));
  table.add(command_row("ai_quick_capture_parse", Runs::OnAi, args(arg<std::string>("text")),
                        [&host](std::string text) -> CommandResult {
                          // The proposal itself is the reply, not a snapshot, since this job
                          // changes nothing in the store.
                          return reply_with(ai_quick_capture_parse(host, text));
                        }));
  table.add(command_row("ai_offload_reply", Runs::OnAi,
                        args(arg<std::string>("text"), arg<std::optional<std::string>>("opener")),
                        [&host](std::string text, std::optional<std::string> opener) -> CommandResult {
                          // The doubled braces make an object with one member, {"lines": [...]},
                          // not a bare array.
                          return reply_with(nlohmann::json{{"lines", ai_offload_reply(host, text, opener)}});
                        }));
}

}  // namespace vemora

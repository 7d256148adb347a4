// The store's records read, written and repaired here once, with their named
// operations (see VEMORA_RECORD_OPS in base/json/record.h); every other file
// calls these.
#include "store/activity.h"
#include "store/ai_caches.h"
#include "store/ai_settings.h"
#include "store/ai_state.h"
#include "store/care_events.h"
#include "store/care_item_setting.h"
#include "store/care_timers.h"
#include "store/clock_record.h"
#include "store/context_state.h"
#include "store/discoveries.h"
#include "store/goals.h"
#include "store/journeys.h"
#include "store/pet_state.h"
#include "store/places.h"
#include "store/reflections.h"
#include "store/reward_ledger.h"
#include "store/rhythm.h"
#include "store/runtime_state.h"
#include "store/settings.h"
#include "store/settings_sections.h"
#include "store/store_data.h"
#include "store/travel_state.h"
#include "store/trip.h"
#include "store/trip_receipt.h"

namespace vemora {

VEMORA_RECORD_OPS_INSTANCE(ActivitySegment, activity_segment)
VEMORA_RECORD_OPS_INSTANCE(AiRestAction, ai_rest_action)
VEMORA_RECORD_OPS_INSTANCE(AmbientCopyCache, ambient_copy_cache)
VEMORA_RECORD_OPS_INSTANCE(TravelAiDraft, travel_ai_draft)
VEMORA_RECORD_OPS_INSTANCE(AiFeatureToggles, ai_feature_toggles)
VEMORA_RECORD_OPS_INSTANCE(AiSettings, ai_settings)
VEMORA_RECORD_OPS_INSTANCE(UserMemoryItem, user_memory_item)
VEMORA_RECORD_OPS_INSTANCE(RhythmSuggestion, rhythm_suggestion)
VEMORA_RECORD_OPS_INSTANCE(PromptOutcome, prompt_outcome)
VEMORA_RECORD_OPS_INSTANCE(AiState, ai_state)
VEMORA_RECORD_OPS_INSTANCE(Revision, revision)
VEMORA_RECORD_OPS_INSTANCE(CareEvent, care_event)
VEMORA_RECORD_OPS_INSTANCE(CareItemSetting, care_item_setting)
VEMORA_RECORD_OPS_INSTANCE(CareItemState, care_item_state)
VEMORA_RECORD_OPS_INSTANCE(CareState, care_state)
VEMORA_RECORD_OPS_INSTANCE(ClockRecord, clock_record)
VEMORA_RECORD_OPS_INSTANCE(ContextSlotAggregate, context_slot_aggregate)
VEMORA_RECORD_OPS_INSTANCE(FeedbackWeights, feedback_weights)
VEMORA_RECORD_OPS_INSTANCE(ContextPolicyBias, context_policy_bias)
VEMORA_RECORD_OPS_INSTANCE(ContextState, context_state)
VEMORA_RECORD_OPS_INSTANCE(Discovery, discovery)
VEMORA_RECORD_OPS_INSTANCE(Goal, goal)
VEMORA_RECORD_OPS_INSTANCE(JourneyState, journey_state)
VEMORA_RECORD_OPS_INSTANCE(DailyEvent, daily_event)
VEMORA_RECORD_OPS_INSTANCE(PetLife, pet_life)
VEMORA_RECORD_OPS_INSTANCE(PetState, pet_state)
VEMORA_RECORD_OPS_INSTANCE(HomeFix, home_fix)
VEMORA_RECORD_OPS_INSTANCE(PlaceSnapshot, place_snapshot)
VEMORA_RECORD_OPS_INSTANCE(VitalitySpend, vitality_spend)
VEMORA_RECORD_OPS_INSTANCE(Collectible, collectible)
VEMORA_RECORD_OPS_INSTANCE(Reflection, reflection)
VEMORA_RECORD_OPS_INSTANCE(RewardEntry, reward_entry)
VEMORA_RECORD_OPS_INSTANCE(RhythmState, rhythm_state)
VEMORA_RECORD_OPS_INSTANCE(RuntimeState, runtime_state)
VEMORA_RECORD_OPS_INSTANCE(Settings, settings)
VEMORA_RECORD_OPS_INSTANCE(WorkRange, work_range)
VEMORA_RECORD_OPS_INSTANCE(WorkSettings, work_settings)
VEMORA_RECORD_OPS_INSTANCE(DesktopSettings, desktop_settings)
VEMORA_RECORD_OPS_INSTANCE(PrivacySettings, privacy_settings)
VEMORA_RECORD_OPS_INSTANCE(NotifySettings, notify_settings)
VEMORA_RECORD_OPS_INSTANCE(AccessSettings, access_settings)
VEMORA_RECORD_OPS_INSTANCE(StoreData, store_data)
VEMORA_RECORD_OPS_INSTANCE(TravelSettings, travel_settings)
VEMORA_RECORD_OPS_INSTANCE(TravelState, travel_state)
VEMORA_RECORD_OPS_INSTANCE(Experience, experience)
VEMORA_RECORD_OPS_INSTANCE(Trip, trip)
VEMORA_RECORD_OPS_INSTANCE(RoutePoint, route_point)
VEMORA_RECORD_OPS_INSTANCE(RouteLandmark, route_landmark)
VEMORA_RECORD_OPS_INSTANCE(RouteInfo, route_info)
VEMORA_RECORD_OPS_INSTANCE(ReceiptSnapshot, receipt_snapshot)
VEMORA_RECORD_OPS_INSTANCE(Receipt, receipt)

}  // namespace vemora

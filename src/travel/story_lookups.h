#pragma once
// The look-up half of a trip's story job: the destination's weather and its
// area, asked at the same time, written onto the trip while it is still the
// one under way, and saved. Nothing is published; the next snapshot carries
// them. What came back goes on to the AI story writer.

#include "core/travel_story_job.h"
#include "travel/net/geo_client.h"
#include "travel/net/weather.h"

namespace vemora {

TravelStoryLookups look_up_story_place(const TravelStoryJob& job, const GeoClient& client, WeatherCache& cache);

// The same on the process's geo client and weather cache.
TravelStoryLookups look_up_story_place(const TravelStoryJob& job);

}  // namespace vemora

/*
 * Writes Overpass queries as text, posts them as the form field `data` and reads the elements
 * back. fetch_overpass and fetch_overpass_once both read answers through read_overpass_response;
 * the first moves on to the next interpreter after a failure, the second stops after one attempt.
 */
#include "travel/net/overpass_client.h"

namespace vemora {
namespace {

std::string interpreter_url(std::string_view base) { return join_service_url(base, "/api/interpreter"); }

std::string form_body(std::string_view query) { return form_query({{"data", std::string(query)}}); }

}  // namespace

std::string nearby_places_query(uint32_t radius_m, double lat, double lon) {
  // Overpass takes latitude before longitude: a 3000 m radius gives "(around:3000,31.23,121.47);".
  const std::string around =
      "(around:" + std::to_string(radius_m) + "," + coordinate_text(lat) + "," + coordinate_text(lon) + ");\n";
  std::string query = "[out:json][timeout:25];\n(\n";
  // Each clause is a statement of its own inside the union, so each needs its own `around` filter;
  // nwr covers nodes, ways and relations.
  for (std::string_view clause : {
           R"(nwr["leisure"~"^(park|garden|nature_reserve)$"]["name"])",
           R"(nwr["natural"~"^(water|wetland|beach|spring)$"]["name"])",
           R"(nwr["tourism"~"^(viewpoint|museum|gallery|attraction)$"]["name"])",
           R"(nwr["amenity"="arts_centre"]["name"])",
           R"(nwr["historic"]["name"])",
           R"(nwr["place"~"^(suburb|quarter|neighbourhood)$"]["name"])",
       }) {
    query += "  ";
    query += clause;
    query += around;
  }
  // "center" gives ways and relations a single point, which they otherwise lack; 250 caps the
  // elements.
  query += ");\nout center tags 250;";
  return query;
}

// `pattern` is a regular expression placed between quotes as it stands, so it must arrive already
// escaped for both.
std::string name_search_query(std::string_view pattern, double lat, double lon) {
  return "[out:json][timeout:20];\nnwr[\"name\"~\"" + std::string(pattern) + "\",i](around:50000," +
         coordinate_text(lat) + "," + coordinate_text(lon) + ");\nout center tags 80;";
}

std::optional<OverpassResponse> read_overpass_response(const HttpResult& result) {
  if (geo_outcome(result) != GeoOutcome::Ok) return std::nullopt;
  auto read = json::read_text<OverpassResponse>(result->body);
  if (!read) return std::nullopt;
  return std::move(*read);
}

std::expected<OverpassResponse, std::string> fetch_overpass(const GeoClient& client, std::string_view query) {
  const std::string body = form_body(query);
  // Also the text returned when the list of interpreters is empty.
  std::string_view error = kOverpassNotConnectedText;
  for (const std::string& base : client.endpoints().overpass) {
    const HttpResult answer = client.post_form(interpreter_url(base), body, client.timeouts().overpass);
    switch (geo_outcome(answer)) {
      case GeoOutcome::NotConnected:
        error = kOverpassNotConnectedText;
        // `continue` moves to the next interpreter, while the `break` under Ok leaves only the
        // switch.
        continue;
      case GeoOutcome::BadStatus:
        error = kOverpassUnavailableText;
        continue;
      case GeoOutcome::Unreadable:
        error = kOverpassUnreadableText;
        continue;
      case GeoOutcome::Ok:
        break;
    }
    if (auto read = read_overpass_response(answer)) return std::move(*read);
    error = kOverpassUnreadableText;
  }
  return std::unexpected(std::string(error) + std::string(kOverpassRetryTail));
}

std::optional<OverpassResponse> fetch_overpass_once(const GeoClient& client, std::string_view query) {
  // front() on an empty vector is undefined, so this check must come first.
  if (client.endpoints().overpass.empty()) return std::nullopt;
  return read_overpass_response(client.post_form(interpreter_url(client.endpoints().overpass.front()),
                                                 form_body(query), client.timeouts().overpass_random));
}

}  // namespace vemora

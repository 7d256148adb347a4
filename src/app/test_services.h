#pragma once
// Where the test build's outside services are: `--service NAME=URL` on its
// command line, one per service. A service not named points at a local port
// that refuses every connection, so no test ever reaches a real service.
//
// Known names, each a base address (scheme, host, port) that answers in the
// service's own wire format at the service's own paths:
//   "ai"                every AI request goes there, keeping its path,
//                       whatever address the AI settings hold;
//   "nominatim"         GET /reverse and GET /search (Nominatim, jsonv2);
//   "photon"            GET /api/ (Photon, GeoJSON features);
//   "overpass"          POST /api/interpreter (Overpass API, form field
//                       "data"), the first interpreter asked;
//   "overpass-fallback" the same, asked when the first one fails;
//   "open-meteo"        GET /v1/forecast (Open-Meteo current weather);
//   "ipip"              GET /json (the domestic IP location, with a Referer
//                       of the service's own address);
//   "ipwho"             GET /?fields=... (the worldwide IP location).

#include <expected>
#include <map>
#include <string>

namespace vemora {

// The services named on the command line, by name. Fails on a name that is
// not known, a name given twice, or a URL that is not http:// or https://.
std::expected<std::map<std::string, std::string>, std::string> read_test_services(int argc, char** argv);

// Points each known service at its URL, or at a closed local port. Call it
// once, before anything speaks to a service.
void use_test_services(const std::map<std::string, std::string>& services);

}  // namespace vemora

#include "app/test_services.h"

#include <array>
#include <string_view>
#include <utility>

#include "ai/ai_http.h"
#include "platform/closed_port.h"
#include "travel/net/geo_client.h"

namespace vemora {
namespace {

constexpr std::array<std::string_view, 8> kKnownServices = {
    "ai", "nominatim", "photon", "overpass", "overpass-fallback", "open-meteo", "ipip", "ipwho"};

bool is_known(std::string_view name) {
  for (std::string_view known : kKnownServices) {
    if (known == name) return true;
  }
  return false;
}

// The URL of a service, or of the port that refuses everything.
std::string service_url(const std::map<std::string, std::string>& services, const std::string& name) {
  const auto found = services.find(name);
  if (found != services.end()) return found->second;
  // Lives as long as the process, so the port stays closed to everyone.
  static const ClosedPort* closed = new ClosedPort();
  return closed->base_url();
}

}  // namespace

std::expected<std::map<std::string, std::string>, std::string> read_test_services(int argc, char** argv) {
  std::map<std::string, std::string> services;
  for (int i = 1; i < argc; ++i) {
    if (std::string_view(argv[i]) != "--service") continue;
    if (i + 1 >= argc) return std::unexpected(std::string("--service needs NAME=URL"));
    const std::string_view given = argv[++i];
    const size_t equals = given.find('=');
    if (equals == std::string_view::npos) return std::unexpected("--service takes NAME=URL, not " + std::string(given));
    const std::string name(given.substr(0, equals));
    const std::string url(given.substr(equals + 1));
    if (!is_known(name)) return std::unexpected("--service: no service is called " + name);
    if (!url.starts_with("http://") && !url.starts_with("https://")) {
      return std::unexpected("--service " + name + ": the URL must begin with http:// or https://");
    }
    if (!services.emplace(name, url).second) return std::unexpected("--service " + name + " is given twice");
  }
  return services;
}

void use_test_services(const std::map<std::string, std::string>& services) {
  configure_shared_ai_http(AiHttpOptions{.service_url = service_url(services, "ai")});
  GeoClient::Options geo;
  geo.endpoints.nominatim = service_url(services, "nominatim");
  geo.endpoints.photon = service_url(services, "photon");
  geo.endpoints.overpass = {service_url(services, "overpass"), service_url(services, "overpass-fallback")};
  geo.endpoints.open_meteo = service_url(services, "open-meteo");
  geo.endpoints.ipip = service_url(services, "ipip");
  geo.endpoints.ipwho = service_url(services, "ipwho");
  configure_geo_http_client(std::move(geo));
}

}  // namespace vemora

#pragma once
// The one client through which every request to the public geo services
// goes: Nominatim (reverse look-up and search), Photon, the Overpass API,
// Open-Meteo and the two IP-location services. It fixes the User-Agent, the
// connect limit, the redirects and the body cap, and ends an error answer at
// its head (no text judges one by its body); each request brings its own
// path, query, headers and whole-request limit.
//
// Where each service lives is given at construction (the program uses the
// public services, the test build and the tests local stand-ins), and so are
// the time limits, which tests shrink.
//
// Nominatim asks its users for at most one request a second: requests to it
// take turns program-wide, and the wait for a turn counts toward the
// request's own time limit.

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/http_client.h"

namespace vemora {

inline constexpr std::string_view kGeoUserAgent = "mora-vi/1.0 (desktop self-care companion)";

// Base addresses: scheme and host (a port and a leading path are kept).
struct GeoEndpoints {
  std::string nominatim = "https://nominatim.openstreetmap.org";
  std::string photon = "https://photon.komoot.io";
  // Tried in this order: a public mirror first, then the main interpreter.
  std::vector<std::string> overpass = {"https://overpass.private.coffee", "https://overpass-api.de"};
  std::string open_meteo = "https://api.open-meteo.com";
  std::string ipip = "https://myip.ipip.net";  // the domestic IP-location service
  std::string ipwho = "https://ipwho.is";      // the worldwide one
};

struct GeoTimeouts {
  using ms = std::chrono::milliseconds;
  ms connect{4'000};
  ms overpass{25'000};
  ms overpass_random{12'000};
  ms photon{10'000};
  ms nominatim_search{10'000};
  ms reverse{5'000};
  ms weather{4'000};
  ms ipip{5'000};
  ms ipwho{8'000};
  // The least time between the starts of two Nominatim requests.
  ms nominatim_spacing{1'000};
};

// How a geo request ended, in the terms every service's texts use.
enum class GeoOutcome : uint8_t {
  Ok,            // a 2xx answer with its whole body
  NotConnected,  // no connection, no answer within the limit, a refused redirect
  BadStatus,     // an answer outside 200..299
  Unreadable,    // the body was cut, too large (over 8 MiB), or is not what was asked for
};

GeoOutcome geo_outcome(const HttpResult& result);

struct GeoQueryPair {
  std::string_view key;
  std::string value;
};

// application/x-www-form-urlencoded: UTF-8, a space as "+", every byte but
// ASCII letters, digits and "*-._" as %XX.
std::string form_encode(std::string_view text);
// "k=v&k=v" in the order given, both sides encoded.
std::string form_query(const std::vector<GeoQueryPair>& pairs);

// The shortest decimal text that reads back to the same double, never in
// exponent form, without a point when whole ("31.23", "-33.87", "31").
std::string coordinate_text(double value);
// Fixed-point with exactly `decimals` digits after the point.
std::string fixed_text(double value, int decimals);

// `base` without trailing "/" followed by `path`.
std::string join_service_url(std::string_view base, std::string_view path);

// "scheme://host[:port]/" of an address.
std::string site_root(std::string_view url);

class GeoClient {
 public:
  struct Options {
    GeoEndpoints endpoints;
    GeoTimeouts timeouts;
    // A PEM file of certificates trusted besides the system's (tests).
    std::optional<std::filesystem::path> extra_ca_file;
  };

  explicit GeoClient(Options options);
  GeoClient(const GeoClient&) = delete;
  GeoClient& operator=(const GeoClient&) = delete;

  const GeoEndpoints& endpoints() const { return endpoints_; }
  const GeoTimeouts& timeouts() const { return timeouts_; }

  HttpResult get(const std::string& url, std::vector<HttpHeader> headers, std::chrono::milliseconds limit) const;
  HttpResult post_form(const std::string& url, std::string_view body, std::chrono::milliseconds limit) const;
  // A GET to Nominatim: waits for its turn first, and the wait is taken off
  // `limit`; a turn that would come too late fails as a time-out at once.
  HttpResult get_nominatim(const std::string& url, std::chrono::milliseconds limit) const;

 private:
  HttpRequest request(const std::string& url, std::vector<HttpHeader> headers, std::chrono::milliseconds limit) const;

  GeoEndpoints endpoints_;
  GeoTimeouts timeouts_;
  HttpClient client_;
  mutable std::mutex nominatim_mutex_;
  mutable std::chrono::steady_clock::time_point nominatim_next_{};
};

// The process's geo client, built on first use from the options given to
// configure_geo_http_client (the public services when none were).
const GeoClient& geo_http_client();

// Sets the options the shared client is built with. Only before its first
// use (the test build calls it at start); false, changing nothing, after.
bool configure_geo_http_client(GeoClient::Options options);

}  // namespace vemora

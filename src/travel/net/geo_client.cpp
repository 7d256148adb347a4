/*
 * Builds and sends the HTTP requests of the geo services and sorts their results into a few
 * outcomes. The text helpers prepare queries, numbers and URLs; GeoClient adds the common headers
 * and limits and passes the request to its HttpClient. Nominatim requests additionally queue for a
 * turn, kept in a time point shared under a mutex. One shared client, built on first use, serves
 * the program.
 */
#include "travel/net/geo_client.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <thread>

#include "base/built_on_first_use.h"

namespace vemora {
namespace {

using namespace std::chrono_literals;

constexpr uint32_t kMaxRedirects = 10;
// An answer of the geo services is a few hundred kilobytes at most.
constexpr size_t kBodyCap = 8u << 20;
constexpr std::chrono::milliseconds kIdleClose = 30s;

bool is_unreserved(unsigned char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '*' || c == '-' ||
         c == '.' || c == '_';
}

BuiltOnFirstUse<GeoClient, GeoClient::Options>& shared() {
  static auto* shared = new BuiltOnFirstUse<GeoClient, GeoClient::Options>();
  return *shared;
}

}  // namespace

// Any answer outside 200 to 299 is a bad status. Among the failures, those that struck after an
// answer had begun are told apart from those where none came.
GeoOutcome geo_outcome(const HttpResult& result) {
  if (result) return result->status >= 200 && result->status <= 299 ? GeoOutcome::Ok : GeoOutcome::BadStatus;
  switch (result.error().failure) {
    case HttpFailure::BodyFailed:
    case HttpFailure::TooLarge:
      return GeoOutcome::Unreadable;
    case HttpFailure::Timeout:
      // The limit ran out while the body arrived: the answer came, cut.
      return result.error().response_began ? GeoOutcome::Unreadable : GeoOutcome::NotConnected;
    case HttpFailure::NoConnection:
    case HttpFailure::Stopped:
    case HttpFailure::Other:
      break;
  }
  return GeoOutcome::NotConnected;
}

std::string form_encode(std::string_view text) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  // Three is the most output one byte can need, so the string does not grow while it is filled.
  out.reserve(text.size() * 3);
  for (const char ch : text) {
    // Unsigned, because a byte above 127 could otherwise be negative and index outside kHex. Text
    // is encoded byte by byte: "a b/é" in UTF-8 becomes "a+b%2F%C3%A9".
    const auto c = static_cast<unsigned char>(ch);
    if (is_unreserved(c)) {
      out += ch;
    } else if (c == ' ') {
      out += '+';
    } else {
      out += '%';
      out += kHex[c >> 4];
      out += kHex[c & 0xF];
    }
  }
  return out;
}

std::string form_query(const std::vector<GeoQueryPair>& pairs) {
  std::string out;
  for (const GeoQueryPair& pair : pairs) {
    // Even a pair with empty key and value writes "=", so the test is true just for the first
    // pair. Order and repeated keys are kept.
    if (!out.empty()) out += '&';
    out += form_encode(pair.key);
    out += '=';
    out += form_encode(pair.value);
  }
  return out;
}

std::string coordinate_text(double value) {
  // to_chars ignores the locale, so the decimal mark is a point everywhere.
  std::array<char, 400> buffer{};
  // Fixed notation without a precision is the shortest text that reads back
  // to the same value.
  const auto [end, ec] = std::to_chars(buffer.data(), buffer.data() + buffer.size(), value, std::chars_format::fixed);
  if (ec != std::errc()) return "0";
  return std::string(buffer.data(), end);
}

std::string fixed_text(double value, int decimals) {
  std::array<char, 400> buffer{};
  const auto [end, ec] =
      std::to_chars(buffer.data(), buffer.data() + buffer.size(), value, std::chars_format::fixed, decimals);
  // Reached when the text does not fit the buffer, for instance with 400 decimals asked for.
  if (ec != std::errc()) return "0";
  return std::string(buffer.data(), end);
}

// Strips slashes from the base alone, so the path must bring its own: "base//" and "/search" give
// "base/search".
std::string join_service_url(std::string_view base, std::string_view path) {
  while (base.ends_with('/')) base.remove_suffix(1);
  return std::string(base) + std::string(path);
}

std::string site_root(std::string_view url) {
  const size_t scheme = url.find("://");
  // Starts past the scheme, whose own slashes would otherwise end the search too early. If nothing
  // follows the host, `path` is npos and the whole text is kept.
  const size_t host_at = scheme == std::string_view::npos ? 0 : scheme + 3;
  const size_t path = url.find_first_of("/?#", host_at);
  return std::string(url.substr(0, path)) + "/";
}

GeoClient::GeoClient(Options options)
    : endpoints_(std::move(options.endpoints)),
      timeouts_(options.timeouts),
      client_(HttpClient::Options{.user_agent = std::string(kGeoUserAgent),
                                  .extra_ca_file = std::move(options.extra_ca_file),
                                  .idle_close = kIdleClose}) {}

HttpRequest GeoClient::request(const std::string& url, std::vector<HttpHeader> headers,
                               std::chrono::milliseconds limit) const {
  HttpRequest made;
  made.url = url;
  made.headers = std::move(headers);
  made.headers.push_back(HttpHeader{"Accept", "*/*"});
  // Connecting may not take longer than the whole request is allowed.
  made.limits.connect_timeout = std::min(timeouts_.connect, limit);
  made.limits.total_timeout = limit;
  made.limits.body_cap = kBodyCap;
  made.limits.max_redirects = kMaxRedirects;
  // Every service's texts judge an error answer by its status alone, so
  // its page is never waited for.
  made.error_body = ErrorBody::Skip;
  return made;
}

HttpResult GeoClient::get(const std::string& url, std::vector<HttpHeader> headers,
                          std::chrono::milliseconds limit) const {
  return client_.get(request(url, std::move(headers), limit));
}

HttpResult GeoClient::post_form(const std::string& url, std::string_view body, std::chrono::milliseconds limit) const {
  return client_.post(request(url, {}, limit), body, "application/x-www-form-urlencoded");
}

// Reserves a turn under the lock and waits for it outside, so other callers can queue meanwhile.
// With a spacing of 1'000 ms, three calls at once start after 0, 1'000 and 2'000 ms; with a limit
// of 1'500 ms the third is refused at once.
HttpResult GeoClient::get_nominatim(const std::string& url, std::chrono::milliseconds limit) const {
  const auto now = std::chrono::steady_clock::now();
  std::chrono::steady_clock::time_point turn;
  {
    std::lock_guard lock(nominatim_mutex_);
    turn = std::max(now, nominatim_next_);
    // Refusing an equal wait too keeps the time left for the request above zero. A refused call
    // has not moved nominatim_next_, so it uses up no turn.
    if (turn - now >= limit) {
      return std::unexpected(HttpError{HttpFailure::Timeout, "no turn for the request within its time limit"});
    }
    // Set before the sleep, so the next caller lines up behind this turn.
    nominatim_next_ = turn + timeouts_.nominatim_spacing;
  }
  std::this_thread::sleep_until(turn);
  const auto waited = std::chrono::duration_cast<std::chrono::milliseconds>(turn - now);
  // The wait counts against the caller's limit: 5'000 ms with 1'000 ms waited leaves 4'000 for the
  // request.
  return client_.get(request(url, {}, limit - waited));
}

const GeoClient& geo_http_client() {
  // Never destroyed: a trip's look-ups may still use it while the process
  // ends.
  return shared().get();
}

bool configure_geo_http_client(GeoClient::Options options) {
  return shared().configure(std::move(options));
}

}  // namespace vemora

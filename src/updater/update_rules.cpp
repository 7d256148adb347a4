/*
 * Holds the rules of an update check, from the manifest's JSON text to the state shown to the user
 * and the name and digest of the installer. The manifest is parsed into a plain struct, its
 * version is compared with the running one, and only a newer version with an asset for the
 * platform yields a download address. Everything works on its arguments alone, without network or
 * disk access. Failures come back as error text in std::expected, and the first one ends the
 * reading.
 */
#include "updater/update_rules.h"

#include <algorithm>
#include <vector>

#include <nlohmann/json.hpp>

#include "base/identity.h"
#include "base/json/kind_name.h"
#include "base/json/node.h"
#include "base/json/parser.h"
#include "base/white_space.h"

namespace vemora {
namespace {

char ascii_lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

// Only ASCII letters are folded; other bytes, including those of UTF-8 characters, must match
// exactly.
bool equal_ignoring_ascii_case(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (ascii_lower(a[i]) != ascii_lower(b[i])) return false;
  }
  return true;
}

// The size test comes first because the subtraction would wrap for a text shorter than the ending.
bool ends_with_ignoring_ascii_case(std::string_view text, std::string_view end) {
  return text.size() >= end.size() && equal_ignoring_ascii_case(text.substr(text.size() - end.size()), end);
}

// An absent value becomes JSON null, so the key is still written.
nlohmann::ordered_json optional_text(const std::optional<std::string>& value) {
  return value ? nlohmann::ordered_json(*value) : nlohmann::ordered_json(nullptr);
}

// ------------------------------------------------------------ manifest reading

using Fields = std::vector<std::pair<std::string_view, const json::Node*>>;

std::string kind_name(const json::Node& node) { return std::string(json::kind_name(node.kind)); }

// The record's fields by name, from an object (a key given twice fails;
// keys not listed are skipped) or from an array of the values in order.
std::expected<Fields, std::string> record_fields(const json::Node& node, std::string_view record,
                                                 const std::vector<std::string_view>& keys) {
  // Every listed key gets an entry in the order of `keys`, which lets callers read by position. A
  // null pointer means the field was not given, which differs from a node holding JSON null. The
  // pointers lead into `node`, so it must outlive the result.
  Fields fields;
  for (std::string_view key : keys) fields.emplace_back(key, nullptr);
  if (node.kind == json::Kind::Array) {
    // The array form may stop early, and the fields left over stay null: a manifest of ["1.2.0"]
    // gives just the version. An empty array is refused here, before any field is looked at.
    if (node.items.empty()) return std::unexpected(std::string(record) + ": the array form needs its first value");
    if (node.items.size() > keys.size()) {
      return std::unexpected(std::string(record) + ": the array form has more than " + std::to_string(keys.size()) +
                             " values");
    }
    for (size_t i = 0; i < node.items.size(); ++i) fields[i].second = &node.items[i];
    return fields;
  }
  if (node.kind != json::Kind::Object) {
    return std::unexpected(std::string(record) + " must be an object or an array, not " + kind_name(node));
  }
  // Keys are remembered even when they are not listed, so an unknown key given twice fails as
  // well.
  std::vector<std::string_view> seen;
  for (const json::Member& member : node.members) {
    if (std::ranges::find(seen, member.key) != seen.end()) {
      return std::unexpected("duplicate field `" + member.key + "` in " + std::string(record));
    }
    seen.push_back(member.key);
    for (auto& [key, value] : fields) {
      if (key == member.key) value = &member.value;
    }
  }
  return fields;
}

// A missing field and an explicit null both give an empty optional; any other kind that is not a
// string is an error.
std::expected<std::optional<std::string>, std::string> optional_string(const json::Node* node, std::string_view key) {
  if (node == nullptr || node->is_null()) return std::nullopt;
  if (node->kind != json::Kind::String) {
    return std::unexpected("`" + std::string(key) + "` must be a string or null, not " + kind_name(*node));
  }
  return node->text;
}

// Unlike optional_string, this refuses an explicit null, with the message for a wrong kind.
std::expected<std::string, std::string> required_string(const json::Node* node, std::string_view key) {
  if (node == nullptr) return std::unexpected("missing field `" + std::string(key) + "`");
  if (node->kind != json::Kind::String) {
    return std::unexpected("`" + std::string(key) + "` must be a string, not " + kind_name(*node));
  }
  return node->text;
}

// The positions 0, 1 and 2 follow the key list passed to record_fields, so the two have to change
// together.
std::expected<PlatformAsset, std::string> read_platform_asset(const json::Node& node) {
  auto fields = record_fields(node, "PlatformAsset", {"url", "sha256", "size"});
  if (!fields) return std::unexpected(fields.error());
  PlatformAsset asset;
  auto url = required_string((*fields)[0].second, "url");
  if (!url) return std::unexpected(url.error());
  asset.url = std::move(*url);
  auto sha = optional_string((*fields)[1].second, "sha256");
  if (!sha) return std::unexpected(sha.error());
  asset.sha256 = std::move(*sha);
  if (const json::Node* size = (*fields)[2].second; size != nullptr && !size->is_null()) {
    if (size->kind != json::Kind::Unsigned) {
      return std::unexpected(std::string("`size` must be a non-negative whole number or null"));
    }
    asset.size = size->u;
  }
  return asset;
}

// Takes the address without its scheme and accepts it only when the host is this machine, with an
// optional port. The host must match in full, so a longer name that merely begins with "localhost"
// fails.
bool http_loopback_authority(std::string_view rest) {
  const size_t end = rest.find_first_of("/?#");
  const std::string_view authority = rest.substr(0, end);
  // Text before an @ is user information and the real host follows it, so "localhost:80@other"
  // would point elsewhere.
  if (authority.find('@') != std::string_view::npos) return false;
  std::string_view host = authority;
  std::string_view port;
  // An IPv6 host has colons of its own, so the port is looked for behind the closing bracket:
  // "[::1]:8080" splits into "[::1]" and ":8080".
  if (host.starts_with("[")) {
    const size_t close = host.find(']');
    if (close == std::string_view::npos) return false;
    port = host.substr(close + 1);
    host = host.substr(0, close + 1);
  } else if (const size_t colon = host.find(':'); colon != std::string_view::npos) {
    port = host.substr(colon);
    host = host.substr(0, colon);
  }
  if (host != "127.0.0.1" && host != "localhost" && host != "[::1]") return false;
  // No port is fine, but a colon with nothing after it is refused below.
  if (port.empty()) return true;
  if (!port.starts_with(":")) return false;
  port.remove_prefix(1);
  return !port.empty() && port.size() <= 5 && std::ranges::all_of(port, [](char c) { return c >= '0' && c <= '9'; });
}

}  // namespace

std::string write_update_state(const UpdateState& state) {
  nlohmann::ordered_json out;
  out["status"] = state.status;
  out["currentVersion"] = state.current_version;
  out["latestVersion"] = optional_text(state.latest_version);
  out["pubDate"] = optional_text(state.pub_date);
  out["notes"] = optional_text(state.notes);
  out["downloadUrl"] = optional_text(state.download_url);
  out["sha256"] = optional_text(state.sha256);
  out["force"] = state.force;
  out["platform"] = state.platform;
  // Written on one line with the keys in the order set above. Invalid UTF-8, which texts from a
  // manifest could contain, is replaced; the default handler would throw.
  return out.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
}

UpdateState unconfigured_update_state() {
  UpdateState state;
  state.status = "unconfigured";
  state.current_version = std::string(kAppVersion);
  state.platform = platform_key();
  return state;
}

// Returns the address without surrounding white space. https is accepted for any host, plain http
// only for this machine; the schemes must be in lower case.
std::expected<std::string, std::string> check_update_url(std::string_view address) {
  const std::string_view trimmed = trim_white_space(address);
  if (trimmed.starts_with("https://")) return std::string(trimmed);
  for (std::string_view prefix : {"http://127.0.0.1", "http://localhost", "http://[::1]"}) {
    if (trimmed.starts_with(prefix)) {
      // The prefix alone would let http://localhost.example.com through.
      if (http_loopback_authority(trimmed.substr(7))) return std::string(trimmed);
      // No other prefix can fit the same text, so the address goes on to the refusal.
      break;
    }
  }
  return std::unexpected(std::string(kUpdateAddressRejected));
}

// Strips every leading v, not just one: " vV1.2 " becomes "1.2".
std::string normalize_version(std::string_view text) {
  text = trim_white_space(text);
  while (!text.empty() && (text.front() == 'v' || text.front() == 'V')) text.remove_prefix(1);
  return std::string(text);
}

// Reads one to three numeric parts and an optional label: "v1.2.3-beta+7" gives 1, 2, 3 and
// "beta". With fewer parts, the remaining ones keep the defaults of Version.
std::optional<Version> parse_version(std::string_view text) {
  const std::string normalized = normalize_version(text);
  std::string_view rest = normalized;
  // The build suffix goes first, so a dash inside it is not taken for the start of a label, as in
  // "1.0.0+a-b".
  rest = trim_white_space(rest.substr(0, rest.find('+')));
  Version version;
  std::string_view core = rest;
  if (const size_t dash = rest.find('-'); dash != std::string_view::npos) {
    core = rest.substr(0, dash);
    const std::string_view label = trim_white_space(rest.substr(dash + 1));
    // A dash with nothing behind it, as in "1.0.0-", counts as no label.
    if (!label.empty()) version.label = std::string(label);
  }
  uint64_t* parts[] = {&version.major, &version.minor, &version.patch};
  size_t index = 0;
  size_t start = 0;
  for (;;) {
    if (index == 3) return std::nullopt;
    const size_t dot = core.find('.', start);
    const std::string_view part = core.substr(start, dot == std::string_view::npos ? std::string_view::npos : dot - start);
    // Catches an empty text, a doubled dot and a dot at the end.
    if (part.empty()) return std::nullopt;
    uint64_t value = 0;
    for (char c : part) {
      if (c < '0' || c > '9') return std::nullopt;
      const uint64_t digit = static_cast<uint64_t>(c - '0');
      // Tested before multiplying, because unsigned arithmetic would wrap silently. The limit is
      // the largest value for which value * 10 + digit still fits.
      if (value > (UINT64_MAX - digit) / 10) return std::nullopt;
      value = value * 10 + digit;
    }
    *parts[index++] = value;
    if (dot == std::string_view::npos) break;
    start = dot + 1;
  }
  return version;
}

// A strict comparison: equal versions are not newer. The numbers decide first, and labels count
// only when all three are equal.
bool is_newer_version(const Version& candidate, const Version& current) {
  if (candidate.major != current.major) return candidate.major > current.major;
  if (candidate.minor != current.minor) return candidate.minor > current.minor;
  if (candidate.patch != current.patch) return candidate.patch > current.patch;
  // A release outranks its own labelled versions: 1.2.0 is newer than 1.2.0-beta, and the next
  // line refuses the reverse.
  if (!candidate.label) return current.label.has_value();
  if (!current.label) return false;
  // Byte order of UTF-8; std::string compares chars, which may be signed.
  return std::ranges::lexicographical_compare(*current.label, *candidate.label, [](char a, char b) {
    return static_cast<unsigned char>(a) < static_cast<unsigned char>(b);
  });
}

// Only the version is required. The positions used below follow the key list given to
// record_fields.
std::expected<UpdateManifest, std::string> read_update_manifest(std::string_view body) {
  auto parsed = json::parse(body);
  if (!parsed) return std::unexpected(parsed.error().describe());
  auto fields = record_fields(*parsed, "UpdateManifest", {"version", "pubDate", "notes", "force", "platforms"});
  if (!fields) return std::unexpected(fields.error());
  UpdateManifest manifest;
  auto version = required_string((*fields)[0].second, "version");
  if (!version) return std::unexpected(version.error());
  manifest.version = std::move(*version);
  auto pub_date = optional_string((*fields)[1].second, "pubDate");
  if (!pub_date) return std::unexpected(pub_date.error());
  manifest.pub_date = std::move(*pub_date);
  auto notes = optional_string((*fields)[2].second, "notes");
  if (!notes) return std::unexpected(notes.error());
  manifest.notes = std::move(*notes);
  // An absent `force` keeps the struct's default, but an explicit null is refused, unlike for the
  // optional texts.
  if (const json::Node* force = (*fields)[3].second) {
    if (force->kind != json::Kind::Bool) return std::unexpected("`force` must be true or false, not " + kind_name(*force));
    manifest.force = force->boolean;
  }
  if (const json::Node* platforms = (*fields)[4].second) {
    if (platforms->kind != json::Kind::Object) {
      return std::unexpected("`platforms` must be an object, not " + kind_name(*platforms));
    }
    // One malformed asset fails the whole manifest, even when it belongs to another platform. If a
    // name comes twice, the later asset replaces the earlier.
    for (const json::Member& member : platforms->members) {
      auto asset = read_platform_asset(member.value);
      if (!asset) return std::unexpected("platform " + member.key + ": " + asset.error());
      manifest.platforms.insert_or_assign(member.key, std::move(*asset));
    }
  }
  return manifest;
}

// Settled when the program is built, not when it runs. The result must match a key under
// `platforms` in the manifest for an asset to be found.
std::string platform_key() {
#if defined(__x86_64__)
  return "linux-x86_64";
#elif defined(__aarch64__)
  return "linux-aarch64";
#else
  return "linux-unknown";
#endif
}

// An exact key wins over any substitute. The pointer leads into `manifest` and holds only while
// its platforms stay unchanged.
const PlatformAsset* find_platform_asset(const UpdateManifest& manifest, std::string_view key) {
  auto find = [&](std::string_view name) -> const PlatformAsset* {
    const auto found = manifest.platforms.find(std::string(name));
    return found == manifest.platforms.end() ? nullptr : &found->second;
  };
  if (const PlatformAsset* exact = find(key)) return exact;
  // Either Mac architecture can use the universal asset: "darwin-aarch64" without an entry of its
  // own falls back to it.
  if (key.starts_with("darwin-")) {
    if (const PlatformAsset* universal = find("darwin-universal")) return universal;
  }
  if (key == "windows-x86_64") return find("windows-x64");
  return nullptr;
}

// Fills the state step by step and returns as soon as the status is known, so later fields are set
// only for the statuses that reach them. Both versions must parse, or no state is made at all.
std::expected<UpdateState, std::string> update_state_from_manifest(const UpdateManifest& manifest,
                                                                   std::string_view current_version,
                                                                   std::string_view platform) {
  const std::optional<Version> latest = parse_version(manifest.version);
  const std::optional<Version> current = parse_version(current_version);
  if (!latest || !current) return std::unexpected(std::string(kUpdateVersionInvalid));
  UpdateState state;
  state.current_version = std::string(current_version);
  state.platform = std::string(platform);
  state.latest_version = normalize_version(manifest.version);
  state.pub_date = manifest.pub_date;
  state.notes = manifest.notes;
  // The latest version, date and notes are already set here, so an up-to-date state carries them
  // too, while the manifest's force flag is not taken over.
  if (!is_newer_version(*latest, *current)) {
    state.status = "upToDate";
    return state;
  }
  state.force = manifest.force;
  const PlatformAsset* asset = find_platform_asset(manifest, platform);
  if (asset == nullptr) {
    state.status = "unsupportedPlatform";
    return state;
  }
  // Checked before the status becomes "available", so an address that is not accepted gives an
  // error and not a state without a download.
  auto url = check_update_url(asset->url);
  if (!url) return std::unexpected(url.error());
  state.status = "available";
  state.download_url = std::move(*url);
  if (asset->sha256) {
    // A blank digest is treated like a missing one; any other is kept trimmed and in lower case.
    const std::string_view trimmed = trim_white_space(*asset->sha256);
    if (!trimmed.empty()) {
      std::string lower(trimmed);
      std::ranges::transform(lower, lower.begin(), ascii_lower);
      state.sha256 = std::move(lower);
    }
  }
  state.size = asset->size;
  return state;
}

// Compares only the status and the latest version, so new notes or another download address alone
// do not count as a change. Without an earlier state the answer is true.
bool update_state_changed(const std::optional<UpdateState>& last, const UpdateState& now) {
  return !last || last->status != now.status || last->latest_version != now.latest_version;
}

// A variable that is set wins even when blank: it then gives no address at all and does not fall
// back to the built-in one.
std::optional<std::string> manifest_address(std::optional<std::string_view> variable, std::string_view built_in) {
  std::string_view chosen = variable ? *variable : built_in;
  chosen = trim_white_space(chosen);
  if (chosen.empty()) return std::nullopt;
  return std::string(chosen);
}

// Derives a local file name from the last part of the address and refuses it when nothing usable
// remains. "dl/My:Setup.exe?x=1" loses its query, gives "My:Setup.exe" and ends as "My-Setup.exe".
std::expected<std::string, std::string> installer_file_name(std::string_view address) {
  // The query and fragment go first, since a slash inside them would otherwise decide the name:
  // "a.exe?from=/b.zip" must give "a.exe".
  const std::string_view cut = address.substr(0, address.find_first_of("?#"));
  std::string_view after_scheme = cut;
  if (const size_t scheme = cut.find("://"); scheme != std::string_view::npos) after_scheme = cut.substr(scheme + 3);
  size_t start = 0;
  // Looks at every segment, split at both kinds of slash, and refuses the address if one is
  // exactly "..", even when the last segment looks fine.
  for (;;) {
    const size_t sep = after_scheme.find_first_of("/\\", start);
    if (after_scheme.substr(start, sep == std::string_view::npos ? std::string_view::npos : sep - start) == "..") {
      return std::unexpected(std::string(kInstallerNameInvalid));
    }
    if (sep == std::string_view::npos) break;
    start = sep + 1;
  }
  const size_t slash = cut.rfind('/');
  std::string_view name = trim_white_space(slash == std::string_view::npos ? cut : cut.substr(slash + 1));
  // Stricter than the loop above: two dots in a row anywhere in the name are refused, as in
  // "a..b.exe".
  if (name.empty() || name.find("..") != std::string_view::npos) {
    return std::unexpected(std::string(kInstallerNameInvalid));
  }
  std::string safe;
  for (size_t i = 0; i < name.size(); ++i) {
    const auto c = static_cast<unsigned char>(name[i]);
    // U+0080..U+009F are C2 80..C2 9F in UTF-8.
    if (c == 0xC2 && i + 1 < name.size() && static_cast<unsigned char>(name[i + 1]) >= 0x80 &&
        static_cast<unsigned char>(name[i + 1]) <= 0x9F) {
      // One dash stands for both bytes of the character, and the extra step skips the second byte,
      // which would be broken UTF-8 on its own.
      safe.push_back('-');
      ++i;
      continue;
    }
    // Control characters and those Windows forbids in file names become dashes. Other bytes from
    // 0x80 up pass unchanged, so names in other scripts survive.
    if (c < 0x20 || c == 0x7F || std::string_view("\"*/:<>?\\|").find(static_cast<char>(c)) != std::string_view::npos) {
      safe.push_back('-');
    } else {
      safe.push_back(static_cast<char>(c));
    }
  }
  // A view into `safe`, trimmed at both ends because Windows drops dots and spaces at the end of a
  // name and a leading dot hides a file on Linux.
  std::string_view trimmed = safe;
  while (!trimmed.empty() && (trimmed.front() == '.' || trimmed.front() == ' ')) trimmed.remove_prefix(1);
  while (!trimmed.empty() && (trimmed.back() == '.' || trimmed.back() == ' ')) trimmed.remove_suffix(1);
  bool known = false;
  for (std::string_view ext : {".dmg", ".pkg", ".zip", ".exe", ".msi", ".appimage", ".deb", ".rpm"}) {
    // Leading dots are gone by now, so a name of just ".exe" has become "exe" and matches no
    // ending.
    known = known || (trimmed.size() > ext.size() - 1 && ends_with_ignoring_ascii_case(trimmed, ext));
  }
  if (trimmed.empty() || !known) return std::unexpected(std::string(kInstallerKindUnsupported));
  return std::string(trimmed);
}

// Accepts either letter case but no surrounding white space, so the caller has to trim first.
bool is_sha256_hex(std::string_view text) {
  return text.size() == 64 && std::ranges::all_of(text, [](char c) {
           return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
         });
}

// A missing or blank expected digest means there is nothing to compare, and the result is success.
// Otherwise the expected text is trimmed and letter case is ignored, while `actual` is used as
// given.
std::expected<void, std::string> verify_installer_sha256(std::string_view actual,
                                                         std::optional<std::string_view> expected) {
  if (!expected) return {};
  const std::string_view trimmed = trim_white_space(*expected);
  if (trimmed.empty()) return {};
  if (equal_ignoring_ascii_case(trimmed, actual)) return {};
  return std::unexpected(std::string(kInstallerDigestMismatch));
}

}  // namespace vemora

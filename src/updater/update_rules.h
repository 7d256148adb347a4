#pragma once
// The pure rules of updates: which addresses may be asked, reading the
// manifest, comparing versions, the result of a check, the installer's file
// name and its digest check. Nothing here touches the network or the disk.

#include <cstdint>
#include <expected>
#include <map>
#include <optional>
#include <string>
#include <string_view>

namespace vemora {

inline constexpr std::string_view kUpdateAddressRejected = "更新地址必须使用 HTTPS 协议";
inline constexpr std::string_view kUpdateVersionInvalid = "更新清单版本号格式无效";
inline constexpr std::string_view kInstallerNameInvalid = "安装包文件名无效";
inline constexpr std::string_view kInstallerKindUnsupported = "不支持的安装包文件格式";
inline constexpr std::string_view kInstallerDigestMismatch = "安装包校验失败（SHA-256 不匹配），已自动丢弃";
inline constexpr std::string_view kInstallerDigestMissing = "安装包缺少可核对的 SHA-256，已拒绝下载";

// The outcome of a check. `size` is the installer's size as the manifest
// gave it; it bounds the download and is not part of the JSON form.
struct UpdateState {
  std::string status;  // "available", "upToDate", "unsupportedPlatform", "unconfigured"
  std::string current_version;
  std::optional<std::string> latest_version;
  std::optional<std::string> pub_date;
  std::optional<std::string> notes;
  std::optional<std::string> download_url;
  std::optional<std::string> sha256;
  bool force = false;
  std::string platform;
  std::optional<uint64_t> size;
  bool operator==(const UpdateState&) const = default;
};

// The nine keys in their order, absent values as null; compact.
std::string write_update_state(const UpdateState& state);

// The "unconfigured" result: no manifest address, no request.
UpdateState unconfigured_update_state();

// The address trimmed, or kUpdateAddressRejected. Any https address passes;
// plain http only to this machine: the host exactly 127.0.0.1, localhost or
// [::1], an optional numeric port, and no user info.
std::expected<std::string, std::string> check_update_url(std::string_view address);

struct Version {
  uint64_t major = 0;
  uint64_t minor = 0;
  uint64_t patch = 0;
  std::optional<std::string> label;  // the pre-release part; none when empty
  bool operator==(const Version&) const = default;
};

// Leading "v"s and build metadata go; one to three numeric parts.
std::optional<Version> parse_version(std::string_view text);
// White space at both ends and every leading "v" or "V" removed.
std::string normalize_version(std::string_view text);
// Whether `candidate` is greater than `current`; a version with a label is
// below the same numbers without one, labels compare byte by byte.
bool is_newer_version(const Version& candidate, const Version& current);

struct PlatformAsset {
  std::string url;
  std::optional<std::string> sha256;
  std::optional<uint64_t> size;
  bool operator==(const PlatformAsset&) const = default;
};

struct UpdateManifest {
  std::string version;
  std::optional<std::string> pub_date;
  std::optional<std::string> notes;
  bool force = false;
  std::map<std::string, PlatformAsset> platforms;  // a key given twice keeps the later
};

// Reads the whole body as a manifest. Each record is an object or an array
// of its values in order; a key given twice in a record is an error.
std::expected<UpdateManifest, std::string> read_update_manifest(std::string_view body);

// This build's platform key, "linux-x86_64" on a 64-bit PC.
std::string platform_key();

// The installer for `key`, or for its alias when the exact key is missing.
const PlatformAsset* find_platform_asset(const UpdateManifest& manifest, std::string_view key);

// The result of a check from a readable manifest: upToDate, available or
// unsupportedPlatform; fails with kUpdateVersionInvalid or the address rule.
std::expected<UpdateState, std::string> update_state_from_manifest(const UpdateManifest& manifest,
                                                                   std::string_view current_version,
                                                                   std::string_view platform);

// Whether the loop tells the windows about `now`: on its first result, or
// when the status or the latest version differs from the last one known.
bool update_state_changed(const std::optional<UpdateState>& last, const UpdateState& now);

// The manifest address: the variable's value trimmed when it is set (none,
// that is unconfigured, when that is blank), else the built-in address (none
// when the build has none).
std::optional<std::string> manifest_address(std::optional<std::string_view> variable, std::string_view built_in);

// The installer's file name from its address (query and fragment dropped).
std::expected<std::string, std::string> installer_file_name(std::string_view address);

// True for exactly 64 hexadecimal digits.
bool is_sha256_hex(std::string_view text);

// `actual` (64 lower-case hex digits) against the expected digest; an
// absent or blank expected digest passes.
std::expected<void, std::string> verify_installer_sha256(std::string_view actual,
                                                         std::optional<std::string_view> expected);

}  // namespace vemora

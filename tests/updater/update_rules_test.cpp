#include "updater/update_rules.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace vemora {
namespace {

TEST(UpdateVersion, ParsesAndOrders) {
  struct Case {
    const char* text;
    std::optional<Version> parsed;
  };
  const std::vector<Case> cases = {
      {"V1.2", Version{1, 2, 0, std::nullopt}},
      {" vv1.2.3-beta.1+exp ", Version{1, 2, 3, "beta.1"}},
      {"1.2.3-", Version{1, 2, 3, std::nullopt}},
      {"007.0.18446744073709551615", Version{7, 0, UINT64_MAX, std::nullopt}},
      {"1.2.3.4", std::nullopt},
      {"1..3", std::nullopt},
      {"1.2.", std::nullopt},
      {"1.2 .3", std::nullopt},
      {"", std::nullopt},
      {"1.18446744073709551616", std::nullopt},
      {"1.x", std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(parse_version(c.text), c.parsed) << c.text;

  const Version current = *parse_version("1.0.1");
  struct Newer {
    const char* text;
    bool newer;
  };
  for (const Newer& n : {Newer{"1.0.1-beta", false}, Newer{"1.0.1+build.7", false}, Newer{"1.0", false},
                         Newer{"1.0.2-rc", true}, Newer{"2", true}, Newer{"1.0.10", true}}) {
    EXPECT_EQ(is_newer_version(*parse_version(n.text), current), n.newer) << n.text;
  }
  EXPECT_TRUE(is_newer_version(*parse_version("1-beta.9"), *parse_version("1-beta.10"))) << "labels compare as bytes";
  EXPECT_TRUE(is_newer_version(*parse_version("1-\xC3\xA9"), *parse_version("1-z"))) << "bytes, not signed chars";
}

TEST(UpdateAddress, HttpsAnywhereAndPlainHttpOnlyToThisMachine) {
  struct Case {
    const char* address;
    bool passes;
  };
  const std::vector<Case> cases = {
      {" https://dl.example.org/vemora/latest.json ", true},
      {"http://127.0.0.1:8080/latest.json", true},
      {"http://localhost/latest.json?x=1", true},
      {"http://[::1]:9/x", true},
      {"http://localhost", true},
      {"http://localhost.example.com/x", false},
      {"http://127.0.0.1.nip.io/x", false},
      {"http://localhost@evil.example/x", false},
      {"http://user@localhost/x", false},
      {"http://localhost:80@evil.example/", false},
      {"http://localhost:abc/", false},
      {"http://localhost\\@evil.example/", false},
      {"http://example.com/x", false},
      {"HTTPS://example.com/x", false},
      {"ftp://example.com/x", false},
      {"", false},
  };
  for (const Case& c : cases) {
    auto checked = check_update_url(c.address);
    EXPECT_EQ(checked.has_value(), c.passes) << c.address;
    if (!checked) {
      EXPECT_EQ(checked.error(), kUpdateAddressRejected);
    }
  }
  EXPECT_EQ(*check_update_url("  https://a.example/x \n"), "https://a.example/x");
}

TEST(InstallerName, FromTheAddress) {
  struct Case {
    const char* address;
    std::string expected;  // the name, or the failure text
  };
  const std::string invalid(kInstallerNameInvalid);
  const std::string unsupported(kInstallerKindUnsupported);
  const std::vector<Case> cases = {
      {"https://a.example/d/Vemora-1.2.0.DEB?sig=x/evil.exe#frag", "Vemora-1.2.0.DEB"},
      {"https://a.example/d/ve:mo*ra|x.AppImage", "ve-mo-ra-x.AppImage"},
      {"https://a.example/d/%E4%BD%A0.rpm", "%E4%BD%A0.rpm"},
      {"https://a.example/d/\xE4\xBD\xA0\xC2\x85.deb", "\xE4\xBD\xA0-.deb"},
      {"https://a.example/d/ .vemora.deb. ", "vemora.deb"},
      {"https://a.example/d/.deb", unsupported},
      {"https://a.example/d/vemora.tar.gz", unsupported},
      {"https://a.example/d/", invalid},
      {"https://a.example/d/../x.deb", invalid},
      {"https://a.example/d\\..\\x.deb", invalid},
      {"https://a.example/d/x..deb", invalid},
  };
  for (const Case& c : cases) {
    auto name = installer_file_name(c.address);
    EXPECT_EQ(name ? *name : name.error(), c.expected) << c.address;
  }
}

TEST(InstallerDigest, MatchesIgnoringCaseAndNothingElse) {
  const std::string actual(64, 'a');
  EXPECT_TRUE(verify_installer_sha256(actual, std::string(64, 'A')));
  EXPECT_TRUE(verify_installer_sha256(actual, " " + actual + "\t"));
  EXPECT_TRUE(verify_installer_sha256(actual, std::nullopt));
  for (const std::string& wrong : {std::string(63, 'a'), "sha256:" + actual, std::string(64, 'b')}) {
    auto verified = verify_installer_sha256(actual, wrong);
    ASSERT_FALSE(verified) << wrong;
    EXPECT_EQ(verified.error(), kInstallerDigestMismatch);
  }
  EXPECT_TRUE(is_sha256_hex(std::string(32, 'F') + std::string(32, '0')));
  EXPECT_FALSE(is_sha256_hex("abcdef01"));
  EXPECT_FALSE(is_sha256_hex(std::string(63, 'a') + "g"));
}

TEST(UpdateManifest, ReadsObjectsAndArraysAndRefusesTheRest) {
  auto read = read_update_manifest(R"( {"version": "v1.2.0", "extra": {"a": [1]}, "force": true,
      "platforms": {"linux-x86_64": {"url": "https://a/1.deb", "sha256": " ABCDEF01 ", "size": 12},
                    "linux-x86_64": ["https://a/2.deb"]}} )");
  ASSERT_TRUE(read) << read.error();
  EXPECT_EQ(read->version, "v1.2.0");
  EXPECT_TRUE(read->force);
  ASSERT_EQ(read->platforms.size(), 1u);
  EXPECT_EQ(read->platforms.at("linux-x86_64"), (PlatformAsset{"https://a/2.deb", std::nullopt, std::nullopt}))
      << "a platform given twice keeps the later installer";

  auto array = read_update_manifest(R"(["1.3", null, "notes", false, {"linux-x86_64": ["https://a/x.deb", null, 5]}])");
  ASSERT_TRUE(array) << array.error();
  EXPECT_EQ(array->notes, "notes");
  EXPECT_EQ(array->platforms.at("linux-x86_64").size, 5u);

  for (const char* bad : {R"({"pubDate": "x"})", R"({"version": "1", "force": null})",
                          R"({"version": "1", "platforms": null})", R"({"version": "1", "version": "2"})",
                          R"({"version": "1", "notes": "a", "notes": "a"})",
                          R"({"version": "1", "platforms": {"k": {"url": "u", "size": -1}}})",
                          R"({"version": "1", "platforms": {"k": {"url": "u", "size": 1.5}}})",
                          R"({"version": "1", "platforms": {"k": {"sha256": "x"}}})", R"(["1", null, null, false, {}, 1])",
                          R"([])", R"({"version": "1"} x)", R"("1.0")", "<html>"}) {
    EXPECT_FALSE(read_update_manifest(bad)) << bad;
  }
}

TEST(UpdateManifest, GivesTheStateOfACheck) {
  const std::string key = platform_key();
  auto state_of = [&](const std::string& body) {
    auto manifest = read_update_manifest(body);
    EXPECT_TRUE(manifest) << body;
    return update_state_from_manifest(*manifest, "1.0.1", key);
  };
  auto up_to_date = state_of(R"({"version": "1.0.1-beta", "force": true, "pubDate": "d", "notes": "n"})");
  ASSERT_TRUE(up_to_date);
  EXPECT_EQ(write_update_state(*up_to_date),
            R"({"status":"upToDate","currentVersion":"1.0.1","latestVersion":"1.0.1-beta","pubDate":"d","notes":"n",)"
            R"("downloadUrl":null,"sha256":null,"force":false,"platform":")" + key + R"("})");

  auto unsupported = state_of(R"({"version": "2", "force": true, "platforms": {"windows-x64": {"url": "https://a/x.exe"}}})");
  ASSERT_TRUE(unsupported);
  EXPECT_EQ(unsupported->status, "unsupportedPlatform");
  EXPECT_TRUE(unsupported->force);

  auto available = state_of(R"({"version": " v1.2.0", "platforms": {")" + key +
                            R"(": {"url": " https://a/x.deb ", "sha256": " ABCDEF01 ", "size": 7}}})");
  ASSERT_TRUE(available);
  EXPECT_EQ(available->status, "available");
  EXPECT_EQ(available->latest_version, "1.2.0");
  EXPECT_EQ(available->download_url, "https://a/x.deb");
  EXPECT_EQ(available->sha256, "abcdef01");
  EXPECT_EQ(available->size, 7u);

  auto blank_digest = state_of(R"({"version": "2", "platforms": {")" + key + R"(": {"url": "https://a/x.deb", "sha256": "  "}}})");
  ASSERT_TRUE(blank_digest);
  EXPECT_EQ(blank_digest->sha256, std::nullopt);

  auto plain_http = state_of(R"({"version": "2", "platforms": {")" + key + R"(": {"url": "http://a.example/x.deb"}}})");
  ASSERT_FALSE(plain_http);
  EXPECT_EQ(plain_http.error(), kUpdateAddressRejected);
  for (const char* version : {R"({"version": "1.0.1.1"})", R"({"version": ""})"}) {
    auto invalid = state_of(version);
    ASSERT_FALSE(invalid);
    EXPECT_EQ(invalid.error(), kUpdateVersionInvalid);
  }
}

TEST(UpdateManifest, AliasesAndTheAddressChoice) {
  UpdateManifest manifest;
  manifest.platforms["windows-x64"] = PlatformAsset{"https://a/w.msi", std::nullopt, std::nullopt};
  manifest.platforms["darwin-universal"] = PlatformAsset{"https://a/m.dmg", std::nullopt, std::nullopt};
  EXPECT_EQ(find_platform_asset(manifest, "windows-x86_64")->url, "https://a/w.msi");
  EXPECT_EQ(find_platform_asset(manifest, "darwin-aarch64")->url, "https://a/m.dmg");
  EXPECT_EQ(find_platform_asset(manifest, "linux-x86_64"), nullptr);

  using O = std::optional<std::string_view>;
  EXPECT_EQ(manifest_address(O(" https://m/x.json "), "https://built/in.json"), "https://m/x.json");
  EXPECT_EQ(manifest_address(O(" \t"), "https://built/in.json"), std::nullopt) << "blank: unconfigured";
  EXPECT_EQ(manifest_address(std::nullopt, "https://built/in.json"), "https://built/in.json");
  EXPECT_EQ(manifest_address(std::nullopt, ""), std::nullopt) << "a build without an address";
}

TEST(UpdateLoop, AnnouncesAFirstResultAndChangesOfStatusOrVersionOnly) {
  UpdateState base = unconfigured_update_state();
  base.status = "upToDate";
  base.latest_version = "1.0.1";
  UpdateState notes = base;
  notes.notes = "other notes";
  UpdateState raised = base;
  raised.latest_version = "1.0.2";
  UpdateState none = base;
  none.latest_version.reset();
  UpdateState available = base;
  available.status = "available";
  EXPECT_TRUE(update_state_changed(std::nullopt, base));
  EXPECT_FALSE(update_state_changed(base, notes));
  EXPECT_TRUE(update_state_changed(base, raised));
  EXPECT_TRUE(update_state_changed(base, none));
  EXPECT_TRUE(update_state_changed(base, available));
}

}  // namespace
}  // namespace vemora

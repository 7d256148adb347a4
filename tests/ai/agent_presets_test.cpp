// Where agent programs are found, which preset the settings choose, and
// the texts every agent run shares. Discovery runs on a temporary home
// folder and PATH.

#include <sys/stat.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "ai/agent_discovery.h"
#include "ai/agent_presets.h"
#include "ai/agent_run.h"
#include "ai/agent_text.h"
#include "platform/scoped_env.h"
#include "platform/temp_folder.h"

namespace vemora {
namespace {

namespace fs = std::filesystem;
using testing::ScopedEnv;
using testing::TempFolder;

// Checks how agent programs are located and which agent the settings select, along with the
// private work folder, the shared texts, command splitting and time limits. Most cases are tables
// of inputs and expected results. The discovery tests build folders and small scripts in a
// temporary place and point HOME and PATH at them, since the search reads the environment at each
// call. Those variables are scoped, so each test must set them before it calls the search.
void make_program(const fs::path& path, bool executable = true) {
  fs::create_directories(path.parent_path());
  // The temporary stream closes at the end of this statement, so the text is on disk before the
  // mode is set.
  std::ofstream(path) << "#!/bin/sh\necho hi\n";
  ::chmod(path.c_str(), executable ? 0755 : 0644);
}

// Compares spelling, not paths: fs::path treats "/x//bin" and "/x/bin" as equal, which would hide
// a folder listed in the wrong form.
std::vector<std::string> texts(const std::vector<fs::path>& paths) {
  std::vector<std::string> out;
  for (const fs::path& p : paths) out.push_back(p.string());
  return out;
}

TEST(AgentSearchDirs, PathFirstThenFixedHomeAndVersionManagerFoldersEachOnce) {
  TempFolder home;
  for (const char* v : {"v9.1.0", "v18.19.0", "v20.11.1", "lts"}) {
    // Only the version folder is made, without its bin, and it is still expected in the list. The
    // fnm folders, in contrast, count only when installation/bin exists.
    fs::create_directories(home / ".nvm/versions/node" / v);
    fs::create_directories(home / ".local/share/fnm/node-versions" / v / "installation/bin");
  }
  make_program(home / ".nvm/versions/node/notes.txt", false);  // not a folder: no entry
  fs::create_directories(home / ".local/share/fnm/node-versions/v1.0.0");  // no installation/bin
  const std::string h = home.path().string();
  ScopedEnv home_env("HOME", h);
  // The relative and empty entries are dropped and the second /a/bin is skipped. The cargo folder
  // and /usr/bin keep their early place from PATH and do not appear again among the fixed folders.
  ScopedEnv path_env("PATH", "/a/bin:relative/bin::/usr/bin:/a/bin:" + h + "/.cargo/bin");

  const std::vector<std::string> expected = {
      "/a/bin", "/usr/bin", h + "/.cargo/bin", "/opt/homebrew/bin", "/usr/local/bin",
      h + "/.local/bin", h + "/.kimi-code/bin", h + "/.opencode/bin", h + "/.npm-global/bin", h + "/.volta/bin",
      h + "/.bun/bin", h + "/.fnm/bin",
      // nvm: by version, highest first; "lts" reads as version 0.
      h + "/.nvm/versions/node/v20.11.1/bin", h + "/.nvm/versions/node/v18.19.0/bin",
      h + "/.nvm/versions/node/v9.1.0/bin", h + "/.nvm/versions/node/lts/bin",
      // fnm: by name as text, last first.
      h + "/.local/share/fnm/node-versions/v9.1.0/installation/bin",
      h + "/.local/share/fnm/node-versions/v20.11.1/installation/bin",
      h + "/.local/share/fnm/node-versions/v18.19.0/installation/bin",
      h + "/.local/share/fnm/node-versions/lts/installation/bin",
  };
  // The two version managers sort differently. By number, 20 comes before 18 and 9; as text, "v9"
  // comes before "v20" because 9 is greater than 2.
  EXPECT_EQ(texts(agent_search_dirs()), expected);
  EXPECT_EQ(agent_path_env(), [&] {
    std::string joined;
    for (const std::string& d : expected) joined += (joined.empty() ? "" : ":") + d;
    return joined;
  }());
}

TEST(AgentSearchDirs, WithoutAHomeOnlyPathAndTheFixedFolders) {
  ScopedEnv home("HOME", std::nullopt);
  // Cleared along with HOME so that neither variable can supply a home folder.
  ScopedEnv profile("USERPROFILE", std::nullopt);
  ScopedEnv path("PATH", "/x/bin");
  EXPECT_EQ(texts(agent_search_dirs()),
            (std::vector<std::string>{"/x/bin", "/opt/homebrew/bin", "/usr/local/bin", "/usr/bin"}));
}

TEST(AgentSearchDirs, OneFolderWrittenTwoWaysStaysOnceAsFirstWritten) {
  ScopedEnv home("HOME", std::nullopt);
  ScopedEnv profile("USERPROFILE", std::nullopt);
  // A trailing or doubled slash does not make a new folder: "/x/bin/" repeats "/x//bin" and is
  // dropped, while "/x/bin/y" is a different one. The fixed folders are already present in some
  // spelling, so nothing is added.
  ScopedEnv path("PATH", "/usr/bin/:/x//bin:/x/bin/:/usr/local/bin//:/x/bin/y:/opt/homebrew/bin");
  EXPECT_EQ(texts(agent_search_dirs()),
            (std::vector<std::string>{"/usr/bin/", "/x//bin", "/usr/local/bin//", "/x/bin/y", "/opt/homebrew/bin"}));
  EXPECT_EQ(agent_path_env(), "/usr/bin/:/x//bin:/usr/local/bin//:/x/bin/y:/opt/homebrew/bin");
}

TEST(AgentPathEnv, AFolderThatCannotBeJoinedLeavesTheCurrentPath) {
  TempFolder base;
  // A colon separates PATH entries, so folders under this home cannot be written in the list. The
  // whole join is given up and PATH comes back as it was, relative entry included.
  ScopedEnv home("HOME", (base / "odd:home").string());
  ScopedEnv path("PATH", "/x/bin:relative");
  EXPECT_EQ(agent_path_env(), "/x/bin:relative");
}

TEST(FindCommand, TheFirstExecutableFileAlongTheFoldersWins) {
  TempFolder dirs;
  make_program(dirs / "a" / "vemora-agent-x", false);                 // not executable
  fs::create_directories(dirs / "b" / "vemora-agent-x");              // a folder
  make_program(dirs / "c" / "vemora-agent-x");
  make_program(dirs / "d" / "vemora-agent-x");
  make_program(dirs / "rel" / "vemora-agent-x");
  // Points at a folder that does not exist, which keeps programs in the real home out of the
  // search.
  ScopedEnv home("HOME", (dirs / "home").string());
  const std::string p = (dirs / "a").string() + ":" + (dirs / "b").string() + ":" + (dirs / "c").string() + ":" +
                        (dirs / "d").string();
  ScopedEnv path("PATH", p);
  // The search passes over the plain file in a and the folder in b, then stops at c before
  // reaching d.
  EXPECT_EQ(find_command("vemora-agent-x"), std::optional<fs::path>(dirs / "c" / "vemora-agent-x"));
  EXPECT_EQ(find_command("vemora-agent-missing"), std::nullopt);
}

TEST(AgentWorkDir, APrivateFolderOfOursOrNone) {
  TempFolder runtime;
  ScopedEnv xdg_runtime("XDG_RUNTIME_DIR", runtime.path().string());
  const fs::path expected = runtime / "com.moravi.desktop" / "ai-work";

  auto made = agent_work_dir();
  ASSERT_TRUE(made.has_value()) << made.error();
  EXPECT_EQ(*made, expected);
  struct stat info{};
  // Uses lstat so that a link would be seen as a link and not as the folder it leads to.
  ASSERT_EQ(::lstat(expected.c_str(), &info), 0);
  // The mask also covers the setuid, setgid and sticky bits, so the mode must be exactly 0700.
  EXPECT_EQ(info.st_mode & 07777, 0700u);

  // Left open by someone: closed again.
  ::chmod(expected.c_str(), 0755);
  ASSERT_TRUE(agent_work_dir().has_value());
  ASSERT_EQ(::lstat(expected.c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 07777, 0700u);

  // A link or a file planted in its place is never used.
  TempFolder elsewhere;
  fs::remove(expected);
  fs::create_directory_symlink(elsewhere.path(), expected);
  // The link leads to a real folder, so a check that followed links would accept it.
  EXPECT_FALSE(agent_work_dir().has_value());
  fs::remove(expected);
  std::ofstream(expected) << "x";
  EXPECT_FALSE(agent_work_dir().has_value());

  // Without a runtime folder: under the cache folder.
  TempFolder cache;
  ScopedEnv no_runtime("XDG_RUNTIME_DIR", std::nullopt);
  ScopedEnv xdg_cache("XDG_CACHE_HOME", cache.path().string());
  // A failure turns into an empty path here and shows up as a plain mismatch.
  EXPECT_EQ(agent_work_dir().value_or(""), cache / "com.moravi.desktop" / "ai-work");
}

TEST(AgentPresets, TheTableIsInItsFixedOrder) {
  std::vector<std::string> ids;
  for (const AgentPreset& p : agent_presets()) ids.emplace_back(p.id);
  // The order is fixed on purpose: the install tests also expect codex at index 5.
  EXPECT_EQ(ids, (std::vector<std::string>{"claude", "kimi", "deepseek", "qoder", "codebuddy", "codex", "gemini",
                                           "opencode", "goose"}));
  // The id is trimmed and matched without regard to case. The order of the programs counts too, as
  // qodercli is the name used when none is found.
  EXPECT_EQ(find_agent_preset(" QODER ")->binaries, (std::vector<std::string_view>{"qodercli", "qoder"}));
  EXPECT_EQ(find_agent_preset("nope"), nullptr);
}

TEST(ResolveAgentPresetId, ThePresetFirstThenTheCommandsName) {
  const struct {
    const char* preset;
    const char* command;
    std::optional<std::string> expected;
  } cases[] = {
      {" Claude ", "", "claude"},
      {"nope", "/usr/bin/claude", std::nullopt},  // a named preset that does not exist wins over the command
      {"", "/opt/Tools/WorkBuddy", "codebuddy"},
      {"", "workbuddy-acp-bridge", "codebuddy"},
      {"", "workbuddy.exe", std::nullopt},
      {"", "my-dsh-wrapper", "deepseek"},
      {"", "claude-and-codex", "claude"},
      {"", "claude-code", "claude"},
      {"", "kimi.exe", "kimi"},
      {"", "/opt/tools/gemini-cli", "gemini"},
      {"", "/opt/qoder/bin/", "qoder"},  // no last component: the whole text counts
      {"", "  ", std::nullopt},
      {"", "/usr/bin/vim", std::nullopt},
  };
  for (const auto& c : cases) {
    AiSettings s;
    s.agent_preset = c.preset;
    s.agent_command = c.command;
    EXPECT_EQ(resolve_agent_preset_id(s), c.expected) << c.preset << " / " << c.command;
  }
}

TEST(ResolvePresetCommand, TheUsersCommandWhenItNamesTheProgramElseTheSearch) {
  TempFolder dirs;
  ScopedEnv home("HOME", (dirs / "home").string());
  make_program(dirs / "bin" / "claude");
  // The only qoder program on PATH sits in the desktop app's folder, so the search has to reject
  // it and not merely miss it.
  make_program(dirs / "home" / ".qoder" / "entry" / "qoder");
  ScopedEnv path("PATH", (dirs / "bin").string() + ":" + (dirs / "home/.qoder/entry").string());
  const AgentPreset& claude = *find_agent_preset("claude");
  const AgentPreset& qoder = *find_agent_preset("qoder");
  const AgentPreset& goose = *find_agent_preset("goose");

  // Trimmed, then compared without regard to case or the .cmd ending, yet returned in the user's
  // spelling. "claude-wrapper" is another name, so the next such case falls back to the search.
  EXPECT_EQ(resolve_preset_command(claude, " /ai/Claude.cmd "), "/ai/Claude.cmd");
  EXPECT_EQ(resolve_preset_command(claude, "/ai/claude"), "/ai/claude");
  EXPECT_EQ(resolve_preset_command(claude, "/ai/claude-wrapper.cmd"), (dirs / "bin" / "claude").string());
  EXPECT_EQ(resolve_preset_command(claude, ""), (dirs / "bin" / "claude").string());
  // The Qoder desktop app's own programs are not the agent's command line.
  EXPECT_EQ(resolve_preset_command(qoder, "/home/u/.qoder/entry/qodercli"), "qodercli");
  // With its one candidate rejected, the result is the bare first program name of the preset.
  EXPECT_EQ(resolve_preset_command(qoder, ""), "qodercli");
  EXPECT_EQ(resolve_preset_command(goose, ""), "goose");
  EXPECT_TRUE(is_qoder_entry_path("C:\\Users\\u\\.qoder\\entry\\qoder.exe"));
  // Either kind of slash is accepted, but the folder name must match in case.
  EXPECT_FALSE(is_qoder_entry_path("/home/u/.Qoder/entry/qoder"));
}

TEST(AgentText, LoginPhrasesAndControlSequences) {
  EXPECT_TRUE(looks_logged_out("Error: Please LOGIN first."));
  EXPECT_TRUE(looks_logged_out("x 请先登录 y"));
  EXPECT_TRUE(looks_logged_out("NOT AUTHENTICATED"));
  // The phrases must match as a whole: text that only speaks of being logged in is no sign of a
  // missing login.
  EXPECT_FALSE(looks_logged_out("logged in as you"));
  EXPECT_FALSE(looks_logged_out(""));

  // Only sequences that begin with an escape and "[" are removed. One that is never finished is
  // dropped up to the end, so "cut\x1b[123" gives "cut", while a title sequence or a lone escape
  // is left in place.
  const struct {
    std::string in;
    std::string out;
  } cases[] = {
      {"\x1b[31mred\x1b[0m", "red"},
      {"a\x1b[1;32;40mb", "ab"},
      {"keep\x1b", "keep\x1b"},
      {"x\x1b]0;title", "x\x1b]0;title"},
      {"cut\x1b[123", "cut"},
      {"好\x1b[2K好", "好好"},
  };
  for (const auto& c : cases) EXPECT_EQ(strip_ansi(c.in), c.out) << c.in;

  EXPECT_EQ(agent_prompt_text("sys", "user"),
            "sys\n\nuser\n\n（仅输出最终内容或 JSON；不要读写任何文件，也不要执行额外操作。）");
}

// Quotes may begin inside a word and join with it, and an empty pair still yields an argument.
// Each kind of quote is plain text inside the other, and a backslash is an ordinary character. An
// unclosed quote takes the rest of the line. Wide and no-break spaces separate arguments like
// ordinary ones.
TEST(SplitCommandLine, QuotesGroupAndNothingElseIsSpecial) {
  const struct {
    std::string line;
    std::vector<std::string> args;
  } cases[] = {
      {"-p ''", {"-p", ""}},
      {"a 'b c'", {"a", "b c"}},
      {"a \"b c\"", {"a", "b c"}},
      {"pre'fix'post", {"prefixpost"}},
      {"C:\\x y", {"C:\\x", "y"}},
      {"  \t ", {}},
      {"", {}},
      {"'it\"s' \"a'b\"", {"it\"s", "a'b"}},
      {"open 'quote runs on", {"open", "quote runs on"}},
      {"a\u3000b\u00a0c", {"a", "b", "c"}},
      {"--message {{prompt}} --quiet", {"--message", "{{prompt}}", "--quiet"}},
      {"\"\"''", {""}},
  };
  for (const auto& c : cases) EXPECT_EQ(split_command_line(c.line), c.args) << c.line;
}

TEST(AgentLimits, PresetsHoldFiveToSixtyAndCustomCommandsTakeTheirOwn) {
  const struct {
    uint32_t timeout, preset, custom;
  } cases[] = {{3, 5, 3}, {0, 5, 1}, {90, 60, 90}, {20, 20, 20}};
  for (const auto& c : cases) {
    EXPECT_EQ(agent_preset_limit(c.timeout), c.preset) << c.timeout;
    EXPECT_EQ(custom_agent_limit(c.timeout), c.custom) << c.timeout;
  }
}

}  // namespace
}  // namespace vemora

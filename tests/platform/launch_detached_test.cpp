/*
 * Checks launch_detached() from outside, through a small shell script run as the child. The first
 * test puts the script on PATH, starts it with awkward arguments and reads back the report it
 * leaves in a temporary folder, since a detached child is not there to be asked directly. The
 * second test needs no child: it expects an error with a message for each command that cannot
 * start.
 */
#include "platform/launch_detached.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <sstream>
#include <string>

#include "child_process.h"
#include "scoped_env.h"
#include "temp_folder.h"

namespace vemora {
namespace launch_detached_test {

using testing::ScopedEnv;
using testing::TempFolder;
using testing::wait_for;

std::string read_file(const std::filesystem::path& path) {
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// A stand-in for a desktop program: it writes its arguments one per line,
// then what it was started with, and only then renames the file into place.
void write_fake_opener(const TempFolder& dir) {
  const auto script = dir / "fake-open";
  // The stream is a temporary, closed at the end of this statement. The script is thus fully
  // written and no longer open for writing when it is run; Linux refuses to execute a file that is
  // open for writing.
  std::ofstream(script) << "#!/bin/sh\n"
                           "out=\"$FAKE_OPEN_OUT\"\n"
                           "for a in \"$@\"; do printf '%s\\n' \"$a\"; done > \"$out.part\"\n"
                           "echo \"stdin=$(readlink /proc/$$/fd/0)\" >> \"$out.part\"\n"
                           "echo \"stdout=$(readlink /proc/$$/fd/1)\" >> \"$out.part\"\n"
                           "echo \"leader=$(cut -d' ' -f6 /proc/$$/stat)\" >> \"$out.part\"\n"
                           "echo \"self=$$\" >> \"$out.part\"\n"
                           "mv \"$out.part\" \"$out\"\n";
  ::chmod(script.c_str(), 0700);
}

TEST(LaunchDetached, PassesArgumentsVerbatimInItsOwnSessionWithNullStdio) {
  TempFolder dir;
  write_fake_opener(dir);
  const auto out = dir / "argv.txt";
  ScopedEnv path("PATH", dir.path().string() + ":/usr/bin:/bin");
  ScopedEnv target("FAKE_OPEN_OUT", out.string());

  const std::vector<std::string> argv{"fake-open", "a b", "; rm -rf /", "$(id)", "'quoted'", "--x=\"y\""};
  ASSERT_TRUE(launch_detached(argv).has_value());
  ASSERT_TRUE(wait_for([&] { return std::filesystem::exists(out); }));

  std::istringstream lines(read_file(out));
  std::string line;
  // Starts at 1 because "$@" leaves out the program name. An argument split or expanded by a shell
  // would shift or change these lines: "a b" must come back as one line.
  for (size_t i = 1; i < argv.size(); ++i) {
    ASSERT_TRUE(std::getline(lines, line));
    EXPECT_EQ(line, argv[i]);
  }
  std::string stdin_line, stdout_line, leader_line, self_line;
  std::getline(lines, stdin_line);
  std::getline(lines, stdout_line);
  std::getline(lines, leader_line);
  std::getline(lines, self_line);
  EXPECT_EQ(stdin_line, "stdin=/dev/null");
  EXPECT_EQ(stdout_line, "stdout=/dev/null");
  // The session leader is the child itself, not us.
  EXPECT_EQ(leader_line.substr(7), self_line.substr(5));
  // substr(7) drops "leader=" and substr(5) drops "self=", so "leader=4242" and "self=4242"
  // compare as equal numbers.
  EXPECT_NE(leader_line.substr(7), std::to_string(::getsid(0)));
}

TEST(LaunchDetached, FailsToStartWhatCannotRun) {
  TempFolder dir;
  std::ofstream(dir / "not-executable") << "#!/bin/sh\n";
  ScopedEnv path("PATH", dir.path().string());
  // PATH holds just the temporary folder, so "not-executable" is found but lacks the execute bit,
  // while "no-such-program-here" is not found at all.
  for (const std::vector<std::string>& argv :
       {std::vector<std::string>{}, {""}, {"no-such-program-here"}, {"not-executable"}}) {
    auto started = launch_detached(argv);
    EXPECT_FALSE(started.has_value()) << (argv.empty() ? "<empty>" : argv.front());
    // EXPECT_FALSE does not end the test, and error() may be called only when there is no value.
    if (!started) {
      EXPECT_FALSE(started.error().empty());
    }
  }
}

}  // namespace
}  // namespace vemora

// The process runner against real children: what reaches them, how they
// end, and the faults a child can cause (a grandchild left behind, one that
// keeps our stream open, one that never reads, one that floods us).

#include "platform/process_runner.h"

#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <fstream>
#include <string>
#include <vector>

#include "platform/child_process.h"
#include "platform/temp_folder.h"

namespace vemora {
namespace {

using namespace std::chrono_literals;
using testing::TempFolder;
using testing::wait_for;

// start() fills this in when a test leaves options.env empty. The PATH is what lets the shell
// scripts below find sleep, grep, cat and setsid by bare name.
const std::vector<std::string> kPlainEnv = {"PATH=/usr/bin:/bin", "LC_ALL=C"};

// Deadlines are fixed points in time, not durations, so each wait needs a fresh call; a stored
// result would keep running down across several waits.
ProcessClock::time_point in(std::chrono::milliseconds ms) { return ProcessClock::now() + ms; }

// For tests that expect a child to start. A helper that returns a value cannot use ASSERT, so a
// failed start is recorded here and comes back as nullptr, and the caller must check the pointer
// before using it. Tests that expect a failure call ProcessRunner::start themselves.
std::unique_ptr<ProcessRunner> start(ProcessOptions options) {
  if (options.env.empty()) options.env = kPlainEnv;
  auto runner = ProcessRunner::start(std::move(options));
  EXPECT_TRUE(runner.has_value()) << runner.error();
  return runner ? std::move(*runner) : nullptr;
}

// Everything a child printed on its standard output, once it ended.
std::string output_of(ProcessRunner& runner) {
  // When the deadline passes first, the failure is recorded and whatever has arrived is still
  // returned, so the caller's comparison shows how far the child got.
  EXPECT_TRUE(runner.wait_output(in(20s)));
  return runner.take_stdout();
}

// The unnamed stream is destroyed at the end of its statement, so the script is flushed and closed
// before chmod and before anything runs it. Linux refuses to execute a file that is still open for
// writing.
void write_script(const std::filesystem::path& path, std::string_view body, bool executable = true) {
  std::ofstream(path) << "#!/bin/sh\n" << body << "\n";
  ::chmod(path.c_str(), executable ? 0755 : 0644);
}

// Signal 0 delivers nothing and only checks that the pid exists. EPERM would mean a live process
// of another user, hence the errno test. A process that has ended but has not been reaped still
// counts as present.
bool process_gone(pid_t pid) { return ::kill(pid, 0) != 0 && errno == ESRCH; }

TEST(ProcessRunner, ArgumentsEnvironmentAndFolderReachTheChildAsGiven) {
  TempFolder work;
  // Each of these would change if a shell parsed it again on the way: a separator, a substitution,
  // quotes and a tab. The empty one must survive as an argument of its own and is printed as "[]".
  const std::vector<std::string> args = {"a;b", "$(touch pwned)", "\"q\" 'r' s", "", "tab\there", "好"};
  ProcessOptions options;
  // The last "sh" becomes $0 of the script. Without it "a;b" would take that place and be missing
  // from "$@".
  options.argv = {"/bin/sh", "-c", R"(for a in "$@"; do printf '[%s]\n' "$a"; done; printf '%s\n' "$MARK"; pwd)", "sh"};
  options.argv.insert(options.argv.end(), args.begin(), args.end());
  options.env = {"PATH=/usr/bin:/bin", "MARK=x y $z"};
  options.work_dir = work.path();
  auto runner = start(std::move(options));
  ASSERT_TRUE(runner);

  std::string expected;
  for (const std::string& a : args) expected += "[" + a + "]\n";
  // The temp folder may be reached through a symbolic link while pwd prints the resolved path, so
  // the expected text is resolved too. $z stays as written because MARK's value is never expanded.
  expected += "x y $z\n" + std::filesystem::canonical(work.path()).string() + "\n";
  EXPECT_EQ(output_of(*runner), expected);
  // The child runs in work, so a substitution that was carried out would have left its file there.
  EXPECT_FALSE(std::filesystem::exists(work / "pwned"));
  EXPECT_EQ(runner->wait_exit(in(20s)).value(), 0);
}

TEST(ProcessRunner, ABareNameIsLookedUpAlongTheChildsPathOnly) {
  TempFolder dirs;
  // Each folder holds the same name in another form: a file without the execute bit, a directory,
  // and a script that can run. The search has to pass over the first two.
  for (const char* d : {"plain", "folder", "tool"}) std::filesystem::create_directories(dirs / d);
  write_script(dirs / "plain" / "vemora-probe", "echo not executable", false);
  std::filesystem::create_directories(dirs / "folder" / "vemora-probe");
  write_script(dirs / "tool" / "vemora-probe", "echo found \"$1\"");
  // Empty and relative entries are never searched, whatever the child's
  // folder holds.
  TempFolder work;
  write_script(work / "vemora-probe", "echo planted");
  // The entries that must not match come first, so a wrong choice shows up in the output. The
  // empty entry and "." would both lead to the planted script in the child's folder.
  const std::string path = "PATH=:.:tool:" + (dirs / "plain").string() + ":" + (dirs / "folder").string() + ":" +
                           (dirs / "tool").string();

  ProcessOptions options;
  options.argv = {"vemora-probe", "x"};
  options.env = {path};
  options.work_dir = work.path();
  auto runner = start(options);
  ASSERT_TRUE(runner);
  EXPECT_EQ(output_of(*runner), "found x\n");

  // The only match now lacks the execute bit. The search counts it as not found, whereas the next
  // test, which names such a file by its full path, expects "Permission denied".
  options.env = {"PATH=" + (dirs / "plain").string()};
  auto missing = ProcessRunner::start(options);
  ASSERT_FALSE(missing.has_value());
  EXPECT_EQ(missing.error(), "No such file or directory");
}

TEST(ProcessRunner, FailuresToStartAreTheSystemsText) {
  TempFolder dirs;
  // No execute bit is set for anyone, so even root is refused.
  write_script(dirs / "locked", "echo hi", false);
  const struct {
    std::vector<std::string> argv;
    std::filesystem::path work_dir;
    std::string error;
  } cases[] = {
      {{(dirs / "absent").string()}, {}, "No such file or directory"},
      {{(dirs / "locked").string()}, {}, "Permission denied"},
      {{"/bin/true"}, dirs / "no-such-folder", "No such file or directory"},
  };
  // In the last case /bin/true can run, so the error can only come from the working folder.
  for (const auto& c : cases) {
    ProcessOptions options;
    options.argv = c.argv;
    options.env = kPlainEnv;
    options.work_dir = c.work_dir;
    auto runner = ProcessRunner::start(options);
    ASSERT_FALSE(runner.has_value()) << c.argv[0];
    EXPECT_EQ(runner.error(), c.error) << c.argv[0];
  }
}

TEST(ProcessRunner, TheChildStartsInItsOwnGroupWithDefaultSignalsAndNoInput) {
  // Whatever this program ignores or blocks, the child must not inherit:
  // an agent that ignores SIGPIPE would spin on a closed pipe.
  const auto previous = std::signal(SIGPIPE, SIG_IGN);
  sigset_t usr1, old_mask;
  sigemptyset(&usr1);
  sigaddset(&usr1, SIGUSR1);
  pthread_sigmask(SIG_BLOCK, &usr1, &old_mask);

  ProcessOptions options;
  options.argv = {"/bin/sh", "-c", "grep -E '^Sig(Ign|Blk)' /proc/self/status; cat; echo end"};
  auto runner = start(options);
  // Mask and disposition are put back before the first ASSERT, which would leave the test early
  // and pass the changed state on to later tests.
  pthread_sigmask(SIG_SETMASK, &old_mask, nullptr);
  std::signal(SIGPIPE, previous);
  ASSERT_TRUE(runner);

  // A group id equal to the pid makes the child the leader of its own group, which is what lets
  // kill_group reach its descendants without touching this program.
  EXPECT_EQ(::getpgid(runner->pid()), runner->pid());
  const std::string out = output_of(*runner);
  EXPECT_NE(out.find("SigBlk:\t0000000000000000\n"), std::string::npos) << out;
  const size_t ign = out.find("SigIgn:\t");
  ASSERT_NE(ign, std::string::npos) << out;
  // "SigIgn:\t" is 8 characters long and 16 hex digits follow. Signal n is bit n - 1, so SIGPIPE,
  // 13, is 0x1000. Only that bit is checked.
  const unsigned long long ignored = std::stoull(out.substr(ign + 8, 16), nullptr, 16);
  EXPECT_EQ(ignored & (1ull << (SIGPIPE - 1)), 0u) << out;
  // stdin is /dev/null: cat ends at once.
  EXPECT_TRUE(out.ends_with("end\n")) << out;
}

TEST(ProcessRunner, ExitStatusIsAskedWithoutWaitingAndTellsSignals) {
  const struct {
    const char* script;
    int status;
  } cases[] = {{"exit 0", 0}, {"exit 3", 3}, {"kill -9 $$", 128 + SIGKILL}};
  // A child ended by a signal reports 128 plus its number, as shells do, so kill -9 gives 137. The
  // second question, after the wait, must still get the same status.
  for (const auto& c : cases) {
    ProcessOptions options;
    options.argv = {"/bin/sh", "-c", c.script};
    auto runner = start(options);
    ASSERT_TRUE(runner);
    auto status = runner->wait_exit(in(20s));
    ASSERT_TRUE(status.has_value()) << status.error();
    EXPECT_EQ(*status, std::optional<int>(c.status)) << c.script;
    EXPECT_EQ(runner->try_exit().value(), std::optional<int>(c.status));
  }

  ProcessOptions options;
  options.argv = {"/bin/sleep", "30"};
  auto sleeper = start(options);
  ASSERT_TRUE(sleeper);
  // An empty optional means still running, which is apart from an error of the call itself.
  EXPECT_EQ(sleeper->try_exit().value(), std::nullopt);
  EXPECT_EQ(sleeper->wait_exit(in(50ms)).value(), std::nullopt);
  sleeper->kill_group();
  // try_exit does not wait, so 143 (128 + 15) straight away requires kill_group to return only
  // after the child has ended.
  EXPECT_EQ(sleeper->try_exit().value(), std::optional<int>(128 + SIGTERM));
}

TEST(ProcessRunner, KillingEndsTheGrandchildrenToo) {
  ProcessOptions options;
  options.argv = {"/bin/sh", "-c", "sleep 30 & echo $!; wait"};
  // The pid is needed while the shell is still in wait. Line mode hands it over at once, whereas
  // output_of would sit until the stream ends.
  options.stdout_mode = OutputMode::Lines;
  auto runner = start(options);
  ASSERT_TRUE(runner);
  const auto line = runner->stdout_lines().receive(in(20s));
  ASSERT_EQ(line.status, LineChannel::Status::Line);
  const pid_t grandchild = std::stoi(line.line);

  runner->kill_group();
  // The grandchild is not ours to reap. It stays visible until its new parent collects it, so its
  // end is polled for.
  EXPECT_TRUE(wait_for([&] { return process_gone(grandchild); }));
  EXPECT_EQ(runner->stdout_lines().receive(in(20s)).status, LineChannel::Status::Closed);
}

TEST(ProcessRunner, ADaemonisedGrandchildKeepingTheOutputOpenDoesNotHoldTheReader) {
  ProcessOptions options;
  // setsid leaves our group, so killing the group does not reach it.
  options.argv = {"/bin/sh", "-c", "setsid sleep 30 & echo $!"};
  // The shell exits at once and leaves sleep behind. A background job of a script leads no group,
  // so setsid need not fork and $! stays the pid of sleep.
  auto runner = start(options);
  ASSERT_TRUE(runner);
  EXPECT_EQ(runner->wait_exit(in(20s)).value(), std::optional<int>(0));
  // The child has ended, but sleep still holds the write end, so the stream has no end yet.
  EXPECT_FALSE(runner->wait_output(in(200ms)));
  runner->kill_group();
  const std::string out = runner->take_stdout();
  ASSERT_FALSE(out.empty());
  const pid_t daemon = std::stoi(out);
  EXPECT_FALSE(process_gone(daemon));
  // The daemon is killed only after the runner is gone, so destruction has to finish while the
  // stream is still held open.
  runner.reset();
  ::kill(daemon, SIGKILL);
  EXPECT_TRUE(wait_for([&] { return process_gone(daemon); }));
}

TEST(ProcessRunner, WritingToAChildThatNeverReadsGivesUpAtTheDeadline) {
  ProcessOptions options;
  options.argv = {"/bin/sleep", "30"};
  options.pipe_stdin = true;
  auto runner = start(options);
  ASSERT_TRUE(runner);
  // 1 MiB is far more than a pipe's usual 64 KiB, so the write is bound to stall.
  auto written = runner->write_input(std::string(size_t{1} << 20, 'x'), in(300ms));
  ASSERT_FALSE(written.has_value());
  EXPECT_TRUE(written.error().timed_out);
}

TEST(ProcessRunner, WritingToAnEndedChildFailsWithEpipeAndTheProgramLivesOn) {
  // The default disposition would end this test program on the write.
  const auto previous = std::signal(SIGPIPE, SIG_DFL);
  ProcessOptions options;
  options.argv = {"/bin/true"};
  options.pipe_stdin = true;
  auto runner = start(options);
  ASSERT_TRUE(runner);
  // The read end must be closed before the write. With the child still alive, these six bytes
  // could fit in the pipe and the write would succeed.
  ASSERT_EQ(runner->wait_exit(in(20s)).value(), std::optional<int>(0));
  auto written = runner->write_input("hello\n", in(5s));
  std::signal(SIGPIPE, previous);
  ASSERT_FALSE(written.has_value());
  EXPECT_FALSE(written.error().timed_out);
  EXPECT_EQ(written.error().description, "Broken pipe");

  // A SIGPIPE held back during the write must not stay pending, or it would strike once unblocked.
  sigset_t pending;
  sigpending(&pending);
  EXPECT_EQ(sigismember(&pending, SIGPIPE), 0);
}

TEST(ProcessRunner, InputAndOutputFlowTogetherWithoutBlockingEachOther) {
  // cat echoes as it reads: 8 MiB in and out at once fill both pipes many
  // times over.
  ProcessOptions options;
  options.argv = {"/bin/cat"};
  options.pipe_stdin = true;
  options.collect_cap = size_t{16} << 20;
  auto runner = start(options);
  ASSERT_TRUE(runner);
  const std::string input(size_t{8} << 20, 'z');
  // Nothing is taken from the runner until all input is written, so it has to drain the output by
  // itself meanwhile.
  ASSERT_TRUE(runner->write_input(input, in(20s)).has_value());
  // cat ends only when its input does; without this the output wait would run into its deadline.
  runner->close_input();
  EXPECT_EQ(output_of(*runner).size(), input.size());
}

TEST(ProcessRunner, CollectedOutputKeepsItsFirstBytesCutAtACharacterBoundary) {
  const struct {
    const char* script;
    size_t cap;
    std::string expected;
  } cases[] = {
      {"printf 'abc'", 8, "abc"},
      {"printf 'abcdefgh'", 8, "abcdefgh"},
      {"printf 'abcdefghi'", 8, "abcdefgh"},
      // 好 is three bytes: one or two of them would leave broken text.
      {"printf 'abcdef\\345\\245\\275'", 8, "abcdef"},
      {"printf 'abcdefg\\345\\245\\275'", 8, "abcdefg"},
      {"printf 'abcde\\345\\245\\275z'", 8, "abcde\xE5\xA5\xBD"},
  };
  // With 'abcdef' and 好 there are nine bytes. A cap of 8 lets in two of the three, and both are
  // dropped again, leaving 6. With 'abcde' the character ends exactly at 8 and stays.
  for (const auto& c : cases) {
    ProcessOptions options;
    options.argv = {"/bin/sh", "-c", c.script};
    options.collect_cap = c.cap;
    auto runner = start(options);
    ASSERT_TRUE(runner);
    EXPECT_EQ(output_of(*runner), c.expected) << c.script;
  }

  // 20 MiB: the first 4 MiB are kept and the rest is read away, so the
  // child ends normally.
  ProcessOptions flood;
  flood.argv = {"/usr/bin/head", "-c", "20971520", "/dev/zero"};
  auto runner = start(flood);
  ASSERT_TRUE(runner);
  EXPECT_EQ(output_of(*runner).size(), size_t{4} << 20);
  // Had reading stopped at the cap, head would have blocked on a full pipe or failed on a closed
  // one.
  EXPECT_EQ(runner->wait_exit(in(20s)).value(), std::optional<int>(0));
}

TEST(ProcessRunner, LinesArriveWithTheirEndsAndOverlongOnesAreSkipped) {
  ProcessOptions options;
  options.argv = {"/bin/sh", "-c", "printf 'one\\n\\ntwo\\n'; head -c 3000 /dev/zero | tr '\\0' x; printf '\\nthree'"};
  options.stdout_mode = OutputMode::Lines;
  options.line_cap = 1000;
  auto runner = start(options);
  ASSERT_TRUE(runner);
  std::vector<std::string> lines;
  for (;;) {
    auto received = runner->stdout_lines().receive(in(20s));
    // Stops the loop on a stalled child; otherwise each time-out would add another entry and start
    // over.
    ASSERT_NE(received.status, LineChannel::Status::TimedOut);
    if (received.status == LineChannel::Status::Closed) break;
    lines.push_back(received.line);
  }
  // The 3000-byte line exceeds the cap of 1000 and disappears whole, with no fragment or stray
  // newline. The last line had no newline and gets none added.
  EXPECT_EQ(lines, (std::vector<std::string>{"one\n", "\n", "two\n", "three"}));
}

TEST(ProcessRunner, ALineReceiveTellsATimeOutFromTheEnd) {
  ProcessOptions options;
  options.argv = {"/bin/sh", "-c", "read x; echo \"$x\""};
  options.pipe_stdin = true;
  options.stdout_mode = OutputMode::Lines;
  auto runner = start(options);
  ASSERT_TRUE(runner);
  // read blocks until input comes, so nothing can have been printed. The time-out must also leave
  // the channel usable for the next receive.
  EXPECT_EQ(runner->stdout_lines().receive(in(100ms)).status, LineChannel::Status::TimedOut);
  ASSERT_TRUE(runner->write_input("hi\n", in(20s)).has_value());
  const auto line = runner->stdout_lines().receive(in(20s));
  EXPECT_EQ(line.status, LineChannel::Status::Line);
  EXPECT_EQ(line.line, "hi\n");
  EXPECT_EQ(runner->stdout_lines().receive(in(20s)).status, LineChannel::Status::Closed);
}

TEST(ProcessRunner, DestroyingARunningChildEndsItsGroupEvenWhenItIgnoresTerm) {
  pid_t leader = -1;
  pid_t grandchild = -1;
  {
    ProcessOptions options;
    // An ignored signal stays ignored across fork and exec, so sleep ignores TERM as well. The
    // trap comes before the echo, so once the pid has been read it is surely in place.
    options.argv = {"/bin/sh", "-c", "trap '' TERM; sleep 30 & echo $!; wait"};
    options.pipe_stdin = true;
    options.stdout_mode = OutputMode::Lines;
    auto runner = start(options);
    ASSERT_TRUE(runner);
    leader = runner->pid();
    const auto line = runner->stdout_lines().receive(in(20s));
    ASSERT_EQ(line.status, LineChannel::Status::Line);
    grandchild = std::stoi(line.line);
  }
  // The leader is our own child and must already be reaped when the destructor returns, so this
  // check does not poll. The grandchild is reaped elsewhere and may take a moment.
  EXPECT_TRUE(process_gone(leader));
  EXPECT_TRUE(wait_for([&] { return process_gone(grandchild); }));
}

TEST(ProcessEnvironment, OneVariableIsReplacedAndTheRestKept) {
  ::setenv("VEMORA_RUNNER_TEST", "old", 1);
  // The new value contains "=" itself, so only the first one in an entry separates name from
  // value.
  const auto env = environment_with("VEMORA_RUNNER_TEST", "new=1");
  ::unsetenv("VEMORA_RUNNER_TEST");
  // Exactly one entry may remain: with an old one beside it, which of the two a child sees would
  // depend on how it searches.
  EXPECT_EQ(std::count(env.begin(), env.end(), "VEMORA_RUNNER_TEST=new=1"), 1);
  EXPECT_EQ(std::count(env.begin(), env.end(), "VEMORA_RUNNER_TEST=old"), 0);
  EXPECT_EQ(std::count_if(env.begin(), env.end(), [](const std::string& e) { return e.starts_with("PATH="); }), 1);
}

}  // namespace
}  // namespace vemora

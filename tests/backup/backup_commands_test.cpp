// export_data, import_preview, import_commit and delete_data as the page
// calls them: dialogs answered by the recording shell, the store on a file
// system that can fail at any step.

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "app/command_fixture.h"
#include "backup/backup_commands.h"
#include "backup/backup_file.h"
#include "backup/dialog_answer.h"
#include "backup/pre_import_copy.h"
#include "core/scoped_time_zone.h"

namespace vemora {
namespace backup_commands_test {

// Drives the four backup commands through the fixture's command table and compares three views of
// the result: the data in memory, the store file on disk, and the files left beside it. A round
// trip usually starts in backup_file, which writes an edited backup of the current data, goes
// through a queued dialog answer and import_preview, and ends in import_commit. Preview leaves a
// pending import in the shared host state, and a commit that gets past its argument checks uses it
// up, so each further commit needs a new preview. Failure tests take the memory and file contents
// first and expect them unchanged afterwards.
constexpr int64_t kNow = 1'741'600'000'000;

// Start and end are equal, so the event has no length. An empty note leaves the optional unset
// instead of storing an empty text, so passing no note and passing "" build the same event.
CareEvent event(std::string id, int64_t start, std::string note = "") {
  CareEvent e;
  e.id = std::move(id);
  e.types = {CareType::Water};
  e.start_time = start;
  e.end_time = start;
  if (!note.empty()) e.note = note;
  return e;
}

// The entry id is built from the event id, so an entry made again for the same event carries the
// same id: event "a" gives "a:water:energy" with source "a:water". The merge test relies on this
// to expect no doubled rewards.
RewardEntry reward(const std::string& event_id) {
  return RewardEntry{.id = event_id + ":water:energy", .kind = RewardKind::Energy, .amount = 3,
                     .source_event_id = event_id + ":water", .created_at = 1};
}

// The stream is a temporary that closes at the end of the statement, so the whole text is in the
// file before the caller goes on. Binary mode keeps the bytes as given, which the byte-order mark
// and GBK inputs need.
void write_text(const std::filesystem::path& path, std::string_view text) {
  std::ofstream(path, std::ios::binary) << text;
}

// The mask keeps only the nine permission bits, so the result compares directly with 0600 or 0700.
// stat follows links, so for a link this would be the mode of its target.
unsigned mode_of(const std::filesystem::path& path) {
  struct stat st {};
  EXPECT_EQ(::stat(path.c_str(), &st), 0) << path;
  return st.st_mode & 0777;
}

// Parsing runs with exceptions off, so a reply that is not JSON becomes a discarded value. That
// fails the array check with the reply text shown and yields an empty list rather than ending the
// test by a throw.
std::vector<std::string> texts_of(const std::string& json_text) {
  const nlohmann::json v = nlohmann::json::parse(json_text, nullptr, false);
  EXPECT_TRUE(v.is_array()) << json_text;
  return v.is_array() ? v.get<std::vector<std::string>>() : std::vector<std::string>{};
}

// Every test starts with the same two events "a" and "b", one reward for each, and both secrets
// filled in. Tests that expect counts such as three events or three ledger entries build on these
// two.
class BackupCommands : public testing::CommandFixture<> {
 protected:
  void SetUp() override {
    // The store is created one day (86,400,000 ms) before the clock's current time, and both
    // events fall in the last five seconds before it.
    start({.now = kNow, .created = kNow - 86'400'000}, [](StoreData& d) {
      d.settings.ai.api_key = "sk-live";
      d.settings.ai.agent_token = "tok-live";
      d.events = {event("a", kNow - 5000), event("b", kNow - 4000)};
      d.ledger = {reward("a"), reward("b")};
    }, [](CommandTable& table, Host& host) { add_backup_commands(table, host); });
  }

  // Answers are queued ahead of the command that opens the dialog. With nothing queued the dialog
  // reads as closed by the user, which the cancellation tests use.
  void answer_dialog(std::optional<std::filesystem::path> path) { shell_.desktop().queue_dialog_answer(std::move(path)); }

  // A backup of the local data with `change` made to it, written to a file.
  std::filesystem::path backup_file(const std::function<void(BackupData&)>& change, std::string name = "in.json") {
    // The change is applied after the payload is built, so it can set fields to values the local
    // store does not have, such as a foreign maker tag. The export time is one second before kNow.
    // Without another name each call overwrites in.json.
    BackupPayload p = build_backup_payload(data(), kNow - 1000);
    change(p.data);
    std::string text;
    EXPECT_TRUE(write_backup_json(p, text));
    const std::filesystem::path path = dir_ / name;
    write_text(path, text);
    return path;
  }

  // A failed preview rejects with a JSON array of messages instead of one plain text, so this goes
  // through call and texts_of rather than error.
  std::vector<std::string> preview_errors() {
    auto reply = call("import_preview", "{}");
    EXPECT_EQ(reply->state(), ReplyState::Rejected) << reply->text();
    return texts_of(reply->text());
  }

  bool pending() {
    // The host state is reached only inside the callback, so the answer is carried out through a
    // local. Nothing is changed here.
    bool has = false;
    change_state([&](HostState& s) { has = s.backup.pending_import.has_value(); });
    return has;
  }

  // The folder of pre-import copies lies beside the store file, not beside the backup the user
  // picked.
  std::filesystem::path backups() const { return path().parent_path() / "backups"; }
};

// ------------------------------------------------------------------ export

TEST_F(BackupCommands, ExportWritesAPrivateFileWithBlankSecrets) {
  // The file exists beforehand with 100,000 bytes. Any of them left after the new text would make
  // parse_backup fail below, as text after the document is not accepted.
  const std::filesystem::path target = dir_ / "my.json";
  write_text(target, std::string(100'000, 'x'));  // an older, longer file is replaced whole
  answer_dialog(target);
  // The reply is only the file's name, without the folder the user chose.
  EXPECT_EQ(snapshot("export_data"), "my.json");

  const std::string text = testing::slurp(target);
  // write_text created the file with the process's default mode, so 0600 shows that the export
  // sets the mode itself and does not inherit it from the file it replaces.
  EXPECT_EQ(mode_of(target), 0600u);
  EXPECT_EQ(text.find("sk-live"), std::string::npos);
  EXPECT_EQ(text.find("tok-live"), std::string::npos);
  auto back = parse_backup(text);
  ASSERT_TRUE(back);
  EXPECT_EQ(back->exported_at, kNow);
  EXPECT_EQ(back->data.events, data().events);
  // Nothing else is left in the folder.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir_.path()), {}), 2);  // my.json + the data folder

  const std::vector<RecordedDialog> dialogs = shell_.desktop().dialogs();
  ASSERT_EQ(dialogs.size(), 1u);
  EXPECT_EQ(dialogs[0].kind, DialogKind::Save);
  EXPECT_EQ(dialogs[0].options, (DialogOptions{{FileFilter{"Vemora 备份", {"json"}}}, "vemora-backup.json"}));
  // An export does not count as a backup in the store: last_backup_at stays unset here, whereas an
  // import commit sets it.
  EXPECT_FALSE(data().last_backup_at);
}

// The machines the store ran on, their tags and fingerprints, stay on this
// computer: an export writes only the tag in use, and a replace, a merge
// and a deletion of everything keep the list as it was.
TEST_F(BackupCommands, EveryMachinesTagStaysOnThisComputer) {
  // Each fingerprint is computed from a machine id together with its tag, so the list holds
  // realistic values that the export text can be searched for.
  const std::vector<MachineTag> machines = {
      MachineTag{"k3f9a2qz", *machine_fingerprint("0123456789abcdef0123456789abcdef", "k3f9a2qz")},
      MachineTag{"m7x2p0ab", *machine_fingerprint("fedcba9876543210fedcba9876543210", "m7x2p0ab")}};
  change_store([&](StoreData& d) {
    d.maker_tag = "m7x2p0ab";
    d.machine_tags = machines;
  });

  const std::filesystem::path target = dir_ / "out.json";
  answer_dialog(target);
  EXPECT_EQ(snapshot("export_data"), "out.json");
  const std::string text = testing::slurp(target);
  // The tag is searched for with its quotes, so it has to be a whole JSON string. It is the one in
  // use; the list and both fingerprints must be absent.
  EXPECT_NE(text.find("\"m7x2p0ab\""), std::string::npos);
  EXPECT_EQ(text.find("machineTags"), std::string::npos);
  for (const MachineTag& machine : machines) EXPECT_EQ(text.find(machine.fingerprint), std::string::npos);

  for (const char* mode : {"replace", "merge"}) {
    SCOPED_TRACE(mode);
    // The backup claims another writer's tag, which makes a commit that copied it into the store
    // visible in both modes.
    answer_dialog(backup_file([](BackupData& d) { d.maker_tag = "z9z9z9z9"; }));
    snapshot("import_preview");
    snapshot("import_commit", std::string(R"({"mode": ")") + mode + "\"}");
    EXPECT_EQ(on_disk().maker_tag, "m7x2p0ab");
    EXPECT_EQ(on_disk().machine_tags, machines);
  }

  snapshot("delete_data", R"({"scope": "all"})");
  EXPECT_EQ(on_disk().maker_tag, "m7x2p0ab");
  EXPECT_EQ(on_disk().machine_tags, machines);
}

TEST_F(BackupCommands, ExportFailuresWriteNothingAndChangeNothing) {
  // Taken before the first failure and compared once after the last, so one comparison covers all
  // four failed exports.
  const std::string before = memory();
  EXPECT_EQ(error("export_data"), "已取消导出");  // nothing queued: the user closed it

  // The parent folder does not exist. The directory count further down also shows that the failed
  // export did not create it.
  answer_dialog(dir_ / "missing" / "b.json");
  EXPECT_TRUE(error("export_data").starts_with("写入失败："));

  const std::filesystem::path target = dir_ / "kept.json";
  write_text(target, "old");
  // The rename is the step that puts the new text in place. Failing it shows that the old file is
  // untouched until then and that the temporary file is removed afterwards.
  fs_.fail(testing::FsOp::Rename);
  answer_dialog(target);
  EXPECT_TRUE(error("export_data").starts_with("写入失败："));
  EXPECT_EQ(testing::slurp(target), "old");
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir_.path()), {}), 2);  // no temporary left
  fs_.heal_all();

  // A relative path would depend on the process's working directory, so it is refused with its own
  // message before anything is written.
  answer_dialog(std::filesystem::path("relative.json"));
  EXPECT_TRUE(error("export_data").starts_with("所选位置不是本地文件路径"));

  EXPECT_EQ(memory(), before);
  EXPECT_EQ(snapshot_events(), 0u);

  answer_dialog(target);  // and a later export works
  EXPECT_EQ(snapshot("export_data"), "kept.json");
}

TEST(DialogAnswer, ADroppedCallbackReadsAsClosedAndTheFirstAnswerCounts) {
  {
    // The only callback is destroyed without being called, and wait still has to return. Without
    // that, a dialog torn down unanswered would leave the command blocked.
    DialogAnswer answer;
    { DialogCallback dropped = answer.callback(); }
    EXPECT_EQ(answer.wait().outcome, DialogAnswer::Outcome::Closed);
  }
  {
    DialogAnswer answer;
    DialogCallback cb = answer.callback();
    // The path comes first and the dismissal second, from another thread, so wait has to keep the
    // first answer whichever way the threads interleave.
    std::thread dialog([cb] { cb(std::filesystem::path("/x/y.json")); cb(std::nullopt); });
    const DialogAnswer::Result got = answer.wait();
    // The thread must be joined before the block ends, as destroying a joinable std::thread
    // terminates the program. It follows wait, so the answer is really awaited across threads.
    dialog.join();
    EXPECT_EQ(got.outcome, DialogAnswer::Outcome::Chosen);
    EXPECT_EQ(got.path, "/x/y.json");
  }
}

// ----------------------------------------------------------------- preview

TEST_F(BackupCommands, PreviewCountsAndKeepsTheBackupPending) {
  // The summary shows local wall-clock time, so the zone is fixed: kNow is 09:46:40 UTC, and event
  // "b", four seconds earlier, reads 17:46 in Shanghai.
  const testing::ScopedTimeZone zone("Asia/Shanghai");
  answer_dialog(backup_file([](BackupData& d) {
    d.events[1].note = "改过";
    d.events.push_back(event("c", kNow - 3000));
    d.settings.nickname = "远方";
  }));
  const nlohmann::json p = snapshot("import_preview");
  // The three events split by id into one new ("c") and two duplicates ("a" and "b"). A conflict
  // is a duplicate whose content differs, so "b" with its changed note counts in both of the last
  // two figures: 1 + 2 = 3, with 1 in conflict.
  EXPECT_EQ(p["eventCount"], 3);
  EXPECT_EQ(p["newEventCount"], 1);
  EXPECT_EQ(p["duplicateEventCount"], 2);
  EXPECT_EQ(p["conflictEventCount"], 1);
  EXPECT_EQ(p["nickname"], "远方");
  EXPECT_EQ(p["conflicts"][0]["id"], "b");
  EXPECT_EQ(p["conflicts"][0]["localSummary"], "喝水 · 03-10 17:46");
  EXPECT_TRUE(pending());
  EXPECT_EQ(shell_.desktop().dialogs().at(0).options, (DialogOptions{{FileFilter{"Vemora 备份", {"json"}}}, ""}));
}

TEST_F(BackupCommands, AFailedOrCancelledPreviewKeepsTheEarlierPendingImport) {
  // This import stays pending through all the failures below. The merge at the end must bring in
  // its event "good", which shows that none of them replaced or cleared it.
  answer_dialog(backup_file([](BackupData& d) { d.events.push_back(event("good", kNow)); }, "good.json"));
  snapshot("import_preview");

  const std::filesystem::path bom = dir_ / "bom.json";
  write_text(bom, "\xEF\xBB\xBF{}");
  const std::filesystem::path legacy = dir_ / "legacy.json";
  write_text(legacy, "{\"app\": \"\xC4\xE3\xBA\xC3\"}");  // GBK, not UTF-8
  const std::filesystem::path huge = dir_ / "huge.json";
  write_text(huge, "");
  // One byte past the limit is enough for a refusal. Growing the file by resize leaves a hole, so
  // the test needs no real disk space on file systems with sparse files.
  std::filesystem::resize_file(huge, kMaxBackupFileBytes + 1);  // sparse: nothing is written
  const std::filesystem::path bad = dir_ / "bad.json";
  write_text(bad, R"({"schema": 3, "app": "other", "data": {}})");

  // An empty expected list means one message of which only the start is checked, because the rest
  // comes from the system. In the "bad" case the app and all five missing sections are reported
  // together, while the accepted schema 3 adds no message.
  const std::vector<std::pair<std::optional<std::filesystem::path>, std::vector<std::string>>> cases = {
      {std::nullopt, {"已取消导入"}},
      {bom, {"文件不是有效的 JSON，可能已损坏。"}},
      {huge, {"读取文件失败：文件超过 320 MiB"}},
      {bad, {"不是 Vemora 的备份文件。", "缺少 events 列表。", "缺少 ledger 列表。", "缺少 segments 列表。",
             "缺少设置内容。", "缺少关怀进度内容。"}},
      {dir_ / "gone.json", {}},
  };
  for (const auto& [path, expected] : cases) {
    // For the case without a path nothing is queued, which is how the closed dialog is produced.
    if (path) answer_dialog(*path);
    const std::vector<std::string> got = preview_errors();
    if (expected.empty()) {
      ASSERT_EQ(got.size(), 1u);
      EXPECT_TRUE(got[0].starts_with("读取文件失败：")) << got[0];
    } else {
      EXPECT_EQ(got, expected);
    }
  }
  answer_dialog(legacy);
  const std::vector<std::string> legacy_errors = preview_errors();
  ASSERT_EQ(legacy_errors.size(), 1u);
  EXPECT_TRUE(legacy_errors[0].starts_with("读取文件失败：")) << legacy_errors[0];

  snapshot("import_commit", R"({"mode": "merge"})");
  EXPECT_EQ(data().events.back().id, "good");
}

// ------------------------------------------------------------------ commit

TEST_F(BackupCommands, CommitMergesAfterACheckedCopyOfTheDataBefore) {
  // Undo and charge are set so that their absence in the snapshot after the commit means
  // something: both refer to data from before the import.
  change_state([](HostState& s) {
    s.care.undo = UndoEntry{};
    s.care.charge = ChargeRecord{};
  });
  const StoreData before = data();
  answer_dialog(backup_file([](BackupData& d) {
    d.events[0].note = "备份里的";
    d.events.push_back(event("c", kNow - 3000));
    d.ledger.push_back(reward("c"));
  }));
  snapshot("import_preview");
  // The clock moves between preview and commit, so a last_backup_at or a file name taken from the
  // preview's time would differ by 10 ms and fail.
  clock_.set_ms(kNow + 10);

  // The backup changed the note of "a", a conflict that conflictMode settles for all conflicts at
  // once, so no list of choices is needed.
  const nlohmann::json snap = snapshot("import_commit", R"({"mode": "merge", "conflictMode": "useImport"})");
  EXPECT_TRUE(snap["undo"].is_null());
  EXPECT_TRUE(snap["charge"].is_null());
  EXPECT_EQ(snap["backup"]["lastBackupAt"], kNow + 10);
  EXPECT_EQ(snap["backup"]["writable"], true);
  EXPECT_FALSE(pending());

  // Read from the file and compared with memory, so a commit that updated only one of the two
  // would fail.
  const StoreData after = on_disk();
  EXPECT_EQ(after.events, data().events);
  EXPECT_EQ(after.ledger, data().ledger);
  ASSERT_EQ(after.events.size(), 3u);
  EXPECT_EQ(after.events[0].note, "备份里的");
  EXPECT_EQ(after.events[0].source, EventSource::Import);
  // The backup brings three entries, two of them already in the ledger under the same ids. The
  // merge must give three, not five.
  EXPECT_EQ(after.ledger.size(), 3u);
  EXPECT_EQ(after.last_backup_at, kNow + 10);

  // The copy holds the data before, secrets blank, and is private.
  const std::filesystem::path copy = backups() / ("pre-import-" + std::to_string(kNow + 10) + ".json");
  EXPECT_EQ(after.last_backup_path, copy.string());
  EXPECT_EQ(mode_of(backups()), 0700u);
  EXPECT_EQ(mode_of(copy), 0600u);
  auto kept = parse_backup(testing::slurp(copy));
  ASSERT_TRUE(kept);
  // The copy holds the two events as they were before the merge, so the user could import it to go
  // back. The blank key means the secrets are not part of that.
  EXPECT_EQ(kept->data.events, before.events);
  EXPECT_EQ(kept->data.settings.ai.api_key, "");

  // A successful commit uses the pending import up, so repeating it cannot merge twice.
  EXPECT_EQ(error("import_commit", R"({"mode": "merge"})"), "没有待导入的备份，请重新选择文件");
}

TEST_F(BackupCommands, ASecondCopyInTheSameMillisecondGetsItsOwnName) {
  // The clock stands still through all three rounds, so each copy wants the same name. The first
  // takes the plain one and the next two count up with -1 and -2; no earlier copy is overwritten.
  for (int round = 0; round < 3; ++round) {
    answer_dialog(backup_file([](BackupData&) {}));
    snapshot("import_preview");
    snapshot("import_commit", R"({"mode": "merge"})");
  }
  const std::string stem = "pre-import-" + std::to_string(kNow);
  for (const std::string& name : {stem + ".json", stem + "-1.json", stem + "-2.json"}) {
    EXPECT_TRUE(std::filesystem::exists(backups() / name)) << name;
  }
  // The store names the newest copy, with its suffix, and not the plain name.
  EXPECT_EQ(data().last_backup_path, (backups() / (stem + "-2.json")).string());
}

// The copy goes only into a real folder of ours: no link at the folder's
// name or at the temporary copy's name leads it elsewhere, and what killed
// imports left half written goes before the next copy.
TEST_F(BackupCommands, TheCopyIsWrittenOnlyIntoItsOwnFolderAndClearsKilledCopies) {
  const std::filesystem::path elsewhere = dir_ / "elsewhere";
  std::filesystem::create_directories(elsewhere);
  const std::filesystem::path victim = dir_ / "victim.txt";
  write_text(victim, "the user's own file");

  // The folder a link to another: refused, and nothing is written anywhere.
  std::filesystem::create_symlink(elsewhere, backups());
  const std::string memory_before = memory();
  const std::string file_before = testing::slurp(path());
  answer_dialog(backup_file([](BackupData& d) { d.events.push_back(event("new", kNow)); }));
  snapshot("import_preview");
  EXPECT_EQ(error("import_commit", R"({"mode": "replace"})"),
            "保存当前快照失败，导入已取消：创建备份目录失败：" + backups().string() + " 不是文件夹");
  EXPECT_TRUE(std::filesystem::is_empty(elsewhere));
  EXPECT_EQ(memory(), memory_before);
  EXPECT_EQ(testing::slurp(path()), file_before);
  // std::filesystem::remove deletes the link itself, not the folder it points to, so the name is
  // free for a real folder.
  std::filesystem::remove(backups());

  // Temporary copies of killed imports, a link at this copy's temporary
  // name, and what must stay.
  std::filesystem::create_directories(backups());
  // The stale name is stamped one second before kNow, and the other is exactly the temporary name
  // the next copy will use. A write through that link would overwrite the user's own file.
  const std::string stale = ".pre-import-1741599999000.json.tmp";
  const std::string ours = ".pre-import-" + std::to_string(kNow) + ".json.tmp";
  write_text(backups() / stale, "half a store");
  std::filesystem::create_symlink(victim, backups() / ours);
  // Each name misses one part of the temporary pattern: a finished older copy has no leading dot
  // or .tmp, notes.tmp lacks the prefix, and the last one lacks the .tmp ending. Clearing by a
  // looser pattern would delete one of them.
  const std::vector<std::string> kept = {"pre-import-1741599999000.json", "notes.tmp", ".pre-import-x.json"};
  for (const std::string& name : kept) write_text(backups() / name, "kept");

  // The refused commit used up its import, so the file has to be chosen again.
  answer_dialog(backup_file([](BackupData& d) { d.events.push_back(event("new", kNow)); }));
  snapshot("import_preview");
  snapshot("import_commit", R"({"mode": "replace"})");
  EXPECT_EQ(testing::slurp(victim), "the user's own file");
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(backups())) {
    names.push_back(entry.path().filename().string());
  }
  // Directory iteration has no defined order, so both lists are sorted before they are compared.
  // Equality also shows that the stale file and the planted link are gone.
  std::sort(names.begin(), names.end());
  std::vector<std::string> expected = kept;
  expected.push_back("pre-import-" + std::to_string(kNow) + ".json");
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(names, expected);
  EXPECT_EQ(on_disk().last_backup_path, (backups() / ("pre-import-" + std::to_string(kNow) + ".json")).string());
}

TEST_F(BackupCommands, ChoiceAndArgumentErrors) {
  // Only event "a" differs from the local data, so the pending import has exactly one conflict for
  // the choices below.
  answer_dialog(backup_file([](BackupData& d) { d.events[0].note = "x"; }));
  snapshot("import_preview");

  // Argument errors come before the command: the import stays pending.
  const std::vector<std::pair<std::string, std::string>> argument_errors = {
      {R"({})", "mode"},
      {R"({"mode": 1})", "mode"},
      {R"({"mode": "merge", "conflictChoices": [{"id": "a", "id": "b", "mode": "skip"}]})", "duplicate field"},
      {R"({"mode": "merge", "conflictChoices": [["a", "skip", "more"]]})", "fewer elements"},
      {R"({"mode": "merge", "conflictChoices": ["a"]})", "struct ConflictChoice"},
  };
  for (const auto& [args, named] : argument_errors) {
    const std::string e = error("import_commit", args);
    EXPECT_NE(e.find("import_commit"), std::string::npos) << e;
    EXPECT_NE(e.find(named), std::string::npos) << e;
    EXPECT_TRUE(pending()) << args;
  }

  // This call has well-formed arguments and so reaches the command. It answers "b", which is not
  // in conflict, and leaves "a" open, so the merge is refused before any copy is made.
  const std::string before = memory();
  EXPECT_EQ(error("import_commit", R"({"mode": "merge", "conflictChoices": [["b", "skip"]]})"),
            "请先逐条处理导入冲突。");
  EXPECT_FALSE(pending());  // consumed whatever the outcome
  EXPECT_EQ(memory(), before);
  EXPECT_FALSE(std::filesystem::exists(backups()));

  // The array form and a missing key reading as "".
  EXPECT_EQ(preview_errors(), std::vector<std::string>{"已取消导入"});
  answer_dialog(backup_file([](BackupData& d) { d.events[0].note = "x"; }));
  snapshot("import_preview");
  // Without "mode" the choice reads as an empty text, which is none of the three known values.
  // That is the command's own error and not an argument error, so it uses up the import and a new
  // preview follows.
  EXPECT_EQ(error("import_commit", R"({"mode": "merge", "conflictChoices": [{"id": "a"}]})"),
            "冲突选项只能是保留本机、使用导入或跳过");
  answer_dialog(backup_file([](BackupData& d) { d.events[0].note = "x"; }));
  snapshot("import_preview");
  snapshot("import_commit", R"({"mode": "merge", "conflictChoices": [["a", "useImport"]]})");
  EXPECT_EQ(data().events[0].note, "x");
}

// What the program exports it imports back: texts past the bounds the
// commands apply today, kept from before those bounds, leave with the backup
// and come back with it.
TEST_F(BackupCommands, AStoresOwnBackupComesBackWithTextsFromBeforeTheBounds) {
  // Four characters plus 296 give an id of 300, and the note has 3,000. The reward's id and source
  // are built from the long id, so the ledger carries such texts too.
  const std::string old_id = "evt_" + std::string(296, 'i');
  const std::string old_note(3000, 'n');
  change_store([&](StoreData& d) {
    d.events.push_back(event(old_id, kNow - 3000, old_note));
    d.ledger.push_back(reward(old_id));
  });
  const std::vector<CareEvent> events = data().events;
  const std::vector<RewardEntry> ledger = data().ledger;
  answer_dialog(dir_ / "mine.json");
  EXPECT_EQ(snapshot("export_data"), "mine.json");
  // Clearing the history makes every event of the backup new, so the merge must take all three
  // from the file and cannot keep the local ones.
  snapshot("delete_data", R"({"scope": "history"})");
  ASSERT_TRUE(data().events.empty());

  answer_dialog(dir_ / "mine.json");
  const nlohmann::json preview = snapshot("import_preview");
  EXPECT_EQ(preview["eventCount"], 3);
  EXPECT_EQ(preview["newEventCount"], 3);
  snapshot("import_commit", R"({"mode": "merge"})");
  std::vector<CareEvent> back = data().events;
  // The sources are set back before the comparison, since the import marks them. All events here
  // come from the same helper and share one source, so the first one's value fits them all.
  for (CareEvent& e : back) e.source = events.front().source;  // an import marks what the user made
  EXPECT_EQ(back, events);
  EXPECT_EQ(data().ledger, ledger);
}

// The commit's choices are bounded by the conflicts of the pending import:
// one more is refused as a bad argument, and a body of thousands is refused
// while it is parsed, before it is built; the import stays pending. Without
// a pending import no choice at all is taken.
TEST_F(BackupCommands, ChoicesPastThePendingConflictsAreRefusedAsArguments) {
  answer_dialog(backup_file([](BackupData& d) { d.events[0].note = "x"; }));
  snapshot("import_preview");

  // Builds 100,000 choices joined by commas, with none before the first, so the body is valid JSON
  // and can be refused only for its size.
  std::string many = R"({"mode": "merge", "conflictChoices": [)";
  for (int i = 0; i < 100'000; ++i) many += std::string(i == 0 ? "" : ",") + R"({"id": "a", "mode": "skip"})";
  many += "]}";
  struct Case {
    std::string args;
    std::string said;
  };
  // In the first case both choices name "a", the one real conflict, so the count alone decides: 2
  // against 1. The second is stopped by a bound on parsed values, before the choices could be
  // counted.
  const std::vector<Case> cases = {
      {R"({"mode": "merge", "conflictChoices": [["a", "skip"], ["a", "useImport"]]})", "2 choices for 1 conflicts"},
      {many, "more than 67 values"},
  };
  for (const Case& c : cases) {
    const std::string e = error("import_commit", c.args);
    EXPECT_TRUE(e.starts_with("invalid args `conflictChoices` for command `import_commit`")) << e;
    EXPECT_NE(e.find(c.said), std::string::npos) << e;
    EXPECT_TRUE(pending());
  }

  snapshot("import_commit", R"({"mode": "merge", "conflictChoices": [["a", "useImport"]]})");
  EXPECT_EQ(data().events[0].note, "x");
  // With nothing pending the limit is zero, so even one choice is a bad argument. An empty list
  // stays within that limit, reaches the command and gets its own message about the missing
  // import.
  const std::string e = error("import_commit", R"({"mode": "merge", "conflictChoices": [["a", "skip"]]})");
  EXPECT_NE(e.find("1 choices for 0 conflicts"), std::string::npos) << e;
  EXPECT_EQ(error("import_commit", R"({"mode": "merge", "conflictChoices": []})"), "没有待导入的备份，请重新选择文件");
}

// Replacing takes the backup's events as they are: two of one id would be
// one event to every later command, and deleting it would take both.
TEST_F(BackupCommands, ReplaceRefusesABackupWhoseEventsShareAnId) {
  answer_dialog(backup_file([](BackupData& d) {
    // The repeated ids are not next to each other and their notes differ, so neither a check of
    // neighbours nor one of whole events would find them.
    d.events = {event("dup", kNow - 3000), event("solo", kNow - 2000), event("dup", kNow - 1000, "第二条")};
  }));
  snapshot("import_preview");
  const std::string before = memory();
  EXPECT_EQ(error("import_commit", R"({"mode": "replace"})"), "备份中有编号重复的关怀记录「dup」，无法替换导入");
  EXPECT_EQ(memory(), before);
  // No backup folder exists, so the ids are checked before the pre-import copy is written. The
  // import is used up all the same.
  EXPECT_FALSE(std::filesystem::exists(backups()));
  EXPECT_FALSE(pending());

  // Distinct ids replace as before.
  answer_dialog(backup_file([](BackupData& d) { d.events = {event("x", kNow - 3000), event("y", kNow - 2000)}; }));
  snapshot("import_preview");
  snapshot("import_commit", R"({"mode": "replace"})");
  ASSERT_EQ(data().events.size(), 2u);
  EXPECT_EQ(data().events[1].id, "y");
}

// Each step of the copy and of the save, made to fail: memory and the store
// file stay exactly as they were, and the error says which step it was.
TEST_F(BackupCommands, AFailureAtAnyStepLeavesMemoryAndTheStoreFileAlone) {
  const std::string copy_name = "pre-import-" + std::to_string(kNow) + ".json";
  struct Case {
    testing::FsOp op;
    std::string name;
    std::string prefix;
  };
  // The cases follow the order of a commit: make the folder, write the hidden temporary copy,
  // rename it without replacing, sync the folder, read the copy back, then write and rename the
  // store file. The first five say the import was cancelled, the last two that it was rolled back.
  const std::vector<Case> cases = {
      {testing::FsOp::CreateFolders, "backups", "保存当前快照失败，导入已取消：创建备份目录失败："},
      {testing::FsOp::Write, "." + copy_name + ".tmp", "保存当前快照失败，导入已取消：写入快照失败："},
      {testing::FsOp::RenameNoReplace, "." + copy_name + ".tmp", "保存当前快照失败，导入已取消：写入快照失败："},
      {testing::FsOp::SyncFolder, "backups", "保存当前快照失败，导入已取消：写入快照失败："},
      {testing::FsOp::Read, copy_name, "保存当前快照失败，导入已取消：快照校验失败："},
      {testing::FsOp::Write, "mora-vi.tmp", "保存导入结果失败，已回滚：写入失败："},
      {testing::FsOp::Rename, "mora-vi.json", "保存导入结果失败，已回滚："},
  };
  const std::string memory_before = memory();
  const std::string file_before = testing::slurp(path());
  for (const Case& c : cases) {
    answer_dialog(backup_file([](BackupData& d) { d.events.push_back(event("new", kNow)); }));
    snapshot("import_preview");
    // The fault is tied to a file name as well as an operation. Write occurs for both the copy and
    // the store, so without the name the store's case would already fail at the copy.
    fs_.fail(c.op, std::errc::io_error, c.name);
    const std::string e = error("import_commit", R"({"mode": "replace"})");
    fs_.heal_all();
    EXPECT_TRUE(e.starts_with(c.prefix)) << e;
    EXPECT_EQ(memory(), memory_before) << c.prefix;
    EXPECT_EQ(testing::slurp(path()), file_before) << c.prefix;
    EXPECT_FALSE(pending());
    EXPECT_EQ(snapshot_events(), 0u);
    // A finished copy left by one round would push the next one to a "-1" name, and a fault aimed
    // at the plain name would then miss it.
    std::filesystem::remove_all(backups());
  }
}

// ---------------------------------------------------------------- deletion

TEST_F(BackupCommands, EachScopeDeletesItsTable) {
  // Fills the tables that the scopes treat differently, in the store and in the host state. It
  // runs before each deletion, so what the first one cleared is there again for the second.
  const auto seed = [this] {
    change_store([](StoreData& d) {
      d.segments = {ActivitySegment{.id = "s"}};
      d.rhythm.fired = {"x"};
      d.rhythm.last_notify_at = 5;
      d.context.slots = {ContextSlotAggregate{.date = "d"}};
      d.context.weights.samples = 3;
      d.away = AwaySession{.id = "away"};
      d.guide = GuideSession{.id = "guide"};
      d.runtime.paused = true;
      d.care.items[CareType::Water].last_confirmed_at = 1;
      d.pet.daily = {DailyEvent{.id = "life_1", .kind = "life"}, DailyEvent{.id = "care_a", .kind = "care"},
                     DailyEvent{.id = "wish_1", .kind = "wish"}};
      d.goals = {Goal{.id = "g"}};
    });
    change_state([](HostState& s) {
      s.care.undo = UndoEntry{};
      s.care.prompt = CarePrompt{};
      s.presence.context_signals.timing_cue = "afterMeeting";
    });
  };

  // Activity goes first because it keeps events and guide. History removes them, and the seed does
  // not put the events back.
  seed();
  snapshot("delete_data", R"({"scope": "activity"})");
  StoreData d = on_disk();
  EXPECT_TRUE(d.segments.empty());
  EXPECT_EQ(d.rhythm, RhythmState{});
  EXPECT_TRUE(d.context.slots.empty());
  // The slots are removed but the learned weights stay, so this scope must not reset the whole
  // context record.
  EXPECT_EQ(d.context.weights.samples, 3u);
  EXPECT_FALSE(d.away);
  EXPECT_TRUE(d.guide);
  EXPECT_EQ(d.events.size(), 2u);
  EXPECT_TRUE(d.runtime.paused);
  change_state([](HostState& s) {
    EXPECT_FALSE(s.care.undo);
    EXPECT_FALSE(s.care.prompt);
    EXPECT_EQ(s.presence.context_signals, default_context_signals());
  });

  seed();
  // The clock moves so that the rebuilt care state can be told apart: it must start from the time
  // of the deletion, kNow + 5, using the settings that are kept.
  clock_.set_ms(kNow + 5);
  snapshot("delete_data", R"({"scope": "history"})");
  d = on_disk();
  EXPECT_TRUE(d.events.empty());
  EXPECT_TRUE(d.ledger.empty());
  EXPECT_TRUE(d.segments.empty());
  EXPECT_FALSE(d.guide);
  EXPECT_TRUE(d.away);  // an open away record stays
  EXPECT_EQ(d.runtime, RuntimeState{});
  EXPECT_EQ(d.care, care_state_from_settings(kNow + 5, d.settings.care));
  // Only the entry of kind "care" goes, since it tells of a deleted event. The other two keep
  // their order.
  ASSERT_EQ(d.pet.daily.size(), 2u);
  EXPECT_EQ(d.pet.daily[0].id, "life_1");
  EXPECT_EQ(d.pet.daily[1].id, "wish_1");
  EXPECT_EQ(d.goals.size(), 1u);
  EXPECT_TRUE(d.onboarding_done);
}

TEST_F(BackupCommands, DeletingEverythingStartsOverWithoutSwitchingStatisticsOn) {
  change_store([](StoreData& d) {
    d.settings.privacy.telemetry_enabled = false;
    d.last_backup_at = 9;
    d.telemetry_client_id = "mv_old";
    d.maker_tag = "k3f9a2qz";
  });
  telemetry_->enabled = false;
  change_state([](HostState& s) { s.backup.view.last_backup_at = 9; });

  snapshot("delete_data", R"({"scope": "all"})");
  const StoreData d = on_disk();
  // The expected store is a fresh one with three fields carried over, so comparing whole records
  // catches anything else that survived. The client id is copied from the result because it is
  // newly made, and is checked on its own below.
  StoreData fresh = fresh_store_data(kNow);
  fresh.settings.privacy.telemetry_enabled = false;
  fresh.telemetry_client_id = d.telemetry_client_id;
  fresh.maker_tag = "k3f9a2qz";  // the installation is the same one
  EXPECT_EQ(d, fresh);
  ASSERT_TRUE(d.telemetry_client_id);
  EXPECT_NE(*d.telemetry_client_id, "mv_old");
  // The running telemetry must use the id that was stored; otherwise events would go out under
  // another id until the next start.
  EXPECT_EQ(telemetry_->client_id(), *d.telemetry_client_id);
  EXPECT_FALSE(telemetry_->enabled);
  EXPECT_EQ(telemetry_->with_heartbeat([](HeartbeatMarks& m) { return m; }), HeartbeatMarks{});
  change_state([](HostState& s) { EXPECT_FALSE(s.backup.view.last_backup_at); });
}

// After "all" every switch reads off, so the desktop's autostart entry must be
// gone too: saving the switch off later would change nothing stored and never
// reach the desktop. A refusal does not undo the deletion; the other scopes
// leave launch at login alone.
TEST_F(BackupCommands, DeletingEverythingSwitchesLaunchAtLoginOff) {
  for (const bool refused : {false, true}) {
    // The stored switch and the desktop's own entry are separate, so both are set before each
    // round. The refusing round comes last, so no later set-up has to get past the fault.
    change_store([](StoreData& d) { d.settings.desktop.launch_at_login = true; });
    ASSERT_TRUE(shell_.set_launch_at_login(true));
    snapshot("delete_data", R"({"scope": "history"})");
    snapshot("delete_data", R"({"scope": "activity"})");
    EXPECT_TRUE(shell_.desktop().launch_at_login_flag());

    if (refused) shell_.desktop().fail(ShellCall::SetLaunchAtLogin, "no autostart folder");
    snapshot("delete_data", R"({"scope": "all"})");
    EXPECT_FALSE(on_disk().settings.desktop.launch_at_login);
    EXPECT_FALSE(on_disk().onboarding_done) << "refused: " << refused;
    // The flag equals refused in both rounds: it goes off when the desktop accepts, and stays on
    // when the desktop refuses although the store already says off.
    EXPECT_EQ(shell_.desktop().launch_at_login_flag(), refused) << "refused: " << refused;
  }
}

TEST_F(BackupCommands, DeletionErrorsChangeNothing) {
  const std::string before = memory();
  // Scopes match exactly, so "All" is not "all". A missing scope is an argument error that names
  // the field, unlike an unknown value.
  for (const char* scope : {"All", "", "everything"}) {
    EXPECT_EQ(error("delete_data", std::string(R"({"scope": ")") + scope + "\"}"), "未知的删除范围");
  }
  EXPECT_NE(error("delete_data", "{}").find("scope"), std::string::npos);

  const std::string client = telemetry_->client_id();
  // One queued event and the current client id show whether telemetry is reset too early. The
  // failed write must leave both, so the reset may happen only after the save.
  track_event(*telemetry_, "app_open", "lifecycle", {});
  fs_.fail(testing::FsOp::Write, std::errc::io_error, "mora-vi.tmp");
  EXPECT_TRUE(error("delete_data", R"({"scope": "all"})").starts_with("保存失败，未写入："));
  fs_.heal_all();
  EXPECT_EQ(memory(), before);
  EXPECT_EQ(telemetry_->client_id(), client);
  EXPECT_EQ(telemetry_->queued_count(), 1u);
  EXPECT_EQ(snapshot_events(), 0u);
}

}  // namespace
}  // namespace vemora

#include "host/host.h"
#include "desktop_ui/tray_view.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "platform/faulty_file_system.h"
#include "platform/temp_folder.h"
#include "base/json/writer.h"
#include "store/store_samples.h"

#include "page_calls.h"

namespace vemora {
namespace host_test {

using testing::FaultyFileSystem;
using testing::FsOp;
using testing::TempFolder;
using testing::slurp;

constexpr int64_t kNow = 1'741'600'000'000;  // 2025-03-10 09:46:40 UTC

TEST(HostState, StartsWithTheGatesSetFromTheStartTime) {
  const HostState s = make_host_state(kNow);
  EXPECT_EQ(s.care.prompt_quiet_until, kNow + 180'000) << "no prompt in the first three minutes";
  EXPECT_EQ(s.receipts.next_auto_receipt_at, kNow + 10'000);
  EXPECT_EQ(s.ai.last_ai_check_at, kNow);
  EXPECT_TRUE(s.receipts.daily_receipt_pending);
  EXPECT_EQ(static_cast<uint8_t>(s.desktop.cloud_corner), 3);
  EXPECT_EQ(s.desktop.cloud_corner, CloudPosition::BottomRight);
  EXPECT_EQ(s.presence.activity, ActivityState::Unknown);
  EXPECT_TRUE(s.presence.detection_available);
  EXPECT_EQ(s.presence.context_signals, default_context_signals());
  EXPECT_EQ(s.presence.environment, EnvironmentSample{});
  EXPECT_EQ(s.desktop.tray, TrayCache{});
  EXPECT_EQ(s.publish_count, 0u);
  EXPECT_EQ(s.tick_count, 0u);
  EXPECT_EQ(s.id_counter, 0u);
  EXPECT_FALSE(s.care.prompt || s.care.undo || s.care.charge || s.care.celebration || s.backup.pending_import || s.desktop.pending_route ||
               s.desktop.preview || s.desktop.toast_text || s.desktop.cloud_key);
  EXPECT_FALSE(s.desktop.cloud_shown || s.receipts.receipt_active || s.receipts.receipt_queued || s.presence.fullscreen_active || s.care.rest_active ||
               s.care.catch_up_done || s.presence.sleeping);
}

TEST(HostState, GatesOnlyMoveLater) {
  HostState s = make_host_state(kNow);
  hold_prompts_until(s, kNow + 60'000);  // a shorter bound does not release the start quiet
  EXPECT_EQ(s.care.prompt_quiet_until, kNow + 180'000);
  hold_prompts_until(s, kNow + 600'000);
  EXPECT_EQ(s.care.prompt_quiet_until, kNow + 600'000);

  hold_auto_receipts_until(s, kNow + 1'800'000);
  hold_auto_receipts_until(s, kNow);
  EXPECT_EQ(s.receipts.next_auto_receipt_at, kNow + 1'800'000);
}

class HostTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::shared_ptr<Store> store = load_store(path(), clock_, fs_);
    {
      StoreLock locked = store->lock();
      *locked = testing::sample_store_data(kNow);
      ASSERT_TRUE(save_store(*store, *locked));
    }
    host_ = std::make_unique<Host>(nullptr, std::move(store), telemetry_, make_host_state(kNow), clock_);
    host_->publication.refresh_tray = refresh_tray;
  }

  std::filesystem::path path() const { return dir_ / "com.moravi.desktop" / "mora-vi.json"; }
  std::string document() {
    StoreLock locked = host_->store->lock();
    return json::to_pretty(*locked);
  }
  StoreData on_disk() { return testing::read_back(path()); }

  // Touches several sections, as a real command does.
  static void change_everything(StoreData& d) {
    d.settings.nickname = "新名字";
    d.events.clear();
    d.onboarding_done = !d.onboarding_done;
    remember_op_id(d, "op_new");
  }

  TempFolder dir_;
  FaultyFileSystem fs_;
  FakeClock clock_{kNow};
  std::shared_ptr<Telemetry> telemetry_ =
      std::make_shared<Telemetry>("ses_0", std::nullopt, "mv_client", true, clock_);
  std::unique_ptr<Host> host_;
};

TEST_F(HostTest, ASuccessfulChangeIsInMemoryAndOnDisk) {
  auto done = commit_store_change(*host_->store, [](StoreData& d) { d.settings.nickname = "阿獭"; });
  ASSERT_TRUE(done) << done.error();
  EXPECT_EQ(host_->store->lock()->settings.nickname, "阿獭");
  EXPECT_EQ(on_disk().settings.nickname, "阿獭");
}

TEST_F(HostTest, AFailedSaveLeavesDocumentAndFileByteForByteAsBefore) {
  struct Case {
    FsOp op;
    std::string expected;
  };
  const std::string io = std::make_error_code(std::errc::io_error).message();
  const Case cases[] = {
      {FsOp::CreateFolders, "保存失败，未写入：创建数据目录失败：" + io},
      {FsOp::Write, "保存失败，未写入：写入失败：" + io},
      {FsOp::Rename, "保存失败，未写入：替换数据文件失败：" + io},
  };
  const std::string file_before = slurp(path());
  const std::string memory_before = document();
  for (const Case& c : cases) {
    fs_.fail(c.op);
    auto done = commit_store_change(*host_->store, [](StoreData& d) {
      change_everything(d);
      return std::expected<void, std::string>{};
    });
    fs_.heal_all();
    ASSERT_FALSE(done);
    EXPECT_EQ(done.error(), c.expected);
    EXPECT_EQ(document(), memory_before);
    EXPECT_EQ(slurp(path()), file_before);
  }
}

TEST_F(HostTest, AValidationErrorChangesNothingAndWritesNothing) {
  const std::string memory_before = document();
  const int writes_before = fs_.calls(FsOp::Write);
  auto done = commit_store_change(*host_->store, [](StoreData& d) -> std::expected<void, std::string> {
    change_everything(d);  // a change may find its problem halfway
    return std::unexpected(std::string("单次水量需在 1—2000 毫升之间"));
  });
  ASSERT_FALSE(done);
  EXPECT_EQ(done.error(), "单次水量需在 1—2000 毫升之间");
  EXPECT_EQ(document(), memory_before);
  EXPECT_EQ(fs_.calls(FsOp::Write), writes_before);
}

TEST_F(HostTest, AChangeThatThrowsLeavesTheDocumentAsBefore) {
  const std::string memory_before = document();
  EXPECT_THROW(commit_store_change(*host_->store,
                                   [](StoreData& d) {
                                     change_everything(d);
                                     throw std::runtime_error("out of memory");
                                   }),
               std::runtime_error);
  EXPECT_EQ(document(), memory_before);
}

TEST_F(HostTest, BothLocksTogetherLetACommandChangeStateAfterItsSave) {
  {
    HostLocks locks = host_->lock_state_and_store();
    auto done = commit_store_change(locks, [](StoreData& d) { d.settings.nickname = "阿獭"; });
    ASSERT_TRUE(done) << done.error();
    locks.state().care.rest_active = true;
  }
  EXPECT_TRUE(host_->lock_state()->care.rest_active);
  EXPECT_EQ(on_disk().settings.nickname, "阿獭");

  fs_.fail(FsOp::Rename);
  HostLocks locks = host_->lock_state_and_store();
  auto done = commit_store_change(locks, [](StoreData& d) { d.settings.nickname = "不会留下"; });
  EXPECT_FALSE(done);
  EXPECT_EQ(locks.data().settings.nickname, "阿獭");
}

TEST_F(HostTest, CommandsAndTheMonitorRacingLoseNoChangeAndNeverDeadlock) {
  constexpr int kPerThread = 20;
  auto command = [&](int thread) {
    for (int i = 0; i < kPerThread; ++i) {
      const std::string op = "op_" + std::to_string(thread) + "_" + std::to_string(i);
      if (i % 2 == 0) {
        // HostState first, released before the store section.
        { host_->lock_state()->desktop.toast_text = op; }
        ASSERT_TRUE(commit_store_change(*host_->store, [&](StoreData& d) { remember_op_id(d, op); }));
      } else {
        HostLocks locks = host_->lock_state_and_store();
        ASSERT_TRUE(commit_store_change(locks, [&](StoreData& d) { remember_op_id(d, op); }));
        locks.state().desktop.toast_text = op;
      }
    }
  };
  auto monitor = [&] {
    for (int i = 0; i < 3 * kPerThread; ++i) {
      HostLocks locks = host_->lock_state_and_store();
      ++locks.state().tick_count;
      mark_store_dirty(locks.store());
    }
  };
  const size_t ops_before = host_->store->lock()->ops.size();
  std::vector<std::thread> threads;
  for (int t = 0; t < 3; ++t) threads.emplace_back(command, t);
  threads.emplace_back(monitor);
  for (std::thread& t : threads) t.join();

  EXPECT_EQ(host_->store->lock()->ops.size(), ops_before + 3 * kPerThread);
  EXPECT_EQ(on_disk().ops.size(), ops_before + 3 * kPerThread);
  EXPECT_EQ(host_->lock_state()->tick_count, 3u * kPerThread);
}

using HostDeathTest = HostTest;

TEST_F(HostDeathTest, TakingHostStateInsideAStoreSectionStopsTheProgram) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_DEATH(
      {
        (void)commit_store_change(*host_->store, [&](StoreData&) { host_->lock_state()->care.rest_active = true; });
      },
      "lock order fault");
}

TEST_F(HostDeathTest, TakingHostStateTwiceStopsTheProgram) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_DEATH(
      {
        HostStateLock held = host_->lock_state();
        HostStateLock again = host_->lock_state();
      },
      "lock order fault");
  EXPECT_DEATH(
      {
        HostLocks locks = host_->lock_state_and_store();
        (void)host_->lock_state();
      },
      "lock order fault");
}

}  // namespace
}  // namespace vemora

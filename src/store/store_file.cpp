#include "store/store_file.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <utility>
#include <vector>

#include "base/identity.h"
#include "base/saturating.h"
#include "store/pet_life.h"
#include "base/json/direct_read.h"
#include "base/json/parser.h"

namespace vemora {
namespace {


// One diagnostic line. Nothing here may print settings values: they hold the
// user's API key and agent token.
void diagnostic(const std::string& line) { std::fprintf(stderr, "[tova] %s\n", line.c_str()); }

std::filesystem::path temp_path(const std::filesystem::path& path) {
  std::filesystem::path tmp = path;
  tmp.replace_extension("tmp");
  return tmp;
}

std::filesystem::path set_aside_path(const std::filesystem::path& path, int64_t now) {
  std::filesystem::path aside = path;
  aside.replace_extension("corrupt-" + std::to_string(now));
  return aside;
}

// Why a file was not used; only the fallback needs to know.
enum class Unusable : uint8_t { Missing, Damaged };

bool readable_schema(uint64_t schema) { return schema >= 1 && schema <= kStoreSchema; }

// Older schemas differ only by keys they lack, which took their defaults.
StoreData at_current_schema(StoreData data) {
  data.schema = kStoreSchema;
  return data;
}

// The document in the file, or why there is none.
std::expected<StoreData, Unusable> read_store_file(const std::filesystem::path& path, FileSystem& fs) {
  auto bytes = fs.read_file(path, kMaxStoreFileBytes);
  if (!bytes) {
    return std::unexpected(is_not_found(bytes.error()) ? Unusable::Missing : Unusable::Damaged);
  }
  // Most files are what the last save wrote: they are read straight from
  // the text, which takes a fraction of the time and memory of the tree and
  // decides exactly as the tree would (see direct_read.h). The fields the
  // object gave tell whether it named a schema at all.
  std::bitset<json::detail::field_count<StoreData>()> seen;
  if (auto direct = json::read_object_text<StoreData>(*bytes, seen)) {
    const std::optional<size_t> schema = json::field_index<StoreData>("schema");
    if (schema && seen.test(*schema) && readable_schema(direct->schema)) return at_current_schema(std::move(*direct));
  }
  // The parser refuses invalid UTF-8, a byte-order mark and anything but
  // white space after the value.
  auto tree = json::parse(*bytes);
  if (!tree || tree->kind != json::Kind::Object) return std::unexpected(Unusable::Damaged);
  // The last of a repeated key counts, as for every other key.
  const json::Member* schema = json::find_member(*tree, "schema");
  if (schema == nullptr || schema->value.kind != json::Kind::Unsigned || !readable_schema(schema->value.u)) {
    return std::unexpected(Unusable::Damaged);
  }
  auto data = read_store_data_value(*tree);
  if (!data) return std::unexpected(Unusable::Damaged);
  return at_current_schema(std::move(*data));
}

// Moves an unusable file out of the way. Returns the reason to refuse saves
// when the file may still be there.
std::optional<std::string> set_aside(const std::filesystem::path& path, int64_t now, FileSystem& fs) {
  auto info = fs.metadata(path);
  if (!info) {
    if (is_not_found(info.error())) return std::nullopt;
    diagnostic("数据文件无法读取，也无法确认它是否存在（" + info.error().message() + "）：" + path.string() +
               "；本次运行不会保存，以免覆盖它");
    return std::string(kUnreadableFileKept);
  }
  // Never over an earlier set-aside copy: two loads in the same millisecond
  // (or a clock stuck at 0) must not cost the older one.
  const std::filesystem::path aside = set_aside_path(path, now);
  auto moved = fs.rename_no_replace(path, aside);
  if (!moved) {
    diagnostic("数据文件无法读取，且未能移到 " + aside.string() + "（" + moved.error().message() + "）：" +
               path.string() + "；本次运行不会保存，以免覆盖它");
    return std::string(kUnreadableFileKept);
  }
  return std::nullopt;
}

// Why a save stopped when a kept chunk of the text no longer decompressed to
// what it was made from.
constexpr std::string_view kKeptTextDamaged = "写入失败：保存用的文本缓存已损坏";

// The writer reports no errors of its own; anything it throws (memory, a
// dynamic value it cannot write) is its error text.
std::expected<StoreTextCache::Text, std::string> serialise(StoreTextCache& cache, const StoreData& data) {
  try {
    return cache.write(data);
  } catch (const std::exception& e) {
    // Whatever the writer left half made is not kept.
    cache.clear();
    return std::unexpected(std::string(e.what()));
  }
}

}  // namespace

// ------------------------------------------------------------------ Store

StoreLock::StoreLock(Store& store) : store_(&store), lock_(store.data_mutex_, std::try_to_lock) {
  if (lock_.owns_lock()) return;
  store.waiting_.fetch_add(1, std::memory_order_relaxed);
  lock_.lock();
  store.waiting_.fetch_sub(1, std::memory_order_relaxed);
}

StoreData& StoreLock::data() const { return store_->data_; }

Store::Store(std::filesystem::path path, StoreData data, FileSystem& fs, std::optional<std::string> save_refusal)
    : path_(std::move(path)), fs_(fs), save_refusal_(std::move(save_refusal)), data_(std::move(data)) {}

// ------------------------------------------------------------------ location

std::optional<std::filesystem::path> store_file_path_from(const char* xdg_data_home, const char* home) {
  std::filesystem::path base;
  // A relative XDG_DATA_HOME is invalid and ignored, as the base directory
  // rules require.
  if (xdg_data_home != nullptr && *xdg_data_home != '\0' && std::filesystem::path(xdg_data_home).is_absolute()) {
    base = xdg_data_home;
  } else if (home != nullptr && *home != '\0') {
    base = std::filesystem::path(home) / ".local" / "share";
  } else {
    return std::nullopt;
  }
  return base / kApplicationId / kStoreFileName;
}

std::optional<std::filesystem::path> store_file_path() {
  return store_file_path_from(std::getenv("XDG_DATA_HOME"), std::getenv("HOME"));
}

// ------------------------------------------------------------------ load

namespace {

std::unique_ptr<Store> load_store_from(const std::filesystem::path& path, const Clock& clock, FileSystem& fs,
                                       std::expected<StoreData, Unusable> loaded) {
  const int64_t now = clock.now_ms();
  if (!loaded) {
    std::optional<std::string> refusal;
    if (loaded.error() == Unusable::Damaged) refusal = set_aside(path, now, fs);
    return std::make_unique<Store>(path, fresh_store_data(now), fs, std::move(refusal));
  }
  StoreData data = std::move(*loaded);
  // A float beyond its field's range reads as an infinity, which would be
  // written as null and fail every later save's read-back.
  const std::vector<std::string> repaired = json::repair_non_finite_floats(data);
  if (!repaired.empty()) {
    std::string paths;
    for (const std::string& p : repaired) {
      if (!paths.empty()) paths += ", ";
      paths += p;
    }
    diagnostic("数据文件中超出范围的数值已改回默认值：" + paths);
  }
  refresh_pet_life(data.pet, now);
  return std::make_unique<Store>(path, std::move(data), fs);
}

}  // namespace

std::unique_ptr<Store> load_store(const std::filesystem::path& path, const Clock& clock, FileSystem& fs) {
  return load_store_from(path, clock, fs, read_store_file(path, fs));
}

StoreReadAhead read_store_ahead(const std::filesystem::path& path, FileSystem& fs) {
  StoreReadAhead ahead;
  auto before = fs.metadata(path);
  // A link is followed by the read but not by the stamp, which then says
  // nothing of the file read.
  if (!before || before->kind != FileKind::File) return ahead;
  auto loaded = read_store_file(path, fs);
  auto after = fs.metadata(path);
  if (!loaded || !after || !before->same_file(*after)) return ahead;
  ahead.data = std::move(*loaded);
  ahead.file = *before;
  return ahead;
}

std::unique_ptr<Store> load_store(const std::filesystem::path& path, const Clock& clock, FileSystem& fs,
                                  StoreReadAhead ahead) {
  if (ahead.data) {
    auto now_there = fs.metadata(path);
    if (now_there && ahead.file.same_file(*now_there)) {
      return load_store_from(path, clock, fs, std::move(*ahead.data));
    }
  }
  return load_store(path, clock, fs);
}

// ------------------------------------------------------------------ save

std::expected<void, std::string> save_store(Store& store, const StoreData& data) {
  if (store.save_refusal_) return std::unexpected(*store.save_refusal_);
  FileSystem& fs = store.fs_;
  const std::filesystem::path& path = store.path_;
  const std::filesystem::path folder = path.parent_path();

  if (!folder.empty()) {
    if (auto made = fs.create_folders(folder); !made) {
      return std::unexpected("创建数据目录失败：" + made.error().message());
    }
  }
  const std::filesystem::path tmp = temp_path(path);

  auto text = serialise(store.text_cache_, data);
  if (!text) return std::unexpected("序列化失败：" + text.error());
  // The loader would refuse it: the change is refused instead, while the
  // file still holds what it can read.
  if (text->size > kMaxStoreFileBytes) return std::unexpected(std::string(kStoreTooLarge));

  // Flushed before the rename, so a crash never leaves a store file whose
  // name is on disk but whose content is not. Written from the pieces the
  // text is kept in, a stretch at a time, never joined in memory; the
  // chunks that are still what the last save wrote are copied from that
  // file. When it turns out to have been written to since, the save writes
  // every chunk from memory instead.
  bool failed = false;
  auto write = [&](const WrittenFile* from) {
    StoreTextCache::Stream stream(*text, from != nullptr ? store.written_number_ : 0);
    auto done = fs.write_file_kept(tmp, [&stream] { return stream.next(); }, from, Durability::Flushed);
    failed = stream.failed();
    return done;
  };
  auto written = write(store.written_.get());
  if (!written && store.written_ && written.error() == copy_source_changed()) {
    store.written_.reset();
    written = write(nullptr);
  }
  if (!written) return std::unexpected("写入失败：" + written.error().message());
  // A kept chunk that no longer decompresses to its text has left the file
  // short: it never replaces the store file, and the next save writes every
  // chunk afresh.
  if (failed) {
    store.text_cache_.clear();
    return std::unexpected(std::string(kKeptTextDamaged));
  }

  // Read back from memory: a document this program cannot read again must
  // never replace one it can. The kept text was proven piece by piece as it
  // was made (see store_text.h); when a piece failed, the whole text is read
  // again, which also names what is wrong.
  if (!text->proven) {
    std::optional<std::string> joined = text->joined();
    if (!joined) {
      store.text_cache_.clear();
      return std::unexpected(std::string(kKeptTextDamaged));
    }
    auto back = read_store_data(*joined);
    if (!back) return std::unexpected("写入内容校验失败：" + back.error());
    if (back->schema != kStoreSchema) return std::unexpected(std::string("写入内容版本不一致"));
  }

  if (auto replaced = fs.rename(tmp, path); !replaced) {
    return std::unexpected("替换数据文件失败：" + replaced.error().message());
  }
  store.written_ = std::move(*written);
  store.written_number_ = store.written_ ? StoreTextCache::mark_written(*text) : 0;
  // The rename has happened and is what every reader sees from now on, so
  // the save has succeeded; a failed flush only weakens it against a power
  // loss, and reporting failure would make the caller put back a document
  // that is no longer the one on disk.
  if (auto synced = fs.sync_folder(folder.empty() ? std::filesystem::path(".") : folder); !synced) {
    diagnostic("数据目录落盘失败：" + synced.error().message());
  }

  // Never wait here: the caller holds the store lock, and a holder of the
  // dirty lock may be about to wait for it.
  std::unique_lock dirty(store.dirty_mutex_, std::try_to_lock);
  if (dirty.owns_lock()) {
    store.dirty_ = false;
    store.counters_since_.reset();
    store.last_seen_since_.reset();
  }
  return {};
}

void mark_store_dirty(Store& store) {
  std::lock_guard dirty(store.dirty_mutex_);
  store.dirty_ = true;
}

void mark_store_counters_dirty(Store& store, int64_t now) {
  std::lock_guard dirty(store.dirty_mutex_);
  if (!store.counters_since_) store.counters_since_ = now;
}

void mark_store_last_seen_dirty(Store& store, int64_t now) {
  std::lock_guard dirty(store.dirty_mutex_);
  if (!store.last_seen_since_) store.last_seen_since_ = now;
}

bool is_store_dirty(Store& store) {
  std::lock_guard dirty(store.dirty_mutex_);
  return store.dirty_ || store.counters_since_.has_value() || store.last_seen_since_.has_value();
}

namespace {

// A mark first made at `since` is due by `now` after `wait`, or at once
// where the clock went back past it or no time is given.
bool mark_due(const std::optional<int64_t>& since, std::optional<int64_t> now, int64_t wait) {
  return since && (!now || saturating_sub(*now, *since) >= wait || *now < *since);
}

}  // namespace

std::expected<void, std::string> Store::save_marked(Store& store, std::optional<int64_t> now) {
  {
    std::lock_guard dirty(store.dirty_mutex_);
    const bool counters_due = mark_due(store.counters_since_, now, kCountersWaitMs);
    const bool last_seen_due = mark_due(store.last_seen_since_, now, kLastSeenWaitMs);
    if (!store.dirty_ && !counters_due && !last_seen_due) return {};
    store.dirty_ = false;
    store.counters_since_.reset();
    store.last_seen_since_.reset();
  }
  StoreLock locked = store.lock();
  return save_store(store, *locked);
}

std::expected<void, std::string> save_store_if_dirty(Store& store) { return Store::save_marked(store, std::nullopt); }

std::expected<void, std::string> save_store_if_due(Store& store, int64_t now) {
  return Store::save_marked(store, now);
}

// ------------------------------------------------------------------ probe

bool probe_store_writable(const std::filesystem::path& path, FileSystem& fs) {
  std::filesystem::path folder = path.parent_path();
  if (folder.empty()) folder = ".";
  if (!fs.create_folders(folder)) return false;
  const std::filesystem::path probe = folder / kWriteProbeFileName;
  const bool written = fs.write_file(probe, "1", Durability::Buffered).has_value();
  if (written) (void)fs.remove(probe);
  return written;
}

// ------------------------------------------------------------------ op ids

void remember_op_id(StoreData& data, std::string_view op_id) {
  auto& ops = data.ops;
  if (std::find(ops.begin(), ops.end(), op_id) != ops.end()) return;
  ops.emplace_back(op_id);
  if (ops.size() > kMaxOpIds) ops.erase(ops.begin(), ops.end() - static_cast<std::ptrdiff_t>(kMaxOpIds));
}

}  // namespace vemora

#pragma once
// Keeps the finished JSON text of the snapshot's long history lists (care
// events, activity segments, trip receipts) between builds, so that a
// publication where the history did not change costs a comparison instead
// of a copy and a re-serialisation of a year of records.
//
// How change is found: the cache keeps its own copy of the list it last
// serialised and compares the stored list with it, element by element. The
// text is a pure function of the elements, so equal elements mean equal
// text; this holds whoever changed the list and however (a command, the
// monitor, an import, an undo, a data deletion), with nothing for those
// writers to remember. A change counter would be cheaper to test but right
// only as long as every writer of the store bumps it, and one that forgets
// would show stale history without any error. Comparing a year of events
// costs a small fraction of writing them.
//
// The text is kept in chunks of consecutive elements, so that appending an
// event or editing a recent one re-serialises one chunk and joins the rest,
// instead of writing the whole list again.
//
// Not thread-safe: the owner keeps it behind the lock the snapshot is built
// under. The texts it hands out are immutable and may outlive that lock.

#include <algorithm>
#include <cstddef>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "app/snapshot.h"
#include "store/activity.h"
#include "store/care_events.h"
#include "store/json/record.h"
#include "store/trip.h"

namespace vemora {

// The text of one list of T, kept between builds.
template <class T>
class ListTextCache {
 public:
  // Elements per chunk: small enough that re-serialising one chunk is cheap,
  // large enough that joining the chunks is a few long copies.
  static constexpr size_t kChunk = 32;

  // The array text of `items`; the same shared text as the previous call when
  // `items` equals the list serialised then.
  ArrayText<T> text_of(const std::vector<T>& items) {
    const size_t old_size = copy_.size();
    const size_t n = items.size();
    const size_t chunks = (n + kChunk - 1) / kChunk;
    std::vector<bool> dirty(chunks, false);
    bool changed = !text_ || n != old_size;

    const size_t common = std::min(n, old_size);
    for (size_t i = 0; i < common; ++i) {
      if (!(items[i] == copy_[i])) {
        copy_[i] = items[i];
        dirty[i / kChunk] = true;
        changed = true;
      }
    }
    if (!changed) return ArrayText<T>(text_);

    if (n != old_size) {
      // The chunk where the lists part ways changes length, and every chunk
      // after it is new or gone.
      for (size_t k = common / kChunk; k < chunks; ++k) dirty[k] = true;
      if (n > old_size) {
        copy_.insert(copy_.end(), items.begin() + static_cast<std::ptrdiff_t>(old_size), items.end());
      } else {
        copy_.resize(n);
      }
    }
    if (!text_) std::fill(dirty.begin(), dirty.end(), true);

    chunk_text_.resize(chunks);
    size_t total = 2;
    for (size_t k = 0; k < chunks; ++k) {
      if (dirty[k]) write_chunk(k);
      total += chunk_text_[k].size() + 1;
    }

    auto text = std::make_shared<std::string>();
    text->reserve(total);
    text->push_back('[');
    for (size_t k = 0; k < chunks; ++k) {
      if (k > 0) text->push_back(',');
      text->append(chunk_text_[k]);
    }
    text->push_back(']');
    text_ = std::move(text);
    return ArrayText<T>(text_);
  }

 private:
  // The elements of chunk k, comma-separated, without brackets.
  void write_chunk(size_t k) {
    std::string& out = chunk_text_[k];
    out.clear();
    const size_t begin = k * kChunk;
    const size_t end = std::min(copy_.size(), begin + kChunk);
    for (size_t i = begin; i < end; ++i) {
      if (i > begin) out.push_back(',');
      json::Writer w(out, json::Style::Compact);
      json::write_value(w, copy_[i]);
    }
  }

  std::vector<T> copy_;                  // the list as last serialised
  std::vector<std::string> chunk_text_;  // one per kChunk elements of copy_
  std::shared_ptr<const std::string> text_;
};

// The receipts list is derived from the trips (filtered, sorted, flattened),
// so the trips are what identify its text.
class ReceiptTextCache {
 public:
  // `build` turns the trips into the receipt views; it runs only when the
  // trips differ from those of the previous call.
  template <class Build>
  ArrayText<TripReceiptView> text_of(const std::vector<Trip>& trips, Build&& build) {
    if (!text_ || !(trips == trips_)) {
      const std::vector<TripReceiptView> views = std::forward<Build>(build)(trips);
      text_ = ArrayText<TripReceiptView>::of(views).shared();
      trips_ = trips;
    }
    return ArrayText<TripReceiptView>(text_);
  }

 private:
  std::vector<Trip> trips_;
  std::shared_ptr<const std::string> text_;
};

// One per host, beside the state the snapshot is built under.
struct SnapshotTextCache {
  ListTextCache<CareEvent> events;
  ListTextCache<ActivitySegment> segments;
  ReceiptTextCache receipts;
};

}  // namespace vemora

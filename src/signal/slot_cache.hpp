// SPDX-License-Identifier: Apache-2.0
// A handful of costly tables kept by key: Hann windows by length, row
// twiddles and chirp kernels by transform shape. A session alternates
// between a few shapes (heart rate, respiration, LF/HF), so a few slots
// searched in order beat any map; when every slot is taken, the slots are
// refilled in turn. A returned table stays valid until the next call.
#pragma once

#include <cstddef>
#include <vector>

namespace orvane {

template <typename Key, typename Value, std::size_t kSlots>
class SlotCache {
 public:
  // The value kept for `key`; on a miss a slot is taken and `fill(value)`
  // builds it (the slot may hold an older value, whose capacity it reuses).
  template <typename Fill>
  const Value& get(const Key& key, Fill&& fill) {
    for (const Entry& e : entries_) {
      if (e.key == key) return e.value;
    }
    Entry* slot;
    if (entries_.size() < kSlots) {
      slot = &entries_.emplace_back();
    } else {
      slot = &entries_[next_];
      next_ = (next_ + 1) % kSlots;
    }
    slot->key = key;
    fill(slot->value);
    return slot->value;
  }

 private:
  struct Entry {
    Key key{};
    Value value{};
  };
  std::vector<Entry> entries_;
  std::size_t next_ = 0;  // slot refilled next once all are taken
};

}  // namespace orvane

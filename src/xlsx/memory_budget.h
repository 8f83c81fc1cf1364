#pragma once
// One import's memory, counted against one ceiling. A workbook of a few
// kilobytes can describe gigabytes (one long text under thousands of cells,
// text in countless pieces, endless empty items, deep nesting), so every part
// of the import that holds memory in proportion to what the file describes
// asks the budget before it grows: the XML scanner's buffer and open
// elements, the shared strings, the number formats, the row being read, one
// cell's text, the finished table and the reply that will carry it. The first
// request that does not fit fails the import, before the memory is taken.
//
// The budget is not shared between threads: only the reading thread counts
// in it. A sheet inflated on a thread of its own has its blocks counted by
// the reader before that thread starts, and the thread counts nothing.

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

namespace cp::xlsx {

class MemoryBudget {
 public:
  // Well above any worksheet an event prints from (300,000 rows of ten
  // columns count 153 MiB with their reply, so nearly a million such rows
  // fit), and low enough that the process stays far under 1 GiB when a
  // hostile file runs into it.
  static constexpr std::uint64_t kDefaultLimit = 512ull << 20;
  // The reason the import fails with once the budget is spent.
  static constexpr const char* kExceededMessage = "工作表过大，超出了可以导入的范围";

  explicit MemoryBudget(std::uint64_t limit = kDefaultLimit) : limit_(limit) {}
  MemoryBudget(const MemoryBudget&) = delete;
  MemoryBudget& operator=(const MemoryBudget&) = delete;

  // Takes `bytes` when they fit; otherwise takes nothing, remembers that the
  // budget ran out and returns false.
  bool take(std::uint64_t bytes) {
    if (bytes > limit_ - used_) {
      exceeded_ = true;
      return false;
    }
    used_ += bytes;
    peak_ = std::max(peak_, used_);
    return true;
  }
  void give(std::uint64_t bytes) { used_ -= std::min(bytes, used_); }

  bool exceeded() const { return exceeded_; }
  std::uint64_t used() const { return used_; }
  std::uint64_t peak() const { return peak_; }
  std::uint64_t limit() const { return limit_; }

 private:
  std::uint64_t limit_;
  std::uint64_t used_ = 0;
  std::uint64_t peak_ = 0;
  bool exceeded_ = false;
};

// A part of the budget held for one container, set to what the container
// holds now and given back when it goes. Without a budget it counts nothing.
class BudgetShare {
 public:
  explicit BudgetShare(MemoryBudget* budget = nullptr) : budget_(budget) {}
  ~BudgetShare() {
    if (budget_) budget_->give(bytes_);
  }
  BudgetShare(const BudgetShare&) = delete;
  BudgetShare& operator=(const BudgetShare&) = delete;

  // Sets the share to `bytes`; false, with the share unchanged, when the
  // budget cannot give that much.
  bool set(std::uint64_t bytes) {
    if (!budget_) return true;
    if (bytes > bytes_) {
      if (!budget_->take(bytes - bytes_)) return false;
    } else {
      budget_->give(bytes_ - bytes);
    }
    bytes_ = bytes;
    return true;
  }
  bool add(std::uint64_t bytes) { return set(bytes_ + bytes); }
  std::uint64_t bytes() const { return bytes_; }
  MemoryBudget* budget() const { return budget_; }

 private:
  MemoryBudget* budget_;
  std::uint64_t bytes_ = 0;
};

// What a string holds on the heap: nothing while it fits in the string itself
// (15 bytes here), else its capacity, the terminating zero and the
// allocator's header, rounded to its 16-byte steps.
inline std::uint64_t heapBytes(const std::string& s) {
  constexpr size_t kInline = 15;
  return s.capacity() <= kInline ? 0 : ((s.capacity() + 1 + 8 + 15) & ~std::uint64_t{15});
}

// Makes room for `size` bytes in s, growing it the way the library would (at
// least doubling), and counts the growth in `share` first: the new buffer
// whole, since the old one is held until the text has moved. False, with s
// unchanged, when the budget cannot give it.
inline bool reserveCounted(std::string& s, size_t size, BudgetShare& share) {
  if (size <= s.capacity()) return true;
  size_t old = s.capacity();
  size_t next = std::max(size, 2 * old);
  if (!share.add(next)) return false;
  s.reserve(next);
  share.set(share.bytes() - old);
  return true;
}

// Grows v's room to `count` elements, counting the new block whole in
// `share` while the old one is still held. False, with v unchanged, when the
// budget cannot give it.
template <class Vector>
bool reserveCounted(Vector& v, size_t count, BudgetShare& share) {
  if (count <= v.capacity()) return true;
  std::uint64_t old = v.capacity() * sizeof(typename Vector::value_type);
  if (!share.add(count * sizeof(typename Vector::value_type))) return false;
  v.reserve(count);
  share.set(share.bytes() - old);
  return true;
}

}  // namespace cp::xlsx

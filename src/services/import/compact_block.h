#pragma once
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <new>

#include "core/memory_hint.h"
#include "xlsx/memory_budget.h"

namespace cp {

// A block of plain values that grows at its end, for the import's compact
// rows. From 2 MiB on it lies on a 2 MiB boundary, its size rounded up to one,
// and asks for huge pages: it is filled front to back once, and faulting fresh
// memory in 4 KiB at a time costs more than filling it (some 13 µs a page on
// the build machines, against some 0.3 µs a 4 KiB in 2 MiB pages).
template <class T>
class CompactBlock {
 public:
  CompactBlock() = default;
  CompactBlock(const CompactBlock&) = delete;
  CompactBlock& operator=(const CompactBlock&) = delete;
  ~CompactBlock() { release(); }

  size_t size() const { return size_; }
  size_t capacity() const { return capacity_; }
  const T& operator[](size_t i) const { return data_[i]; }
  T& operator[](size_t i) { return data_[i]; }

  // Room for `count` elements in all, the new block counted in `share` whole
  // while the old one is still held. False, with nothing changed, when the
  // budget cannot give it.
  bool reserve(size_t count, xlsx::BudgetShare& share) {
    if (count <= capacity_) return true;
    size_t bytes = count * sizeof(T);
    bool huge = bytes >= kHuge;
    if (huge) bytes = (bytes + kHuge - 1) & ~(kHuge - 1);
    std::uint64_t old = capacity_ * sizeof(T);
    if (!share.add(bytes)) return false;
    void* p = huge ? ::operator new(bytes, std::align_val_t(kHuge)) : ::operator new(bytes);
    if (huge) adviseHugePages(p, bytes);
    size_t size = size_;
    if (size > 0) std::memcpy(p, data_, size * sizeof(T));
    release();
    data_ = static_cast<T*>(p);
    size_ = size;
    capacity_ = bytes / sizeof(T);
    huge_ = huge;
    share.set(share.bytes() - old);
    return true;
  }
  // Within the room reserved.
  void append(const T* values, size_t n) {
    if (n > 0) std::memcpy(data_ + size_, values, n * sizeof(T));
    size_ += n;
  }
  void push(T value) { data_[size_++] = value; }

  void release() {
    if (!data_) return;
    if (huge_) ::operator delete(data_, std::align_val_t(kHuge));
    else ::operator delete(data_);
    data_ = nullptr;
    size_ = capacity_ = 0;
  }

 private:
  static constexpr size_t kHuge = 2u << 20;
  T* data_ = nullptr;
  size_t size_ = 0;
  size_t capacity_ = 0;
  bool huge_ = false;
};

}  // namespace cp

#include "xlsx/read_ahead.h"

#include <algorithm>
#include <cstring>
#include <exception>
#include <system_error>
#include <utility>

namespace cp::xlsx {

ReadAheadSource::ReadAheadSource(std::unique_ptr<ByteSource> inner) : inner_(std::move(inner)), blocks_(kBlocks) {
  for (Block& b : blocks_) b.data.reset(new char[kBlockSize]);
  try {
    thread_ = std::thread([this] { run(); });
  } catch (const std::system_error&) {
    // No thread to be had: read() then reads the inner source itself.
  }
}

ReadAheadSource::~ReadAheadSource() {
  {
    std::lock_guard lock(mu_);
    stop_ = true;
  }
  freeCv_.notify_all();
  if (thread_.joinable()) thread_.join();
}

bool ReadAheadSource::fill(Block& b) {
  std::string error;
  std::exception_ptr thrown;
  try {
    b.size = inner_->read(b.data.get(), kBlockSize);
    if (b.size == 0) error = inner_->error();
  } catch (...) {
    // Thrown where the reader reads, as if it had read the source itself.
    b.size = 0;
    thrown = std::current_exception();
  }
  std::lock_guard lock(mu_);
  if (b.size == 0) {
    innerError_ = std::move(error);
    innerThrew_ = std::move(thrown);
  }
  ++filled_;
  return b.size != 0;
}

void ReadAheadSource::run() {
  for (size_t i = 0;; i = (i + 1) % blocks_.size()) {
    {
      std::unique_lock lock(mu_);
      freeCv_.wait(lock, [this] { return stop_ || filled_ < blocks_.size(); });
      if (stop_) return;
    }
    bool more = fill(blocks_[i]);
    filledCv_.notify_one();
    if (!more) return;
  }
}

size_t ReadAheadSource::read(char* dst, size_t capacity) {
  if (!thread_.joinable()) {
    size_t n = inner_->read(dst, capacity);
    if (n == 0) error_ = inner_->error();
    return n;
  }
  size_t copied = 0;
  while (copied < capacity && !ended_) {
    Block& b = blocks_[next_];
    if (taken_ == 0) {
      // Wait for the block only while nothing was copied yet; with some
      // bytes in hand, the reader goes on with them.
      std::unique_lock lock(mu_);
      if (filled_ == 0 && copied > 0) break;
      filledCv_.wait(lock, [this] { return filled_ > 0; });
      if (b.size == 0) {
        if (copied > 0) break;  // the end, and its failure, come with the next call
        ended_ = true;
        error_ = innerError_;
        if (innerThrew_) std::rethrow_exception(std::exchange(innerThrew_, nullptr));
        break;
      }
    }
    size_t n = std::min(capacity - copied, b.size - taken_);
    std::memcpy(dst + copied, b.data.get() + taken_, n);
    copied += n;
    taken_ += n;
    if (taken_ == b.size) {
      taken_ = 0;
      next_ = (next_ + 1) % blocks_.size();
      {
        std::lock_guard lock(mu_);
        --filled_;
      }
      freeCv_.notify_one();
    }
  }
  return copied;
}

}  // namespace cp::xlsx

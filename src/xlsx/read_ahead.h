#pragma once
// A byte source read on a thread of its own, a few blocks ahead of its
// reader. Inflating a worksheet and checking its checksum take about as long
// as scanning what comes out; with the inflating on the second core the
// reader only copies finished blocks.

#include <condition_variable>
#include <cstdint>
#include <exception>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "xlsx/zip_archive.h"

namespace cp::xlsx {

class ReadAheadSource : public ByteSource {
 public:
  static constexpr size_t kBlockSize = 256 * 1024;
  static constexpr size_t kBlocks = 4;
  // What the source holds besides the inner one: its blocks.
  static constexpr std::uint64_t kBytesHeld = kBlockSize * kBlocks;

  // Takes `inner` over and starts reading it. Where no thread can be
  // started, reads it on the caller's thread instead, as it asks.
  explicit ReadAheadSource(std::unique_ptr<ByteSource> inner);
  // Stops the thread (after the block it is reading, if any) and waits for it.
  ~ReadAheadSource() override;
  ReadAheadSource(const ReadAheadSource&) = delete;
  ReadAheadSource& operator=(const ReadAheadSource&) = delete;

  // The bytes in the inner source's order; its failure arrives after the
  // bytes it delivered before it, with its message, and what it threw is
  // thrown here, after those bytes.
  size_t read(char* dst, size_t capacity) override;

 private:
  struct Block {
    std::unique_ptr<char[]> data;  // uninitialised: the thread's first write touches it
    size_t size = 0;               // 0: the inner source ended (or failed) here
  };

  // The thread's loop: fills the blocks in turn while there is room.
  void run();
  // Fills one block from the inner source; false at its end.
  bool fill(Block& b);

  std::unique_ptr<ByteSource> inner_;
  // A ring: the thread fills the blocks in turn, the reader empties them in
  // the same turn. A block belongs to the thread while it is not filled and
  // to the reader while it is.
  std::vector<Block> blocks_;

  std::mutex mu_;
  std::condition_variable filledCv_;  // the reader waits for a block
  std::condition_variable freeCv_;    // the thread waits for room
  size_t filled_ = 0;                 // guarded by mu_: blocks filled and not yet emptied
  std::string innerError_;            // guarded by mu_: set before the last block counts as filled
  std::exception_ptr innerThrew_;     // guarded by mu_: likewise, what the inner source threw
  bool stop_ = false;                 // guarded by mu_

  size_t next_ = 0;   // the reader's block
  size_t taken_ = 0;  // bytes of it already delivered
  bool ended_ = false;

  std::thread thread_;  // last: started once everything above is in place
};

}  // namespace cp::xlsx

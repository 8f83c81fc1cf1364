// Reading a source ahead on a thread of its own: the reader gets the source's
// bytes in order whatever its chunks, the source's failure after the bytes
// before it, and the thread goes however early the reader stops.
#include "xlsx/read_ahead.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <limits>
#include <memory>
#include <stdexcept>
#include <string>

using cp::xlsx::ByteSource;
using cp::xlsx::ReadAheadSource;

namespace {

constexpr size_t kBlock = ReadAheadSource::kBlockSize;

char byteAt(size_t i) { return static_cast<char>((i * 131) ^ (i >> 9)); }

// `size` bytes of a pattern in uneven pieces; fails where `failAt` says.
class PatternSource : public ByteSource {
 public:
  // With `throws`, the failure is an exception instead.
  explicit PatternSource(size_t size, size_t failAt = std::numeric_limits<size_t>::max(), bool throws = false)
      : size_(size), failAt_(failAt), throws_(throws) {}
  size_t read(char* dst, size_t capacity) override {
    if (at_ >= failAt_) {
      if (throws_) throw std::runtime_error("out of file handles");
      error_ = "压缩包已损坏（数据被截断）";
      return 0;
    }
    size_t n = std::min({capacity, size_ - at_, piece_, failAt_ - at_});
    for (size_t i = 0; i < n; ++i) dst[i] = byteAt(at_ + i);
    at_ += n;
    piece_ = piece_ * 7 % 100003 + 1;
    return n;
  }

 private:
  size_t size_;
  size_t failAt_;
  bool throws_;
  size_t at_ = 0;
  size_t piece_ = 4099;
};

// Reads everything in chunks of `chunk` bytes; true when every byte is the pattern's.
bool readAll(ByteSource& s, size_t chunk, size_t& total) {
  std::string buf(chunk, '\0');
  total = 0;
  bool same = true;
  for (size_t n; (n = s.read(buf.data(), chunk)) > 0; total += n)
    for (size_t i = 0; i < n; ++i) same = same && buf[i] == byteAt(total + i);
  return same;
}

#ifdef __linux__
size_t threads() {
  return static_cast<size_t>(std::distance(std::filesystem::directory_iterator("/proc/self/task"), {}));
}
#endif

}  // namespace

TEST(ReadAheadSource, DeliversTheSourcesBytesInOrder) {
  for (size_t size : {size_t{0}, size_t{1}, kBlock - 1, kBlock, 3 * kBlock + 17, 11 * kBlock + 5}) {
    for (size_t chunk : {size_t{7}, size_t{4096}, 3 * kBlock}) {
      ReadAheadSource s(std::make_unique<PatternSource>(size));
      size_t total = 0;
      EXPECT_TRUE(readAll(s, chunk, total)) << size << " in " << chunk;
      EXPECT_EQ(total, size) << size << " in " << chunk;
      EXPECT_FALSE(s.failed());
      char c;
      EXPECT_EQ(s.read(&c, 1), 0u);  // and stays at its end
    }
  }
}

TEST(ReadAheadSource, TheSourcesFailureComesAfterItsBytes) {
  for (size_t failAt : {size_t{0}, kBlock, 2 * kBlock + 100}) {
    ReadAheadSource s(std::make_unique<PatternSource>(10 * kBlock, failAt));
    size_t total = 0;
    EXPECT_TRUE(readAll(s, 5000, total));
    EXPECT_EQ(total, failAt);
    EXPECT_TRUE(s.failed());
    EXPECT_EQ(s.error(), "压缩包已损坏（数据被截断）");
  }
  // What the source throws on the thread is thrown to the reader, after the
  // bytes before it, as if the reader had read the source itself.
  ReadAheadSource s(std::make_unique<PatternSource>(10 * kBlock, 2 * kBlock + 100, true));
  size_t total = 0;
  EXPECT_THROW(readAll(s, 5000, total), std::runtime_error);
  EXPECT_EQ(total, 2 * kBlock + 100);
}

TEST(ReadAheadSource, LetsItsThreadGoWhenTheReaderStopsEarly) {
#ifdef __linux__
  size_t before = threads();
#endif
  for (size_t taken : {size_t{0}, size_t{1}, 2 * kBlock}) {
    // The thread is reading, or waits for room: either way it ends with the source.
    auto s = std::make_unique<ReadAheadSource>(std::make_unique<PatternSource>(100 * kBlock));
    std::string buf(taken, '\0');
    size_t got = 0;
    while (got < taken) got += s->read(buf.data() + got, taken - got);
    s.reset();
  }
#ifdef __linux__
  EXPECT_EQ(threads(), before);
#endif
}

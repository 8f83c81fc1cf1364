#pragma once
// Read-only access to the parts of a zip package. Parts are streamed through
// inflate in small chunks, so a large sheet never sits in memory whole, and
// every part has a ceiling on what it may inflate to: a hostile package fails
// with a message instead of exhausting memory.

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "core/read_only_file.h"
#include "core/result.h"

namespace cp::xlsx {

// A stream of bytes pulled in chunks. read() returns 0 at the end; on failure it
// returns 0 and error() says why.
class ByteSource {
 public:
  virtual ~ByteSource() = default;
  virtual size_t read(char* dst, size_t capacity) = 0;
  const std::string& error() const { return error_; }
  bool failed() const { return !error_.empty(); }

 protected:
  std::string error_;
};

// A whole string as a byte source (tests, fuzzing, small parts).
class StringSource : public ByteSource {
 public:
  explicit StringSource(std::string_view data) : data_(data) {}
  size_t read(char* dst, size_t capacity) override;

 private:
  std::string_view data_;
};

// What every message about a damaged or cut-off package says (zip_archive.cpp's
// texts start with it), wherever in the workbook's reading it surfaces.
inline constexpr std::string_view kDamagedPackage = "压缩包已损坏";
inline bool isDamagedPackageError(std::string_view message) {
  return message.find(kDamagedPackage) != std::string_view::npos;
}

class ZipArchive {
 public:
  struct Entry {
    std::string name;  // as stored, with "\" turned into "/"
    std::uint64_t compressedSize = 0;
    std::uint64_t size = 0;
    std::uint64_t localHeaderOffset = 0;
    std::uint32_t crc32 = 0;
    std::uint16_t method = 0;
    std::uint16_t flags = 0;
  };

  ~ZipArchive();
  ZipArchive(const ZipArchive&) = delete;
  ZipArchive& operator=(const ZipArchive&) = delete;

  // Reads the central directory. The message says what kind of file it is when
  // it is no zip package: an old compound-file workbook or an encrypted one.
  static Result<std::unique_ptr<ZipArchive>> open(const std::string& path);

  // Part names compare without regard to ASCII case, as package part names do.
  const Entry* find(std::string_view name) const;
  const std::vector<Entry>& entries() const { return entries_; }

  // Streams one part, inflating it; the stream fails when the part would grow
  // past maxSize, does not match its recorded size or checksum, or is damaged.
  Result<std::unique_ptr<ByteSource>> openEntry(const Entry& entry, std::uint64_t maxSize) const;

  // Reads a whole (small) part into a string, with the same checks.
  Result<std::string> readEntry(const Entry& entry, std::uint64_t maxSize) const;

 private:
  explicit ZipArchive(ReadOnlyFile file) : file_(std::move(file)), fileSize_(file_.size()) {}
  Result<void> readDirectory();

  ReadOnlyFile file_;
  std::uint64_t fileSize_;
  std::vector<Entry> entries_;
  std::unordered_map<std::string, size_t> byLowerName_;
};

}  // namespace cp::xlsx

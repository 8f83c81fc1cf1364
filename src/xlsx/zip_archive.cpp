/*
 * Opens a zip package by finding its end-of-central-directory record among the file's last bytes,
 * following the Zip64 locator when a field there is saturated, and indexing each central-directory
 * entry under its lower-cased name. Before that, readDirectory looks at the file's head so that a
 * compound-file container gets its own message. openEntry checks an entry's flags, method and
 * local header, then returns an InflateSource that reads the entry straight from the file,
 * inflating deflated data and counting and checksumming what it yields. readEntry drains such a
 * source into a string of the recorded size.
 */
#include "xlsx/zip_archive.h"

#include <zlib.h>

#include <algorithm>
#include <cstring>

namespace cp::xlsx {
namespace {

constexpr std::uint32_t kLocalHeaderSig = 0x04034b50;
constexpr std::uint32_t kCentralHeaderSig = 0x02014b50;
constexpr std::uint32_t kEndSig = 0x06054b50;
constexpr std::uint32_t kZip64EndSig = 0x06064b50;
constexpr std::uint32_t kZip64LocatorSig = 0x07064b50;
// The fixed end record is 22 bytes, and a comment of up to 0xFFFF bytes may follow it, so the
// record lies within the file's last 22 + 65535 bytes.
constexpr size_t kEndRecordSize = 22;
constexpr size_t kMaxCommentSize = 0xFFFF;
constexpr size_t kChunk = 64 * 1024;

// Zip fields are little-endian whatever the host's byte order; u64 joins two u32 halves, low half
// first.
std::uint16_t u16(const unsigned char* p) { return static_cast<std::uint16_t>(p[0] | (p[1] << 8)); }
std::uint32_t u32(const unsigned char* p) {
  return static_cast<std::uint32_t>(p[0]) | (static_cast<std::uint32_t>(p[1]) << 8) |
         (static_cast<std::uint32_t>(p[2]) << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
}
std::uint64_t u64(const unsigned char* p) {
  return static_cast<std::uint64_t>(u32(p)) | (static_cast<std::uint64_t>(u32(p + 4)) << 32);
}

// Only ASCII letters change; bytes of UTF-8 multibyte sequences are never in A..Z, so they pass
// through untouched.
std::string lower(std::string_view s) {
  std::string r(s);
  for (char& c : r)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return r;
}

// A compound file (the container of .xls workbooks and of password-protected
// .xlsx ones) starts with this signature.
constexpr unsigned char kCompoundFileSig[8] = {0xD0, 0xCF, 0x11, 0xE0, 0xA1, 0xB1, 0x1A, 0xE1};

// Encrypted OOXML packages keep the real package in a stream of this name; its
// directory entry is UTF-16LE near the start of the file.
bool mentionsEncryptedPackage(const std::string& head) {
  // Built once: each ASCII character followed by a zero byte is its UTF-16LE form.
  static const std::string name = [] {
    std::string n;
    for (char c : std::string_view("EncryptedPackage")) {
      n += c;
      n += '\0';
    }
    return n;
  }();
  return head.find(name) != std::string::npos;
}

// Stored entries (method 0) are copied from the file as they are; any other method goes through
// raw inflate. The stream stops at maxSize and, at its end, compares the produced length and CRC
// with the central directory's values.
class InflateSource : public ByteSource {
 public:
  // Reads from the archive's file: the source must not outlive its archive.
  InflateSource(const ReadOnlyFile& file, std::uint64_t dataOffset, const ZipArchive::Entry& e, std::uint64_t maxSize)
      : file_(file),
        offset_(dataOffset),
        remainingIn_(e.compressedSize),
        expectedSize_(e.size),
        expectedCrc_(e.crc32),
        stored_(e.method == 0),
        maxSize_(maxSize) {
    if (!stored_) {
      std::memset(&z_, 0, sizeof z_);
      // Negative window bits select raw deflate, with no zlib header or trailer. On failure error_
      // is set, so failed() is true and openEntry returns the message.
      if (inflateInit2(&z_, -MAX_WBITS) != Z_OK) error_ = "无法初始化解压缩";
      else zInit_ = true;
    }
  }
  ~InflateSource() override {
    if (zInit_) inflateEnd(&z_);
  }

  size_t read(char* dst, size_t capacity) override {
    // Once done or failed, every later call returns 0, so a caller may keep calling read() past
    // the end.
    if (failed() || done_ || capacity == 0) return 0;
    size_t n = stored_ ? readStored(dst, capacity) : readDeflated(dst, capacity);
    if (failed()) return 0;
    produced_ += n;
    // Checked after every chunk: maxSize bounds memory even when the recorded size understates the
    // data, and overrunning expectedSize fails at once rather than at the end.
    if (produced_ > maxSize_)
      return fail("压缩包中的部件解压后过大（超过 " + std::to_string(maxSize_ >> 20) + " MiB）");
    if (produced_ > expectedSize_) return fail("压缩包已损坏（部件长度不符）");
    // crc_ starts at 0, crc32_z's initial value, and grows chunk by chunk into the CRC of the
    // whole stream.
    crc_ = static_cast<std::uint32_t>(crc32_z(crc_, reinterpret_cast<const Bytef*>(dst), n));
    // The length and CRC are compared only on a read that returns 0. For an entry of 100 bytes
    // read in chunks of 64 and 36, the third read returns 0 and triggers both checks.
    if (n == 0) {
      done_ = true;
      if (produced_ != expectedSize_) return fail("压缩包已损坏（部件长度不符）");
      if (crc_ != expectedCrc_) return fail("压缩包已损坏（校验和不符）");
    }
    return n;
  }

 private:
  size_t fail(std::string message) {
    error_ = std::move(message);
    return 0;
  }

  bool fillInput() {
    // Zero remaining input is not an error here; readDeflated decides whether the stream ended in
    // time.
    size_t want = static_cast<size_t>(std::min<std::uint64_t>(kChunk, remainingIn_));
    if (want == 0) return true;
    if (!file_.readAt(offset_, in_, want)) {
      error_ = "压缩包已损坏（数据被截断）";
      return false;
    }
    offset_ += want;
    remainingIn_ -= want;
    z_.next_in = reinterpret_cast<Bytef*>(in_);
    z_.avail_in = static_cast<uInt>(want);
    return true;
  }

  size_t readStored(char* dst, size_t capacity) {
    // Stored data needs no input buffer: bytes go from the file straight into dst, bounded by
    // remainingIn_, which openEntry made equal to the entry's size.
    size_t want = static_cast<size_t>(std::min<std::uint64_t>(capacity, remainingIn_));
    if (want == 0) return 0;
    if (!file_.readAt(offset_, dst, want)) return fail("压缩包已损坏（数据被截断）");
    offset_ += want;
    remainingIn_ -= want;
    return want;
  }

  size_t readDeflated(char* dst, size_t capacity) {
    if (streamEnd_) return 0;
    z_.next_out = reinterpret_cast<Bytef*>(dst);
    // avail_out is a uInt, so the capacity is capped at 1 GiB before the cast.
    z_.avail_out = static_cast<uInt>(std::min<size_t>(capacity, 1u << 30));
    // Fills dst until it is full or the stream ends, so a read returns less than capacity only at
    // the end of the stream.
    while (z_.avail_out > 0) {
      if (z_.avail_in == 0) {
        // Input used up before Z_STREAM_END means the compressed data is cut short.
        if (remainingIn_ == 0) return fail("压缩包已损坏（压缩数据不完整）");
        if (!fillInput()) return 0;
      }
      int rc = inflate(&z_, Z_NO_FLUSH);
      if (rc == Z_STREAM_END) {
        streamEnd_ = true;
        break;
      }
      if (rc != Z_OK && rc != Z_BUF_ERROR) return fail("压缩包已损坏（压缩数据无效）");
      // Z_BUF_ERROR means no progress was possible; with input empty the loop refills it, but with
      // input still left it means the data is invalid.
      if (rc == Z_BUF_ERROR && z_.avail_in != 0) return fail("压缩包已损坏（压缩数据无效）");
    }
    return static_cast<size_t>(reinterpret_cast<char*>(z_.next_out) - dst);
  }

  const ReadOnlyFile& file_;
  std::uint64_t offset_;
  std::uint64_t remainingIn_;
  std::uint64_t expectedSize_;
  std::uint32_t expectedCrc_;
  bool stored_;
  std::uint64_t maxSize_;
  std::uint64_t produced_ = 0;
  std::uint32_t crc_ = 0;
  bool done_ = false;
  bool streamEnd_ = false;
  bool zInit_ = false;
  z_stream z_{};
  // A 64 KiB member array, so openEntry creates each source on the heap.
  char in_[kChunk];
};

}  // namespace

size_t StringSource::read(char* dst, size_t capacity) {
  // Copies what fits and drops it from the view; the view does not own its bytes, so the string
  // behind it must outlive the source.
  size_t n = std::min(capacity, data_.size());
  std::memcpy(dst, data_.data(), n);
  data_.remove_prefix(n);
  return n;
}

ZipArchive::~ZipArchive() = default;

Result<std::unique_ptr<ZipArchive>> ZipArchive::open(const std::string& path) {
  Result<ReadOnlyFile> file = ReadOnlyFile::open(path);
  if (!file) return fail(file.error());
  std::unique_ptr<ZipArchive> zip(new ZipArchive(std::move(*file)));
  if (auto r = zip->readDirectory(); !r) return fail(r.error());
  return zip;
}

Result<void> ZipArchive::readDirectory() {
  // Recognise the compound-file container before anything else: it is the one
  // "wrong kind of file" that the dialog's filter invites.
  std::string head(static_cast<size_t>(std::min<std::uint64_t>(fileSize_, 64 * 1024)), '\0');
  if (!head.empty() && !file_.readAt(0, head.data(), head.size())) return fail("无法读取文件");
  if (head.size() >= 8 && std::memcmp(head.data(), kCompoundFileSig, 8) == 0) {
    if (mentionsEncryptedPackage(head)) return fail("工作簿受密码保护，请先在 Excel 中取消密码后再导入");
    return fail("这是旧版 Excel（.xls）格式的文件，请在 Excel 中另存为 .xlsx 后再导入");
  }
  if (fileSize_ < kEndRecordSize) return fail("不是有效的 XLSX 文件（不是 zip 压缩包）");

  size_t tailSize = static_cast<size_t>(std::min<std::uint64_t>(fileSize_, kEndRecordSize + kMaxCommentSize));
  std::uint64_t tailStart = fileSize_ - tailSize;
  std::vector<unsigned char> tail(tailSize);
  if (!file_.readAt(tailStart, tail.data(), tailSize)) return fail("无法读取文件");
  size_t eocd = std::string::npos;
  // Scans backward from the last offset where a whole 22-byte record fits, so the occurrence
  // nearest the end wins. For a 100-byte file, i starts at 78.
  for (size_t i = tailSize - kEndRecordSize + 1; i-- > 0;) {
    if (u32(&tail[i]) == kEndSig) {
      eocd = i;
      break;
    }
  }
  if (eocd == std::string::npos) {
    // A file that begins like a zip local header but has no end record is reported as damaged
    // rather than as no zip at all.
    if (head.size() >= 4 && u32(reinterpret_cast<const unsigned char*>(head.data())) == kLocalHeaderSig)
      return fail("压缩包已损坏（找不到目录）");
    return fail("不是有效的 XLSX 文件（不是 zip 压缩包）");
  }
  const unsigned char* e = &tail[eocd];
  std::uint64_t count = u16(e + 10);
  std::uint64_t dirSize = u32(e + 12);
  std::uint64_t dirOffset = u32(e + 16);
  if (u16(e + 4) != 0 || u16(e + 6) != 0) return fail("不支持分卷压缩包");

  // A saturated field signals Zip64: the 20-byte locator sits just before the end record and
  // points to the Zip64 end record, whose 64-bit fields replace all three.
  if (count == 0xFFFF || dirSize == 0xFFFFFFFF || dirOffset == 0xFFFFFFFF) {
    std::uint64_t locatorPos = tailStart + eocd;
    if (locatorPos < 20) return fail("压缩包已损坏（目录无效）");
    unsigned char loc[20];
    if (!file_.readAt(locatorPos - 20, loc, 20) || u32(loc) != kZip64LocatorSig)
      return fail("压缩包已损坏（目录无效）");
    std::uint64_t rec = u64(loc + 8);
    unsigned char z64[56];
    if (rec > fileSize_ || fileSize_ - rec < 56 || !file_.readAt(rec, z64, 56) || u32(z64) != kZip64EndSig)
      return fail("压缩包已损坏（目录无效）");
    count = u64(z64 + 32);
    dirSize = u64(z64 + 40);
    dirOffset = u64(z64 + 48);
  }
  // Compares against the space left instead of adding, so the offset and size cannot overflow.
  if (dirOffset > fileSize_ || dirSize > fileSize_ - dirOffset) return fail("压缩包已损坏（目录超出文件）");
  // Every central header is at least 46 bytes, so a forged count larger than dirSize / 46 is
  // refused before it can size the reserve below.
  if (count > dirSize / 46) return fail("压缩包已损坏（目录项数无效）");

  std::vector<unsigned char> dir(static_cast<size_t>(dirSize));
  if (dirSize > 0 && !file_.readAt(dirOffset, dir.data(), dir.size())) return fail("无法读取文件");
  entries_.reserve(static_cast<size_t>(count));
  size_t p = 0;
  for (std::uint64_t i = 0; i < count; ++i) {
    if (dir.size() - p < 46 || u32(&dir[p]) != kCentralHeaderSig) return fail("压缩包已损坏（目录项无效）");
    const unsigned char* h = &dir[p];
    Entry en;
    en.flags = u16(h + 8);
    en.method = u16(h + 10);
    en.crc32 = u32(h + 16);
    en.compressedSize = u32(h + 20);
    en.size = u32(h + 24);
    size_t nameLen = u16(h + 28), extraLen = u16(h + 30), commentLen = u16(h + 32);
    en.localHeaderOffset = u32(h + 42);
    // The name, extra field and comment lengths are checked against what is left before any of
    // them is read.
    if (dir.size() - p - 46 < nameLen + extraLen + commentLen) return fail("压缩包已损坏（目录项无效）");
    en.name.assign(reinterpret_cast<const char*>(h + 46), nameLen);
    std::replace(en.name.begin(), en.name.end(), '\\', '/');
    // Zip64 sizes and offset, present only for the fields that overflowed.
    const unsigned char* x = h + 46 + nameLen;
    const unsigned char* xEnd = x + extraLen;
    // Each extra block has a 2-byte id and a 2-byte length; a block that claims more than remains
    // ends the scan.
    while (xEnd - x >= 4) {
      std::uint16_t id = u16(x), len = u16(x + 2);
      if (static_cast<size_t>(xEnd - x - 4) < len) break;
      if (id == 0x0001) {
        const unsigned char* f = x + 4;
        const unsigned char* fEnd = f + len;
        // The Zip64 block holds only the values whose 32-bit fields are saturated, in the order
        // size, compressed size, offset; take consumes the next 8 bytes only for a saturated field
        // with 8 bytes left.
        auto take = [&](std::uint64_t& field) {
          if (field == 0xFFFFFFFF && fEnd - f >= 8) {
            field = u64(f);
            f += 8;
          }
        };
        take(en.size);
        take(en.compressedSize);
        take(en.localHeaderOffset);
      }
      x += 4 + len;
    }
    p += 46 + nameLen + extraLen + commentLen;
    // emplace keeps the first entry for a lower-cased name: a later duplicate stays in entries_,
    // but find() never returns it.
    byLowerName_.emplace(lower(en.name), entries_.size());
    entries_.push_back(std::move(en));
  }
  return {};
}

const ZipArchive::Entry* ZipArchive::find(std::string_view name) const {
  auto it = byLowerName_.find(lower(name));
  return it == byLowerName_.end() ? nullptr : &entries_[it->second];
}

Result<std::unique_ptr<ByteSource>> ZipArchive::openEntry(const Entry& entry, std::uint64_t maxSize) const {
  // Flag bit 0 marks an encrypted entry; method 99 gets the same message.
  if (entry.flags & 0x0001) return fail("工作簿受密码保护，请先在 Excel 中取消密码后再导入");
  if (entry.method != 0 && entry.method != 8) {
    if (entry.method == 99) return fail("工作簿受密码保护，请先在 Excel 中取消密码后再导入");
    return fail("压缩包使用了不支持的压缩方式（" + std::to_string(entry.method) + "）");
  }
  // readStored reads compressedSize bytes and the stream's length check compares them with size,
  // so for stored data the two must be equal.
  if (entry.method == 0 && entry.size != entry.compressedSize) return fail("压缩包已损坏（部件长度不符）");
  // Refused early when the recorded size already exceeds the limit; InflateSource still enforces
  // it while inflating.
  if (entry.size > maxSize) return fail("压缩包中的部件解压后过大（超过 " + std::to_string(maxSize >> 20) + " MiB）");
  unsigned char local[30];
  if (entry.localHeaderOffset > fileSize_ || fileSize_ - entry.localHeaderOffset < 30 ||
      !file_.readAt(entry.localHeaderOffset, local, 30) || u32(local) != kLocalHeaderSig)
    return fail("压缩包已损坏（部件头无效）");
  // The local header carries its own name and extra lengths at offsets 26 and 28, which may differ
  // from the central directory's, and the data starts after them.
  std::uint64_t dataOffset = entry.localHeaderOffset + 30 + u16(local + 26) + u16(local + 28);
  if (dataOffset > fileSize_ || entry.compressedSize > fileSize_ - dataOffset)
    return fail("压缩包已损坏（部件超出文件）");
  auto src = std::make_unique<InflateSource>(file_, dataOffset, entry, maxSize);
  if (src->failed()) return fail(src->error());
  return std::unique_ptr<ByteSource>(std::move(src));
}

Result<std::string> ZipArchive::readEntry(const Entry& entry, std::uint64_t maxSize) const {
  auto src = openEntry(entry, maxSize);
  if (!src) return fail(src.error());
  // Exactly the recorded size: the stream fails when the part holds more.
  std::string out(static_cast<size_t>(entry.size), '\0');
  size_t used = 0;
  for (;;) {
    char probe;
    // Once out is full, one-byte probe reads follow: a longer stream fails on the size check, and
    // a matching one returns 0, which runs the final length and CRC checks.
    size_t n = used < out.size() ? (*src)->read(out.data() + used, out.size() - used) : (*src)->read(&probe, 1);
    if ((*src)->failed()) return fail((*src)->error());
    if (n == 0) break;
    used += n;
  }
  out.resize(used);
  return out;
}

}  // namespace cp::xlsx

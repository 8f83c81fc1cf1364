/*
 * Generates small .xlsx packages whose XML expands to enormous content when read. build picks a
 * case by name and describes each part as a list of Repeated pieces. deflatePart streams those
 * pieces through raw deflate in chunks of about 4 MiB while tracking CRC-32 and uncompressed size.
 * zipPackage lays the parts out as local entries, a central directory and an end record.
 * writeHostileWorkbook chains these steps and writes the bytes to disk, and hostileWorkbooks lists
 * the names build accepts.
 */
#include "hostile_workbooks.h"

#include <zlib.h>

#include <cstdint>
#include <cstdio>
#include <functional>
#include <memory>

namespace cp::bench {
namespace {

// A part's XML as a prefix, `count` copies of one unit, and a suffix, handed
// out in chunks, so a part of gigabytes is deflated without being held.
struct Repeated {
  std::string prefix;
  std::string unit;
  // With count 0 only prefix and suffix are emitted, which is how fixed parts are expressed.
  std::uint64_t count = 0;
  std::string suffix;
};

// A zip entry: its path inside the package and the pieces whose concatenation forms its content.
struct Part {
  std::string name;
  std::vector<Repeated> pieces;  // one after the other
};

// Little-endian writers, the byte order zip headers use; put16 keeps only the low 16 bits of v.
void put16(std::string& o, std::uint32_t v) {
  o += static_cast<char>(v & 0xFF);
  o += static_cast<char>((v >> 8) & 0xFF);
}
void put32(std::string& o, std::uint32_t v) {
  put16(o, v & 0xFFFF);
  put16(o, v >> 16);
}
void put64(std::string& o, std::uint64_t v) {
  put32(o, static_cast<std::uint32_t>(v));
  put32(o, static_cast<std::uint32_t>(v >> 32));
}

// Deflates a part chunk by chunk; returns the compressed bytes, the size and the checksum.
struct Deflated {
  std::string data;
  // Counts input bytes, not compressed ones; it decides whether a part needs Zip64.
  std::uint64_t size = 0;
  std::uint32_t crc = 0;
};

Deflated deflatePart(const Part& part) {
  Deflated out;
  z_stream z{};
  // Negative window bits give raw deflate with no zlib header or trailer, the stream a zip entry
  // with method 8 holds; level and memory level are both 9.
  deflateInit2(&z, 9, Z_DEFLATED, -MAX_WBITS, 9, Z_DEFAULT_STRATEGY);
  std::string chunk;
  std::string buf(1 << 20, '\0');
  // CRC and size are taken over the input before compression, so they describe the part as a
  // reader will unpack it.
  auto feed = [&](const std::string& bytes, int flush) {
    out.crc = static_cast<std::uint32_t>(crc32_z(out.crc, reinterpret_cast<const Bytef*>(bytes.data()), bytes.size()));
    out.size += bytes.size();
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(bytes.data()));
    z.avail_in = static_cast<uInt>(bytes.size());
    // Repeats until deflate has consumed all input and left room in the 1 MiB buffer; a full
    // buffer can mean more output is pending, notably under Z_FINISH.
    do {
      z.next_out = reinterpret_cast<Bytef*>(buf.data());
      z.avail_out = static_cast<uInt>(buf.size());
      deflate(&z, flush);
      out.data.append(buf.data(), buf.size() - z.avail_out);
    } while (z.avail_out == 0 || z.avail_in != 0);
  };
  for (const Repeated& r : part.pieces) {
    feed(r.prefix, Z_NO_FLUSH);
    // Copies per chunk so each fed chunk is about 4 MiB: an 8-byte unit like "x<!---->" gives
    // 524,288 copies, and the inner max guards against an empty unit.
    std::uint64_t perChunk = std::max<std::uint64_t>(1, (4u << 20) / std::max<size_t>(1, r.unit.size()));
    for (std::uint64_t done = 0; done < r.count;) {
      std::uint64_t n = std::min(perChunk, r.count - done);
      chunk.clear();
      for (std::uint64_t i = 0; i < n; ++i) chunk += r.unit;
      feed(chunk, Z_NO_FLUSH);
      done += n;
    }
    feed(r.suffix, Z_NO_FLUSH);
  }
  // An empty feed with Z_FINISH flushes what deflate still holds and ends the stream.
  feed(std::string(), Z_FINISH);
  deflateEnd(&z);
  return out;
}

// A zip package with Zip64 sizes where a part passes 4 GiB.
std::string zipPackage(const std::vector<Part>& parts) {
  std::string out, dir;
  for (const Part& p : parts) {
    Deflated d = deflatePart(p);
    // Only the uncompressed size decides Zip64; both sizes then go into the extra field.
    bool big = d.size >= 0xFFFFFFFFu;
    auto offset = static_cast<std::uint32_t>(out.size());
    std::string extra;
    if (big) {
      // Zip64 extended information: tag 0x0001, 16 data bytes, uncompressed then compressed size,
      // standing in for the 0xFFFFFFFF markers in the fixed fields.
      put16(extra, 0x0001);
      put16(extra, 16);
      put64(extra, d.size);
      put64(extra, d.data.size());
    }
    // Local file header: signature, version needed (45 with Zip64, else 20), flags 0, method 8 for
    // deflate, time and date 0, then CRC, sizes and name and extra lengths.
    put32(out, 0x04034b50);
    put16(out, big ? 45 : 20);
    put16(out, 0);
    put16(out, 8);
    put32(out, 0);
    put32(out, d.crc);
    put32(out, big ? 0xFFFFFFFFu : static_cast<std::uint32_t>(d.data.size()));
    put32(out, big ? 0xFFFFFFFFu : static_cast<std::uint32_t>(d.size));
    put16(out, static_cast<std::uint32_t>(p.name.size()));
    put16(out, static_cast<std::uint32_t>(extra.size()));
    out += p.name;
    out += extra;
    out += d.data;
    // The matching central directory entry, built in its own buffer and appended after all local
    // entries; offset points back at the local header.
    put32(dir, 0x02014b50);
    put16(dir, big ? 45 : 20);
    put16(dir, big ? 45 : 20);
    put16(dir, 0);
    put16(dir, 8);
    put32(dir, 0);
    put32(dir, d.crc);
    put32(dir, big ? 0xFFFFFFFFu : static_cast<std::uint32_t>(d.data.size()));
    put32(dir, big ? 0xFFFFFFFFu : static_cast<std::uint32_t>(d.size));
    put16(dir, static_cast<std::uint32_t>(p.name.size()));
    put16(dir, static_cast<std::uint32_t>(extra.size()));
    put16(dir, 0);
    put16(dir, 0);
    put16(dir, 0);
    put32(dir, 0);
    put32(dir, offset);
    dir += p.name;
    dir += extra;
  }
  auto dirOffset = static_cast<std::uint32_t>(out.size());
  out += dir;
  // End of central directory record: one disk, the entry count twice, then the directory's size
  // and offset and an empty comment.
  put32(out, 0x06054b50);
  put16(out, 0);
  put16(out, 0);
  put16(out, static_cast<std::uint32_t>(parts.size()));
  put16(out, static_cast<std::uint32_t>(parts.size()));
  put32(out, static_cast<std::uint32_t>(dir.size()));
  put32(out, dirOffset);
  put16(out, 0);
  return out;
}

// One piece with count 0, so only xml is emitted; the name may be empty here and is set later by
// package.
Part fixed(std::string name, std::string xml) { return {std::move(name), {{std::move(xml), "", 0, ""}}}; }

const char* const kNs = R"( xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main")";

// The package around a sheet, shared strings and styles.
std::vector<Part> package(Part sheet, Part sharedStrings, Part styles) {
  // Four fixed parts link the workbook to one sheet, its styles and its shared strings; the three
  // caller parts are renamed below to the paths those relationships target.
  std::vector<Part> parts;
  parts.push_back(fixed(
      "[Content_Types].xml",
      R"(<?xml version="1.0" encoding="UTF-8"?><Types xmlns="http://schemas.openxmlformats.org/package/2006/content-types">)"
      R"(<Default Extension="rels" ContentType="application/vnd.openxmlformats-package.relationships+xml"/>)"
      R"(<Default Extension="xml" ContentType="application/xml"/></Types>)"));
  parts.push_back(fixed(
      "_rels/.rels",
      R"(<?xml version="1.0" encoding="UTF-8"?><Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships">)"
      R"(<Relationship Id="rId1" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/officeDocument" Target="xl/workbook.xml"/>)"
      R"(</Relationships>)"));
  parts.push_back(
      fixed("xl/workbook.xml", std::string(R"(<?xml version="1.0" encoding="UTF-8"?><workbook)") + kNs +
                                   R"( xmlns:r="http://schemas.openxmlformats.org/officeDocument/2006/relationships">)"
                                   R"(<sheets><sheet name="Sheet1" sheetId="1" r:id="rId1"/></sheets></workbook>)"));
  parts.push_back(fixed(
      "xl/_rels/workbook.xml.rels",
      R"(<?xml version="1.0" encoding="UTF-8"?><Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships">)"
      R"(<Relationship Id="rId1" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/worksheet" Target="worksheets/sheet1.xml"/>)"
      R"(<Relationship Id="rId2" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/styles" Target="styles.xml"/>)"
      R"(<Relationship Id="rId3" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/sharedStrings" Target="sharedStrings.xml"/>)"
      R"(</Relationships>)"));
  styles.name = "xl/styles.xml";
  sharedStrings.name = "xl/sharedStrings.xml";
  sheet.name = "xl/worksheets/sheet1.xml";
  parts.push_back(std::move(styles));
  parts.push_back(std::move(sharedStrings));
  parts.push_back(std::move(sheet));
  return parts;
}

Part plainStyles() {
  return fixed("",
               std::string("<styleSheet") + kNs + R"(><cellXfs count="1"><xf numFmtId="0"/></cellXfs></styleSheet>)");
}

Part oneSharedString(const std::string& xmlText) {
  return fixed("", std::string("<sst") + kNs + "><si><t>" + xmlText + "</t></si></sst>");
}

std::string sheetHead() {
  return std::string(R"(<?xml version="1.0" encoding="UTF-8"?><worksheet)") + kNs + "><sheetData>";
}
const char* const kSheetTail = "</sheetData></worksheet>";

// `rows` rows of 16384 copies of one cell.
Part wideRows(const std::string& cell, int rows) {
  Part p;
  p.pieces.push_back({sheetHead(), "", 0, ""});
  // Each row holds 16,384 copies of the cell, as many columns as a worksheet has.
  for (int r = 0; r < rows; ++r) p.pieces.push_back({"<row>", cell, 16384, "</row>"});
  p.pieces.push_back({kSheetTail, "", 0, ""});
  return p;
}

std::vector<Part> build(const std::string& name) {
  // Every header cell refers to shared string 0, so one string of 48 or 256 KiB is referenced
  // 16,384 times.
  if (name == "shared-48k-header" || name == "shared-256k-header") {
    size_t n = name == "shared-48k-header" ? 48u << 10 : 256u << 10;
    return package(wideRows(R"(<c t="s"><v>0</v></c>)", 1), oneSharedString(std::string(n, 'x')), plainStyles());
  }
  if (name == "format-48k-header") {
    // Custom format 164 is a quoted 48 KiB literal, applied through style index 1 to every header
    // cell.
    Part styles = fixed(
        "",
        std::string("<styleSheet") + kNs + R"(><numFmts count="1"><numFmt numFmtId="164" formatCode="&quot;)" +
            std::string(48u << 10, 'x') +
            R"(&quot;"/></numFmts><cellXfs count="2"><xf numFmtId="0"/><xf numFmtId="164"/></cellXfs></styleSheet>)");
    return package(wideRows(R"(<c s="1"><v>1</v></c>)", 1), oneSharedString("a"), std::move(styles));
  }
  if (name == "comment-pieces") {
    Part sheet;
    // 190 million copies of an 8-byte unit, about 1.52 GB of text, each piece separated by an
    // empty comment.
    sheet.pieces.push_back({sheetHead() + R"(<row r="1"><c r="A1" t="inlineStr"><is><t>)", "x<!---->", 190'000'000,
                            "</t></is></c></row>" + std::string(kSheetTail)});
    return package(std::move(sheet), oneSharedString("a"), plainStyles());
  }
  if (name == "comment-split-text") {
    Part sheet;
    // Each unit is 1,017 characters plus a 7-byte comment, 1,024 bytes; 1.5 million of them make
    // 1.536 GB.
    sheet.pieces.push_back({sheetHead() + R"(<row r="1"><c r="A1" t="inlineStr"><is><t>)",
                            std::string(1017, 'x') + "<!---->", 1'500'000,
                            "</t></is></c></row>" + std::string(kSheetTail)});
    return package(std::move(sheet), oneSharedString("a"), plainStyles());
  }
  if (name == "empty-shared-strings") {
    Part sst;
    // 104,857,600 empty items of 5 bytes come to exactly 500 MiB, after the two real strings the
    // sheet's two cells use.
    sst.pieces.push_back(
        {std::string("<sst") + kNs + "><si><t>甲</t></si><si><t>乙</t></si>", "<si/>", 104'857'600, "</sst>"});
    Part sheet =
        fixed("", sheetHead() +
                      R"(<row r="1"><c r="A1" t="s"><v>0</v></c></row><row r="2"><c r="A2" t="s"><v>1</v></c></row>)" +
                      kSheetTail);
    return package(std::move(sheet), std::move(sst), plainStyles());
  }
  if (name == "deep-nesting") {
    Part sheet;
    // An opening tag repeated 100 million times with an empty suffix, so nothing is ever closed.
    sheet.pieces.push_back({sheetHead(), "<a>", 100'000'000, ""});
    return package(std::move(sheet), oneSharedString("a"), plainStyles());
  }
  if (name == "escaped-cells") {
    std::string lt;
    // Each "&lt;" decodes to one '<', so the 60-byte string becomes 15 characters, shown in each
    // of 600 × 16,384 cells.
    for (int i = 0; i < 15; ++i) lt += "&lt;";
    return package(wideRows(R"(<c t="s"><v>0</v></c>)", 600), oneSharedString(lt), plainStyles());
  }
  // An unknown name yields no parts, which writeHostileWorkbook reports as an error.
  return {};
}

}  // namespace

const std::vector<HostileWorkbook>& hostileWorkbooks() {
  // Built once on first call; every name here has a branch in build.
  static const std::vector<HostileWorkbook> all = {
      {"shared-48k-header", "one 48 KiB shared string under a header row of 16,384 cells"},
      {"shared-256k-header", "one 256 KiB shared string under a header row of 16,384 cells"},
      {"format-48k-header", "a number format of a 48 KiB literal under a header row of 16,384 cells"},
      {"comment-pieces", "one cell's text split into 190 million pieces by comments"},
      {"comment-split-text", "1.5 GB of one cell's text, split by comments into pieces the scanner takes"},
      {"empty-shared-strings", "500 MiB of empty <si/> items, two rows used"},
      {"deep-nesting", "100 million nested elements, never closed"},
      {"escaped-cells", "600 rows of 16,384 cells of 15 '<' each"},
  };
  return all;
}

std::string writeHostileWorkbook(const std::string& name, const std::string& path) {
  std::vector<Part> parts = build(name);
  if (parts.empty()) return "no hostile workbook named " + name;
  std::string bytes = zipPackage(parts);
  // fclose runs when f goes out of scope, on every return path.
  std::unique_ptr<FILE, int (*)(FILE*)> f(std::fopen(path.c_str(), "wb"), &std::fclose);
  if (!f || std::fwrite(bytes.data(), 1, bytes.size(), f.get()) != bytes.size()) return "cannot write " + path;
  return {};
}

}  // namespace cp::bench

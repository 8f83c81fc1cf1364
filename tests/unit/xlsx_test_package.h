/*
 * Builds zip packages in memory from a list of parts and writes them to disk, so a test can hand
 * the workbook reader exactly the package it needs. zipBytes deflates or stores each part and
 * appends a local header with its body. Beside it, it collects a central directory record that
 * points back at that header's offset; the directory and an end record come after all bodies.
 * ZipPart's override fields change the size, flags or checksum in both headers at once.
 * WorkbookParts holds a one-sheet workbook whose parts() list feeds zipBytes.
 */
#pragma once
// Test support for the workbook reader: writes zip packages part by part, so a
// test can build exactly the workbook (or the broken one) it needs.

#include <zlib.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace cp::testing {

struct ZipPart {
  std::string name;
  std::string data;
  bool deflate = true;
  // Overrides for building damaged packages.
  std::int64_t declaredSize = -1;
  std::uint16_t flags = 0;
  bool corruptCrc = false;
};

// Appends the low 16 bits little-endian, low byte first; higher bits are ignored.
inline void put16(std::string& o, std::uint32_t v) {
  o += static_cast<char>(v & 0xFF);
  o += static_cast<char>((v >> 8) & 0xFF);
}
inline void put32(std::string& o, std::uint32_t v) {
  put16(o, v & 0xFFFF);
  put16(o, v >> 16);
}

// Negative window bits make zlib write a raw deflate stream with no zlib header or checksum, the
// form zip bodies use. The buffer is deflateBound plus slack so one Z_FINISH call finishes, and
// total_out then gives the real length.
inline std::string rawDeflate(const std::string& in) {
  z_stream z{};
  deflateInit2(&z, 6, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY);
  std::string out(deflateBound(&z, static_cast<uLong>(in.size())) + 16, '\0');
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(in.data()));
  z.avail_in = static_cast<uInt>(in.size());
  z.next_out = reinterpret_cast<Bytef*>(out.data());
  z.avail_out = static_cast<uInt>(out.size());
  deflate(&z, Z_FINISH);
  out.resize(z.total_out);
  deflateEnd(&z);
  return out;
}

inline std::string zipBytes(const std::vector<ZipPart>& parts) {
  std::string out, dir;
  for (const ZipPart& p : parts) {
    std::string body = p.deflate ? rawDeflate(p.data) : p.data;
    // The checksum covers the uncompressed data, so a stored and a deflated copy of the same part
    // carry the same CRC.
    auto crc = static_cast<std::uint32_t>(
        crc32(0, reinterpret_cast<const Bytef*>(p.data.data()), static_cast<uInt>(p.data.size())));
    // Flipping these bits gives a CRC that cannot match the data.
    if (p.corruptCrc) crc ^= 0x1234;
    auto size =
        static_cast<std::uint32_t>(p.declaredSize >= 0 ? p.declaredSize : static_cast<std::int64_t>(p.data.size()));
    // The central record keeps this offset so a reader can go from the directory to the local
    // header.
    auto offset = static_cast<std::uint32_t>(out.size());
    std::uint16_t method = p.deflate ? 8 : 0;
    put32(out, 0x04034b50);
    put16(out, 20);
    put16(out, p.flags);
    put16(out, method);
    put32(out, 0);
    put32(out, crc);
    // The compressed size is always the body's real length, even when declaredSize overrides the
    // uncompressed one.
    put32(out, static_cast<std::uint32_t>(body.size()));
    put32(out, size);
    put16(out, static_cast<std::uint32_t>(p.name.size()));
    put16(out, 0);
    out += p.name;
    out += body;
    put32(dir, 0x02014b50);
    put16(dir, 20);
    put16(dir, 20);
    put16(dir, p.flags);
    put16(dir, method);
    put32(dir, 0);
    put32(dir, crc);
    put32(dir, static_cast<std::uint32_t>(body.size()));
    put32(dir, size);
    put16(dir, static_cast<std::uint32_t>(p.name.size()));
    put16(dir, 0);
    put16(dir, 0);
    put16(dir, 0);
    put16(dir, 0);
    put32(dir, 0);
    put32(dir, offset);
    dir += p.name;
  }
  // The directory follows every body; the end record gives the entry count twice, the directory's
  // byte length, this offset and a zero comment length.
  auto dirOffset = static_cast<std::uint32_t>(out.size());
  out += dir;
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

// Truncates any existing file at the path and writes the bytes unchanged.
inline void writeFile(const std::filesystem::path& path, const std::string& bytes) {
  std::ofstream f(path, std::ios::binary | std::ios::trunc);
  f.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// The parts of a minimal workbook around one sheet's XML; tests replace or drop parts.
struct WorkbookParts {
  std::string contentTypes =
      R"(<?xml version="1.0" encoding="UTF-8" standalone="yes"?>)"
      R"(<Types xmlns="http://schemas.openxmlformats.org/package/2006/content-types">)"
      R"(<Default Extension="rels" ContentType="application/vnd.openxmlformats-package.relationships+xml"/>)"
      R"(<Default Extension="xml" ContentType="application/xml"/></Types>)";
  std::string rootRels =
      R"(<?xml version="1.0" encoding="UTF-8"?><Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships">)"
      R"(<Relationship Id="rId1" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/officeDocument" Target="xl/workbook.xml"/>)"
      R"(</Relationships>)";
  std::string workbook =
      R"(<?xml version="1.0" encoding="UTF-8"?><workbook xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main" )"
      R"(xmlns:r="http://schemas.openxmlformats.org/officeDocument/2006/relationships">)"
      R"(<sheets><sheet name="Sheet1" sheetId="1" r:id="rId1"/></sheets></workbook>)";
  // The ids must match the workbook's r:id for the sheet, and the targets are relative to xl/,
  // where parts() places these parts.
  std::string workbookRels =
      R"(<?xml version="1.0" encoding="UTF-8"?><Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships">)"
      R"(<Relationship Id="rId1" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/worksheet" Target="worksheets/sheet1.xml"/>)"
      R"(<Relationship Id="rId2" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/styles" Target="styles.xml"/>)"
      R"(<Relationship Id="rId3" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/sharedStrings" Target="sharedStrings.xml"/>)"
      R"(</Relationships>)";
  std::string styles =
      R"(<?xml version="1.0" encoding="UTF-8"?><styleSheet xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main">)"
      R"(<cellXfs count="1"><xf numFmtId="0"/></cellXfs></styleSheet>)";
  std::string sharedStrings =
      R"(<?xml version="1.0" encoding="UTF-8"?><sst xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main"/>)";
  std::string sheet;

  // The sheet XML from the rows inside <sheetData>.
  static std::string sheetXml(const std::string& sheetData, const std::string& after = "") {
    // after lands between </sheetData> and </worksheet>, for elements that follow the sheet data.
    return R"(<?xml version="1.0" encoding="UTF-8"?><worksheet xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main">)"
           "<sheetData>" +
           sheetData + "</sheetData>" + after + "</worksheet>";
  }

  // Seven parts, all deflated with no overrides; a test drops or edits entries of the returned
  // vector to build a broken package.
  std::vector<ZipPart> parts() const {
    return {{"[Content_Types].xml", contentTypes},
            {"_rels/.rels", rootRels},
            {"xl/workbook.xml", workbook},
            {"xl/_rels/workbook.xml.rels", workbookRels},
            {"xl/styles.xml", styles},
            {"xl/sharedStrings.xml", sharedStrings},
            {"xl/worksheets/sheet1.xml", sheet}};
  }
};

}  // namespace cp::testing

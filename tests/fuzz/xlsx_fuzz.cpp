// Fuzzes the workbook reader. The first byte picks what the rest is:
//   0: a whole file (zip package);
//   1: the first sheet's XML inside an otherwise valid package;
//   2: a number format code, a NUL byte, then a value as text.
#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <string>

#include "xlsx/number_format.h"
#include "xlsx/workbook.h"
#include "xlsx_test_package.h"

namespace {

class CountingSink : public cp::xlsx::RowSink {
 public:
  cp::Result<void> row(std::span<std::string> cells) override {
    // Stay well inside the fuzzer's memory limit.
    if ((cellsSeen += cells.size() + 1) > 50'000'000) return cp::fail("too large");
    return {};
  }
  cp::Result<void> mergedAreas(const std::vector<cp::xlsx::CellRange>&) override { return {}; }
  size_t cellsSeen = 0;
};

void readFile(const std::string& bytes) {
  static int fd = memfd_create("xlsx-fuzz", 0);
  if (fd < 0) std::abort();
  if (ftruncate(fd, 0) != 0 || pwrite(fd, bytes.data(), bytes.size(), 0) != static_cast<ssize_t>(bytes.size()))
    std::abort();
  auto book = cp::xlsx::Workbook::open("/proc/self/fd/" + std::to_string(fd));
  if (!book || (*book)->sheets().empty()) return;
  CountingSink sink;
  (void)(*book)->readSheet(0, sink);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, size_t size) {
  if (size == 0) return 0;
  std::string rest(reinterpret_cast<const char*>(data) + 1, size - 1);
  switch (data[0] % 3) {
    case 0: readFile(rest); break;
    case 1: {
      cp::testing::WorkbookParts parts;
      parts.styles =
          R"(<styleSheet><numFmts><numFmt numFmtId="164" formatCode="yyyy年m月d日"/><numFmt numFmtId="165" formatCode="#,##0.00;[Red]-0;&quot;零&quot;;@"/></numFmts>)"
          R"(<cellXfs><xf numFmtId="0"/><xf numFmtId="14"/><xf numFmtId="164"/><xf numFmtId="165"/><xf numFmtId="12"/></cellXfs></styleSheet>)";
      parts.sharedStrings = R"(<sst><si><t>甲</t></si><si><r><t>乙</t></r></si></sst>)";
      parts.sheet = rest;
      auto zipParts = parts.parts();
      for (auto& p : zipParts) p.deflate = false;
      readFile(cp::testing::zipBytes(zipParts));
      break;
    }
    case 2: {
      size_t nul = rest.find('\0');
      std::string code = rest.substr(0, nul);
      double v = nul == std::string::npos ? 0 : std::strtod(rest.c_str() + nul + 1, nullptr);
      cp::xlsx::NumberFormat fmt(code);
      std::string out;
      fmt.format(v, false, out);
      fmt.format(-v, true, out);
      fmt.formatText("文本", out);
      break;
    }
  }
  return 0;
}

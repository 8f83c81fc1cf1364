#include "services/import/workbook_import.h"

#include <algorithm>
#include <cctype>
#include <optional>
#include <vector>

#include "core/read_only_file.h"
#include "csv/text_file.h"
#include "services/import/sheet_table.h"
#include "xlsx/workbook.h"
#include "xlsx/zip_archive.h"

namespace cp {

namespace {

std::string baseName(const std::string& path) {
  size_t cut = path.find_last_of("/\\");
  return cut == std::string::npos ? path : path.substr(cut + 1);
}

// The operator cannot mend a package in place, only have Excel write it again.
std::string workbookError(std::string_view what, const std::string& error) {
  if (xlsx::isDamagedPackageError(error))
    return std::string(what) + "文件已损坏或不完整，请在 Excel 中打开后另存一份再导入";
  return std::string(what) + error;
}

// Excel's owner file beside a workbook it has open ("~$名单.xlsx"): a few
// bytes naming who has it open, never the table itself.
bool isExcelLockFile(const std::string& path, const std::string& fileName) {
  if (!fileName.starts_with("~$")) return false;
  auto file = ReadOnlyFile::open(path);
  if (!file) return true;
  char head[4] = {};
  size_t n = static_cast<size_t>(std::min<std::uint64_t>(file->size(), sizeof head));
  return n == 0 || !file->readAt(0, head, n) || !csv::looksLikeZip(std::string_view(head, n));
}

// Everything after the dialog up to the finished compact table: the chosen
// sheet, the first unless the options name another. The workbook (its file,
// buffers and shared strings) is let go on every way out, before the table is
// turned into its product.
Result<void> readSheet(const std::string& path, const std::string& fileName, const ImportOptions& options,
                       SheetTable& table, xlsx::MemoryBudget& budget) {
  auto book = xlsx::Workbook::open(path, &budget);
  if (!book) return fail(workbookError("无法打开 Excel 文件：", book.error()));
  const auto& sheets = (*book)->sheets();
  if (sheets.empty()) return fail("Excel 文件没有工作表");
  size_t index = 0;
  if (!options.sheet.empty()) {
    auto it = std::find_if(sheets.begin(), sheets.end(),
                           [&](const xlsx::SheetInfo& s) { return s.isWorksheet && s.name == options.sheet; });
    if (it != sheets.end()) index = static_cast<size_t>(it - sheets.begin());
    else if (options.again) return fail("Excel 文件中没有工作表「" + options.sheet + "」");
  }
  // The picker offers the sheets that hold cells (a chart sheet has none),
  // and always the one read.
  std::vector<std::string> names;
  for (size_t i = 0; i < sheets.size(); ++i)
    if (sheets[i].isWorksheet || i == index) names.push_back(sheets[i].name);
  table.describeWorkbook(std::move(names), sheets[index].name, (*book)->date1904());
  auto read = table.fileName(fileName);
  if (read) read = (*book)->readSheet(index, table);
  if (!read) return fail(workbookError("读取 Excel 失败：", read.error()));
  if (table.empty()) return fail("Excel 文件为空");
  return {};
}

std::string lowerExtension(const std::string& name) {
  size_t dot = name.find_last_of('.');
  if (dot == std::string::npos) return "";
  std::string ext = name.substr(dot + 1);
  std::transform(ext.begin(), ext.end(), ext.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return ext;
}

// Workbooks are told from text files by their content: a ZIP archive (.xlsx)
// or a compound file (.xls, whose reader says what to do with it). A file
// named as a workbook stays one, so a damaged or missing workbook is reported
// as today; a file that can't be read is judged by its name alone.
bool isWorkbook(const std::string& path) {
  std::string ext = lowerExtension(path);
  if (ext == "xlsx" || ext == "xlsm" || ext == "xls") return true;
  auto file = ReadOnlyFile::open(path);
  if (!file) return false;
  char head[8] = {};
  size_t n = static_cast<size_t>(std::min<std::uint64_t>(file->size(), sizeof head));
  if (n == 0 || !file->readAt(0, head, n)) return false;
  std::string_view start(head, n);
  return csv::looksLikeZip(start) || start == std::string_view("\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1", 8);
}

// A delimited text file into the same table: read whole (counted in the
// import's budget, with its UTF-8 copy), then split into rows.
Result<csv::Reading> readTextFile(const std::string& path, const std::string& fileName,
                                  const csv::ReadOptions& readOptions, SheetTable& table, xlsx::MemoryBudget& budget) {
  auto file = ReadOnlyFile::open(path);
  if (!file) return fail("无法打开文件：" + file.error());
  xlsx::BudgetShare share(&budget);
  // The bytes and, at most, a UTF-8 copy twice their size.
  if (file->size() > budget.limit() / 3 || !share.set(3 * file->size()))
    return fail(xlsx::MemoryBudget::kExceededMessage);
  std::string bytes(static_cast<size_t>(file->size()), '\0');
  if (!bytes.empty() && !file->readAt(0, bytes.data(), bytes.size())) return fail("读取 CSV 文件失败：无法读取文件");
  auto named = table.fileName(fileName);
  if (!named) return fail(named.error());
  auto reading = csv::read(bytes, readOptions, [&](std::span<std::string> cells) { return table.row(cells); });
  if (!reading) return fail("读取 CSV 文件失败：" + reading.error());
  if (auto done = table.mergedAreas({}); !done) return fail("读取 CSV 文件失败：" + done.error());
  if (table.empty()) return fail("文件为空");
  return reading;
}

Result<csv::ReadOptions> textOptions(const ImportOptions& options) {
  csv::ReadOptions r;
  if (!options.encoding.empty()) {
    r.encoding = csv::parseEncoding(options.encoding);
    if (!r.encoding) return fail("不支持的编码：" + options.encoding);
  }
  if (!options.delimiter.empty()) {
    if (options.delimiter.size() != 1 || !csv::isDelimiter(options.delimiter[0]))
      return fail("不支持的分隔符：" + options.delimiter);
    r.delimiter = options.delimiter[0];
  }
  return r;
}

// The chosen file, workbook or text, into the table; for a text file, how it was read.
Result<std::optional<csv::Reading>> readChosen(const std::string& path, const std::string& fileName,
                                               const ImportOptions& given, SheetTable& table,
                                               xlsx::MemoryBudget& budget) {
  if (isExcelLockFile(path, fileName)) return fail("这是 Excel 打开文件时生成的临时文件，请选择原文件");
  const bool workbook = isWorkbook(path);
  const bool fits = given.kind.empty() || given.kind == (workbook ? "workbook" : "text");
  const ImportOptions options = fits ? given : ImportOptions{};
  table.headerRow(static_cast<std::uint32_t>(std::max<std::int64_t>(1, options.headerRow)));
  if (workbook) {
    if (auto read = readSheet(path, fileName, options, table, budget); !read) return fail(read.error());
    return std::optional<csv::Reading>{};
  }
  auto readOptions = textOptions(options);
  if (!readOptions) return fail(readOptions.error());
  auto reading = readTextFile(path, fileName, *readOptions, table, budget);
  if (!reading) return fail(reading.error());
  return std::optional<csv::Reading>(*reading);
}

Result<void> checkOptions(const ImportOptions& options) {
  if (options.headerRow < 0 || options.headerRow > WorkbookImport::kMaxHeaderRow)
    return fail("标题行须在第 1 到第 20 行之间");
  if (!options.kind.empty() && options.kind != "workbook" && options.kind != "text")
    return fail("不支持的文件类型：" + options.kind);
  if (auto text = textOptions(options); !text) return fail(text.error());
  return {};
}

// Reads the chosen file into a fresh table. Choices kept from an earlier file
// (not a reading again) that this text file refuses (another encoding) give
// way to what is detected, on a fresh table again.
Result<std::optional<csv::Reading>> readInto(const std::string& path, const std::string& name,
                                             const ImportOptions& options, std::optional<SheetTable>& table,
                                             SheetTable::Product product, xlsx::MemoryBudget& budget) {
  table.emplace(product, budget);
  table->keepValues(true);
  auto read = readChosen(path, name, options, *table, budget);
  if (read || options.again || (options.encoding.empty() && options.delimiter.empty()) || isWorkbook(path)) return read;
  ImportOptions detect = options;
  detect.encoding.clear();
  detect.delimiter.clear();
  table.reset();
  table.emplace(product, budget);
  table->keepValues(true);
  return readChosen(path, name, detect, *table, budget);
}

}  // namespace

Result<std::string> WorkbookImport::chooseWorkbook(const ImportOptions& importOptions) {
  if (auto checked = checkOptions(importOptions); !checked) return fail(checked.error());
  if (importOptions.again) {
    std::lock_guard lock(mu_);
    if (lastPath_.empty()) return fail("没有可重新读取的文件，请先导入");
    return lastPath_;
  }
  ports::OpenFileOptions options;
  // One filter for everything that can be imported first, then one per kind.
  options.filters = {{"表格文件（Excel、CSV）", "*.xlsx;*.xls;*.csv;*.tsv;*.txt"},
                     {"Excel 文件", "*.xlsx;*.xls"},
                     {"CSV 文件", "*.csv"},
                     {"TSV 文件", "*.tsv"},
                     {"文本文件", "*.txt"}};
  options.canCreateDirectories = true;
  options.startFolder = lastFolder_.get();
  auto chosen = desktop_.openFileDialog(options);
  if (chosen) lastFolder_.remember(*chosen);
  if (chosen && !chosen->empty()) {
    std::lock_guard lock(mu_);
    lastPath_ = *chosen;
  }
  return chosen;
}

Result<std::optional<ExcelData>> WorkbookImport::table(const ImportOptions& options) {
  auto chosen = chooseWorkbook(options);
  if (!chosen) return fail(chosen.error());
  if (chosen->empty()) return std::optional<ExcelData>{};
  // Everything the import holds, the table and its reply included, counts
  // against this one budget; it outlives everything counted in it.
  xlsx::MemoryBudget budget(budget_);
  std::optional<SheetTable> table;
  std::string name = baseName(*chosen);
  if (auto read = readInto(*chosen, name, options, table, SheetTable::Product::Table, budget); !read)
    return fail(read.error());
  return std::optional<ExcelData>(table->table(std::move(name)));
}

Result<json::Raw> WorkbookImport::reply(const ImportOptions& options) {
  auto chosen = chooseWorkbook(options);
  if (!chosen) return fail(chosen.error());
  if (chosen->empty()) return json::Raw{"null"};
  xlsx::MemoryBudget budget(budget_);
  std::optional<SheetTable> table;
  std::string name = baseName(*chosen);
  auto read = readInto(*chosen, name, options, table, SheetTable::Product::Reply, budget);
  if (!read) return fail(read.error());
  if (*read) table->describeTextReading(std::string(csv::encodingName((*read)->encoding)), (*read)->delimiter);
  auto reply = table->reply(name);
  if (!reply) return fail("读取 Excel 失败：" + reply.error());
  return std::move(*reply);
}

}  // namespace cp

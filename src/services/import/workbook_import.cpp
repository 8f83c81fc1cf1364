#include "services/import/workbook_import.h"

#include <algorithm>
#include <cctype>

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
// workbook's first sheet. The workbook (its file, buffers and shared strings)
// is let go on every way out, before the table is turned into its product.
Result<void> readFirstSheet(const std::string& path, const std::string& fileName, SheetTable& table,
                            xlsx::MemoryBudget& budget) {
  auto book = xlsx::Workbook::open(path, &budget);
  if (!book) return fail(workbookError("无法打开 Excel 文件：", book.error()));
  if ((*book)->sheets().empty()) return fail("Excel 文件没有工作表");
  auto read = table.fileName(fileName);
  if (read) read = (*book)->readSheet(0, table);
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
Result<csv::Reading> readTextFile(const std::string& path, const std::string& fileName, SheetTable& table,
                                  xlsx::MemoryBudget& budget) {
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
  auto reading = csv::read(bytes, {}, [&](std::span<std::string> cells) { return table.row(cells); });
  if (!reading) return fail("读取 CSV 文件失败：" + reading.error());
  if (auto done = table.mergedAreas({}); !done) return fail("读取 CSV 文件失败：" + done.error());
  if (table.empty()) return fail("文件为空");
  return reading;
}

// The chosen file, workbook or text, into the table; for a text file, how it was read.
Result<std::optional<csv::Reading>> readChosen(const std::string& path, const std::string& fileName, SheetTable& table,
                                               xlsx::MemoryBudget& budget) {
  if (isExcelLockFile(path, fileName)) return fail("这是 Excel 打开文件时生成的临时文件，请选择原文件");
  if (isWorkbook(path)) {
    if (auto read = readFirstSheet(path, fileName, table, budget); !read) return fail(read.error());
    return std::optional<csv::Reading>{};
  }
  auto reading = readTextFile(path, fileName, table, budget);
  if (!reading) return fail(reading.error());
  return std::optional<csv::Reading>(*reading);
}

}  // namespace

Result<std::string> WorkbookImport::chooseWorkbook() {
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
  return chosen;
}

Result<std::optional<ExcelData>> WorkbookImport::table() {
  auto chosen = chooseWorkbook();
  if (!chosen) return fail(chosen.error());
  if (chosen->empty()) return std::optional<ExcelData>{};
  // Everything the import holds, the table and its reply included, counts
  // against this one budget; it outlives everything counted in it.
  xlsx::MemoryBudget budget(budget_);
  SheetTable table(SheetTable::Product::Table, budget);
  std::string name = baseName(*chosen);
  if (auto read = readChosen(*chosen, name, table, budget); !read) return fail(read.error());
  return std::optional<ExcelData>(table.table(std::move(name)));
}

Result<json::Raw> WorkbookImport::reply() {
  auto chosen = chooseWorkbook();
  if (!chosen) return fail(chosen.error());
  if (chosen->empty()) return json::Raw{"null"};
  xlsx::MemoryBudget budget(budget_);
  SheetTable table(SheetTable::Product::Reply, budget);
  std::string name = baseName(*chosen);
  auto read = readChosen(*chosen, name, table, budget);
  if (!read) return fail(read.error());
  if (*read) table.describeTextReading(std::string(csv::encodingName((*read)->encoding)), (*read)->delimiter);
  auto reply = table.reply(name);
  if (!reply) return fail("读取 Excel 失败：" + reply.error());
  return std::move(*reply);
}

}  // namespace cp

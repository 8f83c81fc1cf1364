#include "services/import/workbook_import.h"

#include "services/import/sheet_table.h"
#include "xlsx/workbook.h"

namespace cp {

namespace {

std::string baseName(const std::string& path) {
  size_t cut = path.find_last_of("/\\");
  return cut == std::string::npos ? path : path.substr(cut + 1);
}

// Everything after the dialog up to the finished compact table: the chosen
// workbook's first sheet. The workbook (its file, buffers and shared strings)
// is let go on every way out, before the table is turned into its product.
Result<void> readFirstSheet(const std::string& path, const std::string& fileName, SheetTable& table,
                            xlsx::MemoryBudget& budget) {
  auto book = xlsx::Workbook::open(path, &budget);
  if (!book) return fail("无法打开 Excel 文件：" + book.error());
  if ((*book)->sheets().empty()) return fail("Excel 文件没有工作表");
  auto read = table.fileName(fileName);
  if (read) read = (*book)->readSheet(0, table);
  if (!read) return fail("读取 Excel 失败：" + read.error());
  if (table.empty()) return fail("Excel 文件为空");
  return {};
}

}  // namespace

Result<std::string> WorkbookImport::chooseWorkbook() {
  platform::OpenFileOptions options;
  options.filters = {{"Excel 文件", "*.xlsx;*.xls"}};
  options.canCreateDirectories = true;
  return desktop_.openFileDialog(options);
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
  if (auto read = readFirstSheet(*chosen, name, table, budget); !read) return fail(read.error());
  return std::optional<ExcelData>(table.table(std::move(name)));
}

Result<json::Raw> WorkbookImport::reply() {
  auto chosen = chooseWorkbook();
  if (!chosen) return fail(chosen.error());
  if (chosen->empty()) return json::Raw{"null"};
  xlsx::MemoryBudget budget(budget_);
  SheetTable table(SheetTable::Product::Reply, budget);
  std::string name = baseName(*chosen);
  if (auto read = readFirstSheet(*chosen, name, table, budget); !read) return fail(read.error());
  auto reply = table.reply(name);
  if (!reply) return fail("读取 Excel 失败：" + reply.error());
  return std::move(*reply);
}

}  // namespace cp

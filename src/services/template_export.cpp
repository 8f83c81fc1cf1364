// ExportTemplateExcel: a template's field names as a one-row workbook.
#include <algorithm>
#include <filesystem>

#include "core/file_error.h"
#include "core/storage.h"
#include "core/store_lock.h"
#include "core/utf8_path.h"
#include "services/template_service.h"
#include "xlsx/xlsx_writer.h"

namespace cp {

namespace {

// Case-insensitive ASCII test, so "A.XLSX" matches; paths shorter than 5 characters never match.
bool endsWithXlsx(const std::string& path) {
  if (path.size() < 5) return false;
  std::string tail = path.substr(path.size() - 5);
  for (char& c : tail) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
  return tail == ".xlsx";
}

}  // namespace

Result<std::string> TemplateService::ExportTemplateExcel(const std::string& id) {
  std::lock_guard lock(mu_);  // held through the dialog: other store operations wait
  {
    // The file lock is scoped to the load and released before the dialog opens, while mu_ stays
    // held.
    StoreFileLock fileLock(storePath_, false);
    load();
  }
  auto it = std::find_if(templates_.begin(), templates_.end(), [&](const Template& t) { return t.id == id; });
  if (it == templates_.end()) return fail("模板不存在");
  if (!it->fields || it->fields->empty()) return fail("模板还没有字段，请先添加字段");
  const Template tpl = *it;

  xlsx::Rows header(1);
  for (const TemplateField& f : *tpl.fields) header[0].push_back(f.name);
  // The header row is checked before the dialog, so the operator is not asked for a path the
  // workbook cannot be written to.
  if (auto r = xlsx::checkWorkbook(header); !r) return Error{r.error()};

  ports::SaveFileOptions options;
  options.defaultName = tpl.name + ".xlsx";
  options.filters = {{"Excel 文件", "*.xlsx"}};
  options.canCreateDirectories = true;
  options.startFolder = exportFolder_.get();
  auto chosen = dialogs_.saveFileDialog(options);
  // The chosen path is remembered before the error and cancel checks below.
  if (chosen) exportFolder_.remember(*chosen);
  if (!chosen) return Error{chosen.error()};
  if (chosen->empty()) return std::string();

  std::string path = *chosen;
  // A missing extension is appended, so "names" becomes "names.xlsx"; "names.XLSX" is kept as it
  // is.
  if (!endsWithXlsx(path)) path += ".xlsx";
  if (auto r = xlsx::writeWorkbook(path, "", header); !r) return Error{r.error()};
  return path;
}

}  // namespace cp

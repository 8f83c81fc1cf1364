// ExportTemplateExcel: a template's field names as a one-row workbook.
#include <xlsxwriter.h>

#include <algorithm>
#include <filesystem>

#include "core/storage.h"
#include "core/store_lock.h"
#include "core/utf8_path.h"
#include "services/template_service.h"

namespace cp {

namespace {

// libxlsxwriter takes the width an operator sees in Excel and stores it with
// Excel's cell padding added (18 → 18.71). The header columns must carry the
// format's own width value of 18, so hand it the width before padding
// (7 px per character and 5 px of padding for the default font).
double widthBeforePadding(double stored) { return (stored * 7.0 - 5.0) / 7.0; }

// libxlsxwriter writes a workbook to the file named when it was created, but
// the path is known only after the dialog. So the workbook is built against a
// private temporary file and its bytes are moved to the chosen path at the end.
class HeaderWorkbook {
 public:
  HeaderWorkbook() {
    if (auto tmp = storage::makeTemporaryFile("cert-export-")) {
      tempPath_ = *tmp;
      // libxlsxwriter opens its files with fopen, and so do the temporary
      // files it makes of its own (in the same folder).
      const std::string file = storage::narrowApiPath(tempPath_);
      std::string folder = storage::narrowApiPath(storage::fromPath(storage::toPath(tempPath_).parent_path()));
      lxw_workbook_options options{};
      options.tmpdir = folder.empty() ? nullptr : folder.data();
      if (!file.empty()) wb_ = workbook_new_opt(file.c_str(), &options);
    }
    if (wb_) sheet_ = workbook_add_worksheet(wb_, nullptr);  // the default "Sheet1"
  }
  ~HeaderWorkbook() {
    if (wb_) workbook_close(wb_);
    std::error_code ignored;
    if (!tempPath_.empty()) std::filesystem::remove(storage::toPath(tempPath_), ignored);
  }
  HeaderWorkbook(const HeaderWorkbook&) = delete;
  HeaderWorkbook& operator=(const HeaderWorkbook&) = delete;

  bool valid() const { return wb_ && sheet_; }

  Result<void> build(const std::vector<TemplateField>& fields) {
    lxw_format* header = workbook_add_format(wb_);
    format_set_bold(header);
    format_set_font_size(header, 11);
    format_set_align(header, LXW_ALIGN_CENTER);
    format_set_align(header, LXW_ALIGN_VERTICAL_CENTER);
    for (size_t i = 0; i < fields.size(); ++i) {
      auto col = static_cast<lxw_col_t>(i);
      if (i >= LXW_COL_MAX) return fail(lxw_strerror(LXW_ERROR_WORKSHEET_INDEX_OUT_OF_RANGE));
      lxw_error err = worksheet_write_string(sheet_, 0, col, fields[i].name.c_str(), header);
      if (err != LXW_NO_ERROR) return fail(lxw_strerror(err));
    }
    for (size_t i = 0; i < fields.size(); ++i) {
      auto col = static_cast<lxw_col_t>(i);
      lxw_error err = worksheet_set_column(sheet_, col, col, widthBeforePadding(18), nullptr);
      if (err != LXW_NO_ERROR) return fail(lxw_strerror(err));
    }
    return {};
  }

  Result<void> saveAs(const std::string& path) {
    lxw_error err = workbook_close(wb_);
    wb_ = nullptr;
    if (err != LXW_NO_ERROR) return fail(lxw_strerror(err));
    auto bytes = storage::readFile(tempPath_);
    if (!bytes) return Error{bytes.error()};
    return storage::writeFileAtomically(path, *bytes);
  }

 private:
  std::string tempPath_;
  lxw_workbook* wb_ = nullptr;
  lxw_worksheet* sheet_ = nullptr;
};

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
    StoreFileLock fileLock(storePath_, false);
    load();
  }
  auto it = std::find_if(templates_.begin(), templates_.end(), [&](const Template& t) { return t.id == id; });
  if (it == templates_.end()) return fail("模板不存在");
  if (!it->fields || it->fields->empty()) return fail("模板还没有字段，请先添加字段");
  const Template tpl = *it;

  HeaderWorkbook wb;
  if (!wb.valid()) return fail(lxw_strerror(LXW_ERROR_CREATING_TMPFILE));
  if (auto r = wb.build(*tpl.fields); !r) return Error{r.error()};

  platform::SaveFileOptions options;
  options.defaultName = tpl.name + ".xlsx";
  options.filters = {{"Excel 文件", "*.xlsx"}};
  options.canCreateDirectories = true;
  auto chosen = desktop_.saveFileDialog(options);
  if (!chosen) return Error{chosen.error()};
  if (chosen->empty()) return std::string();

  std::string path = *chosen;
  if (!endsWithXlsx(path)) path += ".xlsx";
  if (auto r = wb.saveAs(path); !r) return Error{r.error()};
  return path;
}

}  // namespace cp

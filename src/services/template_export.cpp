// ExportTemplateExcel: a template's field names as a one-row workbook.
#include <xlsxwriter.h>

#include <algorithm>
#include <filesystem>

#include "core/file_error.h"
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

// libxlsxwriter names the file it writes when the workbook is made, and the
// path is known only after the dialog. So the workbook is built once before
// the dialog, to meet any writer error there, and dropped unwritten; after
// the dialog it is built again against a temporary file in the chosen folder,
// which then replaces the chosen path.
class HeaderWorkbook {
 public:
  // file: what closing writes; tmpdir: where libxlsxwriter keeps its own
  // temporary data meanwhile (nullptr: nothing is to be written).
  HeaderWorkbook(const std::string& file, const char* tmpdir) : tmpdir_(tmpdir ? tmpdir : "") {
    lxw_workbook_options options{};
    options.tmpdir = tmpdir ? tmpdir_.data() : nullptr;
    wb_ = workbook_new_opt(file.c_str(), &options);
    if (wb_) sheet_ = workbook_add_worksheet(wb_, nullptr);  // the default "Sheet1"
  }
  ~HeaderWorkbook() {
    if (wb_) lxw_workbook_free(wb_);  // never written
  }
  HeaderWorkbook(const HeaderWorkbook&) = delete;
  HeaderWorkbook& operator=(const HeaderWorkbook&) = delete;

  Result<void> build(const std::vector<TemplateField>& fields) {
    if (!wb_ || !sheet_) return fail(lxw_strerror(LXW_ERROR_MEMORY_MALLOC_FAILED));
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

  // Writes the file named at construction.
  lxw_error close() {
    lxw_error err = workbook_close(wb_);
    wb_ = nullptr;
    return err;
  }

 private:
  std::string tmpdir_;
  lxw_workbook* wb_ = nullptr;
  lxw_worksheet* sheet_ = nullptr;
};

// A temporary file removed on every way out unless it was moved into place.
class TemporaryFile {
 public:
  explicit TemporaryFile(std::string path) : path_(std::move(path)) {}
  ~TemporaryFile() {
    std::error_code ec;
    if (!path_.empty()) std::filesystem::remove(storage::toPath(path_), ec);
  }
  TemporaryFile(const TemporaryFile&) = delete;
  TemporaryFile& operator=(const TemporaryFile&) = delete;
  const std::string& path() const { return path_; }
  void moved() { path_.clear(); }

 private:
  std::string path_;
};

// The workbook written to path through a temporary file beside it; every
// error names path.
Result<void> saveHeaderWorkbook(const std::vector<TemplateField>& fields, const std::string& path) {
  Result<std::string> created = storage::createTemporaryFor(path);
  if (!created) return Error{created.error()};
  TemporaryFile tmp(*created);
  std::filesystem::path parent = storage::toPath(path).parent_path();
  // libxlsxwriter opens its files with fopen, and so do the temporary files it
  // makes of its own (in the same folder): on Windows those take the system's
  // code page, not UTF-8.
  const std::string file = storage::narrowApiPath(tmp.path());
  const std::string folder = storage::narrowApiPath(parent.empty() ? std::string(".") : storage::fromPath(parent));
  if (file.empty() || folder.empty()) return fail("无法写入 " + path + "：路径中有系统代码页无法表示的字符");
  HeaderWorkbook wb(file, folder.c_str());
  if (auto r = wb.build(fields); !r) return r;
  if (lxw_error err = wb.close(); err != LXW_NO_ERROR) {
    // The writer's own text stays in brackets, for support.
    return fail(storage::fileError(storage::FileAction::Write, path,
                                   std::string("生成工作簿出错（") + lxw_strerror(err) + "）"));
  }
  if (auto r = storage::replaceWithTemporary(tmp.path(), path); !r) return r;
  tmp.moved();
  return {};
}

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

  {
    HeaderWorkbook probe("unsaved.xlsx", nullptr);
    if (auto r = probe.build(*tpl.fields); !r) return Error{r.error()};
  }

  ports::SaveFileOptions options;
  options.defaultName = tpl.name + ".xlsx";
  options.filters = {{"Excel 文件", "*.xlsx"}};
  options.canCreateDirectories = true;
  options.startFolder = exportFolder_.get();
  auto chosen = dialogs_.saveFileDialog(options);
  if (chosen) exportFolder_.remember(*chosen);
  if (!chosen) return Error{chosen.error()};
  if (chosen->empty()) return std::string();

  std::string path = *chosen;
  if (!endsWithXlsx(path)) path += ".xlsx";
  if (auto r = saveHeaderWorkbook(*tpl.fields, path); !r) return Error{r.error()};
  return path;
}

}  // namespace cp

#include "xlsx/xlsx_writer.h"

#include <xlsxwriter.h>

#include <algorithm>
#include <filesystem>

#include "core/file_error.h"
#include "core/storage.h"
#include "core/utf8_path.h"

namespace cp::xlsx {

namespace {

// libxlsxwriter takes the width an operator sees in Excel and stores it with
// Excel's cell padding added (18 → 18.71). Columns must carry the look's own
// value, so hand it the width before padding (7 px per character and 5 px of
// padding for the default font).
double widthBeforePadding(double shown) { return (shown * 7.0 - 5.0) / 7.0; }

// libxlsxwriter names its file when the workbook is made and writes it on
// closing; dropped unclosed, nothing is written.
class Workbook {
 public:
  Workbook(const std::string& file, const std::string& tmpdir) : tmpdir_(tmpdir) {
    lxw_workbook_options options{};
    options.tmpdir = tmpdir_.data();
    wb_ = workbook_new_opt(file.c_str(), &options);
  }
  ~Workbook() {
    if (wb_) lxw_workbook_free(wb_);
  }
  Workbook(const Workbook&) = delete;
  Workbook& operator=(const Workbook&) = delete;

  Result<void> build(const std::string& sheetName, const Rows& rows, const WorkbookLook& look) {
    if (!wb_) return fail(lxw_strerror(LXW_ERROR_MEMORY_MALLOC_FAILED));
    lxw_worksheet* sheet = workbook_add_worksheet(wb_, sheetName.empty() ? nullptr : sheetName.c_str());
    if (!sheet) return fail(lxw_strerror(LXW_ERROR_MEMORY_MALLOC_FAILED));
    lxw_format* heading = workbook_add_format(wb_);
    format_set_bold(heading);
    format_set_font_size(heading, 11);
    format_set_align(heading, LXW_ALIGN_CENTER);
    format_set_align(heading, LXW_ALIGN_VERTICAL_CENTER);
    size_t widest = 0;
    for (size_t r = 0; r < rows.size(); ++r) {
      widest = std::max(widest, rows[r].size());
      for (size_t c = 0; c < rows[r].size(); ++c) {
        if (rows[r][c].empty()) continue;
        lxw_error err = worksheet_write_string(sheet, static_cast<lxw_row_t>(r), static_cast<lxw_col_t>(c),
                                               rows[r][c].c_str(), r == 0 ? heading : nullptr);
        if (err != LXW_NO_ERROR) return fail(lxw_strerror(err));
      }
    }
    for (size_t c = 0; c < widest; ++c) {
      auto col = static_cast<lxw_col_t>(c);
      lxw_error err = worksheet_set_column(sheet, col, col, widthBeforePadding(look.columnWidth), nullptr);
      if (err != LXW_NO_ERROR) return fail(lxw_strerror(err));
    }
    return {};
  }

  lxw_error close() {
    lxw_error err = workbook_close(wb_);
    wb_ = nullptr;
    return err;
  }

 private:
  std::string tmpdir_;
  lxw_workbook* wb_ = nullptr;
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

}  // namespace

Result<void> checkWorkbook(const Rows& rows) {
  if (rows.size() > static_cast<size_t>(LXW_ROW_MAX)) return fail(lxw_strerror(LXW_ERROR_WORKSHEET_INDEX_OUT_OF_RANGE));
  for (const auto& row : rows)
    if (row.size() > static_cast<size_t>(LXW_COL_MAX)) return fail(lxw_strerror(LXW_ERROR_WORKSHEET_INDEX_OUT_OF_RANGE));
  return {};
}

Result<void> writeWorkbook(const std::string& path, const std::string& sheetName, const Rows& rows,
                           const WorkbookLook& look) {
  if (auto r = checkWorkbook(rows); !r) return r;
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
  Workbook wb(file, folder);
  if (auto r = wb.build(sheetName, rows, look); !r) return r;
  if (lxw_error err = wb.close(); err != LXW_NO_ERROR) {
    // The writer's own text stays in brackets, for support.
    return fail(storage::fileError(storage::FileAction::Write, path,
                                   std::string("生成工作簿出错（") + lxw_strerror(err) + "）"));
  }
  if (auto r = storage::replaceWithTemporary(tmp.path(), path); !r) return r;
  tmp.moved();
  return {};
}

}  // namespace cp::xlsx

// The program's files on Windows: paths are UTF-8 inside the program and
// UTF-16 at every Windows call, so a data folder under a user name and folders
// in Chinese, with spaces, must behave as any other. Covers the storage
// helpers, the template store (two processes saving at once included), the
// header workbook export, the settings file and the workbook import.
#include <gtest/gtest.h>
#include <windows.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "core/file_error.h"
#include "core/json.h"
#include "core/storage.h"
#include "core/utf16_windows.h"
#include "core/utf8_path.h"
#include "services/auth_service.h"
#include "services/print_service.h"
#include "services/template_service.h"
#include "xlsx/workbook.h"

namespace cp {
namespace {

namespace fs = std::filesystem;
using storage::toPath;

class FixedClock : public Clock {
 public:
  std::int64_t nowUnixNanos() const override { return nanos_.fetch_add(1); }

 private:
  mutable std::atomic<std::int64_t> nanos_{1'750'000'000'000'000'000};
};

class ScriptedDesktop : public platform::Desktop {
 public:
  Result<std::string> openFileDialog(const platform::OpenFileOptions&) override { return answer; }
  Result<std::string> saveFileDialog(const platform::SaveFileOptions& o) override {
    asked.push_back(o);
    return answer;
  }
  Result<void> printCurrentWindow(double, double) override { return {}; }
  std::string answer;
  std::vector<platform::SaveFileOptions> asked;
};

// A folder as an operator's might be: C:\...\李雷\证书 数据 <n>\ (UTF-8).
class ChineseFolder : public ::testing::Test {
 protected:
  void SetUp() override {
    root_ = storage::fromPath(fs::temp_directory_path() / L"李雷" /
                              (L"证书 数据 " + std::to_wstring(GetCurrentProcessId())));
    fs::remove_all(toPath(root_));
    dataDir_ = root_ + "\\程序 目录\\data";
  }
  void TearDown() override { fs::remove_all(toPath(root_)); }

  std::vector<std::string> namesIn(const std::string& dir) const {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(toPath(dir))) names.push_back(storage::fromPath(e.path().filename()));
    return names;
  }

  std::string root_, dataDir_;
  FixedClock clock_;
  ScriptedDesktop desktop_;
};

Template named(const std::string& name, std::vector<std::string> fieldNames = {}) {
  Template t;
  t.name = name;
  t.paperWidth = 210;
  t.paperHeight = 297;
  t.fields = std::vector<TemplateField>{};
  for (const auto& f : fieldNames) {
    TemplateField field;
    field.name = f;
    t.fields->push_back(field);
  }
  return t;
}

TEST(StorageWindows, DataDirIsBesideTheExecutableAndNotCreated) {
  wchar_t self[MAX_PATH] = {};
  GetModuleFileNameW(nullptr, self, MAX_PATH);
  const fs::path folder = fs::path(self).parent_path();
  EXPECT_EQ(storage::programDir(), win::narrow(folder.wstring()));
  EXPECT_EQ(storage::dataDir(), win::narrow((folder / L"data").wstring()));
  EXPECT_EQ(fs::exists(toPath(storage::dataDir())), fs::exists(folder / L"data"));
}

TEST_F(ChineseFolder, StorageHelpersWriteReadAndReplaceWhole) {
  const std::string dir = root_ + "\\a b\\证书\\c";
  ASSERT_TRUE(storage::makeDirectories(dir));
  ASSERT_TRUE(storage::makeDirectories(dir));  // no error when it exists
  const std::string file = dir + "\\模板 一.json";
  ASSERT_TRUE(storage::writeFileAtomically(file, "一"));
  auto replaced = storage::writeFileAtomically(file, "二");
  ASSERT_TRUE(replaced) << replaced.error();
  EXPECT_EQ(storage::readFile(file).value(), "二");
  EXPECT_EQ(namesIn(dir), std::vector<std::string>{"模板 一.json"});  // nothing else left behind

  auto missing = storage::readFile(dir + "\\没有.json");
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error(), "无法打开文件（" + dir + "\\没有.json）：文件或文件夹不存在");
  // A file where a folder belongs.
  auto blocked = storage::makeDirectories(file + "\\sub");
  ASSERT_FALSE(blocked);
  EXPECT_EQ(blocked.error(), "无法创建文件夹（" + file + "）：路径中有一项不是文件夹");

  // Another program holds the file without sharing it.
  HANDLE held = CreateFileW(win::widen(file).c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr);
  ASSERT_NE(held, INVALID_HANDLE_VALUE);
  auto busy = storage::readFile(file);
  CloseHandle(held);
  ASSERT_FALSE(busy);
  EXPECT_EQ(busy.error(), "无法打开文件（" + file + "）：文件正被其他程序使用");
}

// A virus scanner opens a new file for a moment, without sharing it for
// writing; a save that meets it waits instead of failing.
TEST_F(ChineseFolder, ASaveWaitsOutABriefHoldOnItsTemporary) {
  ASSERT_TRUE(storage::makeDirectories(root_));
  const std::string file = root_ + "\\导出 表.xlsx";
  auto temporary = storage::createTemporaryFor(file);
  ASSERT_TRUE(temporary) << temporary.error();
  {
    std::ofstream out(toPath(*temporary), std::ios::binary);
    out << "written by another library";
  }
  HANDLE scanner =
      CreateFileW(win::widen(*temporary).c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
  ASSERT_NE(scanner, INVALID_HANDLE_VALUE);
  std::thread release([scanner] {
    Sleep(300);
    CloseHandle(scanner);
  });
  auto replaced = storage::replaceWithTemporary(*temporary, file);
  release.join();
  ASSERT_TRUE(replaced) << replaced.error();
  EXPECT_EQ(storage::readFile(file).value(), "written by another library");
  EXPECT_EQ(namesIn(root_), std::vector<std::string>{"导出 表.xlsx"});

  // A hold that does not pass is still reported, naming the operator's file.
  temporary = storage::createTemporaryFor(file);
  ASSERT_TRUE(temporary);
  HANDLE stuck =
      CreateFileW(win::widen(*temporary).c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
  auto refused = storage::replaceWithTemporary(*temporary, file);
  CloseHandle(stuck);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().find("无法"), 0u) << refused.error();
  EXPECT_NE(refused.error().find(file), std::string::npos) << refused.error();
  DeleteFileW(win::widen(*temporary).c_str());
}

// The installed program keeps its data in the user's roaming application data.
TEST(StorageWindows, UserDataDirIsUnderAppData) {
  const wchar_t* appData = _wgetenv(L"APPDATA");
  ASSERT_NE(appData, nullptr);
  EXPECT_EQ(storage::userDataDir("com.example.Test"), win::narrow(appData) + "\\com.example.Test");
}

TEST(StorageWindows, EveryErrorCodeHasAReason) {
  const std::pair<DWORD, std::string> cases[] = {
      {ERROR_ACCESS_DENIED, "没有权限"},
      {ERROR_DISK_FULL, "磁盘空间不足"},
      {ERROR_HANDLE_DISK_FULL, "磁盘空间不足"},
      {ERROR_WRITE_PROTECT, "磁盘是只读的"},
      {ERROR_FILE_NOT_FOUND, "文件或文件夹不存在"},
      {ERROR_PATH_NOT_FOUND, "文件或文件夹不存在"},
      {ERROR_DIRECTORY, "路径中有一项不是文件夹"},
      {ERROR_SHARING_VIOLATION, "文件正被其他程序使用"},
      {ERROR_LOCK_VIOLATION, "文件正被其他程序使用"},
      {ERROR_FILENAME_EXCED_RANGE, "文件名或路径太长"},
      {ERROR_CRC, "读写磁盘出错"},
      {ERROR_TOO_MANY_OPEN_FILES, "同时打开的文件太多"},
      {ERROR_NOT_SAME_DEVICE, "系统错误（" + win::systemMessage(ERROR_NOT_SAME_DEVICE) + "）"},
  };
  for (const auto& [code, reason] : cases) EXPECT_EQ(storage::windowsErrorReason(code), reason) << code;
  // std::filesystem reports both kinds.
  EXPECT_EQ(storage::errorCodeReason(std::error_code(ERROR_SHARING_VIOLATION, std::system_category())),
            "文件正被其他程序使用");
  EXPECT_EQ(storage::errorCodeReason(std::make_error_code(std::errc::no_such_file_or_directory)), "文件或文件夹不存在");
}

TEST_F(ChineseFolder, TemplateStoreKeepsTemplatesUnderAChineseDataFolder) {
  TemplateService svc(TemplateService::templatesFilePath(dataDir_), clock_, desktop_);
  EXPECT_TRUE(svc.ListTemplates()->empty());
  EXPECT_FALSE(fs::exists(toPath(dataDir_)));  // reading creates nothing
  auto saved = svc.SaveTemplate(named("获奖证书", {"姓名"}));
  ASSERT_TRUE(saved) << saved.error();
  ASSERT_TRUE(svc.SaveTemplate(named("参赛证明")));
  EXPECT_EQ(svc.ListTemplates()->size(), 2u);
  ASSERT_TRUE(svc.DeleteTemplate(saved->id));
  auto left = svc.ListTemplates();
  ASSERT_EQ(left->size(), 1u);
  EXPECT_EQ(left->front().name, "参赛证明");
  auto file = json::decode<std::vector<Template>>(storage::readFile(dataDir_ + "\\templates.json").value());
  ASSERT_TRUE(file);
  EXPECT_EQ(file->size(), 1u);

  // A damaged store is set aside under a name of its own before the next save.
  ASSERT_TRUE(storage::writeFileAtomically(dataDir_ + "\\templates.json", "[{\"name\":"));
  ASSERT_TRUE(svc.SaveTemplate(named("新模板")));
  int damaged = 0;
  for (const std::string& name : namesIn(dataDir_)) damaged += name.starts_with("templates.json.damaged-");
  EXPECT_EQ(damaged, 1);
}

// The other copy of the program in the next test: runs only when that test
// starts this program with the store's path in CP_STORE_CHILD.
TEST(StoreChild, SavesForItsParent) {
  // The environment's narrow text is in the system's code page: read it wide.
  const wchar_t* path = _wgetenv(L"CP_STORE_CHILD");
  if (path == nullptr) GTEST_SKIP() << "runs only as the second process of TwoProcessesSavingAtOnceLoseNothing";
  const wchar_t* who = _wgetenv(L"CP_STORE_CHILD_NAME");
  SystemClock clock;
  ScriptedDesktop desktop;
  TemplateService svc(win::narrow(path), clock, desktop);
  for (int i = 0; i < 40; ++i) {
    auto r = svc.SaveTemplate(named(win::narrow(who ? who : L"?") + "-" + std::to_string(i)));
    ASSERT_TRUE(r) << r.error();
  }
}

TEST_F(ChineseFolder, TwoProcessesSavingAtOnceLoseNothing) {
  const std::string store = TemplateService::templatesFilePath(dataDir_);
  ASSERT_TRUE(storage::makeDirectories(dataDir_));
  wchar_t self[MAX_PATH] = {};
  GetModuleFileNameW(nullptr, self, MAX_PATH);
  std::vector<PROCESS_INFORMATION> children;
  for (const wchar_t* name : {L"甲", L"乙"}) {
    SetEnvironmentVariableW(L"CP_STORE_CHILD", win::widen(store).c_str());
    SetEnvironmentVariableW(L"CP_STORE_CHILD_NAME", name);
    std::wstring commandLine = L"\"" + std::wstring(self) + L"\" --gtest_filter=StoreChild.*";
    STARTUPINFOW si{};
    si.cb = sizeof si;
    PROCESS_INFORMATION pi{};
    ASSERT_TRUE(CreateProcessW(self, commandLine.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi));
    children.push_back(pi);
  }
  SetEnvironmentVariableW(L"CP_STORE_CHILD", nullptr);
  SetEnvironmentVariableW(L"CP_STORE_CHILD_NAME", nullptr);
  for (const PROCESS_INFORMATION& pi : children) {
    ASSERT_EQ(WaitForSingleObject(pi.hProcess, 120000), static_cast<DWORD>(WAIT_OBJECT_0));
    DWORD code = 99;
    GetExitCodeProcess(pi.hProcess, &code);
    EXPECT_EQ(code, 0u);
    CloseHandle(pi.hThread);
    CloseHandle(pi.hProcess);
  }
  TemplateService svc(store, clock_, desktop_);
  EXPECT_EQ(svc.ListTemplates()->size(), 80u);
}

// The folder for temporary files as it is for a user named 李雷: the workbook
// is built there before it is saved.
class ChineseTemporaryFolder {
 public:
  explicit ChineseTemporaryFolder(const std::string& folder) : wide_(win::widen(folder)) {
    EXPECT_TRUE(storage::makeDirectories(folder));
    for (const wchar_t* name : {L"TMP", L"TEMP"}) {
      const wchar_t* old = _wgetenv(name);
      saved_.emplace_back(name, old ? old : L"");
      _wputenv_s(name, wide_.c_str());  // the C library's copy and the process's
    }
  }
  ~ChineseTemporaryFolder() {
    for (const auto& [name, value] : saved_) _wputenv_s(name.c_str(), value.c_str());
  }
  size_t files() const {
    return static_cast<size_t>(std::distance(fs::directory_iterator(wide_), fs::directory_iterator()));
  }

 private:
  std::wstring wide_;
  std::vector<std::pair<std::wstring, std::wstring>> saved_;
};

TEST_F(ChineseFolder, HeaderWorkbookIsSavedUnderTheChosenChinesePath) {
  ChineseTemporaryFolder temporary(root_ + "\\临时 文件");
  TemplateService svc(TemplateService::templatesFilePath(dataDir_), clock_, desktop_);
  const std::string id = svc.SaveTemplate(named("成绩单", {"姓名", "项目", "名次"}))->id;
  const std::string outDir = root_ + "\\导出 文件";
  ASSERT_TRUE(storage::makeDirectories(outDir));

  desktop_.answer = "";  // cancelled: nothing written
  EXPECT_EQ(svc.ExportTemplateExcel(id).value(), "");
  EXPECT_TRUE(namesIn(outDir).empty());

  desktop_.answer = outDir + "\\名单 一";  // no extension: .xlsx is added
  auto saved = svc.ExportTemplateExcel(id);
  ASSERT_TRUE(saved) << saved.error();
  EXPECT_EQ(*saved, outDir + "\\名单 一.xlsx");
  EXPECT_EQ(temporary.files(), 0u);  // nothing left behind
  ASSERT_EQ(desktop_.asked.size(), 2u);
  EXPECT_EQ(desktop_.asked[0].defaultName, "成绩单.xlsx");

  auto book = xlsx::Workbook::open(*saved);
  ASSERT_TRUE(book) << book.error();
  ASSERT_EQ((*book)->sheets().size(), 1u);
  EXPECT_EQ((*book)->sheets()[0].name, "Sheet1");
  // Read back as the print page would import it.
  desktop_.answer = *saved;
  auto table = PrintService(desktop_).ImportExcel();
  ASSERT_TRUE(table) << table.error();
  ASSERT_TRUE(table->has_value());
  EXPECT_EQ((*table)->headers, (std::vector<std::string>{"姓名", "项目", "名次"}));
  EXPECT_TRUE((*table)->rows.empty());
}

TEST_F(ChineseFolder, ServerAddressIsKeptInTheChineseDataFolder) {
  const std::string config = AuthService::configFilePath(dataDir_);
  EXPECT_EQ(config, dataDir_ + "\\config.json");
  {
    AuthService auth(config);
    EXPECT_EQ(*auth.SetServerURL(" http://赛事.example:8081/ "), "http://赛事.example:8081");
  }
  AuthService again(config);
  EXPECT_EQ(*again.GetServerURL(), "http://赛事.example:8081");
}

TEST_F(ChineseFolder, WorkbookIsImportedFromAChinesePath) {
  TemplateService svc(TemplateService::templatesFilePath(dataDir_), clock_, desktop_);
  const std::string id = svc.SaveTemplate(named("成绩单", {"姓名", "名次"}))->id;
  ASSERT_TRUE(storage::makeDirectories(root_ + "\\报名 表"));
  desktop_.answer = root_ + "\\报名 表\\决赛 名单.xlsx";
  ASSERT_TRUE(svc.ExportTemplateExcel(id));

  PrintService print(desktop_);
  auto table = print.ImportExcel();
  ASSERT_TRUE(table) << table.error();
  ASSERT_TRUE(table->has_value());
  EXPECT_EQ((*table)->fileName, "决赛 名单.xlsx");
  EXPECT_EQ((*table)->headers, (std::vector<std::string>{"姓名", "名次"}));
  EXPECT_TRUE((*table)->rows.empty());
}

}  // namespace
}  // namespace cp

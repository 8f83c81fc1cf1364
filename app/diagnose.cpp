/*
 * Produces the --diagnose report. diagnose resolves the data folder, creates it and probes it with
 * an empty write, and falls back to the system's temporary folder when any of that fails.
 * diagnosisReport then assembles the lines, and the result is written atomically. Success or
 * failure is shown through the shell, and the return value becomes the process exit code.
 */
#include "diagnose.h"

#include <ctime>
#include <filesystem>
#include <string_view>

#include "core/storage.h"
#include "core/utf8_path.h"

namespace cp::app {

namespace {

// Notepad before Windows 10 1903 takes a file without a byte-order mark for
// the system's code page, and only CRLF ends a line there.
#ifdef _WIN32
constexpr std::string_view kFileStart = "\xEF\xBB\xBF";
constexpr std::string_view kLineEnd = "\r\n";
#else
constexpr std::string_view kFileStart = "";
constexpr std::string_view kLineEnd = "\n";
#endif

// Formats local time as "YYYY-MM-DD HH:MM:SS", 19 characters, well within the 32-byte buffer.
std::string localTime() {
  std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  char stamp[32];
  std::strftime(stamp, sizeof stamp, "%Y-%m-%d %H:%M:%S", &local);
  return stamp;
}

std::string join(const std::string& dir, const char* name) {
  return storage::fromPath(storage::toPath(dir) / storage::toPath(name));
}

}  // namespace

bool asksForDiagnosis(int argc, char** argv) {
  // Starts at 1 to skip the program name; the option may stand anywhere among the arguments, but
  // only as an exact match.
  for (int i = 1; i < argc; ++i) {
    if (std::string_view(argv[i]) == kDiagnoseOption) return true;
  }
  return false;
}

std::string diagnosisReport(const std::string& when, const std::string& program,
                            const std::vector<std::string>& backendLines, const std::string& dataDir,
                            const std::string& writeProblem) {
  std::vector<std::string> lines = {"证书打印工具 诊断信息", "生成时间：" + when, "程序所在文件夹：" + program};
  lines.insert(lines.end(), backendLines.begin(), backendLines.end());
  // An empty dataDir is shown as a fixed placeholder rather than as a blank value.
  lines.push_back("数据文件夹：" + (dataDir.empty() ? std::string("（无法确定）") : dataDir));
  lines.push_back("数据文件夹可写：" + (writeProblem.empty() ? std::string("是") : "否（" + writeProblem + "）"));
  // On Windows the text begins with the byte-order mark; every line, the last included, ends with
  // kLineEnd.
  std::string text(kFileStart);
  for (const std::string& line : lines) {
    text += line;
    text += kLineEnd;
  }
  return text;
}

int diagnose(platform::Shell& shell) {
  const std::string dataDir = storage::dataDir();
  std::string target;
  std::string writeProblem;
  if (dataDir.empty()) {
    writeProblem = "无法确定存储目录";
  } else if (auto made = storage::makeDirectories(dataDir); !made) {
    writeProblem = made.error();
  } else {
    target = join(dataDir, kDiagnosisFileName);
    // Written once to learn whether it can be, then again with the answer.
    if (auto probe = storage::writeFileAtomically(target, ""); !probe) {
      writeProblem = probe.error();
      // Clearing target sends the report to the temporary folder below, while writeProblem still
      // records why the data folder failed.
      target.clear();
    }
  }
  if (target.empty()) {
    std::error_code ec;
    // The error_code overload reports failure instead of throwing; on failure target stays empty.
    const auto temporary = std::filesystem::temp_directory_path(ec);
    if (!ec) target = join(storage::fromPath(temporary), kDiagnosisFileName);
  }

  const std::string program = storage::programDir() + "（版本 " CP_VERSION "）";
  const std::string report = diagnosisReport(localTime(), program, shell.diagnosis(), dataDir, writeProblem);
  // With no folder left, a failure Result is made so both outcomes take the same reporting path.
  Result<void> written = target.empty() ? fail("找不到可以写入的文件夹") : storage::writeFileAtomically(target, report);
  if (!written) {
    shell.showDiagnosisWritten("无法写入诊断信息：" + written.error());
    return 1;
  }
  shell.showDiagnosisWritten("诊断信息已写入：\n" + target + "\n\n请把这个文件发给技术支持。");
  return 0;
}

}  // namespace cp::app

#include <objbase.h>
#include <shlobj.h>
#include <windows.h>

#include <chrono>
#include <random>
#include <thread>
#include <utility>

#include "core/file_error.h"
#include "core/storage.h"
#include "core/utf16_windows.h"

namespace cp::storage {

namespace {

std::string errorText(FileAction action, const std::string& path, DWORD code) {
  return fileError(action, path, windowsErrorReason(code));
}

bool isSeparator(wchar_t c) { return c == L'\\' || c == L'/'; }

bool isDirectory(const std::wstring& path) {
  DWORD attributes = GetFileAttributesW(path.c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

// Where the folders that may be created start: after "C:\", "\\server\share\"
// or "\\?\C:\", which exist or not as a whole.
size_t firstCreatable(const std::wstring& path) {
  if (path.size() >= 2 && isSeparator(path[0]) && isSeparator(path[1])) {
    size_t at = 2;
    if (path.size() > 3 && path[2] == L'?' && isSeparator(path[3])) at = path.find_first_of(L"\\/", 4);  // "\\?\C:"
    else {
      at = path.find_first_of(L"\\/", 2);                                     // the server
      if (at != std::wstring::npos) at = path.find_first_of(L"\\/", at + 1);  // the share
    }
    return at == std::wstring::npos ? path.size() : at + 1;
  }
  if (path.size() >= 2 && path[1] == L':') return path.size() > 2 && isSeparator(path[2]) ? 3 : 2;
  return isSeparator(path[0]) ? 1 : 0;
}

// A replace fails while another process has the file open without sharing
// its deletion (a virus scanner, an editor); such holds are short.
bool isPassingHold(DWORD code) { return code == ERROR_ACCESS_DENIED || code == ERROR_SHARING_VIOLATION; }

}  // namespace

std::string programDir() {
  std::wstring path(MAX_PATH, L'\0');
  for (;;) {
    DWORD n = GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
    if (n == 0) return "";
    if (n < path.size()) {
      path.resize(n);
      break;
    }
    if (path.size() >= 32768) return "";
    path.resize(path.size() * 2);
  }
  size_t slash = path.find_last_of(L"\\/");
  if (slash == std::wstring::npos) return "";
  return win::narrow(path.substr(0, slash));
}

std::string dataDir() {
#ifdef CP_INSTALLED_LAYOUT
  return userDataDir(CP_APP_ID);
#else
  std::string dir = programDir();
  if (dir.empty()) return "";
  return dir + "\\data";
#endif
}

std::string userDataDir(std::string_view appId) {
  PWSTR base = nullptr;
  std::string dir;
  if (SUCCEEDED(SHGetKnownFolderPath(FOLDERID_RoamingAppData, KF_FLAG_DONT_VERIFY, nullptr, &base)) &&
      base != nullptr && base[0] != L'\0') {
    dir = win::narrow(base) + "\\" + std::string(appId);
  }
  CoTaskMemFree(base);
  return dir;
}

Result<void> makeDirectories(const std::string& dir) {
  const std::wstring wide = win::widen(dir);
  if (wide.empty()) return fail("无法创建文件夹：路径为空");
  for (size_t at = firstCreatable(wide); at <= wide.size(); ++at) {
    if (at < wide.size() && !isSeparator(wide[at])) continue;
    const std::wstring partial = wide.substr(0, at);
    if (partial.empty() || isSeparator(partial.back()) || isDirectory(partial)) continue;
    if (!CreateDirectoryW(partial.c_str(), nullptr)) {
      DWORD code = GetLastError();
      if (!isDirectory(partial)) {
        // A file where a folder belongs reports "already exists"; say what is wrong.
        if (code == ERROR_ALREADY_EXISTS) code = ERROR_DIRECTORY;
        return fail(errorText(FileAction::CreateFolder, win::narrow(partial), code));
      }
    }
  }
  if (!isDirectory(wide)) return fail(errorText(FileAction::CreateFolder, dir, ERROR_DIRECTORY));
  return {};
}

namespace {

// A new file that a scanner or indexer may open for a moment right after it
// appears; such holds are short, so a refused open or replace is tried again
// for about a second before it counts.
constexpr int kHoldRetries = 20;
constexpr auto kHoldPause = std::chrono::milliseconds(50);

// A new, empty temporary file beside path, open for writing: the caller
// writes and flushes through this one handle, so nothing can come between
// its creation and its content. Errors name path, never the temporary file:
// that is the file the operator knows.
Result<std::pair<HANDLE, std::wstring>> openNewTemporary(const std::string& path) {
  const std::wstring target = win::widen(path);
  const size_t slash = target.find_last_of(L"\\/");
  const std::wstring dir = slash == std::wstring::npos ? L"." : target.substr(0, slash);
  const std::wstring prefix = win::widen(temporaryPrefix(path));
  std::random_device rd;
  for (int attempt = 0;; ++attempt) {
    std::wstring tmp = dir + L"\\" + prefix + std::to_wstring(GetCurrentProcessId()) + L"-" + std::to_wstring(rd());
    HANDLE h = CreateFileW(tmp.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h != INVALID_HANDLE_VALUE) return std::pair{h, std::move(tmp)};
    DWORD code = GetLastError();
    if (code != ERROR_FILE_EXISTS || attempt == 10) return fail(errorText(FileAction::CreateTemporaryFor, path, code));
  }
}

Result<void> writeAll(HANDLE h, std::string_view content, const std::string& path) {
  for (size_t done = 0; done < content.size();) {
    DWORD chunk = static_cast<DWORD>(std::min<size_t>(content.size() - done, 1u << 30));
    DWORD n = 0;
    if (!WriteFile(h, content.data() + done, chunk, &n, nullptr)) {
      return fail(errorText(FileAction::Write, path, GetLastError()));
    }
    done += n;
  }
  return {};
}

Result<void> flush(HANDLE h, const std::string& path) {
  if (!FlushFileBuffers(h)) return fail(errorText(FileAction::Sync, path, GetLastError()));
  return {};
}

// Replaces the old file in one step and returns only once the new name is on disk.
Result<void> moveOver(const std::wstring& tmp, const std::string& path) {
  const std::wstring target = win::widen(path);
  DWORD code = ERROR_SUCCESS;
  for (int attempt = 0; attempt < kHoldRetries; ++attempt) {
    if (MoveFileExW(tmp.c_str(), target.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) return {};
    code = GetLastError();
    if (!isPassingHold(code)) break;
    std::this_thread::sleep_for(kHoldPause);
  }
  return fail(errorText(FileAction::Replace, path, code));
}

}  // namespace

Result<std::string> createTemporaryFor(const std::string& path) {
  auto created = openNewTemporary(path);
  if (!created) return Error{created.error()};
  CloseHandle(created->first);
  return win::narrow(created->second);
}

Result<void> replaceWithTemporary(const std::string& temporary, const std::string& path) {
  // Another library wrote and closed the file, so it has to be opened again
  // to flush it, and a scanner may be reading it just then.
  const std::wstring tmp = win::widen(temporary);
  HANDLE h = INVALID_HANDLE_VALUE;
  DWORD code = ERROR_SUCCESS;
  for (int attempt = 0; attempt < kHoldRetries; ++attempt) {
    h = CreateFileW(tmp.c_str(), GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h != INVALID_HANDLE_VALUE) break;
    code = GetLastError();
    if (!isPassingHold(code)) break;
    std::this_thread::sleep_for(kHoldPause);
  }
  if (h == INVALID_HANDLE_VALUE) return fail(errorText(FileAction::Sync, path, code));
  Result<void> flushed = flush(h, path);
  CloseHandle(h);
  if (!flushed) return flushed;
  return moveOver(tmp, path);
}

Result<void> writeFileAtomically(const std::string& path, std::string_view content) {
  auto created = openNewTemporary(path);
  if (!created) return Error{created.error()};
  auto [h, tmp] = std::move(*created);
  Result<void> written = writeAll(h, content, path);
  if (written) written = flush(h, path);
  CloseHandle(h);
  if (written) written = moveOver(tmp, path);
  if (!written) DeleteFileW(tmp.c_str());
  return written;
}

Result<std::string> readFile(const std::string& path) {
  // Shared for deletion too, so a reader never keeps another copy of the
  // program from replacing the file.
  HANDLE h = CreateFileW(win::widen(path).c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                         nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) return fail(errorText(FileAction::Open, path, GetLastError()));
  std::string out;
  char chunk[65536];
  for (;;) {
    DWORD got = 0;
    if (!ReadFile(h, chunk, sizeof chunk, &got, nullptr)) {
      DWORD code = GetLastError();
      CloseHandle(h);
      return fail(errorText(FileAction::Read, path, code));
    }
    if (got == 0) break;
    out.append(chunk, got);
  }
  CloseHandle(h);
  return out;
}

Result<std::string> makeTemporaryFile(const std::string& prefix) {
  wchar_t folder[MAX_PATH + 1] = {};
  DWORD n = GetTempPathW(MAX_PATH + 1, folder);
  if (n == 0 || n > MAX_PATH) return fail("无法确定临时文件夹：" + windowsErrorReason(GetLastError()));
  wchar_t file[MAX_PATH] = {};
  if (GetTempFileNameW(folder, win::widen(prefix).c_str(), 0, file) == 0) {
    return fail(errorText(FileAction::CreateTemporaryIn, win::narrow(folder), GetLastError()));
  }
  return win::narrow(file);
}

namespace {

// The text in the system's code page, when every character has a place in it.
bool inCodePage(const std::wstring& wide, std::string& out) {
  if (wide.empty()) return false;
  const int size = static_cast<int>(wide.size());
  BOOL lossy = FALSE;
  int n = WideCharToMultiByte(CP_ACP, WC_NO_BEST_FIT_CHARS, wide.data(), size, nullptr, 0, nullptr, &lossy);
  if (n <= 0 || lossy) return false;
  out.assign(static_cast<size_t>(n), '\0');
  WideCharToMultiByte(CP_ACP, WC_NO_BEST_FIT_CHARS, wide.data(), size, out.data(), n, nullptr, nullptr);
  return true;
}

}  // namespace

std::string narrowApiPath(const std::string& path) {
  // A program whose manifest asks for UTF-8 as its code page (Windows 10 1903
  // and later honour it) needs no conversion.
  if (GetACP() == CP_UTF8) return path;
  const std::wstring wide = win::widen(path);
  std::string narrow;
  if (inCodePage(wide, narrow)) return narrow;
  DWORD n = GetShortPathNameW(wide.c_str(), nullptr, 0);
  if (n == 0) return "";
  std::wstring shortPath(n, L'\0');
  n = GetShortPathNameW(wide.c_str(), shortPath.data(), n);
  shortPath.resize(n);
  if (inCodePage(shortPath, narrow)) return narrow;
  return "";
}

}  // namespace cp::storage

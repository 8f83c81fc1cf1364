// The executable's resources as Windows reads them: this program links the
// same resource script as the program does.
#include <gtest/gtest.h>
#include <windows.h>

#include <cstdint>
#include <string>
#include <vector>

namespace {

#pragma pack(push, 2)
// pack(2) matches the layout stored in the resource. An entry is 4 bytes + 2 WORDs + DWORD + WORD
// = 14 bytes, where default alignment would pad it to 16 and misread every entry after the first.
struct GroupIconEntry {  // GRPICONDIRENTRY
  BYTE width, height, colorCount, reserved;
  WORD planes, bitCount;
  DWORD bytesInRes;
  WORD id;
};
// Six bytes, followed directly by count entries.
struct GroupIconHeader {  // GRPICONDIR without its entries
  WORD reserved, type, count;
};
#pragma pack(pop)

// Looks in this executable (null module). Gives an empty string when the resource is missing or
// cannot be loaded, and otherwise a copy of its bytes.
std::string resourceBytes(LPCWSTR type, LPCWSTR name) {
  HRSRC found = FindResourceW(nullptr, name, type);
  if (found == nullptr) return {};
  HGLOBAL loaded = LoadResource(nullptr, found);
  const void* data = loaded != nullptr ? LockResource(loaded) : nullptr;
  if (data == nullptr) return {};
  return std::string(static_cast<const char*>(data), SizeofResource(nullptr, found));
}

TEST(Resources, IconGroup3HoldsSixSizes) {
  std::string group = resourceBytes(RT_GROUP_ICON, MAKEINTRESOURCEW(3));
  ASSERT_GE(group.size(), sizeof(GroupIconHeader));
  GroupIconHeader header;
  memcpy(&header, group.data(), sizeof header);
  ASSERT_EQ(header.count, 6);
  // Exactly 6 + 6 × 14 = 90 bytes for six entries, with nothing after them.
  ASSERT_EQ(group.size(), sizeof header + header.count * sizeof(GroupIconEntry));
  std::vector<int> sizes;
  for (int i = 0; i < header.count; ++i) {
    GroupIconEntry e;
    memcpy(&e, group.data() + sizeof header + i * sizeof e, sizeof e);
    // A width byte cannot hold 256, so 0 stands for it.
    sizes.push_back(e.width == 0 ? 256 : e.width);
    EXPECT_EQ(e.bitCount, 32);
    // Each entry's id names an RT_ICON image, which must exist on its own.
    EXPECT_FALSE(resourceBytes(RT_ICON, MAKEINTRESOURCEW(e.id)).empty()) << "image " << e.id;
  }
  EXPECT_EQ(sizes, (std::vector<int>{16, 24, 32, 48, 64, 256}));
  // Checks that Windows itself can build an icon from the group.
  HICON icon = LoadIconW(GetModuleHandleW(nullptr), MAKEINTRESOURCEW(3));
  EXPECT_NE(icon, nullptr);
}

TEST(Resources, VersionIs010) {
  wchar_t path[MAX_PATH];
  ASSERT_GT(GetModuleFileNameW(nullptr, path, MAX_PATH), 0u);
  DWORD ignored = 0;
  DWORD size = GetFileVersionInfoSizeW(path, &ignored);
  ASSERT_GT(size, 0u);
  std::vector<char> info(size);
  ASSERT_TRUE(GetFileVersionInfoW(path, 0, size, info.data()));
  VS_FIXEDFILEINFO* fixed = nullptr;
  UINT length = 0;
  ASSERT_TRUE(VerQueryValueW(info.data(), L"\\", reinterpret_cast<void**>(&fixed), &length));
  // MAKELONG puts 1 in the low (minor) word and 0 in the high (major) word, giving 0.1.
  EXPECT_EQ(fixed->dwFileVersionMS, MAKELONG(1, 0));  // 0.1
  EXPECT_EQ(fixed->dwFileVersionLS, 0u);              // .0.0
  EXPECT_EQ(fixed->dwProductVersionMS, MAKELONG(1, 0));
  EXPECT_EQ(fixed->dwProductVersionLS, 0u);
  wchar_t* text = nullptr;
  // The string table is queried under language 0804 with code page 04b0 (1200, UTF-16). A table
  // under any other pair fails this call.
  ASSERT_TRUE(VerQueryValueW(info.data(), L"\\StringFileInfo\\080404b0\\ProductVersion",
                             reinterpret_cast<void**>(&text), &length));
  EXPECT_EQ(std::wstring(text), L"0.1.0");
  ASSERT_TRUE(VerQueryValueW(info.data(), L"\\StringFileInfo\\080404b0\\ProductName", reinterpret_cast<void**>(&text),
                             &length));
  EXPECT_EQ(std::wstring(text), L"Varnelo训练助手");
}

TEST(Resources, ManifestIsTheProgramsOwn) {
  // Resource id 1 is the manifest Windows applies to an executable's own process.
  std::string manifest = resourceBytes(RT_MANIFEST, MAKEINTRESOURCEW(1));
  ASSERT_FALSE(manifest.empty());
  // Substring searches, so the manifest's layout does not matter. Each missing piece is reported
  // separately.
  for (const char* want : {"asInvoker", "PerMonitorV2, System", "Microsoft.Windows.Common-Controls",
                           "<activeCodePage xmlns=\"http://schemas.microsoft.com/SMI/2019/WindowsSettings\">UTF-8"}) {
    EXPECT_NE(manifest.find(want), std::string::npos) << want;
  }
}

// Narrow file names (the C run time's, and libraries that use it) then take
// UTF-8, so paths such as C:\Users\李雷\证书 work through them too.
TEST(Resources, TheManifestMakesUtf8TheActiveCodePage) { EXPECT_EQ(GetACP(), static_cast<UINT>(CP_UTF8)); }

}  // namespace

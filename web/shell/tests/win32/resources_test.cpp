// kelva.exe's resources as Windows reads them back: version, icon group and manifest.
#include <windows.h>
//
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

namespace {

// Both tests read the built executable from disk without running it and compare its resources with
// literal values. kelva_exe() joins the path to the test binary's own directory, so the working
// directory plays no part. The version test copies the version block into a buffer and queries
// that; the icon test maps the file, follows the icon group to its images by id, and reads the
// manifest through the same mapping.
std::filesystem::path kelva_exe() {
  wchar_t self[MAX_PATH];
  ::GetModuleFileNameW(nullptr, self, MAX_PATH);
  return std::filesystem::path(self).parent_path() / KELVA_EXE_FROM_TESTS;
}

std::wstring version_string(const std::vector<char>& info, const wchar_t* name) {
  wchar_t* value = nullptr;
  UINT length = 0;
  // The key names one string table, so the same field stored only under another table reads as
  // "(missing)".
  const std::wstring key = std::wstring(L"\\StringFileInfo\\040904B0\\") + name;
  if (!::VerQueryValueW(info.data(), key.c_str(), reinterpret_cast<void**>(&value), &length)) {
    return L"(missing)";
  }
  // The length counts the terminating null: "0.1.0" is reported as 6 and 5 characters are kept.
  return std::wstring(value, length ? length - 1 : 0);
}

TEST(KelvaExe, VersionResourceReadsBack) {
  const std::wstring path = kelva_exe().wstring();
  DWORD ignored = 0;
  const DWORD size = ::GetFileVersionInfoSizeW(path.c_str(), &ignored);
  ASSERT_GT(size, 0u) << "no version resource in " << kelva_exe();
  std::vector<char> info(size);
  ASSERT_TRUE(::GetFileVersionInfoW(path.c_str(), 0, size, info.data()));

  VS_FIXEDFILEINFO* fixed = nullptr;
  UINT length = 0;
  ASSERT_TRUE(::VerQueryValueW(info.data(), L"\\", reinterpret_cast<void**>(&fixed), &length));
  // MAKELONG takes the low word first: minor 1 and major 0 give 0x00000001, while MAKELONG(0, 1)
  // would mean 1.0.
  EXPECT_EQ(fixed->dwFileVersionMS, MAKELONG(1, 0));  // 0.1
  EXPECT_EQ(fixed->dwFileVersionLS, MAKELONG(0, 0));  // .0.0
  EXPECT_EQ(fixed->dwProductVersionMS, MAKELONG(1, 0));
  EXPECT_EQ(fixed->dwProductVersionLS, MAKELONG(0, 0));
  EXPECT_EQ(fixed->dwFileType, static_cast<DWORD>(VFT_APP));

  EXPECT_EQ(version_string(info, L"CompanyName"), L"kelva");
  EXPECT_EQ(version_string(info, L"FileDescription"), L"Kelva");
  EXPECT_EQ(version_string(info, L"ProductName"), L"Kelva");
  EXPECT_EQ(version_string(info, L"FileVersion"), L"0.1.0");
  EXPECT_EQ(version_string(info, L"ProductVersion"), L"0.1.0");
}

#pragma pack(push, 2)
// Packed to 14 bytes, the stride of the stored entries. Default alignment would pad it to 16, and
// entries[1] would be read two bytes late.
struct GroupIconEntry {
  BYTE width, height, colours, reserved;
  WORD planes, bit_count;
  DWORD bytes;
  WORD id;
};
#pragma pack(pop)

TEST(KelvaExe, IconHoldsSixPngImagesAndTheManifestAsksForCommonControls6) {
  HMODULE exe = ::LoadLibraryExW(kelva_exe().c_str(), nullptr,
                                 LOAD_LIBRARY_AS_DATAFILE | LOAD_LIBRARY_AS_IMAGE_RESOURCE);
  ASSERT_TRUE(exe);

  HRSRC group = ::FindResourceW(exe, MAKEINTRESOURCEW(1), RT_GROUP_ICON);
  ASSERT_TRUE(group);
  const auto* header = static_cast<const WORD*>(::LockResource(::LoadResource(exe, group)));
  ASSERT_EQ(header[2], 6);  // idCount
  // Three WORDs, 6 bytes, precede the first entry.
  const auto* entries = reinterpret_cast<const GroupIconEntry*>(header + 3);
  std::vector<int> sizes;
  for (int i = 0; i < header[2]; ++i) {
    // A byte cannot hold 256, so that width is stored as 0.
    sizes.push_back(entries[i].width == 0 ? 256 : entries[i].width);
    HRSRC image = ::FindResourceW(exe, MAKEINTRESOURCEW(entries[i].id), RT_ICON);
    ASSERT_TRUE(image);
    const auto* bytes =
        static_cast<const unsigned char*>(::LockResource(::LoadResource(exe, image)));
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(bytes), 8), "\x89PNG\r\n\x1a\n");
  }
  EXPECT_EQ(sizes, (std::vector<int>{16, 24, 32, 48, 64, 256}));

  HRSRC manifest = ::FindResourceW(exe, MAKEINTRESOURCEW(1), RT_MANIFEST);
  ASSERT_TRUE(manifest);
  // The resource's size bounds the text, as no terminating null is promised.
  const std::string text(static_cast<const char*>(::LockResource(::LoadResource(exe, manifest))),
                         ::SizeofResource(exe, manifest));
  EXPECT_NE(text.find("name=\"Microsoft.Windows.Common-Controls\" version=\"6.0.0.0\""),
            std::string::npos)
      << text;
  ::FreeLibrary(exe);
}

}  // namespace

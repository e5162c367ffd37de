// The registry lookup of Delvent's folder on the real Win32 API (runs under
// Wine; also in a 32-bit prefix, see CMakeLists.txt).
#include <windows.h>
// The headers below need the types of windows.h.
#include <gtest/gtest.h>

#include <cwchar>
#include <optional>
#include <string>
#include <vector>

#include "platform/registry.h"

namespace {

class RegistryTest : public ::testing::Test {
 protected:
  static constexpr const wchar_t* kKey = L"Software\\ZeduzazuFixTest";
  void SetUp() override {
    RegDeleteTreeW(HKEY_CURRENT_USER, kKey);
    ASSERT_EQ(RegCreateKeyExW(HKEY_CURRENT_USER, kKey, 0, nullptr, 0,
                              KEY_ALL_ACCESS, nullptr, &key_, nullptr),
              ERROR_SUCCESS);
  }
  void TearDown() override {
    RegCloseKey(key_);
    RegDeleteTreeW(HKEY_CURRENT_USER, kKey);
  }
  void Set(const wchar_t* name, DWORD type, const void* data, DWORD size) {
    ASSERT_EQ(RegSetValueExW(key_, name, 0, type,
                             static_cast<const BYTE*>(data), size),
              ERROR_SUCCESS);
  }
  std::optional<std::wstring> Read(const wchar_t* name) {
    return platform::ReadRegistryText(HKEY_CURRENT_USER, kKey, name);
  }
  HKEY key_ = nullptr;
};

TEST_F(RegistryTest, AcceptedTypesAndFailures) {
  const wchar_t sz[] = L"C:\\Apps\\Suite9\\";
  Set(L"Sz", REG_SZ, sz, sizeof(sz));
  const wchar_t expand[] = L"%ProgramFiles%\\V";
  Set(L"Expand", REG_EXPAND_SZ, expand, sizeof(expand));
  const wchar_t binary[] = L"D:\\B";
  Set(L"BinaryOdd", REG_BINARY, binary, 9);  // 4 characters and a stray byte
  const DWORD number = 5;
  Set(L"Dword", REG_DWORD, &number, sizeof(number));

  EXPECT_EQ(Read(L"Sz").value_or(L"?"), L"C:\\Apps\\Suite9\\");
  EXPECT_EQ(Read(L"Expand").value_or(L"?"), L"%ProgramFiles%\\V");
  EXPECT_EQ(Read(L"BinaryOdd").value_or(L"?"), L"D:\\B");
  EXPECT_FALSE(Read(L"Dword").has_value());
  EXPECT_FALSE(Read(L"Missing").has_value());
  EXPECT_FALSE(platform::ReadRegistryText(HKEY_CURRENT_USER,
                                          L"Software\\ZeduzazuNoSuchKey", L"Sz")
                   .has_value());
}

// The install-folder lookup's places, as an installer may have written
// them: the 32-bit view's record first; the plain path only when that cannot
// be opened, in the 32-bit view, then in the 64-bit one. Also run in a
// 32-bit prefix (WINEARCH=win32), which has no WOW6432Node redirection.
class DelventLookup : public ::testing::Test {
 protected:
  enum class Place { Record, Plain32, Plain64 };
  struct Key {
    const wchar_t* path;
    REGSAM view;
  };
  static Key KeyOf(Place place) {
    switch (place) {
      case Place::Record:
        return {platform::kDelventUninstallKey, 0};
      case Place::Plain32:
        return {platform::kDelventPlainUninstallKey, KEY_WOW64_32KEY};
      case Place::Plain64:
        break;
    }
    return {platform::kDelventPlainUninstallKey, KEY_WOW64_64KEY};
  }
  static void RemoveAll() {
    for (Place place : {Place::Record, Place::Plain32, Place::Plain64}) {
      const Key key = KeyOf(place);
      HKEY open = nullptr;
      if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, key.path, 0,
                        KEY_ALL_ACCESS | key.view, &open) == ERROR_SUCCESS) {
        RegDeleteTreeW(open, nullptr);
        RegCloseKey(open);
        RegDeleteKeyExW(HKEY_LOCAL_MACHINE, key.path, key.view, 0);
      }
    }
  }
  void SetUp() override { RemoveAll(); }
  void TearDown() override { RemoveAll(); }
  // Creates the key at `place`, with InstallLocation = `folder` unless null.
  static void Write(Place place, const wchar_t* folder) {
    const Key key = KeyOf(place);
    HKEY created = nullptr;
    ASSERT_EQ(
        RegCreateKeyExW(HKEY_LOCAL_MACHINE, key.path, 0, nullptr, 0,
                        KEY_ALL_ACCESS | key.view, nullptr, &created, nullptr),
        ERROR_SUCCESS);
    if (folder) {
      ASSERT_EQ(RegSetValueExW(
                    created, platform::kInstallLocationValue, 0, REG_SZ,
                    reinterpret_cast<const BYTE*>(folder),
                    static_cast<DWORD>((wcslen(folder) + 1) * sizeof(wchar_t))),
                ERROR_SUCCESS);
    }
    RegCloseKey(created);
  }
};

TEST_F(DelventLookup, RecordFirstThenThePlainPathInEachView) {
  struct Entry {
    Place place;
    const wchar_t* folder;  // nullptr: the key without the value
  };
  struct Case {
    const char* what;
    std::vector<Entry> keys;
    const wchar_t* found;
  } const cases[] = {
      {"no record anywhere", {}, L""},
      {"the 32-bit view's record",
       {{Place::Record, L"C:\\Rec\\"}},
       L"C:\\Rec\\"},
      {"written by a 64-bit installer",
       {{Place::Plain64, L"C:\\Sixty\\"}},
       L"C:\\Sixty\\"},
      {"the plain path in the 32-bit view (32-bit Windows)",
       {{Place::Plain32, L"C:\\Plain\\"}},
       L"C:\\Plain\\"},
      {"the record wins over the 64-bit view",
       {{Place::Record, L"C:\\Rec\\"}, {Place::Plain64, L"C:\\Sixty\\"}},
       L"C:\\Rec\\"},
      {"a record that opens decides, even without the value",
       {{Place::Record, nullptr}, {Place::Plain64, L"C:\\Sixty\\"}},
       L""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    RemoveAll();
    for (const Entry& e : c.keys) Write(e.place, e.folder);
    EXPECT_EQ(platform::DelventInstallLocation(), c.found);
  }
}

}  // namespace

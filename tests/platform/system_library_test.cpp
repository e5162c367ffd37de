// Loading system DLLs at first use, from the system folder only.
#include "platform/system_library.h"

#include <gtest/gtest.h>
#include <windows.h>

#include <string>

namespace {

using platform::LoadSystemLibrary;
using platform::SystemFunction;

using GetTickCountFn = DWORD(WINAPI*)();

std::wstring ModuleFolder(HMODULE module) {
  wchar_t path[MAX_PATH] = {};
  const DWORD n = GetModuleFileNameW(module, path, MAX_PATH);
  std::wstring folder(path, n);
  return folder.substr(0, folder.find_last_of(L'\\'));
}

std::wstring SystemFolder() {
  wchar_t path[MAX_PATH] = {};
  return std::wstring(path, GetSystemDirectoryW(path, MAX_PATH));
}

TEST(SystemLibraryTest, LoadsFromTheSystemFolderAndKeepsTheModule) {
  HMODULE module = LoadSystemLibrary(L"wintrust.dll");
  ASSERT_NE(module, nullptr);
  EXPECT_EQ(_wcsicmp(ModuleFolder(module).c_str(), SystemFolder().c_str()), 0)
      << ModuleFolder(module);
  EXPECT_EQ(GetModuleHandleW(L"wintrust.dll"), module);
  EXPECT_NE(SystemFunction<void*>(L"wintrust.dll", "WinVerifyTrust"), nullptr);
}

TEST(SystemLibraryTest, MissingLibraryOrExportIsNullNotACrash) {
  struct Case {
    const wchar_t* library;
    const char* function;
  };
  const Case cases[] = {
      {L"zfx-no-such-library.dll", "GetTickCount"},
      {L"kernel32.dll", "ZfxNoSuchFunction"},
      {L"", "GetTickCount"},
      // A path leaves the system folder, even one that points into it.
      {L"C:\\windows\\system32\\kernel32.dll", "GetTickCount"},
      {L"..\\kernel32.dll", "GetTickCount"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message()
                 << "library " << c.library << ", " << c.function);
    EXPECT_EQ(SystemFunction<GetTickCountFn>(c.library, c.function), nullptr);
  }
  // The same call with a real library and export works.
  GetTickCountFn tick =
      SystemFunction<GetTickCountFn>(L"kernel32.dll", "GetTickCount");
  ASSERT_NE(tick, nullptr);
  EXPECT_NE(tick(), 0u);
}

TEST(SystemLibraryTest, DllBesideTheProgramIsNotLoaded) {
  // zfx_planted.dll is built into the test program's folder.
  EXPECT_EQ(LoadSystemLibrary(L"zfx_planted.dll"), nullptr);
  EXPECT_EQ(GetModuleHandleW(L"zfx_planted.dll"), nullptr);

  // The ordinary search order finds it there: the fixture is in place.
  HMODULE planted = LoadLibraryW(L"zfx_planted.dll");
  ASSERT_NE(planted, nullptr) << "zfx_planted.dll missing beside the tests";
  FreeLibrary(planted);
}

TEST(SystemLibraryTest, NarrowedSearchNeverFindsADllBesideTheProgram) {
  // The ordinary search finds the DLL beside the test program.
  HMODULE planted = LoadLibraryW(L"zfx_planted.dll");
  ASSERT_NE(planted, nullptr) << "zfx_planted.dll missing beside the tests";
  FreeLibrary(planted);
  ASSERT_EQ(GetModuleHandleW(L"zfx_planted.dll"), nullptr);

  platform::RestrictLibrarySearch();
  EXPECT_EQ(LoadLibraryW(L"zfx_planted.dll"), nullptr);
  // Each DLL the system loads by name is there already, from the system
  // folder, where this system has it.
  for (const wchar_t* const* name = platform::kLibrariesLoadedByName; *name;
       ++name) {
    SCOPED_TRACE(testing::Message() << *name);
    HMODULE module = GetModuleHandleW(*name);
    if (!module) continue;
    EXPECT_EQ(_wcsicmp(ModuleFolder(module).c_str(), SystemFolder().c_str()), 0)
        << ModuleFolder(module);
  }
  EXPECT_NE(GetModuleHandleW(L"uxtheme.dll"), nullptr);

  // The other tests of this program search as usual again.
  using SetDefaultFn = BOOL(WINAPI*)(DWORD);
  const auto setDefault = reinterpret_cast<SetDefaultFn>(
      reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"kernel32.dll"),
                                             "SetDefaultDllDirectories")));
  if (setDefault) setDefault(LOAD_LIBRARY_SEARCH_DEFAULT_DIRS);
  SetDllDirectoryW(nullptr);
}

}  // namespace

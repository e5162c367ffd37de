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

bool InSystemFolder(const wchar_t* name) {
  const std::wstring path = SystemFolder() + L"\\" + name;
  return GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES;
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

  // What this process has loaded already (another test may have used the
  // download) says nothing about the start.
  bool loadedBefore[32] = {};
  size_t count = 0;
  for (const auto* library = platform::kLibrariesLoadedByName; library->name;
       ++library, ++count) {
    ASSERT_LT(count, sizeof(loadedBefore) / sizeof(loadedBefore[0]));
    loadedBefore[count] = GetModuleHandleW(library->name) != nullptr;
  }

  platform::RestrictLibrarySearch();
  EXPECT_EQ(LoadLibraryW(L"zfx_planted.dll"), nullptr);
  // Each DLL the system loads by name for the window is there already, from
  // the system folder, where this system has it; the download's and the
  // trust checks' wait for their first use.
  count = 0;
  for (const auto* library = platform::kLibrariesLoadedByName; library->name;
       ++library, ++count) {
    SCOPED_TRACE(testing::Message() << library->name);
    HMODULE module = GetModuleHandleW(library->name);
    if (library->use == platform::LibraryUse::kWindow) {
      if (!module) {
        EXPECT_FALSE(InSystemFolder(library->name)) << "not loaded at start";
        continue;
      }
      EXPECT_EQ(_wcsicmp(ModuleFolder(module).c_str(), SystemFolder().c_str()),
                0)
          << ModuleFolder(module);
    } else if (!loadedBefore[count]) {
      EXPECT_EQ(module, nullptr) << "loaded at start";
    }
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

struct GroupLoad {
  HANDLE go;
  const wchar_t* member;
  HMODULE module;
};

DWORD WINAPI LoadOnWorker(void* parameter) {
  auto* load = static_cast<GroupLoad*>(parameter);
  WaitForSingleObject(load->go, INFINITE);
  load->module = LoadSystemLibrary(load->member);
  return 0;
}

TEST(SystemLibraryTest, FirstUseOfAMemberLoadsItsWholeGroupOnAnyThread) {
  // The service's first call may come from a worker thread (the publisher
  // lookup checks signatures on its own), several at once.
  struct Case {
    platform::LibraryUse use;
    const wchar_t* member;  // what the program asks for first
  };
  const Case cases[] = {
      {platform::LibraryUse::kDownload, L"wininet.dll"},
      {platform::LibraryUse::kTrust, L"wintrust.dll"},
      {platform::LibraryUse::kTrust, L"crypt32.dll"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.member);
    bool listed = false;
    for (const auto* library = platform::kLibrariesLoadedByName; library->name;
         ++library) {
      if (_wcsicmp(library->name, c.member) == 0) {
        listed = library->use == c.use;
      }
    }
    EXPECT_TRUE(listed) << "not in the table under its use";

    GroupLoad loads[4] = {};
    HANDLE threads[4] = {};
    HANDLE go = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    ASSERT_NE(go, nullptr);
    for (int i = 0; i < 4; ++i) {
      loads[i] = {go, c.member, nullptr};
      threads[i] = CreateThread(nullptr, 0, LoadOnWorker, &loads[i], 0, nullptr);
      ASSERT_NE(threads[i], nullptr);
    }
    SetEvent(go);
    WaitForMultipleObjects(4, threads, TRUE, INFINITE);
    for (int i = 0; i < 4; ++i) {
      CloseHandle(threads[i]);
      EXPECT_NE(loads[i].module, nullptr);
      EXPECT_EQ(loads[i].module, loads[0].module);
    }
    CloseHandle(go);

    // Every library of the group that this system has is loaded, from the
    // system folder.
    for (const auto* library = platform::kLibrariesLoadedByName; library->name;
         ++library) {
      if (library->use != c.use || !InSystemFolder(library->name)) continue;
      SCOPED_TRACE(testing::Message() << "member " << library->name);
      HMODULE module = GetModuleHandleW(library->name);
      ASSERT_NE(module, nullptr) << "not loaded with its group";
      EXPECT_EQ(_wcsicmp(ModuleFolder(module).c_str(), SystemFolder().c_str()),
                0)
          << ModuleFolder(module);
    }
  }
}

}  // namespace

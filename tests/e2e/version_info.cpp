// Checks a program's version resource against the version it was built as:
//
//   version_info <program.exe> <version, e.g. 26.02.12>
//
// The fixed file and product versions must be the version's numbers (missing
// ones 0), and the FileVersion and ProductVersion strings the version as
// written. Prints what it read, one item a line; exit code 0 when all of it
// matches, 1 when something differs or cannot be read, 3 on bad usage.
#include <windows.h>

#include <cstdio>
#include <cwchar>
#include <string>
#include <vector>

namespace {

/// "26.02.12" -> {26, 2, 12, 0}.
std::vector<WORD> Numbers(const std::wstring& version) {
  std::vector<WORD> numbers;
  size_t start = 0;
  while (numbers.size() < 4 && start <= version.size()) {
    const size_t dot = version.find(L'.', start);
    numbers.push_back(
        static_cast<WORD>(_wtoi(version.substr(start, dot - start).c_str())));
    if (dot == std::wstring::npos) break;
    start = dot + 1;
  }
  while (numbers.size() < 4) numbers.push_back(0);
  return numbers;
}

std::wstring Dotted(DWORD ms, DWORD ls) {
  return std::to_wstring(HIWORD(ms)) + L"." + std::to_wstring(LOWORD(ms)) +
         L"." + std::to_wstring(HIWORD(ls)) + L"." +
         std::to_wstring(LOWORD(ls));
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  if (argc != 3) {
    fwprintf(stderr, L"usage: version_info PROGRAM VERSION\n");
    return 3;
  }
  const std::wstring version = argv[2];
  DWORD ignored = 0;
  const DWORD size = GetFileVersionInfoSizeW(argv[1], &ignored);
  std::vector<unsigned char> data(size);
  if (size == 0 || !GetFileVersionInfoW(argv[1], 0, size, data.data())) {
    wprintf(L"error: no version resource (%lu)\n", GetLastError());
    return 1;
  }

  bool same = true;
  VS_FIXEDFILEINFO* fixed = nullptr;
  UINT length = 0;
  if (!VerQueryValueW(data.data(), L"\\", reinterpret_cast<void**>(&fixed),
                      &length) ||
      length < sizeof(VS_FIXEDFILEINFO)) {
    wprintf(L"error: no fixed version\n");
    return 1;
  }
  const std::vector<WORD> n = Numbers(version);
  const std::wstring expected =
      Dotted(MAKELONG(n[1], n[0]), MAKELONG(n[3], n[2]));
  const std::wstring file =
      Dotted(fixed->dwFileVersionMS, fixed->dwFileVersionLS);
  const std::wstring product =
      Dotted(fixed->dwProductVersionMS, fixed->dwProductVersionLS);
  wprintf(L"FILEVERSION=%ls\nPRODUCTVERSION=%ls\n", file.c_str(),
          product.c_str());
  same = same && file == expected && product == expected;

  // The strings of the resource's first language.
  struct Translation {
    WORD language;
    WORD codePage;
  }* translation = nullptr;
  if (!VerQueryValueW(data.data(), L"\\VarFileInfo\\Translation",
                      reinterpret_cast<void**>(&translation), &length) ||
      length < sizeof(Translation)) {
    wprintf(L"error: no translation\n");
    return 1;
  }
  for (const wchar_t* name : {L"FileVersion", L"ProductVersion"}) {
    wchar_t path[96];
    swprintf(path, 96, L"\\StringFileInfo\\%04x%04x\\%ls",
             translation->language, translation->codePage, name);
    wchar_t* text = nullptr;
    if (!VerQueryValueW(data.data(), path, reinterpret_cast<void**>(&text),
                        &length) ||
        !text) {
      wprintf(L"%ls: missing\n", name);
      same = false;
      continue;
    }
    wprintf(L"%ls=%ls\n", name, text);
    same = same && version == text;
  }
  if (!same) wprintf(L"error: the version resource is not %ls\n", argv[2]);
  return same ? 0 : 1;
}

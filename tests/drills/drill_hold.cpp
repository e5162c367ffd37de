// Holds a file open the way another program would, for the fault drills:
//
//   drill_hold.exe MODE FILE SIGNAL TIMEOUT_SECONDS
//
// MODE "exclusive": no sharing at all (nobody may read, write or delete it);
// MODE "nodelete": reading and writing shared, deleting and renaming not;
// MODE "readonly": only reading shared;
// MODE "writing": open for writing too, everything shared (an editor).
// Once the file is open, SIGNAL + ".held" is created; the handle is kept
// until the file SIGNAL appears or the timeout runs out. Exit code 0 when the
// file was held, 1 when it could not be opened, 2 on bad arguments.
#include <windows.h>

#include <cwchar>
#include <string>

namespace {

class Handle {
 public:
  explicit Handle(HANDLE h) : h_(h) {}
  Handle(const Handle&) = delete;
  Handle& operator=(const Handle&) = delete;
  ~Handle() {
    if (valid()) CloseHandle(h_);
  }
  bool valid() const { return h_ != INVALID_HANDLE_VALUE && h_ != nullptr; }

 private:
  HANDLE h_;
};

bool Exists(const std::wstring& path) {
  return GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  if (argc != 5) {
    fwprintf(stderr, L"usage: drill_hold MODE FILE SIGNAL TIMEOUT_SECONDS\n");
    return 2;
  }
  const std::wstring mode = argv[1];
  DWORD share = 0;
  DWORD access = GENERIC_READ;
  if (mode == L"nodelete") {
    share = FILE_SHARE_READ | FILE_SHARE_WRITE;
  } else if (mode == L"readonly") {
    share = FILE_SHARE_READ;
  } else if (mode == L"writing") {
    access = GENERIC_READ | GENERIC_WRITE;
    share = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;
  } else if (mode != L"exclusive") {
    fwprintf(stderr, L"drill_hold: unknown mode %ls\n", argv[1]);
    return 2;
  }
  const std::wstring signal = argv[3];
  const unsigned long timeoutMs = wcstoul(argv[4], nullptr, 10) * 1000ul;

  Handle file(CreateFileW(argv[2], access, share, nullptr, OPEN_EXISTING,
                          FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!file.valid()) {
    fwprintf(stderr, L"drill_hold: cannot open %ls (error %lu)\n", argv[2],
             GetLastError());
    return 1;
  }
  Handle held(CreateFileW((signal + L".held").c_str(), GENERIC_WRITE, 0,
                          nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL,
                          nullptr));
  if (!held.valid()) return 1;

  const DWORD start = GetTickCount();
  while (!Exists(signal) && GetTickCount() - start < timeoutMs) Sleep(20);
  return 0;
}

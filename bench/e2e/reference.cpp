// The repair's platform calls in a row, in one process, with nothing around
// them: the floor the tool's end-to-end time is measured against.
//
//   reference.exe [--window] URL WORKFOLDER INSTALLEDFOLDER TARGETFOLDER
//
// --window first shows a plain window on the thread, so the same calls run
// on a thread that owns a window, as they do in the tool.
//
// The calls are the tool's own (WinRepairOperations), in the order its run
// makes them, without the window, the messages and the staged replacement:
//   prepare   the lock of WORKFOLDER, WORKFOLDER held, the leftover checks,
//             WORKFOLDER\UpdaterGuncel created and held, and the lookup of
//             who signed the programs in INSTALLEDFOLDER started on its
//             thread
//   download  WORKFOLDER\UpdaterGuncel.zip created and held, and URL
//             fetched into it (the tool's download, with its bounds and
//             archive check)
//   unpack    the archive component into WORKFOLDER\UpdaterGuncel
//   verify    vupdater.exe and vupdater9.exe opened and held, the lookup
//             waited for, each held file checked (a program, its signature
//             and chain, its signer) and its signer compared with the
//             installed publisher
//   copy      each held file copied into TARGETFOLDER (a new file there)
// Prints the time of each step, the lookup's wait and the total in
// milliseconds, and the process's peak working set; exits 0 only when every
// step succeeded.
// clang-format off
#include <windows.h>
#include <shellapi.h>
#include <psapi.h>
// clang-format on

#include <cstdio>
#include <memory>
#include <string>

#include "clock.h"
#include "platform/win_operations.h"
#include "repair/repair.h"
#include "zip/zip_master.h"

namespace {

// A shown top-level window owned by this thread, destroyed with it.
class PlainWindow {
 public:
  PlainWindow() {
    WNDCLASSW windowClass = {};
    windowClass.lpfnWndProc = DefWindowProcW;
    windowClass.hInstance = GetModuleHandleW(nullptr);
    windowClass.lpszClassName = L"ZeduzazuBenchReference";
    RegisterClassW(&windowClass);
    window_ = CreateWindowExW(0, windowClass.lpszClassName, L"reference",
                              WS_OVERLAPPEDWINDOW, 0, 0, 710, 292, nullptr,
                              nullptr, windowClass.hInstance, nullptr);
    ShowWindow(window_, SW_SHOWNORMAL);
    UpdateWindow(window_);
    MSG message;
    while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
      DispatchMessageW(&message);
    }
  }
  ~PlainWindow() { DestroyWindow(window_); }
  PlainWindow(const PlainWindow&) = delete;
  PlainWindow& operator=(const PlainWindow&) = delete;
  HWND get() const { return window_; }

 private:
  HWND window_ = nullptr;
};

using repair::FileError;
using repair::SignatureCheck;

const wchar_t* const kNames[] = {L"vupdater.exe", L"vupdater9.exe"};

// Which step failed first, for the output.
struct Failure {
  std::string step;
  void Note(bool ok, const char* name) {
    if (!ok && step.empty()) step = name;
  }
};

}  // namespace

int Main(int argc, wchar_t** argv) {
  const bool withWindow = argc > 1 && std::wstring(argv[1]) == L"--window";
  if (withWindow) {
    --argc;
    ++argv;
  }
  if (argc != 5) {
    std::fprintf(stderr,
                 "usage: reference [--window] URL WORKFOLDER INSTALLEDFOLDER "
                 "TARGETFOLDER\n");
    return 2;
  }
  std::unique_ptr<PlainWindow> window;
  if (withWindow) window.reset(new PlainWindow);
  const std::wstring url = argv[1];
  const std::wstring work = argv[2];
  const std::wstring installed = repair::ProductFolder(argv[3]);
  const std::wstring target = repair::ProductFolder(argv[4]);
  const std::wstring archive = repair::ArchivePath(work);
  const std::wstring extracted = repair::ExtractFolder(work);
  Failure failure;

  const HRESULT com = CoInitialize(nullptr);
  TZipMaster19 zip;
  // Failures go to the output, not to a message window nobody closes.
  zip.ShowFailure = [](const std::wstring&) {};
  platform::WinRepairOperations ops(window ? window->get() : nullptr, zip);

  const double start = Now();
  // prepare
  std::unique_ptr<repair::Hold> workHold;
  failure.Note(ops.HoldFolder(work, false, &workHold) == FileError::None,
               "hold work folder");
  std::unique_ptr<repair::Hold> lock;
  failure.Note(workHold && ops.LockHeldFolder(*workHold, &lock) ==
                               FileError::None,
               "lock");
  // Delvent's folder: held and locked as well.
  std::unique_ptr<repair::Hold> productHold, productLock;
  failure.Note(ops.HoldProductFolder(installed, &productHold) ==
                       FileError::None &&
                   ops.LockHeldFolder(*productHold, &productLock) ==
                       FileError::None,
               "lock Delvent's folder");
  // The leftover checks the tool makes (the disk is clean here).
  if (ops.FileExists(archive) || ops.FolderExists(archive)) {
    ops.RemoveFile(archive);
  }
  if (ops.FolderExists(extracted)) ops.DeleteFolderToRecycleBin(extracted);
  std::unique_ptr<repair::Hold> extractHold;
  failure.Note(ops.HoldFolder(extracted, true, &extractHold) == FileError::None,
               "hold unpack folder");
  ops.StartSignerLookup(installed);
  const double afterPrepare = Now();

  // download
  std::unique_ptr<repair::HeldFile> archiveHold;
  failure.Note(ops.CreatePackageFile(archive, &archiveHold) == FileError::None,
               "create package file");
  const bool downloaded = SUCCEEDED(com) && archiveHold &&
                          ops.Download(url, *archiveHold, repair::kMaxTransferMs)
                              .Succeeded();
  failure.Note(downloaded, "download");
  const double afterDownload = Now();

  // unpack, the updaters held from their creation
  repair::UnpackResult unpacked;
  if (archiveHold) unpacked = ops.Unpack(*archiveHold, extracted, nullptr);
  failure.Note(unpacked.complete, "unpack");
  const double afterUnpack = Now();

  // verify
  std::unique_ptr<repair::HeldFile>* const held = unpacked.updaters;
  for (size_t i = 0; i < 2; ++i) failure.Note(held[i] != nullptr, "unpacked");
  const double beforeLookup = Now();
  const repair::InstalledSigners signers = ops.InstalledSignersOf();
  const double afterLookup = Now();
  for (size_t i = 0; i < 2; ++i) {
    if (!held[i]) continue;
    const SignatureCheck check = ops.CheckUpdater(*held[i]);
    const repair::UpdaterVerdict verdict =
        repair::JudgeUpdater(repair::Publisher(), signers, i, check);
    failure.Note(verdict.kind == repair::UpdaterVerdict::Kind::Accepted,
                 "verify");
  }
  const double afterVerify = Now();

  // copy, hashing what is copied as the tool does for its log
  std::string installedSha256[2];
  for (size_t i = 0; i < 2; ++i) {
    if (!held[i]) continue;
    failure.Note(ops.CopyHeldToNewFile(*held[i], target + kNames[i],
                                       &installedSha256[i]) == FileError::None,
                 "copy");
  }
  const double end = Now();
  for (auto& file : unpacked.updaters) file.reset();
  archiveHold.reset();
  extractHold.reset();
  workHold.reset();
  lock.reset();
  if (SUCCEEDED(com)) CoUninitialize();

  PROCESS_MEMORY_COUNTERS memory = {};
  memory.cb = sizeof(memory);
  GetProcessMemoryInfo(GetCurrentProcess(), &memory, sizeof(memory));

  std::printf("prepare_ms=%.1f\ndownload_ms=%.1f\nunpack_ms=%.1f\n",
              afterPrepare - start, afterDownload - afterPrepare,
              afterUnpack - afterDownload);
  std::printf("verify_ms=%.1f\nlookup_wait_ms=%.1f\ncopy_ms=%.1f\n",
              afterVerify - afterUnpack, afterLookup - beforeLookup,
              end - afterVerify);
  std::printf("total_ms=%.1f\npeak_working_set_kb=%lu\n", end - start,
              static_cast<unsigned long>(memory.PeakWorkingSetSize / 1024));
  std::printf(
      "installed_signer=%d,%d,%d\n", signers.updaters[0].check.intact ? 1 : 0,
      signers.updaters[1].check.intact ? 1 : 0,
      signers.product.check.intact || !signers.others.empty() ? 1 : 0);
  std::printf("failed=%s\n", failure.step.empty() ? "-" : failure.step.c_str());
  return failure.step.empty() ? 0 : 1;
}

// The wide arguments from the system, so that no compiler-specific entry
// point is needed.
int main() {
  int argc = 0;
  wchar_t** argv = CommandLineToArgvW(GetCommandLineW(), &argc);
  if (!argv) return 2;
  const int result = Main(argc, argv);
  LocalFree(argv);
  return result;
}

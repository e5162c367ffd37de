// Who signed the programs installed in the product folder, learned on a
// thread of its own while the caller does something else (the download).
#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "platform/scoped.h"
#include "platform/trust.h"
#include "repair/repair.h"

namespace platform {

/// How many other programs at the top of the folder are checked at most
/// when neither the updaters nor the product's program is intact.
constexpr std::size_t kMaxOtherPrograms = 16;

/// The lookup of repair::InstalledSigners for one folder. It only reads:
/// each file is opened shared for reading, checked to be a Windows program,
/// and its signature verified through that handle (CheckUpdater).
class InstalledSignerLookup {
 public:
  /// Starts at once on its own thread; `folder` ends in "\". It only reads.
  explicit InstalledSignerLookup(const std::wstring& folder);
  ~InstalledSignerLookup();  // waits for the thread
  InstalledSignerLookup(const InstalledSignerLookup&) = delete;
  InstalledSignerLookup& operator=(const InstalledSignerLookup&) = delete;

  /// Waits for the lookup and returns what it found: the checks of
  /// vupdater.exe, vupdater9.exe and, unless both of those are intact, the
  /// program named after the folder (repair::ProductProgramName), and only
  /// when none of them has an
  /// intact signature, every one with an intact signature among at most
  /// kMaxOtherPrograms other *.exe files at the folder's top (by name, case
  /// ignored; no folders, no links).
  repair::InstalledSigners Wait();

 private:
  void Run();

  const std::wstring folder_;
  // Written by the thread, read after joining it.
  repair::InstalledSigners found_;
  bool done_ = false;
  std::thread thread_;  // last: starts after the members above exist
};

/// Sets up the code-signing checks on a thread of its own, so that the
/// first check of a run does not pay for it: the trust provider and the
/// root store are loaded by verifying the program's own file. Nothing else
/// is read, so nothing of Delvent's is opened before a run begins. Its end
/// waits for the thread.
class TrustWarmUp {
 public:
  TrustWarmUp();
  ~TrustWarmUp();
  TrustWarmUp(const TrustWarmUp&) = delete;
  TrustWarmUp& operator=(const TrustWarmUp&) = delete;

 private:
  std::thread thread_;
};

/// CheckUpdater of an open file on a thread of its own, through a
/// duplicate of its handle: the file stays open, and held as its opener
/// holds it, until the check has ended, whoever closes the first handle.
class CheckOnThread : public repair::PendingCheck {
 public:
  /// Takes over `file` (the duplicate); `path` names it in the check.
  CheckOnThread(HANDLE file, const std::wstring& path, ChainBuilder chains);
  ~CheckOnThread() override;  // waits for the thread
  CheckOnThread(const CheckOnThread&) = delete;
  CheckOnThread& operator=(const CheckOnThread&) = delete;

  repair::SignatureCheck Result() override;

 private:
  void Run();

  ScopedFile file_;
  const std::wstring path_;
  const ChainBuilder chains_;
  repair::SignatureCheck found_;  // written by the thread, read after joining
  bool done_ = false;
  std::thread thread_;  // last: starts after the members above exist
};

/// Starts the check of the file open as `file` beside the caller (a
/// CheckOnThread on a duplicate of the handle), or, when no duplicate or
/// thread can be had, checks it now.
std::unique_ptr<repair::PendingCheck> StartCheckBeside(HANDLE file,
                                                       const std::wstring& path,
                                                       ChainBuilder chains);

/// Which of the names `listed` at the top of the folder (plain files found
/// with "*.exe") the lookup checks as the other programs, in order: names
/// ending in ".exe" other than the two updaters' and `product`, sorted by
/// name with case ignored, at most kMaxOtherPrograms of them.
std::vector<std::wstring> OtherProgramsToCheck(
    std::vector<std::wstring> listed, const std::wstring& product = L"");

/// What the check mode reports of an installed updater besides its
/// signature, taken through the same open of the file as its check.
struct UpdaterRead {
  bool present = false;  ///< something is at its name
  bool readable = true;  ///< it could be opened for reading as a plain file
  std::string sha256;    ///< of its bytes, hex ("" when not read)
};

/// The same lookup on the calling thread. With `reads`, also what each
/// updater is (vupdater.exe, then vupdater9.exe), from the same open.
repair::InstalledSigners LookUpInstalledSigners(
    const std::wstring& folder, UpdaterRead (*reads)[2] = nullptr);

/// Checks the other programs at the top of `folder` as the lookup does
/// (OtherProgramsToCheck) and puts those with an intact signature into
/// `found->others`, whatever the updaters and the product's program are; a
/// program there that cannot be read sets `found->unreadable`.
void LookUpOtherPrograms(const std::wstring& folder,
                         repair::InstalledSigners* found);

}  // namespace platform

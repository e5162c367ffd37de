#include "platform/signer_lookup.h"

#include <windows.h>
// CoInitializeEx and the apartment flags.
#include <objbase.h>

#include <algorithm>
#include <system_error>
#include <utility>
#include <vector>

#include "platform/link_rule.h"
#include "platform/module_path.h"
#include "platform/scoped.h"
#include "platform/trust.h"
#include "repair/sha256.h"

namespace platform {
namespace {

using repair::InstalledProgram;
using repair::InstalledSigners;
using repair::SignatureCheck;

using repair::kUpdaterNames;

bool SameNameIgnoringCase(const std::wstring& a, const std::wstring& b) {
  return CompareStringOrdinal(a.c_str(), static_cast<int>(a.size()), b.c_str(),
                              static_cast<int>(b.size()), TRUE) == CSTR_EQUAL;
}

bool EndsWithExe(const std::wstring& name) {
  static const std::wstring kExe = L".exe";
  return name.size() > kExe.size() &&
         SameNameIgnoringCase(name.substr(name.size() - kExe.size()), kExe);
}

// The SHA-256 of what `file` holds, read from its start; the file pointer
// is at 0 again afterwards. "" when it cannot be read.
std::string HashOf(HANDLE file) {
  LARGE_INTEGER start = {};
  if (!SetFilePointerEx(file, start, nullptr, FILE_BEGIN)) return "";
  repair::Sha256 hash;
  std::vector<char> buffer(256 * 1024);
  bool ok = true;
  for (;;) {
    DWORD got = 0;
    if (!ReadFile(file, buffer.data(), static_cast<DWORD>(buffer.size()), &got,
                  nullptr)) {
      ok = false;
      break;
    }
    if (got == 0) break;
    hash.Update(buffer.data(), got);
  }
  SetFilePointerEx(file, start, nullptr, FILE_BEGIN);
  return ok ? hash.HexDigest() : std::string();
}

// The check of one installed file: opened shared for reading (so it only
// reads, and nobody changes it while it is checked), then CheckUpdater
// through that handle, without the revocation lookups: an intact signature
// names the publisher whatever became of its certificate. A file that is
// not there has no name, nor has a link (as in the listing). `*unreadable`
// is set for a file that is there but cannot be opened: held by another
// program, which must not make it count as unsigned.
InstalledProgram CheckInstalled(const std::wstring& folder,
                                const std::wstring& name, bool* unreadable,
                                UpdaterRead* read = nullptr) {
  InstalledProgram program;
  const std::wstring path = folder + name;
  ScopedFile file;
  const repair::FileError error = OpenForChecking(path, &file);
  if (read) {
    // Only a name that is not there is absent: a share that went away
    // (also "not found") leaves the file unread, not missing.
    const DWORD code = GetLastError();
    read->present = error != repair::FileError::NotFound ||
                    (code != ERROR_FILE_NOT_FOUND &&
                     code != ERROR_PATH_NOT_FOUND);
    read->readable = error == repair::FileError::None;
  }
  if (error != repair::FileError::None) {
    if (error != repair::FileError::NotFound &&
        error != repair::FileError::Link) {
      *unreadable = true;
      program.name = name;
    }
    return program;
  }
  program.name = name;
  program.check = CheckUpdater(file.get(), path, nullptr);
  if (read) read->sha256 = HashOf(file.get());
  return program;
}

// The names of the plain files at the top of `folder` that match "*.exe"
// (folders and links left out; a synced placeholder is a plain file), in
// the order the file system lists them.
std::vector<std::wstring> ListPrograms(const std::wstring& folder) {
  std::vector<std::wstring> names;
  const std::wstring pattern = folder + L"*.exe";
  WIN32_FIND_DATAW data;
  ScopedFindHandle find(FindFirstFileExW(pattern.c_str(), FindExInfoBasic,
                                         &data, FindExSearchNameMatch, nullptr,
                                         FIND_FIRST_EX_LARGE_FETCH));
  if (!find.valid()) return names;
  do {
    // dwReserved0 holds the reparse tag of a reparse point.
    if (!IsPlainFileListing(data.dwFileAttributes, data.dwReserved0)) continue;
    names.push_back(data.cFileName);
  } while (FindNextFileW(find.get(), &data));
  return names;
}

// COM for the lookup's thread while it lives. The trust provider may use
// COM objects (subject interface packages, the certificate stores); a
// worker thread that calls it joins the multithreaded apartment, which
// needs no message loop.
class MultithreadedApartment {
 public:
  MultithreadedApartment()
      : result_(sys::CoInitializeEx(nullptr, COINIT_MULTITHREADED)) {}
  ~MultithreadedApartment() {
    if (SUCCEEDED(result_)) sys::CoUninitialize();
  }
  MultithreadedApartment(const MultithreadedApartment&) = delete;
  MultithreadedApartment& operator=(const MultithreadedApartment&) = delete;

 private:
  HRESULT result_;
};

// Runs `work` on a new thread in the multithreaded apartment; `*thread`
// stays empty (not joinable) when no thread can be had, and the caller then
// does the work itself, or goes without it.
template <typename Work>
void StartInApartment(std::thread* thread, Work work) {
  try {
    *thread = std::thread([work] {
      MultithreadedApartment com;
      work();
    });
  } catch (const std::system_error&) {
  }
}

}  // namespace

std::vector<std::wstring> OtherProgramsToCheck(std::vector<std::wstring> listed,
                                               const std::wstring& product) {
  // A pattern also matches through a file's short name ("a.exe1" may have
  // the short name "A~1.EXE"): keep only names that end in ".exe".
  listed.erase(
      std::remove_if(listed.begin(), listed.end(),
                     [&product](const std::wstring& name) {
                       return !EndsWithExe(name) ||
                              (!product.empty() &&
                               SameNameIgnoringCase(name, product)) ||
                              SameNameIgnoringCase(name, kUpdaterNames[0]) ||
                              SameNameIgnoringCase(name, kUpdaterNames[1]);
                     }),
      listed.end());
  // By name, case ignored, so that which programs fall within the bound
  // does not depend on the order the file system lists them in.
  std::sort(listed.begin(), listed.end(),
            [](const std::wstring& a, const std::wstring& b) {
              return CompareStringOrdinal(a.c_str(), static_cast<int>(a.size()),
                                          b.c_str(), static_cast<int>(b.size()),
                                          TRUE) == CSTR_LESS_THAN;
            });
  if (listed.size() > kMaxOtherPrograms) listed.resize(kMaxOtherPrograms);
  return listed;
}

InstalledSigners LookUpInstalledSigners(const std::wstring& folder,
                                        UpdaterRead (*reads)[2]) {
  InstalledSigners found;
  for (size_t i = 0; i < 2; ++i) {
    found.updaters[i] = CheckInstalled(folder, kUpdaterNames[i],
                                       &found.unreadable,
                                       reads ? &(*reads)[i] : nullptr);
  }
  // Each updater is judged by itself, else by the other: the product's
  // program (often the largest file there) is asked only when one of them
  // cannot answer.
  const bool bothAnswer =
      found.updaters[0].check.intact && found.updaters[1].check.intact;
  const std::wstring product = repair::ProductProgramName(folder);
  if (!bothAnswer && !product.empty() &&
      !SameNameIgnoringCase(product, kUpdaterNames[0]) &&
      !SameNameIgnoringCase(product, kUpdaterNames[1])) {
    found.product = CheckInstalled(folder, product, &found.unreadable);
  }
  // The other programs are asked only when none of these answers.
  if (!found.updaters[0].check.intact && !found.updaters[1].check.intact &&
      !found.product.check.intact) {
    LookUpOtherPrograms(folder, &found);
  }
  // When nothing here was verified to the end, the root store is not loaded
  // yet: load it now, while the caller is busy, not at the first updater.
  PrepareTrustChecks();
  return found;
}

void LookUpOtherPrograms(const std::wstring& folder, InstalledSigners* found) {
  found->others.clear();
  for (const std::wstring& name : OtherProgramsToCheck(
           ListPrograms(folder), repair::ProductProgramName(folder))) {
    InstalledProgram other = CheckInstalled(folder, name, &found->unreadable);
    if (other.check.intact) found->others.push_back(std::move(other));
  }
}

InstalledSignerLookup::InstalledSignerLookup(const std::wstring& folder)
    : folder_(folder) {
  // Without a thread, Wait does the lookup itself.
  StartInApartment(&thread_, [this] { Run(); });
}

InstalledSignerLookup::~InstalledSignerLookup() {
  if (thread_.joinable()) thread_.join();
}

void InstalledSignerLookup::Run() {
  try {
    found_ = LookUpInstalledSigners(folder_);
  } catch (...) {
    // Out of memory: nothing was learned.
    found_ = InstalledSigners();
  }
  done_ = true;
}

repair::InstalledSigners InstalledSignerLookup::Wait() {
  if (thread_.joinable()) thread_.join();
  if (!done_) Run();
  return found_;
}

TrustWarmUp::TrustWarmUp() {
  // Without a thread, the first check sets up the service itself.
  StartInApartment(&thread_, [] {
    try {
      const std::wstring self = ModuleFilePath();
      // Shared every way: this is no check anything relies on.
      ScopedFile file(
          CreateFileW(self.c_str(), GENERIC_READ,
                      FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                      nullptr, OPEN_EXISTING, 0, nullptr));
      if (file.valid()) CheckFileSignature(file.get(), self, nullptr);
      PrepareTrustChecks();
    } catch (...) {
      // Out of memory: the first check sets up what this did not.
    }
  });
}

TrustWarmUp::~TrustWarmUp() {
  if (thread_.joinable()) thread_.join();
}

CheckOnThread::CheckOnThread(HANDLE file, const std::wstring& path,
                             ChainBuilder chains)
    : file_(file), path_(path), chains_(std::move(chains)) {
  // Without a thread, Result checks on the caller's thread.
  StartInApartment(&thread_, [this] { Run(); });
}

CheckOnThread::~CheckOnThread() {
  if (thread_.joinable()) thread_.join();
}

void CheckOnThread::Run() {
  try {
    found_ = CheckUpdater(file_.get(), path_, chains_ ? &chains_ : nullptr);
  } catch (...) {
    // Out of memory: nothing was verified, so nothing is trusted.
    found_ = repair::SignatureCheck();
  }
  done_ = true;
}

repair::SignatureCheck CheckOnThread::Result() {
  if (thread_.joinable()) thread_.join();
  if (!done_) Run();
  return found_;
}

std::unique_ptr<repair::PendingCheck> StartCheckBeside(HANDLE file,
                                                       const std::wstring& path,
                                                       ChainBuilder chains) {
  HANDLE own = nullptr;
  if (!DuplicateHandle(GetCurrentProcess(), file, GetCurrentProcess(), &own, 0,
                       FALSE, DUPLICATE_SAME_ACCESS)) {
    // Checked now, through the caller's handle.
    return std::make_unique<repair::FinishedCheck>(
        CheckUpdater(file, path, chains ? &chains : nullptr));
  }
  return std::make_unique<CheckOnThread>(own, path, std::move(chains));
}

}  // namespace platform

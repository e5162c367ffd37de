#pragma once

#include <windows.h>

#include <string>

#include "platform/scoped.h"
#include "repair/repair.h"

namespace platform {

/// The outcome of a code-signing check, with the code that decided it.
struct TrustResult {
  bool trusted = false;
  /// WinVerifyTrust's result; when that was 0, the chain policy's error;
  /// TRUST_E_PROVIDER_UNKNOWN when the signature services cannot be loaded;
  /// HRESULT_FROM_WIN32 of the reason when the file cannot be opened.
  long status = 0;
  /// The signing certificate's subject O and CN, from the same
  /// verification; filled in only when `trusted`.
  repair::Publisher signer;
};

/// Opens `path` for a check and the copy that follows it: read access,
/// shared for reading only, so that while the handle lives nobody can
/// write, rename or delete the file. Invalid (reason in GetLastError) when
/// it does not exist or someone has it open for writing or deleting.
ScopedFile OpenForChecking(const std::wstring& path);

/// Checks the Authenticode signature embedded in the file open as `file`
/// (no UI, no revocation lookups) and then the signer's certificate chain
/// against the Authenticode policy, which WinVerifyTrust alone skips on
/// some systems. Only the handle is read; `path` names the file to the
/// trust provider and is never opened. `file` needs read access; the file
/// pointer is at 0 again when this returns, also on failure.
TrustResult CheckFileSignature(HANDLE file, const std::wstring& path);

/// The same for the file `path`, opened with OpenForChecking for the check.
TrustResult CheckFileSignature(const std::wstring& path);

/// Loads the signature services and the trusted root certificates, which
/// the first check of a process otherwise waits for. Only a speed-up: the
/// checks do the same themselves when needed.
void PrepareTrustChecks();

/// True when the file open as `file` (read access) is a Windows program
/// image (see IsExecutableImage). The file pointer is at 0 afterwards.
bool IsProgramFile(HANDLE file);

/// The check of one updater through its held handle: NotProgram unless the
/// file is a Windows program; then Trusted with the signer when its
/// signature and chain verify, else Untrusted. The file pointer is at 0
/// afterwards.
repair::SignatureCheck CheckUpdater(HANDLE file, const std::wstring& path);

}  // namespace platform

#pragma once

#include <windows.h>
// clang-format off
#include <wincrypt.h>
// clang-format on

#include <atomic>
#include <functional>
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
  /// The signature matches the file's bytes (see SignatureIntact), even
  /// when its chain is not trusted.
  bool intact = false;
  /// The signing certificate's subject C, O and CN, from the same
  /// verification; filled in only when `intact`.
  repair::Publisher signer;
  /// The revocation check of the chain, done only for a trusted file when
  /// asked for.
  repair::SignatureCheck::Revocation revocation =
      repair::SignatureCheck::Revocation::NotChecked;
  bool revoked = false;
};

/// True when WinVerifyTrust's `status` says the embedded signature matched
/// the file's bytes: success, or an error about the signer's certificates
/// only (expired, untrusted or unknown root, chain, revocation, usage),
/// which the provider reports after it verified the digest. No signature,
/// a changed file (TRUST_E_BAD_DIGEST), a malformed signature or any other
/// error says nothing about who published the file.
bool SignatureIntact(long status);

/// Who a certificate's subject names. Reads every RDN attribute of the
/// subject, so that a second C, O or CN is seen (and marks it `repeated`)
/// instead of only the first one.
repair::Publisher SubjectPublisher(PCCERT_CONTEXT certificate);

/// The revocation check of a signing certificate's chain, the root left
/// out, with one bounded wait for all the lookups of the chain.
constexpr DWORD kRevocationFlags =
    CERT_CHAIN_REVOCATION_CHECK_CHAIN_EXCLUDE_ROOT |
    CERT_CHAIN_REVOCATION_ACCUMULATIVE_TIMEOUT;
constexpr DWORD kRevocationTimeoutMs = 15000;

/// Builds the chain of `certificate` with `para` and `flags`
/// (CertGetCertificateChain); sets `*errorStatus` to the chain's
/// TrustStatus.dwErrorStatus. False when no chain could be built.
using ChainBuilder =
    std::function<bool(PCCERT_CONTEXT certificate, const CERT_CHAIN_PARA& para,
                       DWORD flags, DWORD* errorStatus)>;
/// The system's chain builder.
ChainBuilder SystemChainBuilder();

/// One bound shared by the revocation checks of a run: each chain gets what
/// the earlier ones left of `totalMs`, and once nothing is left only cached
/// answers are used, for revocation and for missing issuers alike.
class RevocationBudget {
 public:
  /// `clock` counts milliseconds (GetTickCount64 unless a test gives one).
  explicit RevocationBudget(ChainBuilder inner,
                            DWORD totalMs = kRevocationTimeoutMs,
                            std::function<ULONGLONG()> clock = nullptr);
  /// A builder that passes each call to `inner` within what is left.
  ChainBuilder Builder();
  /// The whole bound again (a new run).
  void Reset() { spentMs_ = 0; }

 private:
  ChainBuilder inner_;
  DWORD totalMs_;
  std::function<ULONGLONG()> clock_;
  // Checks side by side share the bound: each call gets what was left
  // when it began, so together they take no longer than it.
  std::atomic<ULONGLONG> spentMs_{0};
};

/// What a chain's error status says about revocation: revoked (`*revoked`),
/// else Unreachable when some status could not be had (offline, unknown),
/// else Good.
repair::SignatureCheck::Revocation RevocationFromStatus(DWORD errorStatus,
                                                        bool* revoked);
/// Asks `build` for the chain of `certificate` with kRevocationFlags and
/// kRevocationTimeoutMs, and reads the answer with RevocationFromStatus.
/// A chain that cannot be built counts as Unreachable.
repair::SignatureCheck::Revocation CheckRevocation(PCCERT_CONTEXT certificate,
                                                   const ChainBuilder& build,
                                                   bool* revoked);

/// Opens `path` for a check and the copy that follows it: read access,
/// shared for reading only, so that while the handle lives nobody can
/// write, rename or delete the file. Only a plain file (OpenPlainEntry; a
/// second name is allowed). Invalid (reason in GetLastError) when it does
/// not exist, someone has it open for writing or deleting, or it is not a
/// plain file.
ScopedFile OpenForChecking(const std::wstring& path);
/// The same, with the reason as OpenPlainEntry gives it.
repair::FileError OpenForChecking(const std::wstring& path, ScopedFile* file);

/// Checks the Authenticode signature embedded in the file open as `file`
/// (no UI; revocation only as below) and then the signer's certificate chain
/// against the Authenticode policy, which WinVerifyTrust alone skips on
/// some systems. Only the handle is read; `path` names the file to the
/// trust provider and is never opened. `file` needs read access; the file
/// pointer is at 0 again when this returns, also on failure. With
/// `revocation` set, a trusted file's chain is also checked for revocation
/// through it.
TrustResult CheckFileSignature(HANDLE file, const std::wstring& path,
                               const ChainBuilder* revocation = nullptr);

/// The same for the file `path`, opened with OpenForChecking for the check.
TrustResult CheckFileSignature(const std::wstring& path);

/// Loads the signature services and the trusted root certificates, which
/// the first check of a process otherwise waits for. Only a speed-up: the
/// checks do the same themselves when needed.
void PrepareTrustChecks();

/// True when the file open as `file` (read access) is a Windows program
/// image (see IsExecutableImage). The file pointer is at 0 afterwards.
bool IsProgramFile(HANDLE file);

/// The version resource of the program open as `file`: its file version
/// and original file name, into `check`. The file pointer is at 0
/// afterwards.
void ReadProgramVersion(HANDLE file, repair::SignatureCheck* check);

/// The check of one updater through its held handle: NotProgram unless the
/// file is a Windows program; then Trusted with the signer when its
/// signature and chain verify (Revoked when `revocation` is given and finds
/// a certificate of the chain revoked), else Untrusted; `intact`, the
/// signer of an intact signature and the version resource in every case.
/// The file pointer is at 0 afterwards.
repair::SignatureCheck CheckUpdater(HANDLE file, const std::wstring& path,
                                    const ChainBuilder* revocation = nullptr);

}  // namespace platform

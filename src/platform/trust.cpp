#include "platform/trust.h"

#include <cstddef>
#include <cstdint>
#include <utility>

// clang-format off
#include <wincrypt.h>
#include <softpub.h>
#include <wintrust.h>
// clang-format on

#include "platform/pe_image.h"
#include "platform/system_library.h"

namespace platform {
namespace {

// The signature services are loaded at the first check, not at start.
struct TrustFunctions {
  decltype(&WinVerifyTrust) verify = SystemFunction<decltype(&WinVerifyTrust)>(
      L"wintrust.dll", "WinVerifyTrust");
  decltype(&WTHelperProvDataFromStateData) providerData =
      SystemFunction<decltype(&WTHelperProvDataFromStateData)>(
          L"wintrust.dll", "WTHelperProvDataFromStateData");
  decltype(&WTHelperGetProvSignerFromChain) signer =
      SystemFunction<decltype(&WTHelperGetProvSignerFromChain)>(
          L"wintrust.dll", "WTHelperGetProvSignerFromChain");
  decltype(&CertVerifyCertificateChainPolicy) chainPolicy =
      SystemFunction<decltype(&CertVerifyCertificateChainPolicy)>(
          L"crypt32.dll", "CertVerifyCertificateChainPolicy");
  decltype(&CertGetNameStringW) nameString =
      SystemFunction<decltype(&CertGetNameStringW)>(L"crypt32.dll",
                                                    "CertGetNameStringW");
  decltype(&CertOpenSystemStoreW) openSystemStore =
      SystemFunction<decltype(&CertOpenSystemStoreW)>(L"crypt32.dll",
                                                      "CertOpenSystemStoreW");

  bool complete() const {
    return verify && providerData && signer && chainPolicy && nameString;
  }
};

const TrustFunctions& Functions() {
  static const TrustFunctions functions;
  return functions;
}

// Owns a WinVerifyTrust verification of an open file: the provider's state
// is released with WTD_STATEACTION_CLOSE on every path, also after a failed
// verification. With hFile set the provider reads the file through the
// handle; the path only tells it what kind of file it is.
class TrustVerification {
 public:
  TrustVerification(const TrustFunctions& fn, HANDLE file,
                    const std::wstring& path)
      : fn_(fn) {
    file_.cbStruct = sizeof(file_);
    file_.pcwszFilePath = path.c_str();
    file_.hFile = file;
    data_.cbStruct = sizeof(data_);
    data_.dwUIChoice = WTD_UI_NONE;
    data_.fdwRevocationChecks = WTD_REVOKE_NONE;
    data_.dwUnionChoice = WTD_CHOICE_FILE;
    data_.pFile = &file_;
    data_.dwStateAction = WTD_STATEACTION_VERIFY;
    data_.dwProvFlags = WTD_REVOCATION_CHECK_NONE;
  }
  ~TrustVerification() {
    data_.dwStateAction = WTD_STATEACTION_CLOSE;
    fn_.verify(static_cast<HWND>(INVALID_HANDLE_VALUE), &action_, &data_);
  }
  TrustVerification(const TrustVerification&) = delete;
  TrustVerification& operator=(const TrustVerification&) = delete;

  LONG Verify() {
    return fn_.verify(static_cast<HWND>(INVALID_HANDLE_VALUE), &action_,
                      &data_);
  }

  /// What the provider found about the first signer, or nullptr.
  const CRYPT_PROVIDER_SGNR* Signer() const {
    CRYPT_PROVIDER_DATA* provider = fn_.providerData(data_.hWVTStateData);
    if (!provider) return nullptr;
    return fn_.signer(provider, 0, FALSE, 0);
  }

 private:
  const TrustFunctions& fn_;
  GUID action_ = WINTRUST_ACTION_GENERIC_VERIFY_V2;
  WINTRUST_FILE_INFO file_ = {};
  WINTRUST_DATA data_ = {};
};

// The signing certificate itself: the first of the signer's chain.
PCCERT_CONTEXT SigningCertificate(const CRYPT_PROVIDER_SGNR& signer) {
  if (signer.csCertChain > 0 && signer.pasCertChain &&
      signer.pasCertChain[0].pCert) {
    return signer.pasCertChain[0].pCert;
  }
  const CERT_CHAIN_CONTEXT* chain = signer.pChainContext;
  if (chain && chain->cChain > 0 && chain->rgpChain[0]->cElement > 0) {
    return chain->rgpChain[0]->rgpElement[0]->pCertContext;
  }
  return nullptr;
}

// The first value of the subject attribute `oid` ("" when it has none).
std::wstring SubjectAttribute(const TrustFunctions& fn, PCCERT_CONTEXT cert,
                              const char* oid) {
  void* type = const_cast<char*>(oid);
  const DWORD size =
      fn.nameString(cert, CERT_NAME_ATTR_TYPE, 0, type, nullptr, 0);
  if (size <= 1) return {};
  std::wstring value(size, L'\0');
  const DWORD written =
      fn.nameString(cert, CERT_NAME_ATTR_TYPE, 0, type, &value[0], size);
  value.resize(written > 0 ? written - 1 : 0);
  return value;
}

// Moves the file pointer back to the start when the scope ends: callers
// read the file from offset 0 through the same handle afterwards.
class RewindOnExit {
 public:
  explicit RewindOnExit(HANDLE file) : file_(file) {}
  ~RewindOnExit() {
    LARGE_INTEGER zero = {};
    SetFilePointerEx(file_, zero, nullptr, FILE_BEGIN);
  }
  RewindOnExit(const RewindOnExit&) = delete;
  RewindOnExit& operator=(const RewindOnExit&) = delete;

 private:
  HANDLE file_;
};

// Reads exactly `size` bytes at `offset` of a synchronous file handle.
bool ReadAt(HANDLE file, std::uint64_t offset, void* buffer, std::size_t size) {
  LARGE_INTEGER at;
  if (offset > static_cast<std::uint64_t>(INT64_MAX)) return false;
  at.QuadPart = static_cast<LONGLONG>(offset);
  if (!SetFilePointerEx(file, at, nullptr, FILE_BEGIN)) return false;
  auto* out = static_cast<char*>(buffer);
  while (size > 0) {
    const DWORD piece = size > 0x10000 ? 0x10000 : static_cast<DWORD>(size);
    DWORD got = 0;
    if (!ReadFile(file, out, piece, &got, nullptr) || got == 0) return false;
    out += got;
    size -= got;
  }
  return true;
}

}  // namespace

ScopedFile OpenForChecking(const std::wstring& path) {
  return ScopedFile(CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ,
                                nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL,
                                nullptr));
}

TrustResult CheckFileSignature(HANDLE file, const std::wstring& path) {
  TrustResult result;
  if (file == nullptr || file == INVALID_HANDLE_VALUE) {
    // Without a handle the provider would open the file by name.
    result.status = static_cast<long>(HRESULT_FROM_WIN32(ERROR_INVALID_HANDLE));
    return result;
  }
  RewindOnExit rewind(file);
  const TrustFunctions& fn = Functions();
  // Without the services nothing can be verified: not trusted.
  if (!fn.complete()) {
    result.status = static_cast<long>(TRUST_E_PROVIDER_UNKNOWN);
    return result;
  }
  // Whatever the caller did with the handle, the provider starts at 0.
  LARGE_INTEGER zero = {};
  SetFilePointerEx(file, zero, nullptr, FILE_BEGIN);
  TrustVerification verification(fn, file, path);
  result.status = verification.Verify();
  if (result.status != 0) return result;

  // Some systems accept a signature whose chain ends in an untrusted root
  // when the signing certificate uses SHA-256; check the chain explicitly.
  const CRYPT_PROVIDER_SGNR* signer = verification.Signer();
  PCCERT_CHAIN_CONTEXT chain = signer ? signer->pChainContext : nullptr;
  PCCERT_CONTEXT certificate = signer ? SigningCertificate(*signer) : nullptr;
  if (!chain || !certificate) {
    result.status = static_cast<long>(TRUST_E_NOSIGNATURE);
    return result;
  }
  CERT_CHAIN_POLICY_PARA policy = {};
  policy.cbSize = sizeof(policy);
  CERT_CHAIN_POLICY_STATUS status = {};
  status.cbSize = sizeof(status);
  if (!fn.chainPolicy(CERT_CHAIN_POLICY_AUTHENTICODE, chain, &policy,
                      &status)) {
    result.status = static_cast<long>(GetLastError());
    if (result.status == 0) result.status = static_cast<long>(E_FAIL);
    return result;
  }
  result.status = static_cast<long>(status.dwError);
  result.trusted = status.dwError == 0;
  if (result.trusted) {
    // The signer of exactly what was verified: the same provider state.
    result.signer.organization =
        SubjectAttribute(fn, certificate, szOID_ORGANIZATION_NAME);
    result.signer.commonName =
        SubjectAttribute(fn, certificate, szOID_COMMON_NAME);
  }
  return result;
}

TrustResult CheckFileSignature(const std::wstring& path) {
  ScopedFile file = OpenForChecking(path);
  if (!file.valid()) {
    TrustResult result;
    result.status = static_cast<long>(HRESULT_FROM_WIN32(GetLastError()));
    return result;
  }
  return CheckFileSignature(file.get(), path);
}

void PrepareTrustChecks() {
  const TrustFunctions& fn = Functions();
  if (!fn.openSystemStore) return;
  // Loading the root store is what makes a process's first verification
  // slow. It is opened once and kept open for the life of the process:
  // opened and closed again, it costs tens of milliseconds each time.
  static const HCERTSTORE root = fn.openSystemStore(0, L"ROOT");
  (void)root;
}

bool IsProgramFile(HANDLE file) {
  if (file == nullptr || file == INVALID_HANDLE_VALUE) return false;
  RewindOnExit rewind(file);
  return IsExecutableImage(
      [file](std::uint64_t offset, void* buffer, std::size_t size) {
        return ReadAt(file, offset, buffer, size);
      });
}

repair::SignatureCheck CheckUpdater(HANDLE file, const std::wstring& path) {
  repair::SignatureCheck check;
  if (!IsProgramFile(file)) {
    check.verdict = repair::SignatureCheck::Verdict::NotProgram;
    return check;
  }
  TrustResult trust = CheckFileSignature(file, path);
  if (trust.trusted) {
    check.verdict = repair::SignatureCheck::Verdict::Trusted;
    check.signer = std::move(trust.signer);
  } else {
    check.verdict = repair::SignatureCheck::Verdict::Untrusted;
  }
  return check;
}

}  // namespace platform

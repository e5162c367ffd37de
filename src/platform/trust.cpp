#include "platform/trust.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <utility>

// clang-format off
#include <wincrypt.h>
#include <softpub.h>
#include <wintrust.h>
// clang-format on

#include "platform/pe_image.h"
#include "platform/plain_entry.h"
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
  decltype(&CryptDecodeObjectEx) decode =
      SystemFunction<decltype(&CryptDecodeObjectEx)>(L"crypt32.dll",
                                                     "CryptDecodeObjectEx");
  decltype(&CertRDNValueToStrW) rdnValue =
      SystemFunction<decltype(&CertRDNValueToStrW)>(L"crypt32.dll",
                                                    "CertRDNValueToStrW");
  decltype(&CertGetCertificateChain) getChain =
      SystemFunction<decltype(&CertGetCertificateChain)>(
          L"crypt32.dll", "CertGetCertificateChain");
  decltype(&CertFreeCertificateChain) freeChain =
      SystemFunction<decltype(&CertFreeCertificateChain)>(
          L"crypt32.dll", "CertFreeCertificateChain");

  bool complete() const {
    return verify && providerData && signer && chainPolicy && nameString &&
           decode && rdnValue;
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
    // Revocation is asked for separately (CheckRevocation), with a bound
    // on the wait that WinVerifyTrust does not offer.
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

}  // namespace

ScopedFile OpenForChecking(const std::wstring& path) {
  ScopedFile file;
  OpenForChecking(path, &file);
  return file;
}

repair::FileError OpenForChecking(const std::wstring& path, ScopedFile* file) {
  PlainEntryOpen how;
  how.access = GENERIC_READ;
  how.share = FILE_SHARE_READ;
  // An installed program may have more than one name; what is checked is
  // the file behind this one.
  how.singleName = false;
  return OpenPlainEntry(path, how, file);
}

bool SignatureIntact(long status) {
  switch (static_cast<HRESULT>(status)) {
    case 0:
    case CERT_E_EXPIRED:
    case CERT_E_VALIDITYPERIODNESTING:
    case CERT_E_UNTRUSTEDROOT:
    case CERT_E_UNTRUSTEDTESTROOT:
    case CERT_E_CHAINING:
    case CERT_E_REVOKED:
    case CRYPT_E_REVOKED:
    case CERT_E_REVOCATION_FAILURE:
    case CRYPT_E_NO_REVOCATION_CHECK:
    case CRYPT_E_REVOCATION_OFFLINE:
    case CERT_E_WRONG_USAGE:
    case CERT_E_PURPOSE:
    case CERT_E_UNTRUSTEDCA:
    case TRUST_E_EXPLICIT_DISTRUST:
    case TRUST_E_BASIC_CONSTRAINTS:
    case TRUST_E_CERT_SIGNATURE:
      return true;
    default:
      return false;
  }
}

repair::Publisher SubjectPublisher(PCCERT_CONTEXT certificate) {
  repair::Publisher publisher;
  const TrustFunctions& fn = Functions();
  if (!certificate || !fn.decode || !fn.rdnValue) return publisher;
  CERT_NAME_INFO* name = nullptr;
  DWORD size = 0;
  if (!fn.decode(X509_ASN_ENCODING | PKCS_7_ASN_ENCODING, X509_NAME,
                 certificate->pCertInfo->Subject.pbData,
                 certificate->pCertInfo->Subject.cbData,
                 CRYPT_DECODE_ALLOC_FLAG, nullptr, &name, &size) ||
      !name) {
    // A subject that cannot be read names nobody.
    publisher.repeated = true;
    return publisher;
  }
  const struct {
    const char* oid;
    std::wstring* value;
  } wanted[] = {{szOID_COUNTRY_NAME, &publisher.country},
                {szOID_ORGANIZATION_NAME, &publisher.organization},
                {szOID_COMMON_NAME, &publisher.commonName}};
  int seen[3] = {0, 0, 0};
  for (DWORD r = 0; r < name->cRDN; ++r) {
    const CERT_RDN& rdn = name->rgRDN[r];
    for (DWORD a = 0; a < rdn.cRDNAttr; ++a) {
      const CERT_RDN_ATTR& attr = rdn.rgRDNAttr[a];
      if (!attr.pszObjId) continue;
      for (int w = 0; w < 3; ++w) {
        if (std::strcmp(attr.pszObjId, wanted[w].oid) != 0) continue;
        if (++seen[w] > 1) {
          publisher.repeated = true;
          continue;
        }
        CERT_RDN_VALUE_BLOB value = attr.Value;
        const DWORD n = fn.rdnValue(attr.dwValueType, &value, nullptr, 0);
        if (n > 1) {
          std::wstring text(n, L'\0');
          const DWORD got =
              fn.rdnValue(attr.dwValueType, &value, &text[0], n);
          text.resize(got > 0 ? got - 1 : 0);
          *wanted[w].value = text;
        }
      }
    }
  }
  LocalFree(name);
  return publisher;
}

repair::SignatureCheck::Revocation RevocationFromStatus(DWORD errorStatus,
                                                        bool* revoked) {
  // Revoked is a status that was had: the chain's answer is final.
  *revoked = (errorStatus & CERT_TRUST_IS_REVOKED) != 0;
  if (*revoked) return repair::SignatureCheck::Revocation::Good;
  if (errorStatus & (CERT_TRUST_REVOCATION_STATUS_UNKNOWN |
                     CERT_TRUST_IS_OFFLINE_REVOCATION)) {
    return repair::SignatureCheck::Revocation::Unreachable;
  }
  return repair::SignatureCheck::Revocation::Good;
}

repair::SignatureCheck::Revocation CheckRevocation(PCCERT_CONTEXT certificate,
                                                   const ChainBuilder& build,
                                                   bool* revoked) {
  *revoked = false;
  CERT_CHAIN_PARA para = {};
  para.cbSize = sizeof(para);
  para.dwUrlRetrievalTimeout = kRevocationTimeoutMs;
  DWORD status = 0;
  if (!build || !build(certificate, para, kRevocationFlags, &status)) {
    return repair::SignatureCheck::Revocation::Unreachable;
  }
  return RevocationFromStatus(status, revoked);
}

ChainBuilder SystemChainBuilder() {
  return [](PCCERT_CONTEXT certificate, const CERT_CHAIN_PARA& para,
            DWORD flags, DWORD* errorStatus) {
    const TrustFunctions& fn = Functions();
    if (!fn.getChain || !fn.freeChain || !certificate) return false;
    CERT_CHAIN_PARA copy = para;
    PCCERT_CHAIN_CONTEXT chain = nullptr;
    // The signature's own certificates (intermediates) are in the store the
    // signing certificate came from.
    if (!fn.getChain(nullptr, certificate, nullptr, certificate->hCertStore,
                     &copy, flags, nullptr, &chain) ||
        !chain) {
      return false;
    }
    *errorStatus = chain->TrustStatus.dwErrorStatus;
    fn.freeChain(chain);
    return true;
  };
}

RevocationBudget::RevocationBudget(ChainBuilder inner, DWORD totalMs,
                                   std::function<ULONGLONG()> clock)
    : inner_(std::move(inner)),
      totalMs_(totalMs),
      clock_(clock ? std::move(clock) : [] { return GetTickCount64(); }) {}

ChainBuilder RevocationBudget::Builder() {
  return [this](PCCERT_CONTEXT certificate, const CERT_CHAIN_PARA& para,
                DWORD flags, DWORD* errorStatus) {
    CERT_CHAIN_PARA bounded = para;
    const ULONGLONG spent = spentMs_.load();
    if (spent >= totalMs_) {
      // Nothing fetched at all: neither a revocation list nor a missing
      // issuer's certificate. (A timeout of 0 would mean the system's own.)
      flags |= CERT_CHAIN_REVOCATION_CHECK_CACHE_ONLY |
               CERT_CHAIN_CACHE_ONLY_URL_RETRIEVAL;
      bounded.dwUrlRetrievalTimeout = 1;
    } else {
      const DWORD left = static_cast<DWORD>(totalMs_ - spent);
      if (bounded.dwUrlRetrievalTimeout == 0 ||
          bounded.dwUrlRetrievalTimeout > left) {
        bounded.dwUrlRetrievalTimeout = left;
      }
    }
    const ULONGLONG start = clock_();
    const bool built = inner_ && inner_(certificate, bounded, flags, errorStatus);
    spentMs_ += clock_() - start;
    return built;
  };
}

TrustResult CheckFileSignature(HANDLE file, const std::wstring& path,
                               const ChainBuilder* revocation) {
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
  if (!SignatureIntact(result.status)) return result;

  // The signer of exactly what was verified: the same provider state, kept
  // also when the chain failed.
  const CRYPT_PROVIDER_SGNR* signer = verification.Signer();
  PCCERT_CHAIN_CONTEXT chain = signer ? signer->pChainContext : nullptr;
  PCCERT_CONTEXT certificate = signer ? SigningCertificate(*signer) : nullptr;
  if (!certificate) {
    if (result.status == 0) result.status = static_cast<long>(TRUST_E_NOSIGNATURE);
    return result;
  }
  result.intact = true;
  result.signer = SubjectPublisher(certificate);
  if (result.status != 0) return result;
  if (!chain) {
    result.status = static_cast<long>(TRUST_E_NOSIGNATURE);
    return result;
  }

  // Some systems accept a signature whose chain ends in an untrusted root
  // when the signing certificate uses SHA-256; check the chain explicitly.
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
  if (result.trusted && revocation) {
    result.revocation =
        CheckRevocation(certificate, *revocation, &result.revoked);
    if (result.revoked) {
      result.trusted = false;
      result.status = static_cast<long>(CERT_E_REVOKED);
    }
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
  return CheckFileSignature(file.get(), path, nullptr);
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

void ReadProgramVersion(HANDLE file, repair::SignatureCheck* check) {
  if (file == nullptr || file == INVALID_HANDLE_VALUE) return;
  RewindOnExit rewind(file);
  VersionResource version;
  if (!ReadVersionResource(
          [file](std::uint64_t offset, void* buffer, std::size_t size) {
            return ReadAt(file, offset, buffer, size);
          },
          &version)) {
    return;
  }
  check->version.known = version.hasFixed;
  for (int i = 0; i < 4; ++i) check->version.parts[i] = version.fileVersion[i];
  check->originalName.assign(version.originalName.begin(),
                             version.originalName.end());
}

repair::SignatureCheck CheckUpdater(HANDLE file, const std::wstring& path,
                                    const ChainBuilder* revocation) {
  repair::SignatureCheck check;
  if (!IsProgramFile(file)) {
    check.verdict = repair::SignatureCheck::Verdict::NotProgram;
    return check;
  }
  ReadProgramVersion(file, &check);
  TrustResult trust = CheckFileSignature(file, path, revocation);
  check.intact = trust.intact;
  check.signer = std::move(trust.signer);
  check.revocation = trust.revocation;
  if (trust.trusted) {
    check.verdict = repair::SignatureCheck::Verdict::Trusted;
  } else if (trust.revoked) {
    check.verdict = repair::SignatureCheck::Verdict::Revoked;
  } else {
    check.verdict = repair::SignatureCheck::Verdict::Untrusted;
  }
  return check;
}

}  // namespace platform

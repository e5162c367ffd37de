#include "platform/trust.h"

// clang-format off
#include <wincrypt.h>
#include <softpub.h>
#include <wintrust.h>
// clang-format on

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

  bool complete() const {
    return verify && providerData && signer && chainPolicy;
  }
};

const TrustFunctions& Functions() {
  static const TrustFunctions functions;
  return functions;
}

// Owns a WinVerifyTrust verification: the provider's state is released with
// WTD_STATEACTION_CLOSE on every path, also after a failed verification.
class TrustVerification {
 public:
  TrustVerification(const TrustFunctions& fn, const std::wstring& path)
      : fn_(fn) {
    file_.cbStruct = sizeof(file_);
    file_.pcwszFilePath = path.c_str();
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

  /// The chain the provider built for the first signer, or nullptr.
  PCCERT_CHAIN_CONTEXT SignerChain() const {
    CRYPT_PROVIDER_DATA* provider = fn_.providerData(data_.hWVTStateData);
    if (!provider) return nullptr;
    CRYPT_PROVIDER_SGNR* signer = fn_.signer(provider, 0, FALSE, 0);
    return signer ? signer->pChainContext : nullptr;
  }

 private:
  const TrustFunctions& fn_;
  GUID action_ = WINTRUST_ACTION_GENERIC_VERIFY_V2;
  WINTRUST_FILE_INFO file_ = {};
  WINTRUST_DATA data_ = {};
};

}  // namespace

TrustResult CheckFileSignature(const std::wstring& path) {
  TrustResult result;
  const TrustFunctions& fn = Functions();
  // Without the services nothing can be verified: not trusted.
  if (!fn.complete()) {
    result.status = static_cast<long>(TRUST_E_PROVIDER_UNKNOWN);
    return result;
  }
  TrustVerification verification(fn, path);
  result.status = verification.Verify();
  if (result.status != 0) return result;

  // Some systems accept a signature whose chain ends in an untrusted root
  // when the signing certificate uses SHA-256; check the chain explicitly.
  PCCERT_CHAIN_CONTEXT chain = verification.SignerChain();
  if (!chain) {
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
  return result;
}

}  // namespace platform

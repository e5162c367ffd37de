#pragma once

#include <windows.h>

#include <string>

namespace platform {

/// The outcome of a code-signing check, with the code that decided it.
struct TrustResult {
  bool trusted = false;
  /// WinVerifyTrust's result; when that was 0, the chain policy's error;
  /// TRUST_E_PROVIDER_UNKNOWN when the signature services cannot be loaded.
  long status = 0;
};

/// Checks the Authenticode signature embedded in `path` (no UI, no
/// revocation lookups) and then the signer's certificate chain against the
/// Authenticode policy, which WinVerifyTrust alone skips on some systems.
TrustResult CheckFileSignature(const std::wstring& path);

}  // namespace platform

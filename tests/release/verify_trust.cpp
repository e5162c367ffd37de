// Asks Windows whether FILE's Authenticode signature is trusted, as a user's
// machine would before running it:
//   verify_trust FILE
// Prints WinVerifyTrust's own result, then the program's full check (the
// signer's chain under the Authenticode policy, which WinVerifyTrust alone
// skips on some systems) with the signer's organisation and common name.
// Exits 0 only when both say trusted.
#include <windows.h>
// WinVerifyTrust and its structures need the types of windows.h.
#include <softpub.h>
#include <wintrust.h>

#include <cstdio>
#include <string>

#include "platform/trust.h"
#include "platform/run_log_text.h"

namespace {

LONG WinVerifyTrustOf(const std::wstring& path) {
  WINTRUST_FILE_INFO file = {};
  file.cbStruct = sizeof(file);
  file.pcwszFilePath = path.c_str();
  WINTRUST_DATA data = {};
  data.cbStruct = sizeof(data);
  data.dwUIChoice = WTD_UI_NONE;
  data.fdwRevocationChecks = WTD_REVOKE_NONE;
  data.dwUnionChoice = WTD_CHOICE_FILE;
  data.pFile = &file;
  data.dwStateAction = WTD_STATEACTION_VERIFY;
  GUID action = WINTRUST_ACTION_GENERIC_VERIFY_V2;
  const LONG status = WinVerifyTrust(static_cast<HWND>(INVALID_HANDLE_VALUE),
                                     &action, &data);
  data.dwStateAction = WTD_STATEACTION_CLOSE;
  WinVerifyTrust(static_cast<HWND>(INVALID_HANDLE_VALUE), &action, &data);
  return status;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: verify_trust FILE\n");
    return 2;
  }
  const LONG status = WinVerifyTrustOf(argv[1]);
  std::printf("WinVerifyTrust=0x%08lx\n", static_cast<unsigned long>(status));
  const platform::TrustResult full = platform::CheckFileSignature(argv[1]);
  std::printf("chain=%s status=0x%08lx\n", full.trusted ? "trusted" : "refused",
              static_cast<unsigned long>(full.status));
  if (full.trusted) {
    std::printf("signer=%s|%s\n", platform::Utf8(full.signer.organization).c_str(),
                platform::Utf8(full.signer.commonName).c_str());
  }
  return status == 0 && full.trusted ? 0 : 1;
}

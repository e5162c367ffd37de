// Code-signing checks on programs signed by the test wrapper with
// certificates made by tests/support/certs.sh; only the "trusted" root is
// trusted in the Wine prefix.
#include "platform/trust.h"

#include <gtest/gtest.h>

#include <string>

#include "platform/win_operations.h"
#include "test_support.h"

namespace {

TEST(VerifySignature, AcceptsOnlyIntactFilesSignedUnderATrustedRoot) {
  const std::wstring unix = platform_test::Env(L"ZFX_PLATFORM_FIXTURES");
  if (unix.empty()) GTEST_SKIP() << "run through run-platform-tests.sh";
  const std::wstring dir = platform_test::WinePathOf(unix) + L"\\";

  TZipMaster19 zip;
  platform::WinRepairOperations ops(nullptr, zip);
  const struct {
    const wchar_t* file;
    bool trusted;
  } cases[] = {
      {L"signed-trusted.exe", true},
      {L"signed-trusted-stamped.exe", true},
      {L"unsigned.exe", false},
      {L"tampered.exe", false},  // one byte changed after signing
      {L"appended.exe", false},  // bytes added after the signature
      {L"signed-untrusted-sha1.exe", false},
      // Accepted by WinVerifyTrust alone under Wine; the chain check rejects.
      {L"signed-untrusted-sha256.exe", false},
      {L"no-such-file.exe", false},
  };
  for (const auto& c : cases) {
    const std::wstring path = dir + c.file;
    if (std::wstring(c.file) != L"no-such-file.exe") {
      ASSERT_TRUE(platform_test::IsFile(path)) << "fixture missing";
    }
    const platform::TrustResult result = platform::CheckFileSignature(path);
    EXPECT_EQ(result.trusted, c.trusted)
        << testing::PrintToString(std::wstring(c.file)) << " status 0x"
        << std::hex << static_cast<unsigned long>(result.status);
    EXPECT_EQ(result.trusted, result.status == 0);
    EXPECT_EQ(ops.VerifySignature(path), c.trusted);
  }
}

TEST(VerifySignature, TwoStampedCopiesDifferButBothVerify) {
  const std::wstring unix = platform_test::Env(L"ZFX_PLATFORM_FIXTURES");
  if (unix.empty()) GTEST_SKIP() << "run through run-platform-tests.sh";
  const std::wstring dir = platform_test::WinePathOf(unix) + L"\\";
  const std::string a = platform_test::ReadBytes(dir + L"signed-trusted.exe");
  const std::string b =
      platform_test::ReadBytes(dir + L"signed-trusted-stamped.exe");
  ASSERT_FALSE(a.empty());
  EXPECT_NE(a, b);
  EXPECT_NE(b.find("second build"), std::string::npos);
}

}  // namespace

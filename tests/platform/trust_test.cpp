// Code-signing checks on files signed by the test wrapper with certificates
// made by tests/support/certs.sh; only the "trusted" root is trusted in the
// Wine prefix.
#include "platform/trust.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "test_support.h"

namespace {

using repair::Publisher;
using repair::SignatureCheck;
using Verdict = repair::SignatureCheck::Verdict;

// The subject of the publisher's test certificates (O and CN alike).
const wchar_t kPublisherName[] = L"Zelvanta Test Yaz\u0131l\u0131m";

// The wrapper's fixture folder with a trailing "\", or "" when the test
// runs without it.
std::wstring FixtureFolder() {
  const std::wstring unix = platform_test::Env(L"ZFX_PLATFORM_FIXTURES");
  return unix.empty() ? unix : platform_test::WinePathOf(unix) + L"\\";
}

#define REQUIRE_FIXTURES(dir)               \
  const std::wstring dir = FixtureFolder(); \
  if (dir.empty()) GTEST_SKIP() << "run through run-platform-tests.sh"

// Field by field: a repeated subject equals nothing, not even itself.
testing::AssertionResult Names(const Publisher& found,
                               const Publisher& expected) {
  if (found.country == expected.country &&
      found.organization == expected.organization &&
      found.commonName == expected.commonName &&
      found.repeated == expected.repeated) {
    return testing::AssertionSuccess();
  }
  return testing::AssertionFailure()
         << testing::PrintToString(repair::PublisherName(found))
         << (found.repeated ? " (repeated)" : "");
}

std::string Hex(long status) {
  char text[16];
  snprintf(text, sizeof(text), "0x%08lx", static_cast<unsigned long>(status));
  return text;
}

// Where the file pointer of `file` is.
long long FilePointer(HANDLE file) {
  LARGE_INTEGER zero = {}, at = {};
  if (!SetFilePointerEx(file, zero, &at, FILE_CURRENT)) return -1;
  return at.QuadPart;
}

void MovePointer(HANDLE file, long long to) {
  LARGE_INTEGER at;
  at.QuadPart = to;
  ASSERT_TRUE(SetFilePointerEx(file, at, nullptr, FILE_BEGIN));
}

TEST(CheckFileSignature, AcceptsOnlyIntactFilesSignedUnderATrustedRoot) {
  REQUIRE_FIXTURES(dir);
  const Publisher none;
  const Publisher publisher{kPublisherName, kPublisherName};
  Publisher repeated = publisher;
  repeated.repeated = true;
  const struct {
    const wchar_t* file;
    bool trusted;
    bool intact;  // the signature matches the bytes, whatever the chain
    Publisher signer;
  } cases[] = {
      {L"signed-trusted.exe", true, true, {L"", L"Zeduzazu Test Root Signer"}},
      {L"signed-trusted-stamped.exe",
       true,
       true,
       {L"", L"Zeduzazu Test Root Signer"}},
      {L"signed-publisher.exe", true, true, publisher},
      // A new key and serial, the same subject: the same publisher.
      {L"signed-renewed.exe", true, true, publisher},
      {L"signed-other-publisher.exe",
       true,
       true,
       {L"Karavel Test Ltd", L"Karavel Test \u0130mza"}},
      {L"unsigned.exe", false, false, none},
      {L"tampered.exe", false, false, none},  // one byte changed after signing
      {L"appended.exe", false, false, none},  // bytes added after the signature
      {L"signed-untrusted-sha1.exe",
       false,
       true,
       {L"", L"Zeduzazu Untrusted SHA1 Root Signer"}},
      // Accepted by WinVerifyTrust alone under Wine; the chain check rejects.
      {L"signed-untrusted-sha256.exe",
       false,
       true,
       {L"", L"Zeduzazu Untrusted SHA256 Root Signer"}},
      // The publisher's programs after its certificate expired (no
      // timestamp), or under a root no longer trusted: not trusted, but
      // they still say who published them.
      {L"signed-expired-publisher.exe", false, true, publisher},
      {L"signed-untrusted-publisher.exe", false, true, publisher},
      {L"signed-untrusted1-publisher.exe", false, true, publisher},
      // A second CN: every attribute is read, not only the first.
      {L"signed-repeated-cn.exe", true, true, repeated},
      // The trusted leaf's CN with a country: another publisher.
      {L"signed-lookalike.exe",
       true,
       true,
       {L"", L"Zeduzazu Test Root Signer", L"TR"}},
      {L"no-such-file.exe", false, false, none},
  };
  for (const auto& c : cases) {
    const std::wstring path = dir + c.file;
    SCOPED_TRACE(testing::PrintToString(std::wstring(c.file)));
    if (std::wstring(c.file) != L"no-such-file.exe") {
      ASSERT_TRUE(platform_test::IsFile(path)) << "fixture missing";
    }
    const platform::TrustResult byName = platform::CheckFileSignature(path);
    EXPECT_EQ(byName.trusted, c.trusted) << "status " << Hex(byName.status);
    EXPECT_EQ(byName.trusted, byName.status == 0);
    EXPECT_EQ(byName.intact, c.intact) << "status " << Hex(byName.status);
    EXPECT_TRUE(Names(byName.signer, c.signer)) << Hex(byName.status);

    platform::ScopedFile file = platform::OpenForChecking(path);
    if (!file.valid()) {
      EXPECT_FALSE(c.trusted);
      continue;
    }
    const platform::TrustResult held =
        platform::CheckFileSignature(file.get(), path);
    EXPECT_EQ(held.trusted, c.trusted) << "status " << Hex(held.status);
    EXPECT_EQ(held.status, byName.status);
    EXPECT_EQ(held.intact, c.intact);
    EXPECT_TRUE(Names(held.signer, c.signer));
  }
}

// Which WinVerifyTrust results say that the signature matched the bytes.
TEST(CheckFileSignature, OnlyCertificateErrorsLeaveASignatureIntact) {
  const struct {
    long status;
    bool intact;
  } cases[] = {
      {0, true},
      {static_cast<long>(CERT_E_EXPIRED), true},
      {static_cast<long>(CERT_E_UNTRUSTEDROOT), true},
      {static_cast<long>(CERT_E_CHAINING), true},
      {static_cast<long>(CERT_E_REVOKED), true},
      {static_cast<long>(CRYPT_E_REVOCATION_OFFLINE), true},
      {static_cast<long>(TRUST_E_NOSIGNATURE), false},
      {static_cast<long>(TRUST_E_BAD_DIGEST), false},
      {static_cast<long>(TRUST_E_SUBJECT_FORM_UNKNOWN), false},
      {static_cast<long>(TRUST_E_PROVIDER_UNKNOWN), false},
      {static_cast<long>(CRYPT_E_BAD_MSG), false},
      {static_cast<long>(HRESULT_FROM_WIN32(ERROR_SHARING_VIOLATION)), false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(platform::SignatureIntact(c.status), c.intact) << Hex(c.status);
  }
}

// The revocation check through its seam: the flags and the bound it asks
// with, and what each answer means.
TEST(CheckRevocation, AsksForTheChainWithoutTheRootWithinOneBound) {
  REQUIRE_FIXTURES(dir);
  platform::ScopedFile file =
      platform::OpenForChecking(dir + L"signed-publisher.exe");
  ASSERT_TRUE(file.valid());
  const struct {
    const char* what;
    bool built;
    DWORD status;
    repair::SignatureCheck::Revocation revocation;
    bool revoked;
    Verdict verdict;
  } cases[] = {
      {"every status had", true, 0, repair::SignatureCheck::Revocation::Good,
       false, Verdict::Trusted},
      {"revoked", true, CERT_TRUST_IS_REVOKED,
       repair::SignatureCheck::Revocation::Good, true, Verdict::Revoked},
      {"revoked, another status unknown", true,
       CERT_TRUST_IS_REVOKED | CERT_TRUST_REVOCATION_STATUS_UNKNOWN,
       repair::SignatureCheck::Revocation::Good, true, Verdict::Revoked},
      {"server unreachable", true,
       CERT_TRUST_REVOCATION_STATUS_UNKNOWN | CERT_TRUST_IS_OFFLINE_REVOCATION,
       repair::SignatureCheck::Revocation::Unreachable, false,
       Verdict::Trusted},
      {"no status", true, CERT_TRUST_REVOCATION_STATUS_UNKNOWN,
       repair::SignatureCheck::Revocation::Unreachable, false,
       Verdict::Trusted},
      {"other chain errors say nothing about revocation", true,
       CERT_TRUST_IS_UNTRUSTED_ROOT, repair::SignatureCheck::Revocation::Good,
       false, Verdict::Trusted},
      {"no chain could be built", false, 0,
       repair::SignatureCheck::Revocation::Unreachable, false,
       Verdict::Trusted},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    int calls = 0;
    DWORD flags = 0, timeout = 0;
    std::wstring subject;
    const platform::ChainBuilder fake =
        [&](PCCERT_CONTEXT certificate, const CERT_CHAIN_PARA& para,
            DWORD f, DWORD* status) {
          ++calls;
          flags = f;
          timeout = para.dwUrlRetrievalTimeout;
          subject = platform::SubjectPublisher(certificate).commonName;
          *status = c.status;
          return c.built;
        };
    const SignatureCheck check = platform::CheckUpdater(
        file.get(), dir + L"signed-publisher.exe", &fake);
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(flags, static_cast<DWORD>(
                         CERT_CHAIN_REVOCATION_CHECK_CHAIN_EXCLUDE_ROOT |
                         CERT_CHAIN_REVOCATION_ACCUMULATIVE_TIMEOUT));
    EXPECT_EQ(timeout, 15000u);
    EXPECT_EQ(subject, kPublisherName) << "the signing certificate's chain";
    EXPECT_EQ(static_cast<int>(check.revocation),
              static_cast<int>(c.revocation));
    EXPECT_EQ(static_cast<int>(check.verdict), static_cast<int>(c.verdict));
    bool revoked = false;
    platform::RevocationFromStatus(c.status, &revoked);
    EXPECT_EQ(revoked, c.revoked && c.built);
  }
  // A file that is not trusted is not asked about.
  platform::ScopedFile untrusted =
      platform::OpenForChecking(dir + L"signed-expired-publisher.exe");
  ASSERT_TRUE(untrusted.valid());
  int calls = 0;
  const platform::ChainBuilder counting = [&](PCCERT_CONTEXT,
                                              const CERT_CHAIN_PARA&, DWORD,
                                              DWORD*) {
    ++calls;
    return true;
  };
  platform::CheckUpdater(untrusted.get(), dir + L"signed-expired-publisher.exe",
                         &counting);
  EXPECT_EQ(calls, 0);
}

// The checks of one run share the bound: each chain gets what is left, and
// none waits for a server once it is used up.
TEST(CheckRevocation, TheChecksOfARunShareOneBound) {
  ULONGLONG now = 0;
  std::vector<DWORD> timeouts, flags;
  std::vector<ULONGLONG> takes = {9000, 7000, 100, 50};
  size_t call = 0;
  const platform::ChainBuilder slow = [&](PCCERT_CONTEXT,
                                          const CERT_CHAIN_PARA& para, DWORD f,
                                          DWORD* status) {
    timeouts.push_back(para.dwUrlRetrievalTimeout);
    flags.push_back(f);
    now += takes[call++];
    *status = 0;
    return true;
  };
  platform::RevocationBudget budget(slow, 15000, [&] { return now; });
  const platform::ChainBuilder bounded = budget.Builder();
  CERT_CHAIN_PARA para = {};
  para.cbSize = sizeof(para);
  para.dwUrlRetrievalTimeout = 15000;
  DWORD status = 0;
  for (int i = 0; i < 3; ++i) {
    ASSERT_TRUE(bounded(nullptr, para, platform::kRevocationFlags, &status));
  }
  ASSERT_EQ(timeouts.size(), 3u);
  EXPECT_EQ(timeouts[0], 15000u);
  EXPECT_EQ(timeouts[1], 6000u);  // what the first left
  EXPECT_EQ(flags[1], platform::kRevocationFlags);
  // Used up: cached answers only, for revocation and for missing issuers,
  // and never the system's default timeout (which 0 would ask for).
  EXPECT_EQ(timeouts[2], 1u);
  EXPECT_EQ(flags[2],
            platform::kRevocationFlags |
                static_cast<DWORD>(CERT_CHAIN_REVOCATION_CHECK_CACHE_ONLY |
                                   CERT_CHAIN_CACHE_ONLY_URL_RETRIEVAL));
  // A new run has the whole bound again.
  budget.Reset();
  ASSERT_TRUE(bounded(nullptr, para, platform::kRevocationFlags, &status));
  EXPECT_EQ(timeouts[3], 15000u);
}

// The real chain under this system: what it says about the test
// certificates, which name no revocation server.
TEST(CheckRevocation, TheSystemsAnswerForCertificatesWithoutAServer) {
  REQUIRE_FIXTURES(dir);
  platform::ScopedFile file =
      platform::OpenForChecking(dir + L"signed-publisher.exe");
  ASSERT_TRUE(file.valid());
  const platform::ChainBuilder system = platform::SystemChainBuilder();
  const SignatureCheck check =
      platform::CheckUpdater(file.get(), dir + L"signed-publisher.exe", &system);
  // Not refused: no status is to be had for them.
  EXPECT_EQ(static_cast<int>(check.verdict),
            static_cast<int>(Verdict::Trusted));
  EXPECT_NE(static_cast<int>(check.revocation),
            static_cast<int>(repair::SignatureCheck::Revocation::NotChecked));
  std::printf("revocation of the test chain: %s\n",
              check.revocation == repair::SignatureCheck::Revocation::Good
                  ? "good"
                  : "unreachable");
}

// The version resource, read through the handle.
TEST(CheckUpdater, ReadsTheFileVersionAndTheOriginalName) {
  REQUIRE_FIXTURES(dir);
  const struct {
    const wchar_t* file;
    bool known;
    unsigned short version[4];
    const wchar_t* name;
    bool intact;
  } cases[] = {
      {L"signed-versioned.exe", true, {9, 2, 0, 41}, L"vupdater.exe", true},
      {L"signed-versioned-expired.exe", true, {9, 3, 0, 0}, L"VUPDATER9.EXE",
       true},
      {L"signed-publisher.exe", false, {0, 0, 0, 0}, L"", true},
      {L"unsigned.exe", false, {0, 0, 0, 0}, L"", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::PrintToString(std::wstring(c.file)));
    platform::ScopedFile file = platform::OpenForChecking(dir + c.file);
    ASSERT_TRUE(file.valid());
    const SignatureCheck check = platform::CheckUpdater(file.get(), dir + c.file);
    EXPECT_EQ(check.version.known, c.known);
    for (int i = 0; i < 4; ++i) EXPECT_EQ(check.version.parts[i], c.version[i]);
    EXPECT_EQ(check.originalName, c.name);
    EXPECT_EQ(check.intact, c.intact);
    EXPECT_EQ(FilePointer(file.get()), 0);
  }
}

// Two builds of one program signed with the same certificate: different
// bytes, each with its own valid signature and the same signer.
TEST(CheckFileSignature, TwoStampedCopiesDifferButBothVerify) {
  REQUIRE_FIXTURES(dir);
  const std::string a = platform_test::ReadBytes(dir + L"signed-trusted.exe");
  const std::string b =
      platform_test::ReadBytes(dir + L"signed-trusted-stamped.exe");
  ASSERT_FALSE(a.empty());
  EXPECT_NE(a, b);
  EXPECT_NE(b.find("second build"), std::string::npos);

  const Publisher signer{L"", L"Zeduzazu Test Root Signer"};
  for (const wchar_t* name :
       {L"signed-trusted.exe", L"signed-trusted-stamped.exe"}) {
    SCOPED_TRACE(testing::PrintToString(std::wstring(name)));
    const std::wstring path = dir + name;
    const platform::TrustResult byName = platform::CheckFileSignature(path);
    EXPECT_TRUE(byName.trusted) << "status " << Hex(byName.status);
    EXPECT_EQ(byName.signer, signer);

    platform::ScopedFile file = platform::OpenForChecking(path);
    ASSERT_TRUE(file.valid());
    const platform::TrustResult held =
        platform::CheckFileSignature(file.get(), path);
    EXPECT_TRUE(held.trusted) << "status " << Hex(held.status);
    EXPECT_EQ(held.signer, signer);
    const SignatureCheck updater = platform::CheckUpdater(file.get(), path);
    EXPECT_EQ(static_cast<int>(updater.verdict),
              static_cast<int>(Verdict::Trusted));
    EXPECT_EQ(updater.signer, signer);
  }
}

// The verdict is about the bytes behind the handle: the name handed to the
// provider is never opened. Each case pairs a handle with another file's
// name.
TEST(CheckFileSignature, VerifiesTheHandlesFileNotTheNamedOne) {
  REQUIRE_FIXTURES(dir);
  const struct {
    const wchar_t* opened;
    const wchar_t* named;
    bool trusted;
  } cases[] = {
      {L"signed-publisher.exe", L"unsigned.exe", true},
      {L"signed-publisher.exe", L"no-such-file.exe", true},
      {L"unsigned.exe", L"signed-publisher.exe", false},
      {L"tampered.exe", L"signed-trusted.exe", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::PrintToString(std::wstring(c.opened)) + " as " +
                 testing::PrintToString(std::wstring(c.named)));
    platform::ScopedFile file = platform::OpenForChecking(dir + c.opened);
    ASSERT_TRUE(file.valid());
    const platform::TrustResult result =
        platform::CheckFileSignature(file.get(), dir + c.named);
    EXPECT_EQ(result.trusted, c.trusted) << "status " << Hex(result.status);
  }
  // No handle: nothing is opened by name instead.
  const platform::TrustResult none = platform::CheckFileSignature(
      INVALID_HANDLE_VALUE, dir + L"signed-publisher.exe");
  EXPECT_FALSE(none.trusted);
  EXPECT_EQ(none.status, HRESULT_FROM_WIN32(ERROR_INVALID_HANDLE));
}

// While the checked file is held, nobody can write, rename or delete it, so
// what was checked is what the caller then reads through the handle.
TEST(CheckFileSignature, TheHeldFileCannotBeChangedAndStaysVerified) {
  REQUIRE_FIXTURES(dir);
  platform_test::ScratchFolder scratch;
  const std::wstring path = scratch / L"vupdater.exe";
  const std::string signedBytes =
      platform_test::ReadBytes(dir + L"signed-publisher.exe");
  ASSERT_TRUE(platform_test::WriteBytes(path, signedBytes));

  platform::ScopedFile file = platform::OpenForChecking(path);
  ASSERT_TRUE(file.valid());
  ASSERT_TRUE(platform::CheckFileSignature(file.get(), path).trusted);

  // Every way of putting other bytes under the name is refused.
  const std::wstring other = dir + L"unsigned.exe";
  {
    platform::ScopedFile writer(
        CreateFileW(path.c_str(), GENERIC_WRITE,
                    FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                    nullptr, OPEN_EXISTING, 0, nullptr));
    EXPECT_FALSE(writer.valid());
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_SHARING_VIOLATION));
  }
  EXPECT_FALSE(CopyFileW(other.c_str(), path.c_str(), FALSE));
  EXPECT_FALSE(DeleteFileW(path.c_str()));
  EXPECT_FALSE(MoveFileExW(path.c_str(), (scratch / L"moved.exe").c_str(), 0));
  EXPECT_FALSE(MoveFileExW(other.c_str(), path.c_str(),
                           MOVEFILE_REPLACE_EXISTING | MOVEFILE_COPY_ALLOWED));

  const platform::TrustResult again =
      platform::CheckFileSignature(file.get(), path);
  EXPECT_TRUE(again.trusted) << "status " << Hex(again.status);
  // And the caller reads the checked bytes from offset 0.
  std::string read(signedBytes.size() + 1, '\0');
  DWORD got = 0;
  ASSERT_TRUE(ReadFile(file.get(), &read[0], static_cast<DWORD>(read.size()),
                       &got, nullptr));
  read.resize(got);
  EXPECT_EQ(read, signedBytes);
}

// A file someone else has open for writing cannot be held for the check:
// its bytes could change after it.
TEST(CheckFileSignature, AFileOpenForWritingElsewhereIsNotChecked) {
  REQUIRE_FIXTURES(dir);
  platform_test::ScratchFolder scratch;
  const std::wstring path = scratch / L"vupdater.exe";
  ASSERT_TRUE(platform_test::WriteBytes(
      path, platform_test::ReadBytes(dir + L"signed-publisher.exe")));
  platform::ScopedFile writer(
      CreateFileW(path.c_str(), GENERIC_WRITE,
                  FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                  nullptr, OPEN_EXISTING, 0, nullptr));
  ASSERT_TRUE(writer.valid());

  platform::ScopedFile file = platform::OpenForChecking(path);
  EXPECT_FALSE(file.valid());
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_SHARING_VIOLATION));
  const platform::TrustResult result = platform::CheckFileSignature(path);
  EXPECT_FALSE(result.trusted);
  EXPECT_EQ(result.status, HRESULT_FROM_WIN32(ERROR_SHARING_VIOLATION));

  writer.reset();
  EXPECT_TRUE(platform::CheckFileSignature(path).trusted);
}

// The checks leave the file pointer at 0 whatever they found and wherever
// it was, since the caller copies from the same handle next.
TEST(CheckFileSignature, LeavesTheFilePointerAtTheStart) {
  REQUIRE_FIXTURES(dir);
  for (const wchar_t* name : {L"signed-publisher.exe", L"unsigned.exe",
                              L"tampered.exe", L"signed-untrusted-sha256.exe",
                              L"signed-library.dll", L"signed-cabinet.cab"}) {
    SCOPED_TRACE(testing::PrintToString(std::wstring(name)));
    platform::ScopedFile file = platform::OpenForChecking(dir + name);
    ASSERT_TRUE(file.valid());
    for (long long start : {0LL, 1LL, 300LL, 1LL << 20}) {
      MovePointer(file.get(), start);
      platform::CheckFileSignature(file.get(), dir + name);
      EXPECT_EQ(FilePointer(file.get()), 0) << "after the trust check";
      MovePointer(file.get(), start);
      platform::CheckUpdater(file.get(), dir + name);
      EXPECT_EQ(FilePointer(file.get()), 0) << "after the updater check";
    }
    // Moved elsewhere, the check still sees the whole file.
    MovePointer(file.get(), 300);
    const bool fromStart =
        platform::CheckFileSignature(file.get(), dir + name).trusted;
    EXPECT_EQ(fromStart, platform::CheckFileSignature(dir + name).trusted);
  }
}

// Only a Windows program passes as an updater: a validly signed DLL or
// cabinet under a program's name does not, whatever its signature.
TEST(CheckUpdater, OnlySignedProgramsAreTrustedWithTheirSigner) {
  REQUIRE_FIXTURES(dir);
  platform_test::ScratchFolder scratch;
  ASSERT_TRUE(
      platform_test::WriteBytes(scratch / L"text.exe", std::string(4096, 'a')));
  ASSERT_TRUE(platform_test::WriteBytes(scratch / L"empty.exe", ""));
  ASSERT_TRUE(platform_test::WriteBytes(
      scratch / L"library.exe",
      platform_test::ReadBytes(dir + L"signed-library.dll")));
  ASSERT_TRUE(platform_test::WriteBytes(
      scratch / L"cabinet.exe",
      platform_test::ReadBytes(dir + L"signed-cabinet.cab")));
  const Publisher publisher{kPublisherName, kPublisherName};
  const struct {
    std::wstring path;
    Verdict verdict;
    Publisher signer;
    bool signatureValid;  // what the trust check alone says
  } cases[] = {
      {dir + L"signed-publisher.exe", Verdict::Trusted, publisher, true},
      {dir + L"signed-renewed.exe", Verdict::Trusted, publisher, true},
      {dir + L"signed-other-publisher.exe",
       Verdict::Trusted,
       {L"Karavel Test Ltd", L"Karavel Test \u0130mza"},
       true},
      {dir + L"unsigned.exe", Verdict::Untrusted, {}, false},
      {dir + L"tampered.exe", Verdict::Untrusted, {}, false},
      {dir + L"signed-untrusted-sha256.exe",
       Verdict::Untrusted,
       {L"", L"Zeduzazu Untrusted SHA256 Root Signer"},
       false},
      {dir + L"signed-library.dll", Verdict::NotProgram, {}, true},
      {scratch / L"library.exe", Verdict::NotProgram, {}, true},
      // The provider recognises a cabinet by its content, whatever its name.
      {scratch / L"cabinet.exe", Verdict::NotProgram, {}, true},
      {dir + L"signed-cabinet.cab", Verdict::NotProgram, {}, true},
      {scratch / L"text.exe", Verdict::NotProgram, {}, false},
      {scratch / L"empty.exe", Verdict::NotProgram, {}, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.path));
    platform::ScopedFile file = platform::OpenForChecking(c.path);
    ASSERT_TRUE(file.valid());
    const SignatureCheck check = platform::CheckUpdater(file.get(), c.path);
    EXPECT_EQ(static_cast<int>(check.verdict), static_cast<int>(c.verdict));
    EXPECT_EQ(check.signer, c.signer);
    EXPECT_EQ(platform::CheckFileSignature(file.get(), c.path).trusted,
              c.signatureValid);
  }
}

}  // namespace

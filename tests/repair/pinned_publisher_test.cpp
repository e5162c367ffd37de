// The run of a tool built with ZEDUZAZU_PUBLISHER: only that publisher.
#include <gtest/gtest.h>

#include "fake_operations.h"
#include "repair/repair.h"

namespace repair_test {
namespace {

const std::wstring kProduct = L"C:\\Apps\\Suite9\\Delvent\\";

TEST(PinnedPublisher, IsTheBuildSetting) {
  const repair::Publisher pinned = repair::PinnedPublisher();
  EXPECT_EQ(pinned.organization, L"Zelvanta Yazılım A.Ş.");
  EXPECT_EQ(pinned.commonName, L"Zelvanta İmza");
}

TEST(PinnedPublisher, RefusesEveryOtherSignerEvenWhenNothingIsSigned) {
  FakeOperations ops;
  ops.AddFolderTree(kProduct);
  ops.PutFile(kProduct + L"vupdater.exe", "broken <unsigned>");
  ops.package = {{L"vupdater.exe", "new-1"}};  // by DefaultSigner()
  FakeWindow window(&ops.log);
  repair::RepairRun(window, ops);
  EXPECT_EQ(ops.Bytes(kProduct + L"vupdater.exe"), "broken <unsigned>");
  ASSERT_FALSE(ops.messages.empty());
  EXPECT_NE(ops.messages.back().find(L"Zelvanta İmza"), std::wstring::npos);
  // The installed updaters, intact and signed by the package's signer,
  // do not widen what is accepted.
  ops.installed = InstalledBy(DefaultSigner());
  FakeWindow again(&ops.log);
  ops.messages.clear();
  repair::RepairRun(again, ops);
  EXPECT_EQ(ops.Bytes(kProduct + L"vupdater.exe"), "broken <unsigned>");
  ASSERT_FALSE(ops.messages.empty());
  EXPECT_NE(ops.messages.back().find(L"Zelvanta İmza"), std::wstring::npos);
}

}  // namespace
}  // namespace repair_test

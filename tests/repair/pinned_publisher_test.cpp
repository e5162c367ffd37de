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
  EXPECT_EQ(ops.Count(L"StartSignerLookup"), 0u);
}

}  // namespace
}  // namespace repair_test

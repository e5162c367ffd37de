// The built-in bounds of a download are the ones the README promises its
// users. Every download test passes short bounds of its own, so only this
// holds the built-in ones to their word.
#include <gtest/gtest.h>

#include <fstream>
#include <regex>
#include <sstream>
#include <string>

#include "repair/repair.h"

namespace {

std::string Readme() {
  std::ifstream readme(ZEDUZAZU_README);
  std::stringstream text;
  text << readme.rdbuf();
  return text.str();
}

TEST(DownloadBounds, AreWhatTheReadmeSays) {
  const std::string all = Readme();
  ASSERT_FALSE(all.empty()) << "cannot read " << ZEDUZAZU_README;
  // Each promise, wrapped anywhere, with the number (or numbers) it names
  // and the built-in value in the same unit.
  const struct {
    const char* promise;
    long long first;
    long long second;  // -1: the promise names one number
  } cases[] = {
      {R"(announces\s+or\s+sends\s+more\s+than\s+(\d+)\s+MiB)",
       repair::kMaxPackageBytes / (1024 * 1024), -1},
      {R"(less\s+than\s+(\d+)\s+MiB\s+would\s+stay\s+free)",
       repair::kFreeSpaceReserve / (1024 * 1024), -1},
      {R"(fewer\s+than\s+(\d+)\s+KiB\s+arrive\s+in\s+any\s+(\d+)\s+seconds)",
       repair::kStallMinBytes / 1024, repair::kStallWindowMs / 1000},
      {R"(nothing\s+at\s+all\s+arrives\s+for\s+(\d+)\s+seconds)",
       repair::kSilenceMs / 1000, -1},
      {R"(or\s+after\s+(\d+)\s+minutes\s+in\s+all)",
       static_cast<long long>(repair::kMaxTransferMs / 60000), -1},
      {R"(The\s+(\d+)\s+minutes\s+are\s+for\s+the\s+whole\s+download)",
       static_cast<long long>(repair::kMaxTransferMs / 60000), -1},
      {R"(less\s+than\s+(\d+)\s+seconds?\s+would\s+be\s+left)",
       static_cast<long long>(repair::kMinTryMs / 1000), -1},
      {R"(tried\s+again\s+twice,\s+after\s+(\d+)\s+and\s+then\s+(\d+)\s+seconds)",
       repair::kRetryDelaysMs[0] / 1000, repair::kRetryDelaysMs[1] / 1000},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.promise);
    std::smatch found;
    ASSERT_TRUE(std::regex_search(all, found, std::regex(c.promise)))
        << "the README no longer makes this promise";
    EXPECT_EQ(std::stoll(found[1].str()), c.first);
    if (c.second >= 0) {
      EXPECT_EQ(std::stoll(found[2].str()), c.second);
    }
  }
}

}  // namespace

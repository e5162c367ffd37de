// The built-in stall limit of a download is the one the README promises its
// users. Every download test passes a short limit of its own, so only this
// holds the built-in one to its word.
#include <gtest/gtest.h>

#include <fstream>
#include <regex>
#include <sstream>
#include <string>

#include "platform/download.h"

namespace {

TEST(DownloadStallLimit, IsWhatTheReadmeSays) {
  std::ifstream readme(ZEDUZAZU_README);
  ASSERT_TRUE(readme) << "cannot read " << ZEDUZAZU_README;
  std::stringstream text;
  text << readme.rdbuf();
  // "A download that receives nothing for N seconds is abandoned", wrapped
  // anywhere.
  const std::regex promise(
      R"(A\s+download\s+that\s+receives\s+nothing\s+for\s+(\d+)\s+seconds\s+is\s+abandoned)");
  std::smatch found;
  const std::string all = text.str();
  ASSERT_TRUE(std::regex_search(all, found, promise))
      << "the README no longer says how long a silent download may take";
  EXPECT_EQ(platform::kDownloadStallMilliseconds,
            std::stoul(found[1].str()) * 1000u);
}

}  // namespace

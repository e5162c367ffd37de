// The README's table of exit codes and the support guide's messages are
// written from the table of endings: a row that changes without them, or
// they without it, fails here.
#include <gtest/gtest.h>

#include <fstream>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "platform/run_log_text.h"
#include "repair/endings.h"

namespace {

std::string ReadFile(const std::string& relative) {
  std::ifstream in(std::string(ZEDUZAZU_SOURCE_DIR) + "/" + relative,
                   std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// UTF-8 of a wide text (UTF-32 here), with "\r\n" written as "\n", the way
// the guide's text blocks hold a message.
std::string GuideForm(const std::wstring& text) {
  std::wstring lines;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == L'\r' && i + 1 < text.size() && text[i + 1] == L'\n')
      continue;
    lines += text[i];
  }
  return platform::Utf8(lines);
}

// The guide's messages section, between its markers.
std::string MessagesSection() {
  const std::string guide = ReadFile("docs/destek.md");
  const size_t begin = guide.find("<!-- iletiler: başlangıç -->");
  const size_t end = guide.find("<!-- iletiler: bitiş -->");
  if (begin == std::string::npos || end == std::string::npos || end < begin)
    return std::string();
  return guide.substr(begin, end - begin);
}

// The codes the "Çıkış kodu" line of the entry holding `block` names.
std::set<int> CodesAfter(const std::string& section, size_t block) {
  std::set<int> codes;
  const size_t line = section.find("**Çıkış kodu:**", block);
  const size_t next = section.find("\n### ", block);
  if (line == std::string::npos || (next != std::string::npos && line > next))
    return codes;
  const std::string text =
      section.substr(line, section.find('\n', line) - line);
  static const std::regex number("\\b[0-9]+\\b");
  for (auto it = std::sregex_iterator(text.begin(), text.end(), number);
       it != std::sregex_iterator(); ++it) {
    codes.insert(std::stoi(it->str()));
  }
  return codes;
}

TEST(SupportGuide, ShowsEveryEndingsMessageWithItsCode) {
  const std::string section = MessagesSection();
  ASSERT_FALSE(section.empty()) << "the guide's messages section is missing";
  for (size_t i = 0; i < repair::kEndingCount; ++i) {
    const repair::EndingRow& row = repair::kEndings[i];
    if (!*row.message) continue;  // shows nothing
    const std::string block =
        "```text\n" + GuideForm(repair::EndingText(row.ending)) + "\n```";
    SCOPED_TRACE(block);
    const size_t at = section.find(block);
    ASSERT_NE(at, std::string::npos) << "not in the guide";
    EXPECT_EQ(CodesAfter(section, at).count(static_cast<int>(row.outcome)), 1u)
        << "its entry does not name code " << static_cast<int>(row.outcome);
  }
  for (const wchar_t* part : {repair::kNewerLine, repair::kRestoredLine}) {
    const std::string block = "```text\n" + GuideForm(part) + "\n```";
    EXPECT_NE(section.find(block), std::string::npos) << block;
  }
}

TEST(Readme, CodeTableHasARowForEveryCodeInOrder) {
  const std::string readme = ReadFile("README.md");
  const size_t head = readme.find("| code | the run ended |\n|---|---|\n");
  ASSERT_NE(head, std::string::npos) << "the README's code table is missing";
  std::istringstream rows(readme.substr(head));
  std::string line;
  std::getline(rows, line);
  std::getline(rows, line);
  std::vector<int> codes;
  static const std::regex row("^\\| ([0-9]+) \\| .+ \\|$");
  while (std::getline(rows, line) && !line.empty()) {
    std::smatch m;
    ASSERT_TRUE(std::regex_match(line, m, row)) << line;
    codes.push_back(std::stoi(m[1].str()));
  }
  // Every outcome of the table, and the callers' three (an error that
  // escaped the run, a bad command line, the check mode's "a repair is
  // needed"), once each in order.
  std::set<int> expected = {static_cast<int>(repair::Outcome::Unexpected),
                            static_cast<int>(repair::Outcome::BadCommandLine),
                            static_cast<int>(repair::Outcome::RepairNeeded)};
  for (size_t i = 0; i < repair::kEndingCount; ++i) {
    expected.insert(static_cast<int>(repair::kEndings[i].outcome));
  }
  EXPECT_EQ(codes, std::vector<int>(expected.begin(), expected.end()));
}

}  // namespace

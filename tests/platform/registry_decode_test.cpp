// The text of a registry value from its bytes, as the folder lookup reads
// it: natively and, in the Windows build, under Wine.
#include "platform/registry_decode.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace {

using platform::DecodeRegistryText;

std::vector<unsigned char> Utf16Bytes(const std::u16string& text) {
  std::vector<unsigned char> bytes;
  for (char16_t c : text) {
    bytes.push_back(static_cast<unsigned char>(c & 0xFF));
    bytes.push_back(static_cast<unsigned char>(c >> 8));
  }
  return bytes;
}

struct DecodeCase {
  const char* name;
  std::uint32_t type;
  std::vector<unsigned char> data;
  bool accepted;
  std::wstring text;
};

std::vector<unsigned char> operator+(std::vector<unsigned char> a,
                                     const std::vector<unsigned char>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

TEST(RegistryDecode, TypesTerminatorsAndOddSizes) {
  const std::vector<unsigned char> zero2{0, 0};
  const DecodeCase cases[] = {
      {"sz with terminator", platform::kRegSz,
       Utf16Bytes(u"C:\\Apps\\Suite9\\") + zero2, true, L"C:\\Apps\\Suite9\\"},
      {"sz without terminator", platform::kRegSz, Utf16Bytes(u"C:\\A"), true,
       L"C:\\A"},
      {"sz with two terminators", platform::kRegSz,
       Utf16Bytes(u"D:\\X") + zero2 + zero2, true, L"D:\\X"},
      {"expand sz stays unexpanded", platform::kRegExpandSz,
       Utf16Bytes(u"%ProgramFiles%\\V") + zero2, true, L"%ProgramFiles%\\V"},
      {"binary read as utf-16", platform::kRegBinary, Utf16Bytes(u"E:\\B"),
       true, L"E:\\B"},
      {"odd byte count drops the last byte", platform::kRegBinary,
       Utf16Bytes(u"AB") + std::vector<unsigned char>{'C'}, true, L"AB"},
      {"single byte is empty text", platform::kRegSz, {0x41}, true, L""},
      {"empty data is empty text", platform::kRegSz, {}, true, L""},
      {"text stops at the first zero", platform::kRegSz,
       Utf16Bytes(u"C:\\New") + zero2 + Utf16Bytes(u"Old"), true, L"C:\\New"},
      {"turkish letters kept", platform::kRegSz,
       Utf16Bytes(u"C:\\Program\u0131 \u015e") + zero2, true,
       L"C:\\Program\u0131 \u015e"},
      {"dword refused", platform::kRegDword, {1, 0, 0, 0}, false, L""},
      {"multi sz refused", platform::kRegMultiSz,
       Utf16Bytes(u"C:\\A") + zero2 + zero2, false, L""},
      {"none refused", platform::kRegNone, Utf16Bytes(u"C:\\A"), false, L""},
  };
  for (const DecodeCase& c : cases) {
    SCOPED_TRACE(c.name);
    // Copy into an exact-size heap block so a read past the end is caught
    // by the sanitizer build.
    std::vector<unsigned char> exact(c.data);
    const auto text = DecodeRegistryText(c.type, exact.data(), exact.size());
    ASSERT_EQ(text.has_value(), c.accepted);
    if (c.accepted) {
      EXPECT_EQ(*text, c.text);
    }
  }
}

TEST(RegistryDecode, SurrogatePairIsOneCharacterNatively) {
  const auto bytes = Utf16Bytes(u"\U0001F600");
  const auto text =
      DecodeRegistryText(platform::kRegSz, bytes.data(), bytes.size());
  ASSERT_TRUE(text.has_value());
  EXPECT_EQ(text->size(), sizeof(wchar_t) == 2 ? 2u : 1u);
}

}  // namespace

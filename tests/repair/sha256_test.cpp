#include "repair/sha256.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(Sha256, MatchesThePublishedTestVectors) {
  const struct {
    std::string message;
    const char* digest;
  } cases[] = {
      {"", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
      {"abc",
       "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
      {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
       "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
      {std::string(1000000, 'a'),
       "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(repair::Sha256Hex(c.message.data(), c.message.size()), c.digest)
        << c.message.size() << " bytes";
  }
}

TEST(Sha256, PiecesGiveTheDigestOfTheWhole) {
  std::string data(4099, '\0');
  for (size_t i = 0; i < data.size(); ++i) data[i] = char(i * 31 + 7);
  for (size_t piece : {1u, 55u, 56u, 63u, 64u, 65u, 1000u}) {
    repair::Sha256 hash;
    for (size_t at = 0; at < data.size(); at += piece)
      hash.Update(data.data() + at, std::min(piece, data.size() - at));
    EXPECT_EQ(hash.HexDigest(), repair::Sha256Hex(data.data(), data.size()))
        << "pieces of " << piece;
  }
}

}  // namespace

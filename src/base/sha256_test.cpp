/*
 * Checks the SHA-256 and HMAC helpers against published test vectors and against themselves: fixed
 * inputs must give their known hex digests, and a text fed in pieces must hash the same as the
 * whole.
 */
#include "base/sha256.h"

#include <gtest/gtest.h>

namespace oxel {
namespace {

std::string hexByte(uint8_t b) { return {"0123456789abcdef"[b >> 4], "0123456789abcdef"[b & 15]}; }

// Byte i has value i modulo 256, so each length gives a distinct input; the conversion to char
// keeps the low eight bits.
std::string counting(size_t n) {
  std::string s;
  for (size_t i = 0; i < n; ++i) s += static_cast<char>(i);
  return s;
}

// FIPS 180-4's examples, and inputs either side of the padding's block
// edges (55, 56, 63, 64, 119, 120 bytes); digests from Python's hashlib.
TEST(Sha256, KnownDigests) {
  // Padding adds a 0x80 byte and an 8-byte length, so 55 bytes still fit one 64-byte block while
  // 56 need a second; 119 and 120 repeat that edge one block later.
  struct Case {
    std::string input;
    const char* hex;
  } cases[] = {
      {"", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
      {"abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
      {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
       "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
      {"abcdefghbcdefghicdefghijdefghijkefghijklfghijklmghijklmnhijklmnoijklmnopjklmnopqklmnopq"
       "rlmnopqrsmnopqrstnopqrstu",
       "cf5b16a778af8380036ce59e7b0492370b249b11e8f07a51afac45037afee9d1"},
      {counting(55), "463eb28e72f82e0a96c0a4cc53690c571281131f672aa229e0d45ae59b598b59"},
      {counting(56), "da2ae4d6b36748f2a318f23e7ab1dfdf45acdc9d049bd80e59de82a60895f562"},
      {counting(63), "29af2686fd53374a36b0846694cc342177e428d1647515f078784d69cdb9e488"},
      {counting(64), "fdeab9acf3710362bd2658cdc9a29e8f9c757fcf9811603a8c447cd1d9151108"},
      {counting(65), "4bfd2c8b6f1eec7a2afeb48b934ee4b2694182027e6d0fc075074f2fabb31781"},
      {counting(119), "da18797ed7c3a777f0847f429724a2d8cd5138e6ed2895c3fa1a6d39d18f7ec6"},
      {counting(120), "f52b23db1fbb6ded89ef42a23ce0c8922c45f25c50b568a93bf1c075420bbb7c"},
      {"中文😀\n", "ce87939749215576f653756eaccb2d2e1a4a8a8fea128af59b19adc3f614ef4f"},
      {std::string(1000000, 'a'),
       "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"},
  };
  // The failure message gives the input's size, not the input, which for the million-byte case
  // would flood the output.
  for (const Case& c : cases) EXPECT_EQ(sha256Hex(c.input), c.hex) << c.input.size() << " bytes";
}

// RFC 4231's cases 1, 2 and 6 (a key longer than a block), and a key of
// exactly a block; digests checked with Python's hmac.
TEST(HmacSha256, KnownMacs) {
  // HMAC hashes a key longer than the 64-byte block first and zero-pads a shorter one; the
  // 131-byte key takes the first path and the 64-byte key is used as it is.
  struct Case {
    std::string key, message;
    const char* hex;
  } cases[] = {
      {std::string(20, '\x0b'), "Hi There",
       "b0344c61d8db38535ca8afceaf0bf12b881dc200c9833da726e9376c2e32cff7"},
      {"Jefe", "what do ya want for nothing?",
       "5bdcc146bf60754e6a042426089575c75a003f089d2739839dec58b964ec3843"},
      {std::string(131, '\xaa'), "Test Using Larger Than Block-Size Key - Hash Key First",
       "60e431591ee0b67f0d8a26aacbf5b77f8e0bc6213728c5140546040f0ee37f54"},
      {std::string(64, 'k'), "exactly a block",
       "da2e6441314f55fc43fd28ce5c5d362f9a03f721c9fbb5b88657c80c8f0dbb76"},
  };
  for (const Case& c : cases) EXPECT_EQ(hmacSha256Hex(c.key, c.message), c.hex) << c.message;
}

TEST(Sha256, PiecesMakeTheSameDigestAsTheWhole) {
  const std::string text = counting(200);
  // Piece sizes below, equal to and above the 64-byte block cut the text at different points
  // against block edges; substr trims the last piece to what remains.
  for (size_t piece : {1u, 3u, 63u, 64u, 65u, 199u}) {
    Sha256 s;
    for (size_t at = 0; at < text.size(); at += piece) s.add(std::string_view(text).substr(at, piece));
    std::string hex;
    for (uint8_t b : s.digest()) hex += hexByte(b);
    EXPECT_EQ(hex, sha256Hex(text)) << piece;
  }
}

}  // namespace
}  // namespace oxel

/*
 * Checks the Blowfish class against known answers, working from hex text. Hex turns a literal into
 * bytes, and Be32 reads the two halves of an 8-byte block from those bytes as the words that
 * EncryptBlock and DecryptBlock change in place. The byte-buffer calls are then tied to the same
 * table by reordering one of its rows, and a last test covers the key of length zero.
 */
#include "platform/crypto/blowfish.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace tovix::platform::crypto {
namespace {

// Takes two digits per byte, so "0ACE" gives 0x0A, 0xCE. Empty text gives an empty vector, and an
// odd last digit is dropped because the loop needs a full pair. std::stoul throws when a pair does
// not start with a hex digit.
std::vector<std::uint8_t> Hex(const std::string& text) {
  std::vector<std::uint8_t> out;
  for (std::size_t i = 0; i + 1 < text.size(); i += 2) {
    out.push_back(static_cast<std::uint8_t>(std::stoul(text.substr(i, 2), nullptr, 16)));
  }
  return out;
}

// The caller must leave four bytes from `at` on, as nothing checks the range. Bytes 01 23 45 67
// give 0x01234567.
std::uint32_t Be32(const std::vector<std::uint8_t>& b, std::size_t at) {
  // The first byte is widened before its shift: a uint8_t promotes to int, and 0x80 or more
  // shifted by 24 would not fit a signed 32-bit int. The smaller shifts do fit.
  return (static_cast<std::uint32_t>(b[at]) << 24) | (b[at + 1] << 16) | (b[at + 2] << 8) |
         b[at + 3];
}

// Plain literals let the table be constexpr; each field is 16 hex digits, decoded by Hex only when
// a test uses it.
struct Vector {
  const char* key;
  const char* clear;
  const char* cipher;
};

// Eric Young's published ECB set with 8-byte keys; blocks are big-endian words there.
constexpr Vector kEcbVectors[] = {
    {"0000000000000000", "0000000000000000", "4EF997456198DD78"},
    {"FFFFFFFFFFFFFFFF", "FFFFFFFFFFFFFFFF", "51866FD5B85ECB8A"},
    {"3000000000000000", "1000000000000001", "7D856F9A613063F2"},
    {"1111111111111111", "1111111111111111", "2466DD878B963C9D"},
    {"0123456789ABCDEF", "1111111111111111", "61F9C3802281B096"},
    {"1111111111111111", "0123456789ABCDEF", "7D0CC630AFDA1EC7"},
    {"FEDCBA9876543210", "0123456789ABCDEF", "0ACEAB0FC6A0A28D"},
    {"7CA110454A1A6E57", "01A1D6D039776742", "59C68245EB05282B"},
    {"0131D9619DC1376E", "5CD54CA83DEF57DA", "B1B8CC0B250F09A0"},
    {"07A1133E4A0B2686", "0248D43806F67172", "1730E5778BEA1DA4"},
    {"3849674C2602319E", "51454B582DDF440A", "A25E7856CF2651EB"},
    {"04B915BA43FEB5B6", "42FD443059577FA2", "353882B109CE8F1A"},
    {"0113B970FD34F2CE", "059B5E0851CF143A", "48F4D0884C379918"},
    {"0170F175468FB5E6", "0756D8E0774761D2", "432193B78951FC98"},
    {"43297FAD38E373FE", "762514B829BF486A", "13F04154D69D1AE5"},
    {"07A7137045DA2A16", "3BDD119049372802", "2EEDDA93FFD39C79"},
    {"04689104C2FD3B2F", "26955F6835AF609A", "D887E0393C2DA6E3"},
    {"37D06BB516CB7546", "164D5E404F275232", "5F99D04F5B163969"},
    {"1F08260D1AC2465E", "6B056E18759F5CCA", "4A057A3B24D3977B"},
    {"584023641ABA6176", "004BD6EF09176062", "452031C1E4FADA8E"},
    {"025816164629B007", "480D39006EE762F2", "7555AE39F59B87BD"},
    {"49793EBC79B3258F", "437540C8698F3CFA", "53C55F9CB49FC019"},
    {"4FB05E1515AB73A7", "072D43A077075292", "7A8E7BFA937E89A3"},
    {"49E95D6D4CA229BF", "02FE55778117F12A", "CF9C5D7A4986ADB5"},
    {"018310DC409B26D6", "1D9D5C5018F728C2", "D1ABB290658BC778"},
    {"1C587F1C13924FEF", "305532286D6F295A", "55CB3774D13EF201"},
    {"0101010101010101", "0123456789ABCDEF", "FA34EC4847B268B2"},
    {"1F1F1F1F0E0E0E0E", "0123456789ABCDEF", "A790795108EA3CAE"},
    {"E0FEE0FEF1FEF1FE", "0123456789ABCDEF", "C39E072D9FAC631D"},
    {"0000000000000000", "FFFFFFFFFFFFFFFF", "014933E0CDAFF6E4"},
    {"FFFFFFFFFFFFFFFF", "0000000000000000", "F21E9A77B71C49BC"},
    {"0123456789ABCDEF", "0000000000000000", "245946885754369A"},
    {"FEDCBA9876543210", "FFFFFFFFFFFFFFFF", "6B5C5A9C5D9E0A5A"},
};

TEST(Blowfish, PublishedEcbVectorsEncipherAndDecipher) {
  for (const Vector& v : kEcbVectors) {
    // Names the row by its key in a failure message, since one loop runs them all.
    SCOPED_TRACE(v.key);
    const Blowfish cipher(Hex(v.key));
    const auto clear = Hex(v.clear);
    const auto expected = Hex(v.cipher);
    std::uint32_t l = Be32(clear, 0);
    std::uint32_t r = Be32(clear, 4);
    cipher.EncryptBlock(&l, &r);
    EXPECT_EQ(l, Be32(expected, 0));
    EXPECT_EQ(r, Be32(expected, 4));
    // Deciphers the words just produced, not the table's cipher text, so this step checks the
    // round trip.
    cipher.DecryptBlock(&l, &r);
    EXPECT_EQ(l, Be32(clear, 0));
    EXPECT_EQ(r, Be32(clear, 4));
  }
}

// The driver's byte order: each half is a little-endian word. Reversing the bytes of
// each half of a published vector therefore gives the same cipher in this order.
TEST(Blowfish, LittleEndianBlocksSwapTheBytesOfEachHalf) {
  const Blowfish cipher(Hex("FEDCBA9876543210"));
  // Two equal blocks and one spare byte, 17 bytes in all. The clear half 01234567 from the table
  // is written 67 45 23 01 here.
  std::vector<std::uint8_t> data = Hex("67452301EFCDAB8967452301EFCDAB89AA");
  cipher.EncryptLittleEndian(data);
  // The table's 0ACEAB0F becomes 0F AB CE 0A. Both blocks encipher alike, which shows that no
  // chaining carries over from one to the next.
  EXPECT_EQ(data, Hex("0FABCE0A8DA2A0C60FABCE0A8DA2A0C6AA"));  // partial block untouched
  cipher.DecryptLittleEndian(data);
  EXPECT_EQ(data, Hex("67452301EFCDAB8967452301EFCDAB89AA"));
}

TEST(Blowfish, EmptyKeyIsASingleZeroByte) {
  const std::uint8_t zero[1] = {0};
  std::uint32_t l1 = 1, r1 = 2, l2 = 1, r2 = 2;
  Blowfish(std::span<const std::uint8_t>()).EncryptBlock(&l1, &r1);
  Blowfish(zero).EncryptBlock(&l2, &r2);
  EXPECT_EQ(l1, l2);
  EXPECT_EQ(r1, r2);
}

}  // namespace
}  // namespace tovix::platform::crypto

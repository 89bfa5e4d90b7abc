#include "fg/custom_ops/regex_replace/pattern/byte_frequency.h"

#include <algorithm>
#include <array>

namespace fg {
namespace regex_replace_internal {
namespace {

// Per mille of English letters, 'a' to 'z'.
constexpr int kLetterPerMille[26] = {
    82, 15, 28, 43, 127, 22, 20, 61, 70, 2,  8,  40, 24,
    67, 75, 19, 1,  60,  63, 91, 28, 10, 24, 2,  20, 1};

// Shares in millionths: letters take most of a text, lower case far more
// than upper case, then spaces, digits and punctuation; control bytes are
// rare. Bytes at or above 0x80 are read as UTF-8: in text written in a
// non-Latin script every letter is a lead byte and a continuation byte,
// and a script's letters share one or two lead bytes (0xD0 and 0xD1 are
// 44% of Russian text) while their continuation bytes spread over 64
// values (1-5% each): a continuation byte, or a few, is the better one
// to look for, a lead byte the worst. Bytes UTF-8 never holds stay rare.
// The shares add up to just under 1, so that a class of all bytes but a
// few still looks commoner than the few.
constexpr std::array<int, 256> MakeShares() {
  std::array<int, 256> shares{};
  for (int b = 0; b < 256; ++b) shares[b] = 20;
  for (int b = 0x80; b <= 0xBF; ++b) shares[b] = 120;   // continuation
  for (int b = 0xC2; b <= 0xDF; ++b) shares[b] = 2400;  // lead of 2
  for (int b = 0xE0; b <= 0xEF; ++b) shares[b] = 2400;  // lead of 3
  for (int b = 0xF0; b <= 0xF4; ++b) shares[b] = 200;   // lead of 4
  for (int i = 0; i < 26; ++i) {
    shares['a' + i] = kLetterPerMille[i] * 620;
    shares['A' + i] = kLetterPerMille[i] * 30;
  }
  for (int b = '0'; b <= '9'; ++b) shares[b] = 3000;
  shares[' '] = 150000;
  shares['\n'] = 3000;
  shares['\t'] = 1000;
  shares['.'] = 9000;
  shares[','] = 9000;
  for (const char c : {'-', '/', ':', '\'', '"', '(', ')', '=', '&', '?'}) {
    shares[static_cast<unsigned char>(c)] = 2000;
  }
  // Rare in prose but common in identifiers (snake_case, source code,
  // field names), where it is a byte in a hundred or more: too common for
  // memchr's hits, each checked alone, to stay cheap.
  shares['_'] = 6000;
  return shares;
}

constexpr std::array<int, 256> kShares = MakeShares();

}  // namespace

double ByteShare(unsigned char byte) { return kShares[byte] * 1e-6; }

double SetShare(const ByteSet& set) {
  double share = 0;
  for (unsigned b = set.Contains(0) ? 0 : set.NextAfter(0); b < 256;
       b = set.NextAfter(static_cast<unsigned char>(b))) {
    share += ByteShare(static_cast<unsigned char>(b));
  }
  return std::min(share, 1.0);
}

double SequenceShare(const std::vector<ByteSet>& sets) {
  double share = 1;
  for (const ByteSet& set : sets) share *= SetShare(set);
  return share;
}

}  // namespace regex_replace_internal
}  // namespace fg

#include "fg/custom_ops/regex_replace/engines/common/block_byte_set.h"
#include "fg/custom_ops/regex_replace/engines/common/block_byte_set_pair.h"
#include "fg/custom_ops/regex_replace/engines/loops/window_byte_sets.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

namespace fg {
namespace regex_replace_internal {
namespace {

#ifdef FG_REGEX_REPLACE_SSE2

ByteSet BytesOf(const std::string& bytes) {
  ByteSet set;
  for (char c : bytes) set.Add(static_cast<unsigned char>(c));
  return set;
}

ByteSet Range(unsigned first, unsigned last) {
  ByteSet set;
  for (unsigned b = first; b <= last; ++b)
    set.Add(static_cast<unsigned char>(b));
  return set;
}

// Word characters of "C", and of Latin-1 (letters 0xC0-0xFF but for the
// signs 0xD7 and 0xF7, and the letters 0xAA, 0xB5 and 0xBA).
ByteSet AsciiWord() {
  ByteSet set = Range('0', '9');
  set.AddAll(Range('A', 'Z'));
  set.AddAll(Range('a', 'z'));
  set.Add('_');
  return set;
}
ByteSet Latin1Word() {
  ByteSet set = AsciiWord();
  set.AddAll(Range(0xc0, 0xff));
  for (unsigned b : {0xaau, 0xb5u, 0xbau})
    set.Add(static_cast<unsigned char>(b));
  ByteSet signs = BytesOf("\xd7\xf7");
  ByteSet without;
  for (unsigned b = 0; b < 256; ++b) {
    if (set.Contains(b) && !signs.Contains(b)) without.Add(b);
  }
  return without;
}

// Every byte value, in blocks of 16, through each way the set allows.
void ExpectSameMembers(const ByteSet& set, const char* name) {
  const BlockByteSet block(set);
  for (unsigned first = 0; first < 256; first += 16) {
    alignas(16) unsigned char bytes[16];
    unsigned expected = 0;
    for (unsigned i = 0; i < 16; ++i) {
      // Shuffled within the block, so that neighbours differ.
      bytes[i] = static_cast<unsigned char>(first + ((i * 7) & 15));
      if (set.Contains(bytes[i])) expected |= 1u << i;
    }
    const __m128i loaded =
        _mm_load_si128(reinterpret_cast<const __m128i*>(bytes));
    if (block.ranges_usable()) {
      EXPECT_EQ(block.MembersByRanges(loaded), expected)
          << name << " " << first;
    }
    if (block.nibbles_usable() && CpuHasSsse3()) {
      EXPECT_EQ(block.MembersByNibbles(loaded), expected)
          << name << " " << first;
    }
  }
}

TEST(BlockByteSetTest, AgreesWithTheSetOnEveryByte) {
  const ByteSet stop_word_starts = BytesOf("afiotw");
  const ByteSet icase_starts = BytesOf("afiotwAFIOTW");
  ExpectSameMembers(ByteSet(), "empty");
  ExpectSameMembers(ByteSet().Complement(), "full");
  ExpectSameMembers(BytesOf("\x80"), "one high byte");
  ExpectSameMembers(stop_word_starts, "stop-word starts");
  ExpectSameMembers(icase_starts, "icase starts");
  ExpectSameMembers(AsciiWord(), "ASCII word");
  ExpectSameMembers(AsciiWord().Complement(), "ASCII non-word");
  ExpectSameMembers(Latin1Word(), "Latin-1 word");
  ExpectSameMembers(Latin1Word().Complement(), "Latin-1 non-word");
  std::mt19937 random(7);
  for (int i = 0; i < 200; ++i) {
    ByteSet set;
    const int members = std::uniform_int_distribution<int>(1, 40)(random);
    for (int m = 0; m < members; ++m)
      set.Add(static_cast<unsigned char>(random()));
    ExpectSameMembers(set, "random");
  }
}

// The sets the stop-word loop needs are served by both ways; a set with too
// many runs and low-nibble patterns by neither.
TEST(BlockByteSetTest, ServesWordSetsAndKnowsWhereItCannot) {
  for (const ByteSet& set : {BytesOf("afiotw"), AsciiWord().Complement(),
                             Latin1Word().Complement()}) {
    const BlockByteSet block(set);
    EXPECT_TRUE(block.nibbles_usable());
  }
  EXPECT_TRUE(BlockByteSet(AsciiWord().Complement()).ranges_usable());
  // 0x00, 0x11, ..., 0xFF: sixteen runs, sixteen low-nibble patterns.
  ByteSet diagonal;
  for (unsigned h = 0; h < 16; ++h)
    diagonal.Add(static_cast<unsigned char>(h * 0x11));
  const BlockByteSet block(diagonal);
  EXPECT_FALSE(block.ranges_usable());
  EXPECT_FALSE(block.nibbles_usable());
}

// The pair's one pair of shuffles answers for both sets on every byte, where
// their groups fit together: word characters beside the first bytes of a
// word list (in one case or both), a set beside the complement of another,
// and random pairs; the pairs that do not fit say so.
TEST(BlockByteSetPairTest, AgreesWithBothSetsOnEveryByte) {
  if (!CpuHasSsse3()) GTEST_SKIP() << "the pair needs SSSE3";
  const auto expect_same = [](const ByteSet& first, const ByteSet& second,
                              const char* name) {
    const BlockByteSetPair pair(first, second);
    if (!pair.usable()) return false;
    for (unsigned base = 0; base < 256; base += 16) {
      alignas(16) unsigned char bytes[16];
      unsigned expected_first = 0;
      unsigned expected_second = 0;
      for (unsigned i = 0; i < 16; ++i) {
        bytes[i] = static_cast<unsigned char>(base + ((i * 7) & 15));
        if (first.Contains(bytes[i])) expected_first |= 1u << i;
        if (second.Contains(bytes[i])) expected_second |= 1u << i;
      }
      unsigned got_first;
      unsigned got_second;
      pair.Members(_mm_load_si128(reinterpret_cast<const __m128i*>(bytes)),
                   &got_first, &got_second);
      EXPECT_EQ(got_first, expected_first) << name << " " << base;
      EXPECT_EQ(got_second, expected_second) << name << " " << base;
    }
    return true;
  };
  EXPECT_TRUE(expect_same(AsciiWord(), BytesOf("afiotw"), "stop words"));
  EXPECT_TRUE(
      expect_same(AsciiWord(), BytesOf("afiotwAFIOTW"), "icase stop words"));
  EXPECT_TRUE(expect_same(AsciiWord(), BytesOf("iefwrcs"), "keywords"));
  EXPECT_TRUE(expect_same(AsciiWord(), ByteSet(), "no first bytes"));
  EXPECT_TRUE(expect_same(BytesOf("afiotw").Complement(), AsciiWord(),
                          "a complement first"));
  // Latin-1 word characters take eight groups alone, their complement as
  // many: with any first bytes beside them, neither fits.
  EXPECT_FALSE(expect_same(Latin1Word(), BytesOf("afiotw"), "Latin-1"));
  std::mt19937 random(11);
  int usable = 0;
  for (int i = 0; i < 300; ++i) {
    ByteSet sets[2];
    for (ByteSet& set : sets) {
      const int members = std::uniform_int_distribution<int>(0, 12)(random);
      for (int m = 0; m < members; ++m)
        set.Add(static_cast<unsigned char>(random()));
      if (random() % 4 == 0) set = set.Complement();
    }
    usable += expect_same(sets[0], sets[1], "random");
  }
  EXPECT_GT(usable, 0);
}

// Members inlines only into a function compiled for AVX2.
__attribute__((target("avx2"))) void WindowMembers(const WindowByteSets& sets,
                                                   const char* at,
                                                   uint32_t* first,
                                                   uint32_t* second) {
  sets.Members(at, first, second);
}

// The bitmaps serve any two sets, on every byte, at every offset of a
// 32-byte block: those the pair serves, and those it cannot (Latin-1 word
// characters beside first bytes, sets of sixteen low-nibble patterns),
// empty and full sets and random pairs.
TEST(WindowByteSetsTest, AgreesWithBothSetsOnEveryByte) {
  if (!__builtin_cpu_supports("avx2")) GTEST_SKIP() << "the sets need AVX2";
  ByteSet diagonal;
  for (unsigned h = 0; h < 16; ++h)
    diagonal.Add(static_cast<unsigned char>(h * 0x11));
  struct Pair {
    ByteSet first;
    ByteSet second;
    const char* name;
  };
  std::vector<Pair> pairs = {
      {AsciiWord(), BytesOf("afiotw"), "stop words"},
      {AsciiWord(), BytesOf("afiotwAFIOTW"), "icase stop words"},
      {Latin1Word(), BytesOf("afiotw\xe0\xe9"), "Latin-1"},
      {Latin1Word().Complement(), diagonal, "a complement, a diagonal"},
      {ByteSet(), ByteSet().Complement(), "empty, full"},
  };
  std::mt19937 random(13);
  for (int i = 0; i < 100; ++i) {
    ByteSet sets[2];
    for (ByteSet& set : sets) {
      const int members = std::uniform_int_distribution<int>(0, 120)(random);
      for (int m = 0; m < members; ++m)
        set.Add(static_cast<unsigned char>(random()));
    }
    pairs.push_back({sets[0], sets[1], "random"});
  }
  for (const Pair& pair : pairs) {
    const WindowByteSets sets(pair.first, pair.second);
    for (unsigned base = 0; base < 256; base += 32) {
      char bytes[32];
      uint32_t expected_first = 0;
      uint32_t expected_second = 0;
      for (unsigned i = 0; i < 32; ++i) {
        const unsigned char byte =
            static_cast<unsigned char>(base + ((i * 13) & 31));
        bytes[i] = static_cast<char>(byte);
        if (pair.first.Contains(byte)) expected_first |= uint32_t{1} << i;
        if (pair.second.Contains(byte)) expected_second |= uint32_t{1} << i;
      }
      uint32_t got_first;
      uint32_t got_second;
      WindowMembers(sets, bytes, &got_first, &got_second);
      EXPECT_EQ(got_first, expected_first) << pair.name << " " << base;
      EXPECT_EQ(got_second, expected_second) << pair.name << " " << base;
    }
  }
}

#endif  // FG_REGEX_REPLACE_SSE2

}  // namespace
}  // namespace regex_replace_internal
}  // namespace fg

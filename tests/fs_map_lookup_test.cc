// fs_map key hashing (getHash) and lookup by key hash (count, operator[],
// at).
#include <algorithm>
#include <climits>
#include <numeric>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "absl/hash/hash.h"
#include "featurestore/type/fs_map.h"
#include "gtest/gtest.h"

namespace {

using featurestore::type::fs_map;
using std::string_view;

// Equals 2^32 + 5, so its low 32 bits are 5: any lookup that narrowed a hash to 32 bits would
// wrongly find key 5.
constexpr long kBeyond32Bits = (1L << 32) + 5;

// Looks hash up through all three members and checks they agree: found with
// value `expected`, or (for nullopt) not found.
template <class Map, class V>
void ExpectLookup(const Map& map, long hash, const std::optional<V>& expected) {
  SCOPED_TRACE("hash " + std::to_string(hash));
  if (expected) {
    EXPECT_EQ(map.count(hash), 1u);
    // On this const map, operator[] yields a std::optional, so its presence is checked before the
    // value is compared.
    const std::optional<V> value = map[hash];
    ASSERT_TRUE(value.has_value());
    EXPECT_EQ(*value, *expected);
    EXPECT_EQ(map.at(hash), *expected);
  } else {
    EXPECT_EQ(map.count(hash), 0u);
    EXPECT_FALSE(map[hash].has_value());
    // at must throw std::out_of_range with exactly this message; if it returns instead,
    // ADD_FAILURE records that.
    try {
      map.at(hash);
      ADD_FAILURE() << "at did not throw";
    } catch (const std::out_of_range& e) {
      EXPECT_STREQ(e.what(), "Key not found");
    }
  }
}

// --- integer keys ------------------------------------------------------------

template <class K>
class FsMapIntegerKeyTest : public ::testing::Test {
 protected:
  using Map = fs_map<K, int>;
  // -1 and -5 sort before 0; 7 is stored twice.
  const std::vector<long> keys_ = {-5, -1, 0, 5, 7, 7, 1000};
  const std::vector<int> values_ = {0, 10, 20, 30, 40, 50, 60};
  // Keys and values are parallel arrays matched by position; the keys are long hashes even when K
  // is int, and they ascend. Key 7 sits at positions 4 and 5, holding values 40 and 50.
  const Map map_{keys_.data(), keys_.size(), values_.data()};
};

using IntegerKeys = ::testing::Types<int, long>;
// Each typed test runs once with int keys and once with long keys.
TYPED_TEST_SUITE(FsMapIntegerKeyTest, IntegerKeys);

TYPED_TEST(FsMapIntegerKeyTest, HashIsTheKeyWidenedNeverNarrowed) {
  using Map = typename TestFixture::Map;
  EXPECT_EQ(Map::getHash(5), 5L);
  EXPECT_EQ(Map::getHash(5L), 5L);
  EXPECT_EQ(Map::getHash(-1), -1L);
  EXPECT_EQ(Map::getHash(INT_MIN), static_cast<long>(INT_MIN));
  EXPECT_EQ(Map::getHash(kBeyond32Bits), kBeyond32Bits);
  // Even with K = int, values outside the 32-bit range come back whole, as LONG_MIN and
  // kBeyond32Bits show.
  EXPECT_EQ(Map::getHash(LONG_MIN), LONG_MIN);
}

TYPED_TEST(FsMapIntegerKeyTest, FindsExactlyTheStoredHashes) {
  using Map = typename TestFixture::Map;
  const struct {
    long hash;
    std::optional<int> value;
  } probes[] = {
      {Map::getHash(-5), 0},
      {Map::getHash(-1), 10},
      {Map::getHash(0), 20},
      {Map::getHash(5), 30},
      {Map::getHash(5L), 30},
      {Map::getHash(7), 40},  // stored twice: the lower position wins
      {Map::getHash(1000L), 60},
      {Map::getHash(-6), std::nullopt},  // below the smallest
      {Map::getHash(1001), std::nullopt},  // above the largest
      {Map::getHash(6), std::nullopt},  // between two stored keys
      {Map::getHash(kBeyond32Bits), std::nullopt},  // 5 in its low 32 bits
      {LONG_MIN, std::nullopt},
      {LONG_MAX, std::nullopt},
  };
  for (const auto& probe : probes) {
    ExpectLookup(this->map_, probe.hash, probe.value);
  }
}

TYPED_TEST(FsMapIntegerKeyTest, TextKeysAreRefusedWithoutBeingRead) {
  using Map = typename TestFixture::Map;
  // Runs the call and requires std::invalid_argument with this message; a call that returns counts
  // as a failure.
  const auto expect_refused = [](auto&& hash_call) {
    try {
      hash_call();
      ADD_FAILURE() << "getHash accepted a text key";
    } catch (const std::invalid_argument& e) {
      EXPECT_STREQ(e.what(), "Key should be int32_t or size_t");
    }
  };
  expect_refused([] { Map::getHash(std::string("5")); });
  expect_refused([] { Map::getHash(string_view("5")); });
  expect_refused([] { Map::getHash("5"); });
  // A null pointer gets the same refusal as the texts above; the test passing shows the text
  // behind it is never read.
  expect_refused([] { Map::getHash(static_cast<const char*>(nullptr)); });
  expect_refused([] { Map::getHash(std::string()); });
}

TYPED_TEST(FsMapIntegerKeyTest, EmptyMapFindsNothing) {
  using Map = typename TestFixture::Map;
  // Size 0 with null arrays: every lookup must report not found.
  const Map empty(nullptr, 0, static_cast<const int*>(nullptr));
  for (long hash : {0L, -1L, 5L}) ExpectLookup(empty, hash, std::optional<int>());
}

TEST(FsMapSearchTest, EveryStoredKeyFoundAtEverySize) {
  // Keys 0, 2, 4, ...: each even probe up to the last key is found, every
  // odd probe and every probe outside the range is not.
  for (unsigned long size = 0; size <= 33; ++size) {
    SCOPED_TRACE("size " + std::to_string(size));
    std::vector<long> keys(size);
    std::vector<long> values(size);
    for (unsigned long i = 0; i < size; ++i) {
      keys[i] = 2 * static_cast<long>(i);
      values[i] = 100 + static_cast<long>(i);
    }
    const fs_map<long, long> map(keys.data(), size, values.data());
    // For size 3 (keys 0, 2, 4 and values 100, 101, 102), probe 4 expects 100 + 4 / 2 = 102, while
    // probes -2, -1, 1, 3, 5 and 6 expect not found. Sizes 0 through 33 cover empty, one-key, odd
    // and even counts.
    for (long probe = -2; probe <= 2 * static_cast<long>(size); ++probe) {
      const bool stored = probe >= 0 && probe % 2 == 0 &&
                          probe < 2 * static_cast<long>(size);
      ExpectLookup(map, probe,
                   stored ? std::optional<long>(100 + probe / 2)
                          : std::nullopt);
    }
  }
}

TEST(FsMapSearchTest, RepeatedHashFindsItsLowestPosition) {
  // Every key is 3, so the lookup must return the value at position 0, which is 0.
  const std::vector<long> keys = {3, 3, 3, 3, 3};
  const std::vector<int> values = {0, 1, 2, 3, 4};
  const fs_map<int, int> map(keys.data(), keys.size(), values.data());
  ExpectLookup(map, 3, std::optional<int>(0));
}

// --- text keys ---------------------------------------------------------------

long TextHash(string_view text) {
  // The reference hash: absl::Hash of the string_view, cast to long. getHash results are compared
  // against it, and the fixture stores it as each key.
  return static_cast<long>(absl::Hash<string_view>{}(text));
}

// A text-keyed map over its own arrays, entries ordered by key hash; each
// entry's value is the index of its text in `texts`.
class FsMapTextKeyTest : public ::testing::Test {
 protected:
  FsMapTextKeyTest() {
    std::vector<std::size_t> order(texts_.size());
    std::iota(order.begin(), order.end(), 0);
    // Indexes are sorted instead of texts, so each value can stay the text's index in texts_ while
    // the keys come out in ascending hash order.
    std::sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
      return TextHash(texts_[a]) < TextHash(texts_[b]);
    });
    // offsets_ starts at 0 and gains the end of each text, so the k-th entry in hash order spans
    // text_bytes_[offsets_[k], offsets_[k+1]).
    offsets_.push_back(0);
    for (std::size_t i : order) {
      keys_.push_back(TextHash(texts_[i]));
      int_values_.push_back(static_cast<int>(i));
      text_bytes_.insert(text_bytes_.end(), texts_[i].begin(), texts_[i].end());
      offsets_.push_back(static_cast<unsigned int>(text_bytes_.size()));
    }
  }

  // Indexes 1 to 5 hold decimal forms that IntegerKeysFindTheirDecimalText looks up by number; the
  // last text holds a NUL byte and is 10 bytes long.
  const std::vector<std::string> texts_ = {
      "",
      "42",
      "-7",
      "0",
      "-2147483648",
      "9223372036854775807",
      "a key text longer than sixteen bytes",
      std::string(1500, 'k') + " longer than one KiB",
      std::string("nul\0inside", 10),
  };
  std::vector<long> keys_;
  std::vector<int> int_values_;
  std::vector<unsigned char> text_bytes_;
  std::vector<unsigned int> offsets_;
};

using TextIntMap = fs_map<string_view, int>;
using TextTextMap = fs_map<string_view, string_view>;

TEST_F(FsMapTextKeyTest, EveryOverloadOfTheSameKeyHashesAlike) {
  const long hash = TextHash("42");
  EXPECT_EQ(TextIntMap::getHash(42), hash);
  EXPECT_EQ(TextIntMap::getHash(42L), hash);
  EXPECT_EQ(TextIntMap::getHash(std::string("42")), hash);
  EXPECT_EQ(TextIntMap::getHash(string_view("42")), hash);
  EXPECT_EQ(TextIntMap::getHash("42"), hash);
  // Integers hash as their decimal form.
  EXPECT_EQ(TextIntMap::getHash(INT_MIN), TextHash("-2147483648"));
  EXPECT_EQ(TextIntMap::getHash(LONG_MAX), TextHash("9223372036854775807"));
  EXPECT_EQ(TextIntMap::getHash(0), TextHash("0"));
  EXPECT_EQ(TextIntMap::getHash(-7L), TextHash("-7"));
  // std::string and string_view hash every byte, a NUL included.
  const std::string with_nul("nul\0inside", 10);
  EXPECT_EQ(TextIntMap::getHash(with_nul), TextHash(with_nul));
  // c_str() stops at the first NUL, so the const char* overload hashes only "nul".
  EXPECT_EQ(TextIntMap::getHash(with_nul.c_str()), TextHash("nul"));
  // The value kind does not matter.
  EXPECT_EQ(TextTextMap::getHash("42"), hash);
}

TEST_F(FsMapTextKeyTest, EveryStoredTextIsFoundInBothForms) {
  const TextIntMap typed(keys_.data(), keys_.size(), int_values_.data());
  // The packed form takes its values from text_bytes_, sliced by offsets_, and its lookups yield
  // string_view.
  const TextTextMap packed(keys_.data(), keys_.size(), text_bytes_.data(),
                           offsets_.data());
  for (std::size_t i = 0; i < texts_.size(); ++i) {
    SCOPED_TRACE("text #" + std::to_string(i));
    const long hash = TextIntMap::getHash(string_view(texts_[i]));
    ExpectLookup(typed, hash, std::optional<int>(static_cast<int>(i)));
    ExpectLookup(packed, hash, std::optional<string_view>(texts_[i]));
    // The std::string overload must give the same hash as the string_view overload.
    EXPECT_EQ(TextIntMap::getHash(texts_[i]), hash);
  }
}

TEST_F(FsMapTextKeyTest, IntegerKeysFindTheirDecimalText) {
  const TextIntMap map(keys_.data(), keys_.size(), int_values_.data());
  // Each value is the text's index in texts_: "42" is 1, "-7" is 2, "0" is 3, INT_MIN's text is 4
  // and LONG_MAX's is 5.
  EXPECT_EQ(map.at(TextIntMap::getHash(42)), 1);
  EXPECT_EQ(map.at(TextIntMap::getHash(42L)), 1);
  EXPECT_EQ(map.at(TextIntMap::getHash(-7)), 2);
  EXPECT_EQ(map.at(TextIntMap::getHash(0L)), 3);
  EXPECT_EQ(map.at(TextIntMap::getHash(INT_MIN)), 4);
  EXPECT_EQ(map.at(TextIntMap::getHash(LONG_MAX)), 5);
}

TEST_F(FsMapTextKeyTest, NearMissesAreNotFound) {
  const TextIntMap map(keys_.data(), keys_.size(), int_values_.data());
  // Each miss differs from a stored text only by a leading zero, a sign, a space, a missing digit
  // or a trailing NUL, or is a prefix of the NUL text; "-0" is not "0".
  const string_view misses[] = {"042", "+42", "42 ", " 42", "4",
                                string_view("42\0", 3), "nul", "-0"};
  for (string_view miss : misses) {
    ExpectLookup(map, TextIntMap::getHash(miss), std::optional<int>());
  }
  // 420 hashes as the text "420", which is not stored.
  ExpectLookup(map, TextIntMap::getHash(420), std::optional<int>());
}

TEST_F(FsMapTextKeyTest, EmptyTextIsAKeyLikeAnyOther) {
  const TextIntMap map(keys_.data(), keys_.size(), int_values_.data());
  EXPECT_EQ(TextIntMap::getHash(""), TextHash(""));
  EXPECT_EQ(TextIntMap::getHash(std::string()), TextHash(""));
  // The empty text is stored at index 0, so it is found with value 0.
  ExpectLookup(map, TextIntMap::getHash(""), std::optional<int>(0));
}

TEST(FsMapTextKeyNullTest, NullTextIsRefused) {
  try {
    // Only the exception type is checked here, not its message.
    TextIntMap::getHash(static_cast<const char*>(nullptr));
    ADD_FAILURE() << "getHash accepted a null text";
  } catch (const std::invalid_argument&) {
  }
}

TEST(FsMapTextKeyNullTest, EmptyTextKeyedMapFindsNothing) {
  // Size 0 with every array null: even the empty text is not found.
  const TextTextMap empty(nullptr, 0, nullptr, nullptr);
  ExpectLookup(empty, TextTextMap::getHash(""), std::optional<string_view>());
  ExpectLookup(empty, TextTextMap::getHash("42"), std::optional<string_view>());
}

}  // namespace

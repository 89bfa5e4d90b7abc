// fs_map construction and access by position, over all fifteen
// instantiations and both construction forms.
#include <climits>
#include <cstring>
#include <limits>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "featurestore/type/fs_map.h"
#include "gtest/gtest.h"

namespace {

using featurestore::type::fs_map;
using std::string_view;

// Returns six samples per value type, one for each entry of kKeys, so position i of every map
// pairs kKeys[i] with SampleValues<V>()[i]. For float and double, numeric_limits::min() is the
// smallest positive normal value, not the most negative one.
template <class V>
std::vector<V> SampleValues() {
  if constexpr (std::is_same_v<V, string_view>) {
    // Empty entries first, in the middle and last; one with a NUL inside.
    return {"", "a", string_view("x\0y", 3), "", "two words", ""};
  } else if constexpr (std::is_same_v<V, int>) {
    return {INT_MIN, -1, 0, 42, 7, INT_MAX};
  } else if constexpr (std::is_same_v<V, long>) {
    return {LONG_MIN, -1, 0, 1L << 40, 7, LONG_MAX};
  } else {
    return {V(-1.5), V(0), V(3.25), V(1e30), std::numeric_limits<V>::min(),
            std::numeric_limits<V>::max()};
  }
}

// Key hashes in ascending order; -1 is what an int key -1 is stored as.
const std::vector<long> kKeys = {LONG_MIN, -1, 0, 5, 1L << 40, LONG_MAX};

// Owns every array a map of one instantiation borrows, in both forms.
template <class V>
struct MapArrays {
  // For text, the views are appended to bytes one after another and the running end is recorded
  // after each, giving size+1 offsets where entry i spans [offsets[i], offsets[i+1]); the samples
  // give offsets 0,0,1,4,4,13,13.
  MapArrays() : values(SampleValues<V>()) {
    if constexpr (std::is_same_v<V, string_view>) {
      offsets.push_back(0);
      for (string_view v : values) {
        bytes.insert(bytes.end(), v.begin(), v.end());
        offsets.push_back(static_cast<unsigned int>(bytes.size()));
      }
      // packed is taken only after every insert, because an insert can reallocate bytes and move
      // its storage.
      packed = bytes.data();
    } else {
      // One leading byte, so the packed numbers are not aligned for V.
      bytes.resize(1 + values.size() * sizeof(V));
      // memcpy writes the numbers byte by byte into the misaligned place, which a store through a
      // V pointer could not do without undefined behaviour.
      std::memcpy(bytes.data() + 1, values.data(), values.size() * sizeof(V));
      packed = bytes.data() + 1;
      // Numeric maps never read offsets; make any read visible.
      offsets.assign(values.size() + 1, 0xFFFFFFF0u);
    }
  }

  // values is both the expected result and the typed form's value array; maps borrow it, so a map
  // must not outlive this object.
  std::vector<V> values;
  std::vector<unsigned char> bytes;
  // Points into bytes and stays valid only while bytes is not resized.
  const unsigned char* packed = nullptr;
  std::vector<unsigned int> offsets;
};

// Bundles key and value type so one typed suite can be parameterised by both.
template <class K, class V>
struct MapCase {
  using Map = fs_map<K, V>;
  using Value = V;
};

// Each test gets its own arrays_; Typed and Packed build maps over the same kKeys and samples, so
// both forms must give identical results.
template <class Case>
class FsMapPositionTest : public ::testing::Test {
 protected:
  using Map = typename Case::Map;
  using V = typename Case::Value;

  // The typed form passes the V array itself and no offsets.
  Map Typed() const {
    return Map(kKeys.data(), kKeys.size(), arrays_.values.data());
  }
  // Numeric instantiations receive the 0xFFFFFFF0u offsets here, so a numeric map that consulted
  // them would not read the expected samples.
  Map Packed() const {
    return Map(kKeys.data(), kKeys.size(), arrays_.packed,
               arrays_.offsets.data());
  }

  // Every entry of map reads back as the sample at its position.
  void ExpectAllEntries(const Map& map) const {
    // ASSERT stops the test on a wrong size; the loop would otherwise index kKeys past its end.
    ASSERT_EQ(map.size(), kKeys.size());
    for (unsigned long i = 0; i < map.size(); ++i) {
      SCOPED_TRACE("position " + std::to_string(i));
      EXPECT_EQ(map.getKey(i), kKeys[i]);
      // getValue returns an optional and getValueAt the value itself; both paths are compared
      // against the same sample.
      const std::optional<V> value = map.getValue(i);
      ASSERT_TRUE(value.has_value());
      EXPECT_EQ(*value, arrays_.values[i]);
      EXPECT_EQ(map.getValueAt(i), arrays_.values[i]);
    }
  }

  MapArrays<V> arrays_;
};

using AllMaps = ::testing::Types<
    MapCase<string_view, string_view>, MapCase<string_view, int>,
    MapCase<string_view, long>, MapCase<string_view, float>,
    MapCase<string_view, double>, MapCase<int, int>, MapCase<int, long>,
    MapCase<int, float>, MapCase<int, double>, MapCase<int, string_view>,
    MapCase<long, float>, MapCase<long, double>, MapCase<long, int>,
    MapCase<long, long>, MapCase<long, string_view>>;
TYPED_TEST_SUITE(FsMapPositionTest, AllMaps);

TYPED_TEST(FsMapPositionTest, TypedFormReadsEveryEntry) {
  this->ExpectAllEntries(this->Typed());
}

TYPED_TEST(FsMapPositionTest, PackedFormReadsEveryEntry) {
  this->ExpectAllEntries(this->Packed());
}

// Uses the indexes size, size+1 and ULONG_MAX, the largest value the index type holds. A missing
// throw is reported by ADD_FAILURE, and an exception of another type escapes and fails the test.
// The final full read shows a rejected lookup leaves the map unchanged.
TYPED_TEST(FsMapPositionTest, IndexAtOrBeyondSizeThrowsAndMapStaysUsable) {
  const auto map = this->Packed();
  for (unsigned long i : {map.size(), map.size() + 1, ULONG_MAX}) {
    SCOPED_TRACE("index " + std::to_string(i));
    try {
      map.getKey(i);
      ADD_FAILURE() << "getKey did not throw";
    } catch (const std::out_of_range& e) {
      EXPECT_STREQ(e.what(), "Key index out of range");
    }
    try {
      map.getValue(i);
      ADD_FAILURE() << "getValue did not throw";
    } catch (const std::out_of_range& e) {
      EXPECT_STREQ(e.what(), "Key index out of range");
    }
  }
  this->ExpectAllEntries(map);
}

TYPED_TEST(FsMapPositionTest, EmptyMapHasNoPositionZero) {
  using Map = typename TestFixture::Map;
  using V = typename TestFixture::V;
  // The cast gives the third argument the type const V*, the typed form's value pointer, instead
  // of a bare nullptr.
  const Map typed(nullptr, 0, static_cast<const V*>(nullptr));
  const Map packed(nullptr, 0, nullptr, nullptr);
  // With every array null, index 0 must be rejected from the size alone in both forms.
  for (const Map* map : {&typed, &packed}) {
    EXPECT_EQ(map->size(), 0u);
    EXPECT_THROW(map->getKey(0), std::out_of_range);
    EXPECT_THROW(map->getValue(0), std::out_of_range);
  }
}

// The copy in the inner scope and the heap copy are both destroyed before the original is read
// again, so a destructor that released the borrowed arrays would make the last check read freed
// memory.
TYPED_TEST(FsMapPositionTest, CopiesShareTheArraysAndFreeNothing) {
  using Map = typename TestFixture::Map;
  const Map original = this->Packed();
  {
    const Map copy = original;
    this->ExpectAllEntries(copy);
  }
  auto heap_copy = std::make_unique<Map>(original);
  heap_copy.reset();  // destroyed through the virtual destructor
  this->ExpectAllEntries(original);
}

// --- text values -----------------------------------------------------------

TEST(FsMapTextValuesTest, PackedValuesPointIntoTheBuffer) {
  const long keys[4] = {1, 2, 3, 4};
  const unsigned char data[] = "abcdef";
  // Entry 0 empty at the start, entry 2 empty in the middle, entry 3 runs to
  // offsets[size].
  const unsigned int offsets[5] = {0, 0, 3, 3, 6};
  const fs_map<int, string_view> map(keys, 4, data, offsets);
  const char* base = reinterpret_cast<const char*>(data);
  const struct {
    unsigned long i;
    std::size_t begin, length;
  } expected[] = {{0, 0, 0}, {1, 0, 3}, {2, 3, 0}, {3, 3, 3}};
  for (const auto& e : expected) {
    SCOPED_TRACE("position " + std::to_string(e.i));
    const string_view value = map.getValueAt(e.i);
    // Compares addresses, not contents, so the view must point into data rather than into a copy.
    EXPECT_EQ(value.data(), base + e.begin);
    EXPECT_EQ(value.size(), e.length);
    EXPECT_EQ(map.getValue(e.i)->data(), base + e.begin);
  }
}

TEST(FsMapTextValuesTest, LengthIsTheOffsetDifferenceIn32Bits) {
  // Decreasing offsets break the builder's promise; the length still comes
  // from 32-bit arithmetic. Only the size of the view is inspected.
  const long keys[1] = {0};
  const unsigned char data[1] = {0};
  const unsigned int offsets[2] = {1, 0};
  const fs_map<long, string_view> map(keys, 1, data, offsets);
  // The length is offsets[1] - offsets[0] = 0 - 1 in unsigned 32-bit arithmetic, which wraps to
  // 0xFFFFFFFF; data has one byte, so the view's contents are never read.
  EXPECT_EQ(map.getValueAt(0).size(), 0xFFFFFFFFu);
}

TEST(FsMapTextValuesTest, TypedFormReadsTheArrayOfViews) {
  const std::string storage = "first second";
  const long keys[3] = {-2, 0, 2};
  const string_view values[3] = {string_view(storage).substr(0, 5), "",
                                 string_view(storage).substr(6)};
  const fs_map<string_view, string_view> map(keys, 3, values);
  for (unsigned long i = 0; i < 3; ++i) {
    // Both the address and the size must match, so the returned view is the stored view and not a
    // copy of its characters.
    EXPECT_EQ(map.getValueAt(i).data(), values[i].data());
    EXPECT_EQ(map.getValueAt(i).size(), values[i].size());
    EXPECT_EQ(*map.getValue(i), values[i]);
  }
}

// getKey returns the stored long hash as it is: the int map gives back -1, and the text map gives
// back the value getHash produced.
TEST(FsMapKeysTest, GetKeyReturnsTheStoredHashUnchanged) {
  const long keys[2] = {-1, 3};
  const int values[2] = {10, 30};
  const fs_map<int, int> ints(keys, 2, values);
  EXPECT_EQ(ints.getKey(0), -1L);

  const long text_hash = fs_map<string_view, int>::getHash("some key");
  const long text_keys[1] = {text_hash};
  const fs_map<string_view, int> texts(text_keys, 1, values);
  EXPECT_EQ(texts.getKey(0), text_hash);
}

}  // namespace

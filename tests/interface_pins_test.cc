// Pins the parts of the binary interface that a host compiles against: the
// order of the variant alternatives, the signatures and vtable slots of
// fg::IFeatureOP, the entry point types and the fs_map object layout.
// Almost everything here is checked at compile time; a reordering fails the
// build of this file.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

#include "absl/container/flat_hash_map.h"
#include "featurestore/type/fs_map_instances.h"
#include "fg/feature_op.h"
#include "fg/feature_value.h"
#include "fg/op_registry.h"
#include "gtest/gtest.h"

namespace {

using absl::flat_hash_map;
using featurestore::type::fs_map;
using std::optional;
using std::pair;
using std::string;
using std::string_view;
using std::vector;

// ---------------------------------------------------------------------------
// Variant order. Each line: FeatureValue index, BatchFeatureValue index (the
// column holding std::vector of that alternative), alternative.

template <std::size_t I, class T>
constexpr bool kRowIs =
    std::is_same_v<std::variant_alternative_t<I, FeatureValue>, T>;
// The batch column of an alternative holds a std::vector of the row alternative.
template <std::size_t I, class T>
constexpr bool kBatchIs =
    std::is_same_v<std::variant_alternative_t<I, BatchFeatureValue>,
                   vector<T>>;

// Takes the type through __VA_ARGS__ because types such as flat_hash_map<string, int> contain
// commas that would otherwise split the macro argument; each assert message names the index that
// moved.
#define PIN(row, batch, ...)                                              \
  static_assert(kRowIs<row, __VA_ARGS__>, "FeatureValue index " #row);    \
  static_assert(kBatchIs<batch, __VA_ARGS__>,                             \
                "BatchFeatureValue index " #batch)
// Used for a row alternative that has no batch column.
#define PIN_ROW_ONLY(row, ...) \
  static_assert(kRowIs<row, __VA_ARGS__>, "FeatureValue index " #row)

PIN(0, 0, optional<string>);
PIN(1, 1, optional<int>);
PIN(2, 2, optional<long>);
PIN(3, 3, optional<float>);
PIN(4, 4, optional<double>);
PIN(5, 5, optional<string_view>);
PIN(6, 6, vector<string>);
PIN(7, 7, vector<int>);
PIN(8, 8, vector<long>);
PIN(9, 9, vector<float>);
PIN(10, 10, vector<double>);
PIN(11, 11, vector<string_view>);
PIN(12, 12, flat_hash_map<string, string>);
PIN(13, 13, flat_hash_map<string, int>);
PIN(14, 14, flat_hash_map<string, long>);
PIN(15, 15, flat_hash_map<string, float>);
PIN(16, 16, flat_hash_map<string, double>);
PIN(17, 17, flat_hash_map<string, string_view>);
PIN(18, 18, flat_hash_map<string_view, string_view>);
PIN(19, 19, flat_hash_map<string_view, int>);
PIN(20, 20, flat_hash_map<string_view, long>);
PIN(21, 21, flat_hash_map<string_view, float>);
PIN(22, 22, flat_hash_map<string_view, double>);
// This row type has no batch column, so from here on every batch index is one less than its row
// index, from row 24 to batch 23 up to row 68 to batch 67.
PIN_ROW_ONLY(23, flat_hash_map<string_view, string>);
PIN(24, 23, flat_hash_map<int, string>);
PIN(25, 24, flat_hash_map<int, int>);
PIN(26, 25, flat_hash_map<int, long>);
PIN(27, 26, flat_hash_map<int, float>);
PIN(28, 27, flat_hash_map<int, double>);
PIN(29, 28, flat_hash_map<int, string_view>);
PIN(30, 29, flat_hash_map<long, string>);
PIN(31, 30, flat_hash_map<long, float>);
PIN(32, 31, flat_hash_map<long, double>);
PIN(33, 32, flat_hash_map<long, int>);
PIN(34, 33, flat_hash_map<long, long>);
PIN(35, 34, flat_hash_map<long, string_view>);
PIN(36, 35, fs_map<string_view, string_view>);
PIN(37, 36, fs_map<string_view, int>);
PIN(38, 37, fs_map<string_view, long>);
PIN(39, 38, fs_map<string_view, float>);
PIN(40, 39, fs_map<string_view, double>);
PIN(41, 40, fs_map<int, int>);
PIN(42, 41, fs_map<int, long>);
PIN(43, 42, fs_map<int, float>);
PIN(44, 43, fs_map<int, double>);
PIN(45, 44, fs_map<int, string_view>);
PIN(46, 45, fs_map<long, float>);
PIN(47, 46, fs_map<long, double>);
PIN(48, 47, fs_map<long, int>);
PIN(49, 48, fs_map<long, long>);
PIN(50, 49, fs_map<long, string_view>);
PIN(51, 50, vector<pair<string, string>>);
PIN(52, 51, vector<pair<string, int>>);
PIN(53, 52, vector<pair<string, long>>);
PIN(54, 53, vector<pair<string, float>>);
PIN(55, 54, vector<pair<string, double>>);
PIN(56, 55, vector<pair<int, string>>);
PIN(57, 56, vector<pair<int, float>>);
PIN(58, 57, vector<pair<int, double>>);
PIN(59, 58, vector<pair<int, int>>);
PIN(60, 59, vector<pair<int, long>>);
PIN(61, 60, vector<pair<long, string>>);
PIN(62, 61, vector<pair<long, float>>);
PIN(63, 62, vector<pair<long, double>>);
PIN(64, 63, vector<pair<long, int>>);
PIN(65, 64, vector<pair<long, long>>);
PIN(66, 65, vector<vector<float>>);
PIN(67, 66, vector<vector<long>>);
PIN(68, 67, vector<vector<string>>);

#undef PIN
#undef PIN_ROW_ONLY

// Together with the pins, the counts catch an alternative appended at the end, which no index pin
// would notice: 69 rows against 68 batch columns, the difference being row 23.
static_assert(std::variant_size_v<FeatureValue> == 69);
static_assert(std::variant_size_v<BatchFeatureValue> == 68);
// Both names are reachable unqualified (hosts) and through fg.
static_assert(std::is_same_v<fg::FeatureValue, FeatureValue>);
static_assert(std::is_same_v<fg::BatchFeatureValue, BatchFeatureValue>);

// The flat_hash_map alternatives use abseil's defaults for hash, equality
// and allocator; spelling them out must give the very same types.
static_assert(
    std::is_same_v<flat_hash_map<string_view, int>,
                   absl::flat_hash_map<string_view, int,
                                       absl::container_internal::hash_default_hash<string_view>,
                                       absl::container_internal::hash_default_eq<string_view>,
                                       std::allocator<pair<const string_view, int>>>>);

// A default-constructed variant value-initialises alternative 0, so it holds an optional<string>
// with no value.
TEST(FeatureValueTest, DefaultConstructedHoldsAnEmptyOptionalString) {
  const FeatureValue value;
  EXPECT_EQ(value.index(), 0u);
  ASSERT_TRUE(std::holds_alternative<optional<string>>(value));
  EXPECT_FALSE(std::get<0>(value).has_value());
}

// ---------------------------------------------------------------------------
// fg::IFeatureOP: signatures and vtable slots.

using fg::IFeatureOP;

static_assert(std::is_polymorphic_v<IFeatureOP>);
static_assert(std::has_virtual_destructor_v<IFeatureOP>);
// A size of one pointer leaves room for the vtable pointer only.
static_assert(sizeof(IFeatureOP) == sizeof(void*), "no data members");

// Comparing exact member-function-pointer types pins the return type, the parameter types and
// their constness.
static_assert(std::is_same_v<decltype(&IFeatureOP::Initialize),
                             int (IFeatureOP::*)(const string&)>);
static_assert(
    std::is_same_v<decltype(&IFeatureOP::ProcessWithStrOutputs),
                   int (IFeatureOP::*)(const vector<FeatureValue>&,
                                       vector<string>&)>);
static_assert(
    std::is_same_v<decltype(&IFeatureOP::ProcessWithInt32Outputs),
                   int (IFeatureOP::*)(const vector<FeatureValue>&,
                                       vector<int>&)>);
static_assert(
    std::is_same_v<decltype(&IFeatureOP::ProcessWithInt64Outputs),
                   int (IFeatureOP::*)(const vector<FeatureValue>&,
                                       vector<long>&)>);
static_assert(
    std::is_same_v<decltype(&IFeatureOP::ProcessWithFloatOutputs),
                   int (IFeatureOP::*)(const vector<FeatureValue>&,
                                       vector<float>&)>);
static_assert(
    std::is_same_v<decltype(&IFeatureOP::ProcessWithDoubleOutputs),
                   int (IFeatureOP::*)(const vector<FeatureValue>&,
                                       vector<double>&)>);
static_assert(
    std::is_same_v<decltype(&IFeatureOP::BatchProcess),
                   int (IFeatureOP::*)(const vector<BatchFeatureValue>&,
                                       BatchFeatureValue&)>);

// Hosts catch NotOverriddenException through std::exception, as the plug-in tests do across the
// library boundary.
static_assert(std::is_base_of_v<std::exception,
                                IFeatureOP::NotOverriddenException>);
// The creator takes no arguments and returns a raw operator that the host later passes to
// destroy_plugin.
static_assert(std::is_same_v<PluginCreateFunc, IFeatureOP* (*)()>);
static_assert(std::is_same_v<fg::PluginCreateFunc, PluginCreateFunc>);

// The exported entry points, as a host declares them for dlsym.
static_assert(std::is_same_v<decltype(&get_register_names),
                             const char** (*)(std::size_t*)>);
static_assert(std::is_same_v<decltype(&free_register_names),
                             void (*)(const char**)>);
static_assert(std::is_same_v<decltype(&get_plugin_creator),
                             PluginCreateFunc (*)(const char*)>);
static_assert(std::is_same_v<decltype(&destroy_plugin),
                             void (*)(IFeatureOP*)>);
// The registry accessor returns a reference to one std::map that is keyed by name.
static_assert(
    std::is_same_v<decltype(&fg::PluginRegistry::getRegistry),
                   std::map<string, PluginCreateFunc>& (*)()>);
static_assert(std::is_same_v<decltype(&fg::PluginRegistry::getCreateFunc),
                             PluginCreateFunc (*)(const string&)>);

// Under the Itanium C++ ABI a pointer to a virtual member function holds
// 1 + the byte offset of its slot in the virtual table. The two destructor
// entries (complete, deleting) take slots 0 and 1.
template <class MemberFunction>
std::ptrdiff_t VtableSlotOf(MemberFunction member) {
  // Under the Itanium C++ ABI, a member function pointer is two ptrdiff_t words: ptr and a
  // this-adjustment, adj. The static_assert checks that the given pointer has exactly that size.
  struct ItaniumMemberPointer {
    std::ptrdiff_t ptr;
    std::ptrdiff_t adj;
  };
  static_assert(sizeof(MemberFunction) == sizeof(ItaniumMemberPointer));
  ItaniumMemberPointer raw;
  std::memcpy(&raw, &member, sizeof raw);
  // A non-virtual member pointer holds the function's address, and a clear low bit means
  // non-virtual; -1 reports that case.
  if ((raw.ptr & 1) == 0) return -1;  // not virtual
  // On a 64-bit target, slot 2 lies at byte offset 16, so ptr is 17 and (17 - 1) / 8 gives 2.
  return (raw.ptr - 1) / static_cast<std::ptrdiff_t>(sizeof(void*));
}

// Initialize through BatchProcess take slots 2 to 8 in declaration order after the two destructor
// entries; adding or moving a virtual before any of them shifts these numbers.
TEST(FeatureOpLayoutTest, VirtualOperationsOccupyTheirSlots) {
  EXPECT_EQ(VtableSlotOf(&IFeatureOP::Initialize), 2);
  EXPECT_EQ(VtableSlotOf(&IFeatureOP::ProcessWithStrOutputs), 3);
  EXPECT_EQ(VtableSlotOf(&IFeatureOP::ProcessWithInt32Outputs), 4);
  EXPECT_EQ(VtableSlotOf(&IFeatureOP::ProcessWithInt64Outputs), 5);
  EXPECT_EQ(VtableSlotOf(&IFeatureOP::ProcessWithFloatOutputs), 6);
  EXPECT_EQ(VtableSlotOf(&IFeatureOP::ProcessWithDoubleOutputs), 7);
  EXPECT_EQ(VtableSlotOf(&IFeatureOP::BatchProcess), 8);
  // what() follows the two destructor entries inherited from std::exception.
  EXPECT_EQ(VtableSlotOf(&IFeatureOP::NotOverriddenException::what), 2);
}

// ---------------------------------------------------------------------------
// fs_map layout: vtable pointer, then keys_, size_, values_, offsets_, one
// 64-bit word each.

template <class Map>
constexpr bool kHasMapLayout = sizeof(Map) == 40 && alignof(Map) == 8 &&
                               std::is_polymorphic_v<Map> &&
                               std::has_virtual_destructor_v<Map> &&
                               std::is_copy_constructible_v<Map> &&
                               std::is_copy_assignable_v<Map>;
// Builds one static_assert per instantiation, and the message names the key and value types that
// failed.
#define FS_MAP_CHECK_LAYOUT(K, V) \
  static_assert(kHasMapLayout<fs_map<K, V>>, "fs_map<" #K ", " #V "> layout");
// Applies the layout check to each key and value pair that FS_MAP_FOR_EACH_INSTANCE passes to the
// macro.
FS_MAP_FOR_EACH_INSTANCE(FS_MAP_CHECK_LAYOUT)
#undef FS_MAP_CHECK_LAYOUT

struct RawMapWords {
  // Five 64-bit words mirror the 40 bytes that kHasMapLayout requires: the vtable pointer, then
  // the four fields in order.
  std::uintptr_t vptr, keys, size, values, offsets;
};
static_assert(sizeof(RawMapWords) == sizeof(fs_map<int, int>));

template <class Map>
RawMapWords ReadWords(const Map& map) {
  RawMapWords words;
  // The object's bytes are copied out rather than read through a RawMapWords pointer, which would
  // access the map through an unrelated type.
  std::memcpy(&words, static_cast<const void*>(&map), sizeof words);
  return words;
}

// Turns a pointer into an integer so it can be compared with the raw words.
std::uintptr_t Address(const void* p) {
  return reinterpret_cast<std::uintptr_t>(p);
}

TEST(FsMapLayoutTest, TypedFormFillsFieldsInOrderAndLeavesOffsetsNull) {
  const long keys[3] = {1, 2, 3};
  const int values[3] = {10, 20, 30};
  const fs_map<int, int> map(keys, 3, values);
  const RawMapWords words = ReadWords(map);
  EXPECT_NE(words.vptr, 0u);
  EXPECT_EQ(words.keys, Address(keys));
  EXPECT_EQ(words.size, 3u);
  EXPECT_EQ(words.values, Address(values));
  // The typed form stores a null offsets pointer, which is how it differs in memory from the
  // packed form.
  EXPECT_EQ(words.offsets, 0u);
}

TEST(FsMapLayoutTest, PackedFormFillsFieldsInOrder) {
  const long keys[2] = {-4, 9};
  const unsigned char data[] = "abcd";
  const unsigned int offsets[3] = {0, 1, 4};
  const fs_map<long, string_view> map(keys, 2, data, offsets);
  const RawMapWords words = ReadWords(map);
  EXPECT_EQ(words.keys, Address(keys));
  EXPECT_EQ(words.size, 2u);
  // In the packed form, the values word holds the byte buffer's address.
  EXPECT_EQ(words.values, Address(data));
  EXPECT_EQ(words.offsets, Address(offsets));
}

// The copy is first built with null arrays and then assigned, so equal words show that assignment
// overwrote every field. Comparing all five words, the vtable pointer included, shows that copying
// shares the borrowed arrays instead of duplicating them.
TEST(FsMapLayoutTest, CopiesShareTheFourFieldsAndTheVtable) {
  const long keys[1] = {7};
  const double values[1] = {0.5};
  const fs_map<string_view, double> original(keys, 1, values);
  // The cast selects the typed constructor, as in the empty-map test.
  fs_map<string_view, double> copy(nullptr, 0, static_cast<const double*>(nullptr));
  copy = original;
  const RawMapWords a = ReadWords(original);
  const RawMapWords b = ReadWords(copy);
  EXPECT_EQ(std::memcmp(&a, &b, sizeof a), 0);
  const fs_map<string_view, double> constructed(original);
  const RawMapWords c = ReadWords(constructed);
  EXPECT_EQ(std::memcmp(&a, &c, sizeof a), 0);
}

}  // namespace

// fg::PluginRegistry and the exported entry points, called in-process.
//
// The registry is process-wide and these tests add names to it, so they live
// in an executable of their own. They never assume the registry starts out
// empty (operators register themselves when the library loads), and each
// uses names of its own, so they pass in any order and in one process.
#include <algorithm>
#include <cstddef>
#include <iterator>
#include <new>
#include <stdexcept>
#include <string>
#include <vector>

#include "fg/feature_op.h"
#include "fg/op_registry.h"
#include "gtest/gtest.h"

namespace {

using fg::IFeatureOP;
using fg::PluginRegistry;

int destroyed_operators = 0;

class CountingOperator : public IFeatureOP {
 public:
  ~CountingOperator() override { ++destroyed_operators; }
  int Initialize(const std::string&) override { return 0; }
};

IFeatureOP* CreateFirst() { return new CountingOperator; }
IFeatureOP* CreateSecond() { return new CountingOperator; }

// The names of a name list, as strings.
std::vector<std::string> NamesOf(const char* const* names, size_t count) {
  return std::vector<std::string>(names, names + count);
}

std::vector<std::string> RegistryNames() {
  std::vector<std::string> names;
  for (const auto& entry : PluginRegistry::getRegistry()) {
    names.push_back(entry.first);
  }
  return names;
}

TEST(PluginRegistryTest, RegisteringANameAgainReplacesItsCreator) {
  const size_t before = PluginRegistry::getRegistry().size();
  PluginRegistry::registerPlugin("ReplaceMe", CreateFirst);
  EXPECT_EQ(PluginRegistry::getCreateFunc("ReplaceMe"), &CreateFirst);
  PluginRegistry::registerPlugin("ReplaceMe", CreateSecond);
  EXPECT_EQ(PluginRegistry::getCreateFunc("ReplaceMe"), &CreateSecond);
  EXPECT_EQ(PluginRegistry::getRegistry().count("ReplaceMe"), 1u);
  EXPECT_EQ(PluginRegistry::getRegistry().size(), before + 1);
}

TEST(PluginRegistryTest, LookupMatchesTheNameExactlyByteForByte) {
  PluginRegistry::registerPlugin("ExactName", CreateFirst);
  const std::string misses[] = {
      "exactname", "EXACTNAME",  "ExactName ", " ExactName", "Exact",
      "ExactNam",  "ExactNameX", "",           std::string("ExactName\0", 10),
  };
  for (const std::string& miss : misses) {
    SCOPED_TRACE("\"" + miss + "\"");
    EXPECT_EQ(PluginRegistry::getCreateFunc(miss), nullptr);
    if (miss.find('\0') == std::string::npos) {  // a C text ends at a NUL
      EXPECT_EQ(get_plugin_creator(miss.c_str()), nullptr);
    }
  }
  EXPECT_EQ(PluginRegistry::getCreateFunc("ExactName"), &CreateFirst);
  EXPECT_EQ(get_plugin_creator("ExactName"), &CreateFirst);
  // A failed lookup inserts nothing.
  EXPECT_EQ(PluginRegistry::getRegistry().count(""), 0u);
  EXPECT_EQ(PluginRegistry::getRegistry().count("exactname"), 0u);
}

TEST(PluginRegistryTest, NullNameThrowsLogicError) {
  try {
    get_plugin_creator(nullptr);
    FAIL() << "get_plugin_creator(nullptr) returned";
  } catch (const std::logic_error& e) {
    EXPECT_STREQ(e.what(), "basic_string::_S_construct null not valid");
  }
}

TEST(PluginRegistryTest, NullArgumentsAreIgnored) {
  destroy_plugin(nullptr);
  free_register_names(nullptr);
}

TEST(PluginRegistryTest, DestroyPluginDestroysTheWholeOperator) {
  PluginRegistry::registerPlugin("Counting", CreateFirst);
  const PluginCreateFunc create = get_plugin_creator("Counting");
  ASSERT_NE(create, nullptr);
  IFeatureOP* op = create();
  ASSERT_NE(dynamic_cast<CountingOperator*>(op), nullptr);
  const int destroyed_before = destroyed_operators;
  destroy_plugin(op);
  EXPECT_EQ(destroyed_operators, destroyed_before + 1);
}

TEST(NameListTest, NamesComeInUnsignedByteOrder) {
  // A capital sorts before lower case, a prefix before its extensions, and
  // a byte above 0x7f after all ASCII (it would come first if bytes compared
  // as signed).
  for (const char* name : {"order\xC3\xA9", "orderb", "OrderA", "Order",
                           "OrderAB"}) {
    PluginRegistry::registerPlugin(name, CreateFirst);
  }
  size_t count = 0;
  const char** names = get_register_names(&count);
  ASSERT_NE(names, nullptr);
  const std::vector<std::string> listed = NamesOf(names, count);
  free_register_names(names);

  EXPECT_EQ(listed, RegistryNames());
  EXPECT_TRUE(std::is_sorted(
      listed.begin(), listed.end(), [](const std::string& a, const std::string& b) {
        return std::lexicographical_compare(
            a.begin(), a.end(), b.begin(), b.end(),
            [](char x, char y) {
              return static_cast<unsigned char>(x) < static_cast<unsigned char>(y);
            });
      }));
  std::vector<std::string> ours;
  std::copy_if(listed.begin(), listed.end(), std::back_inserter(ours),
               [](const std::string& n) {
                 return n.rfind("Order", 0) == 0 || n.rfind("order", 0) == 0;
               });
  EXPECT_EQ(ours, (std::vector<std::string>{"Order", "OrderA", "OrderAB",
                                            "orderb", "order\xC3\xA9"}));
}

TEST(NameListTest, EntriesPointAtTheRegistrysOwnNames) {
  PluginRegistry::registerPlugin("Pointed", CreateFirst);
  size_t count = 0;
  const char** names = get_register_names(&count);
  ASSERT_EQ(count, PluginRegistry::getRegistry().size());
  size_t i = 0;
  for (const auto& entry : PluginRegistry::getRegistry()) {
    EXPECT_EQ(names[i++], entry.first.c_str());
  }
  free_register_names(names);
  // Freeing the list leaves the names alone.
  EXPECT_EQ(PluginRegistry::getRegistry().count("Pointed"), 1u);
}

TEST(NameListTest, RepeatedCallReturnsTheSameArray) {
  PluginRegistry::registerPlugin("Repeated", CreateFirst);
  size_t first_count = 0;
  size_t second_count = 0;
  const char** first = get_register_names(&first_count);
  const char** second = get_register_names(&second_count);
  EXPECT_EQ(first, second);
  EXPECT_EQ(first_count, second_count);
  EXPECT_EQ(first_count, PluginRegistry::getRegistry().size());
  free_register_names(first);
}

TEST(NameListTest, AfterFreeANewArrayIsBuiltNeverTheFreedOne) {
  PluginRegistry::registerPlugin("Freed", CreateFirst);
  size_t count = 0;
  const char** freed = get_register_names(&count);
  const std::vector<std::string> expected = NamesOf(freed, count);
  free_register_names(freed);

  // Take the freed block back (the allocator hands out a just-freed block of
  // the same size first) and poison it: a stale list would read as nulls, and
  // while we hold it no correct list can live at its address.
  const char** held = new const char*[count];
  std::fill(held, held + count, nullptr);

  size_t again_count = 0;
  const char** again = get_register_names(&again_count);
  EXPECT_NE(again, held);
  ASSERT_EQ(again_count, count);
  for (size_t i = 0; i < count; ++i) ASSERT_NE(again[i], nullptr) << i;
  EXPECT_EQ(NamesOf(again, again_count), expected);
  free_register_names(again);
  delete[] held;
}

TEST(NameListTest, ARegistrationMakesTheNextCallListTheNewName) {
  size_t before_count = 0;
  const char** before = get_register_names(&before_count);
  PluginRegistry::registerPlugin("zzLateArrival", CreateFirst);

  size_t after_count = 0;
  const char** after = get_register_names(&after_count);
  EXPECT_NE(after, before);
  EXPECT_EQ(after_count, before_count + 1);
  EXPECT_EQ(NamesOf(after, after_count), RegistryNames());
  // The earlier list still lists what it was built from.
  std::vector<std::string> earlier = NamesOf(before, before_count);
  EXPECT_EQ(std::count(earlier.begin(), earlier.end(), "zzLateArrival"), 0);

  // Each list is the caller's to free, in any order.
  free_register_names(before);
  free_register_names(after);
}

TEST(NameListTest, ReplacingACreatorKeepsTheListValid) {
  PluginRegistry::registerPlugin("Swapped", CreateFirst);
  size_t count = 0;
  const char** first = get_register_names(&count);
  PluginRegistry::registerPlugin("Swapped", CreateSecond);
  size_t again_count = 0;
  const char** again = get_register_names(&again_count);
  EXPECT_EQ(again_count, count);
  EXPECT_EQ(NamesOf(again, again_count), RegistryNames());
  if (again != first) free_register_names(again);
  free_register_names(first);
}

}  // namespace

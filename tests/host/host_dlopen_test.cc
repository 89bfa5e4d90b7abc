// Drives the built plug-in the way a host does: this program is not linked
// against it, only compiled against its public headers. It dlopens the .so,
// finds the entry points by their unmangled names, and checks that the
// library's exceptions reach it as their own types.
//
// Usage: host_dlopen_test [gtest flags] [path/to/libregex_replace.so]
// (default: the library built alongside, REGEX_REPLACE_LIBRARY).
#include <dlfcn.h>

#include <algorithm>
#include <cctype>
#include <cstddef>
#include <cstring>
#include <stdexcept>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "fg/feature_op.h"
#include "fg/feature_value.h"
#include "fg/op_registry.h"
#include "gtest/gtest.h"

namespace {

std::string library_path = REGEX_REPLACE_LIBRARY;

// The entry point types, taken from the public declarations.
using GetRegisterNames = decltype(&::get_register_names);
using FreeRegisterNames = decltype(&::free_register_names);
using GetPluginCreator = decltype(&::get_plugin_creator);
using DestroyPlugin = decltype(&::destroy_plugin);

struct EntryPoints {
  GetRegisterNames get_register_names = nullptr;
  FreeRegisterNames free_register_names = nullptr;
  GetPluginCreator get_plugin_creator = nullptr;
  DestroyPlugin destroy_plugin = nullptr;
};

// Looks an entry point up by its unmangled name.
template <class Function>
Function Find(void* handle, const char* name) {
  return reinterpret_cast<Function>(dlsym(handle, name));
}

class HostTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    // Not linked in: before dlopen the library must not be in the process.
    ASSERT_EQ(dlopen(library_path.c_str(), RTLD_NOW | RTLD_NOLOAD), nullptr)
        << "the host test must not be linked against the plug-in";
    handle_ = dlopen(library_path.c_str(), RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(handle_, nullptr) << dlerror();
    entry_.get_register_names =
        Find<GetRegisterNames>(handle_, "get_register_names");
    entry_.free_register_names =
        Find<FreeRegisterNames>(handle_, "free_register_names");
    entry_.get_plugin_creator =
        Find<GetPluginCreator>(handle_, "get_plugin_creator");
    entry_.destroy_plugin = Find<DestroyPlugin>(handle_, "destroy_plugin");
  }

  // The library stays loaded until exit, as in a host: its registry names
  // must outlive every list handed out.
  static void* handle_;
  static EntryPoints entry_;

  void SetUp() override {
    ASSERT_NE(handle_, nullptr);
    ASSERT_NE(entry_.get_register_names, nullptr);
    ASSERT_NE(entry_.free_register_names, nullptr);
    ASSERT_NE(entry_.get_plugin_creator, nullptr);
    ASSERT_NE(entry_.destroy_plugin, nullptr);
  }

  std::vector<std::string> RegisteredNames() const {
    size_t count = 0;
    const char** names = entry_.get_register_names(&count);
    std::vector<std::string> result(names, names + count);
    entry_.free_register_names(names);
    return result;
  }

  // An operator made by the plug-in's creator for `name`, destroyed by the
  // plug-in when the scope ends.
  class ScopedOperator {
   public:
    ScopedOperator(const EntryPoints& entry, const std::string& name)
        : entry_(entry) {
      const PluginCreateFunc create = entry.get_plugin_creator(name.c_str());
      if (create != nullptr) op_ = create();
    }
    ~ScopedOperator() { entry_.destroy_plugin(op_); }
    ScopedOperator(const ScopedOperator&) = delete;
    ScopedOperator& operator=(const ScopedOperator&) = delete;
    fg::IFeatureOP* get() const { return op_; }
    fg::IFeatureOP* operator->() const { return op_; }

   private:
    const EntryPoints& entry_;
    fg::IFeatureOP* op_ = nullptr;
  };
};

void* HostTest::handle_ = nullptr;
EntryPoints HostTest::entry_;

TEST_F(HostTest, NameListIsSortedUniqueAndStableUntilFreed) {
  size_t count = 0;
  const char** names = entry_.get_register_names(&count);
  ASSERT_NE(names, nullptr);
  size_t again_count = 0;
  EXPECT_EQ(entry_.get_register_names(&again_count), names);
  EXPECT_EQ(again_count, count);
  std::vector<std::string> listed;
  for (size_t i = 0; i < count; ++i) {
    ASSERT_NE(names[i], nullptr);
    listed.emplace_back(names[i]);
  }
  entry_.free_register_names(names);
  EXPECT_TRUE(std::is_sorted(listed.begin(), listed.end()));
  EXPECT_EQ(std::adjacent_find(listed.begin(), listed.end()), listed.end());
  // After freeing, a fresh list reads the same names.
  EXPECT_EQ(RegisteredNames(), listed);
}

TEST_F(HostTest, EveryListedNameHasItsExportedCreator) {
  for (const std::string& name : RegisteredNames()) {
    SCOPED_TRACE(name);
    const PluginCreateFunc create = entry_.get_plugin_creator(name.c_str());
    ASSERT_NE(create, nullptr);
    // Each operator module exports its creator as "create" + name.
    EXPECT_EQ(reinterpret_cast<void*>(create),
              dlsym(handle_, ("create" + name).c_str()));
  }
}

TEST_F(HostTest, UnknownNamesHaveNoCreator) {
  std::vector<std::string> unknown = {"", "NoSuchOperator", " "};
  for (const std::string& name : RegisteredNames()) {
    std::string lower = name;
    std::transform(lower.begin(), lower.end(), lower.begin(),
                   [](unsigned char c) { return std::tolower(c); });
    if (lower != name) unknown.push_back(lower);
    unknown.push_back(name + " ");
    unknown.push_back(name.substr(0, name.size() - 1));
  }
  for (const std::string& name : unknown) {
    EXPECT_EQ(entry_.get_plugin_creator(name.c_str()), nullptr)
        << "\"" << name << "\"";
  }
}

TEST_F(HostTest, LibraryExceptionIsCaughtByItsStandardType) {
  try {
    entry_.get_plugin_creator(nullptr);
    FAIL() << "get_plugin_creator(nullptr) returned";
  } catch (const std::logic_error& e) {
    EXPECT_STREQ(e.what(), "basic_string::_S_construct null not valid");
  }
}

TEST_F(HostTest, NullArgumentsAreIgnored) {
  entry_.destroy_plugin(nullptr);
  entry_.free_register_names(nullptr);
}

// No operator of this library provides BatchProcess.
TEST_F(HostTest, BatchProcessThrowsNotOverriddenAcrossTheBoundary) {
  const std::vector<std::string> names = RegisteredNames();
  if (names.empty()) GTEST_SKIP() << "no operator registered in the plug-in";
  for (const std::string& name : names) {
    SCOPED_TRACE(name);
    ScopedOperator op(entry_, name);
    ASSERT_NE(op.get(), nullptr);
    const std::vector<BatchFeatureValue> inputs(1);
    BatchFeatureValue output(std::in_place_index<6>,
                             std::vector<std::vector<std::string>>{{"kept"}});
    try {
      op->BatchProcess(inputs, output);
      ADD_FAILURE() << "BatchProcess returned";
    } catch (const fg::IFeatureOP::NotOverriddenException& e) {
      EXPECT_STREQ(e.what(), "unimplemented method called: BatchProcess");
    }
    ASSERT_EQ(output.index(), 6u);
    EXPECT_EQ(std::get<6>(output),
              (std::vector<std::vector<std::string>>{{"kept"}}));
  }
}

}  // namespace

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  if (argc > 1) library_path = argv[1];
  return RUN_ALL_TESTS();
}

// A host that knows the library only through dlopen, the exported entry
// points and the public headers: it lists, creates, configures, processes and
// destroys an operator, and catches the library's exceptions by their types.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <regex>
#include <string>
#include <vector>

#include "fg/feature_op.h"

namespace {

using GetNames = const char** (*)(size_t*);
using FreeNames = void (*)(const char**);
using GetCreator = PluginCreateFunc (*)(const char*);
using Destroy = void (*)(fg::IFeatureOP*);

// Each test loads the library afresh. RTLD_NOW resolves every symbol at load so a broken library
// fails in SetUp, and RTLD_LOCAL keeps its symbols reachable only through dlsym on this handle.
class DlopenTest : public testing::Test {
 protected:
  void SetUp() override {
    handle_ = dlopen(REGEX_REPLACE_LIBRARY, RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(handle_, nullptr) << dlerror();
    get_names_ = Find<GetNames>("get_register_names");
    free_names_ = Find<FreeNames>("free_register_names");
    get_creator_ = Find<GetCreator>("get_plugin_creator");
    destroy_ = Find<Destroy>("destroy_plugin");
  }
  void TearDown() override {
    if (handle_ != nullptr) dlclose(handle_);
  }
  template <class F>
  F Find(const char* name) {
    void* symbol = dlsym(handle_, name);
    // EXPECT rather than ASSERT, because gtest's ASSERT macros can only be used in functions
    // returning void.
    EXPECT_NE(symbol, nullptr) << name;
    return reinterpret_cast<F>(symbol);
  }
  // The operator, owned by the host and handed back to destroy_plugin.
  std::unique_ptr<fg::IFeatureOP, Destroy> Create() {
    PluginCreateFunc create = get_creator_("RegexReplace");
    EXPECT_NE(create, nullptr);
    return {create(), destroy_};
  }

  void* handle_ = nullptr;
  GetNames get_names_;
  FreeNames free_names_;
  GetCreator get_creator_;
  Destroy destroy_;
};

// Lookup is exact: case, a trailing space, a prefix or the empty name all give null, while a null
// name throws.
TEST_F(DlopenTest, ListsTheOneOperatorAndItsExportedCreator) {
  size_t count = 0;
  const char** names = get_names_(&count);
  ASSERT_EQ(count, 1u);
  EXPECT_STREQ(names[0], "RegexReplace");
  // The names array comes from the library and is handed back to it to free.
  free_names_(names);
  EXPECT_EQ(reinterpret_cast<void*>(get_creator_("RegexReplace")),
            dlsym(handle_, "createRegexReplace"));
  EXPECT_EQ(get_creator_("regexreplace"), nullptr);
  EXPECT_EQ(get_creator_("RegexReplace "), nullptr);
  EXPECT_EQ(get_creator_("Regex"), nullptr);
  EXPECT_EQ(get_creator_(""), nullptr);
  EXPECT_THROW(get_creator_(nullptr), std::logic_error);
}

// Each text in the list is rewritten: n/a loses every byte, so its empty result becomes the
// default none.
TEST_F(DlopenTest, RunsRowsThroughTheInterface) {
  auto op = Create();
  ASSERT_EQ(op->Initialize(R"({"feature_name":"phone",
      "regex_patten":"[^0-9]+","replacement":"","default_value":"none"})"),
            0);
  std::vector<std::string> out;
  ASSERT_EQ(op->ProcessWithStrOutputs(
                {std::vector<std::string_view>{"+1 (555) 010-9999", "n/a"}},
                out),
            0);
  EXPECT_EQ(out, (std::vector<std::string>{"15550109999", "none"}));
  std::vector<long> numbers;
  ASSERT_EQ(op->ProcessWithInt64Outputs(
                {std::optional<std::string>("tel 555-0100")}, numbers),
            0);
  EXPECT_EQ(numbers, std::vector<long>{5550100});
}

// Each exception thrown inside the loaded library reaches the host with its type intact.
// BatchProcess is not provided by the operator, so the interface's own version throws.
TEST_F(DlopenTest, LibraryExceptionsAreCaughtByTheirTypes) {
  auto op = Create();
  EXPECT_THROW(op->Initialize(R"({"feature_name":"f"})"),
               nlohmann::json::out_of_range);
  EXPECT_THROW(op->Initialize(R"({"feature_name":"f","regex_patten":"b",
                                  "icase":"yes"})"),
               nlohmann::json::type_error);
  EXPECT_THROW(op->Initialize(R"({"feature_name":"f","regex_patten":"a{2,1}"})"),
               std::regex_error);
  BatchFeatureValue output;
  try {
    op->BatchProcess({}, output);
    FAIL() << "BatchProcess returned";
  } catch (const fg::IFeatureOP::NotOverriddenException& e) {
    EXPECT_STREQ(e.what(), "unimplemented method called: BatchProcess");
  }
}

}  // namespace

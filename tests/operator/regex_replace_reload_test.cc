// A host that uses gflags itself, but not glog, loads the plug-in, drops it
// and loads it again. The plug-in brings glog, which registers its flags
// with the host's gflags; were the plug-in (and with it glog) unmapped by
// dlclose, gflags would keep pointers into the unmapped library and abort on
// the second load ("something wrong with flag ..."), or crash on the next
// flag lookup.
#include <dlfcn.h>
#include <gflags/gflags.h>
#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "fg/feature_op.h"

namespace {

using GetCreator = PluginCreateFunc (*)(const char*);
using Destroy = void (*)(fg::IFeatureOP*);

// One round of a host's use of the plug-in: the rewrite of one text.
std::vector<std::string> UseOnce(void* handle) {
  auto get_creator =
      reinterpret_cast<GetCreator>(dlsym(handle, "get_plugin_creator"));
  auto destroy = reinterpret_cast<Destroy>(dlsym(handle, "destroy_plugin"));
  if (get_creator == nullptr || destroy == nullptr) return {"no symbols"};
  std::unique_ptr<fg::IFeatureOP, Destroy> op(get_creator("RegexReplace")(),
                                              destroy);
  op->Initialize(R"({"feature_name":"f","regex_patten":"b","replacement":"X"})");
  std::vector<std::string> out;
  op->ProcessWithStrOutputs({std::optional<std::string>("abcb")}, out);
  return out;
}

TEST(ReloadTest, HostWithGflagsLoadsThePluginAgainAfterDlclose) {
  for (int load = 0; load < 3; ++load) {
    SCOPED_TRACE(load);
    void* handle = dlopen(REGEX_REPLACE_LIBRARY, RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(handle, nullptr) << dlerror();
    EXPECT_EQ(UseOnce(handle), std::vector<std::string>{"aXcX"});
    EXPECT_EQ(dlclose(handle), 0);
  }
  // glog's flags, registered by the plug-in's glog, are still readable.
  std::string value;
  EXPECT_TRUE(gflags::GetCommandLineOption("logtostderr", &value));
}

}  // namespace

// The per-thread PCRE2 scratch (match data and JIT stack) against the
// plug-in's lifetime as a host sees it through dlopen: worker threads that
// exit free it, and unloading the library while a worker that used it is
// still alive neither crashes that worker's exit nor leaks. Run under
// valgrind too, where a leaked block fails the test.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "fg/feature_op.h"

namespace {

using GetCreator = PluginCreateFunc (*)(const char*);
using Destroy = void (*)(fg::IFeatureOP*);

const char kConfig[] =
    R"json({"feature_name":"f","regex_patten":"(\\d+)-(\\d+)","replacement":"$2:$1"})json";

struct Plugin {
  Plugin() {
    handle = dlopen(REGEX_REPLACE_LIBRARY, RTLD_NOW | RTLD_LOCAL);
    if (handle == nullptr) return;
    get_creator =
        reinterpret_cast<GetCreator>(dlsym(handle, "get_plugin_creator"));
    destroy = reinterpret_cast<Destroy>(dlsym(handle, "destroy_plugin"));
  }
  fg::IFeatureOP* Create() const {
    fg::IFeatureOP* op = get_creator("RegexReplace")();
    op->Initialize(kConfig);
    return op;
  }
  void* handle = nullptr;
  GetCreator get_creator = nullptr;
  Destroy destroy = nullptr;
};

std::string RewriteRow(fg::IFeatureOP* op, const std::string& text) {
  const std::vector<fg::FeatureValue> inputs = {
      std::optional<std::string>(text)};
  std::vector<std::string> outputs;
  op->ProcessWithStrOutputs(inputs, outputs);
  return outputs.at(0);
}

TEST(EngineLifetimeTest, WorkerThreadsThatExitFreeTheirScratch) {
  Plugin plugin;
  ASSERT_NE(plugin.handle, nullptr) << dlerror();
  fg::IFeatureOP* op = plugin.Create();
  std::vector<std::thread> workers;
  std::vector<int> wrong(4, 0);
  for (int t = 0; t < 4; ++t) {
    workers.emplace_back([&, t] {
      for (int i = 0; i < 200; ++i) {
        if (RewriteRow(op, "a 12-34 b") != "a 34:12 b") ++wrong[t];
      }
    });
  }
  for (std::thread& worker : workers) worker.join();
  EXPECT_EQ(wrong, std::vector<int>(4, 0));
  plugin.destroy(op);
  EXPECT_EQ(dlclose(plugin.handle), 0);
}

TEST(EngineLifetimeTest, UnloadingWhileAWorkerLivesKeepsItsExitSafe) {
  Plugin plugin;
  ASSERT_NE(plugin.handle, nullptr) << dlerror();
  fg::IFeatureOP* op = plugin.Create();
  std::mutex mutex;
  std::condition_variable changed;
  bool rewritten = false;
  bool may_exit = false;
  std::string result;
  std::thread worker([&] {
    result = RewriteRow(op, "1-2");
    std::unique_lock<std::mutex> lock(mutex);
    rewritten = true;
    changed.notify_all();
    changed.wait(lock, [&] { return may_exit; });
  });
  {
    std::unique_lock<std::mutex> lock(mutex);
    changed.wait(lock, [&] { return rewritten; });
  }
  plugin.destroy(op);
  EXPECT_EQ(dlclose(plugin.handle), 0);
  {
    std::lock_guard<std::mutex> lock(mutex);
    may_exit = true;
  }
  changed.notify_all();
  worker.join();  // its scratch is freed now, by code that is still mapped
  EXPECT_EQ(result, "2:1");
}

}  // namespace

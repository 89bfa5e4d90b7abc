// A host built with nothing but `pkg-config --cflags --libs regex_replace`:
// it links libregex_replace (no dlopen), finds RegexReplace through the
// registry's entry points and rewrites a list of texts with it. Exits 0 when
// every result is as expected.
#include <cstdio>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "fg/feature_op.h"
#include "fg/feature_value.h"
#include "fg/op_registry.h"

namespace {

bool Registered(const char* wanted) {
  size_t count = 0;
  const char** names = get_register_names(&count);
  bool found = false;
  for (size_t i = 0; i < count; ++i) found |= std::strcmp(names[i], wanted) == 0;
  free_register_names(names);
  return found;
}

int Fail(const char* what) {
  std::fprintf(stderr, "pkg_config_host: %s\n", what);
  return 1;
}

}  // namespace

int main() {
  if (!Registered("RegexReplace")) return Fail("RegexReplace is not registered");
  const PluginCreateFunc create = get_plugin_creator("RegexReplace");
  if (create == nullptr) return Fail("no creator for RegexReplace");

  fg::IFeatureOP* op = create();
  op->Initialize(R"({"feature_name": "digits", "regex_patten": "[^0-9]+",
                     "replacement": "", "default_value": "none"})");
  // Built in place: copying a FeatureValue would instantiate the copy of
  // all its alternatives, which costs the compiler three times this file.
  std::vector<FeatureValue> inputs(1);
  inputs[0].emplace<std::vector<std::string>>(std::vector<std::string>{
      "+1 (555) 987-6543", "no number", "555-0100"});
  std::vector<std::string> outputs;
  op->ProcessWithStrOutputs(inputs, outputs);
  destroy_plugin(op);

  const std::vector<std::string> expected = {"15559876543", "none", "5550100"};
  if (outputs != expected) {
    for (const std::string& output : outputs) {
      std::fprintf(stderr, "output: \"%s\"\n", output.c_str());
    }
    return Fail("unexpected outputs");
  }
  std::printf("pkg_config_host: RegexReplace rewrote %zu texts as expected\n",
              outputs.size());
  return 0;
}

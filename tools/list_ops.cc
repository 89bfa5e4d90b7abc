// list_ops: loads a plug-in the way a host does and prints the names of the
// operators it registers, one a line, in registry order.
//
// Usage: list_ops [path/to/libregex_replace.so]
// (default: the library built alongside this tool).
#include <dlfcn.h>

#include <cstddef>
#include <cstdio>
#include <exception>

#include "fg/op_registry.h"

namespace {

using GetRegisterNames = decltype(&::get_register_names);
using FreeRegisterNames = decltype(&::free_register_names);

int ListOperators(const char* library) {
  void* handle = dlopen(library, RTLD_NOW | RTLD_LOCAL);
  if (handle == nullptr) {
    std::fprintf(stderr, "list_ops: %s\n", dlerror());
    return 1;
  }
  const auto get_names = reinterpret_cast<GetRegisterNames>(
      dlsym(handle, "get_register_names"));
  const auto free_names = reinterpret_cast<FreeRegisterNames>(
      dlsym(handle, "free_register_names"));
  if (get_names == nullptr || free_names == nullptr) {
    std::fprintf(stderr, "list_ops: %s is not a feature plug-in\n", library);
    return 1;
  }
  size_t count = 0;
  const char** names = get_names(&count);
  for (size_t i = 0; i < count; ++i) std::printf("%s\n", names[i]);
  free_names(names);
  // The library stays loaded until exit, like in a host.
  return std::fflush(stdout) == 0 ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc > 2) {
    std::fprintf(stderr, "usage: %s [path/to/plugin.so]\n", argv[0]);
    return 2;
  }
  try {
    return ListOperators(argc == 2 ? argv[1] : REGEX_REPLACE_LIBRARY);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "list_ops: %s\n", e.what());
    return 1;
  }
}

// The plug-in's door: the registry of operator creators and the four entry
// points a host finds by their unmangled names.
//
// Operator modules register themselves from static initialisers while the
// library loads; afterwards the registry is only read, so creator lookups may
// run on any number of threads at once. get_register_names and
// free_register_names are called by one thread at a time.
//
// The PluginRegistry statics are exported and the library calls them through
// the dynamic symbol table, so a host that defines the same symbols receives
// this library's registrations.
#ifndef FG_OP_REGISTRY_H_
#define FG_OP_REGISTRY_H_

#include <cstddef>
#include <map>
#include <string>

#include "fg/feature_op.h"

namespace fg {

class __attribute__((visibility("default"))) PluginRegistry {
 public:
  PluginRegistry() = delete;

  // Name -> creator, ordered bytewise; created empty on first use.
  static std::map<std::string, PluginCreateFunc>& getRegistry();

  // Stores create under name, replacing an earlier creator of that name.
  // Always returns true, so it can initialise a static flag.
  static bool registerPlugin(const std::string& name, PluginCreateFunc create);

  // The creator registered under exactly name, or null.
  static PluginCreateFunc getCreateFunc(const std::string& name);
};

}  // namespace fg

extern "C" {

// Writes the number of registered names to *count and returns an array of
// that many pointers to the registry's own copies of the names, in registry
// order (no terminating null). The caller releases the array with
// free_register_names; the names stay valid while the library is loaded.
// A repeated call with nothing changed in between returns the same array;
// after that array was freed, or after a registration, the next call builds
// a new one, so a freed array is never handed out again.
__attribute__((visibility("default"))) const char** get_register_names(
    size_t* count);

// Releases an array from get_register_names; null is ignored.
__attribute__((visibility("default"))) void free_register_names(
    const char** names);

// The creator registered under name, or null. A null name throws
// std::logic_error "basic_string::_S_construct null not valid".
__attribute__((visibility("default"))) PluginCreateFunc get_plugin_creator(
    const char* name);

// Destroys and frees an operator through its virtual destructor; null is
// ignored.
__attribute__((visibility("default"))) void destroy_plugin(fg::IFeatureOP* op);

}  // extern "C"

#endif  // FG_OP_REGISTRY_H_

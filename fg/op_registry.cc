#include "fg/op_registry.h"

#include <stdexcept>
#include <typeinfo>

namespace fg {

std::map<std::string, PluginCreateFunc>& PluginRegistry::getRegistry() {
  static std::map<std::string, PluginCreateFunc> registry;
  return registry;
}

bool PluginRegistry::registerPlugin(const std::string& name,
                                    PluginCreateFunc create) {
  auto& registry = getRegistry();
  auto it = registry.lower_bound(name);
  if (it == registry.end() || registry.key_comp()(name, it->first)) {
    it = registry.emplace_hint(it, name, nullptr);
  }
  it->second = create;
  return true;
}

PluginCreateFunc PluginRegistry::getCreateFunc(const std::string& name) {
  const auto& registry = getRegistry();
  auto it = registry.lower_bound(name);
  if (it != registry.end() && !registry.key_comp()(name, it->first)) {
    return it->second;
  }
  return nullptr;
}

}  // namespace fg

namespace {

// Hosts identify operators and catch NotOverriddenException by type, so the
// library carries (and exports) both type descriptions even when no operator
// module happens to use them.
__attribute__((used)) const std::type_info* const kInterfaceTypes[] = {
    &typeid(fg::IFeatureOP), &typeid(fg::IFeatureOP::NotOverriddenException)};

// The name list handed out last, with the count it was built for. It is
// reused only while it still lists exactly the registry's names; once the
// caller frees it, it is forgotten so that it is never handed out again.
struct NameListCache {
  const char** names = nullptr;
  size_t count = 0;
};

NameListCache& CachedNames() {
  static NameListCache cache;
  return cache;
}

bool ListsRegistry(const NameListCache& cache,
                   const std::map<std::string, PluginCreateFunc>& registry) {
  if (cache.names == nullptr || cache.count != registry.size()) return false;
  size_t i = 0;
  for (const auto& entry : registry) {
    if (cache.names[i++] != entry.first.c_str()) return false;
  }
  return true;
}

}  // namespace

extern "C" {

const char** get_register_names(size_t* count) {
  const auto& registry = fg::PluginRegistry::getRegistry();
  *count = registry.size();
  NameListCache& cache = CachedNames();
  if (ListsRegistry(cache, registry)) return cache.names;

  const char** names = new const char*[registry.size()];
  size_t i = 0;
  for (const auto& entry : registry) names[i++] = entry.first.c_str();
  cache.names = names;
  cache.count = registry.size();
  return names;
}

void free_register_names(const char** names) {
  if (names == nullptr) return;
  NameListCache& cache = CachedNames();
  if (cache.names == names) cache = NameListCache{};
  delete[] names;
}

fg::PluginCreateFunc get_plugin_creator(const char* name) {
  if (name == nullptr) {
    throw std::logic_error("basic_string::_S_construct null not valid");
  }
  return fg::PluginRegistry::getCreateFunc(std::string(name));
}

void destroy_plugin(fg::IFeatureOP* op) { delete op; }

}  // extern "C"

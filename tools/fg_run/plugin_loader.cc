#include "tools/fg_run/plugin_loader.h"

#include <dlfcn.h>
#include <sys/stat.h>

namespace fg_run {
namespace {

std::string LastDlError() {
  const char* text = dlerror();
  return text != nullptr ? text : "unknown dynamic loader error";
}

// dlopen looks a name without '/' up on the library search path; a user
// who names a file in the working directory means that file.
std::string LoadablePath(const std::string& path) {
  struct stat info;
  if (path.find('/') == std::string::npos && stat(path.c_str(), &info) == 0) {
    return "./" + path;
  }
  return path;
}

template <class Func>
Func FindEntryPoint(void* handle, const std::string& path, const char* name) {
  dlerror();  // clear an earlier error so that a null symbol is told apart
  void* symbol = dlsym(handle, name);
  if (symbol == nullptr) {
    throw FatalError(path + " is not an operator plug-in: " + LastDlError());
  }
  return reinterpret_cast<Func>(symbol);
}

}  // namespace

PluginLibrary::PluginLibrary(const std::string& path) {
  // RTLD_LOCAL keeps the plug-in's registry and helpers its own; RTLD_NOW
  // reports a missing dependency here rather than in the middle of a run.
  handle_ = dlopen(LoadablePath(path).c_str(), RTLD_NOW | RTLD_LOCAL);
  if (handle_ == nullptr) {
    throw FatalError("cannot load plug-in: " + LastDlError());
  }
  try {
    get_names_ = FindEntryPoint<GetNamesFunc>(handle_, path, "get_register_names");
    free_names_ = FindEntryPoint<FreeNamesFunc>(handle_, path, "free_register_names");
    get_creator_ = FindEntryPoint<GetCreatorFunc>(handle_, path, "get_plugin_creator");
    destroy_ = FindEntryPoint<DestroyPluginFunc>(handle_, path, "destroy_plugin");
  } catch (...) {
    dlclose(handle_);
    throw;
  }
}

PluginLibrary::~PluginLibrary() { dlclose(handle_); }

std::unique_ptr<NameList> PluginLibrary::Names() const {
  size_t count = 0;
  const char** names = get_names_(&count);
  return std::make_unique<NameList>(names, count, free_names_);
}

std::vector<std::string> PluginLibrary::NameStrings() const {
  const std::unique_ptr<NameList> names = Names();
  std::vector<std::string> result;
  for (size_t i = 0; i < names->size(); ++i) result.emplace_back((*names)[i]);
  return result;
}

OperatorPtr PluginLibrary::Create(const std::string& name) const {
  const PluginCreateFunc create = get_creator_(name.c_str());
  if (create == nullptr) return OperatorPtr(nullptr, OperatorDeleter{destroy_});
  OperatorPtr op(create(), OperatorDeleter{destroy_});
  if (op == nullptr) {
    throw FatalError("the creator of operator '" + name + "' returned no object");
  }
  return op;
}

}  // namespace fg_run

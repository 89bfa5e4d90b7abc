// Loads an operator plug-in and owns what it hands out.
//
// PluginLibrary owns the dlopen handle and the four entry points found in
// it by name (get_register_names, free_register_names, get_plugin_creator,
// destroy_plugin). NameList owns a name array until free_register_names;
// OperatorPtr owns an operator until destroy_plugin. Both call back into the
// library, so they must be destroyed before the PluginLibrary that made
// them.
//
// fg_run never links a plug-in: everything is reached through dlsym, so any
// library that exports the entry points can be run.
#ifndef TOOLS_FG_RUN_PLUGIN_LOADER_H_
#define TOOLS_FG_RUN_PLUGIN_LOADER_H_

#include <cstddef>
#include <memory>
#include <string>
#include <vector>

#include "fg/feature_op.h"
#include "tools/fg_run/fatal_error.h"

namespace fg_run {

using DestroyPluginFunc = void (*)(fg::IFeatureOP*);
using FreeNamesFunc = void (*)(const char**);
using GetNamesFunc = const char** (*)(size_t*);
using GetCreatorFunc = PluginCreateFunc (*)(const char*);

struct OperatorDeleter {
  DestroyPluginFunc destroy = nullptr;
  void operator()(fg::IFeatureOP* op) const { destroy(op); }
};
using OperatorPtr = std::unique_ptr<fg::IFeatureOP, OperatorDeleter>;

// The names a plug-in registers, released with free_register_names.
class NameList {
 public:
  NameList(const char** names, size_t count, FreeNamesFunc free_names)
      : names_(names), count_(count), free_names_(free_names) {}
  NameList(const NameList&) = delete;
  NameList& operator=(const NameList&) = delete;
  ~NameList() { free_names_(names_); }

  size_t size() const { return names_ == nullptr ? 0 : count_; }
  const char* operator[](size_t i) const { return names_[i]; }

 private:
  const char** names_;
  size_t count_;
  FreeNamesFunc free_names_;
};

class PluginLibrary {
 public:
  // dlopens path (a bare file name that exists in the working directory is
  // taken from there, not from the library search path) and finds the
  // entry points. Throws FatalError with dlerror's text.
  explicit PluginLibrary(const std::string& path);
  PluginLibrary(const PluginLibrary&) = delete;
  PluginLibrary& operator=(const PluginLibrary&) = delete;
  ~PluginLibrary();

  std::unique_ptr<NameList> Names() const;
  std::vector<std::string> NameStrings() const;

  // A new, unconfigured operator; null when no operator has that name.
  // Throws FatalError when the creator returns nothing; whatever the
  // plug-in throws passes through.
  OperatorPtr Create(const std::string& name) const;

 private:
  void* handle_;
  GetNamesFunc get_names_;
  FreeNamesFunc free_names_;
  GetCreatorFunc get_creator_;
  DestroyPluginFunc destroy_;
};

}  // namespace fg_run

#endif  // TOOLS_FG_RUN_PLUGIN_LOADER_H_

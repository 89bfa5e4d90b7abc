/*
 * Prints each name the plugin library named by options.plugin reports, one per line on standard
 * output, then returns kExitOk.
 */
#include <cstdio>
#include <memory>

#include "tools/fg_run/commands.h"
#include "tools/fg_run/plugin_loader.h"

namespace fg_run {

int ListOperators(const Options& options) {
  const PluginLibrary library(options.plugin);
  // The name list is owned here and freed when the function returns.
  const std::unique_ptr<NameList> names = library.Names();
  for (size_t i = 0; i < names->size(); ++i) std::printf("%s\n", (*names)[i]);
  return kExitOk;
}

}  // namespace fg_run

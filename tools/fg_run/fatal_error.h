// FatalError: fg_run's own reason to stop with exit status 2 (a bad command
// line, a plug-in that does not load, an operator that refuses its
// configuration, an input or output that fails). what() is the whole
// message for the user.
#ifndef TOOLS_FG_RUN_FATAL_ERROR_H_
#define TOOLS_FG_RUN_FATAL_ERROR_H_

#include <stdexcept>

namespace fg_run {

class FatalError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

}  // namespace fg_run

#endif  // TOOLS_FG_RUN_FATAL_ERROR_H_

// Turns the exception being handled into one line of text for a message.
#ifndef TOOLS_FG_RUN_EXCEPTION_TEXT_H_
#define TOOLS_FG_RUN_EXCEPTION_TEXT_H_

#include <string>

namespace fg_run {

// Call only inside a catch block. Returns "<demangled type>: <what()>" for a
// std::exception and "exception of type <demangled type>" for anything else,
// so that an operator's failure is reported whatever it throws.
std::string DescribeCurrentException();

}  // namespace fg_run

#endif  // TOOLS_FG_RUN_EXCEPTION_TEXT_H_

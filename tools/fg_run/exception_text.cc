#include "tools/fg_run/exception_text.h"

#include <cxxabi.h>

#include <cstdlib>
#include <exception>
#include <memory>
#include <typeinfo>

namespace fg_run {
namespace {

std::string Demangle(const char* mangled) {
  int status = 0;
  std::unique_ptr<char, void (*)(void*)> name(
      abi::__cxa_demangle(mangled, nullptr, nullptr, &status), std::free);
  return status == 0 && name ? std::string(name.get()) : std::string(mangled);
}

}  // namespace

std::string DescribeCurrentException() {
  // The dynamic type is read from the exception itself, so a type that the
  // plug-in keeps private (its symbols hidden) is still named correctly.
  const std::type_info* type = abi::__cxa_current_exception_type();
  const std::string type_name =
      type != nullptr ? Demangle(type->name()) : "unknown type";
  try {
    throw;
  } catch (const std::exception& e) {
    return type_name + ": " + e.what();
  } catch (...) {
    return "exception of type " + type_name;
  }
}

}  // namespace fg_run

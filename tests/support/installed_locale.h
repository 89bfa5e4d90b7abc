// The locales the locale-dependent tests run under, which
// scripts/install-deps.sh generates; a machine without one skips the test.
#ifndef TESTS_SUPPORT_INSTALLED_LOCALE_H_
#define TESTS_SUPPORT_INSTALLED_LOCALE_H_

#include <locale>
#include <optional>
#include <stdexcept>

namespace fg {
namespace testing_support {

// The locale `name`, or nullopt where the system does not have it.
inline std::optional<std::locale> InstalledLocale(const char* name) {
  try {
    return std::locale(name);
  } catch (const std::runtime_error&) {
    return std::nullopt;
  }
}

// Single-byte Latin-1: 0xE4 is a letter whose upper case is 0xC4.
constexpr char kLatin1[] = "de_DE.ISO-8859-1";

}  // namespace testing_support
}  // namespace fg

#endif  // TESTS_SUPPORT_INSTALLED_LOCALE_H_

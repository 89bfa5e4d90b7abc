/*
 * Builds a 256-entry membership table for one atom by asking std::regex to match each single byte
 * in turn; Count and FirstMember then scan that table.
 */
#include "fg/custom_ops/regex_replace/byte_class.h"

#include <regex>

namespace fg {
namespace regex_replace_internal {

std::optional<ByteClass> ByteClass::OfAtom(const std::string& atom,
                                           bool icase) {
  auto flags = std::regex::ECMAScript | std::regex::optimize;
  if (icase) flags |= std::regex::icase;
  ByteClass result;
  try {
    const std::regex re(atom, flags);
    // One one-byte string is reused, with only its byte overwritten on each pass.
    std::string one(1, '\0');
    for (int b = 0; b < 256; ++b) {
      one[0] = static_cast<char>(b);
      result.member_[b] = std::regex_match(one, re);
    }
  } catch (const std::regex_error&) {
    // A regex_error from compiling or matching drops the partly filled table.
    return std::nullopt;
  }
  return result;
}

int ByteClass::Count() const {
  int count = 0;
  for (bool m : member_) count += m ? 1 : 0;
  return count;
}

unsigned char ByteClass::FirstMember() const {
  for (int b = 0; b < 256; ++b) {
    if (member_[b]) return static_cast<unsigned char>(b);
  }
  // An empty class also returns 0, the same as a class whose member is byte 0.
  return 0;
}

}  // namespace regex_replace_internal
}  // namespace fg

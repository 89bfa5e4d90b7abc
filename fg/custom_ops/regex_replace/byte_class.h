// The set of bytes that one single-character atom of the pattern dialect
// (a literal character, an escape, '.', a bracket expression) matches.
//
// Membership is never derived here: ByteClass::OfAtom asks libstdc++'s
// std::regex, byte by byte, so icase folding, ranges over signed chars,
// escapes and named classes mean exactly what they mean to std::regex.
#ifndef FG_CUSTOM_OPS_REGEX_REPLACE_BYTE_CLASS_H_
#define FG_CUSTOM_OPS_REGEX_REPLACE_BYTE_CLASS_H_

#include <array>
#include <optional>
#include <string>

namespace fg {
namespace regex_replace_internal {

class ByteClass {
 public:
  ByteClass() = default;

  // The bytes b for which std::regex_match(std::string(1, b), atom) holds,
  // with the atom compiled as ECMAScript (plus icase when asked), or nullopt
  // when std::regex does not accept `atom` on its own.
  static std::optional<ByteClass> OfAtom(const std::string& atom, bool icase);

  bool Contains(unsigned char b) const { return member_[b]; }
  int Count() const;
  // The only member; meaningful only when Count() == 1.
  unsigned char FirstMember() const;

  bool operator==(const ByteClass& other) const {
    return member_ == other.member_;
  }

 private:
  std::array<bool, 256> member_{};
};

}  // namespace regex_replace_internal
}  // namespace fg

#endif  // FG_CUSTOM_OPS_REGEX_REPLACE_BYTE_CLASS_H_

// engines/loops/: the dedicated loops, the fastest engine, for the commonest
// pattern shapes.
//
// The bytes one single-character atom of a recognised shape matches, laid
// out as one flag per byte: the loops test a byte with one load, where the
// syntax tree's ByteSet would shift and mask.
#ifndef FG_CUSTOM_OPS_REGEX_REPLACE_ENGINES_LOOPS_BYTE_CLASS_H_
#define FG_CUSTOM_OPS_REGEX_REPLACE_ENGINES_LOOPS_BYTE_CLASS_H_

#include <array>

#include "fg/custom_ops/regex_replace/pattern/byte_set.h"

namespace fg {
namespace regex_replace_internal {

class ByteClass {
 public:
  ByteClass() = default;
  explicit ByteClass(const ByteSet& bytes) {
    for (unsigned b = 0; b < 256; ++b) member_[b] = bytes.Contains(b);
  }

  bool Contains(unsigned char b) const { return member_[b]; }
  int Count() const {
    int count = 0;
    for (bool m : member_) count += m ? 1 : 0;
    return count;
  }
  // The only member; meaningful only when Count() == 1.
  unsigned char FirstMember() const {
    for (unsigned b = 0; b < 256; ++b) {
      if (member_[b]) return static_cast<unsigned char>(b);
    }
    return 0;
  }

  bool operator==(const ByteClass& other) const {
    return member_ == other.member_;
  }

 private:
  std::array<bool, 256> member_{};
};

}  // namespace regex_replace_internal
}  // namespace fg

#endif  // FG_CUSTOM_OPS_REGEX_REPLACE_ENGINES_LOOPS_BYTE_CLASS_H_

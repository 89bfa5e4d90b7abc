// engines/common/: what the engines share, whatever they match with: the
// result buffer and the walk over a text's matches, the limits, byte sets
// and their vector tests, the search for the literal every match contains.
//
// A ByteSet (pattern/byte_set.h) laid out as one flag per byte, for the
// loops that test text bytes one at a time: a test is one load, where the
// ByteSet would shift and mask. It holds the same members as the ByteSet it
// was built from and offers only what row loops ask; set algebra stays with
// ByteSet.
#ifndef FG_CUSTOM_OPS_REGEX_REPLACE_ENGINES_COMMON_BYTE_TABLE_H_
#define FG_CUSTOM_OPS_REGEX_REPLACE_ENGINES_COMMON_BYTE_TABLE_H_

#include <array>
#include <cstddef>

#include "fg/custom_ops/regex_replace/pattern/byte_set.h"

namespace fg {
namespace regex_replace_internal {

class ByteTable {
 public:
  ByteTable() = default;
  // Member by member where they are few, as most sets of a literal are
  // (a byte, a letter's two cases, \d): a literal of classes builds one
  // table per byte it matches.
  explicit ByteTable(const ByteSet& bytes) {
    if (bytes.Count() > kFewMembers) {
      for (unsigned b = 0; b < 256; ++b) member_[b] = bytes.Contains(b);
      return;
    }
    for (unsigned b = bytes.Contains(0) ? 0 : bytes.NextAfter(0); b < 256;
         b = bytes.NextAfter(static_cast<unsigned char>(b))) {
      member_[b] = true;
    }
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

  bool operator==(const ByteTable& other) const {
    return member_ == other.member_;
  }

 private:
  static constexpr std::size_t kFewMembers = 32;
  std::array<bool, 256> member_{};
};

}  // namespace regex_replace_internal
}  // namespace fg

#endif  // FG_CUSTOM_OPS_REGEX_REPLACE_ENGINES_COMMON_BYTE_TABLE_H_

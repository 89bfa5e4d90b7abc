// engines/loops/: the dedicated loops, the fastest engine, for the commonest
// pattern shapes.
//
// A literal's first eight bytes as three 8-byte words, so that the text's
// next eight bytes are tested against them with one load: the text's bytes
// spell the head when ((load | fold) ^ value) & mask is zero. Byte i of the
// literal (i < 8) is byte i of each word whatever the order of bytes in a
// word, as byte i of the text is byte i of an 8-byte load. Bytes past the
// literal's length are masked out; bytes past eight are not described.
//
// A literal byte is such a (value, fold) pair only where its set is one
// byte or two that differ in one bit (Folds); the matcher and the word
// table both ask this of every byte of their literals.
#ifndef FG_CUSTOM_OPS_REGEX_REPLACE_ENGINES_LOOPS_LITERAL_HEAD_H_
#define FG_CUSTOM_OPS_REGEX_REPLACE_ENGINES_LOOPS_LITERAL_HEAD_H_

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "fg/custom_ops/regex_replace/pattern/byte_set.h"

namespace fg {
namespace regex_replace_internal {

// Whether `set` is the bytes b with (b | *fold) == *value: one byte (fold
// 0), or two that differ in one bit, as an ASCII letter and its other case.
inline bool Folds(const ByteSet& set, unsigned char* value,
                  unsigned char* fold) {
  // The first members, found word by word: counting every member costs
  // more, and configuring asks this of every byte of every literal.
  if (set.Empty()) return false;
  const unsigned members[2] = {set.Single(), set.NextAfter(set.Single())};
  if (members[1] == 256) {
    *value = static_cast<unsigned char>(members[0]);
    *fold = 0;
    return true;
  }
  if (set.NextAfter(static_cast<unsigned char>(members[1])) != 256) {
    return false;
  }
  const unsigned difference = members[0] ^ members[1];
  if ((difference & (difference - 1)) != 0) return false;
  *value = static_cast<unsigned char>(members[1]);  // the one with the bit
  *fold = static_cast<unsigned char>(difference);
  return true;
}

struct LiteralHead {
  uint64_t value = 0;
  uint64_t fold = 0;
  uint64_t mask = 0;

  // From a literal's `length` bytes, each matching the text bytes b with
  // (b | folds[i]) == values[i].
  static LiteralHead Of(const unsigned char* values,
                        const unsigned char* folds, size_t length) {
    unsigned char value[8] = {};
    unsigned char fold[8] = {};
    unsigned char mask[8] = {};
    for (size_t i = 0; i < length && i < 8; ++i) {
      value[i] = values[i];
      fold[i] = folds[i];
      mask[i] = 0xff;
    }
    LiteralHead head;
    std::memcpy(&head.value, value, 8);
    std::memcpy(&head.fold, fold, 8);
    std::memcpy(&head.mask, mask, 8);
    return head;
  }
};

}  // namespace regex_replace_internal
}  // namespace fg

#endif  // FG_CUSTOM_OPS_REGEX_REPLACE_ENGINES_LOOPS_LITERAL_HEAD_H_

// pattern/: reading a pattern, once, into the syntax tree every engine works
// from. Nothing outside this folder reads pattern text.
//
// A set of byte values (0..255), the unit every character-matching item of
// a pattern is reduced to before it is handed to PCRE2.
#ifndef FG_CUSTOM_OPS_REGEX_REPLACE_PATTERN_BYTE_SET_H_
#define FG_CUSTOM_OPS_REGEX_REPLACE_PATTERN_BYTE_SET_H_

#include <bitset>
#include <cstddef>

namespace fg {
namespace regex_replace_internal {

class ByteSet {
 public:
  ByteSet() = default;

  void Add(unsigned char byte) { bits_.set(byte); }
  bool Contains(unsigned char byte) const { return bits_.test(byte); }
  void AddAll(const ByteSet& other) { bits_ |= other.bits_; }

  std::size_t Count() const { return bits_.count(); }
  bool Empty() const { return bits_.none(); }
  bool Full() const { return bits_.all(); }
  bool Intersects(const ByteSet& other) const {
    return (bits_ & other.bits_).any();
  }

  // The one member when Count() == 1 (the smallest otherwise; 0 when
  // empty). Word by word: configuring asks this of every byte of every
  // literal a pattern spells out into.
  unsigned char Single() const {
    const std::size_t first = bits_._Find_first();
    return static_cast<unsigned char>(first < 256 ? first : 0);
  }
  // The smallest member above `byte`, or 256 when there is none.
  unsigned NextAfter(unsigned char byte) const {
    return static_cast<unsigned>(bits_._Find_next(byte));
  }

  ByteSet Complement() const {
    ByteSet set;
    set.bits_ = ~bits_;
    return set;
  }

  bool operator==(const ByteSet& other) const { return bits_ == other.bits_; }
  bool operator!=(const ByteSet& other) const { return bits_ != other.bits_; }

 private:
  std::bitset<256> bits_;
};

}  // namespace regex_replace_internal
}  // namespace fg

#endif  // FG_CUSTOM_OPS_REGEX_REPLACE_PATTERN_BYTE_SET_H_

// engines/loops/: the dedicated loops, the fastest engine, for the commonest
// pattern shapes.
//
// The literals of a word list ("\b(?:the|a|an|of)\b", "\bcolou?r\b" under
// icase) as a hash table, so that a text is matched a word at a time: one
// lookup per word rather than a try of each literal at each byte a literal
// may start with.
//
// For() builds the table only where every alternative is a non-empty
// literal of word characters, \b at its start and \b at its end and no other
// assertion, and every byte of it one value or two that differ in one bit
// (a letter and its other case). Then a match can only be a whole word: it
// starts where a word character follows a non-word one (or the text's
// start) and ends where a non-word character (or the text's end) follows,
// as \b demands on both sides, and no alternative can end inside a word.
// So the alternative that matches at a word's start is the first in
// pattern order that spells the whole word, which is what Find() returns:
// "\b(?:a|an)\b" on "an" gives "an", since "a" fails its \b there.
//
// Find() reads up to 8 bytes from the word's start, and only within the
// text. The table is immutable and may be read by many threads at once.
#ifndef FG_CUSTOM_OPS_REGEX_REPLACE_ENGINES_LOOPS_WORD_TABLE_H_
#define FG_CUSTOM_OPS_REGEX_REPLACE_ENGINES_LOOPS_WORD_TABLE_H_

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <optional>
#include <vector>

#include "fg/custom_ops/regex_replace/engines/common/short_load.h"
#include "fg/custom_ops/regex_replace/engines/loops/literal_head.h"
#include "fg/custom_ops/regex_replace/engines/loops/literal_set_shape.h"
#include "fg/custom_ops/regex_replace/pattern/byte_set.h"

namespace fg {
namespace regex_replace_internal {

class WordTable {
 public:
  static constexpr uint32_t kNone = ~uint32_t{0};

  // The table of `shape`'s literals when it is a word list as above under
  // `word_characters` (what \b tests), else nullopt.
  static std::optional<WordTable> For(const LiteralSetShape& shape,
                                      const ByteSet& word_characters);

  struct Slot;
  // What a lookup reads, by value: a walk keeps its own copy, whose fields
  // stay in registers while the walk stores result bytes through char
  // pointers (which could alias the table's own members, forcing reloads).
  class Probe {
   public:
    // The index in the shape's list of the first alternative that spells
    // the word [at, at + length) (length >= 1), or kNone. `room`: the
    // bytes of the text from `at` on (>= length). Forced inline: the word
    // walk calls it for most words. kShortDirect where short_direct():
    // a word costs one slot and one compare, without a branch on its
    // length.
    template <bool kShortDirect>
    __attribute__((always_inline)) uint32_t Find(const char* at,
                                                 size_t length,
                                                 size_t room) const {
      if (kShortDirect) {
        const uint64_t hash = ShortHash(at, length, room);
        const Slot& s = slots_[(hash * index_multiplier_) >> shift_];
        return s.hash == hash ? table_->FirstSpelling(s, at, length, room)
                              : kNone;
      }
      if (!MayHaveLength(length)) return kNone;
      const uint64_t hash = Hash(at, length, room);
      for (size_t slot = (hash * index_multiplier_) >> shift_;;
           slot = (slot + 1) & slot_mask_) {
        if (slots_[slot].end == 0) return kNone;
        if (slots_[slot].hash == hash) {
          return table_->FirstSpelling(slots_[slot], at, length, room);
        }
      }
    }

    // Every literal is 8 bytes or shorter and every hash has a slot of its
    // own (short lists: stop words, keywords, a word's spellings).
    bool short_direct() const { return short_direct_; }
    // Also, a word's hash and length alone tell whether it spells its
    // slot's literal: one literal a slot, and every byte of every literal
    // folds exactly the bits the hash folds (none, where no literal folds;
    // the case bit of every letter under icase), and no word character is
    // below 8, so that for words of at most 8 bytes the hash alone tells.
    bool exact() const { return exact_; }
    // The shortest and the longest literal.
    size_t shortest() const { return static_cast<size_t>(__builtin_ctzll(lengths_ | (uint64_t{1} << 63))); }
    size_t longest() const { return longest_; }

    // Where exact(): whether the word [at, at + length) spells a literal,
    // and *alternative its index if so; without a branch.
    __attribute__((always_inline)) bool ExactHit(const char* at,
                                                 size_t length, size_t room,
                                                 uint32_t* alternative) const {
      // The hash alone tells, as in ExactHitOfHead.
      const uint64_t hash = ShortHash(at, length, room);
      const size_t slot = (hash * index_multiplier_) >> shift_;
      *alternative = slots_[slot].alternative;
      return hashes_[slot] == hash;
    }

    // The same for a word of at most 8 bytes with at least 8 bytes of
    // text from `at` on, which the caller knows: neither is tested.
    // kByProducts: compares products (probe_of_products()), for callers
    // compiled for BMI2, whose shifts leave the product for the compare;
    // others would copy it first.
    template <bool kByProducts>
    __attribute__((always_inline)) bool ExactHitWithRoom(
        const char* at, size_t length) const {
      uint64_t head;
      std::memcpy(&head, at, 8);
      // HashOfHead in two steps, not three: the folded bits within the
      // word's bytes are added with its length (head_masks_).
      return ExactHitOfHash<kByProducts>(
          (head & head_masks_[9 + length]) + head_masks_[18 + length]);
    }

    // The same for a word that starts fewer than 8 bytes before `end`, the
    // end of a text of at least 8 bytes: its head is the text's last 8
    // bytes moved down, one load where Head would copy a byte at a time.
    template <bool kByProducts>
    __attribute__((always_inline)) bool ExactHitNearEnd(
        const char* at, size_t length, const char* end) const {
      uint64_t last;
      std::memcpy(&last, end - 8, 8);
      const unsigned before = static_cast<unsigned>(8 - (end - at)) * 8;
#if __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
      const uint64_t head = last >> before;
#else
      const uint64_t head = last << before;
#endif
      return ExactHitOfHead<kByProducts>(head, length < 8 ? length : 8,
                                         length);
    }

   private:
    friend class WordTable;

    // Whether the word of `length` bytes, at most 8, whose first
    // `head_length` are those of `head` spells its slot's literal (exact()
    // tables). The hash alone tells: two words of at most 8 bytes whose
    // bytes are all 8 or above have equal hashes (their bytes plus their
    // length) only where they have equal lengths. For a longer one, the
    // sum would have to carry out of its top byte (all its others 0xff)
    // and leave a literal of one byte below 8.
    template <bool kByProducts>
    __attribute__((always_inline)) bool ExactHitOfHead(
        uint64_t head, size_t head_length, size_t length) const {
      return ExactHitOfHash<kByProducts>(
          HashOfHead(head, head_length, length));
    }

    // Whether a word of this hash spells its slot's literal (exact()
    // tables), by the product where kByProducts.
    template <bool kByProducts>
    __attribute__((always_inline)) bool ExactHitOfHash(uint64_t hash) const {
      if (kByProducts) {
        const uint64_t product = hash * index_multiplier_;
        return hashes_[product >> shift_] == product;
      }
      return hashes_[(hash * index_multiplier_) >> shift_] == hash;
    }

    // Whether some literal is `length` bytes long.
    bool MayHaveLength(size_t length) const {
      return length < 64 ? ((lengths_ >> length) & 1) != 0
                         : length <= longest_ && longest_ >= 64;
    }

    // The same for a text word and for a literal's values: every byte is
    // or-ed with every bit any literal folds, so that all the spellings a
    // literal matches hash alike; words of one hash are told apart by
    // Spells. A word's first 8 bytes and, past 8, its last 8.
    uint64_t Hash(const char* at, size_t length, size_t room) const {
      uint64_t head = Head(at, room);
      if (length <= 8) {
        return (((head | fold_bits_) & head_masks_[length]) + length) *
               0x9E3779B97F4A7C15ull;
      }
      uint64_t tail;
      std::memcpy(&tail, at + length - 8, 8);
      const uint64_t hash =
          ((head | fold_bits_) + length) * 0x9E3779B97F4A7C15ull;
      const uint64_t mixed = (hash ^ (tail | fold_bits_)) * 0xC2B2AE3D27D4EB4Full;
      return mixed ^ (mixed >> 29);
    }
    // Where every literal is 8 bytes or shorter: the first 8 bytes
    // themselves (folded, masked to the length, plus the length), chosen
    // without a branch on the length (a conditional move), which varies
    // from word to word. A longer word keeps its first 8 and a length no
    // literal has, and is told apart by Spells.
    uint64_t ShortHash(const char* at, size_t length, size_t room) const {
      return HashOfHead(Head(at, room), length < 8 ? length : 8, length);
    }

    // A word's hash from its first 8 bytes: the first `head_length` of
    // them, folded, plus its length.
    uint64_t HashOfHead(uint64_t head, size_t head_length,
                        size_t length) const {
      return ((head | fold_bits_) & head_masks_[head_length]) + length;
    }

    const WordTable* table_ = nullptr;
    const Slot* slots_ = nullptr;
    // Where exact(): the slots' hashes alone, 8 bytes a slot; in a probe
    // of products (probe_of_products()), each times index_multiplier_.
    // The multipliers are odd, so products are equal only where hashes
    // are: a lookup may compare the product it takes its slot from, and
    // keep no copy of the hash.
    const uint64_t* hashes_ = nullptr;
    // [i]: the first i bytes of a word (i <= 8); [9 + i]: those less the
    // folded bits; [18 + i]: the folded bits within them plus i, the same
    // hash in two steps, as (head | f) & m is (head & m & ~f) + (f & m),
    // the two terms' bits apart.
    const uint64_t* head_masks_ = nullptr;
    uint64_t fold_bits_ = 0;  // every folded bit, in each byte
    // A slot is (hash * index_multiplier_) >> shift_: with short_direct_
    // no two hashes share one; else linear probing.
    uint64_t index_multiplier_ = 1;
    size_t slot_mask_ = 0;
    unsigned shift_ = 63;
    bool short_direct_ = false;
    bool exact_ = false;
    uint64_t lengths_ = 0;  // bit l: some literal is l bytes long (l < 64)
    size_t longest_ = 0;
  };

  // For one walk: points into the table, which must outlive it.
  Probe probe() const {
    Probe probe = probe_;
    probe.table_ = this;
    probe.slots_ = slots_.data();
    probe.hashes_ = hashes_.data();
    probe.head_masks_ = head_masks_.data();
    return probe;
  }
  // The same for lookups that compare products (ExactHitWithRoom<true>,
  // ExactHitNearEnd<true>) alone.
  Probe probe_of_products() const {
    Probe probe = this->probe();
    probe.hashes_ = hashes_.data() + slots_.size();
    return probe;
  }

 private:
  struct Literal {
    uint32_t length = 0;
    uint32_t offset = 0;  // of its bytes in values_ and folds_
    uint32_t alternative = 0;
    LiteralHead head;  // its first min(length, 8) bytes
  };
  // The hash of an empty slot of an exact() table (ExactHitOfHead).
  static constexpr uint64_t kNoWordHash = 8;
  // Literals [begin, end) of one hash; end == 0 marks an empty slot.
 public:
  struct Slot {
    uint64_t hash = 0;
    uint32_t begin = 0;
    uint32_t end = 0;
    // Of its one literal, where the table is exact() (0: an empty slot).
    uint32_t length = 0;
    uint32_t alternative = 0;
  };

 private:
  WordTable() = default;

  // Eight bytes from `at` (zeros past `room`), as one word. Fixed-size
  // copies: a copy of a variable size would be a call. A word at a text's
  // end is common: LoadUpTo8 reads it without a loop over its bytes.
  static uint64_t Head(const char* at, size_t room) {
    // Marked likely: without it the compiler builds the short head of every
    // word, without a branch, and keeps one of the two (7 instructions a
    // word more on prose).
    if (__builtin_expect(room >= 8, 1)) {
      uint64_t word;
      std::memcpy(&word, at, 8);
      return word;
    }
    return LoadUpTo8(at, room);
  }

  bool Place(const std::vector<Literal>& literals, bool short_direct);

  // The first literal of slot `s` that spells the word, or kNone.
  uint32_t FirstSpelling(const Slot& s, const char* at, size_t length,
                         size_t room) const {
    for (uint32_t i = s.begin; i < s.end; ++i) {
      const Literal& literal = literals_[i];
      if (literal.length == length && Spells(literal, at, room)) {
        return literal.alternative;
      }
    }
    return kNone;
  }

  bool Spells(const Literal& literal, const char* at, size_t room) const {
    const uint64_t head = Head(at, room);
    if (((head | literal.head.fold) ^ literal.head.value) & literal.head.mask) {
      return false;
    }
    const unsigned char* values = &values_[literal.offset];
    const unsigned char* folds = &folds_[literal.offset];
    for (size_t i = 8; i < literal.length; ++i) {
      if ((static_cast<unsigned char>(at[i]) | folds[i]) != values[i]) {
        return false;
      }
    }
    return true;
  }

  std::vector<Literal> literals_;
  std::vector<unsigned char> values_;
  std::vector<unsigned char> folds_;
  std::vector<Slot> slots_;
  std::vector<uint64_t> hashes_;  // of slots_, then products, where exact()
  std::array<uint64_t, 27> head_masks_{};  // as Probe::head_masks_
  Probe probe_;  // its scalars; probe() adds the pointers
};

}  // namespace regex_replace_internal
}  // namespace fg

#endif  // FG_CUSTOM_OPS_REGEX_REPLACE_ENGINES_LOOPS_WORD_TABLE_H_

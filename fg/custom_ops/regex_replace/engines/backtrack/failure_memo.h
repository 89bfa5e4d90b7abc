// The set of (state, position, live repeat counters) from which the
// backtracking search has already tried everything and found no match, for
// one start position. A search that meets such a key again can fail at once:
// without backreferences, what the depth-first search finds from a state
// depends only on the position, the run's flags, whether the position is
// the run's own begin, and the repeat counters that sit at that very
// position (a counter left at an earlier position admits its repeat as if
// it were fresh). That turns the exponential walks of nested nullable
// repeats into polynomial ones without changing which match is found
// first. The caller packs the counters and the begin into one word.
//
// Open addressing with a generation stamp: Clear() is O(1), so a search may
// start a fresh set at every start position. Insert() may decline when the
// set is full; a key it did not keep only costs time later.
#ifndef FG_CUSTOM_OPS_REGEX_REPLACE_ENGINES_BACKTRACK_FAILURE_MEMO_H_
#define FG_CUSTOM_OPS_REGEX_REPLACE_ENGINES_BACKTRACK_FAILURE_MEMO_H_

#include <cstddef>
#include <cstdint>
#include <vector>

namespace fg {
namespace regex_replace_internal {

class FailureMemo {
 public:
  // The most entries a set holds: 24 MiB, well under the backtracking
  // stack's own cap.
  static constexpr std::size_t kMaxEntries = std::size_t{1} << 20;

  void Clear() {
    size_ = 0;
    if (++generation_ == 0) {
      // Every stamp was used: forget them all and start again at 1.
      entries_.assign(entries_.size(), Entry{0, 0, 0, 0});
      generation_ = 1;
    }
  }

  bool Contains(std::uint32_t state, std::size_t position,
                std::uint32_t counters) const {
    if (entries_.empty()) return false;
    const std::size_t mask = entries_.size() - 1;
    for (std::size_t i = Hash(state, position, counters) & mask;;
         i = (i + 1) & mask) {
      const Entry& e = entries_[i];
      if (e.generation != generation_) return false;
      if (e.state == state && e.position == position &&
          e.counters == counters) {
        return true;
      }
    }
  }

  void Insert(std::uint32_t state, std::size_t position,
              std::uint32_t counters) {
    if (2 * (size_ + 1) > entries_.size() && !Grow()) return;
    Place(Entry{position, state, counters, generation_});
    ++size_;
  }

  // Releases the memory when the set grew beyond `keep` entries, so one
  // hard row does not leave a thread holding the most a set may take.
  void Trim(std::size_t keep) {
    if (entries_.size() > keep) {
      std::vector<Entry>().swap(entries_);
      size_ = 0;
    }
  }

 private:
  struct Entry {
    std::size_t position;
    std::uint32_t state;
    std::uint32_t counters;
    std::uint32_t generation;  // the entry is empty unless it is current
  };

  static std::size_t Hash(std::uint32_t state, std::size_t position,
                          std::uint32_t counters) {
    std::uint64_t h = (std::uint64_t{state} << 32 | counters) ^
                      (static_cast<std::uint64_t>(position) *
                       0x9E3779B97F4A7C15ull);
    h ^= h >> 29;
    h *= 0xBF58476D1CE4E5B9ull;
    return static_cast<std::size_t>(h ^ (h >> 32));
  }

  void Place(const Entry& entry) {
    const std::size_t mask = entries_.size() - 1;
    std::size_t i = Hash(entry.state, entry.position, entry.counters) & mask;
    while (entries_[i].generation == generation_) i = (i + 1) & mask;
    entries_[i] = entry;
  }

  bool Grow() {
    const std::size_t size = entries_.empty() ? 1024 : 2 * entries_.size();
    if (size > kMaxEntries) return false;
    std::vector<Entry> old;
    old.swap(entries_);
    // Stamp 0 is never current: generation_ starts at 1 and only grows.
    entries_.assign(size, Entry{0, 0, 0, 0});
    for (const Entry& e : old) {
      if (e.generation == generation_) Place(e);
    }
    return true;
  }

  std::vector<Entry> entries_;  // a power of two in size, or empty
  std::size_t size_ = 0;        // current entries
  std::uint32_t generation_ = 1;
};

}  // namespace regex_replace_internal
}  // namespace fg

#endif  // FG_CUSTOM_OPS_REGEX_REPLACE_ENGINES_BACKTRACK_FAILURE_MEMO_H_

// The set of (state, position, context) from which the backtracking search
// has already tried everything and found no match, for one row: every
// start position of every search the rewrite of one text makes. A search
// that meets such a key again can fail at once: without backreferences
// (nor groups captured in a lookahead that a caller reads, which a path
// that fails leaves behind: BacktrackProgram::walks_in_full), what the
// depth-first search finds from a state depends only on the
// position, on the counters of the repeats that can be entered again
// there (a counter left at an earlier position admits its repeat as if it
// were fresh), and on the flags that act at a run's own begin
// (match_not_null, match_prev_avail) where they are not those of every
// search after the first start. The caller folds all but the state and
// the position into one context word.
//
// The keys of the commonest contexts (the caller's "rows": a state under
// one combination of its few counters, under the flags of every search
// after the first start; or an exit, a kMatch or counted repeat that
// leaves a position, whose failure there holds whatever the counters of
// the states that reach it) go to a bitmap of rows times positions, as far
// as kMaxBitmapBytes covers; every other key to a hashed set of at most
// kMaxEntries. A row may also only mark positions (Mark, MayHold): where a
// state has keys in the hashed set, for instance. When the set is full,
// Insert() forgets what it holds to make room; a key forgotten only costs
// time later.
// Reset() is O(1) for the hashed set (a generation stamp) and clears only
// the bitmap a row asked for.
//
// Counters that do not pack into one word are given an id per distinct
// set (CounterSetId), exact, so that any number of live counters can be
// remembered.
//
// With each key goes a cost: a number of steps no greater than what the
// walk that failed from it took (the caller's measure). Contains() gives
// it back for a hashed key; for a bitmap key, the least cost inserted in
// its row, which is no greater either.
#ifndef FG_CUSTOM_OPS_REGEX_REPLACE_ENGINES_BACKTRACK_FAILURE_MEMO_H_
#define FG_CUSTOM_OPS_REGEX_REPLACE_ENGINES_BACKTRACK_FAILURE_MEMO_H_

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

namespace fg {
namespace regex_replace_internal {

class FailureMemo {
 public:
  // The most entries the hashed set holds: 1.5 MiB, near a core's own
  // cache, where a lookup at every visit of a walk costs least; the keys
  // in use at any time are those of a few positions (ForgetHashedKeys).
  static constexpr std::size_t kMaxEntries = std::size_t{1} << 16;
  // The largest bitmap: 16 MiB, a 1 MiB row times 128 rows, a 16 MiB row
  // times 8.
  static constexpr std::size_t kMaxBitmapBytes = std::size_t{16} << 20;
  // Ids of counter sets that do not pack, at most this many a row: a
  // pattern that meets more of them (repeats of repeats nested many deep)
  // has more ways through than remembering would spare.
  static constexpr std::uint32_t kMaxCounterSets = 4096;
  static constexpr std::uint32_t kNoCounterSet = 0xFFFFFFFF;

  // The caller's row for keys that go to the hashed set.
  static constexpr std::uint32_t kNoRow = 0xFFFFFFFF;

  // Forgets everything, for a row whose search has `rows` bitmap rows and
  // `positions` positions (its length + 1). The bitmap covers the first
  // rows that fit, the hashed set takes the keys of the rest.
  void Reset(std::size_t rows, std::size_t positions) {
    size_ = 0;
    if (++generation_ == 0) {
      // Every stamp was used: forget them all and start again at 1.
      entries_.assign(entries_.size(), Entry{0, 0, 0, 0, 0});
      generation_ = 1;
    }
    counter_sets_.clear();
    names_counter_sets_ = true;
    positions_ = positions;
    covered_rows_ = positions == 0
                        ? 0
                        : std::min(rows, kMaxBitmapBytes * 8 / positions);
    if (covered_rows_ != 0) {
      bitmap_.assign((covered_rows_ * positions + 63) / 64, 0);
    }
    row_costs_.assign(covered_rows_, 0xFFFFFFFF);
  }

  // `row` is the caller's row for the key, or kNoRow. On true, *cost is
  // at most the cost the key was inserted with.
  bool Contains(std::uint32_t state, std::uint32_t row, std::size_t position,
                std::uint32_t context, std::uint32_t* cost) const {
    if (row < covered_rows_) {
      const std::size_t bit = row * positions_ + position;
      *cost = row_costs_[row];
      return (bitmap_[bit / 64] >> (bit % 64) & 1) != 0;
    }
    if (entries_.empty()) return false;
    const std::size_t mask = entries_.size() - 1;
    for (std::size_t i = Hash(state, position, context) & mask;;
         i = (i + 1) & mask) {
      const Entry& e = entries_[i];
      if (e.generation != generation_) return false;
      if (e.state == state && e.position == position &&
          e.context == context) {
        *cost = e.cost;
        return true;
      }
    }
  }

  void Insert(std::uint32_t state, std::uint32_t row, std::size_t position,
              std::uint32_t context, std::uint32_t cost) {
    if (row < covered_rows_) {
      const std::size_t bit = row * positions_ + position;
      bitmap_[bit / 64] |= std::uint64_t{1} << (bit % 64);
      row_costs_[row] = std::min(row_costs_[row], cost);
      return;
    }
    if (2 * (size_ + 1) > entries_.size() && !Grow()) ForgetHashedKeys();
    Place(Entry{position, state, context, generation_, cost});
    ++size_;
  }

  // Marks of a row (the caller's keyed rows): whether `row` was marked at
  // `position`, true wherever the bitmap does not cover the row (or it is
  // kNoRow), so that a caller may skip a lookup only where it knows.
  bool MayHold(std::uint32_t row, std::size_t position) const {
    if (row >= covered_rows_) return true;
    const std::size_t bit = row * positions_ + position;
    return (bitmap_[bit / 64] >> (bit % 64) & 1) != 0;
  }

  void Mark(std::uint32_t row, std::size_t position) {
    if (row >= covered_rows_) return;
    const std::size_t bit = row * positions_ + position;
    bitmap_[bit / 64] |= std::uint64_t{1} << (bit % 64);
  }

  // An exact id for the live counters encoded in `codes`, or kNoCounterSet
  // once kMaxCounterSets sets have been named this row.
  std::uint32_t CounterSetId(const std::string& codes) {
    const auto found = counter_sets_.find(codes);
    if (found != counter_sets_.end()) return found->second;
    const auto id = static_cast<std::uint32_t>(counter_sets_.size());
    if (id >= kMaxCounterSets) {
      names_counter_sets_ = false;
      return kNoCounterSet;
    }
    counter_sets_.emplace(codes, id);
    return id;
  }

  // Whether the keys of `row` go to the bitmap (kNoRow's never do).
  bool InBitmap(std::uint32_t row) const { return row < covered_rows_; }

  // False once this row has named as many counter sets as it may: the
  // caller then stops looking sets up at all.
  bool NamesCounterSets() const { return names_counter_sets_; }

  // Releases the memory when it grew beyond `keep` entries or bytes, so
  // one hard row does not leave a thread holding the most it may take.
  void Trim(std::size_t keep) {
    if (entries_.size() > keep) {
      std::vector<Entry>().swap(entries_);
      size_ = 0;
    }
    if (bitmap_.size() * sizeof(std::uint64_t) > keep) {
      std::vector<std::uint64_t>().swap(bitmap_);
      covered_rows_ = 0;
    }
    if (counter_sets_.size() > keep / 64) {
      std::unordered_map<std::string, std::uint32_t>().swap(counter_sets_);
    }
  }

 private:
  struct Entry {
    std::size_t position;
    std::uint32_t state;
    std::uint32_t context;
    std::uint32_t generation;  // the entry is empty unless it is current
    std::uint32_t cost;
  };

  // Makes room in the full hashed set by forgetting all it holds (one new
  // stamp). Its keys mostly lie behind the search, where starts and
  // positions no longer go: the walks that fill it try every combination
  // of counters at a position until the exits there are known to fail,
  // after which the exits alone answer every visit. So the keys worth
  // keeping are those of the last few positions, and they come back at
  // the cost of one walk each.
  void ForgetHashedKeys() {
    size_ = 0;
    if (++generation_ == 0) {
      entries_.assign(entries_.size(), Entry{0, 0, 0, 0, 0});
      generation_ = 1;
    }
  }

  static std::size_t Hash(std::uint32_t state, std::size_t position,
                          std::uint32_t context) {
    std::uint64_t h = (std::uint64_t{state} << 32 | context) ^
                      (static_cast<std::uint64_t>(position) *
                       0x9E3779B97F4A7C15ull);
    h ^= h >> 29;
    h *= 0xBF58476D1CE4E5B9ull;
    return static_cast<std::size_t>(h ^ (h >> 32));
  }

  void Place(const Entry& entry) {
    const std::size_t mask = entries_.size() - 1;
    std::size_t i = Hash(entry.state, entry.position, entry.context) & mask;
    while (entries_[i].generation == generation_) i = (i + 1) & mask;
    entries_[i] = entry;
  }

  bool Grow() {
    const std::size_t size = entries_.empty() ? 1024 : 2 * entries_.size();
    if (size > kMaxEntries) return false;
    std::vector<Entry> old;
    old.swap(entries_);
    // Stamp 0 is never current: generation_ starts at 1 and only grows.
    entries_.assign(size, Entry{0, 0, 0, 0, 0});
    for (const Entry& e : old) {
      if (e.generation == generation_) Place(e);
    }
    return true;
  }

  std::vector<Entry> entries_;  // a power of two in size, or empty
  std::size_t size_ = 0;        // current entries
  std::uint32_t generation_ = 1;
  std::vector<std::uint64_t> bitmap_;  // row major
  std::size_t positions_ = 0;
  std::size_t covered_rows_ = 0;
  std::vector<std::uint32_t> row_costs_;  // the least cost of each row
  std::unordered_map<std::string, std::uint32_t> counter_sets_;
  bool names_counter_sets_ = true;
};

}  // namespace regex_replace_internal
}  // namespace fg

#endif  // FG_CUSTOM_OPS_REGEX_REPLACE_ENGINES_BACKTRACK_FAILURE_MEMO_H_

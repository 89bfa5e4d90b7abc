// featurestore::type::fs_map<K, V>: a read-only map over arrays the host owns.
//
// A map is a sorted array of signed 64-bit key hashes plus a parallel value
// storage. Nothing is copied: the map borrows the arrays, and they must
// outlive the map and every copy of it. Text keys are not kept, only their
// hashes, so a lookup compares hashes and never texts.
//
// Two construction forms share one layout:
//   typed:  fs_map(keys, size, values)          values is an array of V
//   packed: fs_map(keys, size, data, offsets)   for V = std::string_view,
//           value i is the bytes [data + offsets[i], data + offsets[i+1]);
//           numeric maps read data as an array of V (no alignment needed)
//           and ignore offsets.
//
// The field order and widths are shared with hosts that build these maps and
// pass them by value: never change them. Constructors validate nothing; the
// builder guarantees ascending keys, enough values and in-range offsets.
//
// Lookup by key takes two steps: getHash(key) turns a key into its key hash
// (the key itself, widened, for integer keys; abseil's string hash for text
// keys, see below), then count / operator[] / at binary-search that hash.
//
// Thread safety: a map never changes after construction; any number of
// threads may read it at once.
#ifndef FEATURESTORE_TYPE_FS_MAP_H_
#define FEATURESTORE_TYPE_FS_MAP_H_

#include <cstring>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <type_traits>

#include "absl/hash/hash.h"

namespace featurestore {
namespace type {
namespace fs_map_internal {

// Helpers live outside the class so that the set of members (which the
// library exports for every instantiation) stays the documented one.

inline long HashText(std::string_view text) {
  return static_cast<long>(absl::Hash<std::string_view>{}(text));
}

inline void CheckIndex(unsigned long i, unsigned long size) {
  if (i >= size) throw std::out_of_range("Key index out of range");
}

template <class K>
inline void RequireTextKeys() {
  if constexpr (!std::is_same_v<K, std::string_view>) {
    throw std::invalid_argument("Key should be int32_t or size_t");
  }
}

// Lower bound of hash in keys[0, size); returns size when it is not stored,
// so among equal hashes the lowest position wins.
inline unsigned long Find(const long* keys, unsigned long size, long hash) {
  unsigned long first = 0;
  unsigned long len = size;
  while (len > 0) {
    const unsigned long half = len / 2;
    if (keys[first + half] < hash) {
      first += half + 1;
      len -= half + 1;
    } else {
      len = half;
    }
  }
  return (first < size && keys[first] == hash) ? first : size;
}

}  // namespace fs_map_internal

template <class K, class V>
class __attribute__((visibility("default"))) fs_map {
  static_assert(std::is_same_v<K, int> || std::is_same_v<K, long> ||
                    std::is_same_v<K, std::string_view>,
                "fs_map keys are int, long or std::string_view");

 public:
  // Typed form. For V = std::string_view the values are read from this
  // array of views (offsets_ stays null).
  fs_map(const long* keys, unsigned long size, const V* values)
      : keys_(keys), size_(size), values_(values), offsets_(nullptr) {}

  // Packed form: a byte buffer plus size + 1 offsets into it.
  fs_map(const long* keys, unsigned long size, const unsigned char* data,
         const unsigned int* offsets)
      : keys_(keys), size_(size), values_(data), offsets_(offsets) {}

  fs_map(const fs_map&) = default;
  fs_map& operator=(const fs_map&) = default;

  // Releases nothing: the map owns no resources.
  virtual ~fs_map() {}

  unsigned long size() const { return size_; }

  // The key hash at position i. Throws std::out_of_range "Key index out of
  // range" when i >= size().
  long getKey(const unsigned long& i) const {
    fs_map_internal::CheckIndex(i, size_);
    return keys_[i];
  }

  // The value at position i, always engaged. Same bounds check as getKey.
  std::optional<V> getValue(const unsigned long& i) const {
    fs_map_internal::CheckIndex(i, size_);
    return getValueAt(i);
  }

  // The value at position i without a bounds check: i < size() is the
  // caller's obligation.
  V getValueAt(unsigned long i) const {
    if constexpr (std::is_same_v<V, std::string_view>) {
      if (offsets_ == nullptr) return static_cast<const V*>(values_)[i];
      const auto* data = static_cast<const char*>(values_);
      // Offsets are 32-bit; their difference is taken in 32 bits on purpose.
      const unsigned int length = offsets_[i + 1] - offsets_[i];
      return std::string_view(data + offsets_[i], length);
    } else {
      // A packed byte buffer need not be aligned for V, so the element is
      // copied out bytewise instead of read through a V pointer.
      V value;
      std::memcpy(&value,
                  static_cast<const unsigned char*>(values_) + i * sizeof(V),
                  sizeof(V));
      return value;
    }
  }

  // Key hashes. Integer-keyed maps: the key itself, widened with its sign
  // (no narrowing of a long to 32 bits); text keys are refused with
  // std::invalid_argument "Key should be int32_t or size_t". Text-keyed maps:
  // absl::Hash<std::string_view> of the bytes, seeded per process by
  // abseil, so it equals the host's only when both use the same shared
  // abseil; integers hash as their std::to_string decimal form.
  static long getHash(const int& key) {
    if constexpr (std::is_same_v<K, std::string_view>) {
      return fs_map_internal::HashText(std::to_string(key));
    }
    return key;
  }
  static long getHash(const long& key) {
    if constexpr (std::is_same_v<K, std::string_view>) {
      return fs_map_internal::HashText(std::to_string(key));
    }
    return key;
  }
  static long getHash(const std::string& key) {
    return getHash(std::string_view(key));
  }
  static long getHash(const std::string_view& key) {
    fs_map_internal::RequireTextKeys<K>();
    return fs_map_internal::HashText(key);
  }
  // Also refuses a null pointer on a text-keyed map rather than reading it.
  static long getHash(const char* key) {
    fs_map_internal::RequireTextKeys<K>();
    if (key == nullptr) throw std::invalid_argument("Key must not be null");
    return fs_map_internal::HashText(std::string_view(key));
  }

  // Lookup by key hash (as getHash returns it). When a hash is stored more
  // than once, the lowest position holding it is the one found.
  unsigned long count(const long& hash) const {
    return fs_map_internal::Find(keys_, size_, hash) < size_ ? 1 : 0;
  }
  std::optional<V> operator[](const long& hash) const {
    const unsigned long i = fs_map_internal::Find(keys_, size_, hash);
    if (i >= size_) return std::nullopt;
    return getValueAt(i);
  }
  // Throws std::out_of_range "Key not found" for a hash that is not stored.
  V at(const long& hash) const {
    const unsigned long i = fs_map_internal::Find(keys_, size_, hash);
    if (i >= size_) throw std::out_of_range("Key not found");
    return getValueAt(i);
  }

 private:
  const long* keys_;
  unsigned long size_;
  const void* values_;  // const V* (typed) or const unsigned char* (packed)
  const unsigned int* offsets_;
};

}  // namespace type
}  // namespace featurestore

#endif  // FEATURESTORE_TYPE_FS_MAP_H_

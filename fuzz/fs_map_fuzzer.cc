// Fuzzes fs_map construction and lookup over arrays that keep the builder's
// obligations: keys ascending (unless the input asks for unsorted keys, for
// which only bounds and consistency are checked), one value per key, and for
// packed text values size + 1 non-decreasing offsets inside the buffer.
// Every array is allocated at its exact size, so AddressSanitizer catches a
// read one element past any of them.
//
// Input layout (FuzzedDataProvider): the last bytes choose the instantiation,
// the form and the sizes; the rest supplies keys, values, buffer and probes.
#include <fuzzer/FuzzedDataProvider.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <iterator>
#include <limits>
#include <numeric>
#include <stdexcept>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "featurestore/type/fs_map_instances.h"
#include "fuzz_check.h"

namespace {

using featurestore::type::fs_map;

constexpr size_t kMaxEntries = 64;
constexpr size_t kMaxProbes = 16;
constexpr size_t kMaxKeyTextBytes = 16;
constexpr size_t kMaxBufferBytes = 512;

template <class Map>
bool ThrowsOutOfRange(const char* expected, const Map& map, long hash) {
  try {
    map.at(hash);
  } catch (const std::out_of_range& e) {
    return std::string(e.what()) == expected;
  }
  return false;
}

template <class F>
bool ThrowsOutOfRangeIndex(F call) {
  try {
    call();
  } catch (const std::out_of_range& e) {
    return std::string(e.what()) == "Key index out of range";
  }
  return false;
}

template <class F>
bool RefusesTextKey(F call) {
  try {
    call();
  } catch (const std::invalid_argument& e) {
    return std::string(e.what()) == "Key should be int32_t or size_t";
  }
  return false;
}

template <class V>
bool SameValue(const V& a, const V& b) {
  if constexpr (std::is_floating_point_v<V>) {
    return fuzz::SameBits(a, b);
  } else {
    return a == b;
  }
}

// Keys and their hashes, in the order the map stores them.
template <class K>
struct Keys {
  std::vector<long> hashes;
  std::vector<std::string> texts;  // text keys only, parallel to hashes
};

template <class K, class V>
Keys<K> MakeKeys(FuzzedDataProvider& input, size_t n, bool sorted) {
  Keys<K> keys;
  if constexpr (std::is_same_v<K, std::string_view>) {
    std::vector<std::pair<long, std::string>> entries;
    for (size_t i = 0; i < n; ++i) {
      std::string text = input.ConsumeRandomLengthString(kMaxKeyTextBytes);
      const long hash = fs_map<K, V>::getHash(std::string_view(text));
      entries.emplace_back(hash, std::move(text));
    }
    if (sorted) std::sort(entries.begin(), entries.end());
    for (auto& [hash, text] : entries) {
      keys.hashes.push_back(hash);
      keys.texts.push_back(std::move(text));
    }
  } else {
    for (size_t i = 0; i < n; ++i) {
      keys.hashes.push_back(static_cast<long>(input.ConsumeIntegral<K>()));
    }
    if (sorted) std::sort(keys.hashes.begin(), keys.hashes.end());
  }
  return keys;
}

// The value storage of one map and the values it must yield.
template <class V>
struct Values {
  std::vector<V> typed;                // typed form, or numeric packed form
  std::vector<unsigned char> buffer;   // packed text values
  std::vector<unsigned int> offsets;   // packed text values, size + 1
  std::vector<std::string> owned;      // what typed text views borrow
  std::vector<V> expected;
};

template <class V>
V ConsumeNumber(FuzzedDataProvider& input) {
  if constexpr (std::is_floating_point_v<V>) {
    V v;
    const auto bytes = input.ConsumeBytes<unsigned char>(sizeof(V));
    std::fill_n(reinterpret_cast<unsigned char*>(&v), sizeof(V), 0);
    std::copy(bytes.begin(), bytes.end(), reinterpret_cast<unsigned char*>(&v));
    return v;  // any bit pattern, NaNs and infinities included
  } else {
    return input.ConsumeIntegral<V>();
  }
}

template <class V>
Values<V> MakeValues(FuzzedDataProvider& input, size_t n, bool packed) {
  Values<V> values;
  if constexpr (std::is_same_v<V, std::string_view>) {
    if (packed) {
      values.buffer = input.ConsumeBytes<unsigned char>(
          input.ConsumeIntegralInRange<size_t>(0, kMaxBufferBytes));
      for (size_t i = 0; i <= n; ++i) {
        values.offsets.push_back(input.ConsumeIntegralInRange<unsigned int>(
            0, static_cast<unsigned int>(values.buffer.size())));
      }
      std::sort(values.offsets.begin(), values.offsets.end());
      const char* data = reinterpret_cast<const char*>(values.buffer.data());
      for (size_t i = 0; i < n; ++i) {
        values.expected.emplace_back(data + values.offsets[i],
                                     values.offsets[i + 1] - values.offsets[i]);
      }
    } else {
      for (size_t i = 0; i < n; ++i) {
        values.owned.push_back(input.ConsumeRandomLengthString(32));
      }
      values.typed.assign(values.owned.begin(), values.owned.end());
      values.expected = values.typed;
    }
  } else {
    for (size_t i = 0; i < n; ++i) values.typed.push_back(ConsumeNumber<V>(input));
    values.expected = values.typed;
  }
  return values;
}

template <class K, class V>
fs_map<K, V> MakeMap(const Keys<K>& keys, const Values<V>& values,
                     bool packed) {
  const long* k = keys.hashes.data();
  const unsigned long n = keys.hashes.size();
  if constexpr (std::is_same_v<V, std::string_view>) {
    if (packed) {
      return fs_map<K, V>(k, n, values.buffer.data(), values.offsets.data());
    }
    return fs_map<K, V>(k, n, values.typed.data());
  } else {
    if (packed) {
      // A numeric map reads its packed buffer as an array of V and never
      // touches the offsets.
      return fs_map<K, V>(
          k, n, reinterpret_cast<const unsigned char*>(values.typed.data()),
          nullptr);
    }
    return fs_map<K, V>(k, n, values.typed.data());
  }
}

template <class K, class V>
void CheckPositions(const fs_map<K, V>& map, const Keys<K>& keys,
                    const Values<V>& values, unsigned long beyond) {
  const unsigned long n = keys.hashes.size();
  FUZZ_CHECK(map.size() == n);
  for (unsigned long i = 0; i < n; ++i) {
    FUZZ_CHECK(map.getKey(i) == keys.hashes[i]);
    const std::optional<V> value = map.getValue(i);
    FUZZ_CHECK(value.has_value() && SameValue(*value, values.expected[i]));
    FUZZ_CHECK(SameValue(map.getValueAt(i), values.expected[i]));
  }
  for (unsigned long i : {n, n + beyond, std::numeric_limits<unsigned long>::max()}) {
    if (i < n) continue;  // n + beyond wrapped around
    FUZZ_CHECK(ThrowsOutOfRangeIndex([&] { map.getKey(i); }));
    FUZZ_CHECK(ThrowsOutOfRangeIndex([&] { map.getValue(i); }));
  }
}

// Lookup of one hash against the keys the map was built from.
template <class K, class V>
void CheckLookup(const fs_map<K, V>& map, const Keys<K>& keys,
                 const Values<V>& values, long hash, bool sorted) {
  const auto& h = keys.hashes;
  const unsigned long count = map.count(hash);
  const std::optional<V> found = map[hash];
  FUZZ_CHECK(count <= 1);
  FUZZ_CHECK(found.has_value() == (count == 1));
  if (!sorted) {
    // No order, no promise about the answer: only that a found entry holds
    // the hash and that the three lookups agree.
    if (count == 1) {
      FUZZ_CHECK(std::find(h.begin(), h.end(), hash) != h.end());
      FUZZ_CHECK(SameValue(map.at(hash), *found));
    } else {
      FUZZ_CHECK(ThrowsOutOfRange("Key not found", map, hash));
    }
    return;
  }
  const auto first = std::lower_bound(h.begin(), h.end(), hash);
  if (first != h.end() && *first == hash) {
    // Equal hashes: the lowest position is the one found.
    const V& expected = values.expected[first - h.begin()];
    FUZZ_CHECK(count == 1);
    FUZZ_CHECK(SameValue(*found, expected));
    FUZZ_CHECK(SameValue(map.at(hash), expected));
  } else {
    FUZZ_CHECK(count == 0);
    FUZZ_CHECK(ThrowsOutOfRange("Key not found", map, hash));
  }
}

template <class K, class V>
void CheckHashes(FuzzedDataProvider& input, const Keys<K>& keys) {
  using Map = fs_map<K, V>;
  const int i = input.ConsumeIntegral<int>();
  const long l = input.ConsumeIntegral<long>();
  const std::string text = input.ConsumeRandomLengthString(kMaxKeyTextBytes);
  if constexpr (std::is_same_v<K, std::string_view>) {
    FUZZ_CHECK(Map::getHash(i) == Map::getHash(std::to_string(i)));
    FUZZ_CHECK(Map::getHash(l) == Map::getHash(std::to_string(l)));
    FUZZ_CHECK(Map::getHash(text) == Map::getHash(std::string_view(text)));
    // A NUL-terminated key ends at its first NUL.
    FUZZ_CHECK(Map::getHash(text.c_str()) ==
               Map::getHash(std::string_view(text.c_str())));
    for (size_t k = 0; k < keys.texts.size(); ++k) {
      FUZZ_CHECK(Map::getHash(keys.texts[k]) == keys.hashes[k]);
    }
  } else {
    FUZZ_CHECK(Map::getHash(i) == static_cast<long>(i));
    FUZZ_CHECK(Map::getHash(l) == l);
    FUZZ_CHECK(RefusesTextKey([&] { Map::getHash(text); }));
    FUZZ_CHECK(RefusesTextKey([&] { Map::getHash(std::string_view(text)); }));
    FUZZ_CHECK(RefusesTextKey([&] { Map::getHash(text.c_str()); }));
  }
}

template <class K, class V>
void FuzzMap(FuzzedDataProvider& input, size_t n, bool packed, bool sorted) {
  const Keys<K> keys = MakeKeys<K, V>(input, n, sorted);
  const Values<V> values = MakeValues<V>(input, n, packed);
  const fs_map<K, V> map = MakeMap(keys, values, packed);

  CheckPositions(map, keys, values, input.ConsumeIntegral<unsigned long>());
  for (long hash : keys.hashes) CheckLookup(map, keys, values, hash, sorted);
  const size_t probes = input.ConsumeIntegralInRange<size_t>(0, kMaxProbes);
  for (size_t p = 0; p < probes && input.remaining_bytes() > 0; ++p) {
    long hash = input.ConsumeIntegral<long>();
    // Neighbours of stored hashes are where an off-by-one would show.
    if (!keys.hashes.empty() && (hash & 1)) {
      const unsigned long stored = static_cast<unsigned long>(
          keys.hashes[static_cast<unsigned long>(hash >> 1) % keys.hashes.size()]);
      hash = static_cast<long>(stored + (hash >> 8) % 3 - 1);  // wraps, no UB
    }
    CheckLookup(map, keys, values, hash, sorted);
  }
  CheckHashes<K, V>(input, keys);

  // Copies share the arrays; destroying one leaves the others readable.
  {
    fs_map<K, V> copy(map);
    fs_map<K, V> assigned(nullptr, 0, static_cast<const V*>(nullptr));
    assigned = copy;
    CheckPositions(assigned, keys, values, 1);
  }
  CheckPositions(map, keys, values, 1);
}

using Fuzz = void (*)(FuzzedDataProvider&, size_t, bool, bool);

#define FS_MAP_FUZZ_ENTRY(K, V) &FuzzMap<K, V>,
constexpr Fuzz kInstances[] = {FS_MAP_FOR_EACH_INSTANCE(FS_MAP_FUZZ_ENTRY)};
#undef FS_MAP_FUZZ_ENTRY

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzedDataProvider input(data, size);
  const uint8_t instance = input.ConsumeIntegral<uint8_t>();
  const uint8_t flags = input.ConsumeIntegral<uint8_t>();
  const size_t entries = input.ConsumeIntegralInRange<size_t>(0, kMaxEntries);
  kInstances[instance % std::size(kInstances)](input, entries, flags & 1,
                                               !(flags & 2));
  return 0;
}

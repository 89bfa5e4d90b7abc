// A host that builds text-keyed fs_maps over its own arrays, hashing the key
// texts with its own absl::Hash<std::string_view>, and looks them up through
// the installed library's fs_map instantiations (fs_map_instances.h declares
// them extern, so the consumer calls the library's copies). Both sides
// must agree on every hash, which holds only when they share abseil's hash
// seed object, i.e. both use the same shared abseil.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <numeric>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "absl/hash/hash.h"
#include "featurestore/type/fs_map_instances.h"

namespace {

using Map = featurestore::type::fs_map<std::string_view, int>;

int checks = 0;
int failures = 0;

void Check(bool ok, const std::string& what) {
  ++checks;
  if (!ok) {
    ++failures;
    std::fprintf(stderr, "FAILED: %s\n", what.c_str());
  }
}

long HostHash(std::string_view text) {
  return static_cast<long>(absl::Hash<std::string_view>{}(text));
}

bool ThrowsKeyNotFound(const Map& map, long hash) {
  try {
    map.at(hash);
  } catch (const std::out_of_range& e) {
    return std::strcmp(e.what(), "Key not found") == 0;
  }
  return false;
}

// Looks every text up through map; a text's value is its index in texts.
void CheckMap(const Map& map, const std::vector<std::string>& texts,
              const std::string& form) {
  for (std::size_t i = 0; i < texts.size(); ++i) {
    const std::string label = form + " text #" + std::to_string(i) +
                              " (" + std::to_string(texts[i].size()) +
                              " bytes)";
    const std::string_view text = texts[i];
    const long hash = Map::getHash(text);
    Check(hash == HostHash(text), label + ": library hash equals host hash");
    Check(Map::getHash(texts[i]) == hash, label + ": std::string overload");
    Check(Map::getHash(texts[i].c_str()) == hash, label + ": C text overload");
    Check(map.count(hash) == 1, label + ": count");
    const std::optional<int> value = map[hash];
    Check(value.has_value() && *value == static_cast<int>(i),
          label + ": operator[]");
    Check(map.at(hash) == static_cast<int>(i), label + ": at");
  }
  Check(map.at(Map::getHash(42)) == 1, form + ": int 42 finds \"42\"");
  Check(map.at(Map::getHash(42L)) == 1, form + ": long 42 finds \"42\"");
  for (const char* miss : {"042", "+42", "42 "}) {
    const long hash = Map::getHash(miss);
    const std::string label = form + ": \"" + miss + "\" not found";
    Check(map.count(hash) == 0, label + " (count)");
    Check(!map[hash].has_value(), label + " (operator[])");
    Check(ThrowsKeyNotFound(map, hash), label + " (at)");
  }
}

}  // namespace

int main() {
  const std::vector<std::string> texts = {
      "",
      "42",
      "a key longer than sixteen bytes",
      std::string(1500, 'q') + " and a tail, more than one KiB in all",
  };

  // Entries in ascending order of the host's hashes.
  std::vector<std::size_t> order(texts.size());
  std::iota(order.begin(), order.end(), 0);
  std::sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
    return HostHash(texts[a]) < HostHash(texts[b]);
  });
  std::vector<long> keys;
  std::vector<int> values;
  for (std::size_t i : order) {
    keys.push_back(HostHash(texts[i]));
    values.push_back(static_cast<int>(i));
  }
  // The packed form of the same numbers; offsets are not read for them.
  std::vector<unsigned char> packed(values.size() * sizeof(int));
  std::memcpy(packed.data(), values.data(), packed.size());
  const std::vector<unsigned int> offsets(values.size() + 1, 0);

  CheckMap(Map(keys.data(), keys.size(), values.data()), texts, "typed");
  CheckMap(Map(keys.data(), keys.size(), packed.data(), offsets.data()), texts,
           "packed");

  if (failures != 0) {
    std::fprintf(stderr, "consumer: %d of %d checks failed\n", failures,
                 checks);
    return 1;
  }
  std::printf("consumer: all %d checks passed\n", checks);
  return 0;
}

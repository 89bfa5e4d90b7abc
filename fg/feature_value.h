// The values that cross the operator interface.
//
// FeatureValue carries one input of one row; BatchFeatureValue carries one
// input's column over a batch. Host and plug-in exchange these variants by
// reference, so the order of the alternatives is part of the binary
// interface: the index of an alternative is what std::visit and
// std::variant::index() see on both sides. Never reorder, insert or remove.
//
// std::string_view alternatives and fs_map contents are borrowed from whoever
// built the value and stay valid only for the duration of the call.
#ifndef FG_FEATURE_VALUE_H_
#define FG_FEATURE_VALUE_H_

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "absl/container/flat_hash_map.h"
#include "featurestore/type/fs_map.h"

namespace fg {
namespace feature_value_internal {

using featurestore::type::fs_map;
using absl::flat_hash_map;
using std::optional;
using std::pair;
using std::string;
using std::string_view;
using std::vector;

// The alternatives are listed once, in interface order. The alternative at
// index 23 (string_view -> string map) has no batch counterpart, which is
// why the two lists below are split around it.
#define FG_FEATURE_VALUE_ALTERNATIVES_0_22                                   \
  optional<string>, optional<int>, optional<long>, optional<float>,          \
      optional<double>, optional<string_view>, vector<string>, vector<int>,  \
      vector<long>, vector<float>, vector<double>, vector<string_view>,      \
      flat_hash_map<string, string>, flat_hash_map<string, int>,             \
      flat_hash_map<string, long>, flat_hash_map<string, float>,             \
      flat_hash_map<string, double>, flat_hash_map<string, string_view>,     \
      flat_hash_map<string_view, string_view>,                               \
      flat_hash_map<string_view, int>, flat_hash_map<string_view, long>,     \
      flat_hash_map<string_view, float>, flat_hash_map<string_view, double>

#define FG_FEATURE_VALUE_ALTERNATIVES_24_68                                  \
  flat_hash_map<int, string>, flat_hash_map<int, int>,                       \
      flat_hash_map<int, long>, flat_hash_map<int, float>,                   \
      flat_hash_map<int, double>, flat_hash_map<int, string_view>,           \
      flat_hash_map<long, string>, flat_hash_map<long, float>,               \
      flat_hash_map<long, double>, flat_hash_map<long, int>,                 \
      flat_hash_map<long, long>, flat_hash_map<long, string_view>,           \
      fs_map<string_view, string_view>, fs_map<string_view, int>,            \
      fs_map<string_view, long>, fs_map<string_view, float>,                 \
      fs_map<string_view, double>, fs_map<int, int>, fs_map<int, long>,      \
      fs_map<int, float>, fs_map<int, double>, fs_map<int, string_view>,     \
      fs_map<long, float>, fs_map<long, double>, fs_map<long, int>,          \
      fs_map<long, long>, fs_map<long, string_view>,                         \
      vector<pair<string, string>>, vector<pair<string, int>>,               \
      vector<pair<string, long>>, vector<pair<string, float>>,               \
      vector<pair<string, double>>, vector<pair<int, string>>,               \
      vector<pair<int, float>>, vector<pair<int, double>>,                   \
      vector<pair<int, int>>, vector<pair<int, long>>,                       \
      vector<pair<long, string>>, vector<pair<long, float>>,                 \
      vector<pair<long, double>>, vector<pair<long, int>>,                   \
      vector<pair<long, long>>, vector<vector<float>>, vector<vector<long>>, \
      vector<vector<string>>

template <class... Ts>
struct TypeList {};

template <class List>
struct VariantOf;
template <class... Ts>
struct VariantOf<TypeList<Ts...>> {
  using type = std::variant<Ts...>;
};

template <class List>
struct BatchVariantOf;
template <class... Ts>
struct BatchVariantOf<TypeList<Ts...>> {
  using type = std::variant<std::vector<Ts>...>;
};

using RowAlternatives =
    TypeList<FG_FEATURE_VALUE_ALTERNATIVES_0_22,
             flat_hash_map<string_view, string>,
             FG_FEATURE_VALUE_ALTERNATIVES_24_68>;
using BatchAlternatives = TypeList<FG_FEATURE_VALUE_ALTERNATIVES_0_22,
                                   FG_FEATURE_VALUE_ALTERNATIVES_24_68>;

#undef FG_FEATURE_VALUE_ALTERNATIVES_0_22
#undef FG_FEATURE_VALUE_ALTERNATIVES_24_68

}  // namespace feature_value_internal
}  // namespace fg

// Both variants live in the global namespace, where host code names them.
using FeatureValue =
    fg::feature_value_internal::VariantOf<
        fg::feature_value_internal::RowAlternatives>::type;
using BatchFeatureValue =
    fg::feature_value_internal::BatchVariantOf<
        fg::feature_value_internal::BatchAlternatives>::type;

namespace fg {
using ::BatchFeatureValue;
using ::FeatureValue;
}  // namespace fg

#endif  // FG_FEATURE_VALUE_H_

// The fifteen fs_map instantiations that libregex_replace carries (and
// exports) in full. A host that links the library and includes this header
// uses the library's copies of every member instead of instantiating its
// own; a host that only dlopens the library must not include it.
#ifndef FEATURESTORE_TYPE_FS_MAP_INSTANCES_H_
#define FEATURESTORE_TYPE_FS_MAP_INSTANCES_H_

#include <string_view>

#include "featurestore/type/fs_map.h"

#define FS_MAP_FOR_EACH_INSTANCE(X)                                       \
  X(std::string_view, std::string_view)                                   \
  X(std::string_view, int) X(std::string_view, long)                      \
  X(std::string_view, float) X(std::string_view, double) X(int, int)      \
  X(int, long) X(int, float) X(int, double) X(int, std::string_view)      \
  X(long, float) X(long, double) X(long, int) X(long, long)               \
  X(long, std::string_view)

namespace featurestore {
namespace type {

#define FS_MAP_DECLARE_EXTERN(K, V) extern template class fs_map<K, V>;
FS_MAP_FOR_EACH_INSTANCE(FS_MAP_DECLARE_EXTERN)
#undef FS_MAP_DECLARE_EXTERN

}  // namespace type
}  // namespace featurestore

#endif  // FEATURESTORE_TYPE_FS_MAP_INSTANCES_H_

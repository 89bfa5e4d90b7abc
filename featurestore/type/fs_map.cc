// Explicit instantiation of every fs_map the operator interface carries, so
// that hosts can link against the library's copies of all their members.
#include "featurestore/type/fs_map_instances.h"

namespace featurestore {
namespace type {

#define FS_MAP_INSTANTIATE(K, V) template class fs_map<K, V>;
FS_MAP_FOR_EACH_INSTANCE(FS_MAP_INSTANTIATE)
#undef FS_MAP_INSTANTIATE

}  // namespace type
}  // namespace featurestore

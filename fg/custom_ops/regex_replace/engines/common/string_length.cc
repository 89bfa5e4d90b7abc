#include "fg/custom_ops/regex_replace/engines/common/string_length.h"

namespace fg {
namespace regex_replace_internal {
namespace {

#if defined(__GLIBCXX__) && _GLIBCXX_USE_CXX11_ABI
// libstdc++ keeps the size and terminator setter private: its address is
// taken in an explicit instantiation, where access is not checked, and
// handed out through a friend found by argument-dependent lookup.
using LengthSetter = void (std::string::*)(std::string::size_type);

struct LengthSetterKey {
  friend LengthSetter StringLengthSetter(LengthSetterKey);
};

template <LengthSetter kSetter>
struct ExposeLengthSetter {
  friend LengthSetter StringLengthSetter(LengthSetterKey) { return kSetter; }
};

template struct ExposeLengthSetter<&std::string::_M_set_length>;
#endif

}  // namespace

void SetLengthUnwritten(std::string* out, std::size_t size) {
#if defined(__GLIBCXX__) && _GLIBCXX_USE_CXX11_ABI
  if (size > out->capacity()) out->reserve(size);
  (out->*StringLengthSetter(LengthSetterKey()))(size);
#else
  out->resize(size);
#endif
}

}  // namespace regex_replace_internal
}  // namespace fg

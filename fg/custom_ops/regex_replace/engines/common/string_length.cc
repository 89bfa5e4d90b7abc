/*
 * Sets a string's size without filling the gained bytes under libstdc++'s new ABI, reserving first
 * when capacity falls short; elsewhere a plain resize zero-fills them.
 */
#include "fg/custom_ops/regex_replace/engines/common/string_length.h"

namespace fg {
namespace regex_replace_internal {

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

// engines/common/: what the engines share, whatever they match with: the
// result buffer and the walk over a text's matches, the limits, byte sets
// and their vector tests, the search for the literal every match contains.
//
// Sets a result string's size without writing the bytes it gains, for a
// caller that writes over them before they are read: the result strings
// are reused from row to row, and each row grows its string back from the
// last result's size to the room the walk wants, where std::string would
// zero-fill every byte of that room first, in a call through two library
// functions that costs more than many a short row's matching.
//
// Within the capacity no byte is written but the terminator; past it the
// string reallocates (the bytes it had are kept). Where the standard
// library offers no such setter the gained bytes are zero, as with resize.
#ifndef FG_CUSTOM_OPS_REGEX_REPLACE_ENGINES_COMMON_STRING_LENGTH_H_
#define FG_CUSTOM_OPS_REGEX_REPLACE_ENGINES_COMMON_STRING_LENGTH_H_

#include <cstddef>
#include <string>

namespace fg {
namespace regex_replace_internal {

void SetLengthUnwritten(std::string* out, std::size_t size);

#if defined(__GLIBCXX__) && _GLIBCXX_USE_CXX11_ABI
namespace {

// libstdc++ keeps the size and terminator setter private: its address is
// taken in an explicit instantiation, where access is not checked, and
// handed out through a friend found by argument-dependent lookup. In an
// unnamed namespace, so that each file that includes this has its own.
using LengthSetter = void (std::string::*)(std::string::size_type);

struct LengthSetterKey {
  friend LengthSetter StringLengthSetter(LengthSetterKey);
};

template <LengthSetter kSetter>
struct ExposeLengthSetter {
  friend LengthSetter StringLengthSetter(LengthSetterKey) { return kSetter; }
};

template struct ExposeLengthSetter<&std::string::_M_set_length>;

// The same, inlined where the string's capacity holds `size`: a row's
// walk grows its reused string back every row, where the call costs more
// than setting the size. In the same unnamed namespace as what it uses,
// so that no inline function of one definition leans on each file's own.
inline void SetLengthUnwrittenInline(std::string* out, std::size_t size) {
  if (size <= out->capacity()) {
    (out->*StringLengthSetter(LengthSetterKey()))(size);
  } else {
    SetLengthUnwritten(out, size);
  }
}

}  // namespace
#else
inline void SetLengthUnwrittenInline(std::string* out, std::size_t size) {
  SetLengthUnwritten(out, size);
}
#endif

}  // namespace regex_replace_internal
}  // namespace fg

#endif  // FG_CUSTOM_OPS_REGEX_REPLACE_ENGINES_COMMON_STRING_LENGTH_H_

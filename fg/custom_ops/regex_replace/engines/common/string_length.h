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

}  // namespace regex_replace_internal
}  // namespace fg

#endif  // FG_CUSTOM_OPS_REGEX_REPLACE_ENGINES_COMMON_STRING_LENGTH_H_

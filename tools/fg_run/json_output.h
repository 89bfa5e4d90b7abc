// Writes an operator's outputs for one row as one line of JSON.
//
// Texts: bytes that form valid UTF-8 are written as they are (with the
// escapes JSON requires for '"', '\' and control characters). Each byte
// that is not part of a valid UTF-8 sequence is written as \udcXX, XX
// being the byte: the line stays well-formed JSON, the escape cannot be
// confused with any character of valid text (valid UTF-8 never encodes
// U+DC80..U+DCFF), and the exact bytes can be recovered (Python's
// json.loads followed by .encode("utf-8", "surrogateescape")). Parsers that
// refuse lone surrogates will refuse such a line, which is the point: the
// output is not text.
//
// Numbers: integers in decimal; float and double in the shortest form that
// reads back as the same float or double, with ".0" added when that form
// looks like an integer. NaN and infinities have no JSON number, so they are
// written as the strings "NaN", "Infinity" and "-Infinity".
#ifndef TOOLS_FG_RUN_JSON_OUTPUT_H_
#define TOOLS_FG_RUN_JSON_OUTPUT_H_

#include <string>
#include <string_view>
#include <vector>

namespace fg_run {

// Length of the valid UTF-8 sequence that starts text[i], or 0 when the
// byte there does not start one (stray continuation byte, overlong form,
// encoded surrogate, code point above U+10FFFF, truncated sequence).
inline size_t Utf8SequenceLength(std::string_view text, size_t i) {
  const auto byte = [&](size_t k) {
    return k < text.size() ? static_cast<unsigned char>(text[k]) : 0u;
  };
  const auto in = [](unsigned b, unsigned lo, unsigned hi) {
    return b >= lo && b <= hi;
  };
  const unsigned b0 = byte(i), b1 = byte(i + 1), b2 = byte(i + 2),
                 b3 = byte(i + 3);
  if (b0 < 0x80) return 1;
  if (in(b0, 0xC2, 0xDF)) return in(b1, 0x80, 0xBF) ? 2 : 0;
  if (b0 >= 0xE0 && b0 <= 0xEF) {
    const unsigned lo = b0 == 0xE0 ? 0xA0 : 0x80;  // no overlong forms
    const unsigned hi = b0 == 0xED ? 0x9F : 0xBF;  // no surrogates
    return in(b1, lo, hi) && in(b2, 0x80, 0xBF) ? 3 : 0;
  }
  if (b0 >= 0xF0 && b0 <= 0xF4) {
    const unsigned lo = b0 == 0xF0 ? 0x90 : 0x80;  // no overlong forms
    const unsigned hi = b0 == 0xF4 ? 0x8F : 0xBF;  // nothing past U+10FFFF
    return in(b1, lo, hi) && in(b2, 0x80, 0xBF) && in(b3, 0x80, 0xBF) ? 4 : 0;
  }
  return 0;
}

// Appends text as a JSON string. Returns false when some bytes were not
// valid UTF-8 and had to be escaped as \udcXX.
bool AppendJsonString(std::string_view text, std::string& out);

void AppendJsonNumber(long value, std::string& out);
void AppendJsonNumber(double value, std::string& out);
void AppendJsonNumber(float value, std::string& out);

// Appends "[v1,v2,...]\n". The string form returns false when some text was
// not valid UTF-8 (see AppendJsonString); the numeric forms return true.
bool AppendJsonLine(const std::vector<std::string>& values, std::string& out);
bool AppendJsonLine(const std::vector<int>& values, std::string& out);
bool AppendJsonLine(const std::vector<long>& values, std::string& out);
bool AppendJsonLine(const std::vector<float>& values, std::string& out);
bool AppendJsonLine(const std::vector<double>& values, std::string& out);

}  // namespace fg_run

#endif  // TOOLS_FG_RUN_JSON_OUTPUT_H_

#include "tools/fg_run/json_output.h"

#include <charconv>
#include <cmath>
#include <cstdint>

namespace fg_run {
namespace {

constexpr char kHex[] = "0123456789abcdef";

void AppendUnicodeEscape(unsigned code, std::string& out) {
  out += "\\u";
  for (int shift = 12; shift >= 0; shift -= 4) out += kHex[(code >> shift) & 0xF];
}

// Escapes one ASCII byte if JSON requires it; returns false when the byte
// may be written as it is.
bool AppendAsciiEscape(unsigned char c, std::string& out) {
  switch (c) {
    case '"': out += "\\\""; return true;
    case '\\': out += "\\\\"; return true;
    case '\b': out += "\\b"; return true;
    case '\f': out += "\\f"; return true;
    case '\n': out += "\\n"; return true;
    case '\r': out += "\\r"; return true;
    case '\t': out += "\\t"; return true;
    default:
      if (c < 0x20) {
        AppendUnicodeEscape(c, out);
        return true;
      }
      return false;
  }
}

template <class Float>
void AppendFloat(Float value, std::string& out) {
  // NaN and infinities become quoted strings, since JSON has no number for them and to_chars would
  // write bare words for them.
  if (std::isnan(value)) {
    out += "\"NaN\"";
    return;
  }
  if (std::isinf(value)) {
    out += value > 0 ? "\"Infinity\"" : "\"-Infinity\"";
    return;
  }
  char buffer[64];
  // Without a precision, to_chars writes the shortest form that reads back
  // as exactly this value of this type.
  const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
  const std::string_view digits(buffer, result.ptr - buffer);
  out += digits;
  // An integral value keeps a float look: 1.0 comes back from to_chars as "1" and gets ".0", while
  // 1e+20 already has an 'e' and is left alone.
  if (digits.find_first_of(".e") == std::string_view::npos) out += ".0";
}

template <class T, class Append>
bool AppendLine(const std::vector<T>& values, std::string& out, Append append) {
  bool all_valid = true;
  out += '[';
  for (size_t i = 0; i < values.size(); ++i) {
    if (i > 0) out += ',';
    // append is evaluated before all_valid, so one invalid element does not stop the rest from
    // being written.
    all_valid = append(values[i], out) && all_valid;
  }
  out += "]\n";
  return all_valid;
}

template <class Number>
bool AppendLineOfNumbers(const std::vector<Number>& values, std::string& out) {
  return AppendLine(values, out, [](Number v, std::string& o) {
    AppendJsonNumber(v, o);
    return true;
  });
}

}  // namespace

bool AppendJsonString(std::string_view text, std::string& out) {
  bool all_valid = true;
  out += '"';
  size_t i = 0;
  while (i < text.size()) {
    const unsigned char c = static_cast<unsigned char>(text[i]);
    const size_t length = Utf8SequenceLength(text, i);
    if (length == 0) {
      AppendUnicodeEscape(0xDC00 | c, out);
      all_valid = false;
      ++i;
    } else if (length == 1) {
      if (!AppendAsciiEscape(c, out)) out += static_cast<char>(c);
      ++i;
    } else {
      // A valid multi-byte sequence is copied unescaped.
      out.append(text.data() + i, length);
      i += length;
    }
  }
  out += '"';
  return all_valid;
}

void AppendJsonNumber(long value, std::string& out) {
  char buffer[24];
  // to_chars writes no terminator, so the text appended ends at result.ptr.
  const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
  out.append(buffer, result.ptr);
}

void AppendJsonNumber(double value, std::string& out) { AppendFloat(value, out); }
void AppendJsonNumber(float value, std::string& out) { AppendFloat(value, out); }

bool AppendJsonLine(const std::vector<std::string>& values, std::string& out) {
  return AppendLine(values, out, [](const std::string& v, std::string& o) {
    return AppendJsonString(v, o);
  });
}
bool AppendJsonLine(const std::vector<int>& values, std::string& out) {
  return AppendLine(values, out, [](int v, std::string& o) {
    // int is widened to long so that one formatter serves both.
    AppendJsonNumber(static_cast<long>(v), o);
    return true;
  });
}
bool AppendJsonLine(const std::vector<long>& values, std::string& out) {
  return AppendLineOfNumbers(values, out);
}
bool AppendJsonLine(const std::vector<float>& values, std::string& out) {
  return AppendLineOfNumbers(values, out);
}
bool AppendJsonLine(const std::vector<double>& values, std::string& out) {
  return AppendLineOfNumbers(values, out);
}

}  // namespace fg_run

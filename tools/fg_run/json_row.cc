#include "tools/fg_run/json_row.h"

#include <cstdint>
#include <cstring>
#include <limits>
#include <optional>
#include <utility>

#include "nlohmann/json.hpp"
#include "tools/fg_run/json_output.h"
#include "tools/fg_run/json_type_name.h"

namespace fg_run {
namespace {

using Json = nlohmann::json;

// A row holds arrays of arrays of strings at the deepest: the row array,
// an input array, its inner arrays.
constexpr size_t kMaxDepth = 3;
// An object row may carry kept fields of any shape; this only bounds the
// document's nesting.
constexpr size_t kMaxObjectRowDepth = 64;

// The texts of a row that the JSON library refuses but that stand for
// bytes: raw bytes that are not UTF-8 (Latin-1 text, say) and \udc80..
// \udcff escapes, which is how fg_run writes such bytes. Each such string
// is decoded here and blanked in the line to "" followed by spaces (so
// byte positions in messages still hold); the builder puts the bytes back
// as the strings arrive, counted in text order, keys included.
class ByteStrings {
 public:
  // False when the line holds no such string: the line is parsed as it is.
  bool Rewrite(std::string_view line) {
    if (!MayHoldBytes(line)) return false;
    line_.assign(line.data(), line.size());
    strings_.clear();
    size_t ordinal = 0;
    for (size_t i = 0; i < line_.size(); ++i) {
      if (line_[i] != '"') continue;
      std::string bytes;
      bool needed = false;
      const size_t end = Decode(i + 1, bytes, needed);
      if (end == std::string::npos) return !strings_.empty();  // left to the parser
      if (needed) {
        strings_.emplace_back(ordinal, std::move(bytes));
        line_.replace(i, end + 1 - i, end + 1 - i, ' ');
        line_[i] = line_[i + 1] = '"';
      }
      ++ordinal;
      i = end;
    }
    return !strings_.empty();
  }

  std::string_view line() const { return line_; }
  // (ordinal of the string in the line, its bytes), in text order.
  std::vector<std::pair<size_t, std::string>>& strings() { return strings_; }

 private:
  static bool MayHoldBytes(std::string_view line) {
    // Most lines hold neither a byte above 0x7f nor a backslash; this loop,
    // without an early exit, runs many bytes at a time.
    unsigned char high = 0;
    bool backslash = false;
    for (const char c : line) {
      high |= static_cast<unsigned char>(c);
      backslash |= c == '\\';
    }
    if (high >= 0x80) return true;
    if (!backslash) return false;
    for (size_t i = 0; i + 3 < line.size(); ++i) {
      if (line[i] == '\\' && line[i + 1] == 'u' &&
          (line[i + 2] | 0x20) == 'd') {
        return true;
      }
    }
    return false;
  }

  static int Hex4(std::string_view text, size_t at) {
    if (at + 4 > text.size()) return -1;
    int value = 0;
    for (size_t k = at; k < at + 4; ++k) {
      const char c = text[k];
      int digit;
      if (c >= '0' && c <= '9') digit = c - '0';
      else if ((c | 0x20) >= 'a' && (c | 0x20) <= 'f') digit = (c | 0x20) - 'a' + 10;
      else return -1;
      value = value * 16 + digit;
    }
    return value;
  }

  static void AppendUtf8(unsigned code, std::string& out) {
    if (code < 0x80) {
      out += static_cast<char>(code);
    } else if (code < 0x800) {
      out += static_cast<char>(0xC0 | (code >> 6));
      out += static_cast<char>(0x80 | (code & 0x3F));
    } else if (code < 0x10000) {
      out += static_cast<char>(0xE0 | (code >> 12));
      out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (code & 0x3F));
    } else {
      out += static_cast<char>(0xF0 | (code >> 18));
      out += static_cast<char>(0x80 | ((code >> 12) & 0x3F));
      out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (code & 0x3F));
    }
  }

  // Decodes the string whose text starts at `at` (after its quote) into
  // bytes; returns the offset of its closing quote, or npos for anything
  // JSON does not allow besides the bytes above (left to the parser, which
  // says what is wrong). needed: the string holds such bytes.
  size_t Decode(size_t at, std::string& bytes, bool& needed) const {
    const std::string_view text = line_;
    size_t i = at;
    while (i < text.size()) {
      const unsigned char c = static_cast<unsigned char>(text[i]);
      if (c == '"') return i;
      if (c < 0x20) return std::string::npos;
      if (c >= 0x80) {
        const size_t length = Utf8SequenceLength(text, i);
        if (length == 0) {
          needed = true;
          bytes += static_cast<char>(c);
          ++i;
        } else {
          bytes.append(text.data() + i, length);
          i += length;
        }
        continue;
      }
      if (c != '\\') {
        bytes += static_cast<char>(c);
        ++i;
        continue;
      }
      if (i + 1 >= text.size()) return std::string::npos;
      const char e = text[i + 1];
      i += 2;
      switch (e) {
        case '"': bytes += '"'; continue;
        case '\\': bytes += '\\'; continue;
        case '/': bytes += '/'; continue;
        case 'b': bytes += '\b'; continue;
        case 'f': bytes += '\f'; continue;
        case 'n': bytes += '\n'; continue;
        case 'r': bytes += '\r'; continue;
        case 't': bytes += '\t'; continue;
        case 'u': break;
        default: return std::string::npos;
      }
      const int code = Hex4(text, i);
      if (code < 0) return std::string::npos;
      i += 4;
      if (code >= 0xD800 && code <= 0xDBFF) {
        const int low = i + 1 < text.size() && text[i] == '\\' &&
                                text[i + 1] == 'u'
                            ? Hex4(text, i + 2)
                            : -1;
        if (low < 0xDC00 || low > 0xDFFF) return std::string::npos;
        i += 6;
        AppendUtf8(0x10000 + ((code - 0xD800) << 10) + (low - 0xDC00), bytes);
      } else if (code >= 0xDC80 && code <= 0xDCFF) {
        needed = true;
        bytes += static_cast<char>(code & 0xFF);
      } else if (code >= 0xDC00 && code <= 0xDFFF) {
        return std::string::npos;
      } else {
        AppendUtf8(static_cast<unsigned>(code), bytes);
      }
    }
    return std::string::npos;
  }

  std::string line_;
  std::vector<std::pair<size_t, std::string>> strings_;
};

// Builds the document as the JSON library's own parser would, with two
// differences that matter for rows: an integer literal outside 64 signed
// bits is refused instead of silently becoming a rounded double, and
// nesting deeper than any input kind is refused before it is built.
class RowDocumentBuilder : public nlohmann::json_sax<Json> {
 public:
  RowDocumentBuilder(Json& root, size_t max_depth,
                     std::vector<std::pair<size_t, std::string>>* bytes)
      : root_(root), max_depth_(max_depth), bytes_(bytes) {}

  const std::string& error() const { return error_; }

  bool null() override { return Put(nullptr) != nullptr; }
  bool boolean(bool value) override { return Put(value) != nullptr; }
  bool number_integer(number_integer_t value) override {
    return Put(value) != nullptr;
  }
  bool number_unsigned(number_unsigned_t value) override {
    if (value > static_cast<uint64_t>(std::numeric_limits<int64_t>::max())) {
      return IntegerOutOfRange(std::to_string(value));
    }
    return Put(static_cast<int64_t>(value)) != nullptr;
  }
  bool number_float(number_float_t value, const string_t& literal) override {
    // The JSON library falls back to a double for integer literals that
    // overflow 64 bits; those have neither fraction nor exponent.
    if (literal.find_first_of(".eE") == string_t::npos) {
      return IntegerOutOfRange(literal);
    }
    return Put(value) != nullptr;
  }
  bool string(string_t& value) override {
    TakeBytes(value);
    return Put(std::move(value)) != nullptr;
  }
  bool binary(binary_t&) override {
    return Fail("binary values are not JSON text");
  }
  bool start_object(std::size_t) override { return Open(Json::object()); }
  bool key(string_t& key) override {
    TakeBytes(key);
    key_ = std::move(key);
    return true;
  }
  bool end_object() override { return Close(); }
  bool start_array(std::size_t) override { return Open(Json::array()); }
  bool end_array() override { return Close(); }

  bool parse_error(std::size_t position, const std::string&,
                   const nlohmann::detail::exception& e) override {
    // what() reads "[json.exception...] parse error at line 1, column N:
    // <reason>"; the row's own line number is given by the caller, so keep
    // only the reason and say where in the line it happened.
    const std::string what = e.what();
    const size_t colon = what.find(": ");
    error_ = "invalid JSON at byte " + std::to_string(position) + ": " +
             (colon == std::string::npos ? what : what.substr(colon + 2));
    return false;
  }

 private:
  // Puts back the bytes of a string blanked by ByteStrings.
  void TakeBytes(string_t& value) {
    if (bytes_ != nullptr && next_bytes_ < bytes_->size() &&
        (*bytes_)[next_bytes_].first == ordinal_) {
      value = std::move((*bytes_)[next_bytes_++].second);
    }
    ++ordinal_;
  }

  Json* Put(Json value) {
    if (stack_.empty()) {
      root_ = std::move(value);
      return &root_;
    }
    Json& parent = *stack_.back();
    if (parent.is_array()) {
      parent.push_back(std::move(value));
      return &parent.back();
    }
    Json& slot = parent[key_];  // a repeated key keeps its last value
    slot = std::move(value);
    return &slot;
  }

  bool Open(Json container) {
    if (stack_.size() == max_depth_) {
      if (max_depth_ != kMaxDepth) {
        return Fail("nested deeper than " + std::to_string(max_depth_) +
                    " levels");
      }
      // The row array's last element is the input being built.
      return Fail("input " + std::to_string(stack_.front()->size() - 1) +
                  ": unsupported JSON value: nested deeper than an array of "
                  "arrays of strings");
    }
    stack_.push_back(Put(std::move(container)));
    return true;
  }

  bool Close() {
    stack_.pop_back();
    return true;
  }

  bool IntegerOutOfRange(const std::string& literal) {
    return Fail("integer " + literal + " does not fit 64 signed bits");
  }

  bool Fail(std::string reason) {
    error_ = std::move(reason);
    return false;
  }

  Json& root_;
  const size_t max_depth_;
  std::vector<std::pair<size_t, std::string>>* const bytes_;
  size_t next_bytes_ = 0;
  size_t ordinal_ = 0;  // strings and keys seen so far
  std::vector<Json*> stack_;  // open containers, outermost first
  std::string key_;
  std::string error_;
};

bool IsInteger(const Json& value) { return value.is_number_integer(); }

// The distinct JSON types of the elements (of an array) or values (of an
// object), in order of first appearance: "boolean", "string and integer".
std::string ElementTypes(const Json& container) {
  std::vector<std::string> seen;
  for (const Json& element : container) {
    const std::string name = JsonTypeName(element);
    bool known = false;
    for (const auto& s : seen) known = known || s == name;
    if (!known) seen.push_back(name);
  }
  std::string text;
  for (size_t i = 0; i < seen.size(); ++i) {
    if (i > 0) text += i + 1 == seen.size() ? " and " : ", ";
    text += seen[i];
  }
  return text;
}

// What the elements or values of a non-empty container have in common.
enum class ElementKind { kStrings, kIntegers, kNumbers, kArrays, kMixed };

ElementKind Classify(const Json& container) {
  bool all_strings = true, all_integers = true, all_numbers = true,
       all_arrays = true;
  for (const Json& element : container) {
    all_strings = all_strings && element.is_string();
    all_integers = all_integers && IsInteger(element);
    all_numbers = all_numbers && element.is_number();
    all_arrays = all_arrays && element.is_array();
  }
  if (all_strings) return ElementKind::kStrings;
  if (all_integers) return ElementKind::kIntegers;
  if (all_numbers) return ElementKind::kNumbers;
  if (all_arrays) return ElementKind::kArrays;
  return ElementKind::kMixed;
}

std::string TakeString(Json& value) {
  return std::move(value.get_ref<std::string&>());
}

std::vector<std::string> TakeStrings(Json& array) {
  std::vector<std::string> strings;
  strings.reserve(array.size());
  for (Json& element : array) strings.push_back(TakeString(element));
  return strings;
}

template <class T>
std::vector<T> Numbers(const Json& array) {
  std::vector<T> numbers;
  numbers.reserve(array.size());
  for (const Json& element : array) numbers.push_back(element.get<T>());
  return numbers;
}

template <class T>
absl::flat_hash_map<std::string, T> MapOf(Json& object) {
  absl::flat_hash_map<std::string, T> map;
  map.reserve(object.size());
  for (auto& item : object.items()) {
    if constexpr (std::is_same_v<T, std::string>) {
      map.emplace(item.key(), TakeString(item.value()));
    } else {
      map.emplace(item.key(), item.value().template get<T>());
    }
  }
  return map;
}

bool MapNestedArray(Json& array, FeatureValue& out, std::string* error) {
  std::vector<std::vector<std::string>> lists;
  lists.reserve(array.size());
  for (Json& inner : array) {
    if (!inner.empty() && Classify(inner) != ElementKind::kStrings) {
      *error = "array of arrays holding " + ElementTypes(inner);
      return false;
    }
    lists.push_back(TakeStrings(inner));
  }
  out.emplace<std::vector<std::vector<std::string>>>(std::move(lists));
  return true;
}

bool MapArray(Json& array, FeatureValue& out, std::string* error) {
  if (array.empty()) {  // no element type to go by: an empty list of texts
    out.emplace<std::vector<std::string>>();
    return true;
  }
  switch (Classify(array)) {
    case ElementKind::kStrings:
      out.emplace<std::vector<std::string>>(TakeStrings(array));
      return true;
    case ElementKind::kIntegers:
      out.emplace<std::vector<long>>(Numbers<long>(array));
      return true;
    case ElementKind::kNumbers:
      out.emplace<std::vector<double>>(Numbers<double>(array));
      return true;
    case ElementKind::kArrays:
      return MapNestedArray(array, out, error);
    case ElementKind::kMixed:
      break;
  }
  *error = "array holding " + ElementTypes(array);
  return false;
}

bool MapObject(Json& object, FeatureValue& out, std::string* error) {
  if (object.empty()) {  // no value type to go by: an empty text map
    out.emplace<absl::flat_hash_map<std::string, std::string>>();
    return true;
  }
  switch (Classify(object)) {
    case ElementKind::kStrings:
      out.emplace<absl::flat_hash_map<std::string, std::string>>(
          MapOf<std::string>(object));
      return true;
    case ElementKind::kIntegers:
      out.emplace<absl::flat_hash_map<std::string, long>>(MapOf<long>(object));
      return true;
    case ElementKind::kNumbers:
      out.emplace<absl::flat_hash_map<std::string, double>>(
          MapOf<double>(object));
      return true;
    default:
      break;
  }
  *error = "object holding " + ElementTypes(object) + " values";
  return false;
}

bool MapValue(Json& value, FeatureValue& out, std::string* error) {
  switch (value.type()) {
    case Json::value_t::string:
      out.emplace<std::optional<std::string>>(TakeString(value));
      return true;
    case Json::value_t::null:
      out.emplace<std::optional<std::string>>();
      return true;
    case Json::value_t::number_integer:
    case Json::value_t::number_unsigned:
      out.emplace<std::optional<long>>(value.get<long>());
      return true;
    case Json::value_t::number_float:
      out.emplace<std::optional<double>>(value.get<double>());
      return true;
    case Json::value_t::array:
      return MapArray(value, out, error);
    case Json::value_t::object:
      return MapObject(value, out, error);
    default:
      *error = JsonTypeName(value);
      return false;
  }
}

bool IsBlank(std::string_view line) {
  return line.find_first_not_of(" \t\r\n") == std::string_view::npos;
}

}  // namespace

namespace {

// Parses line into row through RowDocumentBuilder. A raw NUL is refused
// here: the JSON library takes it for the end of the text and would
// silently drop the rest of the line.
bool ParseDocument(std::string_view line, size_t max_depth, Json& row,
                   std::string* error) {
  if (const void* nul = std::memchr(line.data(), '\0', line.size())) {
    *error = "invalid JSON at byte " +
             std::to_string(static_cast<const char*>(nul) - line.data()) +
             ": a raw NUL byte (JSON text writes it \\u0000)";
    return false;
  }
  // Only a line the JSON library refuses may hold texts of bytes: it is
  // read again with those texts decoded here, which leaves every other
  // line's cost as it was.
  thread_local ByteStrings byte_strings;
  std::string_view text = line;
  bool rewritten = false;
  for (;;) {
    RowDocumentBuilder builder(row, max_depth,
                               rewritten ? &byte_strings.strings() : nullptr);
    if (Json::sax_parse(text.data(), text.data() + text.size(), &builder)) {
      return true;
    }
    *error = builder.error();
    if (rewritten || !byte_strings.Rewrite(line)) return false;
    rewritten = true;
    text = byte_strings.line();
    row = Json();
  }
}

bool MapFields(std::vector<Json*>& values, const std::vector<std::string>& names,
               std::vector<FeatureValue>& inputs, std::string* error) {
  inputs.resize(values.size());
  for (size_t i = 0; i < values.size(); ++i) {
    std::string reason;
    if (!MapValue(*values[i], inputs[i], &reason)) {
      *error = "field \"" + names[i] + "\": unsupported JSON value: " + reason;
      return false;
    }
  }
  return true;
}

// Returns false when some text was not valid UTF-8 (see AppendJsonString).
bool AppendJsonValue(const Json& value, std::string& out) {
  bool valid = true;
  switch (value.type()) {
    case Json::value_t::string:
      return AppendJsonString(value.get_ref<const std::string&>(), out);
    case Json::value_t::number_integer:
    case Json::value_t::number_unsigned:
      AppendJsonNumber(value.get<long>(), out);
      return true;
    case Json::value_t::number_float:
      AppendJsonNumber(value.get<double>(), out);
      return true;
    case Json::value_t::array: {
      out += '[';
      bool first = true;
      for (const Json& element : value) {
        if (!first) out += ',';
        first = false;
        valid = AppendJsonValue(element, out) && valid;
      }
      out += ']';
      return valid;
    }
    case Json::value_t::object: {
      out += '{';
      bool first = true;
      for (const auto& item : value.items()) {
        if (!first) out += ',';
        first = false;
        valid = AppendJsonString(item.key(), out) && valid;
        out += ':';
        valid = AppendJsonValue(item.value(), out) && valid;
      }
      out += '}';
      return valid;
    }
    case Json::value_t::boolean:
      out += value.get<bool>() ? "true" : "false";
      return true;
    default:
      out += "null";
      return true;
  }
}

}  // namespace

bool ParseJsonRow(std::string_view line, std::vector<FeatureValue>& inputs,
                  std::string* error) {
  inputs.clear();
  if (IsBlank(line)) return true;  // a row with no inputs

  Json row;
  if (!ParseDocument(line, kMaxDepth, row, error)) return false;
  if (!row.is_array()) {
    *error = std::string("a row must be a JSON array of inputs; got ") +
             JsonTypeName(row);
    return false;
  }
  inputs.resize(row.size());
  for (size_t i = 0; i < row.size(); ++i) {
    std::string reason;
    if (!MapValue(row[i], inputs[i], &reason)) {
      *error = "input " + std::to_string(i) + ": unsupported JSON value: " +
               reason;
      return false;
    }
  }
  return true;
}

bool ParseObjectRow(std::string_view line, const RowFields& fields,
                    std::vector<FeatureValue>& inputs, std::string& kept,
                    bool* kept_valid_utf8, std::string* error) {
  *kept_valid_utf8 = true;
  inputs.clear();
  Json row;
  if (IsBlank(line)) {
    *error = "an empty line; a row must be a JSON object";
    return false;
  }
  if (!ParseDocument(line, kMaxObjectRowDepth, row, error)) return false;
  if (!row.is_object()) {
    *error = std::string("a row must be a JSON object with the fields given "
                         "by --field; got ") +
             JsonTypeName(row);
    return false;
  }
  std::vector<Json*> values;
  values.reserve(fields.inputs.size());
  for (const std::string& name : fields.inputs) {
    const auto found = row.find(name);
    if (found == row.end()) {
      *error = "no field \"" + name + "\"";
      return false;
    }
    values.push_back(&*found);
  }
  // Kept before the inputs are mapped, which move their texts out.
  for (const std::string& name : fields.keep) {
    bool valid = AppendJsonString(name, kept);
    kept += ':';
    const auto found = row.find(name);
    if (found == row.end()) {
      kept += "null";
    } else {
      valid = AppendJsonValue(*found, kept) && valid;
    }
    *kept_valid_utf8 = *kept_valid_utf8 && valid;
    kept += ',';
  }
  return MapFields(values, fields.inputs, inputs, error);
}

namespace {

// Reads a row that is an array of plain texts and nulls: texts of printable
// ASCII without escapes. Returns false, with inputs in an unspecified
// state, for any other line, valid or not.
class PlainRowReader {
 public:
  explicit PlainRowReader(std::string_view line) : line_(line) {}

  bool Read(std::vector<FeatureValue>& inputs) {
    inputs.clear();
    SkipSpace();
    if (!Take('[')) return false;
    SkipSpace();
    if (Take(']')) return AtEnd();
    for (;;) {
      if (!ReadElement(inputs)) return false;
      SkipSpace();
      if (Take(']')) return AtEnd();
      if (!Take(',')) return false;
      SkipSpace();
    }
  }

 private:
  bool ReadElement(std::vector<FeatureValue>& inputs) {
    if (line_.substr(at_, 4) == "null") {
      at_ += 4;
      inputs.emplace_back(std::in_place_type<std::optional<std::string>>);
      return true;
    }
    if (!Take('"')) return false;
    const size_t begin = at_;
    for (; at_ < line_.size(); ++at_) {
      const unsigned char c = static_cast<unsigned char>(line_[at_]);
      if (c == '"') break;
      // Escapes, control bytes (invalid unescaped) and bytes that must be
      // checked as UTF-8 are the JSON library's to read.
      if (c == '\\' || c < 0x20 || c >= 0x80) return false;
    }
    if (at_ == line_.size()) return false;
    inputs.emplace_back(std::in_place_type<std::optional<std::string>>,
                        std::in_place, line_.substr(begin, at_ - begin));
    ++at_;
    return true;
  }

  void SkipSpace() {
    while (at_ < line_.size() && (line_[at_] == ' ' || line_[at_] == '\t' ||
                                  line_[at_] == '\n' || line_[at_] == '\r')) {
      ++at_;
    }
  }

  bool Take(char c) {
    if (at_ == line_.size() || line_[at_] != c) return false;
    ++at_;
    return true;
  }

  bool AtEnd() {
    SkipSpace();
    return at_ == line_.size();
  }

  std::string_view line_;
  size_t at_ = 0;
};

}  // namespace

bool ParseRow(std::string_view line, std::vector<FeatureValue>& inputs,
              std::string* error) {
  // Most rows are a few plain texts; reading those directly skips building
  // a JSON document, which is most of a row's cost.
  if (PlainRowReader(line).Read(inputs)) return true;
  return ParseJsonRow(line, inputs, error);
}

}  // namespace fg_run

/*
 * Turns --config arguments into named configuration texts, and checks RegexReplace ones against
 * the keys that operator reads. LoadConfigurations reads each argument as a file or as inline
 * JSON, splits a top-level array into one configuration per element, and labels each with a source
 * for messages. CheckConfiguration compares a parsed object with the RegexReplaceKeys table and
 * uses Nearest, an edit distance that ignores case, to suggest spellings. JsonSyntaxError parses
 * again with exceptions on, only to word why a text is not JSON.
 */
#include "tools/fg_run/configurations.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "nlohmann/json.hpp"
#include "tools/fg_run/fatal_error.h"
#include "tools/fg_run/json_type_name.h"

namespace fg_run {
namespace {

using Json = nlohmann::json;

// Reads the whole file in binary mode, 4096 bytes at a time; an empty file gives an empty string.
std::string ReadFile(const std::string& path) {
  std::FILE* file = std::fopen(path.c_str(), "rb");
  if (file == nullptr) {
    throw FatalError("cannot read configuration " + path + ": " +
                     std::strerror(errno));
  }
  std::string text;
  char buffer[4096];
  size_t n;
  while ((n = std::fread(buffer, 1, sizeof buffer, file)) > 0) {
    text.append(buffer, n);
  }
  const bool failed = std::ferror(file) != 0;
  // errno is saved before fclose, which may overwrite it, so the message names the read's own
  // failure.
  const int error = errno;
  std::fclose(file);
  if (failed) {
    throw FatalError("cannot read configuration " + path + ": " +
                     std::strerror(error));
  }
  return text;
}

// Only the first byte decides: text starting with '{' or '[' is inline JSON, and anything else, an
// empty argument included, is taken as a path.
bool IsInline(const std::string& argument) {
  return !argument.empty() && (argument[0] == '{' || argument[0] == '[');
}

// Empty when config is not an object (an array element that is a string, or text that did not
// parse) or when its feature_name is not a string.
std::string FeatureNameOf(const Json& config) {
  if (!config.is_object()) return "";
  const auto name = config.find("feature_name");
  return name != config.end() && name->is_string() ? name->get<std::string>()
                                                   : "";
}

// One entry of the key table: the key's name, the JSON type its value must have, and whether a
// configuration without it is refused.
struct KnownKey {
  const char* name;
  Json::value_t type;
  bool required;
};

// The keys RegexReplace's Initialize reads (fg/custom_ops/regex_replace/
// regex_replace.h), "regex_patten" spelled as it reads it.
const std::vector<KnownKey>& RegexReplaceKeys() {
  static const std::vector<KnownKey> keys = {
      {"feature_name", Json::value_t::string, true},
      {"regex_patten", Json::value_t::string, true},
      {"icase", Json::value_t::boolean, false},
      {"replacement", Json::value_t::string, false},
      {"default_value", Json::value_t::string, false},
  };
  return keys;
}

std::string Quoted(const std::string& text) { return "\"" + text + "\""; }

// Levenshtein distance kept in one row: row[j] holds the previous row's value until it is
// overwritten, and diagonal carries the old row[j-1]. Letters compare without case, so "ICase" to
// "icase" is 0, and "regex_pattern" to "regex_patten" is 1 (one 'r' deleted).
size_t EditDistance(const std::string& a, const std::string& b) {
  std::vector<size_t> row(b.size() + 1);
  for (size_t j = 0; j <= b.size(); ++j) row[j] = j;
  for (size_t i = 1; i <= a.size(); ++i) {
    size_t diagonal = row[0];
    row[0] = i;
    for (size_t j = 1; j <= b.size(); ++j) {
      const size_t above = row[j];
      const bool same = std::tolower(static_cast<unsigned char>(a[i - 1])) ==
                        std::tolower(static_cast<unsigned char>(b[j - 1]));
      row[j] = std::min({row[j] + 1, row[j - 1] + 1, diagonal + (same ? 0 : 1)});
      diagonal = above;
    }
  }
  return row[b.size()];
}

}  // namespace

std::string Nearest(const std::string& word,
                    const std::vector<std::string>& candidates) {
  std::string best;
  // Starting at npos lets the first candidate always win; the strict < keeps the earliest of
  // equally near ones, and with no candidates best stays empty.
  size_t best_distance = std::string::npos;
  for (const std::string& candidate : candidates) {
    const size_t distance = EditDistance(word, candidate);
    if (distance < best_distance) {
      best = candidate;
      best_distance = distance;
    }
  }
  return best;
}

std::vector<Configuration> LoadConfigurations(
    const std::vector<std::string>& arguments) {
  std::vector<Configuration> configurations;
  for (size_t i = 0; i < arguments.size(); ++i) {
    const std::string& argument = arguments[i];
    const bool is_inline = IsInline(argument);
    const std::string text = is_inline ? argument : ReadFile(argument);
    // A file is labelled by its path; inline text is "--config" when it is the only argument, else
    // "--config #N", with N counting from 1 among all arguments.
    const std::string source =
        !is_inline ? argument
        : arguments.size() > 1 ? "--config #" + std::to_string(i + 1)
                               : std::string("--config");
    // Parsed without exceptions: text that is not JSON becomes a discarded value, which is not an
    // array, so it passes on whole and is reported later by whatever reads it.
    const Json doc = Json::parse(text, nullptr, /*allow_exceptions=*/false);
    if (doc.is_array()) {
      if (doc.empty()) {
        throw FatalError("configuration " + source +
                         " is an empty array: no configuration to run");
      }
      for (size_t k = 0; k < doc.size(); ++k) {
        // An element is given as its re-serialized dump, not its original bytes, and labelled with
        // its 1-based index, e.g. "a.json [2]".
        configurations.push_back({doc[k].dump(),
                                  source + " [" + std::to_string(k + 1) + "]",
                                  FeatureNameOf(doc[k])});
      }
    } else {
      configurations.push_back({text, source, FeatureNameOf(doc)});
    }
  }
  return configurations;
}

ConfigCheck CheckConfiguration(const std::string& op, const std::string& text) {
  ConfigCheck check;
  // Other operators get an empty check, with no warnings and no error.
  if (op != "RegexReplace") return check;
  const Json doc = Json::parse(text, nullptr, /*allow_exceptions=*/false);
  if (!doc.is_object()) return check;  // the operator says what is wrong
  std::vector<std::string> known, written;
  for (const KnownKey& key : RegexReplaceKeys()) known.push_back(key.name);
  for (const auto& item : doc.items()) written.push_back(item.key());

  // Every key that is not read gets a warning, in the configuration's own key order.
  for (const std::string& key : written) {
    if (std::find(known.begin(), known.end(), key) != known.end()) continue;
    check.warnings.push_back("key " + Quoted(key) +
                             " is not read by RegexReplace; the nearest key "
                             "it reads is " + Quoted(Nearest(key, known)));
  }
  for (const KnownKey& key : RegexReplaceKeys()) {
    const auto found = doc.find(key.name);
    if (found == doc.end()) {
      // Only the first problem found in table order becomes the error; once one is set, later
      // missing keys are skipped.
      if (!key.required || !check.error.empty()) continue;
      check.error = "no key " + Quoted(key.name);
      // The hint looks only among keys that are not read, so a written "regex_pattern" is offered
      // for the missing "regex_patten".
      std::vector<std::string> unknown;
      for (const std::string& w : written) {
        if (std::find(known.begin(), known.end(), w) == known.end()) {
          unknown.push_back(w);
        }
      }
      if (!unknown.empty()) {
        check.error += " (it has " + Quoted(Nearest(key.name, unknown)) +
                       "; RegexReplace reads " + Quoted(key.name) +
                       ", spelled so)";
      }
      continue;
    }
    // Integers and doubles are both "number"; icase is read as a boolean.
    const bool type_ok = found->type() == key.type;
    if (!type_ok && check.error.empty()) {
      check.error = "key " + Quoted(key.name) + " must be a " +
                    (key.type == Json::value_t::boolean ? "boolean"
                                                        : "string") +
                    "; got " + JsonTypeName(*found, /*integers_apart=*/false);
    }
  }
  return check;
}

std::string JsonSyntaxError(const std::string& text) {
  try {
    const Json parsed = Json::parse(text);
    (void)parsed;
    return "";
  } catch (const Json::exception& e) {
    // what() reads "[json.exception.parse_error.101] parse error at line 1,
    // column 5: <reason>"; keep what follows the bracket.
    const std::string what = e.what();
    // When no "] " is found, the whole of what() is returned.
    const size_t bracket = what.find("] ");
    return bracket == std::string::npos ? what : what.substr(bracket + 2);
  }
}

}  // namespace fg_run

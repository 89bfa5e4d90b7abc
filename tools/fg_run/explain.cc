/*
 * Builds the text of fg_run explain for one RegexReplace configuration, and runs it over every
 * configuration given. ExplainConfiguration first validates with CheckConfiguration and
 * JsonSyntaxError and prints each key with its defaults. It then reads the pattern and replacement
 * with the plug-in's own code, asks ChooseEngine which matcher serves them, and describes that
 * choice, the required literal and the row limits through the Describe helpers. Every line goes
 * through Line, so the labels align in one column. A refusal stops the explanation at the step
 * that failed and is reported through *refused.
 */
#include "tools/fg_run/explain.h"

#include <cstdio>
#include <locale>
#include <regex>
#include <stdexcept>

#include "fg/custom_ops/regex_replace/engine_choice.h"
#include "fg/custom_ops/regex_replace/format/replacement_format.h"
#include "fg/custom_ops/regex_replace/pattern/read_pattern.h"
#include "fg/custom_ops/regex_replace/pattern/required_literal.h"
#include "nlohmann/json.hpp"
#include "tools/fg_run/commands.h"
#include "tools/fg_run/exception_text.h"
#include "tools/fg_run/json_output.h"

namespace fg_run {
namespace {

using Json = nlohmann::json;
namespace rr = fg::regex_replace_internal;

// A value written as a quoted, escaped JSON string, so invisible bytes and bytes that are not
// UTF-8 show in the output.
std::string JsonText(const std::string& text) {
  std::string out;
  AppendJsonString(text, out);
  return out;
}

// Writes one byte as pattern text: bytes below 0x20 or from 0x7f up become \xHH (0x0a gives \x0a),
// and printable bytes that are special where they stand get a backslash. Inside brackets only ],
// \, ^ and - are special, so '.' is written bare there.
void AppendByte(unsigned char byte, bool in_brackets, std::string& out) {
  static const char kHex[] = "0123456789abcdef";
  const bool special =
      in_brackets ? (byte == ']' || byte == '\\' || byte == '^' || byte == '-')
                  : std::string_view("\\^$.|?*+()[]{}").find(static_cast<char>(byte)) !=
                        std::string_view::npos;
  if (byte < 0x20 || byte >= 0x7f) {
    out += "\\x";
    out += kHex[byte >> 4];
    out += kHex[byte & 15];
  } else {
    if (special) out += '\\';
    out += static_cast<char>(byte);
  }
}

// A byte set as a pattern would write it: a, [aA], [0-9], .
std::string DescribeSet(const rr::ByteSet& set) {
  // A run of three or more consecutive bytes is written first-last, and two consecutive bytes side
  // by side: {0..9} gives [0-9], {a,b} gives [ab], and {a} alone gives a.
  if (set.Full()) return "(any byte)";
  if (set.Empty()) return "[]";
  std::string out;
  // A one-byte set is written without brackets; the loop scans all 256 values to find its byte.
  if (set.Count() == 1) {
    for (int b = 0; b < 256; ++b) {
      if (set.Contains(static_cast<unsigned char>(b))) {
        AppendByte(static_cast<unsigned char>(b), false, out);
      }
    }
    return out;
  }
  out += '[';
  for (int b = 0; b < 256;) {
    if (!set.Contains(static_cast<unsigned char>(b))) {
      ++b;
      continue;
    }
    // end advances to the last byte of the run that starts at b, and the scan resumes after it.
    int end = b;
    while (end + 1 < 256 && set.Contains(static_cast<unsigned char>(end + 1))) ++end;
    AppendByte(static_cast<unsigned char>(b), true, out);
    if (end > b + 1) out += '-';
    if (end > b) AppendByte(static_cast<unsigned char>(end), true, out);
    b = end + 1;
  }
  out += ']';
  return out;
}

// The literal's sets in order, then where the literal sits: at the text start, at a fixed distance
// from the match start, within a min-to-max range, or at a distance that varies.
std::string DescribeLiteral(const std::optional<rr::RequiredLiteral>& literal) {
  if (!literal) return "none (every position of a text may start a match)";
  std::string text;
  for (const rr::ByteSet& set : literal->sets) text += DescribeSet(set);
  if (literal->at_text_begin) text += ", every match at the start of the text";
  if (literal->distance) {
    text += ", " + std::to_string(*literal->distance) +
            " bytes after the start of every match";
  } else if (literal->max_distance) {
    text += ", " + std::to_string(literal->min_distance) + " to " +
            std::to_string(*literal->max_distance) +
            " bytes after the start of every match";
  } else {
    text += ", at a distance from the match start that varies";
  }
  return text;
}

const char* kBacktrackLimits =
    "the backtracking matcher refuses a row with std::regex_error "
    "error_complexity after 200,000,000 automaton states at one start "
    "position, and error_stack past 64 MiB of backtracking state; time and "
    "memory stay bounded by the row's length";

// Each case sets *limits and returns the description. The PCRE2 limits end with the backtracking
// limits because a row that PCRE2 stops on is rewritten again by that matcher.
std::string DescribeEngine(const rr::EngineChoice& choice, std::string* limits) {
  using Kind = rr::EngineChoice::Kind;
  std::string text;
  switch (choice.kind()) {
    case Kind::kLoops:
      *limits = "none: a dedicated loop takes time and memory in proportion "
                "to the row, and refuses no row";
      return "a dedicated loop: the pattern is one of the shapes the loops "
             "serve (literals, one class or character, short sequences of "
             "them, alternations of literals), with a replacement the loop "
             "writes itself";
    case Kind::kPcre2:
      text = "PCRE2 (JIT), with the pattern translated to " +
             JsonText(choice.pcre2_pattern()) +
             (choice.pcre2_start_optimised()
                  ? "; PCRE2's start-of-match optimisations on"
                  : "; PCRE2's start-of-match optimisations off (lookahead, "
                    "'|' inside a group, or an anchored pattern)");
      *limits = std::string(
                    "PCRE2 stops at 10,000,000 steps or past its 1 MiB JIT "
                    "stack and 64 MiB of frames; such a row is rewritten "
                    "again by the backtracking matcher, whose verdict "
                    "stands: ") +
                kBacktrackLimits;
      return text;
    case Kind::kBacktrack:
      *limits = kBacktrackLimits;
      return "the backtracking matcher, because PCRE2 does not serve it: " +
             choice.why_not_pcre2();
    case Kind::kNone:
      *limits = "every row is refused with std::regex_error error_stack";
      return "none: " + choice.why_not_pcre2();
  }
  return text;
}

// The phrase for how the engine uses the required literal; it is appended after the literal's
// description.
std::string LiteralUse(rr::EngineChoice::LiteralUse use) {
  switch (use) {
    case rr::EngineChoice::LiteralUse::kNone: return "not used by the engine";
    case rr::EngineChoice::LiteralUse::kFilter:
      return "rules out texts and tails without it";
    case rr::EngineChoice::LiteralUse::kStarts:
      return "rules out texts without it and names the starts tried";
    case rr::EngineChoice::LiteralUse::kWindows:
      return "rules out texts without it and names the starts tried, "
             "within its distance's bounds";
  }
  return "";
}

// Writes two spaces and the name padded to 17 columns, then the value and a newline, so the values
// line up; snprintf cuts a name longer than the 24-byte label can hold.
void Line(std::string& out, const char* name, const std::string& value) {
  char label[24];
  std::snprintf(label, sizeof label, "  %-17s", name);
  out += label;
  out += value;
  out += '\n';
}

}  // namespace

std::string ExplainConfiguration(const std::string& op,
                                 const Configuration& config,
                                 bool with_warnings, bool* refused) {
  std::string out = "configuration " + config.source + ":\n";
  // Marks the configuration refused, adds the reason as the last line and returns the text so far,
  // so that each check can end with return refuse(...).
  auto refuse = [&](const std::string& why) {
    if (refused != nullptr) *refused = true;
    Line(out, "refused", why);
    return out;
  };
  // Other operators get one note and are not marked refused.
  if (op != "RegexReplace") {
    Line(out, "operator", op + ": fg_run explains RegexReplace configurations "
                               "only");
    return out;
  }
  const ConfigCheck check = CheckConfiguration(op, config.text);
  // Warnings come before any refusal. CheckConfiguration returns none for text that is not a JSON
  // object, so broken JSON shows only the syntax reason.
  if (with_warnings) {
    for (const std::string& warning : check.warnings) Line(out, "warning", warning);
  }
  // The syntax check runs before check.error because CheckConfiguration stays silent on text that
  // does not parse.
  const std::string syntax = JsonSyntaxError(config.text);
  if (!syntax.empty()) return refuse("not JSON: " + syntax);
  if (!check.error.empty()) return refuse(check.error);
  const Json doc = Json::parse(config.text);
  // This check is needed because CheckConfiguration reports nothing for a valid JSON array or
  // scalar.
  if (!doc.is_object()) return refuse("a configuration is a JSON object");

  // The get calls below rely on CheckConfiguration having refused any known key of the wrong type,
  // so a key that is present here is a string, and icase is a boolean.
  const auto text_of = [&doc](const char* key) {
    const auto found = doc.find(key);
    return found == doc.end() ? JsonText("") + " (default)"
                              : JsonText(found->get<std::string>());
  };
  const std::string pattern = doc.at("regex_patten").get<std::string>();
  const auto icase_key = doc.find("icase");
  const bool icase = icase_key != doc.end() && icase_key->get<bool>();
  const std::string replacement = doc.value("replacement", std::string());
  Line(out, "feature_name", JsonText(doc.at("feature_name").get<std::string>()));
  Line(out, "regex_patten", JsonText(pattern));
  Line(out, "icase", std::string(icase ? "true" : "false") +
                         (icase_key == doc.end() ? " (default)" : ""));
  Line(out, "replacement", text_of("replacement"));
  Line(out, "default_value", text_of("default_value"));
  // A default-constructed std::locale is a copy of the global one, so this is the locale that
  // ExplainCommand may have installed.
  const std::locale locale;
  Line(out, "locale", JsonText(locale.name()));

  // ReadPattern and the ReplacementFormat constructor may throw anything; each is caught on its
  // own, so the refusal says which part was rejected and by what exception.
  std::unique_ptr<const rr::ReadPatternResult> read;
  try {
    read = rr::ReadPattern(pattern, icase, locale);
  } catch (...) {
    return refuse("the pattern: " + DescribeCurrentException());
  }
  std::unique_ptr<rr::ReplacementFormat> format;
  try {
    format = std::make_unique<rr::ReplacementFormat>(replacement);
  } catch (...) {
    return refuse("the replacement: " + DescribeCurrentException());
  }
  const rr::EngineChoice choice = rr::ChooseEngine(*read, *format);
  std::string limits;
  Line(out, "engine", DescribeEngine(choice, &limits));
  // With no parsed form, no required literal is shown; for the dedicated loops, the phrase on how
  // the engine uses the literal is left off.
  if (read->parsed) {
    Line(out, "required literal",
         DescribeLiteral(rr::FindRequiredLiteral(read->parsed->root)) +
             (choice.kind() == rr::EngineChoice::Kind::kLoops
                  ? ""
                  : "; " + LiteralUse(choice.literal_use())));
  }
  Line(out, "limits", limits);
  return out;
}

int ExplainCommand(const Options& options) {
  // The global locale is set before any configuration is read because the engine choice is made
  // under it; std::locale throws std::runtime_error for a name it cannot find.
  if (!options.locale.empty()) {
    try {
      std::locale::global(std::locale(options.locale));
    } catch (const std::runtime_error&) {
      throw FatalError("unknown locale '" + options.locale +
                       "' (locale -a lists the installed ones)");
    }
  }
  bool any_refused = false;
  // Every configuration is explained even after one has been refused; the exit status is 2 if any
  // was refused.
  for (const Configuration& config : LoadConfigurations(options.configs)) {
    bool refused = false;
    std::fputs(ExplainConfiguration("RegexReplace", config, true, &refused).c_str(),
               stdout);
    any_refused = any_refused || refused;
  }
  return any_refused ? kExitNotRun : kExitOk;
}

}  // namespace fg_run

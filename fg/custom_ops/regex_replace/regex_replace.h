// fg::RegexReplace: rewrites a row's texts with one regular-expression
// substitution, registered as "RegexReplace".
//
// Configuration (Initialize), one JSON object:
//   "feature_name"  string, required   named in error messages
//   "regex_patten"  string, required   ECMAScript pattern (the key really is
//                                      spelled without the r)
//   "icase"         bool,   optional   case-insensitive matching
//   "replacement"   string, optional   format of every substitution
//   "default_value" string, optional   emitted in place of an empty result
// Absent optional keys take their defaults on every call, whatever an earlier
// configuration said. Keys are assigned one by one in the order
// feature_name, default_value, pattern, replacement, with no rollback: a
// failing Initialize keeps what it assigned before the failure.
// Failures: text that is not JSON logs two ERROR lines and throws
// std::runtime_error "parse RegexReplace config failed"; a missing or
// mistyped key throws the JSON library's exception; a bad pattern throws
// std::regex_error and keeps the previous pattern.
//
// Rows: only the first input is read. A single text (std::optional of
// std::string or std::string_view) or a list of texts (std::vector of
// either) is rewritten as std::regex_replace does with the default flags:
// every non-overlapping match, left to right, replaced by the format ($&,
// $`, $', $$, $n and $nn as in ECMAScript). An empty result becomes the
// default value. An absent or empty single text yields nothing unless a
// default value is configured; an empty list yields nothing. Every other
// input kind is refused: an ERROR log line "feature <name> unsupported input
// type: <type>", a flush of the log files and std::runtime_error with the
// same text. The numeric operations convert each string with abseil's
// SimpleAtoi / SimpleAtof / SimpleAtod; a text that does not convert yields
// what the converter leaves (0 for no number at all).
//
// Threads: Initialize must not overlap any other call on the object; after
// it, any number of threads may run row operations on one object, each with
// its own output vector.
#ifndef FG_CUSTOM_OPS_REGEX_REPLACE_REGEX_REPLACE_H_
#define FG_CUSTOM_OPS_REGEX_REPLACE_REGEX_REPLACE_H_

#include <locale>
#include <memory>
#include <string>
#include <vector>

#include "fg/feature_op.h"

namespace fg {
namespace regex_replace_internal {
class ReplacementFormat;
class RewriteEngine;
struct ReadPatternResult;
}  // namespace regex_replace_internal

class __attribute__((visibility("default"))) RegexReplace : public IFeatureOP {
 public:
  RegexReplace() = default;
  ~RegexReplace() override = default;

  int Initialize(const std::string& config) override;
  int ProcessWithStrOutputs(const std::vector<FeatureValue>& inputs,
                            std::vector<std::string>& outputs) override;
  int ProcessWithInt32Outputs(const std::vector<FeatureValue>& inputs,
                              std::vector<int>& outputs) override;
  int ProcessWithInt64Outputs(const std::vector<FeatureValue>& inputs,
                              std::vector<long>& outputs) override;
  int ProcessWithFloatOutputs(const std::vector<FeatureValue>& inputs,
                              std::vector<float>& outputs) override;
  int ProcessWithDoubleOutputs(const std::vector<FeatureValue>& inputs,
                               std::vector<double>& outputs) override;

 private:
  class RowOutputs;

  // The substitution of one text, written over *out: the only place that
  // matches.
  void Rewrite(std::string_view text, std::string* out) const;
  // Appends the rewrite of text, or the default value if it is empty.
  void Emit(std::string_view text, RowOutputs& outputs) const;
  template <class Text>
  void EmitSingle(const std::optional<Text>& value, RowOutputs& outputs) const;
  template <class Text>
  void EmitEach(const std::vector<Text>& values, RowOutputs& outputs) const;
  [[noreturn]] void RefuseInput(const char* type_name) const;
  template <class Number, class Converter>
  int ProcessWithNumericOutputs(const std::vector<FeatureValue>& inputs,
                                std::vector<Number>& outputs,
                                Converter convert);

  // Chooses the engine for the pattern and format of the moment.
  void ChooseEngineNow();

  std::string feature_name_;
  std::string default_value_;
  // The global locale as it was when the operator was built: every pattern
  // is read under it, as a std::regex member built then would be.
  std::locale locale_;
  // The pattern just read, from its reading in Initialize to the choice of
  // its engine, which keeps what rows need of it; null at all other times.
  std::shared_ptr<const regex_replace_internal::ReadPatternResult> pattern_;
  // The replacement format as last read, shared with the engine; null until
  // the first Initialize reads it.
  std::shared_ptr<const regex_replace_internal::ReplacementFormat> format_;
  // What Rewrite runs, chosen from pattern_ and format_ whenever either
  // changes; null until the first Initialize.
  std::shared_ptr<const regex_replace_internal::RewriteEngine> engine_;
};

}  // namespace fg

extern "C" {
// The creator registered under "RegexReplace": a new, unconfigured operator
// owned by the caller (release it with destroy_plugin).
__attribute__((visibility("default"))) fg::IFeatureOP* createRegexReplace();
}

#endif  // FG_CUSTOM_OPS_REGEX_REPLACE_REGEX_REPLACE_H_

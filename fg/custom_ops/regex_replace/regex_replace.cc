#include "fg/custom_ops/regex_replace/regex_replace.h"

#include <glog/logging.h>

#include <nlohmann/json.hpp>
#include <sstream>
#include <stdexcept>
#include <typeinfo>
#include <variant>

#include "absl/strings/numbers.h"
#include "fg/custom_ops/regex_replace/engine_choice.h"
#include "fg/custom_ops/regex_replace/format/replacement_format.h"
#include "fg/custom_ops/regex_replace/own_stack.h"
#include "fg/op_registry.h"
#include "fg/overloaded.h"

namespace fg {

int RegexReplace::Initialize(const std::string& config) {
  nlohmann::json doc;
  try {
    doc = nlohmann::json::parse(config);
  } catch (const nlohmann::detail::parse_error& e) {
    LOG(ERROR) << "parse error at byte " << e.byte;
    LOG(ERROR) << "config: " << config;
    throw std::runtime_error("parse RegexReplace config failed");
  }
  // Each field is assigned as soon as its key has been read, so a failure
  // further down leaves the earlier fields already replaced.
  feature_name_ = doc.at("feature_name").get<std::string>();
  default_value_ = doc.value("default_value", std::string());
  const std::string pattern = doc.at("regex_patten").get<std::string>();
  const bool icase = doc.value("icase", false);
  auto read_and_choose = [&] {
    // Throws for a bad pattern before anything is replaced, so the previous
    // pattern stays, with its engine.
    pattern_ = regex_replace_internal::ReadPattern(pattern, icase, locale_);
    try {
      format_ =
          std::make_shared<const regex_replace_internal::ReplacementFormat>(
              doc.value("replacement", std::string()));
    } catch (...) {
      // The new pattern stands, with the replacement it had before.
      ChooseEngineNow();
      throw;
    }
    ChooseEngineNow();
  };
  // Reading the pattern and building its engine recurse as deep as the
  // pattern nests, and std::regex's compiler as deep as its longest
  // sequence: long or deep patterns are read on a stack of their own, so
  // the host thread's stack size does not decide which patterns can be
  // configured. So are all patterns where the caller's stack is short:
  // PCRE2's compiler alone takes some 25 KiB of it, however short the
  // pattern. The others stay on the caller's stack, which is cheaper.
  constexpr std::size_t kShallowReadingStack = std::size_t{128} << 10;
  if (regex_replace_internal::MayReadDeep(pattern) ||
      !regex_replace_internal::CallerStackHolds(kShallowReadingStack)) {
    regex_replace_internal::CallOnOwnStack(read_and_choose);
  } else {
    read_and_choose();
  }
  return 0;
}

void RegexReplace::ChooseEngineNow() {
  if (format_ == nullptr) {
    format_ = std::make_shared<const regex_replace_internal::ReplacementFormat>();
  }
  // The engine keeps what it needs of the pattern; the rest, std::regex's
  // program first, goes, whether or not the choice completes.
  const std::shared_ptr<const regex_replace_internal::ReadPatternResult> read =
      std::move(pattern_);
  engine_ = regex_replace_internal::ChooseEngine(*read, format_).TakeEngine();
}

// The caller's output vector, filled in place. The strings it held for the
// previous row serve as buffers for this row's results (clearing the vector
// would free them, only for the results to allocate anew), and whatever was
// not overwritten is dropped when the row ends, however it ends: the vector
// then holds exactly the results appended so far, as if it had been cleared
// first.
class RegexReplace::RowOutputs {
 public:
  explicit RowOutputs(std::vector<std::string>& outputs) : outputs_(outputs) {}
  ~RowOutputs() { outputs_.resize(size_); }  // shrinking never throws
  RowOutputs(const RowOutputs&) = delete;
  RowOutputs& operator=(const RowOutputs&) = delete;

  // The string to write the next result into; it joins the results only on
  // Commit, so a result interrupted by an exception is dropped.
  std::string& Next() {
    if (size_ == outputs_.size()) outputs_.emplace_back();
    return outputs_[size_];
  }
  void Commit() { ++size_; }

 private:
  std::vector<std::string>& outputs_;
  size_t size_ = 0;
};

// Inlined into Emit, its one caller: every row pays for a call otherwise.
__attribute__((always_inline)) inline void RegexReplace::Rewrite(
    std::string_view text, std::string* out) const {
  // Before the first Initialize there is no pattern, which matches nothing.
  if (engine_ == nullptr) {
    out->assign(text.data(), text.size());
    return;
  }
  // A view without storage (std::string_view()) is an empty text; engines
  // are handed texts with storage only.
  if (text.data() == nullptr) text = std::string_view("", 0);
  engine_->RewriteInto(text, out);
}

// Inlined into its callers, one per kind of input, for the same reason.
__attribute__((always_inline)) inline void RegexReplace::Emit(
    std::string_view text, RowOutputs& outputs) const {
  std::string& result = outputs.Next();
  Rewrite(text, &result);
  if (result.empty()) result = default_value_;
  outputs.Commit();
}

// Inlined into its callers: the visit's and the one before it.
template <class Text>
__attribute__((always_inline)) inline void RegexReplace::EmitSingle(
    const std::optional<Text>& value, RowOutputs& outputs) const {
  if (default_value_.empty() && (!value.has_value() || value->empty())) return;
  // Texts are rewritten where they lie: owned or borrowed, no copy first.
  Emit(value.has_value() ? std::string_view(*value) : std::string_view(),
       outputs);
}

template <class Text>
void RegexReplace::EmitEach(const std::vector<Text>& values,
                            RowOutputs& outputs) const {
  for (const Text& value : values) Emit(value, outputs);
}

void RegexReplace::RefuseInput(const char* type_name) const {
  std::ostringstream reason;
  reason << "unsupported input type: " << type_name;
  LOG(ERROR) << "feature <" << feature_name_ << "> " << reason.str();
  google::FlushLogFiles(google::GLOG_ERROR);
  throw std::runtime_error("feature <" + feature_name_ + "> " + reason.str());
}

int RegexReplace::ProcessWithStrOutputs(const std::vector<FeatureValue>& inputs,
                                        std::vector<std::string>& results) {
  RowOutputs outputs(results);
  if (inputs.empty()) {
    throw std::logic_error("RegexReplace needs at least one input value");
  }
  // The usual rows, one text owned or borrowed, are served before the
  // visit: its jump through the variant's table and the lambda's frame
  // cost a short row more than these tests.
  if (const auto* value =
          std::get_if<std::optional<std::string>>(&inputs.front())) {
    EmitSingle(*value, outputs);
    return 0;
  }
  if (const auto* value =
          std::get_if<std::optional<std::string_view>>(&inputs.front())) {
    EmitSingle(*value, outputs);
    return 0;
  }
  std::visit(
      overloaded{
          [this, &outputs](const std::optional<std::string>& value) {
            EmitSingle(value, outputs);
          },
          [this, &outputs](const std::optional<std::string_view>& value) {
            EmitSingle(value, outputs);
          },
          [this, &outputs](const std::vector<std::string_view>& values) {
            EmitEach(values, outputs);
          },
          [this, &outputs](const std::vector<std::string>& values) {
            EmitEach(values, outputs);
          },
          // Every other kind is refused. Taken by reference: the value is
          // only named, so there is no reason to copy a whole map first.
          [this](const auto& value) { RefuseInput(typeid(value).name()); },
      },
      inputs.front());
  return 0;
}

template <class Number, class Converter>
int RegexReplace::ProcessWithNumericOutputs(
    const std::vector<FeatureValue>& inputs, std::vector<Number>& outputs,
    Converter convert) {
  std::vector<std::string> strings;
  // Through the vtable, so that a subclass's string processing is converted.
  const int status = this->ProcessWithStrOutputs(inputs, strings);
  if (status != 0) return status;
  outputs.clear();
  for (const std::string& text : strings) {
    // The converter's verdict is ignored on purpose: a text that does not
    // convert yields what the converter left (0 for no number at all).
    Number number = 0;
    convert(text, &number);
    outputs.push_back(number);
  }
  return 0;
}

int RegexReplace::ProcessWithInt32Outputs(
    const std::vector<FeatureValue>& inputs, std::vector<int>& outputs) {
  return ProcessWithNumericOutputs(
      inputs, outputs,
      [](const std::string& s, int* out) { return absl::SimpleAtoi(s, out); });
}

int RegexReplace::ProcessWithInt64Outputs(
    const std::vector<FeatureValue>& inputs, std::vector<long>& outputs) {
  return ProcessWithNumericOutputs(
      inputs, outputs,
      [](const std::string& s, long* out) { return absl::SimpleAtoi(s, out); });
}

int RegexReplace::ProcessWithFloatOutputs(
    const std::vector<FeatureValue>& inputs, std::vector<float>& outputs) {
  return ProcessWithNumericOutputs(
      inputs, outputs,
      [](const std::string& s, float* out) { return absl::SimpleAtof(s, out); });
}

int RegexReplace::ProcessWithDoubleOutputs(
    const std::vector<FeatureValue>& inputs, std::vector<double>& outputs) {
  return ProcessWithNumericOutputs(
      inputs, outputs, [](const std::string& s, double* out) {
        return absl::SimpleAtod(s, out);
      });
}

}  // namespace fg

extern "C" fg::IFeatureOP* createRegexReplace() {
  return new fg::RegexReplace();
}

namespace {
// Registers the operator while the library is being loaded.
const bool kRegexReplaceRegistered =
    fg::PluginRegistry::registerPlugin("RegexReplace", createRegexReplace);
}  // namespace

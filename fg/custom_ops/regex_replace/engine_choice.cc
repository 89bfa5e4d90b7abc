#include "fg/custom_ops/regex_replace/engine_choice.h"

#include "fg/custom_ops/regex_replace/engines/loops/fast_rewriter.h"
#include "fg/custom_ops/regex_replace/engines/pcre2/pcre_rewriter.h"
#include "fg/custom_ops/regex_replace/engines/std_regex/std_regex_engine.h"

namespace fg {
namespace regex_replace_internal {

EngineChoice ChooseEngine(const ReadPatternResult& pattern,
                          const ReplacementFormat& format,
                          const EngineOptions& options) {
  EngineChoice choice;
  const std::locale regex_locale = pattern.regex.getloc();
  if (!pattern.parsed) {
    choice.why_not_pcre2_ = pattern.why_not_parsed;
  } else {
    const ParsedPattern& parsed = *pattern.parsed;
    if (options.allow_loops) {
      choice.engine_ = FastRewriter::Create(parsed, format, regex_locale);
      if (choice.engine_ != nullptr) {
        choice.kind_ = EngineChoice::Kind::kLoops;
        return choice;
      }
    }
    auto pcre2 = PcreRewriter::Create(parsed, pattern.icase, regex_locale,
                                      format, &choice.why_not_pcre2_);
    if (pcre2 != nullptr) {
      choice.kind_ = EngineChoice::Kind::kPcre2;
      choice.pcre2_pattern_ = pcre2->pcre2_pattern();
      choice.pcre2_start_optimised_ = pcre2->start_optimised();
      choice.engine_ = std::move(pcre2);
      return choice;
    }
  }
  choice.kind_ = EngineChoice::Kind::kStdRegex;
  choice.engine_ = std::make_unique<StdRegexEngine>(
      pattern.regex, format.text(),
      pattern.parsed ? &*pattern.parsed : nullptr);
  return choice;
}

}  // namespace regex_replace_internal
}  // namespace fg

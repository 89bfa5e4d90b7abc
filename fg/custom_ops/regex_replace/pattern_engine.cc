/*
 * Chooses how each pattern is replaced: Create parses it, records its std::regex stack demand,
 * then translates and compiles it for PCRE2, stopping at the first step that declines with the
 * reason in why_not_pcre2_. Rewrite uses the PCRE2 rewriter when one was compiled, else a guarded
 * std::regex replace.
 */
#include "fg/custom_ops/regex_replace/pattern_engine.h"

#include "fg/custom_ops/regex_replace/ecma_parser.h"
#include "fg/custom_ops/regex_replace/ecma_translator.h"

namespace fg {
namespace regex_replace_internal {

std::shared_ptr<const PatternEngine> PatternEngine::Create(
    const std::string& pattern, bool icase, const std::locale& locale) {
  std::shared_ptr<PatternEngine> engine(new PatternEngine);
  ParsedPattern parsed;
  if (!ParseEcmaPattern(pattern, icase, locale, &parsed,
                        &engine->why_not_pcre2_)) {
    return engine;  // std::regex without a known bound: guarded throughout
  }
  // Set only after parsing succeeds, so a pattern the parser declines keeps demand_ as
  // constructed.
  engine->demand_ = StdRegexStackDemand::ForPattern(parsed);
  Pcre2Pattern translated;
  if (!TranslateToPcre2(parsed, icase, locale, &translated,
                        &engine->why_not_pcre2_)) {
    return engine;
  }
  engine->pcre_ = PcreRewriter::Compile(translated, &engine->why_not_pcre2_);
  if (engine->pcre_ != nullptr) {
    engine->pcre2_pattern_ = std::move(translated.text);
  }
  return engine;
}

std::string PatternEngine::Rewrite(std::string_view text,
                                   const std::regex& regex,
                                   const std::string& replacement,
                                   const ReplacementFormat* format) const {
  if (pcre_ != nullptr) {
    // A null format means a default ReplacementFormat; regex and replacement go unused on this
    // path.
    return pcre_->Rewrite(text, format ? *format : ReplacementFormat());
  }
  return StdRegexReplaceGuarded(std::string(text), regex, replacement,
                                demand_);
}

}  // namespace regex_replace_internal
}  // namespace fg

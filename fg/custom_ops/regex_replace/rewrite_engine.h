// What every engine that matches rows offers the operator: the rewrite of
// one text by the configured pattern and replacement format.
//
// An engine is built once, in Initialize, by ChooseEngine (engine_choice.h)
// and is immutable afterwards: any number of threads may call RewriteInto
// on one engine at once.
#ifndef FG_CUSTOM_OPS_REGEX_REPLACE_REWRITE_ENGINE_H_
#define FG_CUSTOM_OPS_REGEX_REPLACE_REWRITE_ENGINE_H_

#include <string>
#include <string_view>

namespace fg {
namespace regex_replace_internal {

class RewriteEngine {
 public:
  virtual ~RewriteEngine() = default;

  // Writes over *out what std::regex_replace(std::string(text), regex,
  // format) gives for the configured pattern (ECMAScript, default flags)
  // and format. *out's buffer may be reused. `text` has storage (its data()
  // is never null) and does not point into *out. Throws std::regex_error
  // (error_complexity, error_stack) where a match exceeds the engine's
  // limits, std::bad_alloc when memory runs out, nothing else expected.
  virtual void RewriteInto(std::string_view text, std::string* out) const = 0;
};

}  // namespace regex_replace_internal
}  // namespace fg

#endif  // FG_CUSTOM_OPS_REGEX_REPLACE_REWRITE_ENGINE_H_

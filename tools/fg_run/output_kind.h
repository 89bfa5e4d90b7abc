// Which row operation runs a row: fg_run's --as and the Python module's
// `output` choose it by the same names, from the one table here.
#ifndef TOOLS_FG_RUN_OUTPUT_KIND_H_
#define TOOLS_FG_RUN_OUTPUT_KIND_H_

#include <optional>
#include <string>
#include <string_view>

namespace fg_run {

enum class OutputKind {
  kStr,    // ProcessWithStrOutputs
  kInt32,  // ProcessWithInt32Outputs
  kInt64,  // ProcessWithInt64Outputs
  kFloat,  // ProcessWithFloatOutputs
  kDouble, // ProcessWithDoubleOutputs
};

struct OutputKindName {
  const char* name;
  OutputKind kind;
};

// Every kind by its name, in the order the names are listed to users.
inline constexpr OutputKindName kOutputKindNames[] = {
    {"str", OutputKind::kStr},       {"int32", OutputKind::kInt32},
    {"int64", OutputKind::kInt64},   {"float", OutputKind::kFloat},
    {"double", OutputKind::kDouble},
};

// The kind called `name` (exactly), or nullopt.
inline std::optional<OutputKind> OutputKindNamed(std::string_view name) {
  for (const OutputKindName& k : kOutputKindNames) {
    if (name == k.name) return k.kind;
  }
  return std::nullopt;
}

// The names, in order, each between `quote`s and separated by ", ".
inline std::string OutputKindNameList(std::string_view quote = "") {
  std::string list;
  for (const OutputKindName& k : kOutputKindNames) {
    if (!list.empty()) list += ", ";
    list.append(quote).append(k.name).append(quote);
  }
  return list;
}

}  // namespace fg_run

#endif  // TOOLS_FG_RUN_OUTPUT_KIND_H_

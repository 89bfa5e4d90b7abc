// Which row operation fg_run calls, chosen with --as.
#ifndef TOOLS_FG_RUN_OUTPUT_KIND_H_
#define TOOLS_FG_RUN_OUTPUT_KIND_H_

namespace fg_run {

enum class OutputKind {
  kStr,    // ProcessWithStrOutputs
  kInt32,  // ProcessWithInt32Outputs
  kInt64,  // ProcessWithInt64Outputs
  kFloat,  // ProcessWithFloatOutputs
  kDouble, // ProcessWithDoubleOutputs
};

}  // namespace fg_run

#endif  // TOOLS_FG_RUN_OUTPUT_KIND_H_

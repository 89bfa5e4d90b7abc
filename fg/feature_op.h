// fg::IFeatureOP: the interface through which a host drives every operator a
// plug-in supplies.
//
// Use: a creator (PluginCreateFunc) makes the object; Initialize(config)
// configures it (again, if called again); then each row goes through one of
// the five row operations, each batch through BatchProcess; finally the
// object is destroyed through the virtual destructor (destroy_plugin).
//
// Binary contract: hosts call these operations by vtable slot, so their order
// and signatures below never change. Status results are 0 for success; this
// framework's operators report every failure by exception and otherwise
// return 0. An operation a concrete operator does not provide throws
// NotOverriddenException naming it.
//
// The interface keeps no state; what may run concurrently on one object is
// the concrete operator's contract.
#ifndef FG_FEATURE_OP_H_
#define FG_FEATURE_OP_H_

#include <exception>
#include <string>
#include <vector>

#include "fg/feature_value.h"

namespace fg {

class __attribute__((visibility("default"))) IFeatureOP {
 public:
  // Thrown by an operation that the concrete operator does not provide.
  // what() reads "unimplemented method called: <operation>", or
  // "unimplemented method called" for an empty name; the text lives as long
  // as the exception object.
  class __attribute__((visibility("default"))) NotOverriddenException
      : public std::exception {
   public:
    explicit NotOverriddenException(const std::string& operation)
        : operation_(operation),
          message_(operation.empty()
                       ? "unimplemented method called"
                       : "unimplemented method called: " + operation) {}
    ~NotOverriddenException() override {}
    const char* what() const noexcept override { return message_.c_str(); }

   private:
    // The operation's name comes first so that a host's copy of this class
    // (with the name as its one field) reads the same bytes.
    std::string operation_;
    std::string message_;
  };

  virtual ~IFeatureOP() {}

  virtual int Initialize(const std::string& config) {
    (void)config;
    throw NotOverriddenException("Initialize");
  }
  virtual int ProcessWithStrOutputs(const std::vector<FeatureValue>& inputs,
                                    std::vector<std::string>& outputs) {
    (void)inputs, (void)outputs;
    throw NotOverriddenException("ProcessWithStrOutputs");
  }
  virtual int ProcessWithInt32Outputs(const std::vector<FeatureValue>& inputs,
                                      std::vector<int>& outputs) {
    (void)inputs, (void)outputs;
    throw NotOverriddenException("ProcessWithInt32Outputs");
  }
  virtual int ProcessWithInt64Outputs(const std::vector<FeatureValue>& inputs,
                                      std::vector<long>& outputs) {
    (void)inputs, (void)outputs;
    throw NotOverriddenException("ProcessWithInt64Outputs");
  }
  virtual int ProcessWithFloatOutputs(const std::vector<FeatureValue>& inputs,
                                      std::vector<float>& outputs) {
    (void)inputs, (void)outputs;
    throw NotOverriddenException("ProcessWithFloatOutputs");
  }
  virtual int ProcessWithDoubleOutputs(const std::vector<FeatureValue>& inputs,
                                       std::vector<double>& outputs) {
    (void)inputs, (void)outputs;
    throw NotOverriddenException("ProcessWithDoubleOutputs");
  }
  // Reads neither argument and changes nothing unless overridden.
  virtual int BatchProcess(const std::vector<BatchFeatureValue>& inputs,
                           BatchFeatureValue& output) {
    (void)inputs, (void)output;
    throw NotOverriddenException("BatchProcess");
  }
};

}  // namespace fg

// A creator: makes a new, unconfigured operator on the heap. The caller owns
// it and releases it with destroy_plugin.
typedef fg::IFeatureOP* (*PluginCreateFunc)();

namespace fg {
using ::PluginCreateFunc;
}  // namespace fg

#endif  // FG_FEATURE_OP_H_

// fg::IFeatureOP's defaults and its NotOverriddenException.
#include <exception>
#include <functional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "fg/feature_op.h"
#include "fg/feature_value.h"
#include "gtest/gtest.h"

namespace {

using fg::IFeatureOP;
using NotOverridden = IFeatureOP::NotOverriddenException;

// Each case pairs an operation name with the exact message it must produce: the empty name gets no
// colon at all, while any other name, even a lone space, follows ": ", so the space case ends in
// two spaces.
TEST(NotOverriddenExceptionTest, WhatNamesTheOperation) {
  const struct {
    std::string operation;
    std::string what;
  } cases[] = {
      {"", "unimplemented method called"},
      {"BatchProcess", "unimplemented method called: BatchProcess"},
      {"Initialize", "unimplemented method called: Initialize"},
      {" ", "unimplemented method called:  "},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE("operation \"" + c.operation + "\"");
    const NotOverridden e(c.operation);
    EXPECT_EQ(std::string(e.what()), c.what);
    // The same text must come back through a std::exception reference, as a handler that catches
    // the base class would read it.
    const std::exception& as_base = e;
    EXPECT_STREQ(as_base.what(), c.what.c_str());
  }
}

// The name is passed as a temporary, so the message has to live inside the exception: what() must
// return the same pointer on every call, and a copy must carry the same text.
TEST(NotOverriddenExceptionTest, WhatStaysValidForTheLifeOfTheObject) {
  const NotOverridden e(std::string("BatchProcess"));  // temporary name
  const char* first = e.what();
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(e.what(), first);
    EXPECT_STREQ(e.what(), "unimplemented method called: BatchProcess");
  }
  const NotOverridden copy = e;
  EXPECT_STREQ(copy.what(), "unimplemented method called: BatchProcess");
}

// An operator that overrides nothing, so every default is reachable.
class BareOperator : public IFeatureOP {};

// Runs the call and returns the message of the NotOverriddenException it throws; a call that
// returns normally yields a marker that no expected message equals, so a default that does not
// throw fails the comparison, and any other exception type escapes and fails the test.
std::string WhatOf(const std::function<void()>& call) {
  try {
    call();
  } catch (const NotOverridden& e) {
    return e.what();
  }
  return "<nothing thrown>";
}

TEST(FeatureOpDefaultsTest, EveryDefaultThrowsNamingItsOperation) {
  BareOperator op;
  const std::vector<FeatureValue> inputs(1);
  std::vector<std::string> strings;
  std::vector<int> ints;
  std::vector<long> longs;
  std::vector<float> floats;
  std::vector<double> doubles;
  const std::vector<BatchFeatureValue> batch_inputs(1);
  BatchFeatureValue batch_output;

  // Each entry pairs the operation name expected after "unimplemented method called: " with a
  // lambda that calls that default on BareOperator; the arguments only need the right types.
  const std::pair<std::string, std::function<void()>> cases[] = {
      {"Initialize", [&] { op.Initialize("{}"); }},
      {"ProcessWithStrOutputs",
       [&] { op.ProcessWithStrOutputs(inputs, strings); }},
      {"ProcessWithInt32Outputs",
       [&] { op.ProcessWithInt32Outputs(inputs, ints); }},
      {"ProcessWithInt64Outputs",
       [&] { op.ProcessWithInt64Outputs(inputs, longs); }},
      {"ProcessWithFloatOutputs",
       [&] { op.ProcessWithFloatOutputs(inputs, floats); }},
      {"ProcessWithDoubleOutputs",
       [&] { op.ProcessWithDoubleOutputs(inputs, doubles); }},
      {"BatchProcess", [&] { op.BatchProcess(batch_inputs, batch_output); }},
  };
  for (const auto& [operation, call] : cases) {
    EXPECT_EQ(WhatOf(call), "unimplemented method called: " + operation);
  }
}

// The call goes through an IFeatureOP reference, as real callers make it. The output starts as
// alternative 7 holding earlier, and after each throw it must still hold that alternative with
// those values.
TEST(FeatureOpDefaultsTest, BatchProcessLeavesTheOutputUntouched) {
  BareOperator op;
  IFeatureOP& through_interface = op;
  const std::vector<BatchFeatureValue> inputs = {
      BatchFeatureValue(std::in_place_index<1>, {std::optional<int>(3)})};
  const std::vector<std::vector<int>> earlier = {{1, 2}, {}, {3}};
  BatchFeatureValue output(std::in_place_index<7>, earlier);

  EXPECT_THROW(through_interface.BatchProcess(inputs, output), NotOverridden);
  ASSERT_EQ(output.index(), 7u);
  EXPECT_EQ(std::get<7>(output), earlier);
  // Caught as a plain std::exception too, and the object stays usable.
  EXPECT_THROW(through_interface.BatchProcess(inputs, output), std::exception);
  EXPECT_EQ(std::get<7>(output), earlier);
}

}  // namespace

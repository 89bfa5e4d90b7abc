// BlockPipeline, the threads of a Python batch, without Python: every block
// consumed once and in order whatever the threads and the supplying, rows
// read only once supplied, and a consume that throws stopping the batch.
#include "python/block_pipeline.h"

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "fg/custom_ops/regex_replace/regex_replace.h"
#include "fg/op_registry.h"

namespace regex_replace_python {
namespace {

using Op = std::unique_ptr<fg::IFeatureOP, void (*)(fg::IFeatureOP*)>;

Op MakeOp(const std::string& pattern, const std::string& replacement) {
  Op op(createRegexReplace(), &destroy_plugin);
  op->Initialize(R"({"feature_name":"t","regex_patten":")" + pattern +
                 R"(","icase":false,"replacement":")" + replacement +
                 R"(","default_value":""})");
  return op;
}

std::vector<std::string> Texts(size_t count) {
  std::vector<std::string> texts;
  for (size_t i = 0; i < count; ++i) {
    texts.push_back("row " + std::to_string(i) + " at 2026-" +
                    std::to_string(i % 97));
  }
  return texts;
}

std::vector<std::optional<std::string_view>> Views(
    const std::vector<std::string>& texts) {
  std::vector<std::optional<std::string_view>> rows;
  for (size_t i = 0; i < texts.size(); ++i) {
    if (i % 5 == 3) {
      rows.emplace_back();  // absent rows among the texts
    } else {
      rows.emplace_back(texts[i]);
    }
  }
  return rows;
}

// The texts of every row, as consumed, with the first rows of the blocks.
struct Consumed {
  std::vector<std::optional<std::string>> texts;
  std::vector<size_t> firsts;
  BlockPipeline::Consume Into() {
    return [this](size_t first, BatchResult& result) {
      firsts.push_back(first);
      EXPECT_EQ(first, texts.size());
      for (size_t i = 0; i < result.states.size(); ++i) {
        if (result.states[i] == RowState::kValue) {
          texts.emplace_back(std::string(result.Text(i)));
        } else {
          texts.emplace_back();
        }
      }
    };
  }
};

Consumed OnOneThread(fg::IFeatureOP& op,
                     const std::vector<std::optional<std::string_view>>& rows) {
  Consumed expected;
  BlockPipeline one(op, rows.data(), rows.size(), OutputKind::kStr, 1,
                    rows.size() + 1);
  one.Finish(expected.Into());
  return expected;
}

TEST(BlockPipelineTest, EveryBlockConsumedOnceInRowOrder) {
  Op op = MakeOp(R"((\\d{4})-(\\d+))", "$2.$1");
  struct Case {
    size_t count, threads, block_rows;
  } cases[] = {
      {0, 1, 8},     {0, 4, 8},      {1, 8, 8},      {5, 8, 8},
      {1000, 1, 7},  {1000, 2, 7},   {1000, 3, 64},  {1000, 16, 1},
      {10000, 2, 4096}, {10000, 3, 1000},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.count << " rows, " << c.threads
                                    << " threads, blocks of " << c.block_rows);
    const std::vector<std::string> texts = Texts(c.count);
    const std::vector<std::optional<std::string_view>> rows = Views(texts);
    const Consumed expected = OnOneThread(*op, rows);
    Consumed got;
    BlockPipeline pipeline(*op, rows.data(), rows.size(), OutputKind::kStr,
                           c.threads, c.block_rows);
    pipeline.Finish(got.Into());
    EXPECT_EQ(got.texts, expected.texts);
    // Blocks follow one another; a short batch still goes to every thread.
    const size_t blocks = got.firsts.size();
    EXPECT_GE(blocks, std::min(c.count, c.threads));
  }
}

TEST(BlockPipelineTest, RowsAreReadOnlyOnceSupplied) {
  // Rows are filled in a stretch at a time while the threads run; a thread
  // that read a row before it was supplied would see the placeholder's
  // result (and a race, under a thread sanitizer).
  Op op = MakeOp(R"((\\d{4})-(\\d+))", "$2.$1");
  const std::vector<std::string> texts = Texts(20000);
  const std::vector<std::optional<std::string_view>> final_rows = Views(texts);
  const Consumed expected = OnOneThread(*op, final_rows);
  for (size_t threads : {2, 3}) {
    std::vector<std::optional<std::string_view>> rows(
        final_rows.size(), std::string_view("placeholder 1111-2222"));
    Consumed got;
    BlockPipeline pipeline(*op, rows.data(), rows.size(), OutputKind::kStr,
                           threads, 512);
    for (size_t supplied = 0; supplied < rows.size();) {
      const size_t end = std::min(rows.size(), supplied + 700);
      for (; supplied < end; ++supplied) rows[supplied] = final_rows[supplied];
      pipeline.Supply(supplied);
      pipeline.ConsumeFinished(got.Into());
    }
    pipeline.Finish(got.Into());
    EXPECT_EQ(got.texts, expected.texts) << threads << " threads";
  }
}

TEST(BlockPipelineTest, WhatConsumeThrowsStopsTheBatchAndReachesTheCaller) {
  Op op = MakeOp("[^0-9]+", "");
  const std::vector<std::string> texts = Texts(5000);
  const std::vector<std::optional<std::string_view>> rows = Views(texts);
  for (bool while_supplying : {false, true}) {
    for (size_t threads : {1, 2, 4}) {
      SCOPED_TRACE(testing::Message() << threads << " threads, "
                                      << (while_supplying ? "while supplying"
                                                          : "in Finish"));
      std::vector<size_t> firsts;
      auto consume = [&](size_t first, BatchResult&) {
        firsts.push_back(first);
        if (first >= 1000) throw std::runtime_error("consume failed");
      };
      BlockPipeline pipeline(*op, rows.data(), rows.size(), OutputKind::kStr,
                             threads, 100);
      try {
        if (while_supplying) {
          for (size_t supplied = 0; supplied < rows.size();) {
            supplied = std::min(rows.size(), supplied + 100);
            pipeline.Supply(supplied);
            pipeline.ConsumeFinished(consume);
          }
        }
        pipeline.Finish(consume);
        ADD_FAILURE() << "consume's exception was lost";
      } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "consume failed");
      }
      pipeline.Stop();  // after Finish's own: joins nothing twice
      ASSERT_FALSE(firsts.empty());
      EXPECT_EQ(firsts.back(), 1000u);  // nothing consumed after the throw
    }
  }
}

TEST(BlockPipelineTest, StopWaitsForBlocksInProgressAndStartsNoOther) {
  // The first row is one the operator takes long over, so that the started
  // thread is likely in its block when the pipeline stops. Once Stop has
  // returned the rows may go: overwriting them races with nothing (which a
  // thread sanitizer would see otherwise).
  Op op = MakeOp("()(a+)+\\\\1$", "");
  const std::string slow = std::string(20, 'a') + "b";
  std::vector<std::optional<std::string_view>> rows(4000,
                                                    std::string_view("aa"));
  rows[0] = slow;
  BlockPipeline pipeline(*op, rows.data(), rows.size(), OutputKind::kStr, 2,
                         100);
  pipeline.Supply(rows.size());
  std::this_thread::sleep_for(std::chrono::milliseconds(10));
  pipeline.Stop();
  for (std::optional<std::string_view>& row : rows) row.reset();
  size_t consumed = 0;
  pipeline.ConsumeFinished([&](size_t, BatchResult&) { ++consumed; });
  // No more than the blocks taken before Stop: at most 2 * threads ahead.
  EXPECT_LE(consumed, 4u);
}

}  // namespace
}  // namespace regex_replace_python

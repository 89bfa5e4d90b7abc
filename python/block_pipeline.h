// Runs a batch's rows in blocks on several threads while the calling thread
// supplies the rows and takes the results: it may hand over rows a block at
// a time (reading the next block while the threads match the ones before)
// and take each finished block, in row order, as soon as it is done.
//
// Guarantees: each block is one RunBatch on one thread, so its result is
// the operator's own; consume sees every block exactly once, in row order,
// on the calling thread and never with the pipeline's lock held; a thread
// reads only rows already supplied. At most 2 * threads finished blocks
// wait to be consumed, which bounds the memory the results hold. Whatever
// the matching throws (not a row's refusal: RunBatch records those) is
// rethrown on the calling thread. Only this object starts threads, and it
// has joined them all once Finish or Stop returns.
// Not guaranteed: the rows are borrowed; rows supplied must not change, and
// must outlive the pipeline. The threads never touch Python objects, nor
// wait for the interpreter lock, so the calling thread may hold the lock
// while it supplies, consumes, or stops the pipeline.
#ifndef PYTHON_BLOCK_PIPELINE_H_
#define PYTHON_BLOCK_PIPELINE_H_

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <exception>
#include <functional>
#include <mutex>
#include <optional>
#include <string_view>
#include <thread>
#include <vector>

#include "fg/feature_op.h"
#include "python/batch_run.h"

namespace regex_replace_python {

class BlockPipeline {
 public:
  // consume(first row, result of the block that starts there).
  using Consume = std::function<void(size_t, BatchResult&)>;

  // Blocks of at most block_rows rows, fewer where the batch is short, so
  // that a short batch still goes to every thread. threads - 1 threads are
  // started here; the calling thread is the last one, matching in Finish.
  BlockPipeline(fg::IFeatureOP& op,
                const std::optional<std::string_view>* rows, size_t count,
                OutputKind kind, size_t threads, size_t block_rows);
  ~BlockPipeline();  // Stop()
  BlockPipeline(const BlockPipeline&) = delete;
  BlockPipeline& operator=(const BlockPipeline&) = delete;

  // Rows [0, supplied) may be matched from now on. Never decreases.
  void Supply(size_t supplied);

  // Consumes the finished blocks that come next in row order, without
  // waiting for any other.
  void ConsumeFinished(const Consume& consume);

  // Supplies every row, then matches blocks on the calling thread whenever
  // no finished block waits for it, and consumes every block. Whatever
  // consume throws stops the threads before it goes on.
  void Finish(const Consume& consume);

  // No block starts from now on; returns once the blocks in progress are
  // done and every thread has been joined. Idempotent.
  void Stop();

 private:
  size_t BlockEnd(size_t block) const;
  // Under lock: whether block next_ may be taken now.
  bool CanTake() const;
  // Runs block b, taken under lock, with the lock released, and files its
  // result (or its exception).
  void RunBlock(std::unique_lock<std::mutex>& lock, size_t block);
  void Work();
  // Under lock, with the front block finished: takes its result and
  // consumes it with the lock released.
  void ConsumeFront(std::unique_lock<std::mutex>& lock,
                    const Consume& consume);
  void RethrowFailure() const;

  fg::IFeatureOP& op_;
  const std::optional<std::string_view>* const rows_;
  const size_t count_;
  const OutputKind kind_;
  size_t block_rows_;
  size_t blocks_;
  size_t ahead_;

  std::mutex mutex_;
  std::condition_variable changed_;
  size_t supplied_ = 0;
  size_t next_ = 0;      // the next block to take
  size_t consumed_ = 0;  // blocks consumed
  bool stop_ = false;
  // Block b's result sits in finished_[b - consumed_] once done.
  std::deque<std::optional<BatchResult>> finished_;
  std::exception_ptr failure_;
  std::vector<std::thread> workers_;
};

}  // namespace regex_replace_python

#endif  // PYTHON_BLOCK_PIPELINE_H_

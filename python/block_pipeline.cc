/*
 * Splits a batch into equal blocks that worker threads and the calling thread take in order under
 * one mutex, each running RunBatch with the lock released. A block may be taken only once all its
 * rows are supplied and while it lies within ahead_ of the next block to consume. Finished results
 * sit in a deque indexed relative to consumed_, so consumption is strictly in block order. The
 * first exception from any block sets stop_ and is rethrown on the caller.
 */
#include "python/block_pipeline.h"

#include <algorithm>
#include <utility>

namespace regex_replace_python {

BlockPipeline::BlockPipeline(fg::IFeatureOP& op,
                             const std::optional<std::string_view>* rows,
                             size_t count, OutputKind kind, size_t threads,
                             size_t block_rows)
    : op_(op), rows_(rows), count_(count), kind_(kind) {
  // For example, count 10 and 4 threads give 3-row blocks and blocks_ 4; threads is then capped at
  // blocks_. An empty batch gives zero blocks and no workers.
  threads = std::max<size_t>(1, threads);
  block_rows_ = std::max<size_t>(
      1, std::min(block_rows, (count + threads - 1) / threads));
  blocks_ = (count + block_rows_ - 1) / block_rows_;
  threads = std::max<size_t>(1, std::min(threads, blocks_));
  ahead_ = 2 * threads;
  workers_.reserve(threads - 1);
  for (size_t t = 1; t < threads; ++t) {
    try {
      workers_.emplace_back([this] { Work(); });
    } catch (const std::exception&) {
      break;  // fewer threads than asked: the ones there take every block
    }
  }
}

BlockPipeline::~BlockPipeline() { Stop(); }

size_t BlockPipeline::BlockEnd(size_t block) const {
  return std::min(count_, (block + 1) * block_rows_);
}

bool BlockPipeline::CanTake() const {
  return next_ < blocks_ && next_ < consumed_ + ahead_ &&
         BlockEnd(next_) <= supplied_;
}

void BlockPipeline::Supply(size_t supplied) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    // Never moves backwards or past count_, so repeated or oversized values are harmless.
    supplied_ = std::max(supplied_, std::min(supplied, count_));
  }
  changed_.notify_all();
}

void BlockPipeline::RunBlock(std::unique_lock<std::mutex>& lock,
                             size_t block) {
  // next_ was already advanced under the lock, so no other thread takes this block while it runs
  // unlocked.
  lock.unlock();
  std::optional<BatchResult> result;
  std::exception_ptr error;
  try {
    const size_t first = block * block_rows_;
    result = RunBatch(op_, rows_ + first, BlockEnd(block) - first, kind_);
  } catch (...) {
    error = std::current_exception();
  }
  lock.lock();
  if (error) {
    // Only the first error is kept; stop_ makes workers exit and Finish rethrow.
    if (!failure_) failure_ = error;
    stop_ = true;
  } else {
    // Slots for earlier blocks still running are filled with empty optionals by the resize.
    const size_t slot = block - consumed_;
    if (finished_.size() <= slot) finished_.resize(slot + 1);
    finished_[slot] = std::move(result);
  }
  changed_.notify_all();
}

void BlockPipeline::Work() {
  std::unique_lock<std::mutex> lock(mutex_);
  while (true) {
    changed_.wait(lock,
                  [this] { return stop_ || next_ >= blocks_ || CanTake(); });
    if (stop_ || next_ >= blocks_) return;
    RunBlock(lock, next_++);
  }
}

void BlockPipeline::RethrowFailure() const {
  if (failure_) std::rethrow_exception(failure_);
}

void BlockPipeline::ConsumeFront(std::unique_lock<std::mutex>& lock,
                                 const Consume& consume) {
  // The front is block consumed_, so its first row is computed before the increment.
  BatchResult result = std::move(*finished_.front());
  finished_.pop_front();
  const size_t first = consumed_ * block_rows_;
  ++consumed_;
  lock.unlock();
  changed_.notify_all();  // the window of blocks to take moved on
  consume(first, result);
  lock.lock();
}

void BlockPipeline::ConsumeFinished(const Consume& consume) {
  std::unique_lock<std::mutex> lock(mutex_);
  while (true) {
    RethrowFailure();
    // Stops at the first gap: a later finished block waits for earlier ones.
    if (finished_.empty() || !finished_.front().has_value()) return;
    ConsumeFront(lock, consume);
  }
}

void BlockPipeline::Finish(const Consume& consume) {
  Supply(count_);
  try {
    std::unique_lock<std::mutex> lock(mutex_);
    // The caller consumes when the front is ready, otherwise takes a block itself, and waits only
    // when neither is possible.
    while (consumed_ < blocks_) {
      RethrowFailure();
      if (!finished_.empty() && finished_.front().has_value()) {
        ConsumeFront(lock, consume);
      } else if (CanTake()) {
        RunBlock(lock, next_++);
      } else {
        changed_.wait(lock);
      }
    }
    RethrowFailure();
  } catch (...) {
    Stop();
    throw;
  }
  Stop();
}

void BlockPipeline::Stop() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    stop_ = true;
  }
  changed_.notify_all();
  // Joined outside the lock, since workers must lock to file blocks in progress; a second Stop
  // finds workers_ empty.
  for (std::thread& worker : workers_) worker.join();
  workers_.clear();
}

}  // namespace regex_replace_python

#include "python/batch_run.h"

#include <algorithm>
#include <condition_variable>
#include <deque>
#include <exception>
#include <mutex>
#include <new>
#include <regex>
#include <thread>
#include <utility>

#include "fg/feature_value.h"

namespace regex_replace_python {
const char* RegexCodeName(std::regex_constants::error_type code) {
  namespace rc = std::regex_constants;
  switch (code) {
    case rc::error_collate: return "error_collate";
    case rc::error_ctype: return "error_ctype";
    case rc::error_escape: return "error_escape";
    case rc::error_backref: return "error_backref";
    case rc::error_brack: return "error_brack";
    case rc::error_paren: return "error_paren";
    case rc::error_brace: return "error_brace";
    case rc::error_badbrace: return "error_badbrace";
    case rc::error_range: return "error_range";
    case rc::error_space: return "error_space";
    case rc::error_badrepeat: return "error_badrepeat";
    case rc::error_complexity: return "error_complexity";
    case rc::error_stack: return "error_stack";
  }
  return "error_unknown";
}

namespace {

// Runs rows one by one, recording each result or failure.
class ChunkRunner {
 public:
  ChunkRunner(fg::IFeatureOP& op, const std::optional<std::string_view>* rows,
              OutputKind kind, BatchResult& result, std::string& bytes,
              std::vector<size_t>& text_end,
              std::vector<RowFailure>& failures)
      : op_(op), rows_(rows), kind_(kind), result_(result), bytes_(bytes),
        text_end_(text_end), failures_(failures), inputs_(1) {}

  void Run(size_t begin, size_t end) {
    for (size_t row = begin; row < end; ++row) {
      // A single text, borrowed: the operator reads it during the call only.
      inputs_[0] = rows_[row];
      try {
        RunRow(row);
      } catch (const std::regex_error& e) {
        Fail(row, RegexCodeName(e.code()), e.what(), false);
      } catch (const std::bad_alloc& e) {
        Fail(row, "", e.what(), true);
      } catch (const std::exception& e) {
        Fail(row, "", e.what(), false);
      } catch (...) {
        Fail(row, "", "unknown exception", false);
      }
      text_end_[row] = bytes_.size();
    }
  }

 private:
  void RunRow(size_t row) {
    switch (kind_) {
      case OutputKind::kStr:
        // The vector is passed again row after row, so the operator reuses
        // its string as the result buffer.
        op_.ProcessWithStrOutputs(inputs_, strings_);
        if (strings_.empty()) break;
        bytes_.append(strings_.front());
        result_.states[row] = RowState::kValue;
        break;
      case OutputKind::kInt32:
        Number(row, &fg::IFeatureOP::ProcessWithInt32Outputs, int32s_,
               result_.integers);
        break;
      case OutputKind::kInt64:
        Number(row, &fg::IFeatureOP::ProcessWithInt64Outputs, int64s_,
               result_.integers);
        break;
      case OutputKind::kFloat:
        Number(row, &fg::IFeatureOP::ProcessWithFloatOutputs, floats_,
               result_.reals);
        break;
      case OutputKind::kDouble:
        Number(row, &fg::IFeatureOP::ProcessWithDoubleOutputs, doubles_,
               result_.reals);
        break;
    }
  }

  template <class N, class Wide>
  void Number(size_t row,
              int (fg::IFeatureOP::*process)(const std::vector<FeatureValue>&,
                                             std::vector<N>&),
              std::vector<N>& outputs, std::vector<Wide>& into) {
    (op_.*process)(inputs_, outputs);
    if (outputs.empty()) return;
    into[row] = static_cast<Wide>(outputs.front());
    result_.states[row] = RowState::kValue;
  }

  void Fail(size_t row, std::string code, const char* message,
            bool out_of_memory) {
    result_.states[row] = RowState::kFailed;
    failures_.push_back(
        RowFailure{row, std::move(code), message, out_of_memory});
  }

  fg::IFeatureOP& op_;
  const std::optional<std::string_view>* rows_;
  const OutputKind kind_;
  BatchResult& result_;
  std::string& bytes_;
  std::vector<size_t>& text_end_;
  std::vector<RowFailure>& failures_;
  std::vector<FeatureValue> inputs_;
  std::vector<std::string> strings_;
  std::vector<int> int32s_;
  std::vector<long> int64s_;
  std::vector<float> floats_;
  std::vector<double> doubles_;
};

}  // namespace

BatchResult RunBatch(fg::IFeatureOP& op,
                     const std::optional<std::string_view>* rows, size_t count,
                     OutputKind kind) {
  BatchResult result;
  result.states.assign(count, RowState::kNothing);
  result.text_end.assign(count, 0);
  if (kind == OutputKind::kInt32 || kind == OutputKind::kInt64) {
    result.integers.assign(count, 0);
  } else if (kind != OutputKind::kStr) {
    result.reals.assign(count, 0.0);
  }
  ChunkRunner(op, rows, kind, result, result.bytes, result.text_end,
              result.failures)
      .Run(0, count);
  return result;
}

void RunBlocks(fg::IFeatureOP& op,
               const std::optional<std::string_view>* rows, size_t count,
               OutputKind kind, size_t threads, size_t block_rows,
               const std::function<void(size_t, BatchResult&)>& consume) {
  threads = std::max<size_t>(1, threads);
  // Blocks small enough that a short batch still goes to every thread.
  block_rows = std::max<size_t>(
      1, std::min(block_rows, (count + threads - 1) / threads));
  const size_t blocks = (count + block_rows - 1) / block_rows;
  threads = std::min(threads, blocks);
  if (threads <= 1) {
    for (size_t b = 0; b < blocks; ++b) {
      const size_t first = b * block_rows;
      BatchResult result =
          RunBatch(op, rows + first, std::min(block_rows, count - first), kind);
      consume(first, result);
    }
    return;
  }

  // Block b's result sits in ready[b - consumed] once done; a block is
  // taken only while it is fewer than `ahead` blocks past the one being
  // consumed, which bounds the memory the results hold.
  const size_t ahead = 2 * threads;
  std::mutex mutex;
  std::condition_variable changed;
  size_t next = 0, consumed = 0;
  bool stop = false;
  std::deque<std::optional<BatchResult>> ready;
  std::exception_ptr failed;

  // Under lock: whether a block may be taken now.
  auto can_take = [&] { return next < blocks && next < consumed + ahead; };
  // Runs block b (taken under lock) with the lock released, and files its
  // result.
  auto run_block = [&](std::unique_lock<std::mutex>& lock, size_t b) {
    lock.unlock();
    std::optional<BatchResult> result;
    std::exception_ptr error;
    try {
      const size_t first = b * block_rows;
      result =
          RunBatch(op, rows + first, std::min(block_rows, count - first), kind);
    } catch (...) {
      error = std::current_exception();
    }
    lock.lock();
    if (error) {
      if (!failed) failed = error;
      stop = true;
    } else {
      const size_t slot = b - consumed;
      if (ready.size() <= slot) ready.resize(slot + 1);
      ready[slot] = std::move(result);
    }
    changed.notify_all();
  };

  auto work = [&] {
    std::unique_lock<std::mutex> lock(mutex);
    while (true) {
      changed.wait(lock, [&] { return stop || next >= blocks || can_take(); });
      if (stop || next >= blocks) return;
      run_block(lock, next++);
    }
  };

  std::vector<std::thread> workers;
  // Stops and joins the threads however this function is left.
  struct Joiner {
    std::vector<std::thread>& workers;
    std::mutex& mutex;
    std::condition_variable& changed;
    bool& stop;
    ~Joiner() {
      {
        std::lock_guard<std::mutex> lock(mutex);
        stop = true;
      }
      changed.notify_all();
      for (std::thread& w : workers) w.join();
    }
  } joiner{workers, mutex, changed, stop};
  // The calling thread is one of the threads: it matches blocks whenever
  // no finished block waits for it.
  workers.reserve(threads - 1);
  for (size_t t = 1; t < threads; ++t) {
    try {
      workers.emplace_back(work);
    } catch (const std::exception&) {
      break;  // fewer threads than asked: the ones there take every block
    }
  }

  for (size_t b = 0; b < blocks; ++b) {
    BatchResult result;
    {
      std::unique_lock<std::mutex> lock(mutex);
      while (true) {
        if (failed) std::rethrow_exception(failed);
        if (!ready.empty() && ready.front().has_value()) break;
        if (can_take()) {
          run_block(lock, next++);
        } else {
          changed.wait(lock);
        }
      }
      result = std::move(*ready.front());
      ready.pop_front();
      ++consumed;
    }
    changed.notify_all();
    consume(b * block_rows, result);
  }
}

}  // namespace regex_replace_python

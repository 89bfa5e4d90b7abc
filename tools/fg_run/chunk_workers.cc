#include "tools/fg_run/chunk_workers.h"

#include "tools/fg_run/row_runner.h"

namespace fg_run {

ChunkWorkers::ChunkWorkers(int threads, fg::IFeatureOP& op, OutputKind kind,
                           std::atomic<uint64_t>* fail_fast_gate)
    : fail_fast_gate_(fail_fast_gate) {
  threads_.reserve(threads);
  try {
    for (int i = 0; i < threads; ++i) {
      threads_.emplace_back([this, &op, kind] { Work(op, kind); });
    }
  } catch (...) {
    Stop();  // join the threads already started
    throw;
  }
}

ChunkWorkers::~ChunkWorkers() { Stop(); }

void ChunkWorkers::Stop() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    closing_ = true;
    queue_.clear();
  }
  work_ready_.notify_all();
  for (auto& thread : threads_) {
    if (thread.joinable()) thread.join();
  }
}

void ChunkWorkers::Submit(Chunk* chunk) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    queue_.push_back(chunk);
  }
  work_ready_.notify_one();
}

bool ChunkWorkers::WaitDone(const Chunk* chunk,
                            std::chrono::milliseconds timeout) {
  std::unique_lock<std::mutex> lock(mutex_);
  if (!chunk_done_.wait_for(lock, timeout,
                            [&] { return done_.count(chunk) > 0; })) {
    return false;
  }
  done_.erase(chunk);
  return true;
}

void ChunkWorkers::Work(fg::IFeatureOP& op, OutputKind kind) {
  RowRunner runner(op, kind);
  for (;;) {
    Chunk* chunk = nullptr;
    {
      std::unique_lock<std::mutex> lock(mutex_);
      work_ready_.wait(lock, [&] { return closing_ || !queue_.empty(); });
      if (closing_) return;
      chunk = queue_.front();
      queue_.pop_front();
    }
    try {
      ProcessChunk(runner, fail_fast_gate_, *chunk);
    } catch (...) {
      chunk->fatal = std::current_exception();
    }
    {
      std::lock_guard<std::mutex> lock(mutex_);
      done_.insert(chunk);
    }
    chunk_done_.notify_all();
  }
}

}  // namespace fg_run

/*
 * Runs a pool of threads that take submitted chunks from a shared queue, process each with their
 * own RowRunner and mark it done; the caller then waits for a chunk with WaitDone, which also
 * forgets it. One mutex guards the queue, the done set and closing_, and Stop, which the
 * destructor calls too, discards queued chunks and joins the threads.
 */
#include "tools/fg_run/chunk_workers.h"

#include <pthread.h>
#include <signal.h>

#include "tools/fg_run/row_runner.h"

namespace fg_run {

ChunkWorkers::ChunkWorkers(int threads, const RowLayout& layout,
                           std::atomic<uint64_t>* fail_fast_gate)
    : fail_fast_gate_(fail_fast_gate) {
  threads_.reserve(threads);
  // A thread starts with its creator's signal mask: blocked around the
  // creation, the stop signals reach only the calling thread, whose read
  // they interrupt.
  sigset_t stop_signals, before;
  sigemptyset(&stop_signals);
  sigaddset(&stop_signals, SIGINT);
  sigaddset(&stop_signals, SIGTERM);
  pthread_sigmask(SIG_BLOCK, &stop_signals, &before);
  try {
    for (int i = 0; i < threads; ++i) {
      threads_.emplace_back([this, &layout] { Work(layout); });
    }
  } catch (...) {
    pthread_sigmask(SIG_SETMASK, &before, nullptr);
    Stop();  // join the threads already started
    throw;
  }
  pthread_sigmask(SIG_SETMASK, &before, nullptr);
}

ChunkWorkers::~ChunkWorkers() { Stop(); }

void ChunkWorkers::Stop() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    closing_ = true;
    // Queued chunks are dropped unprocessed; a chunk a thread already holds is finished, and
    // Stop's join waits for it.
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
  // Erasing lets the same Chunk object be submitted and waited on again.
  done_.erase(chunk);
  return true;
}

void ChunkWorkers::Work(const RowLayout& layout) {
  RowRunner runner(layout);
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
      // A failure of the pool's own work is kept in the chunk rather than rethrown, so the thread
      // keeps serving and the waiter still sees the chunk done.
      chunk->fatal = std::current_exception();
    }
    {
      std::lock_guard<std::mutex> lock(mutex_);
      done_.insert(chunk);
    }
    // notify_all, since several callers may be waiting, each on a different chunk.
    chunk_done_.notify_all();
  }
}

}  // namespace fg_run

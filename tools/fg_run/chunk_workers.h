// Worker threads that process chunks, sharing the configured operators.
//
// Each thread has its own RowRunner (inputs and output vectors); the
// operator is only read by row operations. Chunks are handed out in the
// order submitted; the caller waits for them in that same order, so output
// order is input order however the threads interleave.
#ifndef TOOLS_FG_RUN_CHUNK_WORKERS_H_
#define TOOLS_FG_RUN_CHUNK_WORKERS_H_

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>
#include <thread>
#include <unordered_set>
#include <vector>

#include "tools/fg_run/chunk.h"
#include "tools/fg_run/row_layout.h"

namespace fg_run {

class ChunkWorkers {
 public:
  // fail_fast_gate: see ProcessChunk; null when every row is to be run.
  // The threads block SIGINT and SIGTERM, so that those reach the thread
  // that reads the input. layout must outlive this object.
  ChunkWorkers(int threads, const RowLayout& layout,
               std::atomic<uint64_t>* fail_fast_gate);
  ChunkWorkers(const ChunkWorkers&) = delete;
  ChunkWorkers& operator=(const ChunkWorkers&) = delete;
  // Lets the threads finish the chunk each one holds, drops the queue and
  // joins them. Submitted chunks must outlive this object.
  ~ChunkWorkers();

  void Submit(Chunk* chunk);

  // Waits up to timeout for chunk to be processed; true once it is.
  bool WaitDone(const Chunk* chunk, std::chrono::milliseconds timeout);

 private:
  void Work(const RowLayout& layout);
  void Stop();

  std::atomic<uint64_t>* const fail_fast_gate_;
  std::mutex mutex_;
  std::condition_variable work_ready_;
  std::condition_variable chunk_done_;
  std::deque<Chunk*> queue_;
  std::unordered_set<const Chunk*> done_;
  bool closing_ = false;
  std::vector<std::thread> threads_;
};

}  // namespace fg_run

#endif  // TOOLS_FG_RUN_CHUNK_WORKERS_H_

#include "tools/fg_run/line_reader.h"

#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "tools/fg_run/fatal_error.h"

namespace fg_run {
namespace {

// Large enough that a read costs little per line, small enough that the
// bytes carried over to the next chunk cost little to move.
constexpr size_t kReadSize = 64 << 10;

bool LimitsReached(const LineLimits& limits, const std::vector<size_t>& ends) {
  return ends.size() >= limits.max_lines ||
         (!ends.empty() && ends.back() >= limits.max_bytes);
}

}  // namespace

LineReader::LineReader(std::FILE* in, const std::atomic<int>* stop)
    : fd_(fileno(in)), stop_(stop) {}

bool LineReader::ReadLines(const LineLimits& limits, std::string& bytes,
                           std::vector<size_t>& ends) {
  bytes.swap(pending_);
  pending_.clear();
  ends.clear();
  size_t scanned = 0;  // bytes already searched for '\n'
  while (!LimitsReached(limits, ends)) {
    const void* newline =
        std::memchr(bytes.data() + scanned, '\n', bytes.size() - scanned);
    if (newline != nullptr) {
      scanned = static_cast<const char*>(newline) - bytes.data() + 1;
      ends.push_back(scanned);
      continue;
    }
    scanned = bytes.size();
    if (!Refill(bytes)) {
      const size_t last_end = ends.empty() ? 0 : ends.back();
      if (bytes.size() > last_end && !stopped_) ends.push_back(bytes.size());
      break;
    }
  }
  const size_t used = ends.empty() ? 0 : ends.back();
  pending_.assign(bytes, used, std::string::npos);
  bytes.resize(used);
  return !ends.empty();
}

bool LineReader::Refill(std::string& bytes) {
  if (at_end_) return false;
  if (stop_ != nullptr) {
    // Waits in poll, which a signal interrupts whatever SA_RESTART says,
    // and wakes now and then in case the signal came just before the wait.
    for (;;) {
      if (stop_->load() != 0) {
        stopped_ = at_end_ = true;
        return false;
      }
      struct pollfd waiting = {fd_, POLLIN, 0};
      if (poll(&waiting, 1, 200) != 0) break;  // ready, hung up, or EINTR
    }
    if (stop_->load() != 0) {
      stopped_ = at_end_ = true;
      return false;
    }
  }
  const size_t old_size = bytes.size();
  bytes.resize(old_size + kReadSize);
  ssize_t got;
  do {
    got = read(fd_, &bytes[old_size], kReadSize);
  } while (got < 0 && errno == EINTR);
  if (got < 0) {
    const int error = errno;
    bytes.resize(old_size);
    throw FatalError(std::string("cannot read input: ") + std::strerror(error));
  }
  bytes.resize(old_size + static_cast<size_t>(got));
  at_end_ = got == 0;
  return !at_end_;
}

}  // namespace fg_run

// Timing helpers the bench programs share, for the tables they print after
// Google Benchmark's own report: one run's time per iteration in a chosen
// unit, the time standing for each benchmark name (its median under
// --benchmark_repetitions, else its one run), quantiles of samples, and the
// calling thread's CPU time.
//
// What it does not do: decide anything from times. On a shared machine
// times are a guide; instruction counts under callgrind are the evidence.
#ifndef BENCH_BENCH_TIMING_H_
#define BENCH_BENCH_TIMING_H_

#include <benchmark/benchmark.h>
#include <time.h>

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace bench_timing {

using Run = benchmark::BenchmarkReporter::Run;

// Which of a run's times is read: the process's CPU time, which waits for
// a core do not inflate, or wall-clock time.
enum class Clock { kCpu, kReal };

// A run's time per iteration, in `unit`.
inline double TimePerIteration(const Run& run, Clock clock,
                               benchmark::TimeUnit unit) {
  const double time = clock == Clock::kCpu ? run.GetAdjustedCPUTime()
                                           : run.GetAdjustedRealTime();
  return time * benchmark::GetTimeUnitMultiplier(unit) /
         benchmark::GetTimeUnitMultiplier(run.time_unit);
}

// Nanoseconds per iteration by benchmark name. Fed every run a reporter
// sees, it keeps for each name the median of its repetitions when there
// are several, else its one iteration run.
class RunTimes {
 public:
  explicit RunTimes(Clock clock) : clock_(clock) {}

  // Records the run if it stands for its name; returns whether it did, so
  // that the caller may keep the same run's counters beside its time.
  bool Record(const Run& run) {
    if (run.error_occurred) return false;
    const bool median =
        run.run_type == Run::RT_Aggregate && run.aggregate_name == "median";
    const std::string name = run.run_name.str();
    if (!median &&
        (run.run_type != Run::RT_Iteration || medians_.count(name) != 0)) {
      return false;
    }
    if (median) medians_.insert(name);
    ns_[name] = TimePerIteration(run, clock_, benchmark::kNanosecond);
    return true;
  }

  // The recorded time of `name`, or NaN when it has none.
  double Ns(const std::string& name) const {
    const auto it = ns_.find(name);
    return it == ns_.end() ? NAN : it->second;
  }

 private:
  Clock clock_;
  std::map<std::string, double> ns_;
  std::set<std::string> medians_;
};

// The nearest-rank q-quantile of values (q in [0, 1]: 0.5 the median, 1
// the largest); NaN when there are none.
inline double Quantile(std::vector<double> values, double q) {
  if (values.empty()) return NAN;
  std::sort(values.begin(), values.end());
  const std::size_t rank = static_cast<std::size_t>(
      std::ceil(q * static_cast<double>(values.size())));
  return values[std::min(values.size() - 1, rank == 0 ? 0 : rank - 1)];
}

// CPU time of the calling thread, in µs: on a shared machine wall time
// counts the waits for a core.
inline double ThreadCpuMicros() {
  timespec now;
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
  return static_cast<double>(now.tv_sec) * 1e6 +
         static_cast<double>(now.tv_nsec) / 1e3;
}

}  // namespace bench_timing

#endif  // BENCH_BENCH_TIMING_H_

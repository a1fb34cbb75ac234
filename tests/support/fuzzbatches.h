#pragma once
// What the tests share that load many damaged copies of one file: the cut
// and byte-flipped copies, and a runner that checks them a batch to a
// forked child bounded in time and memory (under AddressSanitizer in the
// sanitizer build). A batch whose child crashes, hangs, reports a sanitizer
// finding or grows too large is run again input by input, to name the
// input that did it.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <cstdio>
#include <deque>
#include <filesystem>
#include <functional>
#include <limits>
#include <random>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "support/childprocess.h"
#include "support/testfiles.h"
#include "support/usablecpus.h"

namespace TestSupport {

// What a child answers with its exit code.
constexpr int k_childPassed = 10;
constexpr int k_childMismatch = 30;
// No child needs anywhere near this much; a loop that allocates without
// end does.
constexpr long k_childMemoryKiB = 1L << 20;

inline bool SanitizerSpoke(const std::string& err) {
  return err.find("Sanitizer") != std::string::npos || err.find("runtime error") != std::string::npos;
}

// `cuts` prefixes of `original` (of 0 to cuts - 1 cuts-ths of its length),
// then `flips` copies with one byte changed to any other value, NUL and
// high bytes included, at places drawn from `seed`.
inline std::vector<std::string> CutAndFlippedCopies(const std::string& original, int cuts, int flips,
                                                    std::mt19937::result_type seed) {
  std::vector<std::string> inputs;
  for (int i = 0; i < cuts; ++i) inputs.push_back(original.substr(0, original.size() * i / cuts));
  std::mt19937 random(seed);
  for (int i = 0; i < flips; ++i) {
    std::string bytes = original;
    const std::size_t at = random() % bytes.size();
    bytes[at] = static_cast<char>(static_cast<unsigned char>(bytes[at]) ^ (1 + random() % 255));
    inputs.push_back(std::move(bytes));
  }
  return inputs;
}

// In a child: `check(i, tally)` for each input i of [first, first + count)
// gives what is wrong with it (empty when nothing) and adds to the tally's
// `kinds` counts. The first five problems and the line "tally CHECKED
// COUNT..." go to standard error; the exit code is k_childPassed when no
// input had a problem, else k_childMismatch.
template <class Check>
int CheckBatch(std::size_t first, std::size_t count, std::size_t kinds, Check check) {
  std::vector<int> tally(kinds, 0);
  int mismatches = 0;
  std::size_t checked = 0;
  for (std::size_t i = first; i < first + count; ++i) {
    const std::string problem = check(i, tally);
    if (!problem.empty() && ++mismatches <= 5) std::fprintf(stderr, "input %zu: %s\n", i, problem.c_str());
    ++checked;
  }
  std::fprintf(stderr, "tally %zu", checked);
  for (int n : tally) std::fprintf(stderr, " %d", n);
  std::fprintf(stderr, "\n");
  return mismatches == 0 ? k_childPassed : k_childMismatch;
}

struct BatchPlan {
  std::size_t inputs = 0;
  // The first `cuts` inputs are cut copies, the rest flipped ones (for the
  // messages).
  std::size_t cuts = 0;
  std::size_t batch = 50;
  // How many counts the children's tallies hold.
  std::size_t kinds = 0;
  // Failed batches after which the rest are not run.
  int failedBatchLimit = std::numeric_limits<int>::max();
  unsigned batchSeconds = 300;
  unsigned singleSeconds = 60;
  // Batches whose children run at once (at most one a usable CPU). Above 1
  // the children overlap, so a check that writes a scratch file must name
  // it by the batch's first input, which it is given.
  std::size_t parallel = 1;
};

struct BatchOutcome {
  int failures = 0;
  // The children's tallies summed over the batches that passed.
  std::vector<int> tally;
};

// Runs `check(first, count)`, which calls CheckBatch, in a child per batch
// of the plan's inputs. A batch passes when its child exits with
// k_childPassed having checked every input of the batch, without a
// sanitizer report and below k_childMemoryKiB; each batch that does not
// adds a failure of the test: with the child's standard error when it only
// found mismatches, else naming the first input that fails alone.
inline BatchOutcome RunBatchesInChildren(const BatchPlan& plan,
                                         const std::function<int(std::size_t first, std::size_t count)>& check) {
  BatchOutcome outcome;
  outcome.tally.assign(plan.kinds, 0);
  TempDir dir;
  const std::filesystem::path singleErrors = dir / "single.err";
  const std::size_t parallel = std::clamp<std::size_t>(plan.parallel, 1, UsableCpus());
  struct Flight {
    std::size_t first = 0;
    std::size_t count = 0;
    std::filesystem::path errors;
    StartedFork child;
  };
  // Batches are started in order and reaped in order, so that the failures
  // read as a sequential run's would; the limit on failed batches lets at
  // most the batches already running finish.
  std::deque<Flight> running;
  std::size_t next = 0;
  while (!running.empty() || (next < plan.inputs && outcome.failures < plan.failedBatchLimit)) {
    while (running.size() < parallel && next < plan.inputs && outcome.failures < plan.failedBatchLimit) {
      Flight flight;
      flight.first = next;
      flight.count = std::min(plan.batch, plan.inputs - next);
      flight.errors = dir / ("batch-" + std::to_string(next) + ".err");
      flight.child = StartForked([&check, first = flight.first, count = flight.count] { return check(first, count); },
                                 plan.batchSeconds, flight.errors);
      next += flight.count;
      running.push_back(std::move(flight));
    }
    const Flight flight = std::move(running.front());
    running.pop_front();
    const std::size_t first = flight.first;
    const std::size_t count = flight.count;
    const ForkRun child = WaitForked(flight.child);
    const std::string err = ReadFileBytes(flight.errors);
    std::size_t checked = 0;
    std::vector<int> tally(plan.kinds, 0);
    const std::size_t at = err.rfind("tally ");
    if (at != std::string::npos) {
      std::istringstream line(err.substr(at + 6));
      line >> checked;
      for (int& n : tally) line >> n;
    }
    const bool ok = child.exited && child.code == k_childPassed && !SanitizerSpoke(err) &&
                    child.maxResidentKiB < k_childMemoryKiB && checked == count;
    if (ok) {
      for (std::size_t k = 0; k < plan.kinds; ++k) outcome.tally[k] += tally[k];
      continue;
    }
    ++outcome.failures;
    if (child.exited && child.code == k_childMismatch && !SanitizerSpoke(err)) {
      ADD_FAILURE() << "inputs " << first << " to " << first + count - 1 << ":\n" << err;
      continue;
    }
    // A crash, a hang or a sanitizer report: find the input.
    bool named = false;
    for (std::size_t i = first; i < first + count && !named; ++i) {
      const ForkRun single = RunForked([&] { return check(i, 1); }, plan.singleSeconds, singleErrors);
      const std::string singleErr = ReadFileBytes(singleErrors);
      if (!single.exited || single.code != k_childPassed || SanitizerSpoke(singleErr)) {
        ADD_FAILURE() << "input " << i << " (" << (i < plan.cuts ? "cut" : "flipped") << "): " << single.Describe()
                      << ", peak " << single.maxResidentKiB << " KiB\n"
                      << singleErr;
        named = true;
      }
    }
    // The batch's failure stands even when no input repeats it alone.
    if (!named)
      ADD_FAILURE() << "inputs " << first << " to " << first + count - 1 << ": " << child.Describe() << ", peak "
                    << child.maxResidentKiB << " KiB, " << checked << " checked, yet each passes alone\n"
                    << err;
  }
  return outcome;
}

}  // namespace TestSupport

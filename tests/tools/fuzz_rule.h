#pragma once
// What the fuzz tests of the command-line host hold every run to, and how
// they report the runs that break it: grouped by cause, each with what was
// done to the input, the command and the tail of its standard error.
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "hostrun.h"

namespace FuzzRule {

// A run that takes longer has hung.
constexpr int k_secondsPerRun = 20;
// A drawing run compiles every render variant on software GL first, which
// on a machine loaded by a sanitizer build's tests takes several times as
// long.
constexpr int k_secondsPerDrawingRun = 60;

// Why the run itself broke the rule (a hang, a signal, a sanitizer
// report, an exit status other than 0 and 1), or "" when it did not.
std::string RunBroke(const HostTesting::HostRun& run);

// What is wrong with a failed run's report, or "" when it is one: exit
// status 1 and a last line "voxmira: ..." that names one of `names` (file
// names or paths) and gives a reason beyond the name.
std::string FailureLineProblem(const HostTesting::HostRun& run, const std::vector<std::string>& names);

// The files a run names in its lines "voxmira: warning: left out FILE:
// REASON", by file name.
std::vector<std::string> LeftOutFiles(const HostTesting::HostRun& run);

// `arguments` run by `host` within `seconds`; a run that overruns is run
// once more, so that a machine loaded by other tests (sanitizer builds and
// software GL run many times slower) does not pass for a hang: a real hang
// overruns both times. `beforeAgain` clears what the first run left;
// `environment` ("NAME=value" each) is set for the runs alone.
HostTesting::HostRun RunWithinOrAgain(const HostTesting::HostFolder& host, const std::vector<std::string>& arguments,
                                      const std::function<void()>& beforeAgain = {},
                                      int seconds = k_secondsPerRun,
                                      const std::vector<std::string>& environment = {});

// Calls `task(index, host)` for every index below `count`, as many at once
// as this process has CPUs (at most 4), each thread with a host folder of
// its own; the runs are processes of their own, so they overlap well.
void ForEachInParallel(std::size_t count,
                       const std::function<void(std::size_t, const HostTesting::HostFolder&)>& task);

// The rows of a tab-separated manifest that have `columns` cells.
std::vector<std::vector<std::string>> ReadRows(const std::filesystem::path& file, std::size_t columns);

// The command as a user would type it.
std::string CommandLine(const std::vector<std::string>& arguments);

class Findings {
 public:
  void Add(const std::string& cause, const std::string& variant, const std::string& command,
           const std::string& detail);
  bool Empty() const { return m_byCause.empty(); }
  // Every cause with its count and its first few variants in full.
  std::string Report(const std::filesystem::path& kept) const;

 private:
  std::map<std::string, std::vector<std::string>> m_byCause;
};

// A folder under the system's temp folder that outlives the test when it
// is asked to keep it, so that the variants that failed can be run again.
class KeptFolder {
 public:
  explicit KeptFolder(const std::string& prefix);
  ~KeptFolder();
  KeptFolder(const KeptFolder&) = delete;
  KeptFolder& operator=(const KeptFolder&) = delete;
  const std::filesystem::path& Path() const { return m_path; }
  void KeepWhen(bool keep) { m_keep = keep; }

 private:
  std::filesystem::path m_path;
  bool m_keep = true;
};

}  // namespace FuzzRule

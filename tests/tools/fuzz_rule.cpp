/*
 * Judges a host run by its exit status and standard error, and collects the runs that fail.
 * RunBroke sorts out hangs, sanitizer reports and odd statuses; FailureLineProblem reads only the
 * error text, so the caller checks the status first. Their texts can serve as causes for Findings,
 * which groups by exact wording. Findings takes no lock, so tasks of ForEachInParallel that share
 * one must guard it themselves.
 */
#include "fuzz_rule.h"

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cstdlib>
#include <sstream>
#include <thread>

#include "support/testfiles.h"
#include "support/usablecpus.h"

namespace FuzzRule {
namespace {

// Order matters: when a text holds several marks, the first in this list is used, wherever it
// stands in the text.
constexpr const char* k_sanitizerMarks[] = {"ERROR: AddressSanitizer", "ERROR: LeakSanitizer", "runtime error:",
                                            "stack smashing detected", "ThreadSanitizer"};

// The lines that say most: a sanitizer report from its start, else the end.
std::string Excerpt(const std::string& text) {
  for (const char* mark : k_sanitizerMarks) {
    const std::size_t at = text.find(mark);
    if (at == std::string::npos) continue;
    // Steps back to the start of the mark's line. On the first line rfind gives npos, and npos + 1
    // wraps to 0, which keeps the whole text.
    std::vector<std::string> lines = TestSupport::NonEmptyLines(text.substr(text.rfind('\n', at) + 1));
    std::string out;
    for (std::size_t i = 0; i < lines.size() && i < 14; ++i) out += "    " + lines[i] + "\n";
    return out;
  }
  const std::vector<std::string> lines = TestSupport::NonEmptyLines(text);
  std::string out;
  for (std::size_t i = lines.size() > 4 ? lines.size() - 4 : 0; i < lines.size(); ++i) {
    out += "    " + lines[i].substr(0, 400) + "\n";
  }
  return out;
}

}  // namespace

std::string RunBroke(const HostTesting::HostRun& run) {
  // Looked for before the status, since a report that ends with status 1 would otherwise pass for
  // an ordinary refusal.
  for (const char* mark : k_sanitizerMarks) {
    if (run.err.find(mark) != std::string::npos) return std::string("sanitizer report (") + mark + ")";
  }
  // 124 is timeout's status for an overrun, 137 (128 + 9) that of a killed run. "Twice" holds only
  // for results of RunWithinOrAgain.
  if (run.status == 124 || run.status == 137) {
    return "hang: still running after its time limit, twice";
  }
  if (run.status != 0 && run.status != 1) return "crash or unexpected exit status " + std::to_string(run.status);
  return "";
}

std::string FailureLineProblem(const HostTesting::HostRun& run, const std::vector<std::string>& names) {
  const std::vector<std::string> lines = TestSupport::NonEmptyLines(run.err);
  if (lines.empty()) return "failed without a line on standard error";
  const std::string& last = lines.back();
  if (last.rfind("voxmira: ", 0) != 0) return "last line of a failure does not start with \"voxmira: \"";
  std::string named;
  for (const std::string& name : names) {
    if (!name.empty() && last.find(name) != std::string::npos) named = name;
  }
  if (named.empty()) return "failure line does not name the damaged file";
  // A reason: words beside the prefix and the file's path.
  std::string rest = last.substr(9);
  const std::size_t at = rest.find(named);
  // Drops everything through the name, so words before it do not count as a reason. "cannot read
  // a.vxg: bad magic" leaves ": bad magic", 8 letters, which passes; with nothing after the name,
  // rest becomes empty.
  rest.erase(0, rest.find_first_of(" :", at + named.size()));
  int letters = 0;
  for (const char c : rest) letters += std::isalpha(static_cast<unsigned char>(c)) ? 1 : 0;
  if (letters < 6) return "failure line gives no reason";
  return "";
}

std::vector<std::string> LeftOutFiles(const HostTesting::HostRun& run) {
  const std::string mark = "voxmira: warning: left out ";
  std::vector<std::string> names;
  for (const std::string& line : TestSupport::NonEmptyLines(run.err)) {
    if (line.rfind(mark, 0) != 0) continue;
    const std::string rest = line.substr(mark.size());
    // "/in/a.tif: too short" gives "a.tif". Repeated names stay, in the order printed.
    names.push_back(std::filesystem::path(rest.substr(0, rest.find(": "))).filename().string());
  }
  return names;
}

HostTesting::HostRun RunWithinOrAgain(const HostTesting::HostFolder& host, const std::vector<std::string>& arguments,
                                      const std::function<void()>& beforeAgain, int seconds,
                                      const std::vector<std::string>& environment) {
  HostTesting::HostRun run = host.RunWithin(seconds, arguments, environment);
  if (run.status == 124 || run.status == 137) {
    if (beforeAgain) beforeAgain();
    // Replaces status, output and error text together, so nothing of the first run reaches the
    // caller.
    run = host.RunWithin(seconds, arguments, environment);
  }
  return run;
}

void ForEachInParallel(std::size_t count,
                       const std::function<void(std::size_t, const HostTesting::HostFolder&)>& task) {
  const int threads = static_cast<int>(std::min<std::size_t>(TestSupport::UsableCpus(), 4));
  std::atomic<std::size_t> next{0};
  std::vector<std::thread> workers;
  for (int t = 0; t < threads; ++t) {
    workers.emplace_back([&] {
      // One per thread, because runs in the same folder share its stderr.txt. Later tasks of the
      // thread find what earlier ones left there.
      const HostTesting::HostFolder host;
      // The atomic increment gives each index to one thread. An exception that leaves a task ends
      // the whole process.
      for (std::size_t i = next++; i < count; i = next++) task(i, host);
    });
  }
  for (std::thread& worker : workers) worker.join();
}

std::vector<std::vector<std::string>> ReadRows(const std::filesystem::path& file, std::size_t columns) {
  std::vector<std::vector<std::string>> rows;
  std::istringstream lines(TestSupport::ReadFileBytes(file));
  std::string line;
  while (std::getline(lines, line)) {
    std::vector<std::string> cells;
    std::istringstream fields(line);
    std::string cell;
    while (std::getline(fields, cell, '\t')) cells.push_back(cell);
    // Rows of another width are skipped silently. An empty cell after a final tab is not counted:
    // "a\tb\t" has 2 cells.
    if (cells.size() == columns) rows.push_back(cells);
  }
  return rows;
}

std::string CommandLine(const std::vector<std::string>& arguments) {
  std::string command = "voxmira";
  for (const std::string& argument : arguments) command += " " + TestSupport::ShellQuote(argument);
  return command;
}

void Findings::Add(const std::string& cause, const std::string& variant, const std::string& command,
                   const std::string& detail) {
  m_byCause[cause].push_back("  " + variant + "\n    $ " + command + "\n" + Excerpt(detail));
}

std::string Findings::Report(const std::filesystem::path& kept) const {
  std::ostringstream out;
  out << "Runs that break the rule (inputs kept in " << kept.string() << "):\n";
  for (const auto& [cause, cases] : m_byCause) {
    out << "* " << cause << ": " << cases.size() << "\n";
    for (std::size_t i = 0; i < cases.size() && i < 6; ++i) out << cases[i];
    if (cases.size() > 6) out << "  ... and " << cases.size() - 6 << " more\n";
  }
  return out.str();
}

KeptFolder::KeptFolder(const std::string& prefix) {
  // mkdtemp writes the folder's real name over the X's, so it needs a writable string.
  std::string pattern = (std::filesystem::temp_directory_path() / (prefix + "-XXXXXX")).string();
  if (mkdtemp(pattern.data()) == nullptr) std::abort();
  m_path = pattern;
}

KeptFolder::~KeptFolder() {
  // True until KeepWhen(false), so a test that returns early keeps its inputs.
  if (m_keep) return;
  std::error_code error;
  std::filesystem::remove_all(m_path, error);
}

}  // namespace FuzzRule

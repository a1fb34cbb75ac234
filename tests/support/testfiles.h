#pragma once
// Helpers shared by the test programs: temp folders, whole-file I/O and
// running an independent oracle script.
#include <cstdint>
#include <filesystem>
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace TestSupport {

// A fresh folder under the system temp folder, removed with the object.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::filesystem::path& Path() const { return m_path; }
  std::filesystem::path operator/(const std::string& name) const { return m_path / name; }

 private:
  std::filesystem::path m_path;
};

std::string ReadFileBytes(const std::filesystem::path& path);
void WriteFileBytes(const std::filesystem::path& path, const std::string& bytes);

// Every entry under `folder` (by its relative path; "." for the folder
// itself) with its bytes (empty for a folder) and its modification time: two
// states compare equal only when nothing under the folder was written,
// added or removed.
using FolderState = std::map<std::string, std::pair<std::string, std::filesystem::file_time_type>>;
FolderState ReadFolderState(const std::filesystem::path& folder);

// Runs a command through the shell; returns its exit status and, when
// `output` is given, what it printed on stdout.
int RunCommand(const std::string& command, std::string* output = nullptr);

// Runs `script` (a Python file, with the interpreter the tests use) on
// `manifest` and reads its verdicts, one line per case: "OK <name>" or
// "FAIL <name>: <reason>". The map holds "OK" or the whole FAIL line by case
// name; anything else the script printed (a traceback) is kept under "".
std::map<std::string, std::string> RunVerdictScript(const std::string& script, const std::filesystem::path& manifest);
// The same verdicts from a script's output already read.
std::map<std::string, std::string> ParseVerdicts(const std::string& output);

// A text as a JSON string (quotes and backslashes escaped), for the
// manifests the oracle scripts read.
std::string JsonString(const std::string& text);

// Quotes a text for the shell.
std::string ShellQuote(const std::string& text);

// The lines of a text that are not empty, without their newlines.
std::vector<std::string> NonEmptyLines(const std::string& text);

// Deterministic pseudo-random bytes (a fixed-seed generator, not std::rand).
std::string PseudoRandomBytes(std::size_t count, std::uint64_t seed);

// Bytes that deflate to about half, quickly even at level 9: random runs of
// 8 to 63 bytes, every other one a copy from the last 4 KiB.
std::string CompressibleBytes(std::size_t size, std::uint64_t seed);

// "0A 1B ..." <-> bytes, for fixtures written as hex.
std::string HexToBytes(const std::string& hex);
std::string BytesToHex(const std::string& bytes);
// Lowercase hex without separators, as digest tools print it.
std::string LowerHex(const unsigned char* bytes, std::size_t count);
inline std::string LowerHex(const std::string& bytes) {
  return LowerHex(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size());
}

// Makes `folder` the working directory until the object goes.
class WorkingDirectory {
 public:
  explicit WorkingDirectory(const std::filesystem::path& folder) : m_previous(std::filesystem::current_path()) {
    std::filesystem::current_path(folder);
  }
  ~WorkingDirectory() { std::filesystem::current_path(m_previous); }
  WorkingDirectory(const WorkingDirectory&) = delete;
  WorkingDirectory& operator=(const WorkingDirectory&) = delete;

 private:
  std::filesystem::path m_previous;
};

}  // namespace TestSupport

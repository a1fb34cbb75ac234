#include "support/testfiles.h"

#include <cstdio>
#include <fstream>
#include <random>
#include <sstream>
#include <stdexcept>
#include <sys/wait.h>

namespace TestSupport {

TempDir::TempDir() {
  std::string pattern = (std::filesystem::temp_directory_path() / "voxmira-test-XXXXXX").string();
  if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
  m_path = pattern;
}

TempDir::~TempDir() {
  std::error_code ignored;
  std::filesystem::remove_all(m_path, ignored);
}

std::string ReadFileBytes(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream bytes;
  bytes << in.rdbuf();
  return bytes.str();
}

void WriteFileBytes(const std::filesystem::path& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

FolderState ReadFolderState(const std::filesystem::path& folder) {
  FolderState state;
  state["."] = {std::string(), std::filesystem::last_write_time(folder)};
  for (const auto& entry : std::filesystem::recursive_directory_iterator(folder)) {
    const std::string bytes = entry.is_regular_file() ? ReadFileBytes(entry.path()) : std::string();
    state[std::filesystem::relative(entry.path(), folder).string()] = {bytes,
                                                                       std::filesystem::last_write_time(entry.path())};
  }
  return state;
}

int RunCommand(const std::string& command, std::string* output) {
  FILE* pipe = popen(command.c_str(), "r");
  if (pipe == nullptr) return -1;
  char buffer[4096];
  std::size_t count;
  while ((count = fread(buffer, 1, sizeof(buffer), pipe)) > 0) {
    if (output != nullptr) output->append(buffer, count);
  }
  const int status = pclose(pipe);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

std::string ShellQuote(const std::string& text) {
  std::string quoted = "'";
  for (char c : text) {
    if (c == '\'') quoted += "'\\''";
    else quoted += c;
  }
  return quoted + "'";
}

std::vector<std::string> NonEmptyLines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream stream(text);
  for (std::string line; std::getline(stream, line);) {
    if (!line.empty()) lines.push_back(line);
  }
  return lines;
}

std::string PseudoRandomBytes(std::size_t count, std::uint64_t seed) {
  std::mt19937_64 generator(seed);
  std::string bytes(count, '\0');
  for (char& b : bytes) b = static_cast<char>(generator() & 0xFF);
  return bytes;
}

std::string CompressibleBytes(std::size_t size, std::uint64_t seed) {
  std::mt19937_64 generator(seed);
  std::string bytes;
  bytes.reserve(size + 64);
  while (bytes.size() < size) {
    const std::size_t run = 8 + generator() % 56;
    if (bytes.size() > 4096 && generator() % 2 == 0) {
      const std::size_t from = bytes.size() - 64 - generator() % (4096 - 64);
      for (std::size_t i = 0; i < run; ++i) bytes.push_back(bytes[from + i]);
    } else {
      for (std::size_t i = 0; i < run; ++i) bytes.push_back(static_cast<char>(generator() & 0xFF));
    }
  }
  bytes.resize(size);
  return bytes;
}

std::string HexToBytes(const std::string& hex) {
  std::string bytes;
  int pending = -1;
  for (char c : hex) {
    int value;
    if (c >= '0' && c <= '9') value = c - '0';
    else if (c >= 'a' && c <= 'f') value = c - 'a' + 10;
    else if (c >= 'A' && c <= 'F') value = c - 'A' + 10;
    else continue;
    if (pending < 0) {
      pending = value;
    } else {
      bytes.push_back(static_cast<char>(pending * 16 + value));
      pending = -1;
    }
  }
  if (pending >= 0) throw std::invalid_argument("odd number of hex digits");
  return bytes;
}

std::string BytesToHex(const std::string& bytes) {
  static const char* digits = "0123456789ABCDEF";
  std::string hex;
  for (unsigned char b : bytes) {
    if (!hex.empty()) hex += ' ';
    hex += digits[b >> 4];
    hex += digits[b & 15];
  }
  return hex;
}

std::string LowerHex(const unsigned char* bytes, std::size_t count) {
  static const char* digits = "0123456789abcdef";
  std::string hex;
  for (std::size_t i = 0; i < count; ++i) {
    hex += digits[bytes[i] >> 4];
    hex += digits[bytes[i] & 15];
  }
  return hex;
}

std::map<std::string, std::string> ParseVerdicts(const std::string& output) {
  std::map<std::string, std::string> verdicts;
  std::istringstream lines(output);
  std::string line;
  while (std::getline(lines, line)) {
    if (line.rfind("OK ", 0) == 0) {
      verdicts[line.substr(3)] = "OK";
    } else if (line.rfind("FAIL ", 0) == 0) {
      verdicts[line.substr(5, line.find(": ", 5) - 5)] = line;
    } else {
      verdicts[""] += line + "\n";
    }
  }
  return verdicts;
}

std::map<std::string, std::string> RunVerdictScript(const std::string& script, const std::filesystem::path& manifest) {
  std::string output;
  RunCommand(std::string(VOXMIRA_PYTHON) + " " + ShellQuote(script) + " " + ShellQuote(manifest.string()) + " 2>&1",
             &output);
  return ParseVerdicts(output);
}

std::string JsonString(const std::string& text) {
  std::string quoted = "\"";
  for (char c : text) {
    if (c == '"' || c == '\\') quoted += '\\';
    quoted += c;
  }
  return quoted + "\"";
}

}  // namespace TestSupport

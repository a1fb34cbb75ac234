#pragma once
// Update items or world-state sections for a decoding script: each entry as
// a uint32 length and its bytes, written to a file of their own.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/testfiles.h"

namespace TestSupport {

class LengthPrefixedFile {
 public:
  void Add(const std::string& entry) {
    const std::uint32_t length = static_cast<std::uint32_t>(entry.size());
    m_bytes.append(reinterpret_cast<const char*>(&length), 4);
    m_bytes += entry;
  }
  void AddAll(const std::vector<std::string>& entries) {
    for (const std::string& entry : entries) Add(entry);
  }
  // A world-state section as the item of `type` would carry it.
  void AddSection(std::uint32_t type, const std::string* bytes) {
    if (bytes == nullptr) {
      ADD_FAILURE() << "the section of item type " << type << " was never set";
      return;
    }
    Add(std::string(reinterpret_cast<const char*>(&type), 4) + *bytes);
  }
  void AddSection(std::uint32_t type, const std::optional<std::string>& bytes) {
    if (!bytes) {
      ADD_FAILURE() << "the section of item type " << type << " is absent";
      return;
    }
    AddSection(type, &*bytes);
  }
  // What was added so far, in a new file; its path quoted for the shell.
  std::string Written() {
    const std::filesystem::path file = m_temp / ("entries" + std::to_string(m_files++) + ".bin");
    WriteFileBytes(file, m_bytes);
    return ShellQuote(file.string());
  }

 private:
  TempDir m_temp;
  std::string m_bytes;
  int m_files = 0;
};

}  // namespace TestSupport

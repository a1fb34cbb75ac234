#pragma once
// A project database in a temp folder for the track tests, closed while
// plyvel (the independent reader and writer of the stored values) has it.
#include <filesystem>
#include <utility>

#include <gtest/gtest.h>
#include "projectfileio/dbaccessor.h"
#include "support/testfiles.h"

class PlyvelDatabase {
 public:
  PlyvelDatabase() : m_folder(m_temp.Path() / "meta") {
    m_accessor.SetPath(m_folder.wstring());
    EXPECT_TRUE(m_accessor.Open(true, true));
  }
  ProjectIO::DBAccessor& Accessor() { return m_accessor; }
  const std::filesystem::path& Folder() const { return m_folder; }
  // Runs `work` (a plyvel script) with the database closed, and opens it again.
  template <typename Work>
  auto WhileClosed(Work&& work) {
    m_accessor.Close();
    struct Reopen {
      ProjectIO::DBAccessor& accessor;
      ~Reopen() { EXPECT_TRUE(accessor.Open(false, false)); }
    } reopen{m_accessor};
    return std::forward<Work>(work)();
  }

 private:
  TestSupport::TempDir m_temp;
  std::filesystem::path m_folder;
  ProjectIO::DBAccessor m_accessor;
};

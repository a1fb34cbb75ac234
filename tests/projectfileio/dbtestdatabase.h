#pragma once
// A fresh metadata database in a temp folder for one test.
#include <gtest/gtest.h>

#include "projectfileio/dbaccessor.h"
#include "support/testfiles.h"

class TestDatabase {
 public:
  explicit TestDatabase(const std::string& name = "meta") : m_folder(m_temp / name) {
    m_accessor.SetPath(m_folder.wstring());
    EXPECT_TRUE(m_accessor.Open(true, true));
  }
  ProjectIO::DBAccessor& Accessor() { return m_accessor; }
  const std::filesystem::path& Folder() const { return m_folder; }

 private:
  TestSupport::TempDir m_temp;
  std::filesystem::path m_folder;
  ProjectIO::DBAccessor m_accessor;
};

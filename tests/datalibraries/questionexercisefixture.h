#pragma once
// Shared by the tests of the question and exercise libraries: a home of the
// test's own with an empty program-data folder (orderedlibraryfixture.h),
// and Python's view of the two index files
// (scripts/question_exercise_oracle.py).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "orderedlibraryfixture.h"

namespace QuestionExerciseTesting {

namespace fs = std::filesystem;
using OrderedLibraryTesting::Q;
using OrderedLibraryTesting::Trimmed;

// The oracle's output without its final line break; "exit <n>: <output>"
// when it failed.
inline std::string Oracle(const std::string& arguments) {
  std::string output;
  const int status = TestSupport::RunCommand(std::string(VOXMIRA_PYTHON) + " " +
                                                 TestSupport::ShellQuote(std::string(VOXMIRA_TEST_SCRIPTS_DIR) +
                                                                         "/question_exercise_oracle.py") +
                                                 " " + arguments + " 2>&1",
                                             &output);
  if (status != 0) return "exit " + std::to_string(status) + ": " + Trimmed(output);
  return Trimmed(output);
}

// The keys of a path inside the index, each quoted for the shell.
inline std::string Keys(const std::vector<std::string>& keys) {
  std::string text;
  for (const std::string& key : keys) text += " " + TestSupport::ShellQuote(key);
  return text;
}

class QuestionExerciseTest : public OrderedLibraryTesting::OrderedLibraryTest {
 protected:
  fs::path Questions() const { return Abs("questionLibrary.json"); }
  fs::path Exercises() const { return Abs("exerciseLibrary.json"); }

  void Fixture(const std::string& name, const fs::path& path) const {
    ASSERT_EQ(Oracle("fixture " + name + " " + Q(path)), "");
  }
  // The member at `keys` as Python prints it (sort_keys), or "missing".
  std::string Get(const fs::path& path, const std::vector<std::string>& keys = {}) const {
    return Oracle("get " + Q(path) + Keys(keys));
  }
  // The member names of the object at `keys`, in file order, one a line.
  std::string KeysOf(const fs::path& path, const std::vector<std::string>& keys = {}) const {
    return Oracle("keys " + Q(path) + Keys(keys));
  }
  std::string Form(const fs::path& path) const { return Oracle("form " + Q(path)); }
  std::string Bytes(const fs::path& path) const { return TestSupport::ReadFileBytes(path); }
  // The copies of a damaged index put beside it.
  std::vector<std::string> CopiesOf(const fs::path& path) const {
    return FilesStarting(path.parent_path(), path.filename().string() + ".damaged-");
  }
};

}  // namespace QuestionExerciseTesting

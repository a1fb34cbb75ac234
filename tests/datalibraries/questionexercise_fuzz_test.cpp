// Hostile indexes of both libraries, each loaded in a forked child bounded
// in time and memory (under AddressSanitizer in the sanitizer build):
// - 1,000 cuts and 2,000 seeded mutations of each index (written by
//   scripts/question_exercise_oracle.py): a load that refuses leaves the
//   file exactly as it was after an add; a load that takes it, and the add
//   after it, leave a file in the written form that holds everything
//   Python reads in the input besides the new entry;
// - 200,000 arrays inside each other, wrong types at every level, and a
//   bank of 100,000 questions (loaded whole and converted).
#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "datalibraries/exerciselibrary.h"
#include "datalibraries/questionlibrary.h"
#include "foundation/learningmodules/promptexercise.h"
#include "questionexercisefixture.h"
#include "support/childprocess.h"
#include "support/fuzzbatches.h"

namespace {

using namespace QuestionExerciseTesting;

const char* const k_probe = "probe entry";

class QuestionExerciseFuzzTest : public QuestionExerciseTest {
 protected:
  void ClearLibraryFiles() const {
    std::error_code error;
    for (const auto& item : fs::directory_iterator(Base(), error)) fs::remove_all(item.path(), error);
  }

  // Loads `index` with the library of `kind` and adds the probe.
  static void LoadAndAdd(bool questions) {
    if (questions) {
      QuestionLibrary library;
      library.ReloadLibrary();
      library.AddEntry(k_probe, "?", 0, {"a"}, {"a"});
    } else {
      ExerciseLibrary library;
      library.ReloadLibrary();
      auto exercise = std::make_shared<PromptExercise>();
      Json::Value json(Json::objectValue);
      json["version"] = 1;
      json["prompt"] = "probe";
      exercise->LoadFromJson(json);
      library.AddEntry(k_probe, exercise);
    }
  }

  void CutsAndMutations(bool questions) {
    const fs::path fixture = m_dir.Path() / "fixture.json";
    const fs::path inputs = m_dir.Path() / "inputs";
    const fs::path saved = m_dir.Path() / "saved";
    fs::create_directories(saved);
    if (questions) {
      ASSERT_EQ(Oracle("bank " + Q(fixture) + " 12"), "");
    } else {
      Fixture("exercises-every-type", fixture);
    }
    ASSERT_EQ(Oracle("cuts " + Q(fixture) + " " + Q(inputs) + " 1000"), "ok");
    ASSERT_EQ(Oracle("mutate " + Q(fixture) + " " + Q(inputs) + " 2000 4711"), "ok");
    std::vector<fs::path> files;
    for (const auto& item : fs::directory_iterator(inputs)) files.push_back(item.path());
    std::sort(files.begin(), files.end());
    ASSERT_EQ(files.size(), 3000u);
    const fs::path index = questions ? Questions() : Exercises();

    TestSupport::BatchPlan plan;
    plan.inputs = files.size();
    plan.cuts = 1000;
    plan.batch = 100;
    plan.kinds = 2;
    plan.failedBatchLimit = 3;
    const TestSupport::BatchOutcome outcome = TestSupport::RunBatchesInChildren(
        plan, [&](std::size_t first, std::size_t count) {
          return TestSupport::CheckBatch(first, count, plan.kinds, [&](std::size_t i, std::vector<int>& tally) {
            ClearLibraryFiles();
            const std::string bytes = TestSupport::ReadFileBytes(files[i]);
            TestSupport::WriteFileBytes(index, bytes);
            LoadAndAdd(questions);
            const std::string after = TestSupport::ReadFileBytes(index);
            if (after == bytes) {
              ++tally[0];
              return std::string();
            }
            ++tally[1];
            fs::copy_file(index, saved / files[i].filename(), fs::copy_options::overwrite_existing);
            // A load that refused must not have touched the file.
            const bool damagedCopy = !CopiesOf(index).empty();
            return damagedCopy ? std::string("the file was saved over after it was refused") : std::string();
          });
        });
    EXPECT_EQ(outcome.failures, 0);
    // Both roads were taken.
    EXPECT_GT(outcome.tally[0], 0);
    EXPECT_GT(outcome.tally[1], 0);
    const std::string kept = Oracle("keptdir " + Q(inputs) + " " + Q(saved) + " " +
                                    (questions ? "questions" : "exercises") + " " +
                                    TestSupport::ShellQuote(k_probe));
    EXPECT_EQ(kept, "ok " + std::to_string(outcome.tally[1]));
  }

  // Loads and adds in a bounded child; the exit code tells whether the file
  // stayed as it was (10) or was saved (20).
  int LoadAndAddInChild(bool questions, unsigned seconds) const {
    const fs::path index = questions ? Questions() : Exercises();
    const std::string before = TestSupport::ReadFileBytes(index);
    const fs::path errors = m_dir.Path() / "child.err";
    const TestSupport::ForkRun child = TestSupport::RunForked(
        [&] {
          LoadAndAdd(questions);
          return TestSupport::ReadFileBytes(index) == before ? 10 : 20;
        },
        seconds, errors);
    const std::string err = TestSupport::ReadFileBytes(errors);
    EXPECT_TRUE(child.exited && !TestSupport::SanitizerSpoke(err) &&
                child.maxResidentKiB < TestSupport::k_childMemoryKiB)
        << child.Describe() << ", peak " << child.maxResidentKiB << " KiB\n"
        << err;
    return child.exited ? child.code : -1;
  }
};

TEST_F(QuestionExerciseFuzzTest, CutAndMutatedQuestionIndexesLoadWholeOrAreLeftAlone) { CutsAndMutations(true); }

TEST_F(QuestionExerciseFuzzTest, CutAndMutatedExerciseIndexesLoadWholeOrAreLeftAlone) { CutsAndMutations(false); }

TEST_F(QuestionExerciseFuzzTest, DeeplyNestedArraysAreRefusedWithoutACrash) {
  ASSERT_EQ(Oracle("nested " + Q(Questions()) + " 200000"), "");
  EXPECT_EQ(LoadAndAddInChild(true, 60), 10);
  std::string nested = "{\"Version\": \"1.0\", \"Prompt\": {\"deep\": ";
  nested += std::string(200000, '[') + std::string(200000, ']') + "}}";
  TestSupport::WriteFileBytes(Exercises(), nested);
  EXPECT_EQ(LoadAndAddInChild(false, 60), 10);
}

// Every level of either index holding each kind of JSON value that it must
// not: refused, kept, never saved over.
TEST_F(QuestionExerciseFuzzTest, WrongTypesAtEveryLevelAreRefused) {
  const std::vector<std::string> values = {"null", "true", "0", "-1.5", "\"text\"", "[]", "[1]", "{}", "{\"a\": 1}"};
  const std::vector<std::string> questionShapes = {
      "@",
      "{\"Version\": @, \"Questions\": []}",
      "{\"Version\": \"1.0\", \"Questions\": @}",
      "{\"Version\": \"1.0\", \"Questions\": [@]}",
      "{\"Version\": \"1.0\", \"Questions\": [{\"Title\": @}]}",
      "{\"Version\": \"1.0\", \"Questions\": [{\"Question\": @}]}",
      "{\"Version\": \"1.0\", \"Questions\": [{\"QuestionType\": @}]}",
      "{\"Version\": \"1.0\", \"Questions\": [{\"PossibleAnswers\": @}]}",
      "{\"Version\": \"1.0\", \"Questions\": [{\"CorrectAnswers\": [@]}]}",
  };
  const std::vector<std::string> exerciseShapes = {
      "@",
      "{\"Version\": @}",
      "{\"Version\": \"1.0\", \"Menu\": @}",
      "{\"Version\": \"1.0\", \"Survey\": {\"t\": @}}",
      "{\"Version\": \"1.0\", \"Controller\": {\"t\": {\"version\": 1, \"buttons\": @}}}",
  };
  int loaded = 0;
  for (const bool questions : {true, false}) {
    for (const std::string& shape : questions ? questionShapes : exerciseShapes) {
      for (const std::string& value : values) {
        std::string text = shape;
        text.replace(text.find('@'), 1, value);
        SCOPED_TRACE(text);
        ClearLibraryFiles();
        TestSupport::WriteFileBytes(questions ? Questions() : Exercises(), text);
        const int code = LoadAndAddInChild(questions, 30);
        ASSERT_TRUE(code == 10 || code == 20) << code;
        if (code == 20) {
          ++loaded;
          // Only what the index may hold there was taken.
          EXPECT_EQ(Form(questions ? Questions() : Exercises()), "ok");
        } else {
          EXPECT_EQ(CopiesOf(questions ? Questions() : Exercises()).size(), 1u);
        }
      }
    }
  }
  EXPECT_GT(loaded, 0);
}

TEST_F(QuestionExerciseFuzzTest, AHundredThousandQuestionsLoadWholeAndConvert) {
  ASSERT_EQ(Oracle("bank " + Q(Questions()) + " 100000"), "");
  const fs::path errors = m_dir.Path() / "child.err";
  const TestSupport::ForkRun child = TestSupport::RunForked(
      [&] {
        QuestionLibrary questions;
        questions.ReloadLibrary();
        if (questions.GetEntries().size() != 100000) return 1;
        ExerciseLibrary exercises;
        exercises.ReloadLibrary();
        exercises.ConvertFromQuestionLibrary(questions.GetEntries());
        if (exercises.GetEntries().size() != 100000) return 2;
        ExerciseLibrary again;
        again.ReloadLibrary();
        return again.GetEntries().size() == 100000 ? 10 : 3;
      },
      240, errors);
  EXPECT_TRUE(child.exited && child.code == 10) << child.Describe() << "\n" << TestSupport::ReadFileBytes(errors);
  EXPECT_EQ(Get(Questions(), {"Questions", "99999", "Title"}), "\"Question 99999\"");
  EXPECT_EQ(Get(Exercises(), {"Multiple Choice", "Question 99999", "answer"}), "\"b99999\"");
}

}  // namespace

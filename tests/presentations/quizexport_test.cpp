// The rows an ended presentation's learning modules give its quiz results:
// exercises never started are initialised first, numbering runs on across
// modules, a type's detail block begins with the first exercise that has a
// header, the written file as Python's csv reads it, and the object names
// the file is uploaded under.
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <json/json.h>

#include "foundation/learningmodules/iexercise.h"
#include "narration/presentationfile.h"
#include "vfframework/vffilesystem/filesystem.h"
#include "presentations/quizexport.h"
#include "quizcsvrows.h"
#include "projects/menufeedbackhost.h"
#include "support/jsontext.h"
#include "support/testfiles.h"

namespace {

namespace fs = std::filesystem;

// An exercise answering what a test gives it; reports nothing until it was
// started or initialised, as a real one cannot before it is set up.
class ScriptedExercise final : public IExercise {
 public:
  // An omitted `header` stays empty, which stands for an exercise that has no detail header to
  // offer.
  ScriptedExercise(Types type, Results results, bool started, bool completed, std::string header = {})
      : m_type(type), m_results(std::move(results)), m_started(started), m_completed(completed),
        m_header(std::move(header)) {}
  Types GetExerciseType() const override { return m_type; }
  bool LoadFromJson(const Json::Value& /*json*/) override { return false; }
  // Only counts the call and leaves `m_started` alone, so a test can tell an exercise that was
  // started from one that was merely initialised. The core is never touched, which is why the
  // tests may collect with a null one.
  void Init(Core* /*core*/) override { ++initCalls; }
  bool GetIsStarted() const override { return m_started; }
  bool GetIsCompleted() const override { return m_completed; }
  // Before a start or an `Init` the answer is a default `Results`. A collector that read the
  // results first and initialised afterwards would therefore lose the explanation and the possible
  // points of an unstarted exercise.
  Results GetResults() const override { return m_started || initCalls > 0 ? m_results : Results{}; }
  std::string GetDetailedResultsHeader() const override {
    // The method is const, so the counter is mutable. It lets a test see whether a header was
    // asked for at all, which the finished text alone would not show.
    ++headerCalls;
    return m_header;
  }
  std::string GetDetailedResults(int questionNumber) const override {
    // The row brings its own leading line break and repeats the number it was handed, so the table
    // text shows which running number each exercise got: number 2 with answer "B" gives "\n2,B".
    return "\n" + std::to_string(questionNumber) + "," + m_results.selectedAnswer;
  }

  int initCalls = 0;
  mutable int headerCalls = 0;

 private:
  Types m_type;
  Results m_results;
  bool m_started;
  bool m_completed;
  std::string m_header;
};

// Earned comes before possible and chosen before correct. Each pair shares a type, so swapped
// arguments would still compile and only show up as wrong columns.
IExercise::Results Result(std::string explanation, float seconds, int earned, int possible, std::string chosen,
                          std::string correct) {
  IExercise::Results r;
  r.explanation = std::move(explanation);
  r.elapsedTimeSeconds = seconds;
  r.earnedPoints = earned;
  r.possiblePoints = possible;
  r.selectedAnswer = std::move(chosen);
  r.correctAnswer = std::move(correct);
  return r;
}

// Follows two modules from collecting through building and writing to reading back. The first
// exercise was started, the second was not, so one run covers both ways into a row.
TEST(QuizExport, TwoModulesGiveTheRowsAndTheScore) {
  auto choice = std::make_shared<ScriptedExercise>(
      IExercise::MultipleChoice, Result("Which organelle, makes ATP", 75.4f, 2, 3, "Mitochondrion", "Mitochondrion"),
      true, true);
  auto voice = std::make_shared<ScriptedExercise>(IExercise::Voice, Result("Name \"it\"", 0.0f, 0, 1, "", "nucleus"),
                                                  false, false);
  LearningModule first;
  first.exercises = {choice};
  LearningModule second;
  second.exercises = {voice};
  const std::vector<QuizResults::Exercise> rows = QuizResults::Collect({first, second}, nullptr);
  // An exercise that was already started must not be initialised, while the unstarted one is
  // initialised exactly once.
  EXPECT_EQ(choice->initCalls, 0);
  EXPECT_EQ(voice->initCalls, 1);
  ASSERT_EQ(rows.size(), 2u);

  const QuizResults::Table table = QuizResults::Build(rows);
  // The score adds up over both modules: 2 + 0 earned of 3 + 1 possible.
  EXPECT_EQ(QuizResults::ScoreMessage(table.earned, table.possible), "You scored 2 / 4.");
  TestSupport::TempDir dir;
  const fs::path file = dir / QuizResults::FileName("Cells", "2027-01-03_05-30-00");
  std::string error;
  ASSERT_TRUE(QuizResults::WriteFile(file, table, &error)) << error;
  const auto csv = TestSupport::ReadQuizCsvWithPython(file);
  // The six rows are the score, a blank line, the "Quick View" title, the column names and two
  // exercises. The blank line counts as a row of its own, so the title is at index 2.
  ASSERT_EQ(csv.size(), 6u);
  // The blank after the comma belongs to the second field, because Python's csv keeps leading
  // spaces by default.
  EXPECT_EQ(csv[0], (std::vector<std::string>{"Total Score", " 2/4"}));
  EXPECT_EQ(csv[2], std::vector<std::string>{"Quick View"});
  EXPECT_EQ(csv[3], (std::vector<std::string>{"Number", "Question Type", "Explanation", "Completed",
                                              "Time (mins:secs)", "Chosen Answer", "Correct Answer", "Points Earned",
                                              "Possible Points"}));
  // The comma in the explanation has to stay inside its column, and 75.4 seconds become 75, shown
  // as 01:15.
  EXPECT_EQ(csv[4], (std::vector<std::string>{"1", "Multiple Choice", "Which organelle, makes ATP", "Yes", "01:15",
                                              "Mitochondrion", "Mitochondrion", "2", "3"}));
  // Number 2 although it is the first exercise of its module: the count does not restart with a
  // new module.
  EXPECT_EQ(csv[5],
            (std::vector<std::string>{"2", "Voice", "Name \"it\"", "No", "00:00", "", "nucleus", "0", "1"}));
}

// Three exercises share a type and only the second and third have a header; a fourth of another
// type sits in a second module. Rows ahead of the first header are dropped, later headers of the
// type are not used, and the numbers still count every exercise.
TEST(QuizExport, ADetailBlockStartsWithTheFirstHeaderOfItsType) {
  auto quiet = std::make_shared<ScriptedExercise>(IExercise::MultipleChoice, Result("a", 1, 1, 1, "A", "A"), true,
                                                  true);
  auto heading = std::make_shared<ScriptedExercise>(IExercise::MultipleChoice, Result("b", 1, 0, 1, "B", "A"), true,
                                                    true, "\nNumber,Picked");
  auto after = std::make_shared<ScriptedExercise>(IExercise::MultipleChoice, Result("c", 1, 1, 1, "C", "C"), true,
                                                  true, "\nnot asked");
  LearningModule module;
  module.exercises = {quiet, heading, after};
  LearningModule other;
  other.exercises = {std::make_shared<ScriptedExercise>(IExercise::Prompt, Result("d", 1, 0, 0, "", ""), true, true,
                                                        "\nPrompt,Seen")};
  const QuizResults::Table table = QuizResults::Build(QuizResults::Collect({module, other}, nullptr));
  // Once the type has its header, from `heading`, the next exercise is not even asked. `quiet` was
  // asked once and answered with an empty string.
  EXPECT_EQ(after->headerCalls, 0);
  EXPECT_EQ(quiet->headerCalls, 1);
  // Without the heading, `find` gives npos and `substr` throws, so a missing detail view also
  // fails the test.
  const std::string tail = table.text.substr(table.text.find("\n\nDetailed View"));
  // Row "1,A" is absent because no header existed yet when `quiet` was reached. The last row ends
  // in a comma since the prompt's selected answer is empty.
  EXPECT_EQ(tail, "\n\nDetailed View\nNumber,Picked\n2,B\n3,C\nPrompt,Seen\n4,");
  // 1 + 1 + 1 + 0: the exercise left out of the detail block still counts towards the score.
  EXPECT_EQ(table.possible, 3);
}

// The list holds one module with no exercises, which is a different input from a list with no
// modules. Nothing possible means the completion text replaces "0 / 0".
TEST(QuizExport, ModulesWithoutExercisesScoreNothing) {
  const QuizResults::Table table = QuizResults::Build(QuizResults::Collect({LearningModule{}}, nullptr));
  EXPECT_EQ(QuizResults::ScoreMessage(table.earned, table.possible), "You have completed the narration.");
}

TEST(QuizExport, TheFileGoesToTheAccountAndTheClassWhenEachHolds) {
  struct Case {
    bool loggedIn, autoBind, joinedClass;
    const char* admin;
    std::vector<std::string> keys;
  };
  // Without a login there are no keys. The account key also needs `autoBindSteamVR` and gets the
  // admin id in front unless that is empty; the class key needs `joinedClass` and starts with the
  // class code, without the admin id. When both hold, the account key comes first.
  const Case cases[] = {
      {true, true, false, "", {"acct/Cells_1.csv"}},
      {true, true, false, "adm", {"adm/acct/Cells_1.csv"}},
      {true, false, true, "adm", {"CLASS7/acct/Cells_1.csv"}},
      {true, true, true, "", {"acct/Cells_1.csv", "CLASS7/acct/Cells_1.csv"}},
      {false, true, true, "adm", {}},
      {true, false, false, "adm", {}},
  };
  for (const Case& c : cases) {
    QuizResults::Uploader who;
    who.loggedIn = c.loggedIn;
    who.autoBindSteamVR = c.autoBind;
    who.joinedClass = c.joinedClass;
    who.accountId = "acct";
    who.adminId = c.admin;
    who.classCode = "CLASS7";
    EXPECT_EQ(QuizResults::UploadKeys(who, "Cells_1.csv"), c.keys)
        << c.loggedIn << c.autoBind << c.joinedClass << c.admin;
  }
}

// The menus as far as the end of a presentation speaks to them.
class PromptRecorder final : public MenuFeedbackHost {
 public:
  struct Prompt {
    std::string message, title, option1, option2, option3;
  };
  // The host is handed over as a unique_ptr, so what it records lives in a vector of the test.
  // That vector has to outlive the registration.
  explicit PromptRecorder(std::vector<Prompt>* prompts) : m_prompts(prompts) {}
  void MarkHiddenToolsDirty() override {}
  void RefreshChannelCheckboxes() override {}
  void RegenerateNarratorMenu() override {}
  void ReloadWristMenu(int, bool) override {}
  void ReloadProjectDependentMenus(int) override {}
  bool IsTransferFunctionShown() const override { return false; }
  bool ShowPrompt(const std::string& message, const std::string& title, const std::string& option1,
                  const std::string& option2, const std::string& option3, const std::function<void()>& onOption1,
                  const std::function<void()>& /*onOption2*/, const std::function<void()>& /*onOption3*/) override {
    m_prompts->push_back({message, title, option1, option2, option3});
    // Behaves like a user who presses the first button at once, so whatever the caller attached to
    // it runs within the call. An empty function is allowed and skipped.
    if (onOption1) onOption1();
    return true;
  }
  bool ShowNotice(const std::string&, float) override { return true; }

 private:
  std::vector<Prompt>* m_prompts;
};

std::vector<fs::path> ResultFiles(const fs::path& folder, const std::string& title) {
  std::vector<fs::path> files;
  // A missing folder counts as one without results; the directory iterator would throw on it.
  if (!fs::is_directory(folder)) return files;
  for (const auto& entry : fs::directory_iterator(folder)) {
    const std::string name = entry.path().filename().string();
    // `rfind` with position 0 tests for a prefix. The underscore after the title keeps out files
    // whose longer title merely begins the same way.
    if (name.rfind(title + "_", 0) == 0 && entry.path().extension() == ".csv") files.push_back(entry.path());
  }
  return files;
}

TEST(QuizExport, AnEndedPresentationLeavesItsResultsInDocumentsAndShowsTheScore) {
  int room = 0;
  // There is no `Core` behind this pointer. Its address only identifies the room the host is
  // registered under, so code reached from here must not dereference it.
  Core* core = reinterpret_cast<Core*>(&room);
  std::vector<PromptRecorder::Prompt> prompts;
  MenuFeedbackHost::Register(core, std::make_unique<PromptRecorder>(&prompts));

  const fs::path documents = VF::FileSystem::GetAbsolutePath(VF::Path(), VF::Location::Documents);
  fs::create_directories(documents);
  PresentationFile presentation;
  presentation.header.title = "Mitosis quiz";
  LearningModule module;
  module.exercises = {std::make_shared<ScriptedExercise>(IExercise::MultipleChoice,
                                                         Result("Phase", 12.0f, 3, 4, "Anaphase", "Anaphase"), true,
                                                         true)};
  presentation.learningModules = {module};
  // The file name carries the time, so results left by an earlier run would not be overwritten and
  // would upset the count of files below.
  for (const fs::path& old : ResultFiles(documents, "Mitosis quiz")) fs::remove(old);

  const auto [earned, possible] = QuizResults::ExportAtEnd(presentation, core);
  QuizResults::ShowScorePrompt(core, earned, possible);
  EXPECT_EQ(earned, 3);
  EXPECT_EQ(possible, 4);
  const std::vector<fs::path> files = ResultFiles(documents, "Mitosis quiz");
  ASSERT_EQ(files.size(), 1u) << documents;
  // "<title>_YYYY-MM-DD_hh-mm-ss.csv"
  EXPECT_EQ(files[0].filename().string().size(), std::string("Mitosis quiz_2027-01-03_05-30-00.csv").size());
  const auto csv = TestSupport::ReadQuizCsvWithPython(files[0]);
  ASSERT_EQ(csv.size(), 5u);
  EXPECT_EQ(csv[0], (std::vector<std::string>{"Total Score", " 3/4"}));
  EXPECT_EQ(csv[4], (std::vector<std::string>{"1", "Multiple Choice", "Phase", "Yes", "00:12", "Anaphase",
                                              "Anaphase", "3", "4"}));
  ASSERT_EQ(prompts.size(), 1u);
  EXPECT_EQ(prompts[0].title, "End of Narration");
  EXPECT_EQ(prompts[0].message, "You scored 3 / 4.");
  EXPECT_EQ(prompts[0].option1, "Ok");
  EXPECT_EQ(prompts[0].option2, "");
  EXPECT_EQ(prompts[0].option3, "");
  // The check for an empty list below only says something about the second export once this file
  // is gone.
  fs::remove(files[0]);

  // No learning modules: no file, and the narration is simply completed.
  presentation.learningModules.clear();
  const auto nothing = QuizResults::ExportAtEnd(presentation, core);
  QuizResults::ShowScorePrompt(core, nothing.first, nothing.second);
  EXPECT_EQ(nothing, (std::pair<std::int32_t, std::int32_t>(0, 0)));
  EXPECT_TRUE(ResultFiles(documents, "Mitosis quiz").empty());
  ASSERT_EQ(prompts.size(), 2u);
  EXPECT_EQ(prompts[1].message, "You have completed the narration.");
  // The host is registered under the address of a local variable and points to a local vector, so
  // its entry must go before both end.
  RoomHostTable::RemoveAll(core);
}

}  // namespace

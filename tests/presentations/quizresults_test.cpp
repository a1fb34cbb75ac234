// The quiz results of an ended presentation: the file's bytes where no
// field needs quoting, its columns as Python's csv module reads them where
// fields hold commas, quotes and line breaks, the time column, the detail
// blocks, the file name and the score line.
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <json/json.h>

#include "presentations/quizresults.h"
#include "quizcsvrows.h"
#include "support/jsontext.h"
#include "support/testfiles.h"

namespace {

namespace fs = std::filesystem;
using QuizResults::Exercise;

// A completed exercise without detail header or row, so a table built from it alone ends after the
// quick view. Its type 1 sorts ahead of the 7 below.
Exercise MultipleChoice() {
  Exercise e;
  e.type = 1;
  e.typeName = "Multiple Choice";
  e.completed = true;
  e.explanation = "Which organelle makes ATP";
  e.elapsedTimeSeconds = 75.4f;
  e.earnedPoints = 2;
  e.possiblePoints = 3;
  e.selectedAnswer = "Mitochondrion";
  e.correctAnswer = "Mitochondrion";
  return e;
}

// Sets only what an exercise knows before anyone begins it. Completion, time, earned points and
// answers keep their defaults and come out as "No", "00:00", "0" and empty columns.
Exercise VoiceNeverStarted() {
  Exercise e;
  e.type = 7;
  e.typeName = "Voice";
  e.explanation = "Name the structure";
  e.possiblePoints = 1;
  return e;
}

TEST(QuizResults, AFileWithoutSpecialFieldsIsThePlainText) {
  const QuizResults::Table table = QuizResults::Build({MultipleChoice(), VoiceNeverStarted()});
  EXPECT_EQ(table.earned, 2);
  EXPECT_EQ(table.possible, 4);
  // Every row brings its line break in front, so the text ends without one.
  EXPECT_EQ(table.text,
            "Total Score, 2/4\n"
            "\nQuick View"
            "\nNumber,Question Type,Explanation,Completed,Time (mins:secs),Chosen Answer,Correct Answer,Points Earned,"
            "Possible Points"
            "\n1,Multiple Choice,Which organelle makes ATP,Yes,01:15,Mitochondrion,Mitochondrion,2,3"
            "\n2,Voice,Name the structure,No,00:00,,,0,1");
  EXPECT_EQ(QuizResults::ScoreMessage(table.earned, table.possible), "You scored 2 / 4.");

  TestSupport::TempDir dir;
  const fs::path file = dir / "Cells_2027-01-03_05-30-00.csv";
  std::string error;
  ASSERT_TRUE(QuizResults::WriteFile(file, table, &error)) << error;
  // Writing must add nothing and translate nothing: no byte order mark, no changed line ends.
  EXPECT_EQ(TestSupport::ReadFileBytes(file), table.text);
  const auto rows = TestSupport::ReadQuizCsvWithPython(file);
  ASSERT_EQ(rows.size(), 6u);
  EXPECT_EQ(rows[0], (std::vector<std::string>{"Total Score", " 2/4"}));
  EXPECT_EQ(rows[2], std::vector<std::string>{"Quick View"});
  EXPECT_EQ(rows[4], (std::vector<std::string>{"1", "Multiple Choice", "Which organelle makes ATP", "Yes", "01:15",
                                               "Mitochondrion", "Mitochondrion", "2", "3"}));
  EXPECT_EQ(rows[5], (std::vector<std::string>{"2", "Voice", "Name the structure", "No", "00:00", "", "", "0", "1"}));
}

// An unquoted comma would shift the later columns and an unquoted line break would start a new
// row, so the counts of rows and columns matter here as much as the texts.
TEST(QuizResults, CommasQuotesAndLineBreaksStayInTheirColumn) {
  Exercise e = MultipleChoice();
  e.explanation = "Pick one, then \"explain\"\nwhy";
  e.selectedAnswer = "A, B";
  // The carriage return must come back as well; a reader or writer that normalises line ends would
  // lose it.
  e.correctAnswer = "C\r\nD";
  TestSupport::TempDir dir;
  const fs::path file = dir / "quoted.csv";
  std::string error;
  ASSERT_TRUE(QuizResults::WriteFile(file, QuizResults::Build({e, VoiceNeverStarted()}), &error)) << error;
  const auto rows = TestSupport::ReadQuizCsvWithPython(file);
  ASSERT_EQ(rows.size(), 6u);
  EXPECT_EQ(rows[4], (std::vector<std::string>{"1", "Multiple Choice", "Pick one, then \"explain\"\nwhy", "Yes",
                                               "01:15", "A, B", "C\r\nD", "2", "3"}));
  // The row behind the quoted one still has its nine columns, so the quoted fields were closed
  // where they should be.
  EXPECT_EQ(rows[5].size(), 9u);
}

TEST(QuizResults, TimesRoundToTheNearestSecond) {
  struct Case {
    float seconds;
    const char* text;
  };
  // Rounding happens before the split into minutes: 59.5 becomes 60 and so 01:00, not 00:60.
  // Minutes run on past an hour, 7500 / 60 = 125, and half a second rounds up. Negative and NaN
  // times count as zero.
  const Case cases[] = {{59.5f, "01:00"}, {7500.0f, "125:00"}, {75.4f, "01:15"}, {65.0f, "01:05"},
                        {0.49f, "00:00"}, {0.5f, "00:01"},     {-3.0f, "00:00"}, {NAN, "00:00"}};
  for (const Case& c : cases) EXPECT_EQ(QuizResults::FormatTime(c.seconds), c.text) << c.seconds;
}

// The exercises arrive as types 7, 1, 1, 7, but the block of type 1 comes first. Within a block
// the rows keep their order of arrival.
TEST(QuizResults, OneDetailBlockPerTypeInTypeOrder) {
  Exercise first = VoiceNeverStarted();
  first.detailHeader = "\nVoice,Heard";
  first.detailRow = "\n1,cell";
  Exercise second = MultipleChoice();
  // No header yet: this one writes no row and the next of its type asks again.
  second.detailRow = "\n2,lost";
  Exercise third = MultipleChoice();
  third.detailHeader = "\nChoice,Picked";
  third.detailRow = "\n3,A";
  Exercise fourth = VoiceNeverStarted();
  fourth.detailHeader = "\nignored";
  fourth.detailRow = "\n4,nucleus";
  const QuizResults::Table table = QuizResults::Build({first, second, third, fourth});
  const std::string tail = table.text.substr(table.text.find("\n\nDetailed View"));
  // "2,lost" is missing because its type had no header yet, and "ignored" because type 7 had
  // already taken one; the row "4,nucleus" is still added.
  EXPECT_EQ(tail, "\n\nDetailed View\nChoice,Picked\n3,A\nVoice,Heard\n1,cell\n4,nucleus");
  // When no exercise offers a header, the "Detailed View" title is left out too.
  EXPECT_EQ(QuizResults::Build({MultipleChoice()}).text.find("Detailed View"), std::string::npos);
}

// The exercise is completed, yet with no points possible there is no score to tell, the same as
// with no exercises at all.
TEST(QuizResults, NothingToScoreCompletesTheNarration) {
  Exercise e = MultipleChoice();
  e.earnedPoints = 0;
  e.possiblePoints = 0;
  const QuizResults::Table table = QuizResults::Build({e});
  EXPECT_EQ(QuizResults::ScoreMessage(table.earned, table.possible), "You have completed the narration.");
  EXPECT_EQ(QuizResults::ScoreMessage(0, 0), "You have completed the narration.");
}

TEST(QuizResults, TheFileNameIsAPlainNameInTheFolder) {
  struct Case {
    const char* title;
    const char* name;
    bool changed;
  };
  // Slashes, backslashes and line breaks each become an underscore, and so does a dot at the very
  // start; other dots and the colon stay. In "../../etc/x" the first dot and the three slashes
  // change, which gives "_._.._etc_x".
  const Case cases[] = {
      {"Cells", "Cells_2027-01-03_05-30-00.csv", false},
      {"Cells: part 2", "Cells: part 2_2027-01-03_05-30-00.csv", false},
      {"../../etc/x", "_._.._etc_x_2027-01-03_05-30-00.csv", true},
      {".hidden", "_hidden_2027-01-03_05-30-00.csv", true},
      {"a\\b\nc", "a_b_c_2027-01-03_05-30-00.csv", true},
  };
  for (const Case& c : cases) {
    // Starts as the opposite of what is expected, so the check passes only if `FileName` sets the
    // flag in both cases, also to false.
    bool changed = !c.changed;
    EXPECT_EQ(QuizResults::FileName(c.title, "2027-01-03_05-30-00", &changed), c.name) << c.title;
    EXPECT_EQ(changed, c.changed) << c.title;
  }
}

TEST(QuizResults, AFileThatCannotBeWrittenIsNamedWithTheReason) {
  TestSupport::TempDir dir;
  // The parent folder does not exist and `WriteFile` is not to create it. The error has to name
  // the full path.
  const fs::path file = dir / "missing folder" / "x.csv";
  std::string error;
  EXPECT_FALSE(QuizResults::WriteFile(file, QuizResults::Build({}), &error));
  EXPECT_NE(error.find(file.string()), std::string::npos) << error;
  EXPECT_FALSE(fs::exists(file));
}

}  // namespace

// The question bank through Python's json module
// (scripts/question_exercise_oracle.py): the empty bank's text, entries
// changed in place or appended, versions that are not this library's,
// entries missing members, repeated titles, removal and deletion, the
// written form after every load, members of the wrong types kept as found,
// and texts holding NUL.
#include <string>
#include <vector>

#include "datalibraries/questionlibrary.h"
#include "questionexercisefixture.h"

namespace {

using namespace QuestionExerciseTesting;

// Drives a QuestionLibrary through loads, adds, removals and deletion, and checks every result
// from two sides: the entries held in memory, and the index file as Python or its raw bytes show
// it. Tests either start with no bank or put one in place first, then call ReloadLibrary before
// the first change. A load that takes the file may rewrite it, while a load that refuses it leaves
// the bytes alone and also blocks the saves of later adds. For that reason many tests compare the
// file before and after an AddEntry, not only after the load.
class QuestionLibraryTest : public QuestionExerciseTest {
 protected:
  // Keeps the library's order and any repeated titles, so one comparison checks count, order and
  // exact bytes together.
  static std::vector<std::string> Titles(const QuestionLibrary& library) {
    std::vector<std::string> titles;
    for (const auto& entry : library.GetEntries()) titles.push_back(entry.title);
    return titles;
  }
};

TEST_F(QuestionLibraryTest, EmptyBankIsWrittenWithNullQuestionsAndLoadsToTheSameText) {
  QuestionLibrary library;
  library.ReloadLibrary();
  EXPECT_FALSE(fs::exists(Questions())) << "a missing bank is not created by a load";
  library.SaveLibrary();
  const std::string text = Bytes(Questions());
  // A bank without entries is written with null, not an empty array, so the loader has to accept
  // null here although it refuses other values that are not arrays.
  EXPECT_EQ(text, "{\n   \"Questions\" : null,\n   \"Version\" : \"1.0\"\n}\n");
  EXPECT_EQ(Get(Questions()), "{\"Questions\": null, \"Version\": \"1.0\"}");
  QuestionLibrary second;
  second.ReloadLibrary();
  EXPECT_TRUE(second.GetEntries().empty());
  // Compares bytes, not parsed values: loading an empty bank must not change even its layout.
  EXPECT_EQ(Bytes(Questions()), text);
}

TEST_F(QuestionLibraryTest, AddEntryChangesTheFirstOfItsTitleInPlaceAndAppendsOtherCases) {
  QuestionLibrary library;
  library.ReloadLibrary();
  // No SaveLibrary call follows in this test: AddEntry itself writes the index, which is why the
  // file can be read straight after it.
  library.AddEntry("First", "Which lobe?", 0, {"frontal", "parietal"}, {"frontal"});
  library.AddEntry("Second", "Which side?", 0, {"left", "right"}, {"left"});
  library.AddEntry("Third", "Which plane?", 2, {"axial"}, {"axial"});
  QuestionLibrary::QuestionEntry changed;
  changed.title = "Second";
  changed.question = "Which hand?";
  changed.questionType = 4;
  changed.possibleAnswers = {"left", "right", "both"};
  changed.correctAnswers = {"both", "right"};
  // The overload taking a whole entry follows the same rule as the one taking separate values: a
  // known title is replaced where it stands, so "Second" keeps index 1.
  library.AddEntry(changed);
  EXPECT_EQ(Titles(library), (std::vector<std::string>{"First", "Second", "Third"}));
  // All members come from the new entry and none are merged with the old one: the type goes from 0
  // to 4 and the old correct answer "left" is gone. Python prints the names sorted.
  EXPECT_EQ(Get(Questions(), {"Questions", "1"}),
            "{\"CorrectAnswers\": [\"both\", \"right\"], \"PossibleAnswers\": [\"left\", \"right\", \"both\"], "
            "\"Question\": \"Which hand?\", \"QuestionType\": 4, \"Title\": \"Second\"}");
  // Titles are compared with case, so "second" does not match "Second" and goes to the end, at
  // index 3, while index 1 keeps its question.
  library.AddEntry("second", "lower case", 1, {}, {});
  EXPECT_EQ(Titles(library), (std::vector<std::string>{"First", "Second", "Third", "second"}));
  EXPECT_EQ(Get(Questions(), {"Questions", "3", "Title"}), "\"second\"");
  EXPECT_EQ(Get(Questions(), {"Questions", "1", "Question"}), "\"Which hand?\"");
  EXPECT_EQ(Form(Questions()), "ok");
  // What another instance reads is what was saved.
  QuestionLibrary other;
  other.ReloadLibrary();
  EXPECT_EQ(Titles(other), Titles(library));
  EXPECT_EQ(other.GetEntries()[1].correctAnswers, (std::vector<std::string>{"both", "right"}));
  EXPECT_EQ(other.GetEntries()[1].questionType, 4);
}

// Another version, or a version of another kind, is another library's file:
// it is kept as found with a copy beside it, and not saved over.
TEST_F(QuestionLibraryTest, IndexesOfOtherVersionsAreLeftUntouchedAndNotSavedOver) {
  // Each pair is a fixture name and the reason the log must give. The version is compared as text:
  // "1.00" is refused although it is the same number as "1.0".
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"version-1.00", "\"1.00\" is not this library's \"1.0\""},
      {"version-2.0", "\"2.0\" is not this library's \"1.0\""},
      {"no-version", "\"Version\": not present"},
      {"version-number", "\"Version\": not a string"},
      {"version-array", "\"Version\": not a string"},
  };
  for (const auto& [name, reason] : cases) {
    SCOPED_TRACE(name);
    // The home is emptied for each case because the copies are counted below, and one left by the
    // case before would be counted too.
    fs::remove_all(Base());
    fs::create_directories(Base());
    Fixture(name, Questions());
    const std::string before = Bytes(Questions());
    // Capture starts before the load, so it holds both the load's warning and the error from the
    // later add.
    TestSupport::LogCapture log;
    QuestionLibrary library;
    library.ReloadLibrary();
    EXPECT_TRUE(library.GetEntries().empty());
    EXPECT_EQ(Bytes(Questions()), before);
    EXPECT_EQ(log.Count("W: Failed to parse question library"), 1u) << log.Text();
    EXPECT_TRUE(log.Has(Questions().string())) << log.Text();
    EXPECT_TRUE(log.Has(reason)) << log.Text();
    const auto copies = CopiesOf(Questions());
    ASSERT_EQ(copies.size(), 1u);
    EXPECT_EQ(Bytes(Base() / copies[0]), before);
    // The refusal outlasts the load: this object holds no entries, so saving its single new one
    // would wipe out the file it could not read. The add logs an error instead of writing.
    library.AddEntry("New", "Lost?", 0, {"no"}, {"no"});
    EXPECT_EQ(Bytes(Questions()), before);
    EXPECT_TRUE(log.Has("E: The question library")) << log.Text();
    // A new start reads the same file the same way: still one copy.
    QuestionLibrary again;
    again.ReloadLibrary();
    EXPECT_TRUE(again.GetEntries().empty());
    EXPECT_EQ(CopiesOf(Questions()).size(), 1u);
  }
}

TEST_F(QuestionLibraryTest, EntryWithoutCorrectAnswersLoadsAndIsRewrittenWithAnEmptyArray) {
  Fixture("no-correct", Questions());
  QuestionLibrary library;
  library.ReloadLibrary();
  ASSERT_EQ(library.GetEntries().size(), 1u);
  // Only the absent member falls back to a default; the type 3 stored beside it is still read.
  EXPECT_TRUE(library.GetEntries()[0].correctAnswers.empty());
  EXPECT_EQ(library.GetEntries()[0].questionType, 3);
  // Nothing was added or saved by the test, so the empty array can only come from the load's own
  // rewrite.
  EXPECT_EQ(Get(Questions(), {"Questions", "0", "CorrectAnswers"}), "[]");
  EXPECT_EQ(Form(Questions()), "ok");
}

// Python writes the index on one line; any load in this version leaves it
// in the written form, comments and missing members included.
TEST_F(QuestionLibraryTest, EveryLoadRewritesTheIndexInTheWrittenForm) {
  Fixture("three", Questions());
  // Makes sure the fixture is not in the written form already; otherwise the same check after the
  // load would prove nothing.
  EXPECT_NE(Form(Questions()), "ok");
  // Python's view ignores layout, so finding it equal after the load shows that only the form
  // changed and no value did.
  const std::string python = Get(Questions());
  {
    QuestionLibrary library;
    library.ReloadLibrary();
    EXPECT_EQ(library.GetEntries().size(), 3u);
  }
  EXPECT_EQ(Form(Questions()), "ok");
  EXPECT_EQ(Get(Questions()), python);

  // Python's json module does not accept comments, so the reads below also show that the rewrite
  // dropped them.
  TestSupport::WriteFileBytes(Questions(),
                              "// the bank of the anatomy course\n{ \"Version\": \"1.0\", /* one */ \"Questions\": "
                              "[ { \"Title\": \"Bare\" } ] }");
  QuestionLibrary library;
  library.ReloadLibrary();
  ASSERT_EQ(library.GetEntries().size(), 1u);
  EXPECT_EQ(Form(Questions()), "ok");
  EXPECT_EQ(Get(Questions(), {"Questions", "0"}),
            "{\"CorrectAnswers\": [], \"PossibleAnswers\": [], \"Question\": \"\", \"QuestionType\": 0, "
            "\"Title\": \"Bare\"}");
}

TEST_F(QuestionLibraryTest, TwoEntriesOfOneTitleBothLoadTheFirstChangesAndBothAreRemoved) {
  Fixture("same-title", Questions());
  QuestionLibrary library;
  library.ReloadLibrary();
  EXPECT_EQ(Titles(library), (std::vector<std::string>{"Twin", "Other", "Twin"}));
  // Only the first match changes: index 0 gets the new question, and the second "Twin" at index 2
  // keeps its own.
  library.AddEntry("Twin", "changed", 0, {}, {});
  EXPECT_EQ(Get(Questions(), {"Questions", "0", "Question"}), "\"changed\"");
  EXPECT_EQ(Get(Questions(), {"Questions", "2", "Question"}), "\"second\"");
  // Unlike an add, a removal takes every match. Three entries become one, "Other" moves from index
  // 1 to 0, and index 1 no longer exists.
  library.RemoveEntry("Twin");
  EXPECT_EQ(Titles(library), (std::vector<std::string>{"Other"}));
  EXPECT_EQ(Get(Questions(), {"Questions", "1"}), "missing");
  EXPECT_EQ(Get(Questions(), {"Questions", "0", "Title"}), "\"Other\"");
}

TEST_F(QuestionLibraryTest, RemovingAMissingTitleRewritesTheSameText) {
  Fixture("three", Questions());
  QuestionLibrary library;
  library.ReloadLibrary();
  const std::string text = Bytes(Questions());
  // A stale copy on disk shows that the remove wrote.
  TestSupport::WriteFileBytes(Questions(), "stale");
  // No title matches, yet the library still saves. It writes its three entries from memory and
  // does not read the stale text back first.
  library.RemoveEntry("Fourth");
  EXPECT_EQ(Bytes(Questions()), text);
  library.RemoveEntry("Second");
  EXPECT_EQ(Titles(library), (std::vector<std::string>{"First", "Third"}));
  EXPECT_EQ(Get(Questions(), {"Questions", "1", "Title"}), "\"Third\"");
}

TEST_F(QuestionLibraryTest, DeleteLibraryRemovesTheFileAndTheNextAddWritesOneEntry) {
  Fixture("three", Questions());
  QuestionLibrary library;
  library.ReloadLibrary();
  library.DeleteLibrary();
  EXPECT_TRUE(library.GetEntries().empty());
  EXPECT_FALSE(fs::exists(Questions()));
  // A load after the deletion finds no file, which leaves an empty bank and does not create one.
  library.ReloadLibrary();
  EXPECT_TRUE(library.GetEntries().empty());
  EXPECT_FALSE(fs::exists(Questions()));

  Fixture("three", Questions());
  library.ReloadLibrary();
  library.DeleteLibrary();
  // This add follows the deletion with no load between. The file then holds one entry, which shows
  // that the three old ones were dropped from memory as well as from disk.
  library.AddEntry("Only", "One?", 0, {"yes"}, {"yes"});
  EXPECT_EQ(Get(Questions(), {"Questions"}),
            "[{\"CorrectAnswers\": [\"yes\"], \"PossibleAnswers\": [\"yes\"], \"Question\": \"One?\", "
            "\"QuestionType\": 0, \"Title\": \"Only\"}]");

  // A damaged bank that the user deletes is gone; its copy stays and the
  // next add writes a new bank.
  TestSupport::WriteFileBytes(Questions(), "{\"Questions\": [");
  library.ReloadLibrary();
  // Deleting also ends the refusal to save left by the failed load; without that, the add below
  // would write nothing.
  library.DeleteLibrary();
  EXPECT_FALSE(fs::exists(Questions()));
  EXPECT_EQ(CopiesOf(Questions()).size(), 1u);
  library.AddEntry("After", "", 0, {}, {});
  EXPECT_EQ(Get(Questions(), {"Questions", "0", "Title"}), "\"After\"");
}

// Members of the wrong type anywhere: the whole file is kept as found
// rather than rewritten without what could not be read.
TEST_F(QuestionLibraryTest, MembersOfTheWrongTypeKeepTheFileAsFound) {
  // Reasons give the path to the member at fault, with array positions counted from zero: "1"
  // under "Questions" is the second question.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"questions-object", "\"Questions\": not an array"},
      {"question-string", "\"Questions\" \u2192 \"1\": not an object"},
      {"title-number", "\"Title\": not a string"},
      {"type-text", "\"QuestionType\": not an integer"},
      {"type-fraction", "\"QuestionType\": not an integer"},
      {"type-huge", "\"QuestionType\": not an integer"},
      {"answers-string", "\"PossibleAnswers\": not an array"},
      {"correct-number", "\"CorrectAnswers\" \u2192 \"0\": not a string"},
      {"root-array", "the root: not an object"},
  };
  for (const auto& [name, reason] : cases) {
    SCOPED_TRACE(name);
    fs::remove_all(Base());
    fs::create_directories(Base());
    Fixture(name, Questions());
    const std::string before = Bytes(Questions());
    TestSupport::LogCapture log;
    QuestionLibrary library;
    library.ReloadLibrary();
    // Nothing is taken in part: one member of the wrong type leaves the library without any
    // entries.
    EXPECT_TRUE(library.GetEntries().empty());
    EXPECT_TRUE(log.Has(reason)) << log.Text();
    library.AddEntry("New", "", 0, {}, {});
    EXPECT_EQ(Bytes(Questions()), before);
    EXPECT_EQ(CopiesOf(Questions()).size(), 1u);
  }
  // Text that is not JSON, and JSON cut in its middle, are named with the
  // reader's line and column.
  for (const std::string& text : {std::string("not json"), std::string("{\"Version\": \"1.0\", \"Questions\": [{")}) {
    SCOPED_TRACE(text);
    TestSupport::WriteFileBytes(Questions(), text);
    TestSupport::LogCapture log;
    QuestionLibrary library;
    library.ReloadLibrary();
    EXPECT_TRUE(library.GetEntries().empty());
    EXPECT_TRUE(log.Has("Line 1, Column")) << log.Text();
    library.AddEntry("New", "", 0, {}, {});
    EXPECT_EQ(Bytes(Questions()), text);
  }
}

// The written form would turn bytes that are not UTF-8 into other
// characters: such a bank is kept as found rather than changed.
TEST_F(QuestionLibraryTest, TextThatIsNotUtf8KeepsTheFileAsFound) {
  // The last case has its bad bytes in a member name, not in a value, and the log gives that name
  // by its length: "x" and two bytes make 3.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"{\"Version\": \"1.0\", \"Questions\": [{\"Title\": \"caf\xe9\"}]}",
       "\"Questions\" \u2192 \"0\" \u2192 \"Title\": not UTF-8 text"},
      {"{\"Version\": \"1.0\", \"Questions\": [{\"PossibleAnswers\": [\"ok\", \"\xed\xa0\x80\"]}]}",
       "\"PossibleAnswers\" \u2192 \"1\": not UTF-8 text"},
      {"{\"Version\": \"1.0\", \"Questions\": [], \"x\xc0\xaf\": 1}", "a name of 3 bytes is not UTF-8 text"},
  };
  for (const auto& [text, reason] : cases) {
    SCOPED_TRACE(reason);
    TestSupport::WriteFileBytes(Questions(), text);
    TestSupport::LogCapture log;
    QuestionLibrary library;
    library.ReloadLibrary();
    EXPECT_TRUE(library.GetEntries().empty());
    EXPECT_TRUE(log.Has(reason)) << log.Text();
    library.AddEntry("New", "", 0, {}, {});
    EXPECT_EQ(Bytes(Questions()), text);
  }
  // Text in other scripts is UTF-8 and loads.
  TestSupport::WriteFileBytes(Questions(),
                              "{\"Version\": \"1.0\", \"Questions\": [{\"Title\": "
                              "\"\xc3\xa9\xe2\x82\xac\xf0\x9f\x98\x80\"}]}");
  QuestionLibrary library;
  library.ReloadLibrary();
  ASSERT_EQ(library.GetEntries().size(), 1u);
  // Python prints characters outside ASCII as escapes, and the last one, beyond 16 bits, as a pair
  // of them.
  EXPECT_EQ(Get(Questions(), {"Questions", "0", "Title"}), "\"\\u00e9\\u20ac\\ud83d\\ude00\"");
}

TEST_F(QuestionLibraryTest, EntriesHoldingTextThatIsNotUtf8AreNotAdded) {
  QuestionLibrary library;
  library.ReloadLibrary();
  library.AddEntry("Kept", "?", 0, {"a"}, {"a"});
  const std::string text = Bytes(Questions());
  TestSupport::LogCapture log;
  library.AddEntry("caf\xe9", "?", 0, {}, {});
  // "Kept" exists already, so this would be a change in place. The check has to come before any
  // member is replaced, or the entry would be left half changed.
  library.AddEntry("Kept", "?", 0, {"a", "\xc0\x80"}, {"a"});
  library.AddEntry("Other", "?", 0, {"a"}, {"\xf4\x90\x80\x80"});
  // A title that is not UTF-8 is named by its byte count, here 4; the two entries with readable
  // titles are named by them.
  EXPECT_TRUE(log.Has("W: The question library does not add a name of 4 bytes: text that is not UTF-8 in its title"))
      << log.Text();
  EXPECT_TRUE(log.Has("does not add \"Kept\": text that is not UTF-8 in its possible answers")) << log.Text();
  EXPECT_TRUE(log.Has("does not add \"Other\": text that is not UTF-8 in its correct answers")) << log.Text();
  ASSERT_EQ(library.GetEntries().size(), 1u);
  EXPECT_EQ(library.GetEntries()[0].possibleAnswers, (std::vector<std::string>{"a"}));
  EXPECT_EQ(Bytes(Questions()), text);
}

TEST_F(QuestionLibraryTest, TextsHoldingNulRoundTrip) {
  Fixture("nul-title", Questions());
  QuestionLibrary library;
  library.ReloadLibrary();
  ASSERT_EQ(library.GetEntries().size(), 1u);
  // The length is passed because a string built from the bare literal would end at the NUL and
  // hold only "a".
  EXPECT_EQ(library.GetEntries()[0].title, std::string("a\0b", 3));
  EXPECT_EQ(library.GetEntries()[0].question, std::string("nul\0inside", 10));
  EXPECT_EQ(library.GetEntries()[0].correctAnswers, (std::vector<std::string>{std::string("x\0", 2)}));
  // All 3 bytes of the title match, so the entry is replaced and the count stays at 1. The new
  // question ends in a NUL, which must survive the save too.
  library.AddEntry(std::string("a\0b", 3), std::string("again\0", 6), 1, {}, {});
  EXPECT_EQ(library.GetEntries().size(), 1u);
  EXPECT_EQ(Get(Questions(), {"Questions", "0", "Question"}), "\"again\\u0000\"");
  EXPECT_EQ(Get(Questions(), {"Questions", "0", "Title"}), "\"a\\u0000b\"");
  // A comparison that stopped at the NUL would take "a" for the existing title and leave one entry
  // instead of two.
  library.AddEntry("a", "", 0, {}, {});
  EXPECT_EQ(library.GetEntries().size(), 2u) << "a title is compared with all its bytes";
}

}  // namespace

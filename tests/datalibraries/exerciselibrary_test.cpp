// The exercise library through Python's json module
// (scripts/question_exercise_oracle.py): the first add, versions and
// groups that are not this library's, titles moving between types, the
// order before and after a reload, removal, the conversion of questions,
// empty groups, exercises their types refuse kept in the file, members of
// no type written back, and refused adds.
#include <memory>
#include <string>
#include <vector>

#include "datalibraries/exerciselibrary.h"
#include "foundation/learningmodules/controllerexercise.h"
#include "foundation/learningmodules/multiplechoiceexercise.h"
#include "foundation/learningmodules/promptexercise.h"
#include "foundation/learningmodules/surveyexercise.h"
#include "questionexercisefixture.h"

namespace {

using namespace QuestionExerciseTesting;

// Adds to the shared fixture the builders for the two exercise types used most. The tests look at
// both sides of the library: its entries in memory, and the index file as Python reads it.
class ExerciseLibraryTest : public QuestionExerciseTest {
 protected:
  // Keeps the library's order, so comparing the result checks order, number and titles together.
  static std::vector<std::string> Titles(const ExerciseLibrary& library) {
    std::vector<std::string> titles;
    for (const auto& entry : library.GetEntries()) titles.push_back(entry.title);
    return titles;
  }
  // Goes through LoadFromJson with the same two members the index stores for a prompt, so the text
  // comes back unchanged in the saved file.
  static IExercisePtr Prompt(const std::string& text) {
    auto exercise = std::make_shared<PromptExercise>();
    Json::Value json(Json::objectValue);
    json["version"] = 1;
    json["prompt"] = text;
    EXPECT_TRUE(exercise->LoadFromJson(json));
    return exercise;
  }
  // Always one point, no explanation, the options x and y and the answer y; only the prompt text
  // varies.
  static IExercisePtr Choice(const std::string& prompt) {
    return std::make_shared<MultipleChoiceExercise>(nullptr, prompt, "", 1, std::vector<std::string>{"x", "y"}, "y");
  }
};

// The position of a name is the type's number, so "Multiple Choice" is 1, "Controller" 2 and
// "Prompt" 3. The names are also the group keys of the index: after a change of name, groups saved
// under the old one would no longer belong to a type.
TEST_F(ExerciseLibraryTest, TypeNamesAreTheNineDisplayNames) {
  EXPECT_EQ(ExerciseLibrary::GetExerciseTypeNames(),
            (std::vector<std::string>{"Menu", "Multiple Choice", "Controller", "Prompt", "Surface Selection",
                                      "Tool Selection", "Label Dragging", "Voice", "Survey"}));
}

TEST_F(ExerciseLibraryTest, WithoutAFileTheLibraryIsEmptyUntilTheFirstAddCreatesTheIndex) {
  ExerciseLibrary library;
  library.ReloadLibrary();
  EXPECT_TRUE(library.GetEntries().empty());
  // Loading alone leaves the disk untouched; the file appears with the first accepted add.
  EXPECT_FALSE(fs::exists(Exercises()));
  library.AddEntry("Look", Prompt("Look up"));
  EXPECT_EQ(KeysOf(Exercises()), "Prompt\nVersion");
  // Only the group that holds an exercise is written, not empty groups for the other eight types.
  EXPECT_EQ(Get(Exercises()),
            "{\"Prompt\": {\"Look\": {\"prompt\": \"Look up\", \"version\": 1}}, \"Version\": \"1.0\"}");
  EXPECT_EQ(Form(Exercises()), "ok");
}

TEST_F(ExerciseLibraryTest, IndexesOfOtherVersionsOrShapesLoadEmptyAndAreNotSavedOver) {
  // Each case pairs a fixture with the reason the log must give. The version is compared as text,
  // so "1.00" is refused although it is the same number as "1.0".
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"exercises-2.0", "\"2.0\" is not this library's \"1.0\""},
      {"exercises-1.00", "\"1.00\" is not this library's \"1.0\""},
      {"exercises-no-version", "\"Version\": not present"},
      {"exercises-version-array", "\"Version\": not a string"},
      {"exercises-version-object", "\"Version\": not a string"},
      {"exercises-group-string", "\"Prompt\": not an object"},
      {"exercises-group-array", "\"Prompt\": not an object"},
      {"exercises-group-number", "\"Survey\": not an object"},
      {"root-array", "the root: not an object"},
  };
  for (const auto& [name, reason] : cases) {
    SCOPED_TRACE(name);
    // Starts each case in an empty folder; copies left by the case before would upset the count of
    // one below.
    fs::remove_all(Base());
    fs::create_directories(Base());
    Fixture(name, Exercises());
    const std::string before = Bytes(Exercises());
    TestSupport::LogCapture log;
    ExerciseLibrary library;
    library.ReloadLibrary();
    EXPECT_TRUE(library.GetEntries().empty());
    EXPECT_EQ(Bytes(Exercises()), before);
    EXPECT_EQ(log.Count("W: Failed to parse exercise library"), 1u) << log.Text();
    EXPECT_TRUE(log.Has(reason)) << log.Text();
    // The refused index is also copied once within the same folder, byte for byte.
    const auto copies = CopiesOf(Exercises());
    ASSERT_EQ(copies.size(), 1u);
    EXPECT_EQ(Bytes(Base() / copies[0]), before);
    // Add, remove and convert would each save the index. After a refused load each one must leave
    // the file alone and log one error, which makes the three counted below.
    library.AddEntry("New", Prompt("new"));
    library.RemoveEntry("c");
    library.ConvertFromQuestionLibrary({QuestionLibrary::QuestionEntry{0, "Q", "?", {"a"}, {"a"}}});
    EXPECT_EQ(Bytes(Exercises()), before);
    EXPECT_EQ(log.Count("E: The exercise library"), 3u) << log.Text();
  }
  // Not JSON at all.
  TestSupport::WriteFileBytes(Exercises(), "{\"Version\": \"1.0\", \"Prompt\": {\"c\": ");
  ExerciseLibrary library;
  library.ReloadLibrary();
  // The text breaks off inside an object, so it fails in the parser, before any check of version
  // or groups; the add still must not replace it.
  library.AddEntry("New", Prompt("new"));
  EXPECT_EQ(Bytes(Exercises()), "{\"Version\": \"1.0\", \"Prompt\": {\"c\": ");
}

TEST_F(ExerciseLibraryTest, AddingATitleUnderAnotherTypeMovesItThere) {
  ExerciseLibrary library;
  library.ReloadLibrary();
  library.AddEntry("Moved", Choice("which?"));
  library.AddEntry("Stays", Choice("other"));
  EXPECT_EQ(KeysOf(Exercises(), {"Multiple Choice"}), "Moved\nStays");
  const IExercisePtr prompt = Prompt("now a prompt");
  // A title is unique across all types, so adding it under another type replaces the entry and
  // takes it out of its old group.
  library.AddEntry(ExerciseLibrary::ExerciseEntry{"Moved", prompt});
  // The replacement keeps the old entry's place; appended, it would come after "Stays".
  EXPECT_EQ(Titles(library), (std::vector<std::string>{"Moved", "Stays"}));
  EXPECT_EQ(library.GetEntries()[0].exercise, prompt) << "the entry shares the exercise";
  EXPECT_EQ(KeysOf(Exercises(), {"Multiple Choice"}), "Stays");
  EXPECT_EQ(Get(Exercises(), {"Prompt", "Moved", "prompt"}), "\"now a prompt\"");
}

TEST_F(ExerciseLibraryTest, EntriesAreListedAsAddedUntilAReloadSortsThemByTypeAndTitle) {
  ExerciseLibrary library;
  library.ReloadLibrary();
  library.AddEntry("b", Prompt("b"));
  library.AddEntry("a", Prompt("a"));
  // A survey made without options can be added and is listed, but what is saved for it is refused
  // at the next load.
  library.AddEntry("0", std::make_shared<SurveyExercise>());
  library.AddEntry("z", Choice("z"));
  EXPECT_EQ(Titles(library), (std::vector<std::string>{"b", "a", "0", "z"}));
  library.ReloadLibrary();
  // "Multiple Choice" (1), then "Prompt" (3); the survey had no "options"
  // and so does not load.
  EXPECT_EQ(Titles(library), (std::vector<std::string>{"z", "a", "b"}));
  EXPECT_EQ(library.GetEntries()[0].exercise->GetExerciseType(), IExercise::MultipleChoice);
  EXPECT_EQ(library.GetEntries()[1].exercise->GetExerciseType(), IExercise::Prompt);
  // Each type's group is keyed by its display name, its titles ascending.
  Fixture("exercises-two-types", Exercises());
  // A reload replaces the entries and does not merge them: "z" from before is gone.
  library.ReloadLibrary();
  EXPECT_EQ(Titles(library), (std::vector<std::string>{"a", "b", "c"}));
  library.SaveLibrary();
  EXPECT_EQ(KeysOf(Exercises()), "Multiple Choice\nPrompt\nVersion");
  EXPECT_EQ(KeysOf(Exercises(), {"Multiple Choice"}), "a\nb");
}

TEST_F(ExerciseLibraryTest, RemovingAMissingTitleRewritesTheIndexUnchanged) {
  Fixture("exercises-two-types", Exercises());
  ExerciseLibrary library;
  library.ReloadLibrary();
  // Saving first puts the index into the library's own layout; the bytes compared later then do
  // not depend on how the fixture was formatted.
  library.SaveLibrary();
  const std::string text = Bytes(Exercises());
  // Spoiling the file shows that a remove writes even when it finds nothing, and that it writes
  // from memory without reading the file again.
  TestSupport::WriteFileBytes(Exercises(), "stale");
  library.RemoveEntry("missing");
  EXPECT_EQ(Bytes(Exercises()), text);
  EXPECT_FALSE(library.HasEntry("missing"));
  library.RemoveEntry("b");
  EXPECT_EQ(Titles(library), (std::vector<std::string>{"a", "c"}));
  EXPECT_EQ(KeysOf(Exercises(), {"Multiple Choice"}), "a");
}

TEST_F(ExerciseLibraryTest, ConversionSkipsTakenTitlesAndBuildsOnePointChoices) {
  Fixture("exercises-title-taken", Exercises());
  ExerciseLibrary library;
  library.ReloadLibrary();
  // Kept to show that the conversion leaves the very same object in place and does not build an
  // equal one.
  const IExercisePtr taken = library.GetEntries().at(0).exercise;
  // One question for each outcome: "First" is already taken, the first "Lobe" is converted, "Open"
  // has no answer and is refused, and the second "Lobe" finds its title taken by the first.
  std::vector<QuestionLibrary::QuestionEntry> questions = {
      {3, "First", "differs", {"p", "q"}, {"q"}},
      {2, "Lobe", "Which lobe?", {"frontal", "parietal", "occipital"}, {"parietal", "frontal"}},
      {0, "Open", "Why?", {"a"}, {}},
      {0, "Lobe", "a second of one title", {"x"}, {"x"}},
  };
  TestSupport::LogCapture log;
  library.ConvertFromQuestionLibrary(questions);
  EXPECT_EQ(Titles(library), (std::vector<std::string>{"First", "Lobe"}));
  EXPECT_EQ(library.GetEntries()[0].exercise, taken);
  const auto* choice = dynamic_cast<const MultipleChoiceExercise*>(library.GetEntries()[1].exercise.get());
  ASSERT_NE(choice, nullptr);
  // The question's leading number, 2 here, has no influence on the points.
  EXPECT_EQ(choice->GetPossiblePoints(), 1);
  EXPECT_EQ(choice->GetExplanation(), "");
  // An exercise has a single answer: of the question's two, the first listed, "parietal", is
  // taken, even though "frontal" comes first among the options. The options keep their order.
  EXPECT_EQ(Get(Exercises(), {"Multiple Choice", "Lobe"}),
            "{\"answer\": \"parietal\", \"options\": [\"frontal\", \"parietal\", \"occipital\"], \"prompt\": "
            "\"Which lobe?\", \"type\": 1, \"version\": 2}");
  EXPECT_EQ(Get(Exercises(), {"Prompt", "First"}), "{\"prompt\": \"Look\", \"version\": 1}");
  // Only "Open" is counted; questions whose titles are taken are passed over without a warning.
  EXPECT_EQ(log.Count("W: The exercise library does not convert 1 questions"), 1u) << log.Text();
  EXPECT_TRUE(log.Has("\"Open\"")) << log.Text();
  // Again, as at every start: nothing new, the same text.
  const std::string text = Bytes(Exercises());
  // Repeating the conversion must change nothing: "Lobe" is now a taken title like "First", so
  // neither an entry nor a byte is added.
  library.ConvertFromQuestionLibrary(questions);
  EXPECT_EQ(library.GetEntries().size(), 2u);
  EXPECT_EQ(Bytes(Exercises()), text);
  // Nothing to convert still saves.
  TestSupport::WriteFileBytes(Exercises(), "stale");
  library.ConvertFromQuestionLibrary({});
  EXPECT_EQ(Bytes(Exercises()), text);
}

TEST_F(ExerciseLibraryTest, EmptyGroupsAreSkipped) {
  Fixture("exercises-empty-group", Exercises());
  ExerciseLibrary library;
  library.ReloadLibrary();
  EXPECT_EQ(Titles(library), (std::vector<std::string>{"c"}));
  // The save shows that an empty group is not carried over into the file either.
  library.SaveLibrary();
  EXPECT_EQ(KeysOf(Exercises()), "Prompt\nVersion");
}

// Each type takes exactly the objects that hold the keys it requires; the
// others stay in the file as they were, named once at load.
TEST_F(ExerciseLibraryTest, RefusedExercisesAreKeptInTheFileAndNamedOnce) {
  Fixture("exercises-every-type", Exercises());
  // Holds the content as Python reads it, not the raw bytes, so the comparison further down
  // ignores layout.
  const std::string original = Get(Exercises());
  TestSupport::LogCapture log;
  ExerciseLibrary library;
  library.ReloadLibrary();
  std::vector<std::string> whole;
  // The accepted exercises are titled by type number, from "whole 0" to "whole 8", which is also
  // the order a load gives them.
  for (int type = 0; type < 9; ++type) whole.push_back("whole " + std::to_string(type));
  EXPECT_EQ(Titles(library), whole);
  for (std::size_t i = 0; i < library.GetEntries().size(); ++i)
    EXPECT_EQ(library.GetEntries()[i].exercise->GetExerciseType(), static_cast<int>(i));
  EXPECT_EQ(log.Count("W: The exercise library"), 1u) << log.Text();
  EXPECT_TRUE(log.Has("holds 22 exercises that their types do not accept")) << log.Text();
  EXPECT_TRUE(log.Has("\"Controller\" \u2192 \"Controller with no buttons\"")) << log.Text();
  // Of the 22 refused exercises 12 are only counted, which leaves ten named in the one warning.
  EXPECT_TRUE(log.Has("and 12 more")) << log.Text();

  // Any add saves the whole index, so this is where refused exercises would be lost if the library
  // wrote only its entries.
  library.AddEntry("Added", Prompt("added"));
  EXPECT_EQ(Get(Exercises(), {"Menu", "Menu without events"}), "{\"prompt\": \"prompt 0\", \"version\": 1}");
  EXPECT_EQ(Get(Exercises(), {"Tool Selection", "Tool Selection without tool2"}),
            "{\"prompt\": \"prompt 5\", \"tool1\": \"tool1 5\", \"version\": 1}");
  // Everything of the original is there, beside the new entry.
  library.RemoveEntry("Added");
  EXPECT_EQ(Get(Exercises()), original);

  // A refused title is taken: the recorder's test sees it, the conversion
  // skips it, an add replaces it and a remove removes it.
  EXPECT_TRUE(library.HasEntry("Survey without options"));
  // Had the title counted as free, a "Multiple Choice" group would now hold it; Get answers
  // "missing" for a path that does not exist.
  library.ConvertFromQuestionLibrary({QuestionLibrary::QuestionEntry{0, "Survey without options", "?", {"a"}, {"a"}}});
  EXPECT_EQ(Get(Exercises(), {"Multiple Choice", "Survey without options"}), "missing");
  // The refused exercise under "Menu" has to go when its title is added as a prompt, or the file
  // would hold the title twice.
  library.AddEntry("Menu without events", Prompt("replaced"));
  EXPECT_EQ(Get(Exercises(), {"Menu", "Menu without events"}), "missing");
  EXPECT_EQ(Get(Exercises(), {"Prompt", "Menu without events", "prompt"}), "\"replaced\"");
  library.RemoveEntry("Voice without prompt");
  EXPECT_EQ(Get(Exercises(), {"Voice", "Voice without prompt"}), "missing");
  EXPECT_FALSE(library.HasEntry("Voice without prompt"));
  EXPECT_EQ(Form(Exercises()), "ok");
}

// Comments of a hand-edited index are read past; the written index is plain
// JSON that Python reads.
TEST_F(ExerciseLibraryTest, CommentsAreReadAndNotWrittenBack) {
  TestSupport::WriteFileBytes(Exercises(),
                              "// saved by hand\n{ \"Version\": \"1.0\", \"Prompt\": { /* first */ \"c\": "
                              "{\"version\": 1, \"prompt\": \"Look\"} // the only one\n } }\n");
  ExerciseLibrary library;
  library.ReloadLibrary();
  EXPECT_EQ(Titles(library), (std::vector<std::string>{"c"}));
  // The add is there to make the library write the file; loading alone would leave the comments in
  // it.
  library.AddEntry("d", Prompt("d"));
  EXPECT_EQ(Form(Exercises()), "ok");
  EXPECT_EQ(Bytes(Exercises()).find("//"), std::string::npos);
  EXPECT_EQ(Get(Exercises(), {"Prompt", "c"}), "{\"prompt\": \"Look\", \"version\": 1}");
}

TEST_F(ExerciseLibraryTest, MembersOfNoTypeAreWrittenBack) {
  Fixture("exercises-foreign-member", Exercises());
  ExerciseLibrary library;
  library.ReloadLibrary();
  // Here too the add forces a save, which must put the unknown "Quizzes" member back beside the
  // types' groups.
  library.AddEntry("d", Prompt("d"));
  EXPECT_EQ(Get(Exercises(), {"Quizzes"}), "{\"kept\": [1, 2, 3]}");
  EXPECT_EQ(KeysOf(Exercises(), {"Prompt"}), "c\nd");
}

TEST_F(ExerciseLibraryTest, AnEntryWithoutAnExerciseIsRefusedAndNothingIsSaved) {
  ExerciseLibrary library;
  library.ReloadLibrary();
  TestSupport::LogCapture log;
  // The refusal comes before any saving, so not even an index without entries is created.
  library.AddEntry("Empty", nullptr);
  EXPECT_TRUE(log.Has("W: The exercise library does not add \"Empty\": it holds no exercise")) << log.Text();
  EXPECT_TRUE(library.GetEntries().empty());
  EXPECT_FALSE(fs::exists(Exercises()));
  library.AddEntry("Kept", Prompt("kept"));
  // A refused add must not first remove the entry it would have replaced: "Kept" keeps its
  // exercise both in memory and in the file.
  library.AddEntry(ExerciseLibrary::ExerciseEntry{"Kept", nullptr});
  ASSERT_EQ(library.GetEntries().size(), 1u);
  EXPECT_NE(library.GetEntries()[0].exercise, nullptr);
  EXPECT_EQ(Get(Exercises(), {"Prompt", "Kept", "prompt"}), "\"kept\"");
}

// The written form would turn such text into other characters: neither an
// add nor a conversion takes it.
TEST_F(ExerciseLibraryTest, TextThatIsNotUtf8IsNeitherAddedNorConverted) {
  ExerciseLibrary library;
  library.ReloadLibrary();
  TestSupport::LogCapture log;
  // In UTF-8 the byte E9 opens a sequence of three bytes, and nothing follows it here, so the text
  // is invalid.
  library.AddEntry("Bad prompt", Prompt("caf\xe9"));
  library.AddEntry("caf\xe9", Prompt("title"));
  EXPECT_TRUE(log.Has("does not add \"Bad prompt\": text that is not UTF-8 (\"prompt\": not UTF-8 text)"))
      << log.Text();
  // The title itself cannot be printed, so the log gives its length: c, a, f and the byte E9 make
  // 4.
  EXPECT_TRUE(log.Has("does not add a name of 4 bytes: text that is not UTF-8 (its title)")) << log.Text();
  EXPECT_TRUE(library.GetEntries().empty());
  EXPECT_FALSE(fs::exists(Exercises()));
  // The fault sits in one option of the second question; FF occurs nowhere in UTF-8. Only that
  // question is left out, and the good one beside it is still converted and saved.
  library.ConvertFromQuestionLibrary({QuestionLibrary::QuestionEntry{0, "Good", "?", {"a"}, {"a"}},
                                      QuestionLibrary::QuestionEntry{0, "Bad", "?", {"a", "\xff"}, {"a"}}});
  EXPECT_EQ(Titles(library), (std::vector<std::string>{"Good"}));
  EXPECT_TRUE(log.Has("does not convert 1 questions of the question library that hold text that is not UTF-8 "
                      "(\"Bad\")"))
      << log.Text();
  EXPECT_EQ(KeysOf(Exercises(), {"Multiple Choice"}), "Good");
}

TEST_F(ExerciseLibraryTest, TheControllerExerciseIsAnExerciseOfTypeTwo) {
  ExerciseLibrary library;
  library.ReloadLibrary();
  auto controller = std::make_shared<ControllerExercise>();
  Json::Value json(Json::objectValue);
  json["version"] = 1;
  // Appending to a member that does not exist yet makes it an array, so "buttons" becomes [3].
  json["buttons"].append(3);
  ASSERT_TRUE(controller->LoadFromJson(json));
  library.AddEntry("Press", controller);
  EXPECT_EQ(Get(Exercises(), {"Controller", "Press"}), "{\"buttons\": [3], \"version\": 1}");
  // Reloading discards the object added above, so the class checked below was chosen from the
  // file's "Controller" group.
  library.ReloadLibrary();
  ASSERT_EQ(library.GetEntries().size(), 1u);
  EXPECT_NE(dynamic_cast<ControllerExercise*>(library.GetEntries()[0].exercise.get()), nullptr);
}

}  // namespace

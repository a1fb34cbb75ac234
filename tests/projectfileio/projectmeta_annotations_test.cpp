// Annotation families of an experiment. Records are written by
// scripts/annotation_records_oracle.py from the stored layouts (struct), and
// each closed project's "<N>.vxm" is read back by the same script with
// zipfile and LevelDB's Python binding; imported counting points are
// compared with its numpy model of the coordinate frame's conversion.
#include <climits>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include <glm/vec3.hpp>
#include <glm/vec4.hpp>
#include <gtest/gtest.h>

#include "configsettings/configmanager.h"
#include "databasegrowthlimit.h"
#include "foundation/annotationfiles/annotationfilecalls.h"
#include "foundation/swcmanager/swcgraph.h"
#include "metatestimpl.h"
#include "platform/messagebox.h"
#include "projectfileio/coordinateframe.h"
#include "projectfileio/dbiterator.h"
#include "projectfileio/project.h"
#include "projectfileio/projectio.h"
#include "projectfolderfixture.h"
#include "support/logcapture.h"
#include "support/messageboxrecorder.h"
#include "support/settingsscope.h"
#include "support/storecontents.h"
#include "support/testfiles.h"

namespace {

namespace fs = std::filesystem;
using AnnotationFiles::Call;
using AnnotationFiles::CallRecord;
using ProjectIO::CoordinateFrame;
using ProjectIO::Project;
using TestSupport::LogCapture;
using TestSupport::ShellQuote;
using Lists = std::vector<std::vector<glm::vec3>>;

// Text that a call naming an unregistered experiment is expected to log. The label tests and the
// test of refused calls all look for it, so a reworded message needs changing here alone.
const char* const k_unregistered = "Specified dbAccessor directory does not exist";

// Runs the script through the shell and turns its outcome into one string: "ok" for exit status 0,
// otherwise the status and the output. Comparing with "ok" therefore prints the script's own
// complaint when a check fails. The arguments are pasted in as they stand, so callers must quote
// the paths in them. Standard error is merged into the output, which is how a Python traceback
// gets into the message.
std::string RunOracle(const std::string& arguments) {
  std::string output;
  const int status = TestSupport::RunCommand(
      std::string(VOXMIRA_PYTHON) + " " +
          ShellQuote(std::string(VOXMIRA_TEST_SCRIPTS_DIR) + "/annotation_records_oracle.py") + " " + arguments +
          " 2>&1",
      &output);
  // On success the output is dropped, so whatever the script prints matters just when it exits
  // with a nonzero status.
  return status == 0 ? std::string("ok") : "exit " + std::to_string(status) + ":\n" + output;
}

// Stores the records of a fixture file written by the oracle.
void PutRecords(ProjectIO::DBAccessor database, const fs::path& file) {
  const std::string bytes = TestSupport::ReadFileBytes(file);
  std::size_t at = 0;
  // Cuts the next length-prefixed part out of the file: four bytes of length in the machine's byte
  // order, then that many bytes. A key of 5 bytes moves the position on by 9. The file must end
  // exactly behind a value, because the lengths are taken at their word.
  auto next = [&]() {
    std::int32_t length = 0;
    std::memcpy(&length, bytes.data() + at, 4);
    std::string part = bytes.substr(at + 4, static_cast<std::size_t>(length));
    at += 4 + static_cast<std::size_t>(length);
    return part;
  };
  while (at < bytes.size()) {
    // The key is read in a statement of its own because the file alternates key and value. With
    // both reads in one argument list, C++ would leave their order open and the two could be
    // swapped.
    const std::string key = next();
    // ASSERT needs a function returning void, and a failure here leaves just this helper: the
    // calling test goes on.
    ASSERT_TRUE(database.PutRaw(key, next())) << key;
  }
}

// Renders a coordinate frame as the JSON object that the script's specs carry. Nine significant
// digits are enough to bring a float back exactly, so rounding in the text cannot cause a
// difference between the script's numbers and the stored ones. Origin and units are written as the
// numbers of their enumerators.
std::string FrameJson(CoordinateFrame::Origin origin, CoordinateFrame::Units units, glm::vec3 voxel, glm::vec3 size) {
  char text[256];
  std::snprintf(text, sizeof(text), R"({"origin": %d, "units": %d, "voxel": [%.9g, %.9g, %.9g], "size": [%.9g, %.9g, %.9g]})",
                origin, units, voxel.x, voxel.y, voxel.z, size.x, size.y, size.z);
  return text;
}

// Renders the lists as nested JSON arrays. An empty list is kept as "[]", since the position of a
// list decides the colour of its points: for a list of one point, an empty one and another of one
// point, the last must still be at index 2.
std::string ListsJson(const Lists& lists) {
  std::string text = "[";
  for (std::size_t i = 0; i < lists.size(); ++i) {
    text += i == 0 ? "[" : ", [";
    for (std::size_t k = 0; k < lists[i].size(); ++k) {
      char point[128];
      // The separator is written in front of the points after the first, so no trailing comma
      // arises, which JSON would not accept.
      std::snprintf(point, sizeof(point), "%s[%.9g, %.9g, %.9g]", k == 0 ? "" : ", ", lists[i][k].x, lists[i][k].y,
                    lists[i][k].z);
      text += point;
    }
    text += "]";
  }
  return text + "]";
}

// Counts the notification boxes shown while it lives.
class NotificationCapture {
 public:
  // Puts a handler in place that notes each request and answers OK, so that a notification does
  // not wait for a person in the middle of a test.
  NotificationCapture() {
    // The handler holds a pointer to this object, which is why copying is ruled out and why the
    // destructor must take the handler away again. Setting a handler returns the one it replaces.
    m_saved = Platform::SetMessageBoxHandler([this](const Platform::MessageBoxRequest& request) {
      texts.push_back(request.title + ": " + ProjectFolderTesting::Trimmed(request.text));
      return Platform::k_answerOk;
    });
  }
  // Puts back the earlier handler. Captures that overlap must end in the reverse order of their
  // creation, or an outer one would be replaced by a handler whose object is gone.
  ~NotificationCapture() { Platform::SetMessageBoxHandler(m_saved); }
  NotificationCapture(const NotificationCapture&) = delete;
  NotificationCapture& operator=(const NotificationCapture&) = delete;
  // The boxes in the order shown, as "title: text" with the text trimmed, so that a test can
  // compare the whole vector and thereby also notice a box too many.
  std::vector<std::string> texts;

 private:
  // The handler in force before this object, kept for the destructor.
  Platform::MessageBoxHandler m_saved;
};

// Fixture for the tests that have the script read a project's archive. They share one pattern: a
// block opens the project and works on it, its end destroys the Project, and the checks on the
// archive come after that block. Moving a check into the block would have it look at an archive
// that does not yet hold the changes.
class AnnotationArchiveTest : public ProjectFolderTesting::ProjectFolderTest {
 protected:
  void SetUp() override {
    ProjectFolderTest::SetUp();
    // The results set on CallRecord are static and outlive a test. They are cleared both before
    // and after, so that a result forced by one test cannot make another pass.
    CallRecord::ClearResults();
  }
  void TearDown() override {
    CallRecord::ClearResults();
    ProjectFolderTest::TearDown();
  }
  // Writes a closed project to disk first and then opens it the ordinary way, so the tests start
  // from a project that came out of an archive.
  Project OpenFresh() {
    WriteClosedProject("annotations");
    return ProjectIO::OpenProject(ProjectPath());
  }
  fs::path File(const std::string& name) const { return m_dir.Path() / name; }
  // The oracle's fixture records of `experiment`, stored in the project.
  fs::path PutFixtures(Project& project, const std::string& experiment) {
    // The experiment's name is part of the file name, so fixtures for two experiments, such as "e"
    // and "keep", can lie side by side and be compared later.
    const fs::path file = File("fixtures_" + experiment + ".bin");
    // EXPECT instead of ASSERT, because the function returns a path and ASSERT works just in
    // functions returning void.
    EXPECT_EQ(RunOracle("fixtures " + experiment + " " + ShellQuote(file.string())), "ok");
    PutRecords(project.GetDBAccessor(), file);
    return file;
  }
  // Puts the archive's path between the command and the rest of the arguments. The rest is not
  // quoted here, so paths in it must be quoted already, as Spec does with the one it returns. Call
  // it once the Project has gone out of scope.
  std::string Check(const std::string& command, const std::string& rest) {
    return RunOracle(command + " " + ShellQuote(Archive().string()) + " " + rest);
  }
  // Writes the JSON into a file and hands back its quoted path, ready to be the last argument of
  // Check. This keeps the JSON itself away from the shell. A test that prepares several specs
  // before checking them must give each its own name, or the later one would overwrite the
  // earlier.
  std::string Spec(const std::string& name, const std::string& json) {
    const fs::path file = File(name);
    TestSupport::WriteFileBytes(file, json);
    return ShellQuote(file.string());
  }
};

// ---------------------------------------------------------------------------
// Counting and deleting

TEST_F(AnnotationArchiveTest, CountsOfPythonWrittenRecordsAndTheirDeletion) {
  // Declared outside the block because the check after closing needs it: the fixture file of
  // "keep" is handed to the script as the state which the deletions in "e" must not have touched.
  fs::path fixtures;
  {
    Project project = OpenFresh();
    project.AddExperiment("e");
    project.AddExperiment("keep");
    PutFixtures(project, "e");
    fixtures = PutFixtures(project, "keep");

    LogCapture log;
    // Whole records only: a counting point cut short and a trace, series or
    // vertex that does not decode are skipped, each with one warning.
    EXPECT_EQ(project.GetNumberOfCounts("e"), 3);
    // Asking for the number of points of "e" also makes it the current experiment. Calls without
    // an experiment argument, such as ImportCountLists, work on the current one, so this side
    // effect is part of the behaviour held here.
    EXPECT_EQ(project.GetCurrentExperiment(), "e");
    EXPECT_EQ(project.GetNumberOfTraces("e"), 10);  // 4 + 6 frames
    EXPECT_EQ(project.GetNumberOfOnionSeries("e"), 2);
    EXPECT_EQ(project.GetNumberOfMeasurements("e"), 5);  // 2 angles + 3 distances
    EXPECT_EQ(project.GetNumberOfSkeletonNodes("e"), 3);
    EXPECT_EQ(project.GetNumberOfMVDPoints("e"), 12);
    // One damaged record from each of five key families. A count of exactly 1 shows both that the
    // record was reported and that no second query above went over the same family and reported it
    // again.
    for (const char* key : {"e::countingPoints::8", "e::tracking::Blue", "e::tracking::Cyan", "e::multiTracking::2",
                            "e::swcVertices::4"}) {
      EXPECT_EQ(log.Count(std::string("W: The metadata record \"") + key + "\" is damaged"), 1u) << key << log.Text();
    }
    EXPECT_FALSE(log.Has("countingPoints::9")) << "an empty record is not damaged";

    EXPECT_EQ(project.GetMinROIPoint("e", 3), glm::vec3(1.5f, 2.5f, 3.5f));
    EXPECT_EQ(project.GetMaxROIPoint("e", 3), glm::vec3(4.5f, 5.5f, 6.5f));
    // A region that is not stored reads as the zero vector. The caller cannot tell this from a
    // region whose corner really lies at zero.
    EXPECT_EQ(project.GetMinROIPoint("e", 99), glm::vec3(0.0f));
    // Emptied so that the warning looked for next can come from nothing but the query for region
    // 4.
    log.Clear();
    EXPECT_EQ(project.GetMaxROIPoint("e", 4), glm::vec3(0.0f));
    EXPECT_TRUE(log.Has("W: The region record \"e::roiMeta::4\" holds 20 of its 28 bytes")) << log.Text();
    EXPECT_EQ(project.GetCutplanes("e"),
              (std::vector<glm::vec4>{glm::vec4(0, 0, 1, -0.25f), glm::vec4(1, 0, 0, 0.5f)}));
    EXPECT_TRUE(project.GetCutplanes("keep").size() == 2);
    // An experiment without any annotation gives zeros and an empty list, not an error, which sets
    // it apart from an experiment that is not registered.
    project.AddExperiment("bare");
    EXPECT_TRUE(project.GetCutplanes("bare").empty());
    EXPECT_EQ(project.GetNumberOfCounts("bare"), 0);
    EXPECT_EQ(project.GetNumberOfTraces("bare"), 0);
    EXPECT_EQ(project.GetNumberOfMeasurements("bare"), 0);

    // All deletions name "e". The counts of zero below show that they took effect at once in the
    // open store, and the count of "keep" shows that they stayed within the keys of the named
    // experiment.
    project.DeleteCounts("e");
    EXPECT_TRUE(project.DeleteOnionSeries("e"));
    EXPECT_TRUE(project.DeleteTraces("e"));
    project.DeleteMeasurements("e");
    EXPECT_TRUE(project.DeleteSkeletons("e"));
    EXPECT_TRUE(project.DeleteMultivariateData("e"));
    EXPECT_EQ(project.GetNumberOfCounts("e"), 0);
    EXPECT_EQ(project.GetNumberOfOnionSeries("e"), 0);
    EXPECT_EQ(project.GetNumberOfTraces("e"), 0);
    EXPECT_EQ(project.GetNumberOfMeasurements("e"), 0);
    EXPECT_EQ(project.GetNumberOfSkeletonNodes("e"), 0);
    EXPECT_EQ(project.GetNumberOfMVDPoints("e"), 0);
    EXPECT_EQ(project.GetNumberOfTraces("keep"), 10);
  }
  // Runs after the block, on the closed archive, so that the deletions are seen to have reached
  // the disk as well as the open store.
  EXPECT_EQ(Check("deleted", "e keep " + ShellQuote(fixtures.string())), "ok");
}

// ---------------------------------------------------------------------------
// Lists of counting points

struct CountListCase {
  // Serves three times: as the experiment's name, as the name of the spec file and as the label of
  // failures. It must therefore be unique among the cases.
  const char* name;
  // The position in the outer vector is the series and with it the colour of the points, so an
  // empty list still uses up a number.
  Lists lists;
  bool withFixtures;  // the experiment holds counting points already
  // The number of lists after which the import is expected to stop with a notification. Without a
  // value no box may appear, and the spec says null.
  std::optional<int> stop;
};

TEST_F(AnnotationArchiveTest, CountListsAreStoredAsTheModelSays) {
  const glm::vec3 voxel(0.5f, 0.5f, 2.0f);
  const glm::vec3 size(100.0f, 50.0f, 20.0f);
  Lists nine;
  // Nine lists of one point each, two more than the seven series that can be held. The x
  // coordinate equals the list's index, so each point shows which list it came from.
  for (int i = 0; i < 9; ++i) nine.push_back({glm::vec3(static_cast<float>(i), 1.0f, 2.0f)});
  const std::vector<CountListCase> cases = {
      {"twoNoneThree",
       {{glm::vec3(0.0f), glm::vec3(10.0f, 20.0f, 30.0f)}, {}, {glm::vec3(1, 2, 3), glm::vec3(-4, 5.5f, 6), glm::vec3(50, 25, 10)}},
       false,
       std::nullopt},
      {"nine", nine, false, 7},
      {"afterStoredPoints", {{glm::vec3(1, 1, 1)}, {glm::vec3(2, 2, 2), glm::vec3(3, 3, 3)}}, true, std::nullopt},
  };
  std::vector<std::string> specs;
  {
    Project project = OpenFresh();
    // The lambda is called on the spot, so the frame is complete, origin and units included,
    // before the project gets it.
    project.SetCoordinateFrame([&] {
      CoordinateFrame frame(voxel, size);
      frame.SetOrigin(CoordinateFrame::BottomLeft);
      frame.SetUnits(CoordinateFrame::PhysicalUnits);
      return frame;
    }());
    for (const CountListCase& c : cases) {
      project.AddExperiment(c.name);
      // The fixtures go in through their full keys, before the import, so that the import meets
      // stored points, a damaged record and an empty one.
      if (c.withFixtures) PutFixtures(project, c.name);
      // ImportCountLists takes no experiment name and works on the current one, so the selection
      // has to come before it.
      project.SetExperiment(c.name);
      // Created anew for each case, so that a box shown for "nine" cannot be counted against the
      // case that follows.
      NotificationCapture boxes;
      LogCapture log;
      // Holds for "nine" as well: stopping at the seventh list is reported by a box but still
      // counts as a successful import.
      EXPECT_TRUE(project.ImportCountLists(c.lists)) << c.name;
      EXPECT_TRUE(log.Has("I: loading: countingPoints")) << log.Text();
      if (c.stop) {
        EXPECT_EQ(boxes.texts, (std::vector<std::string>{
                                   "Notification: Currently Voxmira does not support more than 7 series of counting "
                                   "points."}));
      } else {
        EXPECT_TRUE(boxes.texts.empty()) << c.name;
      }
      // The string is spliced in behind "existing": and carries three members at once: the rows
      // already stored, the keys of the unusable records and the counter. With fixtures the
      // highest row starts with 7 and the counter is 8, one past it. Without them the lists are
      // empty and the counter is 0.
      const std::string existing =
          c.withFixtures ? "[[0, 0, 1, 2, 3], [1, 1, 4, 5, 6], [7, 2, 7, 8, 9]], \"damaged\": [8, 9], \"counter\": 8"
                         : "[], \"damaged\": [], \"counter\": 0";
      // The commands are collected while the project is open and run further down, once the
      // archive has been closed.
      specs.push_back(std::string(c.name) + " " +
                      Spec(std::string(c.name) + ".json",
                           "{\"lists\": " + ListsJson(c.lists) + ", \"frame\": " +
                               FrameJson(CoordinateFrame::BottomLeft, CoordinateFrame::PhysicalUnits, voxel, size) +
                               ", \"existing\": " + existing +
                               ", \"stop\": " + (c.stop ? std::to_string(*c.stop) : "null") + "}"));
    }
    // Nothing to import; the damaged record of the fixtures stays as it was.
    project.AddExperiment("none");
    project.SetExperiment("none");
    // An import without any list answers false and must not leave traces: the last two checks of
    // the test look for the total and the counter of "none" and expect neither key to exist.
    EXPECT_FALSE(project.ImportCountLists({}));
    // Every point of a 2, 0, 3 import, in order: ids 0 to 4, colours 0, 0,
    // 2, 2, 2.
    EXPECT_EQ(project.GetNumberOfCounts("twoNoneThree"), 5);
    // Three stored and three imported; the fixture's damaged record 8 and
    // empty record 9 keep their keys, and are not counted.
    EXPECT_EQ(project.GetNumberOfCounts("afterStoredPoints"), 6);
  }
  for (const std::string& spec : specs) EXPECT_EQ(Check("countlists", spec), "ok") << spec;
  EXPECT_EQ(Check("record", "none::m_count missing"), "ok");
  EXPECT_EQ(Check("record", "none::countUniqueID missing"), "ok");
}

// ---------------------------------------------------------------------------
// Labels

TEST_F(AnnotationArchiveTest, LabelsKeepOnePerTextAndNoneIsLostWithinASecond) {
  {
    Project project = OpenFresh();
    project.AddExperiment("e");
    PutFixtures(project, "e");
    // Made within one second: each takes a second of its own.
    EXPECT_TRUE(project.CreateLabel("e", "axon"));
    // Labels are keyed by a stamp that resolves whole seconds, so two labels made at the same
    // moment would share a key and the second would overwrite the first. If "axon" takes second t,
    // "soma" takes at least t+1 and "dendrite" at least t+2.
    EXPECT_TRUE(project.CreateLabel("e", "soma"));
    EXPECT_TRUE(project.CreateLabel("e", "dendrite"));
    // The same text again replaces its label.
    EXPECT_TRUE(project.CreateLabel("e", "soma"));
    // The list follows the keys, so new labels stand in the order of their stamps. "soma" was made
    // before "dendrite" but comes after it here, because making it again removed the earlier label
    // and gave the text a later stamp.
    EXPECT_EQ(project.GetLabels("e"),
              (std::vector<std::string>{"blanky", "old", "hello", "axon", "dendrite", "soma", "foreign"}));
    EXPECT_FALSE(project.DeleteLabel("e", "nobody"));
    // The stamp form, the stamp-and-text form, the blank form and a key of
    // neither form are deleted by their texts.
    EXPECT_TRUE(project.DeleteLabel("e", "old"));
    EXPECT_TRUE(project.DeleteLabel("e", "hello"));
    EXPECT_TRUE(project.DeleteLabel("e", "blanky"));
    EXPECT_TRUE(project.DeleteLabel("e", "foreign"));
    // The text was deleted a few lines above, so a second deletion finds nothing and answers
    // false, just as for a text that never existed.
    EXPECT_FALSE(project.DeleteLabel("e", "old"));
    EXPECT_TRUE(project.DeleteLabel("e", "axon"));
    EXPECT_TRUE(project.CreateLabel("e", "spine"));
    EXPECT_EQ(project.GetLabels("e"), (std::vector<std::string>{"dendrite", "soma", "spine"}));

    // Starts here so that the lines searched come from the two calls on "nope" and from nothing
    // before them.
    LogCapture log;
    EXPECT_FALSE(project.CreateLabel("nope", "x"));
    EXPECT_TRUE(project.GetLabels("nope").empty());
    EXPECT_TRUE(log.Has(k_unregistered));
  }
  EXPECT_EQ(Check("labels", "e " + Spec("labels.json", R"({"stamped": ["dendrite", "soma", "spine"], "others": {}})")),
            "ok");
}

// The label files through the project: the import defines each new text
// after the labels made before it (a key of stamp and text), the export
// writes them back in that order, and a refused text or file leaves the
// store as it was but for what was defined.
TEST_F(AnnotationArchiveTest, LabelFilesAreWrittenAndReadThroughTheProject) {
  Project project = OpenFresh();
  project.AddExperiment("e");
  project.AddExperiment("f");
  // The project stays open for the whole test, and the store is read through this accessor instead
  // of through the archive.
  ProjectIO::DBAccessor db = project.GetDBAccessor();
  ASSERT_TRUE(project.CreateLabel("e", "Soma"));
  const fs::path in = File("in.csv");
  // Seven fields or lines that come to three new labels. "Axon" appears twice and is defined once,
  // the blank line is passed over, and " Soma " loses its spaces and then matches the label
  // already made. Nucleus, Axon and Dendrite remain. The line ends are CRLF, which must not become
  // part of a text.
  TestSupport::WriteFileBytes(in, "Nucleus,Axon\r\nAxon\r\n\r\nDendrite\r\n Soma ,\r\n");
  ASSERT_TRUE(project.ImportLabelsCSV("e", in.string()));
  EXPECT_EQ(project.GetCurrentExperiment(), "e");
  const std::vector<std::string> labels = {"Soma", "Nucleus", "Axon", "Dendrite"};
  EXPECT_EQ(project.GetLabels("e"), labels);
  // CreateLabel's key is the stamp alone, the import's the stamp and text.
  std::vector<std::string> tails;
  // "e::labels::" is 1 + 2 + 6 + 2 = 11 characters long, so what is kept is the stamp and, for
  // imported labels, the text behind it.
  for (ProjectIO::DBIterator it(db, "e::labels::"); it.IsValid(); it.Next()) tails.push_back(it.GetKey().substr(11));
  ASSERT_EQ(tails.size(), 4u);
  // A stamp such as 2021-01-01T00:00:00Z has 20 characters, so a tail of exactly that length has
  // no text behind it.
  EXPECT_EQ(tails[0].size(), 20u) << tails[0];
  // Starts at 1 because the first key is CreateLabel's and ends with its stamp. Stamps of this
  // form sort as text in the order of time, so comparing the first 20 characters compares the
  // moments.
  for (std::size_t i = 1; i < 4; ++i) {
    EXPECT_EQ(tails[i].substr(20), labels[i]);
    EXPECT_LT(tails[i - 1].substr(0, 20), tails[i].substr(0, 20)) << "each stamped after the one before";
  }

  // Another experiment is selected so that the export must go by the name it is given and not by
  // the current selection.
  project.SetExperiment("default");
  const fs::path out = File("out.csv");
  ASSERT_TRUE(project.ExportLabelsCSV("e", out.string()));
  EXPECT_EQ(TestSupport::ReadFileBytes(out), "Soma,\nNucleus,\nAxon,\nDendrite,\n");
  // Taken after the export and not before it: the selection is stored too, and the snapshot must
  // not differ from the later state by a mere change of experiment.
  const std::map<std::string, std::string> exported = TestSupport::StoreContents(db);
  ASSERT_TRUE(project.ImportLabelsCSV("e", out.string()));
  // Importing a file of known texts must not even renew their stamps, or the keys would differ
  // from the snapshot.
  EXPECT_EQ(TestSupport::StoreContents(db), exported) << "nothing new";
  ASSERT_TRUE(project.ImportLabelsCSV("f", out.string()));
  EXPECT_EQ(project.GetLabels("f"), labels);

  // The longest text of "e": its placed labels' keys must fit 1,023 bytes
  // with four numbers of 47 characters ("%f" of -FLT_MAX) and "_", "_",
  // "_scale:".
  const std::size_t longest = 1023 - std::string("e::labelInstancesScaled::").size() - 4 * 47 - 9;
  // With the experiment "e" the sum is 1023 - 25 - 188 - 9 = 801 bytes, so this text of 802 is one
  // byte too long. A longer experiment name leaves less room for its labels.
  const std::string over(longest + 1, 'v');
  // The common end of two messages: CreateLabel and the CSV import put different words in front of
  // it but give the same lengths.
  const std::string refusal = " is " + std::to_string(longest + 1) + " bytes long; labels of the experiment \"e\" can be "
                              "at most " + std::to_string(longest) + " bytes, so it is not defined.";
  // The experiment is selected first (the selection is stored too).
  project.SetExperiment("e");
  {
    LogCapture log;
    const std::map<std::string, std::string> before = TestSupport::StoreContents(db);
    EXPECT_FALSE(project.CreateLabel("e", over));
    EXPECT_EQ(TestSupport::StoreContents(db), before);
    EXPECT_EQ(log.Count(refusal), 1u) << log.Text();
    // A text that is refused for its length is shortened in the message to its first 40 characters
    // and "...".
    EXPECT_TRUE(log.Has("E: CreateLabel: the label \"" + std::string(40, 'v') + "...\"" + refusal)) << log.Text();
  }
  // The other side of the limit: exactly 801 bytes are accepted. Together with the refusal of 802
  // this pins the bound from both sides.
  ASSERT_TRUE(project.CreateLabel("e", std::string(longest, 'w')));

  const fs::path bad = File("bad.csv");
  // The refused text stands between a new label and a known one. The import works through the
  // fields in order, so "Spine" is already defined when it stops, and that label is kept although
  // the call answers false.
  TestSupport::WriteFileBytes(bad, "Spine," + over + ",Soma\n");
  {
    LogCapture log;
    const std::map<std::string, std::string> before = TestSupport::StoreContents(db);
    EXPECT_FALSE(project.ImportLabelsCSV("e", bad.string()));
    EXPECT_TRUE(log.Has("E: The label file " + bad.string() + ": the label \"" + std::string(40, 'v') + "...\"" +
                        refusal))
        << log.Text();
    std::map<std::string, std::string> after = TestSupport::StoreContents(db);
    std::vector<std::string> added;
    for (const auto& [key, value] : after)
      if (before.count(key) == 0) added.push_back(key);
    // ASSERT, because the lines below take the first element.
    ASSERT_EQ(added.size(), 1u);
    EXPECT_EQ(added[0].substr(0, 11), "e::labels::");
    // 11 characters of prefix and 20 of stamp make 31, behind which the text begins.
    EXPECT_EQ(added[0].substr(31), "Spine");
    // The value is the text with its length in four bytes in front, 4 + 5 = 9 bytes. The size must
    // be given to the constructor, since it would otherwise stop at the first zero byte.
    EXPECT_EQ(after[added[0]], std::string("\x05\0\0\0Spine", 9));
    // With the new label taken out, the comparison covers all the rest of the store, including the
    // long label and the selection.
    after.erase(added[0]);
    EXPECT_EQ(after, before) << "byte for byte but for the new label";
  }
  EXPECT_EQ(project.GetLabels("e"),
            (std::vector<std::string>{"Soma", "Nucleus", "Axon", "Dendrite", std::string(longest, 'w'), "Spine"}));

  // Files that cannot be used and an experiment that is not there.
  project.SetExperiment("e");
  // Taken with "e" already selected, so that the calls on "e" below find the selection as it is in
  // the snapshot.
  const std::map<std::string, std::string> before = TestSupport::StoreContents(db);
  const fs::path missing = File("missing.csv");
  // Each entry pairs a call with the line it must log. The lambdas refer to the local variables,
  // so the table must be used within this test.
  const std::vector<std::pair<std::function<bool()>, std::string>> failures = {
      {[&] { return project.ImportLabelsCSV("e", missing.string()); },
       "E: The label file " + missing.string() + " cannot be opened (No such file or directory)."},
      {[&] { return project.ExportLabelsCSV("e", m_dir.Path().string()); },
       "E: The label file " + m_dir.Path().string() + " cannot be opened for writing (it is a folder)."},
      {[&] { return project.ImportLabelsCSV("nope", in.string()); }, k_unregistered},
      {[&] { return project.ExportLabelsCSV("nope", out.string()); }, k_unregistered},
  };
  for (const auto& [call, line] : failures) {
    LogCapture log;
    EXPECT_FALSE(call()) << line;
    EXPECT_TRUE(log.Has(line)) << log.Text();
  }
  EXPECT_EQ(TestSupport::StoreContents(db), before);
  // The export for an experiment that does not exist was given the path of this earlier export.
  // Its contents are unchanged, so the refusal came before the file was opened for writing.
  EXPECT_EQ(TestSupport::ReadFileBytes(out), "Soma,\nNucleus,\nAxon,\nDendrite,\n");
}

// ---------------------------------------------------------------------------
// Multivariate data

TEST_F(AnnotationArchiveTest, TheDataTableIsNamedOnlyWhenTheLoaderStoredIt) {
  fs::create_directories(m_dir.Path() / "tables");
  // A folder in front and a second dot in the name: the stored table name is to be "scan.final",
  // without the folder and without the last extension, but with the earlier dot.
  const fs::path table = m_dir.Path() / "tables" / "scan.final.csv";
  TestSupport::WriteFileBytes(table, "x,y,kind\n1.5,-2,a\n3,4,b");
  const fs::path narrow = File("two_columns.csv");
  TestSupport::WriteFileBytes(narrow, "x,y\n1,2");
  {
    Project project = OpenFresh();
    project.AddExperiment("e");
    EXPECT_TRUE(project.ImportMultivariateDataCSV("e", table.string()));
    EXPECT_EQ(project.GetNumberOfMVDPoints("e"), 2);
    // A file the loader refuses: false, and the stored table keeps its name.
    TestSupport::MessageBoxRecorder boxes;
    // Two columns are refused with one message box. The count below is still 2, so the table
    // loaded before survives the failed import.
    EXPECT_FALSE(project.ImportMultivariateDataCSV("e", narrow.string()));
    EXPECT_EQ(boxes.Texts().size(), 1u);
    EXPECT_EQ(project.GetNumberOfMVDPoints("e"), 2);
    // An experiment that never had a table. The checks on "refused" after closing can thus tell
    // whether a failed import leaves a name, a count or a record behind.
    project.AddExperiment("refused");
    EXPECT_FALSE(project.ImportMultivariateDataCSV("refused", narrow.string()));
    // A cell that does not convert: one line naming the file, nothing stored.
    const fs::path huge = File("huge.csv");
    // Forty nines are close to 10^40, beyond the largest float of about 3.4 x 10^38, so std::stof
    // throws. The exception must end in one logged line and a false answer and not reach the
    // caller.
    TestSupport::WriteFileBytes(huge, "a,b,c\n" + std::string(40, '9') + ",1,2");
    LogCapture log;
    EXPECT_FALSE(project.ImportMultivariateDataCSV("refused", huge.string()));
    EXPECT_EQ(log.Count("E: The data table " + huge.string() + " cannot be imported: stof"), 1u) << log.Text();
  }
  EXPECT_EQ(Check("record", "e::mvdName string scan.final"), "ok");
  EXPECT_EQ(Check("record", "e::mvdCount rawint 2"), "ok");
  // Three columns (float, float, text), the name, the codes, then each
  // column: name, values, max, min, distinct texts with their counters.
  const auto i32 = [](std::int32_t v) { return std::string(reinterpret_cast<const char*>(&v), 4); };
  const auto f32 = [](float v) { return std::string(reinterpret_cast<const char*>(&v), 4); };
  // Texts are stored with their length in front, so "x" takes 4 + 1 = 5 bytes.
  const auto text = [&](const std::string& t) { return i32(static_cast<std::int32_t>(t.size())) + t; };
  // The expected bytes, put together field by field. For the column y the values -2 and 4 are
  // followed by the maximum 4, the minimum -2 and a zero for no distinct texts. The text column
  // has its two texts in place of numbers, 1 and 0 as maximum and minimum, and then two distinct
  // texts with a counter of 0 each.
  const std::string record = i32(3) + text("scan.final") + i32(3) + i32(0) + i32(0) + i32(2) +
                             text("x") + i32(2) + f32(1.5f) + f32(3.0f) + f32(3.0f) + f32(1.5f) + i32(0) +
                             text("y") + i32(2) + f32(-2.0f) + f32(4.0f) + f32(4.0f) + f32(-2.0f) + i32(0) +
                             text("kind") + i32(2) + text("a") + text("b") + f32(1.0f) + f32(0.0f) + i32(2) +
                             text("a") + i32(0) + text("b") + i32(0);
  std::string hex;
  // The bytes are taken as unsigned because a negative char would give a negative index when
  // shifted. The byte 0xc0, which occurs in -2.0f, gives 12 and 0 and so "c0".
  for (const unsigned char c : record) {
    static const char* const k_digits = "0123456789abcdef";
    hex += k_digits[c >> 4];
    hex += k_digits[c & 15];
  }
  EXPECT_EQ(Check("record", "e::multivariateData::scan.final hex " + hex), "ok");
  EXPECT_EQ(Check("record", "refused::mvdName missing"), "ok");
  EXPECT_EQ(Check("record", "refused::mvdCount missing"), "ok");
  EXPECT_EQ(Check("record", "refused::multivariateData::huge missing"), "ok");
  // Deleting leaves none of the keys.
  {
    // Opened again from the archive, so the deletion works on a table that was read from disk and
    // not on what the import left in memory.
    Project project = ProjectIO::OpenProject(ProjectPath());
    EXPECT_TRUE(project.DeleteMultivariateData("e"));
    EXPECT_EQ(project.GetNumberOfMVDPoints("e"), 0);
  }
  EXPECT_EQ(Check("record", "e::mvdName missing"), "ok");
  EXPECT_EQ(Check("record", "e::mvdCount missing"), "ok");
  EXPECT_EQ(Check("record", "e::multivariateData::scan.final missing"), "ok");
}

// ---------------------------------------------------------------------------
// An experiment that is not registered

TEST_F(AnnotationArchiveTest, AnUnregisteredExperimentChangesNothing) {
  {
    Project project = OpenFresh();
    project.AddExperiment("e");
    PutFixtures(project, "e");
    // The selection is part of the store. It is made before the first dump, so that selecting "e"
    // again further down does not show up as a change.
    project.SetExperiment("e");
  }
  const std::string before = File("before.txt").string();
  // Without this first dump the comparison at the end would mean nothing, hence ASSERT.
  ASSERT_EQ(Check("dump", ShellQuote(before)), "ok");
  // Every manager would succeed: a refusal comes from the experiment.
  for (const char* operation :
       {"SWCManager::DumpHOC", "SWCManager::DumpSWC", "SWCManager::DumpCSV",
        "SWCManager::DumpAdjListCSV", "SWCManager::DumpPositionsCSV"}) {
    CallRecord::SetResult(operation, true);
  }
  {
    Project project = ProjectIO::OpenProject(ProjectPath());
    project.SetExperiment("e");
    // Empties the list of calls noted so far but is not ClearResults: the results forced to true
    // above must stay in force for the calls below.
    CallRecord::Clear();
    LogCapture log;
    // No such file exists. The imports are therefore handed a missing file and the exports a path
    // they could create, and the check at the end of the block shows that none of them did.
    const std::string file = File("out.csv").string();
    const glm::vec3 zero(0.0f);
    EXPECT_EQ(project.GetCutplanes("nope").size(), 0u);
    EXPECT_EQ(project.GetNumberOfCounts("nope"), 0);
    project.DeleteCounts("nope");
    EXPECT_FALSE(project.ExportCountJSON("nope", file));
    EXPECT_FALSE(project.ExportCountCSV("nope", file));
    EXPECT_FALSE(project.ImportCountJSON("nope", file));
    EXPECT_FALSE(project.ImportCountCSV("nope", file));
    EXPECT_FALSE(project.ImportCountCSVFromVaa3D("nope", file, zero));
    EXPECT_FALSE(project.ExportOnionSeriesCSV("nope", file));
    EXPECT_FALSE(project.ImportOnionSeriesCSV("nope", file));
    EXPECT_EQ(project.GetNumberOfOnionSeries("nope"), 0);
    EXPECT_FALSE(project.DeleteOnionSeries("nope"));
    EXPECT_FALSE(project.AddOnionSeries("nope", {{0, zero}}));
    EXPECT_EQ(project.GetNumberOfTraces("nope"), 0);
    EXPECT_FALSE(project.DeleteTraces("nope"));
    EXPECT_FALSE(project.ExportTraceJSON("nope", file));
    EXPECT_FALSE(project.ExportTraceCSV("nope", file));
    EXPECT_FALSE(project.ImportTraceJSON("nope", file));
    EXPECT_FALSE(project.ImportTraceCSV("nope", file));
    EXPECT_EQ(project.GetNumberOfMeasurements("nope"), 0);
    project.DeleteMeasurements("nope");
    EXPECT_FALSE(project.ExportMeasurementJSON("nope", file));
    EXPECT_FALSE(project.ExportMeasurementCSV("nope", file));
    EXPECT_FALSE(project.ImportMeasurementJSON("nope", file));
    EXPECT_FALSE(project.ImportMeasurementCSV("nope", file));
    EXPECT_EQ(project.GetNumberOfSkeletonNodes("nope"), 0);
    EXPECT_FALSE(project.DeleteSkeletons("nope"));
    EXPECT_FALSE(project.ExportSkeletonHOC("nope", file));
    EXPECT_FALSE(project.ExportSkeletonSWC("nope", file));
    EXPECT_FALSE(project.ExportSkeletonCSV("nope", file));
    EXPECT_FALSE(project.ExportAdjacencyListCSV("nope", file));
    EXPECT_FALSE(project.ImportSkeletonSWC("nope", {file}));
    EXPECT_FALSE(project.ImportSkeletonHOC("nope", {file}));
    EXPECT_FALSE(project.ImportSkeletonSWCFromVaa3D("nope", file, zero));
    EXPECT_FALSE(project.CreateLabel("nope", "x"));
    EXPECT_FALSE(project.DeleteLabel("nope", "old"));
    EXPECT_TRUE(project.GetLabels("nope").empty());
    EXPECT_FALSE(project.ImportLabelsCSV("nope", file));
    EXPECT_FALSE(project.ExportLabelsCSV("nope", file));
    EXPECT_EQ(project.GetNumberOfMVDPoints("nope"), 0);
    EXPECT_FALSE(project.ImportMultivariateDataCSV("nope", file));
    EXPECT_FALSE(project.DeleteMultivariateData("nope"));
    EXPECT_EQ(project.GetMinROIPoint("nope", 3), zero);
    EXPECT_EQ(project.GetMaxROIPoint("nope", 3), zero);
    // A refused call must not move the selection, in contrast to a successful one, which selects
    // the experiment it names.
    EXPECT_EQ(project.GetCurrentExperiment(), "e");
    EXPECT_TRUE(CallRecord::Entries().empty()) << "no manager was asked";
    // There are 44 calls on "nope" above, so a bound of 45 means that at least one of them reports
    // more than once. When calls are added or taken away here, the bound has to be looked at
    // again.
    EXPECT_GE(log.Count(k_unregistered), 45u);
    EXPECT_FALSE(fs::exists(file));
  }
  const std::string after = File("after.txt").string();
  ASSERT_EQ(Check("dump", ShellQuote(after)), "ok");
  // Compares the two dumps byte for byte, so a changed value shows just as an added or missing key
  // does.
  EXPECT_EQ(TestSupport::ReadFileBytes(after), TestSupport::ReadFileBytes(before));
}

// Records from other people's projects, cut short or lying about their
// counts, read as missing with one warning each; nothing throws.
TEST_F(MetaFixture, DamagedRecordsReadAsMissing) {
  Project project(m_impl);
  project.AddExperiment("e");
  // Packs whole 32-bit words and keeps the first bytes of them. The second argument is thus the
  // record's final length, and one that is not a multiple of four cuts through the last word.
  auto raw = [](std::initializer_list<std::int32_t> words, std::size_t cut) {
    std::string bytes(words.size() * 4, '\0');
    std::memcpy(bytes.data(), words.begin(), bytes.size());
    return bytes.substr(0, cut);
  };
  struct Case {
    const char* key;
    std::string value;
    // Answers true when the reader treats the record as not there. For most families that is an
    // empty list or a zero, and for the deletion of a label it is a refusal.
    std::function<bool(Project&)> readsAsMissing;
    // Whether reading the record must log a line. Two of the records that are read without a
    // warning are plain counters cut short.
    bool warns;
  };
  // The records either claim more than they hold or end too early. The first list of cut planes
  // claims 1000 planes in 8 remaining bytes, and the label claims 50 bytes of text and has 4. The
  // series claims two points, which need 16 + 2 * 16 = 48 bytes, and has 32. Others lack a single
  // byte: 27 of 28 for a region, 19 of 20 for a counting point and 40 of 41 for a vertex.
  const std::vector<Case> cases = {
      {"e::cutPlaneList", raw({1000, 0, 0}, 12), [](Project& p) { return p.GetCutplanes("e").empty(); }, true},
      {"e::cutPlaneList", raw({1, 0, 0}, 10), [](Project& p) { return p.GetCutplanes("e").empty(); }, true},
      {"e::labels::2021-01-01T00:00:00Z", raw({50, 0}, 8), [](Project& p) { return p.GetLabels("e").empty(); }, true},
      {"e::labels::2021-01-01T00:00:00Z", raw({50, 0}, 8), [](Project& p) { return !p.DeleteLabel("e", ""); }, false},
      {"e::numberOfAngles", raw({7}, 2), [](Project& p) { return p.GetNumberOfMeasurements("e") == 0; }, false},
      {"e::mvdCount", raw({7}, 3), [](Project& p) { return p.GetNumberOfMVDPoints("e") == 0; }, false},
      {"e::roiMeta::1", raw({1, 0, 0, 0, 0, 0, 0}, 27),
       [](Project& p) { return p.GetMaxROIPoint("e", 1) == glm::vec3(0.0f); }, true},
      {"e::countingPoints::1", raw({0, 0, 0, 0, 0}, 19), [](Project& p) { return p.GetNumberOfCounts("e") == 0; }, true},
      {"e::swcVertices::1", std::string(40, '\0'), [](Project& p) { return p.GetNumberOfSkeletonNodes("e") == 0; },
       true},
      {"e::multiTracking::1", raw({0, 0, 0, 2, 1, 0, 0, 0}, 32),
       [](Project& p) { return p.GetNumberOfOnionSeries("e") == 0; }, true},
  };
  for (const Case& c : cases) {
    ASSERT_TRUE(Db().PutRaw(c.key, c.value));
    LogCapture log;
    EXPECT_TRUE(c.readsAsMissing(project)) << c.key;
    // Adds up warnings and errors, so that a second line of either kind fails the case.
    EXPECT_EQ(log.Count("W: ") + log.Count("E: "), c.warns ? 1u : 0u) << c.key << "\n" << log.Text();
    // Replaces the damaged record by an empty one, which is not reported as damaged, so it cannot
    // add a warning to the cases after it.
    ASSERT_TRUE(Db().PutRaw(c.key, ""));
  }

  // Counters from elsewhere that would overflow an int when added.
  ASSERT_TRUE(Db().PutRaw("e::numberOfAngles", raw({INT_MAX}, 4)));
  ASSERT_TRUE(Db().PutRaw("e::numberOfMeasurements", raw({5}, 4)));
  // The sum is held at INT_MAX. A plain addition of 5 would overflow a signed int, which C++
  // leaves undefined.
  EXPECT_EQ(project.GetNumberOfMeasurements("e"), INT_MAX);

  // A trace of six frames cut at every length: never counted until whole.
  std::string trace = raw({3}, 4) + "Red" + raw({6}, 4);
  // Six frames of 16 bytes each behind 4 + 3 + 4 bytes of name and count give 107 bytes in all, so
  // the loop below tries each length from 0 to 106.
  for (std::uint32_t frame = 0; frame < 6; ++frame) trace += raw({static_cast<std::int32_t>(frame), 0, 0, 0}, 16);
  for (std::size_t cut = 0; cut < trace.size(); ++cut) {
    ASSERT_TRUE(Db().PutRaw("e::tracking::Red", trace.substr(0, cut)));
    LogCapture log;
    EXPECT_EQ(project.GetNumberOfTraces("e"), 0) << cut;
    // Cut at 0 the record is empty, which counts as no record and gives no warning. From one byte
    // on it is damaged.
    EXPECT_EQ(log.Count("W: The metadata record \"e::tracking::Red\" is damaged"), cut == 0 ? 0u : 1u) << cut;
  }
  ASSERT_TRUE(Db().PutRaw("e::tracking::Red", trace));
  EXPECT_EQ(project.GetNumberOfTraces("e"), 6);
  // Frames out of order, one repeated: a trace holds one point per frame.
  std::string unordered = raw({3}, 4) + "Red" + raw({3}, 4);
  // Three points are stored, but frame 5 comes twice, so two distinct frames remain and the count
  // is 2 and not 3.
  for (std::int32_t frame : {5, 2, 5}) unordered += raw({frame, 0, 0, 0}, 16);
  ASSERT_TRUE(Db().PutRaw("e::tracking::Red", unordered));
  EXPECT_EQ(project.GetNumberOfTraces("e"), 2);
}

// A write that fails stops the import with false, and the counter never
// lags behind a stored point, so no id is handed out twice.
TEST_F(MetaFixture, ACountListImportWhoseWritesFailStopsAndKeepsItsCounterAhead) {
  Project project(m_impl);
  project.AddExperiment("e");
  project.SetExperiment("e");
  Lists lists(3);
  // Deals 3000 points out to three lists in turn, 1000 to each. Their records of 20 bytes come to
  // 60,000 bytes of values, enough to run into the growth limit part of the way through.
  for (int i = 0; i < 3000; ++i) lists[i % 3].push_back(glm::vec3(static_cast<float>(i)));
  LogCapture log;
  {
    // The inner block lifts the limit again before the store is read below, so those reads work on
    // a database under ordinary conditions.
    const DatabaseGrowthLimit limit(m_temp.Path() / ".brain_meta", 4000);
    EXPECT_FALSE(project.ImportCountLists(lists));
  }
  EXPECT_TRUE(log.Has("could not be written")) << log.Text();
  // This key has no experiment prefix and is looked up in the current experiment, whereas the
  // iterator below needs the full key. The default of -1 would make the comparison of ids fail if
  // the counter were missing.
  const int counter = Db().GetValue<int>("countUniqueID", -1);
  std::size_t stored = 0;
  for (ProjectIO::DBIterator it(Db(), "e::countingPoints::"); it.IsValid(); it.Next()) {
    const VF::FileHandle value = it.GetValueStream();
    ASSERT_EQ(value.GetSize(), 20u) << it.GetKey();
    std::int32_t id = 0;
    // The id is the last of the record's 20 bytes' worth of fields, behind 12 bytes of position
    // and 4 of colour.
    std::memcpy(&id, value.GetPointerConst() + 16, 4);
    // The rule under test: an id in use must be below the counter. If a point were stored before
    // its counter, a failure between the two writes would let the next import give the same id
    // again and overwrite the point.
    EXPECT_LT(id, counter) << it.GetKey();
    EXPECT_EQ(it.GetKey(), "e::countingPoints::" + std::to_string(id));
    ++stored;
  }
  // Confirms that the limit really cut the import short. If all 3000 points had been stored, the
  // checks above would say nothing about a failed write.
  EXPECT_LT(stored, 3000u);
  std::string ignored;
  EXPECT_FALSE(Db().GetRaw("e::m_count", ignored)) << "the totals of a stopped import are not stored";
}

// ---------------------------------------------------------------------------
// Imports and exports through the managers

// A graph handed over whole reaches the current experiment's store in the
// store's units, converted from the project's frame.
TEST_F(AnnotationArchiveTest, AGraphIsStoredInTheCurrentExperimentThroughTheFrame) {
  const glm::vec3 voxel(0.5f, 1.0f, 2.0f);
  const glm::vec3 size(64.0f, 32.0f, 16.0f);
  {
    Project project = OpenFresh();
    CoordinateFrame frame(voxel, size);
    frame.SetOrigin(CoordinateFrame::BottomLeft);
    frame.SetUnits(CoordinateFrame::PhysicalUnits);
    project.SetCoordinateFrame(frame);
    project.AddExperiment("e2");
    project.SetExperiment("e2");
    SWCP::Graph graph;
    graph.rootIDs = {1};
    // A vertex is given by id, type, position and radius, in the order in which the spec below
    // repeats the numbers.
    graph.vertices = {SWCP::Vertex(1, 1, 0.0, 0.0, 0.0, 1.0f), SWCP::Vertex(2, 3, 1.0, 2.0, 3.0, 0.5f)};
    graph.edges = {SWCP::Edge(1, 2)};
    CallRecord::Clear();
    EXPECT_TRUE(project.ImportSWCGraph(graph));
    EXPECT_TRUE(CallRecord::Entries().empty()) << "nothing answered through the call record";
  }
  // The spec holds the vertices as they were handed to the project together with the frame, so the
  // conversion into the store's units is left to the script and not taken from the code under
  // test.
  EXPECT_EQ(Check("skeleton", "e2 " + Spec("graph.json",
                                           "{\"frame\": " +
                                               FrameJson(CoordinateFrame::BottomLeft, CoordinateFrame::PhysicalUnits,
                                                         voxel, size) +
                                               ", \"vertices\": [[1, 1, 0, 0, 0, 1], [2, 3, 1, 2, 3, 0.5]], "
                                               "\"edges\": [[1, 2]]}")),
            "ok");
}

// Fixture for the tests that look straight into the open store through Db() instead of going
// through a closed archive. The forced results and the noted calls are both cleared first, because
// most of these tests end by requiring that no call was noted.
class AnnotationDelegationTest : public MetaFixture {
 protected:
  void SetUp() override {
    MetaFixture::SetUp();
    CallRecord::ClearResults();
    CallRecord::Clear();
  }
  void TearDown() override { CallRecord::ClearResults(); }

  // A project with the experiment "e2" and a corner-and-voxels frame of
  // voxel size (0.5, 1, 2) over 64 x 32 x 16 voxels.
  Project FramedProject() {
    // Four times this block on each axis gives 64 x 32 x 16, the same size as the frame's. The
    // Vaa3D markers are measured against that size.
    m_impl->pyramidHeight = 2;
    m_impl->blockSize = glm::ivec3(16, 8, 4);
    Project project(m_impl);
    project.AddExperiment("e2");
    project.SetCoordinateFrame(Frame());
    return project;
  }
  // Builds the frame afresh for whoever asks. Its origin is a corner and its unit the voxel, while
  // the store counts from the centre, so storing a position takes off half the size: (33.5, 15,
  // 9.25) - (32, 16, 8) = (1.5, -1, 1.25).
  static CoordinateFrame Frame() {
    CoordinateFrame frame(glm::vec3(0.5f, 1.0f, 2.0f), glm::vec3(64.0f, 32.0f, 16.0f));
    frame.SetOrigin(CoordinateFrame::BottomLeft);
    frame.SetUnits(CoordinateFrame::Voxels);
    return frame;
  }
};

// The skeleton imports replace the experiment's stored skeleton in the
// project's frame, and a refused one leaves the whole store as it was.
TEST_F(AnnotationArchiveTest, SkeletonImportsReplaceTheExperimentsStoredSkeletonThroughTheFrame) {
  const glm::vec3 voxel(0.5f, 1.0f, 2.0f);
  const glm::vec3 size(64.0f, 32.0f, 16.0f);
  const fs::path first = File("first.swc");
  const fs::path second = File("second.swc");
  const fs::path typo = File("typo.swc");
  const fs::path vaa3d = File("vaa3d.swc");
  // The offset line applies to all points of the file: (0, 0, 0) becomes (10, 20, 30) and (1, 2,
  // 3) becomes (11, 22, 33).
  TestSupport::WriteFileBytes(first, "# OFFSET 10 20 30\n1 1 0 0 0 1 -1\n2 3 1 2 3 0.5 1\n");
  // Uses the ids 1 and 2 again. Imported together with the first file, its points must be
  // renumbered to 3 and 4 and its edge with them, or they would overwrite the first file's.
  TestSupport::WriteFileBytes(second, "1 1 5 5 5 2 -1\n2 3 6 6 6 1 1\n");
  TestSupport::WriteFileBytes(typo, "1 1 5 5 5 2 -1\n2 3 6 y6 6 1 1\n");
  TestSupport::WriteFileBytes(vaa3d, "#vaa3d\n0 1 0 0 0 1 -1\n1 3 100 200 50 2 0\n");
  CoordinateFrame frame(voxel, size);
  frame.SetOrigin(CoordinateFrame::BottomLeft);
  frame.SetUnits(CoordinateFrame::Voxels);
  {
    Project project = OpenFresh();
    project.SetCoordinateFrame(frame);
    project.AddExperiment("e2");
    // Another experiment is current, so the import has to select "e2" by itself, as is checked
    // below.
    project.SetExperiment("default");
    // The voxel size kept in the store, as distinct from the one in the frame. The Vaa3D import
    // further down depends on it.
    project.GetDBAccessor().PutValue<glm::vec3>("voxelSize", voxel);
    // A vertex and, below it, an edge of an older skeleton under ids that the files do not use. An
    // import that merely wrote its own points would leave them behind, and the check would find
    // more than four vertices and two edges.
    ASSERT_TRUE(project.GetDBAccessor().PutRaw("e2::swcVertices::99", std::string(41, '\0')));
    ASSERT_TRUE(project.GetDBAccessor().PutRaw("e2::edge::98-99", std::string(16, '\0')));
    CallRecord::Clear();
    EXPECT_TRUE(project.ImportSkeletonSWC("e2", {first.string(), second.string()}));
    EXPECT_EQ(project.GetCurrentExperiment(), "e2");
    EXPECT_TRUE(CallRecord::Entries().empty()) << "nothing answered through the call record";
  }
  const std::string swcFrame = FrameJson(CoordinateFrame::BottomLeft, CoordinateFrame::Voxels, voxel, size);
  EXPECT_EQ(Check("skeleton", "e2 " + Spec("swc.json", "{\"frame\": " + swcFrame +
                                                           ", \"vertices\": [[1, 1, 10, 20, 30, 1], [2, 3, 11, 22, 33,"
                                                           " 0.5], [3, 1, 5, 5, 5, 2], [4, 3, 6, 6, 6, 1]], "
                                                           "\"edges\": [[1, 2], [3, 4]]}")),
            "ok");

  const std::string before = File("before.txt").string();
  ASSERT_EQ(Check("dump", ShellQuote(before)), "ok");
  {
    Project project = ProjectIO::OpenProject(ProjectPath());
    project.SetCoordinateFrame(frame);
    LogCapture log;
    // The first file is good and the second is not. Nothing of the good one may be stored, so the
    // files must all have been read before the old skeleton is replaced.
    EXPECT_FALSE(project.ImportSkeletonSWC("e2", {first.string(), typo.string()}));
    EXPECT_TRUE(log.Has(typo.string() + ", line 2: the y field \"y6\" is not a number")) << log.Text();
    EXPECT_FALSE(project.ImportSkeletonSWC("e2", {first.string(), File("missing.swc").string()}));
    EXPECT_TRUE(log.Has("missing.swc cannot be opened")) << log.Text();
  }
  const std::string after = File("after.txt").string();
  ASSERT_EQ(Check("dump", ShellQuote(after)), "ok");
  EXPECT_EQ(TestSupport::ReadFileBytes(after), TestSupport::ReadFileBytes(before));

  // Vaa3D: against the volume size given, in the store's voxel size; the
  // project's frame plays no part.
  {
    Project project = ProjectIO::OpenProject(ProjectPath());
    // Each axis is divided by the voxel size and set against half the given volume, with y turned
    // round. For (100, 200, 50): x = 100 / 0.5 - 50 = 150, y = 100 - 200 / 1 = -100 and z = 50 / 2
    // - 25 = 0.
    EXPECT_TRUE(project.ImportSkeletonSWCFromVaa3D("e2", vaa3d.string(), glm::vec3(100.0f, 200.0f, 50.0f)));
  }
  // A radius has no axis, so it is scaled by the mean of the three voxel sizes: (0.5 + 1 + 2) / 3
  // is about 1.167, which turns the radii 1 and 2 into about 0.857 and 1.714.
  const float mean = (voxel.x + voxel.y + voxel.z) / 3.0f;
  char vertices[256];
  std::snprintf(vertices, sizeof vertices, "[[0, 1, -50, 100, -25, %.9g], [1, 3, 150, -100, 0, %.9g]]",
                static_cast<double>(1.0f / mean), static_cast<double>(2.0f / mean));
  // A centred frame in voxels of size 1 leaves positions as they are. The numbers in the spec are
  // already those of the store, so the script must not convert them a second time.
  const std::string identity = FrameJson(CoordinateFrame::Center, CoordinateFrame::Voxels, glm::vec3(1.0f), size);
  EXPECT_EQ(Check("skeleton", "e2 " + Spec("vaa3d.json", "{\"frame\": " + identity + ", \"vertices\": " +
                                                             vertices + ", \"edges\": [[0, 1]]}")),
            "ok");

  // NEURON scripts: sections in reverse reading order, points numbered
  // from 0, radius half the diameter, and where each point's section is.
  const fs::path hoc = File("skeleton.hoc");
  // The first section gives the points 0 and 1 and the second the point 2. The connect line joins
  // the start of the second section to the end of the first, hence the edge from 1 to 2. The last
  // argument of each point is a diameter, so 4 and 2 become the radii 2 and 1.
  TestSupport::WriteFileBytes(hoc,
                              "create sections[2]\nsections[0] {\n\tpt3dadd(1, 2, 3, 4)\n\tpt3dadd(5, 6, 7, 2)\n}\n"
                              "connect sections[1](0), sections[0](1)\nsections[1] {\n\tpt3dadd(7, 8, 9, 2)\n}\n");
  {
    TestSupport::SettingsScope settings;
    settings.SetString("swcTypes", "0:Undefined;1:Soma;2:Axon;3:Basal Dendrite;4:Apical Dendrite");
    Project project = ProjectIO::OpenProject(ProjectPath());
    project.SetCoordinateFrame(frame);
    LogCapture log;
    EXPECT_TRUE(project.ImportSkeletonHOC("e2", {hoc.string()})) << log.Text();
  }
  EXPECT_EQ(Check("skeleton", "e2 " + Spec("hoc.json", "{\"frame\": " + swcFrame +
                                                           ", \"vertices\": [[2, 0, 7, 8, 9, 1], [0, 0, 1, 2, 3, 2],"
                                                           " [1, 0, 5, 6, 7, 1]], \"edges\": [[1, 2], [0, 1]]}")),
            "ok");
  EXPECT_EQ(Check("record", "e2::sectionMapping::2-1 hex 020000000000000001000000"), "ok");
  EXPECT_EQ(Check("record", "e2::sectionMapping::1-0 hex 010000000000000000000000"), "ok");
}

// The counting points' files are read and written by the manager itself:
// through the project, in its frame, against the padded size for Vaa3D.
TEST_F(AnnotationDelegationTest, CountingFilesAreWrittenAndReadThroughTheProject) {
  Project project = FramedProject();
  const CoordinateFrame frame = Frame();
  Db().PutValue<glm::vec3>("voxelSize", glm::vec3(0.5f, 1.0f, 2.0f));
  // Data of a proofreading session that refers to the old points. The import has to remove it,
  // which is checked below. Its contents play no part, so zeros will do.
  ASSERT_TRUE(Db().PutRaw("e2::proofSession", std::string(108, '\0')));
  // The stored point: three floats (voxels, centre-relative), colour, id.
  auto stored = [&](int id) {
    std::string bytes;
    // A record of the wrong size is reported as "none" just like a missing one, so the comparisons
    // below also hold the size of 20 bytes.
    if (!Db().GetRaw("e2::countingPoints::" + std::to_string(id), bytes) || bytes.size() != 20) return std::string("none");
    float xyz[3];
    std::int32_t ints[2];
    std::memcpy(xyz, bytes.data(), 12);
    std::memcpy(ints, bytes.data() + 12, 8);
    char text[96];
    std::snprintf(text, sizeof(text), "%g %g %g %d %d", xyz[0], xyz[1], xyz[2], ints[0], ints[1]);
    return std::string(text);
  };
  const fs::path in = m_temp.Path() / "in.csv";
  TestSupport::WriteFileBytes(in, "color,x,y,z\r\nRed,32,16,8\r\nBlue,33.5,15,9.25\r\n");
  ASSERT_TRUE(project.ImportCountCSV("e2", in.string()));
  EXPECT_EQ(project.GetCurrentExperiment(), "e2");
  EXPECT_EQ(project.GetNumberOfCounts("e2"), 2);
  EXPECT_EQ(stored(0), "0 0 0 0 0");
  // Half the size, (32, 16, 8), is taken off (33.5, 15, 9.25). Blue is stored as colour 5, and the
  // second row gets id 1.
  EXPECT_EQ(stored(1), "1.5 -1 1.25 5 1");
  std::string ignored;
  EXPECT_FALSE(Db().GetRaw("e2::proofSession", ignored));
  EXPECT_EQ(Db().GetValue<int>("countUniqueID", -1), 2);

  const fs::path out = m_temp.Path() / "out.csv";
  // The export is given its experiment by name while another one is current.
  project.SetExperiment("default");
  ASSERT_TRUE(project.ExportCountCSV("e2", out.string()));
  EXPECT_EQ(TestSupport::ReadFileBytes(out), "color,x,y,z\nRed,32.000000,16.000000,8.000000\n"
                                             "Blue,33.500000,15.000000,9.250000\n");
  const fs::path json = m_temp.Path() / "out.json";
  ASSERT_TRUE(project.ExportCountJSON("e2", json.string()));
  EXPECT_NE(TestSupport::ReadFileBytes(json).find("\"x\" : 33.5,"), std::string::npos);
  ASSERT_TRUE(project.ImportCountJSON("e2", json.string()));
  // The points come back under the same ids with the same values, so the way out through the frame
  // and the way in cancel each other.
  EXPECT_EQ(stored(0), "0 0 0 0 0");
  EXPECT_EQ(stored(1), "1.5 -1 1.25 5 1");

  // A refused file changes nothing.
  TestSupport::WriteFileBytes(in, "color,x,y,z\nRed,1,2,3\nRed,abc,2,3\n");
  {
    LogCapture log;
    // The first data row is valid and the fault is in the second, so an import that stored rows
    // while reading would show a changed count here.
    EXPECT_FALSE(project.ImportCountCSV("e2", in.string()));
    EXPECT_TRUE(log.Has("E: The counting points file " + in.string() + ", line 3: the x field \"abc\" is not a number"))
        << log.Text();
  }
  EXPECT_EQ(project.GetNumberOfCounts("e2"), 2);

  // Vaa3D markers: corner voxels with y the other way, against (64, 32, 16).
  const fs::path markers = m_temp.Path() / "v.marker";
  // Corner voxels against (64, 32, 16): x = 10 - 32 = -22, y = 16 - 20 = -4 because y runs the
  // other way, and z = 4 - 8 = -4. The coordinates are used as written, without taking off 1.
  TestSupport::WriteFileBytes(markers, "##x,y,z,radius,shape,name,comment,r,g,b\n10,20,4,0,1,n,c,255,0,0\n");
  ASSERT_TRUE(project.ImportCountCSVFromVaa3D("e2", markers.string(), glm::vec3(1.0f)));
  EXPECT_EQ(project.GetNumberOfCounts("e2"), 1);
  EXPECT_EQ(stored(0), "-22 -4 -4 0 0");
  // The import replaced two points by one, which got id 0, yet the counter is not set back to 1.
  EXPECT_EQ(Db().GetValue<int>("countUniqueID", -1), 2) << "the counter stays ahead";
  EXPECT_TRUE(CallRecord::Entries().empty()) << "nothing answered through the call record";
}

// The tracking series' files and an added series are read and written by
// the manager itself, through the project and in its frame (corner origin,
// voxels, voxel size (0.5, 1, 2) over 64 x 32 x 16); the import replaces
// the experiment's series in one write.
TEST_F(AnnotationDelegationTest, OnionSeriesFilesAreWrittenAndReadThroughTheProject) {
  Project project = FramedProject();
  Db().PutValue<glm::vec3>("voxelSize", glm::vec3(0.5f, 1.0f, 2.0f));
  // The stored series: its colour, then each point's frame and voxel
  // position (centre-relative).
  auto stored = [&](int id) {
    std::string bytes;
    if (!Db().GetRaw("e2::multiTracking::" + std::to_string(id), bytes)) return std::string("none");
    // The point count starts at -1, so a record too short for its 16-byte head is reported as
    // damaged and is not mistaken for a series without points.
    std::int32_t head[4] = {0, 0, 0, -1};
    if (bytes.size() >= 16) std::memcpy(head, bytes.data(), 16);
    // A record must hold exactly its head and 16 bytes for each point. Two points make 48 bytes,
    // and neither a missing nor a spare byte is accepted.
    if (head[3] < 0 || bytes.size() != 16 + 16 * static_cast<std::size_t>(head[3])) return std::string("damaged");
    char text[96];
    std::snprintf(text, sizeof(text), "%d %d %d", head[0], head[1], head[2]);
    std::string out = text;
    for (std::size_t i = 0; i < static_cast<std::size_t>(head[3]); ++i) {
      std::int32_t frame = 0;
      float xyz[3];
      std::memcpy(&frame, bytes.data() + 16 + 16 * i, 4);
      std::memcpy(xyz, bytes.data() + 20 + 16 * i, 12);
      std::snprintf(text, sizeof(text), ", %d: %g %g %g", frame, xyz[0], xyz[1], xyz[2]);
      out += text;
    }
    return out;
  };
  // A series of each experiment (colour (240, 0, 15), no points): the
  // import replaces the one of e2 only.
  const std::string empty("\xf0\0\0\0\0\0\0\0\x0f\0\0\0\0\0\0\0", 16);
  ASSERT_TRUE(Db().PutRaw("e2::multiTracking::9", empty));
  ASSERT_TRUE(Db().PutRaw("default::multiTracking::9", empty));

  const fs::path in = m_temp.Path() / "in.csv";
  // Both rows of series 3 form one series although their colours differ. The blank line is
  // skipped, and a negative series number is allowed.
  TestSupport::WriteFileBytes(in, "SERIES,COLOR,FRAME,X,Y,Z\r\n3,Red,2,32,16,8\r\n3,Orange,5,33.5,15,9.25\r\n"
                                  "\r\n-4,Violet,0,0,0,0\r\n");
  project.SetExperiment("default");
  ASSERT_TRUE(project.ImportOnionSeriesCSV("e2", in.string()));
  EXPECT_EQ(project.GetCurrentExperiment(), "e2");
  EXPECT_EQ(project.GetNumberOfOnionSeries("e2"), 2);
  // The series has the colour of its first row, Red, and the Orange of the second row is lost. The
  // export below accordingly writes Red in both rows.
  EXPECT_EQ(stored(3), "240 0 15, 2: 0 0 0, 5: 1.5 -1 1.25");
  EXPECT_EQ(stored(-4), "139 0 139, 0: -32 -16 -8");
  // The old series 9 of "e2" is gone, so the import replaces the stored series and does not add to
  // them.
  EXPECT_EQ(stored(9), "none");
  std::string kept;
  EXPECT_TRUE(Db().GetRaw("default::multiTracking::9", kept) && kept == empty);

  const fs::path out = m_temp.Path() / "out.csv";
  project.SetExperiment("default");
  ASSERT_TRUE(project.ExportOnionSeriesCSV("e2", out.string()));
  EXPECT_EQ(TestSupport::ReadFileBytes(out), "SERIES,COLOR,FRAME,X,Y,Z\n-4,Violet,0,0.000000,0.000000,0.000000\n"
                                             "3,Red,2,32.000000,16.000000,8.000000\n"
                                             "3,Red,5,33.500000,15.000000,9.250000\n");

  // Added series: the next free id, in Blue, positions from the frame.
  project.SetExperiment("default");
  ASSERT_TRUE(project.AddOnionSeries("e2", {{0, glm::vec3(32.0f, 16.0f, 8.0f)}, {7, glm::vec3(10.0f, 20.0f, 4.0f)}}));
  EXPECT_EQ(project.GetCurrentExperiment(), "e2");
  // Ids in use are -4 and 3, and the new series gets 1: neither 0 nor the number after the
  // highest. Here y keeps its direction, unlike in a Vaa3D file, so (10, 20, 4) becomes (-22, 4,
  // -4).
  EXPECT_EQ(stored(1), "0 0 255, 0: 0 0 0, 7: -22 4 -4");
  ASSERT_TRUE(project.AddOnionSeries("e2", {{-1, glm::vec3(33.0f, 17.0f, 9.0f)}}));
  // The next addition fills 2, the last gap before 3. A frame number of -1 is stored as it is
  // given.
  EXPECT_EQ(stored(2), "0 0 255, -1: 1 1 1");
  EXPECT_EQ(project.GetNumberOfOnionSeries("e2"), 4);
  {
    LogCapture log;
    EXPECT_FALSE(project.AddOnionSeries("e2", {}));
    // Compares the whole log and not a part of it, so an additional line would fail as well.
    EXPECT_EQ(log.Text(),
              "E: An onion tracking series without points was not added: it could not be shown or picked.\n");
  }
  EXPECT_EQ(project.GetNumberOfOnionSeries("e2"), 4);

  // A refused file changes nothing.
  TestSupport::WriteFileBytes(in, "SERIES,COLOR,FRAME,X,Y,Z\n3,Red,0,1,2,3\n3,Red,1,2,3\n");
  {
    LogCapture log;
    EXPECT_FALSE(project.ImportOnionSeriesCSV("e2", in.string()));
    // Two lines for one fault are expected: a general one about the number of fields, then one
    // that names the file and says that nothing was imported.
    EXPECT_EQ(log.Text(), "E: Invalid number of fields in line 3 of imported onion tracking CSV.\n"
                          "E: The onion tracking file " + in.string() +
                              ", line 3: 5 fields where 6 are expected; nothing was imported.\n");
  }
  EXPECT_EQ(project.GetNumberOfOnionSeries("e2"), 4);
  EXPECT_EQ(stored(3), "240 0 15, 2: 0 0 0, 5: 1.5 -1 1.25");

  // An import whose one write fails keeps every series it would replace.
  std::string many = "SERIES,COLOR,FRAME,X,Y,Z\n";
  // A single series of 3000 points, 16 + 3000 * 16 = 48,016 bytes, so the one write that replaces
  // the series runs into the limit set below.
  for (int i = 0; i < 3000; ++i) many += "5,Cyan," + std::to_string(i) + ",1,2,3\n";
  TestSupport::WriteFileBytes(in, many);
  {
    LogCapture log;
    {
      const DatabaseGrowthLimit limit(m_temp.Path() / ".brain_meta", 4000);
      EXPECT_FALSE(project.ImportOnionSeriesCSV("e2", in.string()));
    }
    EXPECT_TRUE(log.Has("E: The onion tracking series of " + in.string() + " could not be stored (")) << log.Text();
  }
  EXPECT_EQ(project.GetNumberOfOnionSeries("e2"), 4);
  EXPECT_EQ(stored(3), "240 0 15, 2: 0 0 0, 5: 1.5 -1 1.25");
  // Neither the new series nor a part of it exists, and the four old ones are still there:
  // removing and writing succeed or fail together.
  EXPECT_EQ(stored(5), "none");
  EXPECT_TRUE(CallRecord::Entries().empty()) << "nothing answered through the call record";
}

// The trace files are read and written by the manager itself, through the
// project and in its frame (corner origin, voxels, voxel size (0.5, 1, 2)
// over 64 x 32 x 16); an import replaces the experiment's traces in one
// write, or leaves them all when it fails.
TEST_F(AnnotationDelegationTest, TraceFilesAreWrittenAndReadThroughTheProject) {
  Project project = FramedProject();
  Db().PutValue<glm::vec3>("voxelSize", glm::vec3(0.5f, 1.0f, 2.0f));
  // The stored trace: its name, then each point's frame and voxel position
  // (centre-relative).
  auto stored = [&](const std::string& experiment, const std::string& name) {
    std::string bytes;
    if (!Db().GetRaw(experiment + "::tracking::" + name, bytes)) return std::string("none");
    std::int32_t length = -1;
    std::int32_t count = -1;
    if (bytes.size() >= 4) std::memcpy(&length, bytes.data(), 4);
    // The name and the count behind it must lie within the record before the count is read from
    // it.
    if (length < 0 || bytes.size() < 8 + static_cast<std::size_t>(length)) return std::string("damaged");
    std::memcpy(&count, bytes.data() + 4 + length, 4);
    // Where the points begin: behind two 4-byte numbers and the name, so at byte 11 for "Red".
    // With two points that record has 11 + 32 = 43 bytes.
    const std::size_t points = 8 + static_cast<std::size_t>(length);
    if (count < 0 || bytes.size() != points + 16 * static_cast<std::size_t>(count)) return std::string("damaged");
    std::string out = bytes.substr(4, static_cast<std::size_t>(length));
    for (std::size_t i = 0; i < static_cast<std::size_t>(count); ++i) {
      std::uint32_t frame = 0;
      float xyz[3];
      std::memcpy(&frame, bytes.data() + points + 16 * i, 4);
      std::memcpy(xyz, bytes.data() + points + 4 + 16 * i, 12);
      char text[96];
      std::snprintf(text, sizeof(text), ", %u: %g %g %g", frame, xyz[0], xyz[1], xyz[2]);
      out += text;
    }
    return out;
  };
  // A trace of each experiment: the import replaces the one of e2 only.
  const std::string yellow("\x06\0\0\0Yellow\x01\0\0\0\x07\0\0\0\0\0\x80\x3f\0\0\x80\x3f\0\0\x80\x3f", 30);
  // A hand-made record with one point: 4 + 6 + 4 + 16 = 30 bytes. That it reads as intended is
  // asserted below, before the test relies on it.
  ASSERT_TRUE(Db().PutRaw("e2::tracking::Yellow", yellow));
  ASSERT_TRUE(Db().PutRaw("default::tracking::Yellow", yellow));
  ASSERT_EQ(stored("e2", "Yellow"), "Yellow, 7: 1 1 1");

  const fs::path in = m_temp.Path() / "in.csv";
  TestSupport::WriteFileBytes(in, "series,frame,x,y,z\r\nRed,2,32,16,8\r\nRed,5,33.5,15,9.25\r\n\r\n"
                                  "Violet,-1,0,0,0\r\n");
  project.SetExperiment("default");
  ASSERT_TRUE(project.ImportTraceCSV("e2", in.string()));
  EXPECT_EQ(project.GetCurrentExperiment(), "e2");
  // Counts points and not traces: two of Red and one of Violet. Traces that are stored empty add
  // nothing.
  EXPECT_EQ(project.GetNumberOfTraces("e2"), 3);
  EXPECT_EQ(stored("e2", "Red"), "Red, 2: 0 0 0, 5: 1.5 -1 1.25");
  // Frames are unsigned 32-bit numbers here, so -1 in the CSV file wraps round to 2^32 - 1 =
  // 4294967295. The series of the onion tracking, in contrast, keep -1.
  EXPECT_EQ(stored("e2", "Violet"), "Violet, 4294967295: -32 -16 -8");
  EXPECT_EQ(stored("e2", "Yellow"), "Yellow") << "every trace is written, empty ones too";
  EXPECT_EQ(stored("default", "Yellow"), "Yellow, 7: 1 1 1");

  const fs::path out = m_temp.Path() / "out.csv";
  project.SetExperiment("default");
  ASSERT_TRUE(project.ExportTraceCSV("e2", out.string()));
  // The wrapped frame is written out as the large number, and the empty traces give no rows.
  EXPECT_EQ(TestSupport::ReadFileBytes(out), "series,frame,x,y,z\nRed,2,32.000000,16.000000,8.000000\n"
                                             "Red,5,33.500000,15.000000,9.250000\n"
                                             "Violet,4294967295,0.000000,0.000000,0.000000\n");
  const fs::path json = m_temp.Path() / "out.json";
  ASSERT_TRUE(project.ExportTraceJSON("e2", json.string()));
  const std::string text = TestSupport::ReadFileBytes(json);
  EXPECT_NE(text.find("\"frame\" : 4294967295,"), std::string::npos) << text;
  EXPECT_NE(text.find("\"x\" : 33.5,"), std::string::npos) << text;
  // The traces are deleted between export and import, so what is found afterwards must have come
  // from the JSON file.
  ASSERT_TRUE(project.DeleteTraces("e2"));
  EXPECT_EQ(stored("e2", "Red"), "none");
  ASSERT_TRUE(project.ImportTraceJSON("e2", json.string()));
  EXPECT_EQ(stored("e2", "Red"), "Red, 2: 0 0 0, 5: 1.5 -1 1.25");
  EXPECT_EQ(stored("e2", "Violet"), "Violet, 4294967295: -32 -16 -8");
  EXPECT_EQ(stored("e2", "Yellow"), "Yellow");

  // A refused file changes nothing.
  TestSupport::WriteFileBytes(in, "series,frame,x,y,z\nRed,0,1,2,3\nRed,abc,1,2,3\n");
  const fs::path bad = m_temp.Path() / "bad.json";
  // The frame -1 of the second element is refused here although the CSV import takes it: the JSON
  // reader demands a whole number from 0 to 4294967295.
  TestSupport::WriteFileBytes(bad, R"({"traceList": {"Red": [{"frame": 0}, {"frame": -1}]}})");
  {
    LogCapture log;
    EXPECT_FALSE(project.ImportTraceCSV("e2", in.string()));
    EXPECT_FALSE(project.ImportTraceJSON("e2", bad.string()));
    EXPECT_EQ(log.Text(), "E: The trace file " + in.string() +
                              ", line 3: the frame field \"abc\" is not a number; nothing was imported.\n"
                              "E: The trace file " + bad.string() +
                              ": \"traceList\" member \"Red\", element 1: its \"frame\" is not a whole number from 0 "
                              "to 4294967295; nothing was imported.\n");
  }
  EXPECT_EQ(project.GetNumberOfTraces("e2"), 3);
  EXPECT_EQ(stored("e2", "Red"), "Red, 2: 0 0 0, 5: 1.5 -1 1.25");

  // An import whose one write fails keeps every trace it would replace.
  std::string many = "series,frame,x,y,z\n";
  // All 3000 points belong to one trace, so its record has 8 + 4 + 48,000 bytes, too many for the
  // limit set below.
  for (int i = 0; i < 3000; ++i) many += "Cyan," + std::to_string(i) + ",1,2,3\n";
  TestSupport::WriteFileBytes(in, many);
  {
    LogCapture log;
    {
      const DatabaseGrowthLimit limit(m_temp.Path() / ".brain_meta", 4000);
      EXPECT_FALSE(project.ImportTraceCSV("e2", in.string()));
    }
    EXPECT_TRUE(log.Has("E: The traces of " + in.string() + " could not be stored (")) << log.Text();
    // One failed write gives one error line, not one for each trace that was to be written.
    EXPECT_EQ(log.Count("E: "), 1u) << log.Text();
  }
  EXPECT_EQ(project.GetNumberOfTraces("e2"), 3);
  EXPECT_EQ(stored("e2", "Red"), "Red, 2: 0 0 0, 5: 1.5 -1 1.25");
  // Empty traces are stored too, so Cyan exists from the earlier imports, and the failed one must
  // leave it without a single point.
  EXPECT_EQ(stored("e2", "Cyan"), "Cyan");
  EXPECT_TRUE(CallRecord::Entries().empty()) << "nothing answered through the call record";
}

// The measurement files are read and written by the manager itself, through
// the project and in its frame (corner origin, voxels, voxel size (0.5, 1,
// 2) over 64 x 32 x 16): the CSV import takes project coordinates, the
// exports and the JSON import the frame's.
TEST_F(AnnotationDelegationTest, MeasurementFilesAreWrittenAndReadThroughTheProject) {
  Project project = FramedProject();
  Db().PutValue<glm::vec3>("voxelSize", glm::vec3(0.5f, 1.0f, 2.0f));
  // Stored records: floats as "%g", voxel positions first.
  auto stored = [&](const std::string& key, std::size_t floats) {
    // The number of floats expected is part of the question: a record of any other length reads as
    // "none".
    std::string bytes;
    if (!Db().GetRaw("e2::" + key, bytes) || bytes.size() != floats * 4) return std::string("none");
    std::string text;
    for (std::size_t i = 0; i < floats; ++i) {
      float value = 0.0f;
      std::memcpy(&value, bytes.data() + 4 * i, 4);
      char number[32];
      std::snprintf(number, sizeof(number), "%s%g", i == 0 ? "" : " ", value);
      text += number;
    }
    return text;
  };
  auto rawBytes = [](std::initializer_list<float> values) {
    return std::string(reinterpret_cast<const char*>(values.begin()), values.size() * 4);
  };
  // An angle at the origin between the x and z axes, and its label.
  ASSERT_TRUE(Db().PutRaw("e2::angleMeasurements::1", rawBytes({0, 0, 0, 2, 0, 0, 0, 0, 1, 45})));
  // The angle record just stored says 45 degrees although its arms along x and z enclose 90. This
  // difference is what later shows whether a value was copied or worked out again.
  const std::int32_t one = 1;
  ASSERT_TRUE(Db().PutRaw("e2::numberOfAngles", std::string(reinterpret_cast<const char*>(&one), 4)));
  ASSERT_TRUE(Db().PutRaw("e2::angleMeasurementsLabelPos::1", rawBytes({1, 1, 1})));
  ASSERT_TRUE(Db().PutRaw("e2::measurementsLabelPos::1", rawBytes({1, 1, 1})));

  const fs::path in = m_temp.Path() / "in.csv";
  TestSupport::WriteFileBytes(in, "x1,y1,z1,...,xn,yn,zn\n1,-4,2,2,-4,2\r\n3,2,1,3,2,1,5,6,7\n");
  ASSERT_TRUE(project.ImportMeasurementCSV("e2", in.string()));
  EXPECT_EQ(project.GetCurrentExperiment(), "e2");
  // The file has two rows of points, and the empty row behind the last line break is counted as a
  // third distance.
  EXPECT_EQ(project.GetNumberOfMeasurements("e2"), 4) << "three distances (the last empty) and the angle";
  // Project coordinates are divided by the voxel size: (1 / 0.5, -4 / 1, 2 / 2) = (2, -4, 1). The
  // lengths are 0 at a first point.
  EXPECT_EQ(stored("distanceMeasurements::1::1", 5), "2 -4 1 0 0");
  // From (1, -4, 2) to (2, -4, 2) is 1 in project coordinates, although the stored positions are 2
  // voxels apart.
  EXPECT_EQ(stored("distanceMeasurements::1::2", 5), "4 -4 1 1 1") << "lengths in project coordinates";
  // From (3, 2, 1) to (5, 6, 7) the steps are 2, 4 and 6, and the root of 56 is 7.48331. Both
  // lengths agree because the row's first two points coincide and add 0.
  EXPECT_EQ(stored("distanceMeasurements::2::3", 5), "10 6 3.5 7.48331 7.48331");
  EXPECT_EQ(stored("distanceMeasurements::3::1", 5), "none");
  EXPECT_EQ(stored("measurementsLabelPos::1", 3), "none");
  EXPECT_EQ(stored("angleMeasurements::1", 10), "0 0 0 2 0 0 0 0 1 45") << "the CSV import leaves angles alone";
  EXPECT_EQ(stored("angleMeasurementsLabelPos::1", 3), "1 1 1");

  project.SetExperiment("default");
  const fs::path csv = m_temp.Path() / "out.csv";
  ASSERT_TRUE(project.ExportMeasurementCSV("e2", csv.string()));
  // The way back to corner voxels adds half the size: (2, -4, 1) + (32, 16, 8) = (34, 12, 9). The
  // empty third distance gives no row.
  EXPECT_EQ(TestSupport::ReadFileBytes(csv),
            "x1,y1,z1,...,xn,yn,zn\n34.000000,12.000000,9.000000,36.000000,12.000000,9.000000\n"
            "38.000000,18.000000,8.500000,38.000000,18.000000,8.500000,42.000000,22.000000,11.500000\n");
  const fs::path json = m_temp.Path() / "out.json";
  ASSERT_TRUE(project.ExportMeasurementJSON("e2", json.string()));
  const std::string text = TestSupport::ReadFileBytes(json);
  EXPECT_NE(text.find("\"x\" : 42"), std::string::npos) << text;
  // The same piece measured in voxels: the steps are 4, 4 and 3, and the root of 41 is 6.403124.
  EXPECT_NE(text.find("\"length\" : 6.403124"), std::string::npos) << "the length in voxels:\n" << text;
  EXPECT_NE(text.find("\"angle\" : 90.0000"), std::string::npos) << "the angle worked out again:\n" << text;
  ASSERT_TRUE(project.ImportMeasurementJSON("e2", json.string()));
  // Two distances and one angle. The empty distance is not carried over by the JSON file.
  EXPECT_EQ(project.GetNumberOfMeasurements("e2"), 3);
  EXPECT_EQ(stored("distanceMeasurements::1::2", 5), "4 -4 1 2 2") << "lengths in voxels";
  EXPECT_EQ(stored("distanceMeasurements::2::3", 5), "10 6 3.5 6.40312 6.40312");
  // The recalculated 90 has replaced the stored 45, so an export followed by an import can change
  // a record whose angle did not match its points.
  EXPECT_EQ(stored("angleMeasurements::1", 10), "0 0 0 2 0 0 0 0 1 90");
  // The JSON import brings its own angles and therefore drops the old label positions, while the
  // CSV import above left them in place.
  EXPECT_EQ(stored("angleMeasurementsLabelPos::1", 3), "none");

  // A member of the wrong type changes nothing.
  const fs::path bad = m_temp.Path() / "bad.json";
  TestSupport::WriteFileBytes(bad, "{\"measurements\": [{\"anchors\": [{\"x\": \"1\"}]}]}");
  {
    LogCapture log;
    EXPECT_FALSE(project.ImportMeasurementJSON("e2", bad.string()));
    EXPECT_TRUE(log.Has("E: The measurements file " + bad.string() +
                        ", line 1: \"measurements\" element 0, \"anchors\" element 0, member \"x\" is not a number"))
        << log.Text();
  }
  EXPECT_EQ(project.GetNumberOfMeasurements("e2"), 3);
  EXPECT_EQ(stored("distanceMeasurements::1::2", 5), "4 -4 1 2 2");
  EXPECT_EQ(stored("angleMeasurements::1", 10), "0 0 0 2 0 0 0 0 1 90");
  EXPECT_TRUE(CallRecord::Entries().empty()) << "nothing answered through the call record";
}

// dir/out.csv gives dir/out_adjacency.csv and dir/out_positions.csv, both
// written by the experiment's skeleton; the export holds only when both
// were written.
TEST_F(AnnotationDelegationTest, AdjacencyListsNameTwoFilesBesideTheGivenOne) {
  Project project(m_impl);
  project.AddExperiment("e");
  // Builds a vertex record of 41 bytes with its id and x set. All the rest stays zero and appears
  // as zeros in the positions file below.
  const auto vertex = [](std::int64_t id, double x) {
    std::string bytes(41, '\0');
    std::memcpy(bytes.data(), &id, 8);
    std::memcpy(bytes.data() + 8, &x, 8);
    return bytes;
  };
  ASSERT_TRUE(Db().PutRaw("e::swcVertices::4", vertex(4, 1.5)));
  ASSERT_TRUE(Db().PutRaw("e::swcVertices::5", vertex(5, 2.0)));
  // An edge record is its two 64-bit ids, 16 bytes, and the key repeats them.
  std::string edge(16, '\0');
  const std::int64_t ends[2] = {4, 5};
  std::memcpy(edge.data(), ends, 16);
  ASSERT_TRUE(Db().PutRaw("e::edge::4-5", edge));
  const fs::path dir = m_temp.Path() / "dir";
  fs::create_directories(dir);
  EXPECT_TRUE(project.ExportAdjacencyListCSV("e", (dir / "out.csv").string()));
  // The ids are written one higher than stored, 4 as 5 and 5 as 6, in both files. The one stored
  // edge is listed from both of its ends.
  EXPECT_EQ(TestSupport::ReadFileBytes(dir / "out_adjacency.csv"), "Node ID, Adjacent Node IDs\n5, 6\n6, 5\n");
  EXPECT_EQ(TestSupport::ReadFileBytes(dir / "out_positions.csv"),
            "ID, X, Y, Z, Radius, Type\n5, 1.5000, 0.0000, 0.0000, 0.0000, 0\n6, 2.0000, 0.0000, 0.0000, 0.0000, 0\n");
  // The .hoc script of the same skeleton, its points numbered as in the
  // SWC export, its type named by the shipped table.
  const std::string savedTypes = ConfigManager::GetStringVariable("swcTypes");
  // The table of types is global, so it is saved before and put back at the end. The checks in
  // between are all EXPECTs, so a failing one does not skip the restoring line.
  ConfigManager::m_variables.SetString("swcTypes", "0:Undefined;1:Soma;2:Axon;3:Basal Dendrite;4:Apical Dendrite");
  EXPECT_TRUE(project.ExportSkeletonHOC("e", (dir / "s.hoc").string()));
  const std::string hoc = TestSupport::ReadFileBytes(dir / "s.hoc");
  // Here the points are numbered from 1, not with the shifted ids of the adjacency files: vertex 4
  // is 1 and vertex 5 is 2. The section starts at the point numbered 2, and the lines end in CRLF.
  EXPECT_NE(hoc.find("create sections[1]\r\n\r\naccess sections[0]\r\nUndefined.append()\r\nsections[0] {\r\n"
                     "\tpt3dadd(2, 0, 0, 0) // SWC ID = 2\r\n\tpt3dadd(1.5, 0, 0, 0) // SWC ID = 1\r\n}\r\n\r\n"),
            std::string::npos)
      << hoc;
  // Just the last extension is taken off before the endings are added, so the "v2" in the name
  // survives.
  EXPECT_TRUE(project.ExportAdjacencyListCSV("e", (dir / "tree.v2.csv").string()));
  EXPECT_TRUE(fs::exists(dir / "tree.v2_adjacency.csv"));
  EXPECT_TRUE(fs::exists(dir / "tree.v2_positions.csv"));
  // A folder that is not there: neither file, false, and one line for each.
  LogCapture log;
  EXPECT_FALSE(project.ExportAdjacencyListCSV("e", (m_temp.Path() / "missing" / "out.csv").string()));
  // A line for each file means that the second one is still tried after the first has failed.
  EXPECT_EQ(log.Count("E: "), 2u) << log.Text();
  EXPECT_EQ(log.Count("missing/out_adjacency.csv"), 1u) << log.Text();
  EXPECT_EQ(log.Count("missing/out_positions.csv"), 1u) << log.Text();
  EXPECT_FALSE(project.ExportSkeletonHOC("e", (m_temp.Path() / "missing" / "s.hoc").string()));
  EXPECT_EQ(log.Count("E: The HOC file " + (m_temp.Path() / "missing" / "s.hoc").string() + " cannot be opened"), 1u)
      << log.Text();
  // Without this the shipped table would stay in force for tests that run later in the same
  // process.
  ConfigManager::m_variables.SetString("swcTypes", savedTypes);
}

}  // namespace

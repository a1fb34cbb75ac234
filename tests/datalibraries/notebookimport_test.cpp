// The one-time import of the older notebook's cards. The notebook's data is
// written by Python's sqlite3 and PIL (scripts/notebook_fixture.py), which
// also builds what each card must become from the import's rules; the card
// database is read back by plyvel with the struct parser of the card record
// (tests/cards/scripts/card_record.py), the pictures by PIL.
#include <gtest/gtest.h>
#include <json/json.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <filesystem>
#include <string>
#include <tuple>
#include <vector>

#include "cards/cardmanager.h"
#include "datalibraries/notebookimporter.h"
#include "foundation/voxels/export/saveimage.h"
#include "foundation/voxels/raster/raster.h"
#include "platform/knownfolders.h"
#include "support/jsontext.h"
#include "support/logcapture.h"
#include "support/testfiles.h"
#include "vfframework/vffilesystem/filesystem.h"

namespace {

namespace fs = std::filesystem;
using TestSupport::ParseJson;
using TestSupport::ReadFileBytes;
using TestSupport::ShellQuote;
using TestSupport::WriteFileBytes;

// True when the JSON text has no blank or line break outside its strings.
bool CompactOutsideStrings(const std::string& text) {
  // Walks the text once and keeps track of whether it is inside a string: {"a":"x y"} passes,
  // {"a": 1} fails at the blank after the colon.
  bool inString = false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (inString) {
      if (c == '\\') {
        ++i;
      } else if (c == '"') {
        inString = false;
      }
    } else if (c == '"') {
      inString = true;
    } else if (c == ' ' || c == '\n' || c == '\t' || c == '\r') {
      return false;
    }
  }
  // A string left open at the end of the text counts as a failure too.
  return !inString;
}

// Two digits a byte with the leading zero kept (10 gives "0a"), so that byte i sits at digit 2 *
// i. The buffer of 3 holds both digits and the terminating NUL.
std::string Hex(const std::uint8_t* bytes, std::size_t size) {
  std::string hex;
  char pair[3];
  for (std::size_t i = 0; i < size; ++i) {
    std::snprintf(pair, sizeof pair, "%02x", bytes[i]);
    hex += pair;
  }
  return hex;
}

// The thumbnail the import makes of pixels decoded as PIL decodes them: the
// RGBA pixels (top row first, in hex) a quarter of their size, by the
// engine's own resizing, top row first in hex.
std::string ThumbnailOf(const std::string& rgbaHex, int width, int height) {
  // The RGBA8 raster is one slice deep and takes four bytes a pixel, which is also the layout of
  // the hex text.
  Raster raster = Raster::ConstructEmpty(Raster::RGBA8, glm::ivec3(width, height, 1));
  const std::size_t row = static_cast<std::size_t>(width) * 4;
  for (int y = 0; y < height; ++y) {
    std::uint8_t* line = raster.GetScanLinePtr(height - 1 - y, 0);
    // Byte i of row y starts at hex digit (y * row + i) * 2. For a picture 20 pixels wide a row is
    // 80 bytes, so row 1 starts at digit 160.
    for (std::size_t i = 0; i < row; ++i)
      line[i] = static_cast<std::uint8_t>(std::stoi(rgbaHex.substr((y * row + i) * 2, 2), nullptr, 16));
  }
  // Integer division drops the remainder, and a side never falls below one pixel: 10 x 6 gives 2 x
  // 1, and 3 x 3 gives 1 x 1 instead of an empty raster.
  const glm::ivec2 size(std::max(1, width / 4), std::max(1, height / 4));
  const Raster small = Resize(raster, size);
  std::string hex;
  // Reads the scan lines from the last to the first, which undoes the flip made above.
  for (int y = size.y - 1; y >= 0; --y) hex += Hex(small.GetScanLinePtr(y, 0), static_cast<std::size_t>(size.x) * 4);
  return hex;
}

// Gives each test a home of its own with an empty local data folder. A test writes a notebook with
// Make, constructs a NotebookImporter, whose constructor does the whole import, and then compares
// its outcome, the log and Cards() with what Make returned. The members are public because the
// functions in KeptCase reach them through a plain reference to the fixture, which protected
// access would not allow.
class NotebookImportTest : public ::testing::Test {
 public:
  void SetUp() override {
    const char* previous = std::getenv(Platform::k_homeRootVariable);
    m_hadHome = previous != nullptr;
    if (m_hadHome) m_previousHome = previous;
    setenv(Platform::k_homeRootVariable, (m_dir.Path() / "home").c_str(), 1);
    // Has to follow the setenv above, since the folder is derived from the home variable.
    m_local = VF::FileSystem::GetAbsolutePath("", VF::Location::LocalAppData);
    // The tests empty m_local with remove_all, so SetUp stops here if the folder is not below the
    // temporary one; otherwise the data of a real user could be deleted.
    ASSERT_EQ(m_local.string().rfind(m_dir.Path().string(), 0), 0u) << m_local;
    fs::create_directories(m_local);
  }
  void TearDown() override {
    // Puts back the variable as it was found, so that tests run later in the same process see the
    // environment they expect.
    if (m_hadHome) {
      setenv(Platform::k_homeRootVariable, m_previousHome.c_str(), 1);
    } else {
      unsetenv(Platform::k_homeRootVariable);
    }
  }

  // Runs the fixture script and gives what it prints. Error output is merged in, so that a failure
  // shows the script's own message; Make and Cards parse the same text as JSON, so on success the
  // script must print nothing else.
  std::string Python(const std::string& arguments) {
    std::string output;
    const std::string line = std::string(VOXMIRA_PYTHON) + " " +
                             ShellQuote(std::string(VOXMIRA_TEST_SCRIPTS_DIR) + "/notebook_fixture.py") + " " +
                             arguments + " 2>&1";
    EXPECT_EQ(TestSupport::RunCommand(line, &output), 0) << line << "\n" << output;
    return output;
  }

  // Writes the notebook's data; gives what each card must become.
  Json::Value Make(const std::string& spec) {
    // The spec lies beside the home and not in it, so it is no part of the data the importer
    // finds. A later call in the same test overwrites it.
    WriteFileBytes(m_dir / "spec.json", spec);
    return ParseJson(Python("make " + ShellQuote((m_dir / "spec.json").string()) + " " + ShellQuote(m_local.string())));
  }
  // The card database as plyvel and the struct parser read it.
  Json::Value Cards() { return ParseJson(Python("read " + ShellQuote((m_local / "cards").string()))); }

  // The two things the import reads, and deletes once it has succeeded: the database and the
  // folder of pictures.
  fs::path Source() const { return m_local / "localdb.sqlite"; }
  fs::path Media() const { return m_local / "media"; }

  TestSupport::TempDir m_dir;
  fs::path m_local;
  bool m_hadHome = false;
  std::string m_previousHome;
};

// The notebook of the edge cases: every renderer code, options with and
// without a leading ",", the three intensity sliders, a card without an
// attachment row, and the three pictures.
const char* const k_notebook = R"({
  "attachments": [
    [1, "Brain", "m", "{\"position\": {\"X\": 1.5, \"Y\": 2, \"Z\": -3}, \"rotation\": {\"X\": 0, \"Y\": 0.7071, \"Z\": 0, \"W\": 0.7071}, \"scale\": {\"X\": 2, \"Y\": 2, \"Z\": 2}}", ",bricks,clip", 4],
    [2, "Heart", "s", "{\"position\": {\"X\": 0.1}}", "first,second,,third", 0],
    [3, "Lung", "c", null, "", 2],
    [4, "Liver", "x", "", ",", 1],
    [5, "Kidney", "", "not json", null, 3]
  ],
  "sliders": [
    [1, "intensityR", 1.0, 1], [2, "intensityG", 0.5, 1], [3, "intensityB", 0.25, 1], [4, "opacity", 0.3, 1],
    [5, "opacity", 0.6, 1], [6, "threshold", 12.5, 2], [7, "intensityB", 0.75, 3]
  ],
  "cards": [
    ["Brain card", "brain.png", "the brain", "{\"position\": {\"X\": 1, \"Y\": 2, \"Z\": 3}, \"rotation\": {\"X\": 0.1, \"Y\": 0.2, \"Z\": 0.3, \"W\": 0.9}}", "c-brain", 1],
    ["Heart card", "sub/heart.jpg", "the heart", "{\"position\": {\"X\": 1}}", "c-heart", 2],
    ["Lung card", "lung.png", "", null, "c-lung", 3],
    ["Liver card", "brain.png", "", "", "c:liver", 4],
    ["Kidney card", "brain.png", "", "[1]", "c-kidney", 5],
    ["Orphan card", "brain.png", "no attachment row", "{}", "c-orphan", 99]
  ],
  "pictures": {
    "brain.png": {"format": "PNG", "size": [10, 6], "mode": "RGBA"},
    "sub/heart.jpg": {"format": "JPEG", "size": [64, 48], "mode": "RGB"},
    "lung.png": {"format": "PNG", "size": [3, 3], "mode": "RGB"}
  }
})";

// Imports the notebook of edge cases and compares the result twice: field by field with what the
// script derived from the rules, then with values written out here, so that an error shared by
// script and importer would still show.
TEST_F(NotebookImportTest, ImportsEveryCardAsTheRulesSayAndDeletesTheSourcesOnce) {
  const Json::Value expected = Make(k_notebook);
  ASSERT_EQ(expected.size(), 6u) << TestSupport::CompactJson(expected);
  {
    // The capture has to exist before the importer, because the import logs while it is being
    // constructed.
    TestSupport::LogCapture log;
    NotebookImporter importer;
    const NotebookImporter::Outcome& outcome = importer.GetOutcome();
    EXPECT_TRUE(outcome.sourceFound);
    EXPECT_EQ(outcome.cardRows, 6);
    EXPECT_EQ(outcome.stored, 6);
    EXPECT_EQ(outcome.withoutPictures, 0);
    EXPECT_TRUE(outcome.sourcesDeleted);
    EXPECT_EQ(outcome.problem, "");
    // The odd rows of this notebook (a pose that is not JSON, null texts, a card without an
    // attachment row) are handled by defaults and must not raise a warning.
    EXPECT_FALSE(log.Has("W: Notebook import")) << log.Text();
  }
  EXPECT_FALSE(fs::exists(Source()));
  EXPECT_FALSE(fs::exists(Media()));

  const Json::Value cards = Cards();
  ASSERT_EQ(cards.size(), expected.size()) << TestSupport::CompactJson(cards);
  // Keys have the form "project::id". The sizes were compared first, so finding each expected key
  // also means that there are no extra cards.
  for (const std::string& key : expected.getMemberNames()) {
    SCOPED_TRACE(key);
    const Json::Value& want = expected[key];
    const Json::Value& got = cards[key];
    // Looking up a missing key gives a null value and no error, so without this check the
    // comparisons below would run against defaults.
    ASSERT_TRUE(got.isObject()) << "no card under " << key;
    for (const char* member : {"m_projectName", "m_title", "m_description", "m_imageFilename"}) {
      EXPECT_EQ(got[member].asString(), want[member].asString()) << member;
    }
    EXPECT_EQ(got["m_currentFrame"].asInt(), want["m_currentFrame"].asInt());
    EXPECT_TRUE(got["m_hasPose"].asBool());
    EXPECT_FALSE(got["m_has_2"].asBool());
    // The record carries the second-project block, flag 0.
    EXPECT_EQ(got["used"].asUInt() + 48, got["size"].asUInt());
    // Settings: compact JSON text equal to Python's document.
    EXPECT_EQ(got["settings"], want["settings"]) << got["m_shaderSettings"].asString();
    // The comparison of parsed settings cannot see white space, so the stored text is checked
    // separately.
    EXPECT_TRUE(CompactOutsideStrings(got["m_shaderSettings"].asString())) << got["m_shaderSettings"].asString();
    // Pictures: the file's own bytes, and an RGBA PNG a quarter of its size.
    EXPECT_EQ(got["m_imageDataFull"].asString(), want["full"].asString());
    // The thumbnail is an RGBA PNG whatever the source is, including the JPEG of the heart card
    // and the RGB picture of the lung card.
    EXPECT_EQ(got["thumbnail_format"].asString(), "PNG");
    EXPECT_EQ(got["thumbnail_mode"].asString(), "RGBA");
    EXPECT_EQ(got["thumbnail_size"], want["thumbnail_size"]);
  }
  // The intensity text holds the only blanks.
  const std::string brain = cards["Brain::c-brain"]["m_shaderSettings"].asString();
  // The three intensity sliders of attachment 1 (1.0, 0.5 and 0.25) are joined into one text
  // value, in the order R, G, B and with six decimals.
  EXPECT_NE(brain.find("\"u_intensity_rgb\":\"1.000000 0.500000 0.250000\""), std::string::npos) << brain;

  // The edge cases, spelled out.
  const Json::Value& brainSettings = cards["Brain::c-brain"]["settings"];
  // The renderer code "m" stands for this name; below, "s" gives Surface and "c" gives Cinematic.
  EXPECT_EQ(brainSettings["ActiveRenderer"].asString(), "MultipurposeShader");
  const Json::Value& brainRender = brainSettings["Renders"]["MultipurposeShader"];
  // The part before the first comma is dropped, and so are empty parts. ",bricks,clip" starts with
  // an empty part and keeps both names, while "first,second,,third" of the heart loses "first" and
  // the gap.
  EXPECT_EQ(TestSupport::CompactJson(brainRender["EnabledOptions"]), R"(["bricks","clip"])");
  // Intensities appear only in the joined value, never as sliders of their own.
  EXPECT_FALSE(brainRender["Sliders"].isMember("u_intensityR"));
  EXPECT_FALSE(brainRender["Sliders"].isMember("u_intensityB"));
  // Attachment 1 has two opacity rows, 0.3 and then 0.6, and the later one wins. The value passed
  // through a float, so it equals 0.6f widened to double and not the double 0.6.
  EXPECT_DOUBLE_EQ(brainRender["Sliders"]["u_opacity"].asDouble(), static_cast<double>(0.6f));
  EXPECT_EQ(cards["Heart::c-heart"]["settings"]["ActiveRenderer"].asString(), "Surface");
  EXPECT_EQ(TestSupport::CompactJson(cards["Heart::c-heart"]["settings"]["Renders"]["Surface"]["EnabledOptions"]),
            R"(["second","third"])");
  EXPECT_EQ(cards["Lung::c-lung"]["settings"]["ActiveRenderer"].asString(), "Cinematic");
  // Only intensityB exists for this attachment. Missing channels are left out and not filled with
  // zeros, so the text is a single number.
  EXPECT_EQ(cards["Lung::c-lung"]["settings"]["Renders"]["Cinematic"]["Sliders"]["u_intensity_rgb"].asString(),
            "0.750000");
  // The code "x" is unknown and the one of the kidney is empty; both fall back to the multipurpose
  // renderer. The colon in the id "c:liver" goes into the key unchanged.
  EXPECT_EQ(cards["Liver::c:liver"]["settings"]["ActiveRenderer"].asString(), "MultipurposeShader");
  EXPECT_EQ(cards["Kidney::c-kidney"]["settings"]["ActiveRenderer"].asString(), "MultipurposeShader");
  // A card whose attachment has no row: empty name, frame 0, renderer "".
  const Json::Value& orphan = cards["::c-orphan"];
  // The card refers to attachment 99, which does not exist. It is still stored, under a key that
  // starts with the separator.
  EXPECT_EQ(orphan["m_projectName"].asString(), "");
  EXPECT_EQ(orphan["m_currentFrame"].asInt(), 0);
  // Unlike an unknown code, a missing attachment row does not fall back to the multipurpose
  // renderer: the name stays empty and serves as the key in "Renders".
  EXPECT_EQ(orphan["settings"]["ActiveRenderer"].asString(), "");
  EXPECT_TRUE(orphan["settings"]["Renders"].isMember(""));
  // Thumbnails: 10 x 6 gives 2 x 1, 64 x 48 gives 16 x 12, 3 x 3 gives 1 x 1;
  // the JPEG stays a JPEG.
  EXPECT_EQ(TestSupport::CompactJson(cards["Brain::c-brain"]["thumbnail_size"]), "[2,1]");
  EXPECT_EQ(TestSupport::CompactJson(cards["Heart::c-heart"]["thumbnail_size"]), "[16,12]");
  EXPECT_EQ(TestSupport::CompactJson(cards["Lung::c-lung"]["thumbnail_size"]), "[1,1]");
  EXPECT_EQ(cards["Heart::c-heart"]["full_format"].asString(), "JPEG");
  EXPECT_EQ(cards["Brain::c-brain"]["full_format"].asString(), "PNG");

  // Poses: the user pose from the card row, the scene pose from its
  // attachment, as float32 values.
  auto list = [](const Json::Value& value) { return TestSupport::CompactJson(value); };
  // The user pose is the position {1, 2, 3} of the card row, and the scene pose below is {1.5, 2,
  // -3} of the attachment row; different numbers show up a mix-up of the two.
  EXPECT_EQ(list(cards["Brain::c-brain"]["m_user_position"]), "[1.0,2.0,3.0]");
  EXPECT_FLOAT_EQ(cards["Brain::c-brain"]["m_user_rotation"][3].asFloat(), 0.9f);
  // Exact comparison is possible because widening a float to double loses nothing, so the expected
  // value is the float nearest to 0.1.
  EXPECT_EQ(cards["Brain::c-brain"]["m_user_rotation"][0].asDouble(), static_cast<double>(0.1f));
  EXPECT_EQ(list(cards["Brain::c-brain"]["m_scene_position"]), "[1.5,2.0,-3.0]");
  EXPECT_EQ(cards["Brain::c-brain"]["m_scene_rotation"][1].asDouble(), static_cast<double>(0.7071f));
  EXPECT_EQ(list(cards["Brain::c-brain"]["m_scene_scale"]), "[2.0,2.0,2.0]");
  // A pose with only X: the rest read as 0, the rotation stays the identity.
  EXPECT_EQ(list(cards["Heart::c-heart"]["m_user_position"]), "[1.0,0.0,0.0]");
  // The missing rotation becomes 0, 0, 0, 1. Filling it with zeros like the missing Y and Z would
  // not give a valid rotation.
  EXPECT_EQ(list(cards["Heart::c-heart"]["m_user_rotation"]), "[0.0,0.0,0.0,1.0]");
  EXPECT_EQ(cards["Heart::c-heart"]["m_scene_position"][0].asDouble(), static_cast<double>(0.1f));
  // The scale defaults to 1 and not to 0, which would collapse the scene to a point.
  EXPECT_EQ(list(cards["Heart::c-heart"]["m_scene_scale"]), "[1.0,1.0,1.0]");
  // No pose text, pose texts that are not objects: the defaults.
  for (const char* key : {"Lung::c-lung", "Liver::c:liver", "Kidney::c-kidney"}) {
    SCOPED_TRACE(key);
    EXPECT_EQ(list(cards[key]["m_user_position"]), "[0.0,0.0,0.0]");
    EXPECT_EQ(list(cards[key]["m_scene_scale"]), "[1.0,1.0,1.0]");
  }

  // A second start imports nothing and leaves the cards alone.
  {
    // The first import deleted the database, and the missing file is what makes this start a plain
    // no-op.
    NotebookImporter again;
    EXPECT_FALSE(again.GetOutcome().sourceFound);
    EXPECT_EQ(again.GetOutcome().cardRows, 0);
  }
  // Compares the whole database, so a card that was rewritten with other content, added or lost
  // would show.
  EXPECT_EQ(Cards(), cards);
}

// The usual start of a user who never had the older notebook: the importer must notice the missing
// source before it opens the card database, since opening would leave a "cards" entry behind.
TEST_F(NotebookImportTest, WithoutSourceNothingHappensAndNoCardDatabaseIsMade) {
  NotebookImporter importer;
  EXPECT_FALSE(importer.GetOutcome().sourceFound);
  EXPECT_FALSE(fs::exists(m_local / "cards"));
}

// A notebook of two cards whose pictures are all there.
const char* const k_small = R"({
  "attachments": [[1, "Brain", "m", "", ",a", 0]],
  "cards": [["one", "a.png", "", "", "id-1", 1], ["two", "a.png", "", "", "id-2", 1]],
  "pictures": {"a.png": {"format": "PNG", "size": [8, 8], "mode": "RGB"}}
})";

// What makes the import stop, and the sources stay with one warning.
struct KeptCase {
  // Shown as the trace when a check of this case fails.
  const char* label;
  std::function<void(NotebookImportTest&)> prepare;  // after the notebook is written
  const char* why;                                   // in the warning
  // Number of cards the outcome must report, or -1 when the case does not fix it.
  int stored;
};

// Spoils one thing in an otherwise complete notebook for each case, then checks that the import
// gives up with a reason and leaves database and pictures for another try.
TEST_F(NotebookImportTest, WhatStopsTheImportKeepsTheSourcesWithOneWarning) {
  const std::vector<KeptCase> cases = {
      {"card database cannot be opened",
       [](NotebookImportTest& t) { WriteFileBytes(t.m_local / "cards", "a regular file"); },
       "the card database refused 2 of them", 0},
      {"not a SQLite database",
       [](NotebookImportTest& t) { WriteFileBytes(t.Source(), std::string(4096, 'x')); },
       "file is not a database", 0},
      {"empty file is a database without tables",
       [](NotebookImportTest& t) { WriteFileBytes(t.Source(), ""); }, "no such table", 0},
      {"truncated database",
       [](NotebookImportTest& t) {
         // How far SQLite gets with half a file depends on which pages are left. The case
         // therefore has an empty reason, which is found in any text, and -1 for the count.
         const std::string bytes = ReadFileBytes(t.Source());
         WriteFileBytes(t.Source(), bytes.substr(0, bytes.size() / 2));
       },
       "", -1},
  };
  for (const KeptCase& c : cases) {
    SCOPED_TRACE(c.label);
    // Starts from an empty folder, because the regular file that the first case puts at "cards"
    // would block the later ones as well.
    fs::remove_all(m_local);
    fs::create_directories(m_local);
    Make(k_small);
    c.prepare(*this);
    // Read after prepare, since the spoiled file is the state that the import has to leave
    // untouched.
    const std::string source = ReadFileBytes(Source());
    TestSupport::LogCapture log;
    NotebookImporter importer;
    const NotebookImporter::Outcome& outcome = importer.GetOutcome();
    EXPECT_FALSE(outcome.sourcesDeleted);
    // Skipped for the truncated database, whose count is -1.
    if (c.stored >= 0) {
      EXPECT_EQ(outcome.stored, c.stored);
    }
    EXPECT_NE(outcome.problem.find(c.why), std::string::npos) << outcome.problem;
    // One warning for the whole import, not one for each card: the first case refuses two cards
    // and still logs a single line.
    EXPECT_EQ(log.Count("W: Notebook import:"), 1u) << log.Text();
    EXPECT_TRUE(log.Has("cards read from \"" + Source().string() + "\" were stored")) << log.Text();
    EXPECT_TRUE(log.Has("\"localdb.sqlite\" and \"media\" are kept")) << log.Text();
    // Opened read-only: the old file is byte for byte as it was.
    EXPECT_EQ(ReadFileBytes(Source()), source);
    // The picture has to stay with the database, or a later successful import would store its
    // cards without it.
    EXPECT_TRUE(fs::exists(Media() / "a.png"));
  }
}

// The first import fails because a regular file stands where the card database belongs; once that
// is removed, the next one has to finish the work from the sources that were kept.
TEST_F(NotebookImportTest, AnInterruptedImportCompletesOnTheNextStartWithTheSameIds) {
  Make(k_small);
  WriteFileBytes(m_local / "cards", "in the way");
  { NotebookImporter blocked; }
  EXPECT_TRUE(fs::exists(Source()));
  fs::remove(m_local / "cards");
  {
    NotebookImporter importer;
    EXPECT_EQ(importer.GetOutcome().stored, 2);
    EXPECT_TRUE(importer.GetOutcome().sourcesDeleted);
  }
  const Json::Value cards = Cards();
  // The ids come from the card rows and are not generated by the import, so repeating it leads to
  // the same keys and cannot produce duplicates.
  EXPECT_EQ(cards.getMemberNames(), (std::vector<std::string>{"Brain::id-1", "Brain::id-2"}));
}

// Gives one table at a time a column less than the import needs. The slider case counts although
// this notebook has no sliders: the table is judged by its columns, not by its rows.
TEST_F(NotebookImportTest, TablesWithTooFewColumnsKeepTheSourcesAndNameTheTable) {
  const struct {
    const char* columns;
    const char* table;
  } cases[] = {
      {R"("attachment": 5)", "TovenixNotebookBackend_volumeattachment\" has 5 columns, 6 are needed"},
      {R"("slider": 3)", "TovenixNotebookBackend_slidertable\" has 3 columns, 4 are needed"},
      {R"("card": 12)", "TovenixNotebookBackend_card\" has 12 columns, 13 are needed"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.columns);
    fs::remove_all(m_local);
    fs::create_directories(m_local);
    std::string spec = k_small;
    // The last brace closes the whole document, so the new member lands at its top level: the text
    // then ends in , "columns": {"card": 12}}.
    spec.insert(spec.rfind('}'), std::string(", \"columns\": {") + c.columns + "}");
    Make(spec);
    TestSupport::LogCapture log;
    NotebookImporter importer;
    // No card is stored even when only the slider table is too narrow, so there is no
    // half-finished import to sort out.
    EXPECT_EQ(importer.GetOutcome().stored, 0);
    EXPECT_FALSE(importer.GetOutcome().sourcesDeleted);
    EXPECT_NE(importer.GetOutcome().problem.find(c.table), std::string::npos) << importer.GetOutcome().problem;
    EXPECT_EQ(log.Count("W: Notebook import:"), 1u) << log.Text();
    EXPECT_TRUE(fs::exists(Source()));
  }
}

// Ten cards, of which one has a good picture, one has bytes that do not decode, and eight name
// something that must not be embedded. None of this stops the import: the cards are stored, and
// the sources are deleted at the end.
TEST_F(NotebookImportTest, PicturesThatCannotBeEmbeddedLeaveTheCardWithoutThemAndNothingOutsideMediaIsRead) {
  // Pictures outside "media" that a name leading out of it would reach: if
  // the import read them, the cards would carry them.
  const Json::Value expected = Make(R"({
    "attachments": [[1, "P", "m", "", "", 0]],
    "cards": [
      ["missing", "absent.png", "", "", "missing", 1],
      ["outside", "../../outside.png", "", "", "outside", 1],
      ["beside", "sub/../../beside.png", "", "", "beside", 1],
      ["absolute", "/etc/hostname", "", "", "absolute", 1],
      ["link", "link.png", "", "", "link", 1],
      ["big", "big.png", "", "", "big", 1],
      ["wide", "wide.png", "", "", "wide", 1],
      ["garbage", "garbage.png", "", "", "garbage", 1],
      ["folder", "sub", "", "", "folder", 1],
      ["fine", "fine.png", "", "", "fine", 1]
    ],
    "pictures": {
      "big.png": {"sparse": 67108865},
      "wide.png": {"format": "PNG", "size": [16385, 1], "mode": "RGB"},
      "garbage.png": {"bytes_hex": "00112233445566778899"},
      "sub/x.png": {"format": "PNG", "size": [4, 4], "mode": "RGB"},
      "fine.png": {"format": "PNG", "size": [4, 4], "mode": "RGB"}
    }
  })");
  // Bytes of a picture that decodes are planted at the outside places, so an import that followed
  // such a name would fill both picture fields and be noticed.
  const std::string outsideBytes = ReadFileBytes(Media() / "fine.png");
  // Two steps up from "media" is the parent of the local data folder. The "beside" picture lies
  // only one step up, as the "sub/.." in its name cancels itself out.
  const fs::path outside = (Media() / "../../outside.png").lexically_normal();
  const fs::path beside = (Media() / "../beside.png").lexically_normal();
  // Makes sure that the bait is written where the card's name leads, in the folder "share" of the
  // test's home.
  ASSERT_EQ(outside.parent_path().filename(), "share");
  WriteFileBytes(outside, outsideBytes);
  WriteFileBytes(beside, outsideBytes);
  WriteFileBytes(m_dir / "elsewhere.png", outsideBytes);
  // By its name the link is inside "media"; only resolving it shows that the file lies elsewhere.
  // A check of the name alone would let it pass.
  fs::create_symlink(m_dir / "elsewhere.png", Media() / "link.png");
  TestSupport::LogCapture log;
  NotebookImporter importer;
  const NotebookImporter::Outcome& outcome = importer.GetOutcome();
  EXPECT_EQ(outcome.cardRows, 10);
  EXPECT_EQ(outcome.stored, 10);
  // The ten cards without "garbage" and "fine". "garbage" keeps its bytes and is counted in
  // withoutThumbnail instead.
  EXPECT_EQ(outcome.withoutPictures, 8);
  EXPECT_EQ(outcome.withoutThumbnail, 1);
  EXPECT_TRUE(outcome.sourcesDeleted);
  // Another process reads the database while the importer is still in scope. LevelDB lets one
  // process in at a time, so the import must have closed it by the end of the constructor.
  const Json::Value cards = Cards();
  // The size cases sit one step past their limits: 67108865 bytes against 67108864, and 16385
  // pixels against 16384. "sub" exists as a folder because the spec puts a picture into it.
  const struct {
    const char* id;
    bool full;
    bool thumbnail;
    const char* why;
  } cases[] = {
      {"missing", false, false, "\"absent.png\" is missing from \"media\""},
      {"outside", false, false, "\"../../outside.png\" leads out of \"media\""},
      {"beside", false, false, "\"sub/../../beside.png\" leads out of \"media\""},
      {"absolute", false, false, "is not inside \"media\""},
      {"link", false, false, "\"link.png\" links out of \"media\""},
      {"big", false, false, "\"big.png\" holds 67108865 bytes, more than 67108864"},
      {"wide", false, false, "\"wide.png\" declares 16385 x 1 pixels, more than 16384 a side"},
      {"garbage", true, false, "\"garbage.png\": it does not decode"},
      {"folder", false, false, "\"sub\" is not a file"},
      {"fine", true, true, nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.id);
    const Json::Value& card = cards[std::string("P::") + c.id];
    ASSERT_TRUE(card.isObject());
    EXPECT_EQ(!card["m_imageDataFull"].asString().empty(), c.full);
    EXPECT_EQ(!card["m_imageDataThumbnail"].asString().empty(), c.thumbnail);
    // A null reason marks the card that must have both pictures; there is no warning to look for.
    if (c.why != nullptr) {
      EXPECT_TRUE(log.Has(std::string("card \"") + c.id + "\" of project \"P\" is stored without")) << log.Text();
      EXPECT_TRUE(log.Has(c.why)) << log.Text();
    }
  }
  // The script gives the bytes in base64; this is 00112233445566778899 unchanged, so the full
  // picture is stored as it is even though it does not decode.
  EXPECT_EQ(cards["P::garbage"]["m_imageDataFull"].asString(), "ABEiM0RVZneImQ==");
  // One warning for each card that lacks something: eight without pictures and one without a
  // thumbnail.
  EXPECT_EQ(log.Count("W: Notebook import:"), 9u) << log.Text();
  // The picture files outside "media" are still there; the one inside went.
  EXPECT_TRUE(fs::exists(outside));
  EXPECT_TRUE(fs::exists(beside));
  // Deleting "media" removes the link itself and must not follow it to its target.
  EXPECT_TRUE(fs::exists(m_dir / "elsewhere.png"));
}

// PIL's PNG and JPEG pictures of the kinds a notebook holds: the thumbnail
// is made of the pixels PIL decodes (libjpeg-turbo on both sides: exactly),
// and a JPEG or PNG cut short is kept whole without a thumbnail, with the
// decoder's reason on one line.
TEST_F(NotebookImportTest, ThumbnailsAreMadeOfThePixelsPilDecodesAndCutPicturesHaveNone) {
  const Json::Value expected = Make(R"({
    "attachments": [[1, "P", "m", null, "", 0]],
    "sliders": [],
    "cards": [["", "grey.png", "", "", "grey", 1], ["", "greyalpha.png", "", "", "greyalpha", 1],
              ["", "rgba.png", "", "", "rgba", 1], ["", "baseline.jpg", "", "", "baseline", 1],
              ["", "progressive.jpg", "", "", "progressive", 1], ["", "grey.jpg", "", "", "greyjpeg", 1],
              ["", "cut.jpg", "", "", "cutjpeg", 1], ["", "cut.png", "", "", "cutpng", 1]],
    "pictures": {
      "grey.png": {"format": "PNG", "size": [20, 12], "mode": "L"},
      "greyalpha.png": {"format": "PNG", "size": [12, 20], "mode": "LA"},
      "rgba.png": {"format": "PNG", "size": [16, 16], "mode": "RGBA"},
      "baseline.jpg": {"format": "JPEG", "size": [64, 48], "mode": "RGB"},
      "progressive.jpg": {"format": "JPEG", "size": [64, 48], "mode": "RGB", "progressive": true},
      "grey.jpg": {"format": "JPEG", "size": [40, 24], "mode": "L"},
      "cut.jpg": {"format": "JPEG", "size": [64, 48], "mode": "RGB", "cut": 0.7},
      "cut.png": {"format": "PNG", "size": [64, 48], "mode": "RGB", "cut": 0.7}
    }
  })");
  TestSupport::LogCapture log;
  NotebookImporter importer;
  // The two cut pictures do not cost their cards the import; they are only counted as lacking a
  // thumbnail.
  EXPECT_EQ(importer.GetOutcome().stored, 8);
  EXPECT_EQ(importer.GetOutcome().withoutThumbnail, 2);
  const Json::Value cards = Cards();
  for (const char* id : {"grey", "greyalpha", "rgba", "baseline", "progressive", "greyjpeg"}) {
    SCOPED_TRACE(id);
    const Json::Value& want = expected[std::string("P::") + id];
    const Json::Value& got = cards[std::string("P::") + id];
    ASSERT_TRUE(got.isObject());
    ASSERT_TRUE(want["rgba"].isString());
    // Recovers the picture's size from that of the thumbnail: 5 x 3 gives 20 x 12. This works only
    // while the sides in the spec are multiples of 4; a width of 10 would come back as 8 and shift
    // the rows.
    const int width = want["thumbnail_size"][0].asInt() * 4, height = want["thumbnail_size"][1].asInt() * 4;
    EXPECT_EQ(got["thumbnail_size"], want["thumbnail_size"]);
    // Compares decoded pixels and not PNG bytes, since two encoders may pack the same pixels
    // differently.
    EXPECT_EQ(got["thumbnail_rgba"].asString(), ThumbnailOf(want["rgba"].asString(), width, height));
  }
  for (const auto& [id, name, reason] : {std::tuple{"cutjpeg", "cut.jpg", "Premature end of JPEG file"},
                                         std::tuple{"cutpng", "cut.png", "the picture ends before its data"}}) {
    SCOPED_TRACE(id);
    const Json::Value& got = cards[std::string("P::") + id];
    // The cut file is stored byte for byte, so nothing that was left of the picture is lost.
    EXPECT_EQ(got["m_imageDataFull"].asString(), expected[std::string("P::") + id]["full"].asString());
    EXPECT_EQ(got["m_imageDataThumbnail"].asString(), "");
    // The expected text includes the line break right after the reason, so a decoder message that
    // brought a line break of its own would not match.
    const std::string line = std::string("W: Notebook import: card \"") + id +
                             "\" of project \"P\" is stored without a thumbnail: \"" + name +
                             "\": it does not decode (" + reason + ")\n";
    EXPECT_TRUE(log.Has(line)) << log.Text();
  }
  EXPECT_EQ(log.Count("W: Notebook import:"), 2u) << log.Text();
}

// Fills the text columns, the frame and a slider's value with null. Only the ids that link the
// rows are real, so the card still finds its attachment.
TEST_F(NotebookImportTest, NullTextsReadAsEmptyTexts) {
  Make(R"({
    "attachments": [[1, null, null, null, null, null]],
    "sliders": [[1, null, null, 1]],
    "cards": [[null, null, null, null, null, 1]]
  })");
  TestSupport::LogCapture log;
  NotebookImporter importer;
  EXPECT_EQ(importer.GetOutcome().stored, 1);
  // A null picture name reads as an empty one, which counts as a card without pictures and not as
  // an error.
  EXPECT_EQ(importer.GetOutcome().withoutPictures, 1);
  const Json::Value cards = Cards();
  // Project name and card id are both empty, so the separator is all that is left of the key.
  ASSERT_EQ(cards.getMemberNames(), std::vector<std::string>{"::"});
  const Json::Value& card = cards["::"];
  EXPECT_EQ(card["m_title"].asString(), "");
  EXPECT_EQ(card["m_description"].asString(), "");
  EXPECT_EQ(card["m_imageFilename"].asString(), "");
  EXPECT_EQ(card["m_currentFrame"].asInt(), 0);
  // The slider without a name keeps its prefix and becomes "u_" with the value 0.0. There is no
  // intensity slider, so the joined value is an empty text but still present.
  EXPECT_EQ(TestSupport::CompactJson(card["settings"]),
            R"({"ActiveRenderer":"MultipurposeShader","Renders":{"MultipurposeShader":{"EnabledOptions":[],"Sliders":{"u_":0.0,"u_intensity_rgb":""}}}})");
  EXPECT_TRUE(log.Has("the card names no picture")) << log.Text();
}

// Cuts the database at several lengths. Whatever SQLite still makes of the rest, the import must
// end with one warning and leave the pictures alone.
TEST_F(NotebookImportTest, TruncatedDatabasesNeverCrashAndNeverDeleteTheSources) {
  Make(k_notebook);
  const std::string whole = ReadFileBytes(Source());
  // Makes sure that the cut at 4096 bytes really removes something.
  ASSERT_GT(whole.size(), 4096u);
  // Cuts at page boundaries and inside pages.
  for (std::size_t length : {std::size_t{0}, std::size_t{100}, std::size_t{1024}, std::size_t{4096},
                             whole.size() / 2}) {
    SCOPED_TRACE(length);
    // Each cut is taken from the complete copy in memory, so the cuts do not build on one another.
    // The pictures are not written again, which also means that an earlier round that deleted them
    // would be noticed.
    WriteFileBytes(Source(), whole.substr(0, length));
    TestSupport::LogCapture log;
    NotebookImporter importer;
    EXPECT_FALSE(importer.GetOutcome().sourcesDeleted);
    EXPECT_EQ(log.Count("W: Notebook import:"), 1u) << log.Text();
    EXPECT_TRUE(fs::exists(Media()));
  }
}

}  // namespace

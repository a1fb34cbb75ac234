// The shader setting library against Python: captures compared with a model
// of the capture over a copy of the metadata database (plyvel), loads read
// back key by key with plyvel, record files written and read with struct,
// and the refusals that keep a preset from being applied by halves.
#include <gtest/gtest.h>

#include <leveldb/options.h>

#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "../projectfileio/metatestimpl.h"
#include "datalibraries/shadersettinglibrary.h"
#include "orderedlibraryfixture.h"
#include "projectfileio/dbaccessor.h"
#include "projectfileio/project.h"

namespace {

using namespace OrderedLibraryTesting;

// Builds a string value as the metadata holds it: a 32-bit byte count, lowest byte first, then the
// characters with no terminator. Shifting and masking fixes the byte order whatever the host uses.
// Str("0.5") is 03 00 00 00 30 2e 35, seven bytes; Str("") is four zero bytes, which is not the
// same as a value of no bytes.
std::string Str(const std::string& text) {
  std::string bytes(4, '\0');
  const auto n = static_cast<std::uint32_t>(text.size());
  for (int i = 0; i < 4; ++i) bytes[i] = static_cast<char>((n >> (8 * i)) & 0xFF);
  return bytes + text;
}

// The cast to unsigned comes before the shift, so a negative number gives its two's complement
// bytes without shifting a signed value: -1 becomes ff ff ff ff, and 5 becomes 05 00 00 00.
std::string Int(std::int32_t value) {
  std::string bytes(4, '\0');
  for (int i = 0; i < 4; ++i) bytes[i] = static_cast<char>((static_cast<std::uint32_t>(value) >> (8 * i)) & 0xFF);
  return bytes;
}

std::string Ints(const std::vector<std::int32_t>& values) {
  std::string bytes = Int(static_cast<std::int32_t>(values.size()));
  for (std::int32_t v : values) bytes += Int(v);
  return bytes;
}

// Projects made here serve as the source of a capture or the target of a load. Keys and Read ask
// Python for the outcome instead of the library's own getters, so an error made alike in the
// library's writing and reading would still show.
class ShaderSettingLibraryTest : public OrderedLibraryTest {
 public:
  fs::path Records() const { return Abs("shaderSettings/ShaderSettingRecords.bin"); }

  // A project over a real metadata database of its own, current
  // experiment "default" (or `experiment`, registered first).
  ProjectIO::Project MakeProject(const std::string& name, const std::string& experiment = "default") {
    auto impl = std::make_shared<MetaImpl>();
    impl->SetPointer(impl);
    impl->InitMemoryReservation();
    impl->Bind(name, m_dir.Path());
    impl->SetDatabaseFolder(m_dir.Path() / ("." + name + "_meta"));
    impl->SetMeshFolder(m_dir.Path() / (name + "_meshes"));
    leveldb::Options options;
    options.create_if_missing = true;
    // With this option leveldb refuses a folder that already holds a database, so a test must give
    // its projects different names; a second project of the same name would fail the expectation
    // on InitDB.
    options.error_if_exists = true;
    EXPECT_TRUE(impl->InitDB(options));
    m_impls.push_back(impl);
    ProjectIO::Project project(impl);
    if (experiment != "default") {
      project.AddExperiment(experiment);
      project.SetExperiment(experiment);
    }
    EXPECT_EQ(project.GetDBAccessor().GetExperimentName(), experiment);
    return project;
  }

  // The key goes in as given, experiment prefix included, and no count is put before the bytes, so
  // a test can also store a value that is cut short. ASSERT_TRUE returns from this helper alone;
  // the calling test goes on.
  static void Put(ProjectIO::Project& project, const std::string& key, const std::string& bytes) {
    ASSERT_TRUE(project.GetDBAccessor().PutRaw(key, bytes));
  }

  static std::string DbFolder(ProjectIO::Project& project) { return project.GetDBAccessor().GetPath().string(); }

  // plyvel's view of every key under `prefix` of the project's database.
  std::string Keys(ProjectIO::Project& project, const std::string& prefix) {
    return Oracle("keys " + ShellQuote(DbFolder(project)) + " " + ShellQuote(prefix));
  }
  std::string Read() const { return Oracle("read shader " + Q(Records())); }
  void Write(const std::string& json) {
    fs::create_directories(Records().parent_path());
    ASSERT_EQ(Oracle("write shader " + Q(Records()) + " " + ShellQuote(json)), "ok");
  }

  // A source holding every kind of key the capture reads, and some it must
  // leave out.
  void FillSource(ProjectIO::Project& source) {
    Put(source, "default::activeRenderer", Str("Volume"));
    Put(source, "default::palette", Int(5));
    Put(source, "default::renders::Volume::Opacity", Str("0.5"));
    Put(source, "default::renders::Surface::Enabled", Str("1"));
    // This key exists with zero bytes, not even a count, and the capture drops it instead of
    // storing an empty string.
    Put(source, "default::renders::Volume::Unset", "");
    Put(source, "default::colorSwitch::", Ints({1, 0, 1}));
    Put(source, "default::paletteHash", Str("hash"));
    Put(source, "default::transferFunctionColors", Str("tf"));
    // The name shares "default::renders" with the real entries but lacks the "::" after it, so a
    // scan over the shorter prefix would pick it up. The next key has the right path under another
    // experiment.
    Put(source, "default::rendersX", Str("not under renders::"));
    Put(source, "other::renders::Volume::Opacity", Str("0.1"));
  }

 protected:
  std::vector<std::shared_ptr<MetaImpl>> m_impls;
};

TEST_F(ShaderSettingLibraryTest, ACaptureHoldsWhatThePythonModelReadsFromTheDatabase) {
  fs::create_directories(Abs("shaderSettings"));
  ShaderSettingLibrary library;
  library.ReloadLibrary();
  ProjectIO::Project source = MakeProject("source");
  FillSource(source);
  ASSERT_TRUE(library.AddShaderSetting("look", source));
  const std::string model = Oracle("capture " + ShellQuote(DbFolder(source)) + " default");
  // rfind at position 0 tests whether the text starts with "{". Without a model there is no
  // "palette" to find, and the insertion below would throw on npos. Fields come in alphabetical
  // order, so the name goes between "active" and "palette".
  ASSERT_EQ(model.rfind("{", 0), 0u) << model;
  // The model has no name; the record is the model with it.
  std::string expected = model;
  expected.insert(expected.find("\"palette\""), "\"name\": \"look\", ");
  EXPECT_EQ(Read(), "[" + expected + "]");
  // Spelled out once: the empty render value and the keys outside the
  // preset are not in it.
  EXPECT_EQ(Read(),
            R"([{"active": "Volume", "name": "look", "palette": 5, "renders": [["default::renders::Surface::Enabled", "1"], )"
            R"(["default::renders::Volume::Opacity", "0.5"]], "switches": [1, 0, 1], "version": 2}])");
}

// Stored render keys keep the "default::" they were captured with, and the load swaps that part
// for the target's experiment: "default::renders::Volume::Opacity" goes to
// "exp2::renders::Volume::Opacity" and turns 0.9 into 0.5. Keys the preset has no value for, such
// as paletteHash and Other::Keep, stay as they were.
TEST_F(ShaderSettingLibraryTest, LoadingWritesUnderTheTargetsExperimentAndKeepsWhatThePresetLacks) {
  ShaderSettingLibrary library;
  library.ReloadLibrary();
  ProjectIO::Project source = MakeProject("source");
  FillSource(source);
  ASSERT_TRUE(library.AddShaderSetting("look", source));

  ProjectIO::Project target = MakeProject("target", "exp2");
  Put(target, "exp2::renders::Volume::Opacity", Str("0.9"));
  Put(target, "exp2::renders::Other::Keep", Str("k"));
  Put(target, "exp2::colorSwitch::", Ints({0}));
  Put(target, "exp2::paletteHash", Str("h"));
  Put(target, "default::palette", Int(1));
  const std::string defaultBefore = Keys(target, "default::");
  library.LoadShaderSetting("look", target);
  EXPECT_EQ(Keys(target, "exp2::"),
            R"({"exp2::activeRenderer": "Volume", "exp2::colorSwitch::": [1, 0, 1], "exp2::palette": 5, )"
            R"("exp2::paletteHash": "h", "exp2::renders::Other::Keep": "k", "exp2::renders::Surface::Enabled": "1", )"
            R"("exp2::renders::Volume::Opacity": "0.5"})");
  EXPECT_EQ(Keys(target, "default::"), defaultBefore);
  // Loading changes neither the list nor its file.
  const std::string file = ReadFileBytes(Records());
  library.LoadShaderSetting("look", target);
  EXPECT_EQ(ReadFileBytes(Records()), file);
}

// Missing keys are captured as "", 0 and an empty list, and loading writes those values: the
// target's palette goes from 4 to 0. An empty render list neither writes nor deletes an entry, so
// Opacity keeps 0.9.
TEST_F(ShaderSettingLibraryTest, AnEmptyCaptureStoresEmptyValuesAndLeavesRenderEntriesAlone) {
  ShaderSettingLibrary library;
  library.ReloadLibrary();
  ProjectIO::Project empty = MakeProject("empty");
  ASSERT_TRUE(library.AddShaderSetting("none", empty));
  EXPECT_EQ(Read(), R"([{"active": "", "name": "none", "palette": 0, "renders": [], "switches": [], "version": 2}])");
  ProjectIO::Project target = MakeProject("target");
  Put(target, "default::renders::Volume::Opacity", Str("0.9"));
  Put(target, "default::palette", Int(4));
  library.LoadShaderSetting("none", target);
  EXPECT_EQ(Keys(target, "default::"),
            R"({"default::activeRenderer": "", "default::colorSwitch::": [], "default::palette": 0, )"
            R"("default::renders::Volume::Opacity": "0.9"})");
}

// The expected hex is split by field: one record, version 2, a name of length 1 with its byte 6e,
// an empty active renderer, palette 3, then two zero counts for the render and switch lists, 29
// bytes in total.
TEST_F(ShaderSettingLibraryTest, TheRecordOfNameNAndPalette3IsTheBytesOfTheFormat) {
  ShaderSettingLibrary library;
  library.ReloadLibrary();
  ProjectIO::Project source = MakeProject("source");
  Put(source, "default::palette", Int(3));
  ASSERT_TRUE(library.AddShaderSetting("n", source));
  EXPECT_EQ(Hex(ReadFileBytes(Records())),
            "01000000" "02000000" "010000006e" "00000000" "03000000" "00000000" "00000000");
}

// Having no switch list differs from having an empty one: a version 2 record writes its list even
// when empty, whereas here {4, 4} must survive the load. Adding a second preset rewrites the whole
// file, and the old record has to keep version 1 beside the new version 2.
TEST_F(ShaderSettingLibraryTest, AVersion1RecordLeavesColourSwitchesAloneAndIsSavedWithoutThem) {
  Write(R"([{"version": 1, "name": "old", "active": "A", "palette": 2, "renders": [["default::renders::R::x", "7"]]}])");
  ShaderSettingLibrary library;
  library.ReloadLibrary();
  ASSERT_EQ(library.GetShaderSettingNames(), std::vector<std::string>{"old"});
  ProjectIO::Project target = MakeProject("target", "exp2");
  Put(target, "exp2::colorSwitch::", Ints({4, 4}));
  library.LoadShaderSetting("old", target);
  EXPECT_EQ(Keys(target, "exp2::"),
            R"({"exp2::activeRenderer": "A", "exp2::colorSwitch::": [4, 4], "exp2::palette": 2, "exp2::renders::R::x": "7"})");
  // A save rewrites the old record as it was read: struct parses it back
  // only when no colour-switch fields were written for it.
  ProjectIO::Project source = MakeProject("source");
  ASSERT_TRUE(library.AddShaderSetting("new", source));
  EXPECT_EQ(Read(), R"([{"active": "A", "name": "old", "palette": 2, "renders": [["default::renders::R::x", "7"]], "version": 1}, )"
                    R"({"active": "", "name": "new", "palette": 0, "renders": [], "switches": [], "version": 2}])");
}

TEST_F(ShaderSettingLibraryTest, OperationsOnTwoPresetsOfOneNameActOnTheFirst) {
  ShaderSettingLibrary library;
  library.ReloadLibrary();
  ProjectIO::Project source = MakeProject("source");
  ProjectIO::Project target = MakeProject("target");
  // Names need not be unique. The palettes tell the presets apart: 5 for the first twin, 9 for the
  // second and 1 for "last".
  for (std::int32_t palette : {5, 9}) {
    Put(source, "default::palette", Int(palette));
    ASSERT_TRUE(library.AddShaderSetting("twin", source));
  }
  Put(source, "default::palette", Int(1));
  ASSERT_TRUE(library.AddShaderSetting("last", source));
  const auto palettes = [&] {
    std::vector<std::int32_t> values;
    for (const ShaderSettingRecord& record : library.GetRecords()) values.push_back(record.m_palette);
    return values;
  };
  const auto loaded = [&](const std::string& name) {
    library.LoadShaderSetting(name, target);
    return Keys(target, "default::palette");
  };
  // Rows run in order on one library, so each starts from the list the row before left. Palettes
  // 5, 9, 1 become 9, 5, 1 when the first twin moves down and 9, 1, 5 when "last" moves up; moves
  // past either end do nothing. Removing "twin" then drops the 9, and the 5 is the first of that
  // name.
  const struct {
    const char* label;
    std::function<void()> run;
    std::vector<std::int32_t> palettes;
    const char* loadedTwin;
  } steps[] = {
      {"as added", [] {}, {5, 9, 1}, R"({"default::palette": 5})"},
      {"decrease the first", [&] { library.DecreasePosition("twin"); }, {5, 9, 1}, R"({"default::palette": 5})"},
      {"increase the first twin", [&] { library.IncreasePosition("twin"); }, {9, 5, 1}, R"({"default::palette": 9})"},
      {"increase the last", [&] { library.IncreasePosition("last"); }, {9, 5, 1}, R"({"default::palette": 9})"},
      {"decrease the last", [&] { library.DecreasePosition("last"); }, {9, 1, 5}, R"({"default::palette": 9})"},
      {"unknown names", [&] { library.IncreasePosition("x"); library.RemoveShaderSetting("x"); }, {9, 1, 5},
       R"({"default::palette": 9})"},
      {"remove the first twin", [&] { library.RemoveShaderSetting("twin"); }, {1, 5}, R"({"default::palette": 5})"},
  };
  for (const auto& step : steps) {
    SCOPED_TRACE(step.label);
    step.run();
    EXPECT_EQ(palettes(), step.palettes);
    EXPECT_EQ(loaded("twin"), step.loadedTwin);
    EXPECT_TRUE(library.HasShaderSetting("twin"));
    // The file holds the list.
    ShaderSettingLibrary reread;
    reread.ReloadLibrary();
    EXPECT_EQ(reread.GetRecords(), library.GetRecords());
  }
  EXPECT_EQ(library.GetShaderSettingNames(), (std::vector<std::string>{"last", "twin"}));
  // An unknown name loads nothing.
  Put(target, "default::palette", Int(77));
  library.LoadShaderSetting("nobody", target);
  EXPECT_EQ(Keys(target, "default::palette"), R"({"default::palette": 77})");
}

TEST_F(ShaderSettingLibraryTest, AFolderWithoutRecordFileGivesAnEmptyListAndWritesNothing) {
  ShaderSettingLibrary library;
  library.ReloadLibrary();  // creates the folder
  EXPECT_TRUE(fs::is_directory(Abs("shaderSettings")));
  library.ReloadLibrary();
  EXPECT_TRUE(library.GetShaderSettingNames().empty());
  EXPECT_TRUE(fs::is_empty(Abs("shaderSettings")));
}

TEST_F(ShaderSettingLibraryTest, APresetWithARenderKeyWithoutRendersIsRefusedWholeWithItsReason) {
  // The first render key can be loaded and the second cannot. A load that wrote as it went would
  // leave the first entry, the active renderer or palette 8 in the target, so the keys have to be
  // checked before the first write.
  Write(R"([{"version": 2, "name": "odd", "active": "B", "palette": 8, "renders": [["default::renders::A", "1"], )"
        R"(["default::bogus", "2"]], "switches": [3]}])");
  ShaderSettingLibrary library;
  library.ReloadLibrary();
  ProjectIO::Project target = MakeProject("target");
  Put(target, "default::palette", Int(4));
  const std::string before = Keys(target, "");
  TestSupport::LogCapture log;
  library.LoadShaderSetting("odd", target);
  EXPECT_EQ(Keys(target, ""), before);
  EXPECT_TRUE(log.Has(R"(The shader setting "odd" is not loaded: its render key "default::bogus" holds no "renders")"))
      << log.Text();
}

TEST_F(ShaderSettingLibraryTest, MetadataValuesShorterThanTheirCountsThrowAndAppendNothing) {
  ShaderSettingLibrary library;
  library.ReloadLibrary();
  ProjectIO::Project source = MakeProject("source");
  ASSERT_TRUE(library.AddShaderSetting("good", source));
  const std::string file = ReadFileBytes(Records());
  // The counts promise more than follows them. Str("abc") cut to 5 bytes claims 3 characters and
  // holds 1; Str("0.5") cut to 6 claims 3 and holds 2; Ints({1, 2}) cut to 10 has 2 of the second
  // number's 4 bytes. A value of fewer than four bytes fails earlier, on the count itself.
  const struct {
    const char* key;
    std::string value;
    const char* message;
  } cases[] = {
      {"default::activeRenderer", Str("abc").substr(0, 5), "Failed on Read "},
      {"default::activeRenderer", "\x01\x00", "Failed on ReadInt"},
      {"default::renders::Volume::Opacity", Str("0.5").substr(0, 6), "Failed on Read "},
      {"default::colorSwitch::", Ints({1, 2}).substr(0, 10), "Failed on ReadInt"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.key);
    ProjectIO::Project bad = MakeProject(std::string("bad") + std::to_string(m_impls.size()));
    Put(bad, c.key, c.value);
    try {
      library.AddShaderSetting("bad", bad);
      ADD_FAILURE() << "no throw";
    } catch (const std::runtime_error& error) {
      EXPECT_NE(std::string(error.what()).find(c.message), std::string::npos) << error.what();
    }
    // The throw must come before the list or the file is touched, or a half-read record would be
    // saved along with the next preset.
    EXPECT_EQ(library.GetShaderSettingNames(), std::vector<std::string>{"good"});
    EXPECT_EQ(ReadFileBytes(Records()), file);
  }
}

TEST_F(ShaderSettingLibraryTest, AProjectWhoseMetadataIsClosedIsRefusedWithItsReason) {
  ShaderSettingLibrary library;
  library.ReloadLibrary();
  ProjectIO::Project source = MakeProject("source");
  Put(source, "default::palette", Int(3));
  ASSERT_TRUE(library.AddShaderSetting("kept", source));
  const std::string file = ReadFileBytes(Records());
  ProjectIO::Project closed = MakeProject("closed");
  // A database without keys captures as a preset of empty values, so a closed one must be told
  // apart from it; otherwise such a preset would be stored and could later overwrite real
  // settings.
  closed.GetDBAccessor().Close();
  TestSupport::LogCapture log;
  EXPECT_FALSE(library.AddShaderSetting("empty", closed));
  EXPECT_EQ(library.GetShaderSettingNames(), std::vector<std::string>{"kept"});
  EXPECT_EQ(ReadFileBytes(Records()), file);
  library.LoadShaderSetting("kept", closed);
  EXPECT_TRUE(log.Has(R"(The shader setting "empty" is not captured: the project's metadata database is not open)"))
      << log.Text();
  EXPECT_TRUE(log.Has(R"(The shader setting "kept" is not loaded: the project's metadata database is not open)"))
      << log.Text();
}

}  // namespace

// A voxel project's shader presets, cut planes and shared settings in a
// full Core: the preset keys as plyvel reads them, selecting and sharing a
// preset, the cut-plane ring against a Python model of random sequences,
// the stored cut planes, the items sent to the session step by step, the
// world state applied against a Python model of the seven steps, and the
// library thumbnail compared with Pillow's resize of the same capture.
#include <algorithm>
#include <climits>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <json/reader.h>
#include <json/writer.h>

#include "capture/capturemanager.h"
#include "capture/capturereciever.h"
#include "configsettings/configmanager.h"
#include "core/core.h"
#include "projects/voxelproject/voxelproject.h"
#include "datalibraries/volumelibrary.h"
#include "support/jsontext.h"
#include "support/volumelibrarysupport.h"
#include "foundation/meshes/meshmanager.h"
#include "foundation/roimanager/roimanager.h"
#include "foundation/voxels/octreedrivertestaccess.h"
#include "keyframes/keyframemanager.h"
#include "support/keyframemanagerprobe.h"
#include "menustates/menustatemachine.h"
#include "menustates/menustates.h"
#include "misc/coretrace.h"
#include "multiplayer/multiplayerclient.h"
#include "narration/narrationplayer.h"
#include "projectfileio/dbaccessor.h"
#include "statesync/worldstate.h"
#include "vfframework/vfserialisationraster.h"
#include "support/logcapture.h"
#include "support/messageboxrecorder.h"
#include "support/testfiles.h"
#include "taskmanager/taskmanager.h"
#include "vfframework/shadertestsupport.h"
#include "vfframework/vfgui/vfguiloader.h"
#include "vfframework/vftexture/vftexturemanager.h"
#include "fullcoretest.h"
#include "voxelprojecttestaccess.h"
#include "support/narrationplayerprobe.h"

namespace {

using TestSupport::ParseJson;

using TestSupport::ShellQuote;

// The script path is shell-quoted, so a folder with spaces in its name works; the interpreter goes
// in as configured. Callers append their arguments, each with its own leading space.
std::string Script(const std::string& name) {
  return std::string(VOXMIRA_PYTHON) + " " + ShellQuote(std::string(VOXMIRA_TEST_SCRIPTS_DIR) + "/" + name);
}

// Numbers, and the texts "nan", "inf" and "-inf" the scripts write for the
// values JSON has no numbers for.
float Number(const Json::Value& value) {
  // Any string other than "nan" and "-inf" reads as positive infinity, so a misspelt value in a
  // script's output would not be reported here but would show up as an infinite number in the
  // comparison.
  if (value.isString()) {
    const std::string text = value.asString();
    if (text == "nan") return std::nanf("");
    return text == "-inf" ? -INFINITY : INFINITY;
  }
  return value.asFloat();
}

// Expects an array of four in the order x, y, z, w. JsonCpp gives null for an index past the end
// of a const array and null reads as 0, so a plane that is too short turns into one with zeros at
// its end and raises no error.
glm::vec4 Plane(const Json::Value& value) {
  return glm::vec4(Number(value[0]), Number(value[1]), Number(value[2]), Number(value[3]));
}

std::vector<glm::vec4> Planes(const Json::Value& value) {
  std::vector<glm::vec4> planes;
  for (const Json::Value& plane : value) planes.push_back(Plane(plane));
  return planes;
}

// Reads exactly four entries and ignores further ones; a caller for whom the array's length
// matters has to check it separately.
glm::ivec4 Ids(const Json::Value& value) {
  return glm::ivec4(value[0].asInt(), value[1].asInt(), value[2].asInt(), value[3].asInt());
}

// A sorted set, so two variants compare equal whatever order their options are listed in. The
// variant index is not checked and must be one the render has.
std::set<std::string> OptionNames(const RenderSchemes::Render& render, int variant) {
  std::set<std::string> names;
  for (const auto& entry : render.GetVariants()[static_cast<std::size_t>(variant)].options) names.insert(entry.first);
  return names;
}

// The set is taken by value, so the caller's set stays whole, and erasing a name that is not in it
// does nothing. That lets calls be nested to drop several names at once.
std::set<std::string> Without(std::set<std::string> names, const std::string& name) {
  names.erase(name);
  return names;
}

// Keeps the projects and files that a test makes alive until its end. The projects hold a plain
// pointer to the core and are bound to the files in m_files, so they are released in a hook of
// their own, and the files are closed in the hook for the time after the core. The data quality
// setting belongs to the whole process and outlives the fixture, which is why it is remembered and
// put back.
class PresetsTest : public FullCoreTest {
 protected:
  void BeforeCore() override { m_highQuality = ConfigManager::GetBoolVariable("useHighDataQuality"); }
  void ReleaseProjects() override { m_projects.clear(); }
  void AfterCore() override {
    for (ProjectIO::Project& file : m_files) file.Close();
    ConfigManager::SetBoolVariable("useHighDataQuality", m_highQuality);
  }

  // A project of one empty frame named "frames<n>" with the first render,
  // the volume renderer and the driver bound to its file.
  VoxelProject& MakeProject(bool attached = false) {
    // The count before the push is the number of the new project, and the path set further down
    // uses the count after it minus one, which is the same number. The first project therefore
    // lives in folder "0" as frames0.vxg, the second in folder "1" as frames1.vxg.
    const std::filesystem::path dir = m_dir / std::to_string(m_files.size());
    std::filesystem::create_directories(dir);
    m_files.push_back(VoxelProjectTesting::FramesProject(dir, 1, ProjectIO::Channels(2)));
    // Held through unique_ptr so that the reference returned here stays valid when a later
    // MakeProject call makes the vector grow.
    m_projects.push_back(std::make_unique<VoxelProject>(m_core.get(), attached));
    VoxelProject& project = *m_projects.back();
    VoxelProjectTestAccess access(project);
    access.OpenWithStandIns(m_files.back());
    access.SetCurrentExperiment("default");
    access.SetPathToProjectFile(VF::Path((dir / ("frames" + std::to_string(m_files.size() - 1) + ".vxg")).string()));
    return project;
  }
  MultiplayerClient& Client() { return *m_core->GetMultiplayerClient(); }
  // Keeps the order of sending and any repeats, so comparing the result with a list checks both
  // the order and the count of the items.
  std::vector<std::string> Writers() {
    std::vector<std::string> writers;
    for (const MultiplayerClient::SentItem& item : Client().GetSentItems()) writers.push_back(item.writer);
    return writers;
  }
  // Returns the first item of that writer since the last ClearSentItems, so a test has to clear
  // before the action it examines. The placeholder makes a missing item readable in the failure
  // text.
  std::string SentValue(const std::string& writer) {
    for (const MultiplayerClient::SentItem& item : Client().GetSentItems())
      if (item.writer == writer) return item.value;
    return "(not sent)";
  }
  // Runs a plyvel script on the project's closed database and opens it
  // again; returns its output.
  std::string OnClosedDatabase(const std::string& script, const std::string& arguments) {
    // Works on the project made last. The experiment's name and the folder are read before
    // closing, because the command needs them and the experiment has to be selected again
    // afterwards. LevelDB lets one process at a time hold a database, so the script could not open
    // it while this process still does.
    ProjectIO::DBAccessor database = m_files.back().GetDBAccessor();
    const std::string experiment = database.GetExperimentName();
    const std::string folder = std::filesystem::path(database.GetPath()).string();
    database.Close();
    std::string output;
    // The command is the script, its mode, the folder, the experiment and then the tail, for
    // example "write-rate <folder> <experiment> 1 12". Error output is merged in, so a Python
    // traceback appears in the failure message.
    EXPECT_EQ(TestSupport::RunCommand(Script(script) + " " + arguments + " " + ShellQuote(folder) + " " +
                                          ShellQuote(experiment) + m_scriptTail + " 2>&1",
                                      &output),
              0)
        << output;
    // The tail serves a single call. Left in place, it would be passed on to the next script run,
    // such as the one in ReadStore.
    m_scriptTail.clear();
    // EXPECT and not ASSERT, because GoogleTest's ASSERT macros return without a value and cannot
    // be used in a function that returns a string.
    EXPECT_TRUE(database.Open(false, false));
    database.SetExperiment(experiment);
    return output;
  }
  Json::Value ReadStore() { return ParseJson(OnClosedDatabase("preset_store.py", "read")); }

  TestSupport::TempDir m_dir;
  std::vector<ProjectIO::Project> m_files;
  std::vector<std::unique_ptr<VoxelProject>> m_projects;
  // Arguments that go after the experiment's name in the next OnClosedDatabase call, written with
  // their leading space because the command adds none.
  std::string m_scriptTail;
  bool m_highQuality = false;
};

// Each pass selects a preset that has no keys yet, sets values of its own and saves them. The
// store is read after the third save, so a preset that wrote over another's keys shows up as a
// wrong value.
TEST_F(PresetsTest, EachPresetIsStoredUnderItsOwnKeys) {
  VoxelProject& project = MakeProject();
  // The three rates differ, as do the three colour rows, so values that ended up under another
  // preset's key cannot pass by chance.
  const int rates[3] = {2, 7, 0};
  const int colours[3][4] = {{0, 3, 5, 6}, {7, 1, 2, 4}, {8, 9, 6, 5}};
  for (int preset = 0; preset < 3; ++preset) {
    // A preset never saved changes only the number: the colours, the rate
    // and the session stay as they were.
    const int rateBefore = project.GetFrameHzIndex();
    // Cleared right before the selection, because the setters and the save at the end of the
    // previous pass may have sent items of their own.
    Client().ClearSentItems();
    project.SetShaderPreset(preset);
    EXPECT_EQ(project.GetShaderPreset(), preset);
    EXPECT_EQ(project.GetFrameHzIndex(), rateBefore);
    EXPECT_TRUE(Client().GetSentItems().empty());
    for (int channel = 0; channel < 4; ++channel)
      project.SetColorIdForChannel(channel, static_cast<VoxelProject::Colors>(colours[preset][channel]));
    project.SetFrameHzIndex(rates[preset], false);
    project.SaveShaderSettings();
  }
  const Json::Value stored = ReadStore();
  // The colour and rate keys lose as many leading characters as the preset's number: preset 0 has
  // "playbackHz", preset 1 "laybackHz" and preset 2 "aybackHz". The renderer key instead gets the
  // number appended, and nothing for preset 0. They are written out as literals so that a change
  // to how keys are built fails here, since presets already stored would no longer be found.
  const char* colourKeys[3] = {"colorSwitch::", "olorSwitch::", "lorSwitch::"};
  const char* rateKeys[3] = {"playbackHz", "laybackHz", "aybackHz"};
  const char* renderKeys[3] = {"activeRenderer", "activeRenderer1", "activeRenderer2"};
  for (int preset = 0; preset < 3; ++preset) {
    SCOPED_TRACE(preset);
    ASSERT_TRUE(stored.isMember(colourKeys[preset])) << stored;
    EXPECT_EQ(Ids(stored[colourKeys[preset]]),
              glm::ivec4(colours[preset][0], colours[preset][1], colours[preset][2], colours[preset][3]));
    // Ids looks at the first four entries and would accept a longer array, so the length is
    // checked on its own.
    EXPECT_EQ(stored[colourKeys[preset]].size(), 4u);
    EXPECT_EQ(stored[rateKeys[preset]].asInt(), rates[preset]);
    EXPECT_TRUE(stored[renderKeys[preset]].asBool()) << stored;
    EXPECT_TRUE(project.HasShaderPreset(preset));
  }
}

TEST_F(PresetsTest, WhetherAPresetExistsIsReadFromItsRendererKey) {
  VoxelProject& project = MakeProject();
  m_scriptTail = " 1";
  OnClosedDatabase("preset_store.py", "write-existence");
  // INT_MAX, the reader's default, and a value shorter than an int read as
  // no preset.
  const std::pair<int, bool> first[] = {{0, true}, {-3, true}, {1, false}, {2, false}, {3, false}, {12, false}};
  // A negative number gets the answer of preset 0: -3 exists here because 0 does. Numbers past the
  // last preset, such as 3 and 12, do not exist.
  for (const auto& [n, exists] : first) EXPECT_EQ(project.HasShaderPreset(n), exists) << n;
  m_scriptTail = " 2";
  OnClosedDatabase("preset_store.py", "write-existence");
  // Preset 0 is now the missing one and -1 follows it, while preset 2 exists although 0 and 1 do
  // not, so each preset is judged by its own key.
  const std::pair<int, bool> second[] = {{0, false}, {-1, false}, {1, false}, {2, true}};
  for (const auto& [n, exists] : second) EXPECT_EQ(project.HasShaderPreset(n), exists) << n;
}

// Saves a full set of settings as preset 1, changes each of them, then selects preset 1 again and
// checks both what came back into the project and what went out to the session. It runs once for a
// main and once for an attached project, which send under different writer names.
TEST_F(PresetsTest, SelectingAStoredPresetLoadsItAndSharesItsSixItems) {
  for (bool attached : {false, true}) {
    SCOPED_TRACE(attached ? "attached" : "main");
    VoxelProject& project = MakeProject(attached);
    RenderSchemes* schemes = project.GetRenderSchemes();
    // The surface render, away from its first variant.
    schemes->ActivateRender(1);
    RenderSchemes::Render* render = schemes->GetCurrentRender();
    ASSERT_NE(render, nullptr);
    // 2.5, 0.125 and 0.75 have exact binary floats, so they survive being written as text and read
    // back, and the comparisons below can ask for equality.
    render->GetFloatUniform("Contrast")->value = 2.5f;
    render->GetVec2Uniform("Window")->value = glm::vec2(0.125f, 0.75f);
    render->EnableOption("COLORMAP", true, true);
    ASSERT_TRUE(render->IsOptionEnabled("COLORMAP"));
    // Read after the option was enabled, because the options belong to variants and switching one
    // on can select another variant.
    const int variant = render->GetActiveVariant();
    schemes->SetCurrentPalette(1);
    const std::string palette = schemes->GetCurrentPaletteID();
    for (int channel = 0; channel < 4; ++channel)
      project.SetColorIdForChannel(channel, static_cast<VoxelProject::Colors>(channel + 4));
    project.SetFrameHzIndex(3, false);
    // Preset 1 has no keys at this point, so selecting it changes the number and leaves the values
    // set above in place; the save then stores them under it.
    project.SetShaderPreset(1);
    project.SaveShaderSettings();

    // Everything changed afterwards comes back with the preset.
    schemes->ActivateRender(0);
    schemes->SetCurrentPalette(0);
    // Set on render 1 although render 0 is now active. Otherwise the slider would still hold 2.5
    // and the later check could not tell a load from a leftover.
    schemes->GetRender(1)->GetFloatUniform("Contrast")->value = 1.0f;
    for (int channel = 0; channel < 4; ++channel) project.SetColorIdForChannel(channel, VoxelProject::Red);
    project.SetFrameHzIndex(6, false);
    // Preset 0 was not saved in this project, so moving to it loads nothing and the altered values
    // remain until preset 1 is selected.
    project.SetShaderPreset(0);
    Client().ClearSentItems();
    project.SetShaderPreset(1);
    EXPECT_EQ(schemes->GetCurrentRenderID(), 1);
    render = schemes->GetCurrentRender();
    EXPECT_EQ(render->GetFloatUniform("Contrast")->value, 2.5f);
    EXPECT_EQ(render->GetActiveVariant(), variant);
    EXPECT_EQ(schemes->GetCurrentPaletteID(), palette);
    EXPECT_EQ(project.GetFrameHzIndex(), 3);
    for (int channel = 0; channel < 4; ++channel) EXPECT_EQ(project.GetColorIdForChannel(channel), channel + 4);

    const std::vector<std::string> expected =
        attached ? std::vector<std::string>{"UpdateAttachedShaderRenderID", "UpdateAttachedShaderVariant",
                                            "UpdateAttachedShaderUniforms", "UpdateAttachedColorMatrix",
                                            "UpdateNewAttachedColorPalette"}
                 : std::vector<std::string>{"UpdateShaderRenderID", "UpdateShaderVariant", "UpdateShaderUniforms",
                                            "UpdateColorMatrix",    "UpdateNewColorPalette", "UpdateRasterPalette"};
    // Compares order as well as content: render, variant and uniforms come first, then colours and
    // palette. The attached project sends five items, as it has no counterpart to the raster
    // palette.
    EXPECT_EQ(Writers(), expected);
    const std::string prefix = attached ? "UpdateAttached" : "Update";
    EXPECT_EQ(SentValue(prefix + "ShaderRenderID"), "1");
    EXPECT_EQ(SentValue(prefix + "ShaderVariant"), std::to_string(variant));
    EXPECT_EQ(SentValue(prefix + "ColorMatrix"), "[4,5,6,7]");
    // The uniforms are read from the client's own lists of sent texts, one for main and one for
    // attached projects, and the last entry is the one from this selection.
    const std::string uniforms =
        attached ? Client().GetSentAttachedShaderUniforms().back() : Client().GetSentShaderUniforms().back();
    EXPECT_EQ(uniforms.find('\n'), std::string::npos) << uniforms;
    // Python's reading of the text is the render's sliders.
    const std::filesystem::path file = m_dir / "uniforms.json";
    TestSupport::WriteFileBytes(file, uniforms);
    std::string decoded;
    // Python's print puts single spaces between its arguments, which gives "2.5 | 0.125 0.75 | "
    // and then the number of keys. Comparing that number with the render's own map shows that no
    // slider was left out or added.
    ASSERT_EQ(TestSupport::RunCommand(std::string(VOXMIRA_PYTHON) +
                                          " -c 'import json,sys; d=json.load(open(sys.argv[1])); "
                                          "print(d[\"u_contrast\"], \"|\", d[\"u_window\"], \"|\", len(d))' " +
                                          ShellQuote(file.string()),
                                      &decoded),
              0)
        << decoded;
    EXPECT_EQ(decoded, "2.5 | 0.125 0.75 | " + std::to_string(render->ToMap().size()) + "\n");
    if (!attached) {
      EXPECT_EQ(Client().GetSentRasterPalette().GetSharedData(), schemes->GetRaster().GetSharedData());
    }
  }
}

// Two kinds of bad input: a preset number outside 0 to 2 is refused with a message box, while a
// stored rate out of range leaves the preset selected and is reported in the log.
TEST_F(PresetsTest, PresetNumbersWithoutKeysAndStoredRatesOutsideTheRatesChangeNothing) {
  VoxelProject& project = MakeProject();
  {
    TestSupport::MessageBoxRecorder boxes;
    for (int n : {3, -1, 1000}) {
      project.SetShaderPreset(n);
      EXPECT_EQ(project.GetShaderPreset(), 0) << n;
    }
    // One box for each refused number. ASSERT stops the test before the list is indexed if none
    // came up.
    ASSERT_EQ(boxes.Texts().size(), 3u);
    EXPECT_NE(boxes.Texts()[0].find("Shader preset 3 does not exist; presets are 0 to 2."), std::string::npos)
        << boxes.Texts()[0];
  }
  // Writes rate 12 for preset 1. There are 9 rates, numbered 0 to 8, so 12 is outside them.
  m_scriptTail = " 1 12";
  OnClosedDatabase("preset_store.py", "write-rate");
  // Gives the project a rate that is neither the stored one nor one set elsewhere in this test, so
  // a rate that was kept can be told from one that was loaded or reset.
  project.SetFrameHzIndex(4, false);
  TestSupport::LogCapture log;
  project.SetShaderPreset(1);
  EXPECT_EQ(project.GetShaderPreset(), 1);
  EXPECT_EQ(project.GetFrameHzIndex(), 4);
  EXPECT_TRUE(log.Has("The stored playback rate 12 under \"laybackHz\" is not one of the 9 rates; the rate stays 4."))
      << log.Text();
  // 8 is the highest valid rate index, the other side of the limit from the refused 12, and has to
  // be taken over.
  m_scriptTail = " 2 8";
  OnClosedDatabase("preset_store.py", "write-rate");
  project.SetShaderPreset(2);
  EXPECT_EQ(project.GetFrameHzIndex(), 8);
}

// The script produces the operations together with the state its model expects after each one. The
// same operations run on the project here, and index, slots, slab flag and mesh calls are compared
// after every step.
TEST_F(PresetsTest, CutPlanesAndSlabsFollowTheModelOfTheirRing) {
  VoxelProject& project = MakeProject();
  std::string output;
  ASSERT_EQ(TestSupport::RunCommand(Script("cutplane_model.py") + " 67 400 2>&1", &output), 0) << output;
  const Json::Value steps = ParseJson(output);
  ASSERT_EQ(steps.size(), 400u);
  int slabs = 0;
  for (Json::ArrayIndex i = 0; i < steps.size(); ++i) {
    const Json::Value& step = steps[i];
    const std::string op = step["op"].asString();
    SCOPED_TRACE("step " + std::to_string(i) + ": " + op);
    const std::vector<glm::vec4> planes = Planes(step["planes"]);
    // Cleared for each step, so that the mesh calls collected below belong to this operation
    // alone.
    ShellTrace::Clear();
    {
      TestSupport::LogCapture quiet;
      // A step carries one operation: "set" uses the first plane of its list, "slab" the first
      // two, and the others use none.
      if (op == "set") project.SetCutPlaneObject(planes[0]);
      if (op == "slab") project.SetSlab(planes[0], planes[1]);
      if (op == "reset") project.ResetCutPlaneObject();
      if (op == "next") project.NextCutplaneObject();
      if (op == "previous") project.PreviousCutplaneObject();
    }
    slabs += op == "slab";
    EXPECT_EQ(project.GetOctree()->GetCutplaneIndex(), step["index"].asInt());
    // Slots are compared with exact float equality, so the model has to give the very same values
    // and not merely close ones.
    EXPECT_EQ(project.GetPlaneList(), Planes(step["slots"]));
    EXPECT_EQ(project.IsSlab(), step["slab"].asBool());
    std::vector<std::string> mesh;
    for (const std::string& entry : ShellTrace::Entries())
      if (entry.rfind("MeshSet::SetCutPlane", 0) == 0) mesh.push_back(entry);
    std::vector<std::string> expected;
    for (const Json::Value& call : step["mesh"]) expected.push_back(call.asString());
    EXPECT_EQ(mesh, expected);
    // Each step builds on the ring that the last one left, so after a first difference the later
    // steps would fail as well and bury the cause.
    if (HasFailure()) break;
  }
  // Guards the test itself: a random sequence with hardly any slabs would pass without having
  // tried them.
  EXPECT_GT(slabs, 20);
}

// The plane list is stored without its unused slots, whereas the colour list is stored with ten
// entries even when no plane has been placed.
TEST_F(PresetsTest, StoredCutPlanesKeepOnlyThePlanesInUseAndTenColours) {
  VoxelProject& project = MakeProject();
  project.SaveCutPlanes();
  project.SaveCutPlanesColorList();
  Json::Value stored = ReadStore();
  EXPECT_EQ(stored["cutPlaneList"].size(), 0u) << stored;
  ASSERT_EQ(stored["cutPlanesColorList"].size(), 10u) << stored;
  std::set<std::vector<float>> distinct;
  for (const Json::Value& colour : stored["cutPlanesColorList"]) {
    std::vector<float> rgba;
    for (const Json::Value& c : colour) rgba.push_back(Number(c));
    EXPECT_EQ(rgba[3], 255.0f);
    // Each component has to be a whole number from 0 to 255, although it is stored as a float.
    for (float c : rgba) EXPECT_TRUE(c >= 0.0f && c <= 255.0f && c == std::floor(c)) << c;
    distinct.insert(rgba);
  }
  EXPECT_EQ(distinct.size(), 10u);

  // Of the ten slots filled below, those at index 0, 4, 5 and 7 are kept, in that order. Slot 5
  // stays because its distance is -0.25 although its normal is zero, and slot 2 goes because
  // negative zeros count as zero.
  const float nan = std::nanf("");
  OctreeDriverTestAccess(*project.GetOctree())
      .SetCutPlanes({glm::vec4(0, 0, 1, -0.5f), glm::vec4(0.0f), glm::vec4(-0.0f, 0.0f, -0.0f, -0.0f),
                     glm::vec4(nan, nan, 0, nan), glm::vec4(1, 0, 0, 0), glm::vec4(0, 0, 0, -0.25f), glm::vec4(0.0f),
                     glm::vec4(nan, 0, 1, 0), glm::vec4(0.0f), glm::vec4(0.0f)},
                    10);
  project.SaveCutPlanes();
  stored = ReadStore();
  // NaN counts as 0 only where every other component is 0 too.
  const std::vector<std::vector<std::string>> expected = {
      {"0", "0", "1", "-0.5"}, {"1", "0", "0", "0"}, {"0", "0", "0", "-0.25"}, {"nan", "0", "1", "0"}};
  ASSERT_EQ(stored["cutPlaneList"].size(), expected.size()) << stored;
  for (Json::ArrayIndex i = 0; i < expected.size(); ++i)
    for (Json::ArrayIndex c = 0; c < 4; ++c) {
      const Json::Value& value = stored["cutPlaneList"][i][c];
      // NaN is unequal to itself, so EXPECT_EQ on the floats would fail even for a correct value;
      // the text the script writes for it is compared instead.
      if (expected[i][c] == "nan") {
        EXPECT_EQ(value.asString(), "nan") << i << " " << c;
      } else {
        EXPECT_EQ(Number(value), std::stof(expected[i][c])) << i << " " << c;
      }
    }
}

// Gives each shared setting a recognisable value, shares once and checks the list of writers, then
// the texts. The second half repeats the call during a narration and expects neither an item nor a
// trace entry.
TEST_F(PresetsTest, SharingSendsEachStepsItemsInOrderAndNothingWhileANarrationPlays) {
  for (bool attached : {false, true}) {
    SCOPED_TRACE(attached ? "attached" : "main");
    VoxelProject& project = MakeProject(attached);
    project.GetMeshManager()->SetTagOpacity("axon", 0.5f, false);
    project.GetMeshManager()->SetTagOpacity("soma", 0.25f, false);
    project.GetMeshManager()->SetSurfaceGlobalOpacity(0.75f);
    project.GetRenderSchemes()->GetTransferFunction()->SetPoints({{0.0f, glm::vec3(1, 0, 0)}, {1.0f, glm::vec3(0, 0, 1)}},
                                                                 {{0.0f, 0.0f}, {0.5f, 1.0f}});
    project.SetCutPlaneObject(glm::vec4(0, 0, 1, -0.5f));
    Client().ClearSentItems();
    ShellTrace::Clear();
    // The world state is the core's and lasts through both passes, so a hash stored by the first
    // would still be there in the second. Overwriting it means the hash checked below has to come
    // from this call.
    m_core->GetWorldState()->SetMultiTrackingHash("");
    project.ShareProjectSettings();
    std::vector<std::string> expected =
        attached ? std::vector<std::string>{"UpdateAttachedShaderRenderID", "UpdateAttachedShaderVariant",
                                            "UpdateAttachedShaderUniforms", "UpdateAttachedColorMatrix",
                                            "UpdateNewAttachedColorPalette"}
                 : std::vector<std::string>{"UpdateShaderRenderID", "UpdateShaderVariant", "UpdateShaderUniforms",
                                            "UpdateColorMatrix",    "UpdateNewColorPalette", "UpdateRasterPalette"};
    // These five items go out under the same names for both kinds of project; the mesh transform
    // after them has a name for each again.
    for (const char* writer : {"UpdateCutplanes", "UpdateSurfaceTagOpacities", "UpdateSurfaceGlobalOpacity",
                               "UpdateTransferFunctionColors", "UpdateTransferFunctionOpacity"})
      expected.push_back(writer);
    expected.push_back(attached ? "UpdateAttachedMeshTransform" : "UpdateMeshTransform");
    EXPECT_EQ(Writers(), expected);
    // The session gets all ten slots, with zeros for the unused ones, unlike the stored list,
    // which leaves them out. One placed plane therefore gives one filled entry and nine empty
    // ones.
    std::string planes = "[[0,0,1,-0.5]";
    for (int slot = 1; slot < 10; ++slot) planes += ",[0,0,0,0]";
    EXPECT_EQ(SentValue("UpdateCutplanes"), planes + "]");
    EXPECT_EQ(SentValue("UpdateSurfaceTagOpacities"), "{\"axon\":0.5,\"soma\":0.25}");
    EXPECT_EQ(SentValue("UpdateSurfaceGlobalOpacity"), "0.75");
    EXPECT_EQ(SentValue("UpdateTransferFunctionColors"), "[[0,1,0,0],[1,0,0,1]]");
    EXPECT_EQ(SentValue("UpdateTransferFunctionOpacity"), "[[0,0],[0.5,1]]");
    const std::vector<std::string> trace = ShellTrace::Entries();
    const auto has = [&trace](const char* entry) { return std::count(trace.begin(), trace.end(), entry); };
    EXPECT_EQ(has("MeshSet::ShareMeshTransforms"), attached ? 0 : 1);
    // The onion tracks come last, their hash into the local world state.
    EXPECT_EQ(m_core->GetWorldState()->GetMultiTrackingHash(), OnionTrackingManager::HashOfSeries({}));

    // The player is the core's too, so its state is set back to 0 at the end of the pass;
    // otherwise the next pass would start with sharing suppressed.
    NarrationPlayerProbe::SetState(m_core->GetNarrationPlayer(), 2);
    Client().ClearSentItems();
    ShellTrace::Clear();
    project.ShareProjectSettings();
    EXPECT_TRUE(Client().GetSentItems().empty());
    EXPECT_TRUE(ShellTrace::Entries().empty());
    NarrationPlayerProbe::SetState(m_core->GetNarrationPlayer(), 0);
  }
}

// Render schemes without a render (a scheme file that gave none): the
// render, variant and uniform steps do nothing, and the rest still applies.
TEST_F(PresetsTest, WithoutRendersTheSessionsRenderItemsAreLeftAndTheRestApplies) {
  // The schemes take their renders from the global list while the project is being built. The list
  // is swapped for an empty one just for that moment and put back straight after, so later tests
  // find their renders again.
  std::vector<RenderSchemes::Render> renders;
  renders.swap(GetSchemeRenders());
  VoxelProject& project = MakeProject();
  renders.swap(GetSchemeRenders());
  RenderSchemes* schemes = project.GetRenderSchemes();
  ASSERT_EQ(schemes->GetRenderCount(), 0);
  StateSync::WorldState& record = *m_core->GetWorldState();
  // Render, variant and uniforms are given real values although there is nothing to apply them to,
  // so that a step which went ahead without a render would be noticed.
  record.SetShaderRenderID(1);
  record.SetShaderVariant(3);
  record.GetStateBuffer().Set(StateSync::StateBuffer::k_shaderUniformsSection, std::string("{\"u_contrast\": \"2\"}"));
  record.SetColorMatrix(glm::ivec4(2, 2, 2, 2));
  record.SetCutplane(0, glm::vec4(0, 0, 1, -0.5f));
  Client().ClearSentItems();
  project.ReceiveSharedProjectSettings();
  EXPECT_EQ(schemes->GetCurrentRender(), nullptr);
  // Applying the session's state must not send anything back.
  EXPECT_TRUE(Client().GetSentItems().empty());
  // The matrix above gives each of the four channels colour 2, which is the one named Yellow here.
  EXPECT_EQ(project.GetColorIdForChannel(3), VoxelProject::Yellow);
  EXPECT_EQ(project.GetPlaneList()[0], glm::vec4(0, 0, 1, -0.5f));
  // Sharing without a render sends its index and the rest.
  project.ShareProjectSettings();
  const std::vector<std::string> writers = Writers();
  // Stops the test before front() is called, which is undefined on an empty vector.
  ASSERT_FALSE(writers.empty());
  EXPECT_EQ(writers.front(), "UpdateShaderRenderID");
  EXPECT_EQ(std::count(writers.begin(), writers.end(), "UpdateShaderVariant"), 0);
}

// A 400 x 300 RGB8 capture, its first row at the bottom: one colour, or red
// along x, green along y and blue across both.
Raster Capture(bool gradient) {
  Raster picture = Raster::ConstructEmpty(Raster::RGB8, glm::ivec3(400, 300, 1));
  for (int y = 0; y < 300; ++y) {
    std::uint8_t* row = picture.GetScanLinePtr(y, 0);
    for (int x = 0; x < 400; ++x) {
      // Scaled so that the last pixel reaches exactly 255: x runs to 399, y to 299 and their sum
      // to 698. At x = 200 the red value is 51000 / 399, cut to 127. As red and green follow
      // different axes, a thumbnail that was mirrored or turned would not match.
      row[3 * x + 0] = gradient ? static_cast<std::uint8_t>(x * 255 / 399) : 90;
      row[3 * x + 1] = gradient ? static_cast<std::uint8_t>(y * 255 / 299) : 160;
      row[3 * x + 2] = gradient ? static_cast<std::uint8_t>((x + y) * 255 / 698) : 30;
    }
  }
  return picture;
}

// The frame's hand-back of the shared pool's finished tasks.
void FinishTasks() {
  // The waiting has to come first: ProcessCallbacks hands back tasks that have finished, so one
  // still running would be missed and its result would not be in place for the checks.
  TaskManager::GetInstance()->WaitForAll();
  TaskManager::GetInstance()->ProcessCallbacks();
}

// Follows one thumbnail from the save that asks for it, through the pushed frame and the pool's
// task, into the library and its file, and then checks that a further save asks for none.
TEST_F(PresetsTest, ALibraryEntryWithoutAThumbnailGetsOneFromTheNextCapture) {
  VoxelProject& project = MakeProject();
  VolumeLibrary* library = m_core->GetVolumeLibrary();
  TestSupport::EmptyVolumeLibrary(*library);
  CaptureManager* captures = m_core->GetCaptureManager();
  for (bool gradient : {false, true}) {
    SCOPED_TRACE(gradient ? "gradient" : "flat");
    VolumeLibrary::LibraryEntry entry;
    entry.name = "frames0";
    entry.path = "/somewhere/frames0.vxg";
    // The second pass puts the entry again without a thumbnail. If the one from the first pass
    // were still there, the save below would ask for no capture.
    library->PutEntry(entry, "", false);
    project.SaveShaderSettings();
    ASSERT_TRUE(captures->GetIsThumbnailCapture());
    const std::shared_ptr<CaptureReciever> receiver = captures->GetCaptureReceiver();
    ASSERT_NE(receiver, nullptr);
    EXPECT_EQ(receiver->GetSize(), glm::ivec2(135, 135));
    EXPECT_FALSE(receiver->IsAlphaNeeded());
    // The capture manager hands its next frame to the sink.
    const Raster picture = Capture(gradient);
    receiver->PushFrame(picture);
    EXPECT_TRUE(receiver->IsDone());
    // The request ends with the frame itself, before the task that makes the thumbnail has been
    // waited for.
    EXPECT_FALSE(captures->GetIsThumbnailCapture());
    FinishTasks();
    const VolumeLibrary::LibraryEntry stored = library->GetEntry("frames0");
    // Adding the thumbnail must leave the entry's other fields as they were.
    EXPECT_EQ(stored.path, entry.path);
    ASSERT_FALSE(stored.thumbnail.empty());
    // The thumbnail is saved with the entry, not only kept in memory.
    VolumeLibrary reread;
    // A second library object reads the entry from disk, so it cannot see what the first one
    // merely holds in memory.
    reread.ReloadLibrary();
    EXPECT_EQ(reread.GetEntry("frames0").thumbnail, stored.thumbnail);
    const std::filesystem::path text = m_dir / "thumbnail.txt";
    const std::filesystem::path raw = m_dir / "capture.rgb";
    TestSupport::WriteFileBytes(text, stored.thumbnail);
    TestSupport::WriteFileBytes(raw, std::string(reinterpret_cast<const char*>(picture.GetData()), picture.GetDataSize()));
    std::string verdict;
    // The script gets the stored thumbnail and the raw pixels of the capture. The size is passed
    // along because the raw file has no header to tell it.
    EXPECT_EQ(TestSupport::RunCommand(Script("thumbnail_check.py") + " " + ShellQuote(text.string()) + " " +
                                          ShellQuote(raw.string()) + " 400 300 2>&1",
                                      &verdict),
              0)
        << verdict;
    EXPECT_EQ(verdict, "ok\n");

    // With its thumbnail, the entry asks for no capture.
    captures->SetReciever(nullptr);
    project.SaveShaderSettings();
    EXPECT_EQ(captures->GetCaptureReceiver(), nullptr);
    EXPECT_FALSE(captures->GetIsThumbnailCapture());
  }
}

TEST_F(PresetsTest, AThumbnailWithoutAnEntryOrOfAnEmptyCaptureWritesNothing) {
  VoxelProject& project = MakeProject();
  VolumeLibrary* library = m_core->GetVolumeLibrary();
  TestSupport::EmptyVolumeLibrary(*library);
  CaptureManager* captures = m_core->GetCaptureManager();
  // An entry of another project is no entry of this one: the capture
  // neither gives it the thumbnail nor makes an entry of its own.
  VolumeLibrary::LibraryEntry other;
  // "frames" is the beginning of this project's name "frames0", and the path ends in the same file
  // name, so a lookup by prefix or by file would wrongly find this entry.
  other.name = "frames";
  other.path = "/somewhere/frames0.vxg";
  library->PutEntry(other, "", true);
  // The file's bytes from before the capture. Comparing them afterwards also catches a write that
  // leaves the entries looking the same.
  const std::string index = TestSupport::ReadFileBytes(library->GetFilePath());
  project.SaveShaderSettings();
  ASSERT_NE(captures->GetCaptureReceiver(), nullptr);
  captures->GetCaptureReceiver()->PushFrame(Capture(true));
  FinishTasks();
  const std::vector<VolumeLibrary::LibraryEntry> entries = library->GetLibraryEntries();
  ASSERT_EQ(entries.size(), 1u);
  EXPECT_EQ(entries[0].name, "frames");
  EXPECT_TRUE(entries[0].thumbnail.empty());
  EXPECT_EQ(TestSupport::ReadFileBytes(library->GetFilePath()), index);

  VolumeLibrary::LibraryEntry entry;
  // The project now has an entry of its own without a thumbnail, so what stops the thumbnail this
  // time is the empty frame and not a missing entry.
  entry.name = "frames0";
  library->PutEntry(entry, "", false);
  project.SaveShaderSettings();
  TestSupport::LogCapture log;
  captures->GetCaptureReceiver()->PushFrame(Raster());
  FinishTasks();
  EXPECT_TRUE(library->GetEntry("frames0").thumbnail.empty());
  EXPECT_TRUE(log.Has("W: The thumbnail capture of project frames0 is empty; its library entry keeps no thumbnail."))
      << log.Text();
}

// The world state's items of a case, written where the project reads them;
// the items it must not read get values that would show if it did.
void WriteWorld(StateSync::WorldState& record, const Json::Value& world, bool attached, const std::string& uniforms,
                const Raster& raster) {
  using Section = StateSync::StateBuffer;
  // The cases share one world state, so what the previous one wrote has to go before this one's
  // items are set.
  record.Reset();
  StateSync::StateBuffer& buffer = record.GetStateBuffer();
  const std::vector<glm::vec4> planes = Planes(world["cutplanes"]);
  for (std::size_t i = 0; i < planes.size() && i < 10; ++i) record.SetCutplane(static_cast<int>(i), planes[i]);
  record.SetColorPalette(world["paletteIndex"].asInt());
  std::vector<std::pair<float, glm::vec3>> colors;
  for (const Json::Value& point : world["tfColors"])
    colors.push_back({point[0].asFloat(), glm::vec3(point[1].asFloat(), point[2].asFloat(), point[3].asFloat())});
  buffer.Set(Section::k_transferFunctionColorsSection, colors);
  std::vector<std::pair<float, float>> opacity;
  for (const Json::Value& point : world["tfOpacity"]) opacity.push_back({point[0].asFloat(), point[1].asFloat()});
  buffer.Set(Section::k_transferFunctionOpacitySection, opacity);
  // The values for the kind of project that is not under test. The text is no valid JSON, so a
  // project that read the wrong section would log the warning that the test expects for the "bad"
  // case alone.
  const glm::ivec4 decoyIds(9);
  const std::string decoyText = "{decoy";
  record.SetShaderRenderID(attached ? 1 : world["renderId"].asInt());
  record.SetAttachedShaderRenderID(attached ? world["renderId"].asInt() : 1);
  record.SetShaderVariant(attached ? 999 : world["variant"].asInt());
  record.SetAttachedShaderVariant(attached ? world["variant"].asInt() : 999);
  buffer.Set(Section::k_shaderUniformsSection, attached ? decoyText : uniforms);
  buffer.Set(Section::k_attachedShaderUniformsSection, attached ? uniforms : decoyText);
  record.SetColorMatrix(attached ? decoyIds : Ids(world["colors"]));
  record.SetAttachedColorMatrix(attached ? Ids(world["colors"]) : decoyIds);
  const std::string paletteName = world["paletteName"].asString();
  buffer.Set(Section::k_paletteHashSection, attached ? std::string("decoy map") : paletteName);
  buffer.Set(Section::k_attachedPaletteHashSection, attached ? paletteName : std::string("decoy map"));
  // The raster is put just into the section this kind of project reads; the other one stays as
  // Reset left it.
  buffer.Set(attached ? Section::k_attachedPaletteRasterSection : Section::k_paletteRasterSection, raster);
}

// The script receives the machine's renders and palettes and returns cases, each with a local
// state, a world state and the expected result. Every case sets up a new project, writes the
// world, receives it once and is compared item by item.
TEST_F(PresetsTest, TheSessionsStateIsAppliedAsTheModelOfItsSevenStepsSays) {
  // The facts the model needs of this machine's render list and palettes.
  Json::Value facts;
  {
    RenderSchemes probe;
    facts["renders"] = probe.GetRenderCount();
    for (int r = 0; r < probe.GetRenderCount(); ++r)
      facts["variants"].append(static_cast<int>(probe.GetRender(r)->GetVariants().size()));
    // JSON object keys are strings, so the palette's number is turned into text here.
    for (const auto& [index, name] : GetOldPalettes()) facts["oldPalettes"][std::to_string(index)] = name;
    for (const auto& entry : GetPalettes()) facts["palettes"].append(entry.first);
  }
  const std::filesystem::path factsFile = m_dir / "facts.json";
  TestSupport::WriteFileBytes(factsFile, Json::writeString(Json::StreamWriterBuilder(), facts));
  std::string output;
  ASSERT_EQ(TestSupport::RunCommand(Script("receiver_model.py") + " " + ShellQuote(factsFile.string()) + " 2>&1", &output),
            0)
      << output;
  const Json::Value cases = ParseJson(output);
  // Keeps the test from passing with a script that returned few cases or none.
  ASSERT_GT(cases.size(), 20u);

  Raster valid = Raster::ConstructEmpty(Raster::RGBA8, glm::ivec3(256, 1, 1));
  // Fills 1024 bytes, 256 pixels of 4, with the index cut to one byte, so the sequence 0 to 255
  // repeats four times.
  for (std::size_t i = 0; i < valid.GetDataSize(); ++i) valid.GetData()[i] = static_cast<std::uint8_t>(i);
  const Raster wrongType = Raster::ConstructEmpty(Raster::R16, glm::ivec3(256, 1, 1));
  const bool savedHighQuality = ConfigManager::GetBoolVariable("useHighDataQuality");

  for (const Json::Value& c : cases) {
    SCOPED_TRACE(c["name"].asString());
    const bool attached = c["attached"].asBool();
    const Json::Value& local = c["local"];
    const Json::Value& world = c["world"];
    const Json::Value& expect = c["expect"];
    // A new project gives each case fresh schemes, planes and colours. The menus, the key frame
    // manager, the configuration and the world state belong to the core or the process, so they
    // are set again by hand for each case.
    VoxelProject& project = MakeProject(attached);
    RenderSchemes* schemes = project.GetRenderSchemes();
    schemes->ActivateRender(local["render"].asInt(), true);
    RenderSchemes::Render* render = schemes->GetCurrentRender();
    render->SetActiveVariant(local["variant"].asInt());
    // Adds a slider with value 3 and minimum 1, so that the two outcomes checked below, kept at 3
    // or lowered to 1, can be told apart. It is added before the render is serialised, so the
    // shared text contains it too.
    render->m_floatUniforms.push_back({"Quality", "u_quality", 3.0f, 1.0f, 4.0f});
    project.GetOctree()->SelectCutplaneIndex(local["index"].asInt());
    project.SetIsAdjustingUniforms(local["adjusting"].asBool());
    project.GetROIManager()->SetIsRoiDrawn(local["roiDrawn"].asBool());
    KeyFrameManagerProbe::SetCapturing(*m_core->GetKeyFrameManager(), local["capturing"].asBool());
    ConfigManager::SetBoolVariable("useHighDataQuality", local["highQuality"].asBool());
    const glm::ivec4 colours = Ids(local["colors"]);
    for (int i = 0; i < 4; ++i) project.SetColorIdForChannel(i, static_cast<VoxelProject::Colors>(colours[i]));
    schemes->SetCurrentPalette(local["palette"].asString());
    MenuStateMachine* menus = m_core->GetMenuStateMachine();
    menus->Reset();
    // Stays null when the root menu is on top; the rebuild counts are then neither read nor
    // compared.
    DenseVoxelActionMenuState* actionMenu = nullptr;
    if (local["actionMenuOnTop"].asBool())
      actionMenu = menus->PushState<DenseVoxelActionMenuState>();
    else
      menus->PushState<RootMenuState>();

    // The render's own compact text, one slider changed in it, or no JSON.
    std::string uniforms;
    const std::string kind = world["uniforms"].asString();
    // Taken after the local state is set, so the "same" text matches what the render already has,
    // and "other" differs from it in the contrast alone.
    Json::Value sliders = render->Serialize();
    Json::StreamWriterBuilder compact;
    compact["indentation"] = "";
    if (kind == "other") sliders["u_contrast"] = "2.5";
    if (kind == "same" || kind == "other") uniforms = Json::writeString(compact, sliders);
    if (kind == "bad") uniforms = "{\"u_contrast\": ";
    const std::string raster = world["raster"].asString();
    WriteWorld(*m_core->GetWorldState(), world, attached, uniforms,
               raster == "valid" ? valid : (raster == "wrongtype" ? wrongType : Raster()));

    // The counters keep running across calls, so the comparison uses the difference from before
    // the call.
    const int regenerationsBefore = menus->GetNarratorMenuRegenerations();
    const int rebuildsBefore = actionMenu != nullptr ? actionMenu->GetRebuildCount() : 0;
    Client().ClearSentItems();
    TestSupport::LogCapture log;
    project.ReceiveSharedProjectSettings();

    EXPECT_EQ(project.GetPlaneList(), Planes(expect["slots"]));
    EXPECT_EQ(project.GetOctree()->GetCutplaneIndex(), expect["index"].asInt());
    EXPECT_FALSE(project.IsSlab());
    EXPECT_EQ(schemes->GetCurrentRenderID(), expect["render"].asInt());
    render = schemes->GetCurrentRender();
    // A null expectation means that the model makes no statement about this item in this case.
    if (!expect["variant"].isNull()) {
      // The region option may move the variant to its neighbour with or
      // without "ROI", and placed planes switch "CUT_PLANE" on: the other
      // options are the variant's.
      EXPECT_EQ(Without(Without(OptionNames(*render, render->GetActiveVariant()), "ROI"), "CUT_PLANE"),
                Without(Without(OptionNames(*render, expect["variant"].asInt()), "ROI"), "CUT_PLANE"));
    }
    if (!expect["roi"].isNull()) EXPECT_EQ(render->IsOptionEnabled("ROI"), expect["roi"].asBool());
    std::vector<std::string> sentIds;
    for (const MultiplayerClient::SentItem& item : Client().GetSentItems())
      if (item.writer == (attached ? "UpdateAttachedShaderRenderID" : "UpdateShaderRenderID"))
        sentIds.push_back(item.value);
    std::vector<std::string> expectedIds;
    for (const Json::Value& id : expect["sentRenderIds"]) expectedIds.push_back(std::to_string(id.asInt()));
    EXPECT_EQ(sentIds, expectedIds);
    // A contrast of 2.5 appears in the "other" text, so finding it in the slider is the sign that
    // the uniforms were taken over.
    if (RenderSchemes::Render::FloatUniform* contrast = render->GetFloatUniform("Contrast"))
      EXPECT_EQ(contrast->value == 2.5f, expect["deserialised"].asBool());
    EXPECT_EQ(log.Has("are not JSON and are not applied"), kind == "bad") << log.Text();
    if (RenderSchemes::Render::FloatUniform* quality = render->GetFloatUniform("Quality"))
      EXPECT_EQ(quality->value, expect["qualityAtMin"].asBool() ? 1.0f : 3.0f);
    for (int i = 0; i < 4; ++i) EXPECT_EQ(project.GetColorIdForChannel(i), expect["colors"][i].asInt()) << i;
    EXPECT_EQ(log.Has("are not channel colours"), expect["colorWarning"].asBool()) << log.Text();
    EXPECT_EQ(schemes->GetCurrentPaletteID(), expect["palette"].asString());
    EXPECT_EQ(menus->GetNarratorMenuRegenerations() - regenerationsBefore, expect["regenerations"].asInt());
    if (actionMenu != nullptr)
      EXPECT_EQ(actionMenu->GetRebuildCount() - rebuildsBefore, expect["refreshes"].asInt());
    const TransferFunction::ColorPoints tfColours = schemes->GetTransferFunction()->GetColors();
    // The sizes have to agree before the loop, which indexes the model's list by the project's.
    ASSERT_EQ(tfColours.size(), expect["tfColors"].size());
    for (Json::ArrayIndex i = 0; i < tfColours.size(); ++i)
      EXPECT_EQ(tfColours[i].second.z, expect["tfColors"][i][3].asFloat());
    EXPECT_EQ(schemes->GetTransferFunction()->GetOpacities().size(), expect["tfOpacity"].size());
    // Receiving must be repeatable: the second call meets the same world state and must not
    // regenerate the narrator menu again.
    if (expect["deserialised"].asBool()) {
      // The same text again: the render has it now, nothing is taken twice.
      const int regenerations = menus->GetNarratorMenuRegenerations();
      project.ReceiveSharedProjectSettings();
      EXPECT_EQ(menus->GetNarratorMenuRegenerations(), regenerations);
    }
  }
  // Both settings were changed by the cases and are not part of any one project, so they are set
  // back after the loop.
  ConfigManager::SetBoolVariable("useHighDataQuality", savedHighQuality);
  KeyFrameManagerProbe::SetCapturing(*m_core->GetKeyFrameManager(), false);
}

}  // namespace

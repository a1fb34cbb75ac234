// A voxel project's channel colours: the named colours, the colour matrix
// and what the volume renderer gets of it, the channel switches, the
// colour-blind palette, and the colour ids stored per shader preset,
// written and checked through LevelDB by a Python script.
#include <algorithm>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "configsettings/configmanager.h"
#include "misc/coretrace.h"
#include "foundation/voxels/render/densevoxelrenderer.h"
#include "multiplayer/multiplayerclient.h"
#include "narration/narrationplayer.h"
#include "projectfileio/dbaccessor.h"
#include "projectgltest.h"
#include "projects/voxelproject/voxelproject.h"
#include "support/logcapture.h"
#include "support/testfiles.h"
#include "voxelprojecttestaccess.h"
#include "support/narrationplayerprobe.h"

namespace {

using Colors = VoxelProject::Colors;

// Picks from the shell trace the calls that went to the multiplayer session, in the order they
// were made. The trace collects over a test, so a test calls ShellTrace::Clear() just before the
// step it wants to examine.
std::vector<std::string> SessionWrites() {
  std::vector<std::string> written;
  // rfind with start position 0 can match at the very front and nowhere else, which makes it a
  // starts-with test that doesn't search the rest of the entry.
  for (const std::string& entry : ShellTrace::Entries())
    if (entry.rfind("MultiplayerClient::", 0) == 0) written.push_back(entry);
  return written;
}

// The matrix column of a shown channel: its colour with w = 1. A channel that is switched off has
// an all-zero column instead, so w has to match too.
glm::vec4 Column(const glm::vec3& rgb) { return glm::vec4(rgb, 1.0f); }

// Holds every project file a test makes until the test ends, while m_dvr is replaced by each
// MakeProject call and so belongs to the latest project.
class ChannelsTest : public ProjectGlTest {
 protected:
  void SetUp() override {
    ProjectGlTest::SetUp();
    NarrationPlayerProbe::SetState(m_core.GetNarrationPlayer(), 0);
    // The variables are static and outlive a test, so the mode is reset here and again in
    // TearDown. Otherwise a test that ends early with colour-blind mode on would change the
    // colours of the next one.
    ConfigManager::m_variables.SetBool("useColorBlindMode", false);
  }
  void TearDown() override {
    NarrationPlayerProbe::SetState(m_core.GetNarrationPlayer(), 0);
    ConfigManager::m_variables.SetBool("useColorBlindMode", false);
    // Files are closed here, while m_dir still exists: members are destroyed after TearDown has
    // run.
    for (ProjectIO::Project& file : m_files) file.Close();
    ProjectGlTest::TearDown();
  }
  // A project of `channels` channels with a volume renderer.
  std::unique_ptr<VoxelProject> MakeProject(int channels) {
    // The count of files made so far names the folder, so a test that loops over cases gets p0, p1
    // and so on, and no two projects share a store.
    const std::filesystem::path folder = m_dir / ("p" + std::to_string(m_files.size()));
    std::filesystem::create_directories(folder);
    m_files.push_back(VoxelProjectTesting::FramesProject(folder, 1, static_cast<ProjectIO::Channels>(channels)));
    auto project = std::make_unique<VoxelProject>(&m_core);
    VoxelProjectTestAccess access(*project);
    access.SetProjectFile(m_files.back());
    m_dvr = std::make_shared<DenseVoxelRenderer>();
    access.SetDVR(m_dvr);
    return project;
  }
  // The start of a shell command; callers append the subcommand and their own quoted arguments.
  std::string Script() const {
    return std::string(VOXMIRA_PYTHON) + " " +
           TestSupport::ShellQuote(std::string(VOXMIRA_TEST_SCRIPTS_DIR) + "/channel_store.py");
  }

  TestSupport::TempDir m_dir;
  std::vector<ProjectIO::Project> m_files;
  std::shared_ptr<DenseVoxelRenderer> m_dvr;
};

TEST_F(ChannelsTest, ColoursAndTheirNames) {
  struct Case {
    int value;
    const char* name;
    glm::vec3 rgb;
  };
  const Case cases[] = {{0, "red", {1, 0, 0}},          {1, "orange", {1, 0.4f, 0}},        {2, "yellow", {1, 0.933f, 0}},
                        {3, "green", {0, 1, 0}},        {4, "light blue", {0, 0.6f, 1}},     {5, "blue", {0, 0, 1}},
                        {6, "violet", {0.67f, 0.286f, 0.67f}}, {7, "white", {1, 1, 1}},    {8, "grey", {0.31f, 0.31f, 0.31f}},
                        {9, "black", {0, 0, 0}}};
  for (const Case& c : cases) {
    EXPECT_EQ(VoxelProject::GetColorNameStr(static_cast<Colors>(c.value)), c.name);
    // Names and ids must convert both ways, and the id is also the index into k_channelColors. For
    // example "violet" gives 6, and entry 6 is (0.67, 0.286, 0.67).
    EXPECT_EQ(VoxelProject::GetColorTypeFromStr(c.name), c.value);
    EXPECT_EQ(VoxelProject::k_channelColors[static_cast<std::size_t>(c.value)], c.rgb) << c.name;
  }
  for (int value : {10, -1, 1000}) EXPECT_EQ(VoxelProject::GetColorNameStr(static_cast<Colors>(value)), "") << value;
  // Names match exactly: a capital, a doubled space or a trailing space is enough to miss. A miss
  // returns Black, so a caller can't tell an unknown name from "black" by the result.
  for (const char* name : {"Red", "purple", "", "light  blue", "black "})
    EXPECT_EQ(VoxelProject::GetColorTypeFromStr(name), VoxelProject::Black) << name;
}

TEST_F(ChannelsTest, ARenderedChannelIsShownOnlyWhileItsSwitchIsOn) {
  std::unique_ptr<VoxelProject> project = MakeProject(2);
  EXPECT_EQ(project->GetChannelCount(), 2);
  // A new project starts with the identity matrix, so channels 0 to 2 are red, green and blue and
  // channel 3 is black, although all four ids are still 0.
  EXPECT_EQ(project->GetColorMatrix(), glm::mat4(1.0f));
  ShellTrace::Clear();
  project->SetColorIdForChannel(1, VoxelProject::Violet);
  EXPECT_EQ(project->GetColorIdForChannel(1), VoxelProject::Violet);
  EXPECT_EQ(project->GetColorForChannel(1), VoxelProject::k_channelColors[6]);
  // The session gets the ids, not the colours.
  EXPECT_EQ(SessionWrites(), std::vector<std::string>{"MultiplayerClient::UpdateColorMatrix(0,6,0,0)"});
  // Every switch starts off: the renderer sees nothing of any channel.
  EXPECT_EQ(m_dvr->GetColorMatrix(), glm::mat4(0.0f));
  project->ToggleColorChannelSwitch(1);
  glm::mat4 shown(0.0f);
  shown[1] = Column(VoxelProject::k_channelColors[6]);
  EXPECT_EQ(m_dvr->GetColorMatrix(), shown);
  project->ToggleColorChannelSwitch(0);
  // Channel 0 was never given a colour, so its red comes from the first column of the identity
  // matrix.
  shown[0] = glm::vec4(1, 0, 0, 1);
  EXPECT_EQ(m_dvr->GetColorMatrix(), shown);
  project->ToggleColorChannelSwitch(1);
  shown[1] = glm::vec4(0.0f);
  EXPECT_EQ(m_dvr->GetColorMatrix(), shown);
  // Switching a channel off blanks its column in the renderer's matrix alone. The project keeps
  // the violet.
  EXPECT_EQ(project->GetColorMatrix()[1], Column(VoxelProject::k_channelColors[6]));
  // An index past the four switches changes none but resends the matrix.
  m_dvr->SetColorMatrix(glm::mat4(2.0f));
  ShellTrace::Clear();
  project->ToggleColorChannelSwitch(7);
  // The renderer was overwritten with mat4(2) beforehand. Without that, it would already hold the
  // expected matrix and a missing resend would go unnoticed.
  EXPECT_EQ(m_dvr->GetColorMatrix(), shown);
  EXPECT_TRUE(SessionWrites().empty());
}

TEST_F(ChannelsTest, ColourBlindModeByChannelCount) {
  struct Case {
    int channels;
    bool on;
    std::array<int, 4> ids;
  };
  // The palette fills as many slots as there are channels: violet, yellow, light blue, blue. A
  // single channel is left alone, and so is everything when the mode is off.
  const Case cases[] = {{1, true, {0, 0, 0, 0}}, {2, true, {6, 2, 0, 0}}, {3, true, {6, 2, 4, 0}},
                        {4, true, {6, 2, 4, 5}}, {4, false, {0, 0, 0, 0}}};
  for (const Case& c : cases) {
    ConfigManager::m_variables.SetBool("useColorBlindMode", c.on);
    std::unique_ptr<VoxelProject> project = MakeProject(c.channels);
    project->SetColorBlindMode();
    // All four slots are checked even for fewer channels, to show that the surplus ones keep their
    // starting values.
    for (int i = 0; i < 4; ++i) {
      EXPECT_EQ(project->GetColorIdForChannel(i), c.ids[static_cast<std::size_t>(i)]) << c.channels << " " << i;
      // Id 0 here means untouched, which works because the palette never assigns red. The expected
      // colour is then the identity column: for i = 3 that is (0, 0, 0), as its 1 sits in w.
      const glm::vec3 expected =
          c.ids[static_cast<std::size_t>(i)] == 0 ? glm::vec3(glm::mat4(1.0f)[i])
                                                   : VoxelProject::k_channelColors[static_cast<std::size_t>(c.ids[static_cast<std::size_t>(i)])];
      EXPECT_EQ(project->GetColorForChannel(i), expected) << c.channels << " " << i;
    }
  }
}

TEST_F(ChannelsTest, APlayingNarrationOwnsTheColours) {
  ConfigManager::m_variables.SetBool("useColorBlindMode", true);
  for (int state : {2, 3}) {
    std::unique_ptr<VoxelProject> project = MakeProject(4);
    NarrationPlayerProbe::SetState(m_core.GetNarrationPlayer(), state);
    ShellTrace::Clear();
    project->SetColorIdForChannel(0, VoxelProject::Orange);
    project->SetColorBlindMode();
    // In state 2 both calls must be ignored: id 0, identity matrix, nothing sent. In state 3 both
    // take effect, and the palette's violet replaces the orange set just before it.
    const bool owned = state == 2;
    EXPECT_EQ(project->GetColorIdForChannel(0), owned ? VoxelProject::Red : VoxelProject::Violet) << state;
    EXPECT_EQ(project->GetColorMatrix() == glm::mat4(1.0f), owned) << state;
    EXPECT_EQ(SessionWrites().empty(), owned) << state;
  }
}

TEST_F(ChannelsTest, OldColourListsMoveToThePresetKeys) {
  for (int channels : {1, 3}) {
    std::unique_ptr<VoxelProject> project = MakeProject(channels);
    ProjectIO::DBAccessor database = m_files.back().GetDBAccessor();
    ASSERT_TRUE(database.IsOpen());
    const std::string experiment = database.GetExperimentName();
    const std::string folder = std::filesystem::path(database.GetPath()).string();
    // LevelDB lets one process at a time open a database, so it is closed before each run of the
    // script and reopened afterwards. The name and path are read first because the script needs
    // them.
    database.Close();
    ASSERT_EQ(TestSupport::RunCommand(Script() + " write " + TestSupport::ShellQuote(folder) + " " +
                                      TestSupport::ShellQuote(experiment) + " 2>&1"),
              0);
    ASSERT_TRUE(database.Open(false, false));
    // The experiment is selected again after each reopening, before anything is loaded.
    database.SetExperiment(experiment);
    VoxelProjectTestAccess access(*project);
    ShellTrace::Clear();
    access.LoadSavedColorMatrix(true);
    EXPECT_EQ(project->GetColorIdForChannel(0), channels == 1 ? VoxelProject::White : VoxelProject::Green);
    EXPECT_EQ(project->GetColorIdForChannel(1), VoxelProject::Blue);
    EXPECT_EQ(project->GetColorForChannel(1), VoxelProject::k_channelColors[5]);
    EXPECT_TRUE(SessionWrites().empty()) << "loading tells the session nothing";
    database.Close();
    std::string output;
    // The last argument tells the script which outcome to check, 1 for the single-channel project
    // and 0 for the other. Error output is merged in, so a failure prints the script's own
    // message.
    EXPECT_EQ(TestSupport::RunCommand(Script() + " check " + TestSupport::ShellQuote(folder) + " " +
                                          TestSupport::ShellQuote(experiment) + (channels == 1 ? " 1" : " 0") + " 2>&1",
                                      &output),
              0)
        << output;
    ASSERT_TRUE(database.Open(false, false));
    database.SetExperiment(experiment);

    // Preset 1's list has six entries, two of them no colour: only the
    // four channels take one, and only a real colour.
    TestSupport::LogCapture log;
    access.SetShaderPreset(1);
    access.LoadSavedColorMatrix(false);
    EXPECT_EQ(project->GetColorIdForChannel(0), VoxelProject::Violet);
    // Entry 12 was refused, so channel 1 keeps the blue from the previous load instead of falling
    // back to a default.
    EXPECT_EQ(project->GetColorIdForChannel(1), VoxelProject::Blue);
    EXPECT_EQ(project->GetColorForChannel(2), glm::vec3(0, 0, 1));
    EXPECT_EQ(project->GetColorIdForChannel(3), VoxelProject::LightBlue);
    EXPECT_EQ(project->GetColorForChannel(3), VoxelProject::k_channelColors[4]);
    EXPECT_TRUE(log.Has("The stored colour 12 of channel 1 under \"olorSwitch::\" is not a channel colour")) << log.Text();
    EXPECT_TRUE(log.Has("The stored colour -1 of channel 2")) << log.Text();

    // Preset 2 got the old list; with colour-blind mode stored lists stay
    // unused.
    ConfigManager::m_variables.SetBool("useColorBlindMode", true);
    access.SetShaderPreset(2);
    access.LoadSavedColorMatrix(false);
    // Violet is left over from preset 1. The same load is repeated below with the mode off, and
    // there the stored list does replace it.
    EXPECT_EQ(project->GetColorIdForChannel(0), VoxelProject::Violet);
    ConfigManager::m_variables.SetBool("useColorBlindMode", false);
    access.LoadSavedColorMatrix(false);
    EXPECT_EQ(project->GetColorIdForChannel(0), channels == 1 ? VoxelProject::White : VoxelProject::Orange);
    EXPECT_EQ(project->GetColorIdForChannel(2), VoxelProject::LightBlue);

    // A damaged value reads as no list, with its reason.
    log.Clear();
    const glm::mat4 before = project->GetColorMatrix();
    database.AddDirectory("other");
    database.SetExperiment("other");
    // Makes sure the switch took hold; otherwise the load would read the first experiment's list
    // and the test would say nothing about damaged data.
    ASSERT_EQ(database.GetExperimentName(), "other");
    access.SetShaderPreset(0);
    access.LoadSavedColorMatrix(false);
    // A list that can't be read leaves the whole matrix as it was, not partly filled.
    EXPECT_EQ(project->GetColorMatrix(), before);
    EXPECT_TRUE(log.Has("E: The stored channel colours under \"colorSwitch::\" cannot be read")) << log.Text();
    database.SetExperiment(experiment);
  }
}

}  // namespace

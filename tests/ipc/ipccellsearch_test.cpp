// The cell search command (id 13) on the application's own full Core. A
// client on a thread of its own asks the engine's socket through nng's C
// API while the test thread draws the frames and counts them. After each
// frame the test thread pauses for longer than the listener's poll, so a
// reply arrives during the pause of the frame that queued it (or, on a
// loaded machine, a later one); what the command changes is kept after
// every frame, so the test sees in which frame each step ran. The stored
// cell size is read back from the saved "config.xml" by Python's
// xml.etree, not through the engine. The projects (four channels and one)
// are converted once per program by the built host from tifffile stacks;
// a conversion always makes a pyramid of one level, so a project of three
// levels is also written block by block.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "configsettings/configmanager.h"
#include "core/core.h"
#include "multiplayer/multiplayerclient.h"
#include "foundation/voxels/blockselector/blockselector.h"
#include "foundation/voxels/octree/octreedriver.h"
#include "foundation/voxels/raster/raster.h"
#include "foundation/voxels/render/densevoxelrenderer.h"
#include "ipc/ipccommand.h"
#include "ipcappclient.h"
#include "menustates/convertedfixture.h"
#include "projectfileio/project.h"
#include "projectfileio/projectio.h"
#include "projects/applicationgltest.h"
#include "projects/voxelproject/voxelproject.h"
#include "support/testfiles.h"
#include "vrwidgets/vrselector.h"

namespace {

namespace fs = std::filesystem;
using IpcAppTest::Answer;
using IpcAppTest::Lines;

constexpr std::uint32_t k_findCells = static_cast<std::uint32_t>(IpcCommandId::FindCells);
// Longer than the listener's 10 ms poll and its send.
constexpr auto k_pause = std::chrono::milliseconds(25);
constexpr int k_budget = 120;

const char* const k_finished = "veZudo finished.";
const char* const k_invalid = "Invalid argument for running veZudo; arguments must be positive integers.";
const char* const k_diameter = "Channel diameter must be between 1 and 200.";
const char* const k_channel = "Channel number must be between 1 and 4.";
const char* const k_noProject = "Project must be open to run veZudo.";
const char* const k_missingChannel = "Project does not contain specified channel.";
// A cell size no case asks for, put in place before each case.
constexpr float k_earlierSize = 33.0f;

// What the command changes, after one frame.
struct Seen {
  bool project = false;
  int level = 0;
  bool allSelected = false;
  bool preview = false;
  int vr = -1;
};

// Every brick of the selector's level is selected: the ids of the level's
// nodes of `project`'s tree, (K^L - 1) / (K - 1) onwards, each once.
bool AllOfLevelSelected(VoxelProject& project, const BlockSelector& blocks) {
  const std::int64_t k = project.GetProjectFile().GetTreeK();
  std::int64_t bricks = 1;
  for (int i = 0; i < blocks.GetLevel(); ++i) bricks *= k;
  const std::int64_t first = (bricks - 1) / (k - 1);
  const std::vector<std::int64_t> ids = blocks.GetSelectedNodeIDs();
  if (static_cast<std::int64_t>(ids.size()) != bricks) return false;
  for (std::size_t i = 0; i < ids.size(); ++i)
    if (ids[i] != first + static_cast<std::int64_t>(i)) return false;
  return true;
}

std::ostream& operator<<(std::ostream& out, const Seen& s) {
  if (!s.project) return out << "{no project, vr " << s.vr << "}";
  return out << "{level " << s.level << (s.allSelected ? " all selected" : "") << (s.preview ? ", preview" : "")
             << ", vr " << s.vr << "}";
}

// The projects the host made, each converted once per program when a case
// first asks for it (in the case, so that a failed conversion fails it),
// and one written here.
struct Projects {
  TestSupport::TempDir dir;
  std::map<int, std::string> byChannels;
  std::string tall;
};
Projects* g_projects = nullptr;

class IpcCells : public IpcAppGlTest {
 protected:
  static void TearDownTestSuite() {
    delete g_projects;
    g_projects = nullptr;
  }
  // Four channels: balls on a dark ground; one channel: the small corner
  // volume.
  static std::string ProjectOf(int channels) {
    if (g_projects == nullptr) g_projects = new Projects();
    std::string& path = g_projects->byChannels[channels];
    if (path.empty()) {
      const std::string name = channels == 4 ? "quad" : "mono";
      path = MenuTest::ConvertFixture(g_projects->dir / name, channels == 4 ? "spheres" : "corner", channels, 1, name);
    }
    return path;
  }

  // A conversion makes one level for anything a test can hold (a block
  // takes 2^26 voxels): a pyramid of three levels is written block by
  // block, four channels of 32^3 voxels in blocks of 8^3.
  static std::string TallProject() {
    if (g_projects == nullptr) g_projects = new Projects();
    if (!g_projects->tall.empty()) return g_projects->tall;
    constexpr int k_block = 8;
    const fs::path parent = g_projects->dir / "tall";
    fs::create_directories(parent);
    ProjectIO::Project project = ProjectIO::CreateProject(parent, "tall");
    project.SetUnpaddedImageDimensions(glm::ivec3(4 * k_block));
    project.Init(ProjectIO::UINT8, ProjectIO::FourChannels, glm::ivec3(k_block), 1, 2);
    const Raster::DataType type = ProjectIO::DataTypeAndChannelToRasterType(ProjectIO::UINT8, ProjectIO::FourChannels);
    for (int node = 0; node < 1 + 8 + 64; ++node) {
      Raster raster = Raster::ConstructEmpty(type, glm::ivec3(k_block));
      std::fill(raster.GetData(), raster.GetData() + raster.GetDataSize(), static_cast<std::uint8_t>(node));
      MemoryReservation reservation = project.GetReserver().MakeReservation(raster.GetDataSize());
      if (!project.AddBlock(std::move(raster), 0, node, std::move(reservation), true)) {
        ADD_FAILURE() << "block " << node << " of the tall project was not written";
        return {};
      }
    }
    project.FinilizeConversion();
    project.SetProjectCreationTime();
    project.Close();
    g_projects->tall = (parent / "tall" / "tall.vxg").string();
    return g_projects->tall;
  }

  void SetUp() override {
    StartWithClient(&m_frame);
    if (HasFatalFailure()) return;
    const char* home = std::getenv("VOXMIRA_HOME_ROOT");
    ASSERT_NE(home, nullptr) << "the tests run with a home of their own";
    m_config = fs::path(home) / ".local" / "share" / "Voxmira" / "config.xml";
    m_settings.SetFloat("veZudoCellSize", k_earlierSize);
  }

  // Opens a project, then leaves VR (state 1, the device choice)
  // and the block selector (the root level, nothing selected) where the
  // command must move them from.
  VoxelProject* Open(int channels) {
    const std::string path = ProjectOf(channels);
    if (path.empty()) {
      ADD_FAILURE() << "the project of " << channels << " channels was not converted";
      return nullptr;
    }
    return OpenPath(path);
  }
  VoxelProject* OpenPath(const std::string& path) {
    if (path.empty()) return nullptr;
    VoxelProject* project = OpenAndSettle(path, [](VoxelProject&) { return true; });
    if (project == nullptr) return nullptr;
    m_height = project->GetProjectFile().GetPyramidHeight();
    Unsettle();
    return project;
  }
  void Unsettle() {
    m_core->GetVRSelector()->SetState(1);
    if (VoxelProject* project = m_core->GetCurrentProject()) {
      project->GetBlockSelector()->SetLevel(0);
      project->GetBlockSelector()->UnselectAll();
      // As the volume menu's box does: the driver's switch leaves the
      // renderer's flag to its caller.
      project->GetOctree()->ToggleMaskPreviewMode(false);
      if (const std::shared_ptr<DenseVoxelRenderer> renderer = project->GetDVR().lock())
        renderer->SetMaskOctreePreview(false);
    }
    Idle(2);
  }

  Seen Take() const {
    Seen s;
    s.vr = m_core->GetVRSelector()->GetCurrentState();
    VoxelProject* project = m_core->GetCurrentProject();
    if (project == nullptr) return s;
    s.project = true;
    if (const std::shared_ptr<BlockSelector> blocks = project->GetBlockSelector()) {
      s.level = blocks->GetLevel();
      s.allSelected = AllOfLevelSelected(*project, *blocks);
    }
    s.preview = project->GetOctree()->GetIsMaskPreviewEnabled();
    return s;
  }
  // One frame, what it left kept under its number, then the pause;
  // `afterFrame` may change the engine between frames.
  void Step() {
    m_frame.fetch_add(1);
    Frame();
    m_seen[m_frame.load()] = Take();
    if (m_afterFrame) m_afterFrame(m_seen[m_frame.load()]);
    std::this_thread::sleep_for(k_pause);
  }
  void Idle(int frames) {
    for (int i = 0; i < frames; ++i) Step();
  }
  Answer Ask(const std::optional<std::string>& text) {
    m_seen.clear();
    m_client->Ask(IpcAppTest::Message(k_findCells, text));
    for (int i = 0; i < k_budget && !m_client->Ended(); ++i) Step();
    const Answer answer = m_client->Stop();
    EXPECT_TRUE(answer.ended) << "no whole answer after " << k_budget << " frames; lines so far: "
                              << ::testing::PrintToString(answer.lines) << " " << answer.fault;
    return answer;
  }
  // The first frame after which every block of the pyramid's top level was
  // selected: the frame that ran the command's steps on the selector.
  int SelectedAt() const {
    for (const auto& [frame, s] : m_seen)
      if (s.project && s.allSelected && s.level == m_height) return frame;
    return -1;
  }
  Seen At(int frame) const {
    const auto it = m_seen.find(frame);
    if (it != m_seen.end()) return it->second;
    ADD_FAILURE() << "no frame " << frame << " was drawn";
    return Seen();
  }

  // "veZudoCellSize" as the saved file holds it: "float <value>".
  std::string SavedCellSize() const {
    std::string output;
    const std::string script = std::string(VOXMIRA_TEST_SCRIPTS_DIR) + "/config_variable.py";
    const std::string command = std::string(VOXMIRA_PYTHON) + " " + TestSupport::ShellQuote(script) + " " +
                                TestSupport::ShellQuote(m_config.string()) + " veZudoCellSize 2>&1";
    const int status = TestSupport::RunCommand(command, &output);
    EXPECT_EQ(status, 0) << output;
    while (!output.empty() && output.back() == '\n') output.pop_back();
    return output;
  }
  // Both the engine's variable and the saved file hold `size`.
  void ExpectCellSize(float size) const {
    EXPECT_EQ(ConfigManager::GetFloatVariable("veZudoCellSize"), size);
    const std::string saved = SavedCellSize();
    ASSERT_EQ(saved.rfind("float ", 0), 0u) << saved;
    EXPECT_EQ(std::stod(saved.substr(6)), static_cast<double>(size)) << saved;
  }
  // Nothing of the project moved, during the answer and for frames after.
  void ExpectUntouched() {
    Idle(5);
    for (const auto& [frame, s] : m_seen) {
      SCOPED_TRACE("frame " + std::to_string(frame));
      EXPECT_EQ(s.vr, 1) << s;
      if (!s.project) continue;
      EXPECT_EQ(s.level, 0) << s;
      EXPECT_FALSE(s.allSelected) << s;
      EXPECT_FALSE(s.preview) << s;
    }
  }

  std::atomic<int> m_frame{0};
  std::map<int, Seen> m_seen;
  std::function<void(const Seen&)> m_afterFrame;
  fs::path m_config;
  int m_height = 0;
};

// The whole preparation: the selector at the pyramid's height with every
// block, VR off, in one frame; the mask preview and the reply only in a
// later frame, after a frame has run with VR off. Both ends of the ranges,
// and words after the second, which the command does not read.
TEST_F(IpcCells, Finished) {
  struct Case {
    const char* text;
    float size;
  };
  const Case cases[] = {{"200 4", 200.0f}, {"1 1", 1.0f}, {"12  3 more", 12.0f}, {"007 02", 7.0f}};
  // The converted project has one level (a block takes 2^26 voxels); the
  // written one has three, so the level is the pyramid's and no other.
  for (const bool tall : {false, true}) {
    SCOPED_TRACE(tall ? "the written project of three levels" : "the converted project");
    if (tall) m_app.CloseOpenedProject();
    ASSERT_NE(tall ? OpenPath(TallProject()) : Open(4), nullptr);
    ASSERT_EQ(m_core->GetCurrentProject()->GetChannelCount(), 4);
    if (tall) {
      ASSERT_EQ(m_height, 2);
    }
    for (const Case& c : cases) {
      SCOPED_TRACE(c.text);
      Unsettle();
      const int asked = m_frame.load();
      const Answer answer = Ask(std::string(c.text));
      EXPECT_EQ(answer.lines, Lines{k_finished});
      const int selected = SelectedAt();
      ASSERT_GT(selected, asked) << "the block selector was never set to level " << m_height << " with every block";
      const Seen then = At(selected);
      EXPECT_EQ(then.vr, 0) << "VR was not left in the frame that set the selector: " << then;
      EXPECT_FALSE(then.preview) << "the mask preview came with the selector, not a frame later";
      EXPECT_GT(answer.frame, selected) << "answered in the frame that set the selector";
      const Seen answered = At(answer.frame);
      EXPECT_TRUE(answered.preview) << answered;
      EXPECT_TRUE(answered.allSelected) << answered;
      EXPECT_EQ(answered.level, m_height);
      EXPECT_EQ(answered.vr, 0);
      // The preview stays on.
      Idle(3);
      EXPECT_TRUE(Take().preview);
      ExpectCellSize(c.size);
    }
  }
}

// A diameter out of its range is the only answer, even with a channel out
// of range too; the earlier cell size stays, in memory and on disk.
TEST_F(IpcCells, Diameter) {
  ASSERT_NE(Open(1), nullptr);
  for (const char* text : {"201 4", "0 4", "000 1", "2147483647 1", "0 9", "1000 5"}) {
    SCOPED_TRACE(text);
    Unsettle();
    const Answer answer = Ask(std::string(text));
    EXPECT_EQ(answer.lines, Lines{k_diameter});
    ExpectUntouched();
    ExpectCellSize(k_earlierSize);
  }
}

// A channel out of its range is answered after the diameter was stored:
// the saved file holds it, and the host's change function heard of it.
TEST_F(IpcCells, Channel) {
  ASSERT_NE(Open(1), nullptr);
  std::atomic<int> changes{0};
  // The host's function (if any) comes back whatever happens below.
  struct Listening {
    explicit Listening(std::atomic<int>& count) : before(ConfigManager::m_variableChangedCallback) {
      ConfigManager::SetVariableChangedCallback([&count] { count.fetch_add(1); });
    }
    ~Listening() { ConfigManager::SetVariableChangedCallback(before); }
    std::function<void()> before;
  } listening(changes);
  struct Case {
    const char* text;
    float size;
  };
  const Case cases[] = {{"12 5", 12.0f}, {"13 0", 13.0f}, {"14 2147483647", 14.0f}, {"200 00", 200.0f}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    Unsettle();
    m_settings.SetFloat("veZudoCellSize", k_earlierSize);
    const int heard = changes.load();
    const Answer answer = Ask(std::string(c.text));
    EXPECT_EQ(answer.lines, Lines{k_channel});
    ExpectCellSize(c.size);
    EXPECT_GT(changes.load(), heard) << "the change function was not called";
    ExpectUntouched();
  }
}

// With no project the stored size stays too.
TEST_F(IpcCells, NoProject) {
  ASSERT_EQ(m_core->GetCurrentProject(), nullptr);
  m_core->GetVRSelector()->SetState(1);
  for (const char* text : {"12 4", "12 1"}) {
    SCOPED_TRACE(text);
    m_settings.SetFloat("veZudoCellSize", k_earlierSize);
    const Answer answer = Ask(std::string(text));
    EXPECT_EQ(answer.lines, Lines{k_noProject});
    ExpectCellSize(12.0f);
    ExpectUntouched();
  }
}

// A channel the project lacks changes nothing of it; the channel it has is
// prepared.
TEST_F(IpcCells, NoChannel) {
  ASSERT_NE(Open(1), nullptr);
  ASSERT_EQ(m_core->GetCurrentProject()->GetChannelCount(), 1);
  for (const char* text : {"12 3", "12 2", "12 4"}) {
    SCOPED_TRACE(text);
    Unsettle();
    m_settings.SetFloat("veZudoCellSize", k_earlierSize);
    const Answer answer = Ask(std::string(text));
    EXPECT_EQ(answer.lines, Lines{k_missingChannel});
    ExpectCellSize(12.0f);
    ExpectUntouched();
  }
  Unsettle();
  const Answer answer = Ask(std::string("12 1"));
  EXPECT_EQ(answer.lines, Lines{k_finished});
  EXPECT_TRUE(Take().preview);
  EXPECT_EQ(Take().level, m_height);
}

// Words that are not plain runs of ASCII digits within an int, too few
// words and an empty first word (a leading blank) are refused before
// anything is stored.
TEST_F(IpcCells, Invalid) {
  ASSERT_NE(Open(1), nullptr);
  const char* const texts[] = {
      "",        "12",          " 12 4",         "-1 2",          "1.5 2",       "99999999999 2", "12 x",
      "12\t4",   " ",           "12 ",           "+12 4",         "12 4x",       "0x1 2",         "2147483648 1",
      "12 99999999999",         "12 2147483648", "1e2 4",         "\xd9\xa1\xd9\xa2 4",           "12 \xd9\xa4",
      "12 4\xc2\xa0",           "99999999999999999999999 1",
  };
  for (const char* text : texts) {
    SCOPED_TRACE(::testing::PrintToString(std::string(text)));
    Unsettle();
    const Answer answer = Ask(std::string(text));
    EXPECT_EQ(answer.lines, Lines{k_invalid});
    ExpectUntouched();
    ExpectCellSize(k_earlierSize);
  }
  // A message with no text at all is refused by the command's reading.
  const Answer bare = Ask(std::nullopt);
  EXPECT_EQ(bare.lines, Lines{"Command 13 needs a text ended by a NUL byte; its message has none."});
  ExpectCellSize(k_earlierSize);
}

// The project closed in the frame between the selector's steps and the
// preview: the command answers that no project is open instead of reaching
// the one that is gone, and the engine serves the next command.
TEST_F(IpcCells, Closed) {
  ASSERT_NE(Open(4), nullptr);
  bool closed = false;
  m_afterFrame = [this, &closed](const Seen& s) {
    if (closed || !s.project || !s.allSelected || s.level != m_height) return;
    m_app.CloseOpenedProject();
    closed = true;
  };
  const Answer answer = Ask(std::string("20 2"));
  m_afterFrame = nullptr;
  ASSERT_TRUE(closed) << "the selector was never set";
  EXPECT_EQ(answer.lines, Lines{k_noProject});
  EXPECT_EQ(m_core->GetCurrentProject(), nullptr);
  ExpectCellSize(20.0f);
  EXPECT_EQ(Ask(std::string("21 2")).lines, Lines{k_noProject});
}

}  // namespace

// The ROI tool's mask editing in a started application with the project
// placed in a turned and moved room at scale 2: paint frames with a
// session active send one 84-byte record each, which Python's struct
// decodes and numpy checks (data tip, radius, flags word, brush turn), and
// none while idle; a user joined to a room (its server in this process)
// whose own strokes reach the mask file while a peer's are only shown;
// the probes at the pointer with their radius floor and
// undo pairs; a placement of no usable scale and a pose of no numbers
// painting and sending nothing; the colour peek letting go of the colours;
// the surface decision; the tablet screen's lines, its refresh of the
// other hand and the brush wheel against wheel_oracle.py; unlocking over
// a mask file made read-only under the running tool.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "core/core.h"
#include "foundation/colorpalette/colorpalette.h"
#include "foundation/meshes/meshmanager.h"
#include "foundation/meshes/meshtasksfixture.h"
#include "foundation/meshset/meshset.h"
#include "foundation/voxels/masks/maskoctreefile.h"
#include "foundation/voxels/masks/maskstroke.h"
#include "foundation/voxels/masks/vfserialisationmaskstroke.h"
#include "foundation/voxels/maskproofing/maskprooflogger.h"
#include "keyframes/keyframemanager.h"
#include "multiplayer/multiplayerclient.h"
#include "support/densevoxelrendererprobe.h"
#include "support/keyframemanagerprobe.h"
#include "support/childprocess.h"
#include "support/logcapture.h"
#include "statesync/worldstate.h"
#include "support/loopbackroom.h"
#include "support/multiplayerclientprobe.h"
#include "support/testfiles.h"
#include "support/maskbrickreadback.h"
#include "projects/voxelprojecttestaccess.h"
#include "support/glcontext.h"
#include "toolchain/components/roitool/roitoolscene.h"
#include "toolchain/components/tabletscreen.h"
#include "toolchain/support/promptanswer.h"
#include "vfframework/vffbo.h"
#include "vfframework/vffilesystem/filesystem.h"
#include "vfframework/vffilesystem/memorystream.h"
#include "vfframework/vfopengl.h"
#include "vfframework/vfgui/vfguilabel.h"
#include "vfframework/vfvr/vrworldtransform.h"
#include "virtualdisplay/virtualdisplay.h"

#include "roitoolrig.h"

namespace {

constexpr int k_paint = 0, k_select = 1, k_merge = 2, k_delete = 3, k_dilate = 4;
// Set in the child that runs in a private mount namespace.
constexpr const char* k_readOnlyChild = "VOXMIRA_TEST_READONLY_MASK_CHILD";

class RoiToolMasksTest : public RoiToolLogicTest {
 protected:
  void TearDown() override {
    if (m_core != nullptr && m_core->GetMultiplayerClient() != nullptr)
      MultiplayerClientProbe::Put(*m_core->GetMultiplayerClient(), MultiplayerClient::Idle, -1);
    RoiToolLogic::s_surfaceGenerationActive = false;
    RoiToolLogicTest::TearDown();
  }

  // A box locked for mask editing in `mode`, mask `id` current.
  void LockForMasks(int mode, std::uint16_t id = 7) {
    roi->SetIsRoiDrawn(true);
    roi->SetRoiBB(glm::vec3(-20.0f), glm::vec3(20.0f), true);
    roi->SetLocked(true);
    roi->SetEnableResizingForMaskOctree(false);
    roi->SetMaskEditMode(mode);
    roi->SetMaskID(id);
  }

  // A stroke held through real application frames: mask `id` at `data`
  // (fractions of the half extent), the brush of `brushSteps` wheel steps,
  // its type and flatness, the Grip held to erase.
  struct HeldStroke {
    std::uint16_t id;
    glm::vec3 data;
    int brushSteps;
    int type = 0;
    bool flat = false;
    bool erase = false;
  };

  // On the 128^3 project whose leaves hold node + 1, the box locked at the
  // finest level with every leaf in the draw list, so that strokes paint
  // all the bricks they reach.
  void PrepareFinestPainting() {
    // About a room unit across, so that a brush of a few centimetres covers
    // many voxels.
    m_placement.scale = 1.0f / 128.0f;
    // In front of the device's eye: only the bricks in view are drawn, and
    // with them painted.
    ASSERT_TRUE(OpenPlaced(true, 32));
    // A device, so that frames draw the volume and with it the strokes.
    AttachNullDevice(64);
    FixRoom();
    for (int i = 0; i < 4; ++i) Frame();
    FixRoom();
    {
      const VF::VRWorldTransform* world = m_core->GetVRWorldTransform();
      const glm::vec3 eye = world->GetEyePositionWorld();
      const glm::vec3 ahead =
          glm::normalize(glm::vec3(world->GetCombinedMatrix() * glm::vec4(0.0f, 0.0f, -1.0f, 0.0f)));
      m_placement.position = world->InverseTransformPoint(eye + 2.5f * ahead);
      PlaceProject(m_project, m_placement);
    }
    const auto [lo, hi] = m_project->GetTransformation()->GetBoundingBox();
    m_half = (hi - lo) * 0.5f;
    ASSERT_TRUE(std::filesystem::exists(std::string(m_project->GetProjectFile().GetPathToVxkFile())));
    m_settings.SetBool("maskBlank", true);
    m_settings.SetInt("ROIBrushType", 0);
    renderer->SetMaskOctreePreview(true);
    roi->SetIsRoiDrawn(true);
    roi->SetRoiBB(lo, hi, true);
    roi->SetLocked(true);
    roi->SetEnableResizingForMaskOctree(true);
    // The finest level, as the panel's resolution leaves it cached.
    roi->CacheMaskResolutionSettings({2, true});
    logic->ToggleRoiLock(true);
    roi->SetMaskEditMode(k_paint);
    DrawAllLeaves();
  }

  // Frames until the draw list holds all 64 leaves. The leaves stream in on
  // the loader's threads, which a loaded machine (or the address checker)
  // slows down: the bound is time, not a count of frames.
  void DrawAllLeaves() {
    const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (octree->GetDrawList().size() < 64 && std::chrono::steady_clock::now() < giveUp) HeldFrame();
    ASSERT_EQ(octree->GetDrawList().size(), 64u);
  }

  // One frame as the application runs it, with the test's controllers in
  // the hands (the device brings its own) and the room where the model
  // puts it.
  // With a room, the frame's datagrams then make their round trip through
  // it.
  void HeldFrame() {
    FixRoom();
    m_app.GetToolchain()->SetControllers({m_left, m_controller}, m_left, m_controller);
    logic->Update(0.01f);
    Frame();
    if (m_room != nullptr) m_room->Exchange();
  }

  static constexpr int k_paintingFrames = 2;

  // Paints `s` over k_paintingFrames frames; `requests` gets
  // roi_model.py's stroke request for it.
  void PaintHeld(const HeldStroke& s, Json::Value& requests) {
    m_project->SetMaskID(s.id, false);
    logic->SetBrushSize(s.brushSteps);
    m_settings.SetInt("ROIBrushType", s.type);
    renderer->SetFlatBrush(s.flat);
    Aim(s.data * m_half);
    ASSERT_TRUE(Press());
    if (s.erase) {
      m_controller->SetButton(IController::Grip, IController::k_pressed);
      ASSERT_TRUE(logic->OnPress(m_controller, nullptr, IController::Grip));
    }
    for (int i = 0; i < k_paintingFrames; ++i) HeldFrame();
    if (s.erase) {
      // The Grip's release ends the stroke.
      m_controller->SetButton(IController::Grip, 0);
      ASSERT_TRUE(logic->OnUnpress(m_controller, nullptr, IController::Grip));
      m_controller->SetButton(IController::Trigger, 0);
      logic->OnUnpress(m_controller, nullptr, IController::Trigger);
    } else {
      ASSERT_TRUE(Release());
    }
    EXPECT_FALSE(logic->m_triggerHeld);
    HeldFrame();
    // numpy: the data tip and brush turn of the model.
    Json::Value q = Request("stroke");
    q["controller"] = Here();
    q["brushSize"] = s.brushSteps * 0.004f;
    q["maskID"] = s.id;
    q["erasing"] = s.erase;
    q["flat"] = s.flat;
    q["type"] = s.type;
    for (const char* b : {"eraseCurrentMask", "maskBlank", "cutplaneMaskInteraction", "overwriteExistingMaskOnly"})
      q["config"][b] = false;
    q["record"] = std::string(168, '0');
    requests.append(q);
  }

  // The words painted_mask_check.py reads for the strokes, in the
  // volume's -1 ... 1 box, from numpy's answers to `requests`: a ball or a
  // cube turned by inverse(W) x rotation, a flat one the slab of one voxel
  // (times the voxel scale `flatScale`) through its centre.
  std::string CheckedStrokes(const std::vector<HeldStroke>& strokes, const Json::Value& requests,
                             float flatScale) const {
    const Json::Value answers = TestSupport::RunCaseOracle("roi_model.py", requests);
    EXPECT_EQ(answers.size(), strokes.size());
    std::string words;
    for (std::size_t i = 0; i < strokes.size() && i < answers.size(); ++i) {
      const HeldStroke& s = strokes[i];
      const Json::Value& e = answers[static_cast<Json::ArrayIndex>(i)]["expected"];
      const glm::vec3 centre = ToVec(e["centre"]) / m_half;
      const float radius = static_cast<float>(e["radius"].asDouble()) / m_half.x;
      char text[160];
      std::snprintf(text, sizeof(text), " %u:%s:%.6f,%.6f,%.6f:%.6f", s.erase ? 0u : static_cast<unsigned>(s.id),
                    s.type == 1 ? "cube" : "ball", centre.x, centre.y, centre.z, radius);
      words += text;
      if (s.type == 1) {
        // Flat cubes are painted unturned.
        words += ":turn=";
        for (int col = 0; col < 3; ++col)
          for (int row = 0; row < 3; ++row) {
            const double v = s.flat ? (col == row ? 1.0 : 0.0) : e["matrix"][col * 4 + row].asDouble();
            std::snprintf(text, sizeof(text), "%s%.7f", col + row > 0 ? "," : "", v);
            words += text;
          }
      }
      if (s.flat) {
        // Half a voxel of the 128 across the box, in its units.
        std::snprintf(text, sizeof(text), ":slab=%.7f", 0.5 * flatScale / 64.0);
        words += text;
      }
    }
    return words;
  }

  // Two sphere strokes of masks 3 and 7; `strokes` gets the words
  // painted_mask_check.py reads for them.
  void PaintTwoBalls(std::string& strokes) {
    PrepareFinestPainting();
    if (HasFatalFailure()) return;
    const std::vector<HeldStroke> held = {{3, glm::vec3(-0.35f, 0.1f, 0.0f), 25}, {7, glm::vec3(0.4f, -0.2f, 0.1f), 18}};
    Json::Value requests(Json::arrayValue);
    for (const HeldStroke& s : held) {
      PaintHeld(s, requests);
      if (HasFatalFailure()) return;
    }
    strokes = CheckedStrokes(held, requests, 1.0f);
  }

  glm::vec3 m_half{1.0f};
  // The room HeldFrame's datagrams go through, when the test has one.
  TestSupport::LoopbackRoom* m_room = nullptr;

  // Runs the current test again as a new process of this program in a
  // private mount namespace (as root; else as root of a new user
  // namespace), where it may mount what it likes; the child must pass.
  static void RunInPrivateMounts() {
    const ::testing::TestInfo* info = ::testing::UnitTest::GetInstance()->current_test_info();
    const std::string test = std::string(info->test_suite_name()) + "." + info->name();
    const std::string self = std::filesystem::read_symlink("/proc/self/exe").string();
    std::vector<std::string> environment;
    for (char** entry = environ; *entry != nullptr; ++entry) environment.emplace_back(*entry);
    environment.push_back(std::string(k_readOnlyChild) + "=1");
    std::string refused;
    for (const std::vector<std::string>& prefix :
         {std::vector<std::string>{"--mount", "--propagation", "private"},
          std::vector<std::string>{"--user", "--map-root-user", "--mount", "--propagation", "private"}}) {
      std::vector<std::string> arguments = prefix;
      arguments.push_back(self);
      arguments.push_back("--gtest_filter=" + test);
      TestSupport::TempDir dir;
      const TestSupport::ChildRun run = TestSupport::RunChildProcess("/usr/bin/unshare", arguments, environment,
                                                                     dir / "out", dir / "err", std::chrono::seconds(600));
      ASSERT_TRUE(run.spawned) << "/usr/bin/unshare";
      ASSERT_FALSE(run.hung) << test << " ran out of time\n" << run.out;
      // unshare(1) itself refused: no test ran.
      if (run.out.find("[ RUN      ]") == std::string::npos) {
        refused += run.err;
        continue;
      }
      const std::string tail = run.out.size() > 8000 ? run.out.substr(run.out.size() - 8000) : run.out;
      EXPECT_TRUE(WIFEXITED(run.status) && WEXITSTATUS(run.status) == 0) << tail << run.err.substr(0, 4000);
      EXPECT_NE(run.out.find("[  PASSED  ] 1 test"), std::string::npos) << tail;
      EXPECT_EQ(run.err.find("Sanitizer"), std::string::npos) << run.err.substr(0, 4000);
      return;
    }
    FAIL() << "no private mount namespace: " << refused;
  }

  MultiplayerClient& Client() { return *m_core->GetMultiplayerClient(); }

  RoiToolScene* SceneOf(const std::shared_ptr<Tool>& t) {
    return dynamic_cast<RoiToolScene*>(t->GetComponent<DefaultToolScene>());
  }

  static std::string Hex(const MultiplayerClient::StrokeRecord& record) {
    std::string text;
    char byte[3];
    for (const std::uint8_t b : record) {
      std::snprintf(byte, sizeof(byte), "%02x", b);
      text += byte;
    }
    return text;
  }
};

// One table over {sphere, cube} x {flat off, on} x {paint, Grip erase} and
// each of the four configuration bits in turn: two painting frames send two
// records, which decode (struct '<3ffI15ff') to numpy's data tip, radius
// brushSize / scale, flags word and brush turn; the renderer is asked to
// paint at the same tip. With the session idle the renderer still paints
// and nothing is sent.
TEST_F(RoiToolMasksTest, PaintFramesSendTheModelsRecords) {
  ASSERT_TRUE(OpenPlaced());
  DenseVoxelRendererProbe brush(*renderer);
  const char* bits[] = {"eraseCurrentMask", "maskBlank", "cutplaneMaskInteraction", "overwriteExistingMaskOnly"};
  struct Case {
    int type;
    bool flat;
    bool erase;
    int bit;  // -1: none of the configuration bits
  };
  std::vector<Case> table;
  for (const int type : {0, 1})
    for (const bool flat : {false, true})
      for (const bool erase : {false, true}) table.push_back({type, flat, erase, -1});
  for (int bit = 0; bit < 4; ++bit) table.push_back({0, false, false, bit});

  Json::Value cases(Json::arrayValue);
  std::vector<glm::vec3> asked;
  const glm::vec3 at(3.0f, -5.0f, 6.0f);
  for (const Case& c : table) {
    LockForMasks(k_paint, 7);
    m_settings.SetInt("ROIBrushType", c.type);
    for (int b = 0; b < 4; ++b) m_settings.SetBool(bits[b], b == c.bit);
    renderer->SetFlatBrush(c.flat);
    logic->SetBrushSize(5);
    MultiplayerClientProbe::Put(Client(), MultiplayerClient::Connected, 1);
    const std::size_t before = Client().GetSentMaskStrokes().size();
    Aim(at);
    ASSERT_TRUE(Press());
    if (c.erase) {
      m_controller->SetButton(IController::Grip, IController::k_pressed);
      ASSERT_TRUE(logic->OnPress(m_controller, nullptr, IController::Grip));
    }
    logic->Update(0.01f);
    logic->Update(0.01f);
    const auto& sent = Client().GetSentMaskStrokes();
    ASSERT_EQ(sent.size(), before + 2) << c.type << c.flat << c.erase << c.bit;
    EXPECT_EQ(brush.BrushErases(), c.erase);
    asked.push_back(brush.BrushPosition());
    EXPECT_FLOAT_EQ(brush.BrushRadius(), 0.02f / 2.0f);
    EXPECT_EQ(brush.CubeRotation()[3][3], static_cast<float>(c.type));
    Json::Value q = Request("stroke");
    q["controller"] = Here();
    q["brushSize"] = 0.02f;
    q["maskID"] = 7;
    q["erasing"] = c.erase;
    q["flat"] = c.flat;
    q["type"] = c.type;
    for (int b = 0; b < 4; ++b) q["config"][bits[b]] = b == c.bit;
    q["record"] = Hex(sent.back());
    cases.append(q);
    if (c.erase) {
      m_controller->SetButton(IController::Grip, 0);
      ASSERT_TRUE(logic->OnUnpress(m_controller, nullptr, IController::Grip));
      EXPECT_FALSE(logic->m_gripErasing);
      EXPECT_FALSE(logic->m_triggerHeld);  // the Grip's release ends the stroke
    } else {
      ASSERT_TRUE(Release());
    }
  }
  const Json::Value answers = TestSupport::RunCaseOracle("roi_model.py", cases);
  ASSERT_EQ(answers.size(), table.size());
  for (Json::ArrayIndex i = 0; i < answers.size(); ++i) {
    const Json::Value& d = answers[i]["decoded"];
    const Json::Value& e = answers[i]["expected"];
    SCOPED_TRACE("case " + std::to_string(i));
    EXPECT_TRUE(Close(ToVec(d["centre"]), ToVec(e["centre"]), 2e-3f));
    EXPECT_TRUE(Close(asked[i], ToVec(e["centre"]), 2e-3f));
    EXPECT_NEAR(d["radius"].asDouble(), e["radius"].asDouble(), 1e-6);
    EXPECT_EQ(d["flags"].asUInt(), e["flags"].asUInt());
    for (Json::ArrayIndex k = 0; k < 15; ++k) EXPECT_NEAR(d["matrix"][k].asDouble(), e["matrix"][k].asDouble(), 1e-4) << k;
    EXPECT_EQ(d["type"].asDouble(), e["type"].asDouble());
  }
  for (int b = 0; b < 4; ++b) m_settings.SetBool(bits[b], false);
  m_settings.SetInt("ROIBrushType", 0);
  renderer->SetFlatBrush(false);

  // Idle: painted here, nothing sent.
  MultiplayerClientProbe::Put(Client(), MultiplayerClient::Idle, -1);
  const std::size_t before = Client().GetSentMaskStrokes().size();
  renderer->SetMaskUpdatePending(false);
  ASSERT_TRUE(Press());
  logic->Update(0.01f);
  EXPECT_TRUE(renderer->IsMaskUpdatePending());
  EXPECT_EQ(Client().GetSentMaskStrokes().size(), before);
  ASSERT_TRUE(Release());
}

std::string RunScript(const std::string& script, const std::string& arguments) {
  std::string output;
  const int status = TestSupport::RunCommand(std::string(VOXMIRA_PYTHON) + " " +
                                                 TestSupport::ShellQuote(std::string(VOXMIRA_SOURCE_DIR) + "/" + script) +
                                                 " " + arguments + " 2>&1",
                                             &output);
  EXPECT_EQ(status, 0) << script << ": " << output;
  return output;
}

// Two sphere strokes of two masks painted, the box unlocked (every
// waiting block saved, which mask_oracle.py lists in the file), and the
// file against painted_mask_check.py with the strokes numpy puts in the
// volume's -1 ... 1 box.
TEST_F(RoiToolMasksTest, PaintedStrokesReachTheMaskFileAsNumpyPaintsThem) {
  std::string strokes;
  PaintTwoBalls(strokes);
  ASSERT_FALSE(HasFatalFailure());
  const std::string vxk = std::string(m_project->GetProjectFile().GetPathToVxkFile());
  logic->ToggleRoiLock(false);
  roi->WaitForMaskAppends();
  EXPECT_FALSE(octree->HasMaskBlocksToSave());
  const std::string listed = RunScript("tests/projectfileio/scripts/mask_oracle.py", "list " + TestSupport::ShellQuote(vxk));
  // The twelve leaves the two balls reach, each with its record.
  std::size_t entries = 0;
  for (std::size_t at = listed.find("entry "); at != std::string::npos; at = listed.find("entry ", at + 1)) ++entries;
  EXPECT_GE(entries, 12u) << listed;
  const std::string checked =
      RunScript("tests/foundation/voxels/scripts/painted_mask_check.py", TestSupport::ShellQuote(vxk) + strokes);
  EXPECT_NE(checked.find("\"mismatches\": 0,"), std::string::npos) << checked << strokes;
  EXPECT_NE(checked.find("\"3\": "), std::string::npos) << checked;
  EXPECT_NE(checked.find("\"7\": "), std::string::npos) << checked;
  EXPECT_EQ(octree->GetFixedLevel(), 0);
  EXPECT_EQ(octree->GetResolutionMode(), 1);
  m_settings.SetBool("maskBlank", false);
}

// A peer's replay of the records: decoded as the session's reader does,
// queued on a fresh renderer and painted into its one fresh mask brick of
// the whole volume, as a peer's draw applies them; the brick read back
// (x fastest).
std::vector<std::uint16_t> ReplayRecords(const std::vector<MultiplayerClient::StrokeRecord>& records,
                                         const glm::vec3& extent, const glm::vec3& voxelScale) {
  constexpr int k_edge = 128;
  DenseVoxelRenderer peer;
  peer.Init(10, 10);
  peer.SetMaskBrickSize(glm::ivec3(k_edge));
  peer.SetVolumeExtent(extent);
  peer.SetVoxelScale(voxelScale);
  for (const MultiplayerClient::StrokeRecord& record : records) {
    const VF::FileHandle stream(
        new VF::MemoryFileNoCopy(reinterpret_cast<const char*>(record.data()), record.size()), VF::Path());
    MaskStroke stroke;
    VFSerialisation::Read(stream, stroke);
    EXPECT_TRUE(peer.QueueMaskStroke(stroke));
  }
  // No data brick: every stroke of these records paints regardless of the
  // data ("maskBlank").
  glActiveTexture(GL_TEXTURE0);
  glBindTexture(GL_TEXTURE_3D, 0);
  const glm::vec3 lo = -0.5f * extent, hi = 0.5f * extent;
  const float box[6] = {lo.x, lo.y, lo.z, hi.x, hi.y, hi.z};
  peer.ApplyQueuedMaskStrokes(box, box);
  std::vector<std::uint16_t> voxels = TestSupport::ReadMaskBrick(peer.GetMaskBrick());
  glBindImageTexture(0, 0, 0, GL_FALSE, 0, GL_READ_WRITE, GL_R16UI);
  return voxels;
}

// One table over {sphere, cube} x {flat off, on} x {paint, Grip erase}
// held through real frames with a session joined or recording: each pair
// paints a mask and erases part of it with the same brush. After unlocking,
// painted_mask_check.py finds the saved file as numpy paints the strokes
// (the cube turned by inverse(W) x rotation, a flat brush one voxel thick,
// a flat cube unturned), and a peer replaying the sent records, one per
// painting frame, paints the same labels voxel for voxel.
TEST_F(RoiToolMasksTest, EveryBrushReachesTheMaskFileAndAPeersReplay) {
  PrepareFinestPainting();
  ASSERT_FALSE(HasFatalFailure());
  DenseVoxelRendererProbe probe(*renderer);
  const glm::vec3 extent = probe.VolumeExtent();
  const glm::vec3 voxelScale = probe.VoxelScale();
  ASSERT_EQ(extent, 2.0f * m_half);
  // A voxel centre in z, so that a flat brush's slab has no voxel on its
  // faces.
  const auto z = [](int voxel) { return (static_cast<float>(voxel) + 0.5f) / 64.0f - 1.0f; };
  std::vector<HeldStroke> held;
  const std::uint16_t ids[4] = {3, 5, 7, 9};
  int spot = 0;
  for (const int type : {0, 1})
    for (const bool flat : {false, true}) {
      const glm::vec3 at(spot % 2 == 0 ? -0.45f : 0.45f, spot < 2 ? -0.45f : 0.45f, z(60 + 3 * spot));
      held.push_back({ids[spot], at, 20, type, flat, false});
      held.push_back({ids[spot], at + glm::vec3(0.12f, 0.05f, 0.0f), 12, type, flat, true});
      ++spot;
    }
  // Joined and recording in turn, through the whole of each frame.
  Json::Value requests(Json::arrayValue);
  std::vector<MultiplayerClient::StrokeRecord> records;
  for (const HeldStroke& s : held) {
    MultiplayerClientProbe::Put(Client(),
                                records.size() % (2 * k_paintingFrames) == 0 ? MultiplayerClient::Connected
                                                                             : MultiplayerClient::Recording,
                                1);
    const std::size_t before = Client().GetSentMaskStrokes().size();
    PaintHeld(s, requests);
    ASSERT_FALSE(HasFatalFailure());
    const auto& sent = Client().GetSentMaskStrokes();
    // One record per painting frame; the release frame paints nothing.
    ASSERT_EQ(sent.size(), before + k_paintingFrames) << s.type << s.flat << s.erase;
    records.insert(records.end(), sent.end() - k_paintingFrames, sent.end());
  }
  MultiplayerClientProbe::Put(Client(), MultiplayerClient::Idle, -1);
  const std::string strokes = CheckedStrokes(held, requests, voxelScale.z);
  ASSERT_FALSE(HasFatalFailure());

  const std::vector<std::uint16_t> replayed = ReplayRecords(records, extent, voxelScale);
  const std::filesystem::path raw = m_dir / "replayed.raw";
  TestSupport::WriteFileBytes(
      raw, std::string(reinterpret_cast<const char*>(replayed.data()), replayed.size() * sizeof(std::uint16_t)));

  const std::string vxk = std::string(m_project->GetProjectFile().GetPathToVxkFile());
  logic->ToggleRoiLock(false);
  roi->WaitForMaskAppends();
  EXPECT_FALSE(octree->HasMaskBlocksToSave());
  const std::string checked =
      RunScript("tests/foundation/voxels/scripts/painted_mask_check.py",
                TestSupport::ShellQuote(vxk) + " --replayed " + TestSupport::ShellQuote(raw.string()) + strokes);
  EXPECT_NE(checked.find("\"mismatches\": 0,"), std::string::npos) << checked << strokes;
  EXPECT_NE(checked.find("\"replayed_mismatches\": 0}"), std::string::npos) << checked << strokes;
  for (const std::uint16_t id : ids)
    EXPECT_NE(checked.find("\"" + std::to_string(id) + "\": "), std::string::npos) << id << ": " << checked;
  m_settings.SetBool("maskBlank", false);
  m_settings.SetInt("ROIBrushType", 0);
  renderer->SetFlatBrush(false);
}

// The labels of the renderer's one shared mask brick, which joined users
// see, by how many voxels hold each.
std::map<std::uint16_t, std::size_t> SharedBrickLabels(DenseVoxelRenderer& renderer) {
  std::map<std::uint16_t, std::size_t> labels;
  for (const std::uint16_t v : TestSupport::ReadMaskBrick(renderer.GetMaskBrick()))
    if (v != 0) ++labels[v];
  return labels;
}

// A user joined to a room (the room server in this process) paints through
// real frames: every painting frame's record goes to the room and comes
// back in its state, where the user's ROI manager replays it, with a
// peer's stroke of mask 11, into the shared brick that joined users see.
// After unlocking, painted_mask_check.py finds the saved file as numpy
// paints the user's own strokes (a ball, a cube, a flat ball and an erase),
// and nothing of the peer's, whose strokes are shown, not kept.
TEST_F(RoiToolMasksTest, AJoinedUsersStrokesReachTheMaskFileAndAPeersAreOnlyShown) {
  PrepareFinestPainting();
  ASSERT_FALSE(HasFatalFailure());
  DenseVoxelRendererProbe probe(*renderer);
  const glm::vec3 voxelScale = probe.VoxelScale();
  TestSupport::LoopbackRoom room;
  StateSync::WorldState peerWorld;
  MultiplayerClient peer(&peerWorld);
  room.Join(Client());
  room.Join(peer);
  m_room = &room;
  // The project and the locked box go round the room first: a joined user
  // follows the room's project and box, and keeps them when they are its
  // own.
  Client().UpdateOpenedProject(m_project->GetProjectName());
  roi->SetPerformRoi(true);
  for (int i = 0; i < 3; ++i) HeldFrame();
  ASSERT_TRUE(m_core->GetWorldState()->GetHasSnapshot());
  ASSERT_TRUE(roi->GetLocked());
  ASSERT_TRUE(renderer->GetMaskOctreePreview());
  ASSERT_TRUE(octree->GetIgnoreMaskOctree()) << "a joined user is shown the room's mask";

  const auto z = [](int voxel) { return (static_cast<float>(voxel) + 0.5f) / 64.0f - 1.0f; };
  const std::vector<HeldStroke> held = {
      {3, glm::vec3(-0.4f, -0.4f, z(60)), 20},
      {5, glm::vec3(0.4f, -0.4f, z(66)), 18, 1},
      {7, glm::vec3(-0.4f, 0.4f, z(63)), 16, 0, true},
      {3, glm::vec3(-0.3f, -0.35f, z(60)), 10, 0, false, true},
  };
  Json::Value requests(Json::arrayValue);
  for (const HeldStroke& s : held) {
    const std::size_t before = Client().GetSentMaskStrokes().size();
    PaintHeld(s, requests);
    ASSERT_FALSE(HasFatalFailure());
    ASSERT_EQ(Client().GetSentMaskStrokes().size(), before + k_paintingFrames) << s.id;
  }
  const std::string strokes = CheckedStrokes(held, requests, voxelScale.z);
  ASSERT_FALSE(HasFatalFailure());

  // A peer paints mask 11 where this user painted nothing.
  MaskStroke theirs;
  theirs.position = glm::vec3(0.45f, 0.45f, 0.0f) * m_half;
  theirs.radius = 0.2f * m_half.x;
  theirs.flags = 11u | 0x100000u;  // painted whatever the data
  theirs.inverseCubeRotation = glm::mat4(1.0f);
  theirs.inverseCubeRotation[3][3] = 0.0f;
  peer.UpdateRoiMask(theirs);
  for (int i = 0; i < 3; ++i) HeldFrame();
  const std::map<std::uint16_t, std::size_t> shown = SharedBrickLabels(*renderer);
  for (const std::uint16_t id : {3, 5, 7, 11}) EXPECT_EQ(shown.count(id), 1u) << "mask " << id << " is not shown";

  const std::string vxk = std::string(m_project->GetProjectFile().GetPathToVxkFile());
  logic->ToggleRoiLock(false);
  roi->WaitForMaskAppends();
  EXPECT_FALSE(octree->HasMaskBlocksToSave());
  m_room = nullptr;
  MultiplayerClientProbe::Put(Client(), MultiplayerClient::Idle, -1);
  const std::string checked =
      RunScript("tests/foundation/voxels/scripts/painted_mask_check.py", TestSupport::ShellQuote(vxk) + strokes);
  EXPECT_NE(checked.find("\"mismatches\": 0,"), std::string::npos) << checked << strokes;
  for (const std::uint16_t id : {3, 5, 7})
    EXPECT_NE(checked.find("\"" + std::to_string(id) + "\": "), std::string::npos) << id << ": " << checked;
  EXPECT_EQ(checked.find("\"11\": "), std::string::npos) << "the peer's mask was saved: " << checked;
  m_settings.SetBool("maskBlank", false);
  m_settings.SetInt("ROIBrushType", 0);
  renderer->SetFlatBrush(false);
}

// Probes on the GPU over the two painted balls of masks 3 and 7 in real
// frames: Select at ball 7 makes 7 current; Merge picks 3, then merges 7
// into it, and after the save painted_mask_check.py finds both balls
// labelled 3 and no voxel of 7; Delete at the ball of 3 leaves no voxel of
// 3 in the saved file.
TEST_F(RoiToolMasksTest, ProbesOnTheGpuSelectMergeAndDeleteThePaintedMasks) {
  std::string strokes;
  PaintTwoBalls(strokes);
  ASSERT_FALSE(HasFatalFailure());
  const std::string vxk = std::string(m_project->GetProjectFile().GetPathToVxkFile());
  const auto [lo, hi] = m_project->GetTransformation()->GetBoundingBox();
  const glm::vec3 half = (hi - lo) * 0.5f;
  // Off the leaves' faces: a probe of the floor radius (half a voxel) on a
  // face between voxel centres holds none of them.
  const glm::vec3 ball3 = glm::vec3(-0.35f, 0.1f, 0.05f) * half, ball7 = glm::vec3(0.4f, -0.2f, 0.1f) * half;
  const auto step = [&] { HeldFrame(); };
  // Saves every painted block and waits for the writes; then locks again
  // with the leaves drawn.
  const auto saveAndRelock = [&](bool relock) {
    logic->ToggleRoiLock(false);
    roi->WaitForMaskAppends();
    const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (octree->GetIsSavingMaskBlock() && std::chrono::steady_clock::now() < giveUp) step();
    ASSERT_FALSE(octree->GetIsSavingMaskBlock());
    if (!relock) return;
    logic->ToggleRoiLock(true);
    ASSERT_TRUE(roi->GetLocked());
    DrawAllLeaves();
  };
  const auto click = [&](const glm::vec3& at) {
    Aim(at);
    ASSERT_TRUE(Press());
    for (int i = 0; i < 3; ++i) step();
    ASSERT_TRUE(Release());
    for (int i = 0; i < 3; ++i) step();
  };
  const auto check = [&](const std::string& expected) {
    return RunScript("tests/foundation/voxels/scripts/painted_mask_check.py", TestSupport::ShellQuote(vxk) + expected);
  };
  saveAndRelock(true);
  ASSERT_FALSE(HasFatalFailure());
  {
    const std::string checked = check(strokes);
    ASSERT_NE(checked.find("\"mismatches\": 0,"), std::string::npos) << checked;
  }

  roi->SetMaskEditMode(k_select);
  m_project->SetMaskID(3, false);
  click(ball7);
  ASSERT_FALSE(HasFatalFailure());
  EXPECT_EQ(roi->GetMaskID(), 7);

  MaskProofLogger& logger = *renderer->GetMaskProofLogger();
  ASSERT_TRUE(logger.BeginSession("gpuprobes", 2));
  roi->ClearUndoIdPairs();
  roi->SetMaskEditMode(k_merge);
  renderer->ClearPendingMaskID();
  click(ball3);
  ASSERT_FALSE(HasFatalFailure());
  EXPECT_EQ(renderer->GetPendingMaskID(), 3);
  click(ball7);
  ASSERT_FALSE(HasFatalFailure());
  EXPECT_EQ(roi->PopUndoIdPair(), glm::uvec2(7, 3));
  EXPECT_EQ(roi->PopUndoIdPair(), glm::uvec2(0, 0)) << "the pair is pushed once";
  saveAndRelock(true);
  ASSERT_FALSE(HasFatalFailure());
  std::string merged = strokes;
  const std::size_t seven = merged.find(" 7:ball:");
  ASSERT_NE(seven, std::string::npos);
  merged.replace(seven, 3, " 3:");
  {
    const std::string checked = check(merged);
    EXPECT_NE(checked.find("\"mismatches\": 0,"), std::string::npos) << checked << merged;
    EXPECT_EQ(checked.find("\"7\": "), std::string::npos) << checked;
  }

  roi->SetMaskEditMode(k_delete);
  click(ball3);
  ASSERT_FALSE(HasFatalFailure());
  saveAndRelock(false);
  ASSERT_FALSE(HasFatalFailure());
  {
    const std::string checked = check("");
    EXPECT_NE(checked.find("\"mismatches\": 0,"), std::string::npos) << checked;
    EXPECT_EQ(checked.find("\"3\": "), std::string::npos) << checked;
  }
  // The session's log, read by Python's csv: one merge and one deletion.
  EXPECT_EQ(logger.GetMergeCount(), 1);
  EXPECT_EQ(logger.GetDeleteCount(), 1);
  ASSERT_TRUE(logger.EndSession(1));
  const std::string csv =
      VF::FileSystem::GetAbsolutePath(VF::Path("gpuprobes.csv"), VF::Location::Documents).string();
  const std::string rows = RunScript("tests/toolchain/scripts/csv_rows.py", TestSupport::ShellQuote(csv));
  const auto rowsWith = [&rows](const std::string& tail) {
    std::size_t n = 0;
    for (std::size_t at = rows.find(tail); at != std::string::npos; at = rows.find(tail, at + 1)) ++n;
    return n;
  };
  EXPECT_EQ(rowsWith("\"MERGE\", \"7\", \"3\"]\n"), 1u) << rows;
  EXPECT_EQ(rowsWith("\"DELETE\", \"3\"]\n"), 1u) << rows;
  m_settings.SetBool("maskBlank", false);
}

// The mask file under the running tool made read-only (root ignores file
// modes, so a read-only bind mount in a private mount namespace: the test
// runs again as a child of unshare(1)): unlocking ends within the frame,
// every waiting block is handed out once and its refusal logged with the
// file and the reason, the file and its table backup stay byte for byte
// as they were (mask_oracle.py still reads the same records), and the
// driver is left at fixed level 0 in mode 1.
TEST_F(RoiToolMasksTest, UnlockingOverAReadOnlyMaskFileLogsAndKeepsTheFile) {
  if (std::getenv(k_readOnlyChild) == nullptr) {
    RunInPrivateMounts();
    return;
  }
  std::string strokes;
  PaintTwoBalls(strokes);
  ASSERT_FALSE(HasFatalFailure());
  roi->WaitForMaskAppends();
  ASSERT_TRUE(octree->HasMaskBlocksToSave());
  const std::string vxk = std::filesystem::absolute(m_project->GetProjectFile().GetPathToVxkFile()).string();
  const std::string mib = std::filesystem::absolute(roi->GetMaskOctreeFile()->GetBackupPath()).string();
  const std::string fileBefore = TestSupport::ReadFileBytes(vxk);
  const std::string backupBefore = TestSupport::ReadFileBytes(mib);
  ASSERT_FALSE(fileBefore.empty());
  const std::string listedBefore =
      RunScript("tests/projectfileio/scripts/mask_oracle.py", "list " + TestSupport::ShellQuote(vxk));
  ASSERT_EQ(mount(vxk.c_str(), vxk.c_str(), nullptr, MS_BIND, nullptr), 0) << vxk << ": " << std::strerror(errno);
  ASSERT_EQ(mount(nullptr, vxk.c_str(), nullptr, MS_REMOUNT | MS_BIND | MS_RDONLY, nullptr), 0)
      << vxk << ": " << std::strerror(errno);
  {
    const int probe = open(vxk.c_str(), O_WRONLY);
    const int refusal = errno;
    if (probe >= 0) close(probe);
    ASSERT_LT(probe, 0) << vxk << " is still writable";
    ASSERT_EQ(refusal, EROFS);
  }
  TestSupport::LogCapture log;
  logic->ToggleRoiLock(false);
  EXPECT_FALSE(octree->HasMaskBlocksToSave());
  EXPECT_EQ(octree->GetFixedLevel(), 0);
  EXPECT_EQ(octree->GetResolutionMode(), 1);
  // The writes run on the project's task pool; frames take their ends.
  EXPECT_TRUE(octree->GetIsSavingMaskBlock());
  const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (octree->GetIsSavingMaskBlock() && std::chrono::steady_clock::now() < giveUp) {
    Frame();
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  ASSERT_FALSE(octree->GetIsSavingMaskBlock()) << log.Text();
  const std::size_t handedOut = log.Count("saving mask block ");
  EXPECT_GE(handedOut, 12u) << log.Text();
  EXPECT_EQ(log.Count(" could not be saved to " + vxk + ": Read-only file system"), handedOut) << log.Text();
  EXPECT_TRUE(TestSupport::ReadFileBytes(vxk) == fileBefore) << vxk << " changed";
  EXPECT_TRUE(TestSupport::ReadFileBytes(mib) == backupBefore) << mib << " changed";
  EXPECT_EQ(RunScript("tests/projectfileio/scripts/mask_oracle.py", "list " + TestSupport::ShellQuote(vxk)),
            listedBefore);
  m_settings.SetBool("maskBlank", false);
}

// With a bound attached project, a new mask also gives the attached
// project its own next unused id (both start from different ids here); an
// unbound one keeps its id.
TEST_F(RoiToolMasksTest, ANewMaskReachesABoundAttachedProject) {
  ASSERT_NE(OpenVolumes(glm::vec3(1.0f), true), nullptr);
  VoxelProject* attached = m_core->GetAttachedProject();
  ASSERT_NE(attached, nullptr);
  ASSERT_NE(attached, m_project);
  roi = m_project->GetROIManager();
  ROIManager* attachedRoi = attached->GetROIManager();
  ASSERT_NE(attachedRoi, nullptr);
  m_project->SetMaskID(1, false);
  attached->SetMaskID(4, false);
  attached->SetIsBound(false);
  logic->NewMask();
  EXPECT_EQ(roi->GetMaskID(), 2);
  EXPECT_EQ(attachedRoi->GetMaskID(), 4);
  attached->SetIsBound(true);
  ASSERT_TRUE(m_core->HasBoundProject());
  attachedRoi->SetAreMenusDirty({false, false});
  logic->NewMask();
  EXPECT_EQ(roi->GetMaskID(), 3);
  EXPECT_EQ(attachedRoi->GetMaskID(), 5);
  EXPECT_EQ(attachedRoi->GetAreMenusDirty(), std::make_pair(true, true));
  attached->SetIsBound(false);
}

// While a video is captured nothing of the tool is drawn (no brush, no
// mode marker, no cursor icon), but strokes still run; afterwards the
// brush preview is back at the tip with the mask's colour.
TEST_F(RoiToolMasksTest, WhileCapturingStrokesRunAndNothingIsDrawn) {
  ASSERT_TRUE(OpenPlaced());
  GeometryRenderer* geometry = m_core->GetGeometryRenderer();
  KeyFrameManager* frames = m_core->GetKeyFrameManager();
  ASSERT_NE(frames, nullptr);
  LockForMasks(k_paint, 2);
  logic->SetBrushSize(3);
  Aim(glm::vec3(2.0f, -3.0f, 1.0f));
  for (const bool capturing : {true, false}) {
    KeyFrameManagerProbe::SetCapturing(*frames, capturing);
    geometry->Clear(false);
    renderer->SetMaskUpdatePending(false);
    ASSERT_TRUE(Press());
    logic->Update(0.01f);
    EXPECT_TRUE(renderer->IsMaskUpdatePending()) << capturing;
    ASSERT_TRUE(Release());
    std::size_t brushes = 0;
    for (const std::uint32_t i : geometry->GetSphereIndices()) {
      const GeometryVertex& v = geometry->GetVertices()[i];
      if (v.size == logic->GetBrushSize()) {
        ++brushes;
        EXPECT_TRUE(Close(v.position, logic->GetPointerTip(m_controller), 1e-5f));
        // Painting shades the mask's colour to three quarters.
        const glm::ivec4 full = RoiToolLogic::BrushColour(roi->GetMaskColorByID(2), 2, false);
        EXPECT_EQ(static_cast<int>(v.colour[0]), static_cast<int>(full.x * 0.75f));
      }
    }
    EXPECT_EQ(brushes, capturing ? 0u : 1u) << capturing;
    if (capturing) {
      EXPECT_TRUE(geometry->GetVertices().empty());
    }
  }
}

// "ROIBrushType" values the brush does not know (2, -1) paint as a sphere
// and travel as written.
TEST_F(RoiToolMasksTest, UnknownBrushTypesAreCarriedAsWritten) {
  ASSERT_TRUE(OpenPlaced());
  for (const int type : {2, -1}) {
    LockForMasks(k_paint);
    m_settings.SetInt("ROIBrushType", type);
    MultiplayerClientProbe::Put(Client(), MultiplayerClient::Connected, 1);
    Aim(glm::vec3(1.0f));
    ASSERT_TRUE(Press());
    logic->Update(0.01f);
    ASSERT_FALSE(Client().GetSentMaskStrokes().empty());
    float carried = 0.0f;
    std::memcpy(&carried, Client().GetSentMaskStrokes().back().data() + 80, sizeof(carried));
    EXPECT_EQ(carried, static_cast<float>(type));
    ASSERT_TRUE(Release());
  }
  m_settings.SetInt("ROIBrushType", 0);
}

// The probes: Select picks at the data tip with the radius floor of half a
// voxel (0.004 / scale at a small scale); Merge picks first and merges once
// an id is pending, pushing the renderer's pair as the undo pair; Delete
// pushes (first, 0) and asks for mode 2; Dilate starts and ends the
// dilation. Releases make the pending id current.
TEST_F(RoiToolMasksTest, ProbesAskTheRendererAtThePointer) {
  ASSERT_TRUE(OpenPlaced());
  DenseVoxelRendererProbe probe(*renderer);
  const glm::vec3 at(-4.0f, 2.0f, 8.0f);
  LockForMasks(k_select, 1);
  Aim(at);
  ASSERT_TRUE(Press());
  EXPECT_TRUE(renderer->IsMaskProbeRequested());
  EXPECT_EQ(probe.ProbeMode(), 0);
  EXPECT_TRUE(Close(probe.BrushPosition(), m_tool->GetComponent<RoiToolLogic>()->GetPointerTipInProject(m_controller),
                    1e-4f));
  EXPECT_FLOAT_EQ(probe.BrushRadius(), 0.5f);  // 0.004 / 2 is below the floor
  EXPECT_FALSE(logic->m_triggerHeld);
  probe.SetPickedIDs(7, 0);
  roi->SetAreMenusDirty({false, false});
  ASSERT_TRUE(Release());
  EXPECT_EQ(roi->GetMaskID(), 7);
  EXPECT_EQ(roi->GetAreMenusDirty(), std::make_pair(true, true));

  struct Scale {
    float scale;
    float radius;
  };
  for (const Scale s : {Scale{0.001f, 4.0f}, Scale{1000.0f, 0.5f}}) {
    EXPECT_FLOAT_EQ(RoiToolLogic::ProbeRadius(s.scale), s.radius) << s.scale;
  }

  // Merge: the first press picks, later ones merge into the pending id.
  roi->ClearUndoIdPairs();
  probe.SetPickedIDs(0, 0);
  LockForMasks(k_merge, 1);
  probe.ClearProbe();
  ASSERT_TRUE(Press());
  EXPECT_EQ(probe.ProbeMode(), 0);
  ASSERT_TRUE(Release());
  probe.SetPickedIDs(3, 7);
  probe.ClearProbe();
  ASSERT_TRUE(Press());
  EXPECT_EQ(probe.ProbeMode(), 1);
  EXPECT_EQ(roi->PopUndoIdPair(), glm::uvec2(7, 3));
  ASSERT_TRUE(Release());
  // Entering Merge from the radial menu clears the pair: the next press picks.
  logic->RefreshRadialMenu();
  radial->callbacks[RadialEventKind::Select].at(2)();
  EXPECT_EQ(renderer->GetPendingMaskID(), 0);

  LockForMasks(k_delete, 1);
  probe.SetPickedIDs(5, 9);
  ASSERT_TRUE(Press());
  EXPECT_EQ(probe.ProbeMode(), 2);
  EXPECT_EQ(roi->PopUndoIdPair(), glm::uvec2(9, 0));
  ASSERT_TRUE(Release());

  LockForMasks(k_dilate, 1);
  const auto dilations = [&] {
    std::size_t n = 0;
    for (const VoxelProject::Call call : m_project->GetCalls()) n += call == VoxelProject::Call::DilateMasks ? 1 : 0;
    return n;
  };
  const std::size_t before = dilations();
  ASSERT_TRUE(Press());
  EXPECT_EQ(dilations(), before + 1);
  ASSERT_TRUE(Release());
  EXPECT_EQ(dilations(), before + 2);
  EXPECT_FALSE(renderer->IsDilationPending());
}

// A placement of scale 0 or NaN and a pose of no numbers: no stroke, probe
// or record, one warning per cause.
TEST_F(RoiToolMasksTest, NoUsableScaleOrPosePaintsAndSendsNothing) {
  ASSERT_TRUE(OpenPlaced());
  DenseVoxelRendererProbe probe(*renderer);
  MultiplayerClientProbe::Put(Client(), MultiplayerClient::Connected, 1);
  const std::size_t before = Client().GetSentMaskStrokes().size();
  TestSupport::LogCapture log;
  for (const float scale : {0.0f, k_nan}) {
    m_project->GetTransformation()->SetScale(scale);
    LockForMasks(k_paint);
    renderer->SetMaskUpdatePending(false);
    Aim(glm::vec3(1.0f));
    ASSERT_TRUE(Press());
    logic->Update(0.01f);
    logic->Update(0.01f);
    EXPECT_FALSE(renderer->IsMaskUpdatePending()) << scale;
    ASSERT_TRUE(Release());
    LockForMasks(k_select);
    probe.ClearProbe();
    ASSERT_TRUE(Press());
    EXPECT_FALSE(renderer->IsMaskProbeRequested()) << scale;
    ASSERT_TRUE(Release());
  }
  EXPECT_EQ(Client().GetSentMaskStrokes().size(), before);
  EXPECT_EQ(log.Count("no mask is painted") + log.Count("no mask is probed") + log.Count("the box cannot follow"),
            1u);

  PlaceProject(m_project, m_placement);
  LockForMasks(k_paint);
  m_controller->SetOrientation(glm::mat4(k_nan));
  renderer->SetMaskUpdatePending(false);
  ASSERT_TRUE(Press());
  logic->Update(0.01f);
  EXPECT_FALSE(renderer->IsMaskUpdatePending());
  EXPECT_EQ(Client().GetSentMaskStrokes().size(), before);
  EXPECT_EQ(log.Count("the brush maps to no point"), 1u);
  ASSERT_TRUE(Release());
}

// With a proofreading session running, controllers 0.14 apart hide the
// colours and pulse both; 0.16 apart shows them again, and afterwards the
// panel's switch turned off stays off.
TEST_F(RoiToolMasksTest, TheColourPeekLetsGoOfTheColours) {
  ASSERT_TRUE(OpenPlaced());
  LockForMasks(k_paint);
  ASSERT_TRUE(renderer->GetMaskProofLogger()->BeginSession("peek", 1));
  ASSERT_EQ(renderer->GetMaskProofLogger()->GetState(), MaskProofLogger::k_running);
  renderer->SetShowMaskColors(true);
  Aim(glm::vec3(0.0f));
  m_left->SetOrientation(m_controller->GetOrientation());
  m_left->SetPosition(m_controller->GetPosition() + glm::vec3(0.14f, 0.0f, 0.0f));
  m_controller->pulses.clear();
  m_left->pulses.clear();
  logic->Update(0.01f);
  EXPECT_FALSE(renderer->GetShowMaskColors());
  EXPECT_TRUE(logic->m_coloursHiddenByPeek);
  EXPECT_EQ(Pulses(2.0f), 1u);
  ASSERT_EQ(m_left->pulses.size(), 1u);
  EXPECT_EQ(m_left->pulses[0].strength, 2.0f);

  m_left->SetPosition(m_controller->GetPosition() + glm::vec3(0.16f, 0.0f, 0.0f));
  logic->Update(0.01f);
  EXPECT_TRUE(renderer->GetShowMaskColors());
  EXPECT_FALSE(logic->m_coloursHiddenByPeek);

  renderer->SetShowMaskColors(false);  // the panel's switch
  for (int i = 0; i < 3; ++i) logic->Update(0.01f);
  EXPECT_FALSE(renderer->GetShowMaskColors());
  renderer->GetMaskProofLogger()->PauseSession();
  for (int i = 0; i < 3; ++i) logic->Update(0.01f);
  EXPECT_FALSE(renderer->GetShowMaskColors());
}

std::string LabelText(VF::GUI::Element* root, const char* name) {
  auto* label = dynamic_cast<VF::GUI::Label*>(VF::GUI::FindChild(root, name));
  return label != nullptr ? label->GetText() : std::string();
}

// The surface decision driven through the mesh manager's task count, a
// new surface pushed as generation pushes it: the indicator while busy,
// strokes and probes suspended; then "Save surfaces?" once with "Discard"
// and "Save" and no third option; a capture preview clears the wait and
// hides views 11 and 10, and the prompt comes back with the condition;
// either answer ends the state. The store, read with plyvel once closed,
// holds the saved surface's records with its colour and nothing of the
// discarded one.
TEST_F(RoiToolMasksTest, TheSurfaceDecisionAsksOnceAndEndsWithEitherAnswer) {
  ASSERT_TRUE(OpenPlaced());
  MeshManager* meshes = m_project->GetMeshManager();
  ASSERT_NE(meshes, nullptr);
  const std::shared_ptr<MeshSet> set = m_project->GetMeshSetPtr();
  ASSERT_NE(set, nullptr);
  std::string made;
  ASSERT_EQ(TestSupport::RunCommand(std::string(VOXMIRA_PYTHON) + " " +
                                        TestSupport::ShellQuote(std::string(VOXMIRA_SOURCE_DIR) +
                                                                "/tests/projectfileio/scripts/mesh_records_oracle.py") +
                                        " write cube " + TestSupport::ShellQuote((m_dir / "made").string()) + " 2>&1",
                                    &made),
            0)
      << made;
  const auto frameUntil = [&](const std::function<bool()>& done) {
    const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!done() && std::chrono::steady_clock::now() < giveUp) Frame();
    return done();
  };
  RoiToolScene* scene = SceneOf(m_tool);
  ASSERT_NE(scene, nullptr);
  MenuStateMachine* menus = m_core->GetMenuStateMachine();
  DenseVoxelRendererProbe probe(*renderer);
  LockForMasks(k_select);

  for (const char* answer : {"Discard", "Save"}) {
    SCOPED_TRACE(answer);
    logic->SetSurfaceGenerationStarted();
    meshes->AddPendingTasks(1);
    logic->Update(0.01f);
    EXPECT_TRUE(scene->indicatorVisible);
    EXPECT_FALSE(logic->m_awaitingSurfaceDecision);
    probe.ClearProbe();
    Aim(glm::vec3(2.0f));
    ASSERT_TRUE(Press());
    EXPECT_FALSE(renderer->IsMaskProbeRequested());
    ASSERT_TRUE(Release());

    // The new surface arrives and with it the manager's task ends.
    const std::string name = std::string(answer) == "Save" ? "saved" : "discarded";
    meshes->PushNewMesh(set.get(), name, MeshTasks::MadeSurface(m_dir.Path(), name), glm::vec3(0.25f, 0.5f, 0.75f));
    ASSERT_TRUE(frameUntil([&] { return set->GetMeshByName(name) != nullptr && !meshes->HasPendingTasks(); }));
    EXPECT_EQ(set->GetNewMeshCount(), 1u);
    logic->Update(0.01f);
    EXPECT_FALSE(scene->indicatorVisible);
    EXPECT_TRUE(logic->m_awaitingSurfaceDecision);
    VF::GUI::Element* prompt = menus->GetPromptRoot();
    ASSERT_NE(prompt, nullptr);
    EXPECT_EQ(LabelText(prompt, "promptTitle"), "Save surfaces?");
    EXPECT_EQ(LabelText(prompt, "option1Label"), "Discard");
    EXPECT_EQ(LabelText(prompt, "option2Label"), "Save");
    VF::GUI::Element* third = VF::GUI::FindChild(prompt, "Option3Button");
    EXPECT_TRUE(third == nullptr || !third->m_visible);
    logic->Update(0.01f);
    EXPECT_TRUE(logic->m_awaitingSurfaceDecision);

    if (std::string(answer) == "Discard") {
      KeyFrameManagerProbe::SetCapturingPreview(*m_core->GetKeyFrameManager(), true);
      logic->Update(0.01f);
      EXPECT_FALSE(logic->m_awaitingSurfaceDecision);
      EXPECT_FALSE(m_core->GetVirtualDisplay()->IsViewVisible(11));
      EXPECT_FALSE(m_core->GetVirtualDisplay()->IsViewVisible(10));
      KeyFrameManagerProbe::SetCapturingPreview(*m_core->GetKeyFrameManager(), false);
      logic->Update(0.01f);
      EXPECT_TRUE(logic->m_awaitingSurfaceDecision);
    }
    ToolPanel::AnswerPrompt(*m_core, answer);
    EXPECT_FALSE(RoiToolLogic::s_surfaceGenerationActive);
    EXPECT_FALSE(logic->m_awaitingSurfaceDecision);
    logic->Update(0.01f);
    EXPECT_FALSE(logic->m_awaitingSurfaceDecision);
    ASSERT_TRUE(frameUntil([&] { return !meshes->HasPendingTasks() && set->GetNewMeshCount() == 0; }));
  }
  EXPECT_EQ(set->GetMeshByName("discarded"), nullptr);
  EXPECT_NE(set->GetMeshByName("saved"), nullptr);
  ProjectIO::DBAccessor database = m_project->GetProjectFile().GetDBAccessor();
  const std::string store = database.GetPath().string();
  database.Close();
  const std::string keys = RunScript("tests/toolchain/scripts/surface_keys.py", TestSupport::ShellQuote(store));
  ASSERT_TRUE(database.Open(false, false)) << store;
  EXPECT_NE(keys.find("::meshColors::saved\t0.25,0.5,0.75\n"), std::string::npos) << keys;
  EXPECT_NE(keys.find("::meshBoundingBoxes::saved\t"), std::string::npos) << keys;
  EXPECT_NE(keys.find("::meshMeta::saved\t"), std::string::npos) << keys;
  EXPECT_EQ(keys.find("discarded"), std::string::npos) << keys;
}

// The screen's lines for masks without a stored colour (ids 0, 1, 25 fall
// on palette entries 0, 1 and 1), a stored colour, a name with "%" shown as
// it is, and the units; none while unlocked, where the screen is cleared.
// A lock refreshes both hands' screens once, without bouncing back.
TEST_F(RoiToolMasksTest, TheScreenShowsTheCurrentMaskAndRefreshesBothHandsOnce) {
  ASSERT_TRUE(OpenPlaced());
  RoiToolScene* scene = SceneOf(m_tool);
  RoiToolScene* otherScene = SceneOf(m_leftTool);
  ASSERT_NE(scene, nullptr);
  ASSERT_NE(otherScene, nullptr);
  struct Mask {
    std::uint16_t id;
    std::string hex;
  };
  LockForMasks(k_paint, 1);
  for (const Mask& m : {Mask{0, GetHexString(0)}, Mask{1, GetHexString(1)}, Mask{25, GetHexString(1)}}) {
    EXPECT_EQ(RoiToolScene::MaskHex("", m.id), m.hex) << m.id;
  }
  EXPECT_EQ(RoiToolScene::MaskHex("12ab34ff", 3), "12ab34ff");
  EXPECT_EQ(RoiToolScene::MaskLine("ff0000ff", "100% done %s"), "<c#ff0000ff>\u25A0</c>  <b>100% done %s</b>");
  for (const char* unit : {"", "??"}) EXPECT_EQ(RoiToolScene::ShownUnit(unit), "units");
  EXPECT_EQ(RoiToolScene::ShownUnit("\u00b5m"), "\u00b5m");

  const int mine = scene->GetRefreshCount();
  const int theirs = otherScene->GetRefreshCount();
  logic->UpdateCountDisplay(true, false);
  EXPECT_EQ(scene->GetRefreshCount(), mine + 1);
  EXPECT_EQ(otherScene->GetRefreshCount(), theirs + 1);
  EXPECT_TRUE(scene->ShowsMaskInfo());
  EXPECT_TRUE(otherScene->ShowsMaskInfo());
  const std::vector<RoiToolScene::Line> lines = scene->ScreenLines();
  ASSERT_EQ(lines.size(), 4u);
  const std::string stored = roi->GetMaskColorHexStringByID(1);
  EXPECT_EQ(lines[0].text.rfind("<c#" + (stored.empty() ? GetHexString(1) : stored) + ">", 0), 0u) << lines[0].text;
  // A name with "%" reaches the screen as it is.
  roi->UpdateExistingMaskName(1, "50% of %s");
  EXPECT_NE(scene->ScreenLines()[0].text.find("<b>50% of %s</b>"), std::string::npos);
  // A name of 64 kB with bytes that are no UTF-8 is drawn clipped by the
  // screen, and the screen is drawn.
  roi->UpdateExistingMaskName(1, std::string(65536, '\xff') + "%n%s");
  scene->RefreshDisplay(true, false);
  scene->Update(0.01f);
  EXPECT_FALSE(scene->NeedsRedraw());
  roi->UpdateExistingMaskName(1, "first");
  EXPECT_EQ(lines[3].text, "<c#888888ff>" + RoiToolScene::ShownUnit(m_project->GetProjectUnit()) + "</c>");
  scene->Update(0.01f);
  EXPECT_FALSE(scene->NeedsRedraw());

  roi->SetLocked(false);
  EXPECT_TRUE(scene->ScreenLines().empty());
  scene->Update(0.01f);
  ASSERT_TRUE(scene->GetScreen().HasPicture());
  VF::FBO* buffer = scene->GetScreen().GetBuffer();
  ASSERT_NE(buffer, nullptr);
  std::vector<std::uint8_t> pixels(TabletScreen::k_width * TabletScreen::k_height * 4, 1);
  buffer->Bind();
  glReadPixels(0, 0, TabletScreen::k_width, TabletScreen::k_height, GL_RGBA, GL_UNSIGNED_BYTE, pixels.data());
  buffer->UnbindAll();
  std::size_t lit = 0;
  for (std::size_t i = 0; i < pixels.size(); i += 4) lit += pixels[i] | pixels[i + 1] | pixels[i + 2] ? 1 : 0;
  EXPECT_EQ(lit, 0u);
}

// The screen as the user sees it, pixel by pixel against the text
// engine's model (screen_oracle.py over text_oracle.py): the four lines for
// ids 0, 1, 25 and 65535 in the colours the project's table holds (it
// holds one for every id, so the palette fallback is met only without a
// table, as the lines' own check has it), a colour set in the table, a
// name with "%", and the units "", "??" and "\u00b5m".
TEST_F(RoiToolMasksTest, TheScreenPictureIsTheTextModelsForEachMask) {
  ASSERT_TRUE(OpenPlaced());
  RoiToolScene* scene = SceneOf(m_tool);
  ASSERT_NE(scene, nullptr);
  LockForMasks(k_paint, 1);
  VoxelProjectTestAccess project(*m_project);
  struct Case {
    std::uint16_t id;
    std::uint32_t stored;  // packed, red in the low byte; 0 for none
    const char* name;      // null: the id's own
    const char* unit;
    const char* shownUnit;
    const char* hex;       // the square's colour; null: the table's
  };
  const Case cases[] = {
      {0, 0, nullptr, "", "units", nullptr},
      {1, 0, nullptr, "??", "units", nullptr},
      {25, 0, "50% of %s", "\u00b5m", "\u00b5m", nullptr},
      {3, 0xff34ab12u, "stored", "\u00b5m", "\u00b5m", "12ab34ff"},
      {65535, 0, nullptr, "\u00b5m", "\u00b5m", nullptr},
  };
  constexpr int w = TabletScreen::k_width, h = TabletScreen::k_height;
  for (const Case& c : cases) {
    SCOPED_TRACE("mask " + std::to_string(c.id));
    if (c.stored != 0) roi->SetMaskColorByID(c.stored, c.id);
    const std::string held = roi->GetMaskColorHexStringByID(c.id);
    EXPECT_EQ(held.size(), 8u) << held;
    const std::string hex = c.hex != nullptr ? std::string(c.hex) : held;
    if (c.name != nullptr) roi->UpdateExistingMaskName(c.id, c.name);
    const std::string name = c.name != nullptr ? std::string(c.name) : std::to_string(c.id);
    EXPECT_EQ(roi->GetMaskNameByID(c.id), name);
    project.SetProjectUnit(c.unit);
    roi->SetMaskID(c.id);
    scene->RefreshDisplay(true, false);
    scene->Update(0.01f);
    ASSERT_FALSE(scene->NeedsRedraw());
    const VF::FBO* buffer = scene->GetScreen().GetBuffer();
    ASSERT_NE(buffer, nullptr);
    GLint before = 0;
    glGetIntegerv(GL_READ_FRAMEBUFFER_BINDING, &before);
    glBindFramebuffer(GL_READ_FRAMEBUFFER, buffer->m_id);
    const std::vector<std::uint8_t> actual = TestSupport::GlContext::ReadPixelsRGBA(0, 0, w, h);
    glBindFramebuffer(GL_READ_FRAMEBUFFER, static_cast<GLuint>(before));

    char volume[64];
    std::snprintf(volume, sizeof(volume), "%1.1f", octree->GetMaskedVolumeByID(c.id));
    TestSupport::TempDir scratch;
    Json::Value request;
    request["fonts"] = std::string(VOXMIRA_RESOURCES_DIR) + "/fonts/fonts.xml";
    request["fontFolder"] = "/usr/share/fonts/truetype/dejavu";
    request["width"] = w;
    request["height"] = h;
    request["dpi"] = 72;
    for (int v : {0, 0, 0, 255}) request["background"].append(v);
    request["out"] = (scratch / "screen.raw").string();
    const auto line = [&](std::vector<std::pair<std::string, const char*>> spans, int x, int y, const char* style,
                          int flags, bool local) {
      Json::Value l(Json::objectValue);
      for (const auto& [text, colour] : spans) {
        Json::Value span(Json::arrayValue);
        span.append(text);
        span.append(colour != nullptr ? Json::Value(colour) : Json::Value());
        l["spans"].append(span);
      }
      l["position"].append(x);
      l["position"].append(y);
      l["style"] = style;
      l["flags"] = flags;
      l["local"] = local;
      request["lines"].append(l);
    };
    line({{"\u25A0", hex.c_str()}, {"  <b>" + name + "</b>", nullptr}}, 15, 35, "Regular", 0, false);
    line({{volume, "888888ff"}}, 15, 55, "Small", 8, true);
    line({{"3", "888888ff"}}, 135, 50, "Small", 16, true);
    line({{c.shownUnit, "888888ff"}}, 130, 55, "Small", 16, false);
    TestSupport::RunScriptOracle("screen_oracle.py", "screen", request);
    const std::string expected = TestSupport::ReadFileBytes(scratch / "screen.raw");
    ASSERT_EQ(expected.size(), actual.size());
    int matching = 0, lit = 0, squareInk = 0;
    for (int y = 0; y < h; ++y) {
      for (int x = 0; x < w; ++x) {
        const std::uint8_t* a = &actual[(static_cast<std::size_t>(h - 1 - y) * w + x) * 4];
        const auto* e = reinterpret_cast<const std::uint8_t*>(&expected[(static_cast<std::size_t>(y) * w + x) * 4]);
        bool close = true;
        for (int k = 0; k < 3; ++k) close = close && std::abs(int(a[k]) - int(e[k])) <= 8;
        matching += close ? 1 : 0;
        lit += (e[0] + e[1] + e[2]) > 60 ? 1 : 0;
        // The square's full-ink pixels show the mask's colour.
        if (x < 30 && y > 20 && y < 40 && e[0] + e[1] + e[2] > 60 && close) ++squareInk;
      }
    }
    EXPECT_GT(lit, 60) << "the model shows text";
    // A black square leaves no ink to find.
    if (hex != "000000ff") EXPECT_GT(squareInk, 20) << "the square in the mask's colour " << hex;
    EXPECT_GE(matching, (w * h * 99 + 99) / 100) << matching << " pixels within 8 levels of the model";
  }
}

// The brush wheel against wheel_oracle.py over one finger path: after each
// update that turned the dial, the brush is |notch - 16| x 0.004; with the
// Touchpad pressed or in another mode than Paint it stays.
TEST_F(RoiToolMasksTest, TheBrushWheelFollowsTheOracle) {
  ASSERT_TRUE(OpenPlaced());
  RoiToolScene* scene = SceneOf(m_tool);
  ASSERT_NE(scene, nullptr);
  LockForMasks(k_paint);
  Json::Value c(Json::objectValue);
  c["name"] = "brush";
  c["wheels"] = 1;
  c["notches"].append(16);
  c["notches"].append(1);
  c["inertia"].append(false);
  c["inertia"].append(false);
  c["wrap"] = false;
  c["controller"] = true;
  c["start"]["value"].append(RoiToolScene::k_wheelStart);
  c["start"]["value"].append(0.0);
  c["start"]["velocity"].append(0.0);
  c["start"]["velocity"].append(0.0);
  c["start"]["notch"].append(scene->m_brushWheel.notch[0]);
  c["start"]["notch"].append(0);
  std::vector<glm::vec2> path;
  for (int i = 0; i < 40; ++i) {
    const float a = -0.25f * static_cast<float>(i);  // clockwise: towards lower notches
    path.emplace_back(0.8f * std::cos(a), 0.8f * std::sin(a));
  }
  for (const glm::vec2& p : path) {
    Json::Value step(Json::objectValue);
    step["touch"] = true;
    step["axis"].append(p.x);
    step["axis"].append(p.y);
    step["dt"] = 0.011;
    c["steps"].append(step);
  }
  Json::Value cases(Json::arrayValue);
  cases.append(c);
  const Json::Value updates = TestSupport::RunCaseOracle("wheel_oracle.py", cases)[0]["updates"];
  ASSERT_EQ(updates.size(), path.size());
  float brush = logic->GetBrushSize();
  int changes = 0;
  for (std::size_t i = 0; i < path.size(); ++i) {
    m_controller->axes[0] = path[i];
    if (i == 0) {
      ASSERT_TRUE(scene->OnTouch(m_controller, nullptr, IController::Touchpad));
    }
    scene->Update(0.011f);
    const Json::Value& u = updates[static_cast<Json::ArrayIndex>(i)];
    const int steps = std::abs(u["notch"][0].asInt() - 16);
    if (u["turning"].asBool() && steps != 0) {
      if (std::abs(brush - steps * 0.004f) > 1e-7f) ++changes;
      brush = steps * 0.004f;
    }
    ASSERT_EQ(scene->m_brushWheel.notch[0], u["notch"][0].asInt()) << i;
    EXPECT_FLOAT_EQ(logic->GetBrushSize(), brush) << i;
  }
  EXPECT_GT(changes, 2);

  // Pressed, or in Select mode: the brush stays.
  const float kept = logic->GetBrushSize();
  for (const bool pressed : {true, false}) {
    m_controller->SetButton(IController::Touchpad, pressed ? IController::k_pressed : 0);
    roi->SetMaskEditMode(pressed ? k_paint : k_select);
    for (int i = 0; i < 12; ++i) {
      m_controller->axes[0] = glm::vec2(0.8f * std::cos(0.3f * i), 0.8f * std::sin(0.3f * i));
      scene->Update(0.011f);
    }
    EXPECT_FLOAT_EQ(logic->GetBrushSize(), kept) << pressed;
  }
  m_controller->SetButton(IController::Touchpad, 0);
  ASSERT_TRUE(scene->OnUntouch(m_controller, nullptr, IController::Touchpad));
  EXPECT_FALSE(scene->m_brushWheel.touching);
}

// 10,000 frames of random presses, releases and poses on both hands while
// the box is locked for mask editing, in every edit mode and with a session
// active: no crash, every record sent is finite.
TEST_F(RoiToolMasksTest, RandomMaskEditingInputSendsOnlyFiniteRecords) {
  ASSERT_TRUE(OpenPlaced());
  MultiplayerClientProbe::Put(Client(), MultiplayerClient::Connected, 1);
  std::mt19937 random(215216);
  std::uniform_real_distribution<float> coordinate(-40.0f, 40.0f);
  std::uniform_int_distribution<int> pick(0, 9);
  const std::uint32_t buttons[] = {IController::Trigger, IController::Grip, IController::Touchpad, IController::Menu};
  LockForMasks(k_paint);
  for (int frame = 0; frame < 10000; ++frame) {
    const int roll = pick(random);
    if (roll == 0) roi->SetMaskEditMode(pick(random) % 6);
    const auto& c = (frame & 1) != 0 ? m_controller : m_left;
    RoiToolLogic* l = (frame & 1) != 0 ? logic : other;
    Aim(c, glm::vec3(coordinate(random), coordinate(random), coordinate(random)));
    const std::uint32_t button = buttons[pick(random) % 4];
    if (roll < 4) {
      c->SetButton(static_cast<int>(button), IController::k_pressed);
      l->OnPress(c, nullptr, button);
    } else if (roll < 7) {
      c->SetButton(static_cast<int>(button), 0);
      l->OnUnpress(c, nullptr, button);
    }
    if (roll == 9) logic->SetBrushSize(pick(random));
    l->Update(0.01f);
  }
  for (const auto& record : Client().GetSentMaskStrokes()) {
    float values[21];
    std::memcpy(values, record.data(), sizeof(values));
    for (int i = 0; i < 21; ++i) {
      if (i == 4) continue;  // the flags word
      ASSERT_TRUE(std::isfinite(values[i])) << i;
    }
  }
}

}  // namespace

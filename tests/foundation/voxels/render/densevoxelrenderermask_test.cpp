// The mask painting passes on a real context, read back with
// glGetTextureImage and checked by scripts/mask_brush_oracle.py (numpy):
// paint, erase, overwrite-only and threshold strokes against the ball
// brush; a peer's 84-byte record written by Python struct paints what the
// local stroke paints and leaves the local brush and probe alone; probe,
// merge and delete over two frames against numpy relabelling, with the
// proofreading log read by Python csv.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include <GL/glew.h>
#include <glm/glm.hpp>

#include "foundation/voxels/octree/bricktexture.h"
#include "foundation/voxels/render/densevoxelrenderer.h"
#include "foundation/voxels/masks/maskstroke.h"
#include "support/dataarchive.h"
#include "support/glcontext.h"
#include "support/testfiles.h"
#include "vfframework/vffilesystem/memorystream.h"
#include "foundation/voxels/masks/vfserialisationmaskstroke.h"
#include "vfframework/vfshader/shadermanager.h"
#include "vfframework/vftexture/vftexturemanager.h"

// Paints into 32-voxel cube textures on a real context and compares the voxels read back with a
// Python script's verdict, a local repaint or the starting ids. This accessor exposes the private
// brush state that a replayed stroke must leave alone. The fixture owns the renderer and the
// intensity texture, while free helpers upload, bind, paint, read back and write raw files. The
// passes work on shared GL state: the mask on image unit 0, the intensities on texture unit 0 and
// the uniforms of the mask shader. So a mask is uploaded first, then both units are bound and the
// uniforms set before PaintMaskBrick.
class DenseVoxelRendererMaskTestAccess {
 public:
  static glm::vec3 Position(const DenseVoxelRenderer& r) { return r.m_brushPosition; }
  static float Radius(const DenseVoxelRenderer& r) { return r.m_brushRadius; }
  static bool Erase(const DenseVoxelRenderer& r) { return r.m_eraseMask; }
  static std::uint16_t MaskID(const DenseVoxelRenderer& r) { return r.m_maskID; }
  static glm::mat4 CubeRotation(const DenseVoxelRenderer& r) { return r.m_cubeRotation; }
  static bool ProbeRequested(const DenseVoxelRenderer& r) { return r.m_probeRequested; }
};

namespace {

// The oracle calls spell this size out as 32 in their JSON and arguments, so those literals must
// change along with it.
constexpr int k_edge = 32;
const glm::ivec3 k_size(k_edge);
constexpr int k_voxels = k_edge * k_edge * k_edge;
using Access = DenseVoxelRendererMaskTestAccess;

std::string Script() { return std::string(VOXMIRA_TEST_SCRIPTS_DIR) + "/mask_brush_oracle.py"; }

// Arguments reach the shell as given, so callers quote their paths. Standard error is folded into
// the output, which lets a Python traceback appear in the failure message.
int RunOracle(const std::string& arguments, std::string* output) {
  return TestSupport::RunCommand(std::string(VOXMIRA_PYTHON) + " " + TestSupport::ShellQuote(Script()) + " " +
                                     arguments + " 2>&1",
                                 output);
}

// The raster is sized from k_size but the copy from the vector, so the vector must hold no more
// than k_voxels entries.
BrickTexture UploadR16(const std::vector<std::uint16_t>& voxels) {
  Raster raster = Raster::ConstructEmpty(Raster::R16, k_size);
  std::memcpy(raster.GetData(), voxels.data(), voxels.size() * sizeof(std::uint16_t));
  BrickTexture brick;
  brick.CreatePlaceholder();
  brick.Upload(raster);
  return brick;
}

std::vector<std::uint16_t> ReadBack(const BrickTexture& brick) {
  // The fill value makes a read that wrote nothing stand out, where zeros would look like an empty
  // mask.
  std::vector<std::uint16_t> voxels(static_cast<std::size_t>(k_voxels), 0xBEEF);
  // Alignment 1 keeps rows tightly packed whatever the edge length. At 32 voxels a row is 64 bytes
  // and would need no padding anyway, but an odd edge would get some under the default of 4.
  glPixelStorei(GL_PACK_ALIGNMENT, 1);
  glGetTextureImage(brick.GetTextureID(), 0, GL_RED, GL_UNSIGNED_SHORT,
                    static_cast<GLsizei>(voxels.size() * sizeof(std::uint16_t)), voxels.data());
  return voxels;
}

// The file has no header: 16-bit values in the machine's byte order, x running fastest, then y,
// then z. The reader has to be told the size separately.
void WriteRaw(const std::filesystem::path& path, const std::vector<std::uint16_t>& voxels) {
  TestSupport::WriteFileBytes(path, std::string(reinterpret_cast<const char*>(voxels.data()),
                                                voxels.size() * sizeof(std::uint16_t)));
}

void BindImage(const BrickTexture& mask) {
  // Layered binding (GL_TRUE) exposes all z slices, not just one. GL_R16UI lets the shader handle
  // the 16 bits as an integer id, although ReadBack fetches the same texture as plain GL_RED.
  glBindImageTexture(0, mask.GetTextureID(), 0, GL_TRUE, 0, GL_READ_WRITE, GL_R16UI);
}

// Ids 0 to 4 in 8-voxel blocks; intensity rising along x.
std::vector<std::uint16_t> BlockIDs() {
  std::vector<std::uint16_t> ids(static_cast<std::size_t>(k_voxels));
  // The ids repeat modulo 5, so blocks with id 0 lie among painted ones: voxel (8,0,0) gets 1,
  // (0,8,0) gets 4 and (8,8,0) gets 5 % 5 = 0. Strokes that treat empty and painted voxels
  // differently therefore meet both.
  for (int z = 0; z < k_edge; ++z)
    for (int y = 0; y < k_edge; ++y)
      for (int x = 0; x < k_edge; ++x)
        ids[static_cast<std::size_t>((z * k_edge + y) * k_edge + x)] =
            static_cast<std::uint16_t>((x / 8 + (y / 8) * 4 + z / 8) % 5);
  return ids;
}

std::vector<std::uint16_t> Gradient() {
  std::vector<std::uint16_t> data(static_cast<std::size_t>(k_voxels));
  // i % 32 is x, so values run from 0 to 62000 and still fit 16 bits; an edge above 33 would wrap.
  // Normalised, column 10 is 0.305 and column 19 is 0.580, the first and last columns between the
  // 0.3 and 0.6 of the threshold case.
  for (int i = 0; i < k_voxels; ++i) data[static_cast<std::size_t>(i)] = static_cast<std::uint16_t>((i % k_edge) * 2000);
  return data;
}

// The defaults turn every option off and leave the thresholds at the full 0 to 1 range, so a case
// sets only what it is about.
struct PaintUniforms {
  int editCurrent = 0;
  int paintVisible = 0;
  glm::vec4 low = glm::vec4(0.0f);
  glm::vec4 high = glm::vec4(1.0f);
  int considerPlanes = 0;
  int editPainted = 0;
};

// What the octree driver sets from the configuration before its strokes.
void SetDriverUniforms(VF::Shader& shader, const PaintUniforms& u) {
  // glUniform calls act on the program in use, so this must come first. Uniform values stay in the
  // program between strokes, which is why all six are written each time: otherwise the erase
  // case's editCurrent would carry over into the following cases.
  shader.Use();
  const auto set = [&](const char* name, int value) {
    const GLint location = shader.GetUniform(name).location;
    if (location != -1) glUniform1i(location, value);
  };
  set("u_editCurrent", u.editCurrent);
  set("u_paintVisible", u.paintVisible);
  set("u_considerPlanes", u.considerPlanes);
  set("u_editPainted", u.editPainted);
  GLint location = shader.GetUniform("u_nativeThresholdLow").location;
  if (location != -1) glUniform4fv(location, 1, &u.low[0]);
  location = shader.GetUniform("u_nativeThresholdHigh").location;
  if (location != -1) glUniform4fv(location, 1, &u.high[0]);
}

// Minimum corner, then maximum corner. The sides are 2 long, matching the extent given to
// SetVolumeExtent, so one voxel of a brick that fills the volume is 2 / 32 = 0.0625 wide.
const float k_volume[6] = {-1, -1, -1, 1, 1, 1};

class DenseVoxelRendererMaskTest : public TestSupport::GlTest {
 protected:
  void SetUp() override {
    TestSupport::GlTest::SetUp();
    // Fatal checks are used here because no test body can work without the archive and the mask
    // shader; a failure in SetUp keeps the body from running.
    ASSERT_TRUE(TestSupport::MountResourceArchiveOnce(VOXMIRA_DATA_VF));
    ShaderManager::GetInstance().SetShaderFolder("shaders/");
    TextureManager::GetInstance().SetTextureDirectory("Textures/");
    VF::Shader::ResetCurrentProgram();
    m_renderer.Init(10, 10);
    m_renderer.SetMaskBrickSize(k_size);
    m_renderer.SetVolumeExtent(glm::vec3(2.0f));
    ASSERT_NE(m_renderer.GetMaskOctreeShader(), nullptr);
    m_data = UploadR16(Gradient());
    m_data.Bind(0);
  }

  void TearDown() override {
    // Binding texture 0 clears the image unit, so no mask of this test stays attached for the next
    // one. It runs ahead of the base class teardown, while the context is still there to take GL
    // calls.
    glBindImageTexture(0, 0, 0, GL_FALSE, 0, GL_READ_WRITE, GL_R16UI);
    TestSupport::GlTest::TearDown();
  }

  // A local stroke of mask `id` painted into an empty brick by a fresh
  // renderer (a cube unturned), read back.
  std::vector<std::uint16_t> PaintLocally(std::uint16_t id, const glm::vec3& position, float radius, int type,
                                          bool flat) {
    // A separate renderer keeps the pending strokes, rotation and id of m_renderer out of the
    // reference result, so a match cannot come from shared brush state.
    DenseVoxelRenderer local;
    local.Init(10, 10);
    local.SetMaskBrickSize(k_size);
    local.SetVolumeExtent(glm::vec3(2.0f));
    BrickTexture mask = UploadR16(std::vector<std::uint16_t>(static_cast<std::size_t>(k_voxels), 0));
    BindImage(mask);
    // Has to follow the upload of the mask, which leaves texture unit 0 empty.
    m_data.Bind(0);
    local.SetMaskID(id);
    local.SetFlatBrush(flat);
    local.SetCubeRotation(glm::mat4(1.0f));
    local.RequestMaskPaint(position, radius, false, type);
    SetDriverUniforms(*local.GetMaskOctreeShader(), PaintUniforms{});
    // The brick, the reference volume and the region of interest are all the same box, so nothing
    // is clipped and brick positions equal volume positions.
    local.PaintMaskBrick(k_volume, k_volume, k_volume);
    return ReadBack(mask);
  }

  DenseVoxelRenderer m_renderer;
  BrickTexture m_data;
  TestSupport::TempDir m_temp;
};

TEST_F(DenseVoxelRendererMaskTest, StrokesPaintTheDocumentedBallBrush) {
  struct Case {
    const char* name;
    std::array<float, 6> brick;
    std::array<float, 6> roi;
    glm::vec3 position;
    float radius;
    std::uint16_t id;
    bool erase;
    PaintUniforms uniforms;
  };
  PaintUniforms plain;
  PaintUniforms eraseCurrent;
  eraseCurrent.editCurrent = 1;
  PaintUniforms overwriteOnly;
  overwriteOnly.editPainted = 1;
  PaintUniforms thresholds;
  thresholds.paintVisible = 1;
  thresholds.low = glm::vec4(0.3f);
  thresholds.high = glm::vec4(0.6f);
  const std::array<float, 6> whole = {-1, -1, -1, 1, 1, 1};
  // Painting cases use ids from 9 up, which BlockIDs never produces, so new voxels cannot be
  // mistaken for old ones. The erase cases use 2 and 3, which do occur; only that lets the
  // current-id option show a difference. The octant brick has voxels half as wide as the whole
  // volume's, and the region of interest cuts through voxels: x = -0.35 falls at 0.65 x 16 = 10.4.
  const Case cases[] = {
      {"paint", whole, whole, {0.1f, -0.2f, 0.05f}, 0.5f, 9, false, plain},
      {"paint in an octant brick", {0, -1, -1, 1, 0, 0}, whole, {0.3f, -0.3f, -0.2f}, 0.4f, 11, false, plain},
      {"erase", whole, whole, {-0.2f, 0.2f, 0.1f}, 0.6f, 2, true, plain},
      {"erase the current id only", whole, whole, {-0.2f, 0.2f, 0.1f}, 0.6f, 3, true, eraseCurrent},
      {"overwrite existing masks only", whole, whole, {0.0f, 0.0f, 0.0f}, 0.7f, 12, false, overwriteOnly},
      {"thresholds", whole, whole, {0.0f, 0.1f, 0.0f}, 0.8f, 13, false, thresholds},
      {"fractional region of interest", whole, {-0.35f, -1, -0.6f, 0.25f, 0.55f, 1}, {0.0f, 0.0f, 0.0f}, 0.9f, 14,
       false, plain},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::vector<std::uint16_t> before = BlockIDs();
    BrickTexture mask = UploadR16(before);
    BindImage(mask);
    m_data.Bind(0);  // uploads leave unit 0 empty
    m_renderer.SetMaskID(c.id);
    m_renderer.RequestMaskPaint(c.position, c.radius, c.erase, 0);
    SetDriverUniforms(*m_renderer.GetMaskOctreeShader(), c.uniforms);
    // Painting one brick must not use the request up, since a stroke can reach several bricks; the
    // pending flag is therefore still expected to be set afterwards.
    EXPECT_FALSE(m_renderer.PaintMaskBrick(c.brick.data(), k_volume, c.roi.data()));
    EXPECT_TRUE(m_renderer.IsMaskUpdatePending());
    const std::vector<std::uint16_t> after = ReadBack(mask);
    // Stops the test if the stroke changed nothing, before the oracle is asked to judge it.
    ASSERT_NE(after, before);

    WriteRaw(m_temp / "before.raw", before);
    WriteRaw(m_temp / "after.raw", after);
    WriteRaw(m_temp / "data.raw", Gradient());
    std::ofstream params(m_temp / "params.json");
    const auto box = [](const std::array<float, 6>& b) {
      std::string text = "[";
      for (int i = 0; i < 6; ++i) text += (i ? "," : "") + std::to_string(b[static_cast<std::size_t>(i)]);
      return text + "]";
    };
    // The reference box stays the whole volume even when the brick is an octant, because the brush
    // position and radius are given in volume units and not relative to the brick.
    params << "{\"size\":[32,32,32],\"before\":\"" << (m_temp / "before.raw").string() << "\",\"after\":\""
           << (m_temp / "after.raw").string() << "\",\"data\":\"" << (m_temp / "data.raw").string()
           << "\",\"brick\":" << box(c.brick) << ",\"reference\":" << box(whole) << ",\"roi\":" << box(c.roi)
           << ",\"position\":[" << c.position.x << "," << c.position.y << "," << c.position.z
           << "],\"radius\":" << c.radius << ",\"id\":" << c.id << ",\"erase\":" << (c.erase ? 1 : 0)
           << ",\"editCurrent\":" << c.uniforms.editCurrent << ",\"editPainted\":" << c.uniforms.editPainted
           << ",\"paintVisible\":" << c.uniforms.paintVisible << ",\"low\":" << c.uniforms.low.x
           << ",\"high\":" << c.uniforms.high.x << "}";
    // Closing flushes the buffered text. The script runs as another process and would otherwise
    // find an incomplete file.
    params.close();
    std::string output;
    EXPECT_EQ(RunOracle("paint " + TestSupport::ShellQuote((m_temp / "params.json").string()), &output), 0)
        << output;
  }
}

MaskStroke ReadRecord(const std::string& bytes) {
  // The stream reads from the caller's bytes and is finished with before the function returns, so
  // the string only has to live through this call. The stroke goes back by value.
  const VF::FileHandle stream(new VF::MemoryFileNoCopy(bytes.data(), bytes.size()), VF::Path());
  MaskStroke stroke;
  VFSerialisation::Read(stream, stroke);
  return stroke;
}

TEST_F(DenseVoxelRendererMaskTest, APeersRecordPaintsWhatTheLocalStrokePaintsAndKeepsTheLocalBrush) {
  const glm::vec3 position(0.15f, -0.25f, 0.3f);
  const float radius = 0.45f;
  const std::uint32_t flags = 21u | (1u << 20);  // id 21, paint everywhere ("maskBlank")
  std::string output;
  // The position and radius are typed out again for the script and must equal the constants above,
  // since the local repaint at the end uses those.
  ASSERT_EQ(RunOracle("record " + TestSupport::ShellQuote((m_temp / "stroke.bin").string()) + " 0.15 -0.25 0.3 0.45 " +
                          std::to_string(flags),
                      &output),
            0)
      << output;
  const std::string record = TestSupport::ReadFileBytes(m_temp / "stroke.bin");
  ASSERT_EQ(record.size(), 84u);

  // The local user is half-way through a cube stroke and a pick.
  glm::mat4 localRotation(1.0f);
  // A rotation other than the identity is needed here, so that a replay overwriting it with the
  // record's own matrix would be noticed.
  localRotation[0][1] = 0.5f;
  m_renderer.SetCubeRotation(localRotation);
  // The local values all differ from the record's: id 5 against 21, radius 0.2 against 0.45, erase
  // against paint, type 1 against 0. Any of them leaking in either direction breaks a check below.
  m_renderer.SetMaskID(5);
  m_renderer.RequestMaskPaint(glm::vec3(-0.6f, 0.6f, 0.0f), 0.2f, true, 1);
  m_renderer.RequestMaskProbe(glm::vec3(-0.6f, 0.6f, 0.0f), 0.2f, 0);
  // Read from the renderer after the requests, so the later comparison is with what it held just
  // before the replay.
  const glm::mat4 pendingRotation = Access::CubeRotation(m_renderer);

  m_data.Bind(0);
  ASSERT_TRUE(m_renderer.QueueMaskStroke(ReadRecord(record)));
  ASSERT_TRUE(m_renderer.HasQueuedMaskStrokes());
  SetDriverUniforms(*m_renderer.GetMaskOctreeShader(), PaintUniforms{});
  // No mask is bound by the test this time. The replay paints into the renderer's own mask brick,
  // whose size and contents are checked next.
  m_renderer.ApplyQueuedMaskStrokes(k_volume, k_volume);
  EXPECT_FALSE(m_renderer.HasQueuedMaskStrokes());
  EXPECT_EQ(m_renderer.GetMaskBrick().GetSize(), k_size);
  const std::vector<std::uint16_t> replayed = ReadBack(m_renderer.GetMaskBrick());

  // Nothing of the local edit was taken by the replay.
  EXPECT_EQ(Access::Position(m_renderer), glm::vec3(-0.6f, 0.6f, 0.0f));
  EXPECT_EQ(Access::Radius(m_renderer), 0.2f);
  EXPECT_TRUE(Access::Erase(m_renderer));
  EXPECT_EQ(Access::MaskID(m_renderer), 5);
  EXPECT_EQ(Access::CubeRotation(m_renderer), pendingRotation);
  EXPECT_TRUE(Access::ProbeRequested(m_renderer));
  // The pick was requested but no brick pass has finished it, so it must still be waiting and must
  // not have produced an id.
  EXPECT_EQ(m_renderer.GetPendingMaskID(), 0);

  // The same stroke painted locally into an empty brick.
  const std::vector<std::uint16_t> painted = PaintLocally(21, position, radius, 0, false);
  // Rules out two empty bricks agreeing with each other. A radius of 0.45 is 7.2 voxels, and a
  // ball of that size holds about 1560.
  EXPECT_GT(std::count(painted.begin(), painted.end(), 21), 1000);
  EXPECT_EQ(replayed, painted);
}

// A flat cube: the painting user's renderer paints the unturned square of
// one voxel's slab, and the record carries the controller's turn (30
// degrees about z here); the peer paints the painter's square, not the
// turned one.
TEST_F(DenseVoxelRendererMaskTest, APeersFlatCubePaintsThePaintersUnturnedSquare) {
  const std::uint32_t flags = 12u | (1u << 20) | (1u << 23);  // id 12, "maskBlank", flat
  std::string output;
  ASSERT_EQ(RunOracle("record " + TestSupport::ShellQuote((m_temp / "flat.bin").string()) + " 0.1 -0.05 0.03 0.5 " +
                          std::to_string(flags) + " 30",
                      &output),
            0)
      << output;
  const std::string record = TestSupport::ReadFileBytes(m_temp / "flat.bin");
  ASSERT_EQ(record.size(), 84u);
  m_data.Bind(0);
  // The record carries the 30 degree turn, while the reference below is painted with an identity
  // rotation. Equality therefore shows that the turn was not applied to the flat cube.
  ASSERT_TRUE(m_renderer.QueueMaskStroke(ReadRecord(record)));
  SetDriverUniforms(*m_renderer.GetMaskOctreeShader(), PaintUniforms{});
  m_renderer.ApplyQueuedMaskStrokes(k_volume, k_volume);
  const std::vector<std::uint16_t> replayed = ReadBack(m_renderer.GetMaskBrick());

  const std::vector<std::uint16_t> painted = PaintLocally(12, glm::vec3(0.1f, -0.05f, 0.03f), 0.5f, 1, true);
  // One slab of 16 x 16 voxels (half edge 0.5 of the 2 across 32).
  EXPECT_EQ(std::count(painted.begin(), painted.end(), 12), 16 * 16);
  EXPECT_EQ(replayed, painted);
}

// Two bricks, the lower and upper half in x; id 7 fills the upper y half of
// the lower brick, id 3 the whole upper brick.
struct TwoBricks {
  // The boxes share the face x = 0. Each packs 32 voxels into a width of 1 in x but 2 in y and z,
  // so the voxels are not cubes.
  std::array<float, 6> boxes[2] = {{-1, -1, -1, 0, 1, 1}, {0, -1, -1, 1, 1, 1}};
  std::vector<std::uint16_t> initial[2];
  BrickTexture masks[2];

  TwoBricks() {
    initial[0].assign(static_cast<std::size_t>(k_voxels), 0);
    for (int i = 0; i < k_voxels; ++i) {
      // Dividing by the edge drops x and the remainder drops z, leaving y. The first voxel set to
      // 7 is i = 512, where 512 / 32 = 16.
      if ((i / k_edge) % k_edge >= k_edge / 2) initial[0][static_cast<std::size_t>(i)] = 7;
    }
    initial[1].assign(static_cast<std::size_t>(k_voxels), 3);
    for (int b = 0; b < 2; ++b) masks[b] = UploadR16(initial[b]);
  }
};

// One drawing pass of the octree driver over both bricks, with its end of
// frame.
void DrawFrame(DenseVoxelRenderer& renderer, TwoBricks& bricks, BrickTexture& data) {
  for (int b = 0; b < 2; ++b) {
    // While an operation covers all bricks this test never skips one, so the relabelling also
    // reaches bricks far from the probe.
    if (renderer.IsBrickOutsideStroke(bricks.boxes[b].data())) continue;
    BindImage(bricks.masks[b]);
    data.Bind(0);
    renderer.PaintMaskBrick(bricks.boxes[b].data(), k_volume, k_volume);
  }
  // Must wait until the loop is over: the probe adds up ids over all the bricks it touches, and
  // finishing after the first could choose the wrong one.
  renderer.FinishMaskProbe();
  // An operation armed by this frame's probe only starts with the next frame, so that every brick
  // gets it from the first one on. The else matters: without it an operation would be switched on
  // and off again within the same call, before any brick was relabelled.
  if (renderer.IsMaskOperationArmed()) {
    renderer.SetMaskOperationArmed(false);
    renderer.SetAllBricksOperation(true);
  } else if (renderer.IsAllBricksOperation()) {
    renderer.SetAllBricksOperation(false);
  }
}

void ExpectRelabelled(TestSupport::TempDir& temp, const std::vector<std::uint16_t>& before,
                      const std::vector<std::uint16_t>& after, int from, int to) {
  // Both file names are reused by every call, so the oracle has to finish with one brick before
  // the next is written.
  WriteRaw(temp / "before.raw", before);
  WriteRaw(temp / "after.raw", after);
  std::string output;
  EXPECT_EQ(RunOracle("relabel " + TestSupport::ShellQuote((temp / "before.raw").string()) + " " +
                          TestSupport::ShellQuote((temp / "after.raw").string()) + " " + std::to_string(from) + " " +
                          std::to_string(to) + " 32 32 32",
                      &output),
            0)
      << output;
}

TEST_F(DenseVoxelRendererMaskTest, ProbeMergeAndDeleteOverTwoFramesRelabelLikeNumpy) {
  const char* saved = std::getenv("VOXMIRA_HOME_ROOT");
  // Copied into a string at once, because the pointer from getenv may no longer be valid after
  // setenv changes the variable.
  const std::string savedHome = saved ? saved : "";
  // The log file is looked for below this folder later, so the variable is set before the session
  // begins.
  setenv("VOXMIRA_HOME_ROOT", (m_temp / "home").c_str(), 1);
  auto logger = m_renderer.GetMaskProofLogger();
  // A fixed clock keeps the log's times independent of when the test runs.
  logger->SetClock([] { return std::time_t(1715003110); });
  ASSERT_TRUE(logger->BeginSession("session", 2));

  TwoBricks bricks;
  SetDriverUniforms(*m_renderer.GetMaskOctreeShader(), PaintUniforms{});

  // A pick centred on the brick boundary: the first brick alone holds more
  // 7 than 3, both together more 3 (a half ball against a quarter).
  m_renderer.RequestMaskProbe(glm::vec3(0.0f, 0.0f, 0.0f), 0.5f, 0);
  // The last argument of RequestMaskProbe selects the action: 0 only picks an id, 1 merges and 2
  // deletes. A pick must leave every voxel as it was.
  DrawFrame(m_renderer, bricks, m_data);
  EXPECT_EQ(m_renderer.GetPendingMaskID(), 3);
  EXPECT_FALSE(Access::ProbeRequested(m_renderer));
  for (int b = 0; b < 2; ++b) EXPECT_EQ(ReadBack(bricks.masks[b]), bricks.initial[b]);

  // Merge: the probe in the lower brick finds 7, which becomes 3 next frame.
  m_renderer.RequestMaskProbe(glm::vec3(-0.5f, 0.5f, 0.0f), 0.2f, 1);
  DrawFrame(m_renderer, bricks, m_data);
  // The pair is source, then target. The 7 comes from this probe, whose ball lies within the half
  // filled with 7, and the 3 is the id picked before, so the merge depends on that earlier pick.
  EXPECT_EQ(m_renderer.GetMaskIDPair(), (std::pair<std::uint16_t, std::uint16_t>(7, 3)));
  EXPECT_TRUE(m_renderer.IsAllBricksOperation());
  // The first frame only finds the id and arms the operation; no voxel may change until the next
  // one.
  for (int b = 0; b < 2; ++b) EXPECT_EQ(ReadBack(bricks.masks[b]), bricks.initial[b]);
  DrawFrame(m_renderer, bricks, m_data);
  EXPECT_FALSE(m_renderer.IsAllBricksOperation());
  std::vector<std::uint16_t> merged[2];
  for (int b = 0; b < 2; ++b) {
    // Kept because the delete below starts from the merged bricks and not from the initial ones.
    merged[b] = ReadBack(bricks.masks[b]);
    ExpectRelabelled(m_temp, bricks.initial[b], merged[b], 7, 3);
  }

  // Delete: the probe finds 3, which leaves every brick next frame.
  m_renderer.ClearPendingMaskID();
  // The ball spans x from 0.3 to 0.7 and so touches only the upper brick. The lower brick must
  // lose its merged 3s all the same, which shows that the delete is not limited to the probed
  // brick.
  m_renderer.RequestMaskProbe(glm::vec3(0.5f, 0.0f, 0.0f), 0.2f, 2);
  DrawFrame(m_renderer, bricks, m_data);
  EXPECT_EQ(m_renderer.GetMaskOperationID(), 3);
  DrawFrame(m_renderer, bricks, m_data);
  // Ending the operation on all bricks also resets its id, so a later frame cannot repeat the
  // delete.
  EXPECT_EQ(m_renderer.GetMaskOperationID(), 0);
  for (int b = 0; b < 2; ++b) ExpectRelabelled(m_temp, merged[b], ReadBack(bricks.masks[b]), 3, 0);

  // The session is ended before its file is read, so that the log is complete.
  ASSERT_TRUE(logger->EndSession(0));
  const std::string csv = TestSupport::ReadFileBytes(m_temp / "home" / "Documents" / "Voxmira" / "session.csv");
  EXPECT_NE(csv.find("Z,MERGE,7,3\n"), std::string::npos) << csv;
  EXPECT_NE(csv.find("Z,DELETE,3\n"), std::string::npos) << csv;
  EXPECT_NE(csv.find("Z,TOTAL ADD,0\n"), std::string::npos) << csv;
  // Puts the variable back for later tests in this process. An empty saved value is treated as one
  // that was not set.
  if (savedHome.empty()) {
    unsetenv("VOXMIRA_HOME_ROOT");
  } else {
    setenv("VOXMIRA_HOME_ROOT", savedHome.c_str(), 1);
  }
}

}  // namespace

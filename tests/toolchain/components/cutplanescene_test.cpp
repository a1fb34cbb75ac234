// The cut plane tool's controller scene in a started application, with a
// converted 64³ UINT16 project (voxel size (0.5, 0.5, 2), the voxel scale
// evening it out) placed turned and scaled in a turned room: touches of
// each button with slab clipping on and off for either hand, the wheel
// standing or turning, the finger lifted after slab clipping was switched
// off; the wheel's indices frame by frame against scripts/wheel_oracle.py
// (25 notches, wrap) and the slab width each step across the wrap leaves
// in config.xml (xml.etree, float32 model); the raw data patch read back
// from its frame buffer against the slice of docs/raymodel.md
// (scripts/cutplanepicture_model.py over the caster's patch frame and
// root-block reader), the slice renderer's three corners, the texture it
// draws them with, and both frame buffer bindings as they were; the patch
// of a held trigger beside the controller; no project.
//
// With VOXMIRA_CUTPLANE_PICTURES_DIR set, each patch and numpy's picture of
// it are written there (RGBA8, 512 x 512, bottom row first).
#include <gtest/gtest.h>

#include <GL/glew.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include <glm/gtc/matrix_transform.hpp>
#include <glm/mat4x4.hpp>
#include <glm/vec3.hpp>
#include <json/json.h>

#include "configsettings/configmanager.h"
#include "foundation/voxels/octree/itransformation.h"
#include "foundation/voxels/octree/octreedriver.h"
#include "foundation/voxels/raster/raster.h"
#include "foundation/voxels/render/dataslicerenderer.h"
#include "foundation/voxels/renderschemes/renderschemes.h"
#include "projectfileio/projectio.h"
#include "projects/applicationgltest.h"
#include "support/gldepthtarget.h"
#include "support/scriptoracle.h"
#include "support/testcontrollers.h"
#include "support/testfiles.h"
#include "toolchain/support/placedprojecttest.h"
#include "toolchain/components/cutplanetool/cutplane.h"
#include "toolchain/components/cutplanetool/cutplanetoolscene.h"
#include "toolchain/tool.h"
#include "toolchain/toolchain.h"
#include "toolchain/toolfactory/toolfactory.h"
#include "vfframework/vfcamera.h"
#include "vfframework/vffbo.h"
#include "vfframework/vffilesystem/filesystem.h"
#include "vfframework/vfvr/vrworldtransform.h"

namespace {

namespace fs = std::filesystem;
using IController = VF::VR::IController;
using PlacedProject::k_side;
using PlacedProject::k_worldAngle;
using PlacedProject::k_worldShift;
using PlacedProject::PlacedProjectTest;

const glm::vec3 k_voxelSize(0.5f, 0.5f, 2.0f);
constexpr float k_dt = 1.0f / 60.0f;
constexpr int k_patch = CutPlaneToolScene::k_patchSize;
// The top of the window in sample units: the volume reaches 32640.
constexpr float k_window = 33000.0f;

struct Placement {
  glm::vec3 position{0.2f, 0.9f, 1.1f};
  glm::vec3 axis{0.3f, -0.5f, 0.8f};
  float angle = 0.7f;
  float scale = 0.006f;
};

Json::Value Vec(const glm::vec3& v) {
  Json::Value list(Json::arrayValue);
  for (int i = 0; i < 3; ++i) list.append(v[i]);
  return list;
}
Json::Value Mat(const glm::mat4& m) {
  Json::Value list(Json::arrayValue);
  for (int c = 0; c < 4; ++c)
    for (int r = 0; r < 4; ++r) list.append(m[c][r]);
  return list;
}
glm::vec3 VecOf(const Json::Value& v) { return {v[0].asFloat(), v[1].asFloat(), v[2].asFloat()}; }
glm::mat4 MatOf(const Json::Value& v) {
  glm::mat4 m(1.0f);
  for (int i = 0; i < 16; ++i) m[i / 4][i % 4] = v[i].asFloat();
  return m;
}

Json::Value Model(const std::string& command, const Json::Value& request) {
  return TestSupport::RunScriptOracle("cutplanepicture_model.py", command, request);
}

// The value of voxel (x, y, z): a ramp steeper along x than y than z, so
// that a turned or mirrored slice shows, and a bright ball off the middle.
std::uint16_t Sample(int x, int y, int z) {
  const int dx = x - 44, dy = y - 20, dz = z - 36;
  const int ball = dx * dx + dy * dy + dz * dz < 144 ? 15000 : 0;
  return static_cast<std::uint16_t>(150 * x + 90 * y + 40 * z + ball);
}

std::vector<std::uint8_t> ReadFramebuffer(VF::FBO& target, int size) {
  std::vector<std::uint8_t> pixels(static_cast<std::size_t>(size) * size * 4);
  GLint read = 0;
  glGetIntegerv(GL_READ_FRAMEBUFFER_BINDING, &read);
  target.BindRead();
  glPixelStorei(GL_PACK_ALIGNMENT, 4);
  glReadPixels(0, 0, size, size, GL_RGBA, GL_UNSIGNED_BYTE, pixels.data());
  glBindFramebuffer(GL_READ_FRAMEBUFFER, static_cast<GLuint>(read));
  return pixels;
}

class CutPlaneSceneTest : public PlacedProjectTest {
 protected:
  void SetUp() override {
    ShaderTestSupport::DataVfGlTest::SetUp();
    if (HasFatalFailure()) return;
    m_settings.SetBool("forceIsotropicity", true);
    m_settings.SetBool("demoMode", false);
    m_settings.SetBool("useSlabClippingR", false);
    m_settings.SetBool("useSlabClippingL", false);
    m_settings.SetBool("showPatchR", false);
    m_settings.SetBool("showPatchL", false);
    m_settings.SetBool("snapToAxis", false);
    m_settings.SetBool("showAllPlanes", false);
    m_settings.SetFloat("slicePatchSizeR", 0.25f);
    m_settings.SetFloat("slabWidthR", 5.0f);
    m_settings.SetFloat("cutplaneAngleOffset", 0.0f);
    // The slice model reads the nearest voxel of the one root brick.
    m_settings.SetInt("fallbackVideoMemoryMB", 64);
    m_settings.SetInt("maxLevel", 0);
    m_settings.SetFloat("blockStop", 1.0f);
    m_settings.SetBool("interpolateVoxels", false);
    m_settings.SetBool("distanceFade", false);
    m_settings.SetBool("useColorBlindMode", false);
    StartWithRightTool("CutplaneTool");
    if (HasFatalFailure()) return;
    scene = dynamic_cast<CutPlaneToolScene*>(m_tool->GetComponent<DefaultToolScene>());
    cut = m_tool->GetComponent<CutPlane>();
    ASSERT_NE(scene, nullptr);
    ASSERT_NE(cut, nullptr);
    FixRoom();
  }

  fs::path WriteVolume() { return PlacedProject::WriteVolume(m_dir / "main", k_voxelSize, Sample); }

  // Opens the volume, places it, and draws the volume pass from a camera
  // that sees all of it until no brick is missing; the render is maximum
  // intensity over the grey palette with the test's window.
  VoxelProject* OpenPlaced() {
    const fs::path folder = WriteVolume();
    for (const auto& entry : fs::recursive_directory_iterator(folder))
      if (entry.path().extension() == ".vxg") m_vxg = entry.path().string();
    EXPECT_FALSE(m_vxg.empty()) << "no .vxg in " << folder;
    m_project = OpenAndSettle(folder.string(), [](VoxelProject&) { return true; });
    if (m_project == nullptr) return nullptr;
    PlaceProject(m_project, m_placement);
    ITransformation* t = m_project->GetTransformation();
    FixRoom();
    EXPECT_NE(t->GetVoxelScale(), glm::vec3(1.0f)) << "the voxel scale evens the voxel size out";

    RenderSchemes* schemes = m_project->GetRenderSchemes();
    schemes->SetCurrentPalette(0);
    RenderSchemes::Render* render = schemes->GetCurrentRender();
    EXPECT_NE(render, nullptr);
    if (render == nullptr) return nullptr;
    render->EnableOption("COLORRGB", false, false);
    for (const char* option : {"JITTER", "CUT_PLANE", "ROI", "ZMAP"}) render->EnableOption(option, false, false);
    render->EnableOption("MAXPROJECTION", true, true);
    render->GetVec2Uniform("Window")->value = glm::vec2(0.0f, k_window / 65535.0f);
    render->GetVec2Uniform("Threshold")->value = glm::vec2(0.0f, 1.0f);

    VF::Camera camera;
    camera.SetFieldOfView(60.0f, 1.0f);
    camera.SetClipPlanes(0.01f, 100.0f);
    camera.SetUp(glm::vec3(0.0f, 0.0f, 1.0f));
    camera.SetEye(m_placement.position + glm::vec3(0.3f, -0.8f, 0.4f));
    camera.LookAt(m_placement.position);
    camera.Update();
    OctreeDriver* octree = m_project->GetOctree();
    octree->SetUseFakeHeadPosition(true);
    octree->SetFakeHeadPosition(camera.GetEye());
    int quiet = 0;
    for (int i = 0; i < 600 && quiet < 2; ++i) {
      TestSupport::GlDepthTarget target(64);
      target.BindCleared();
      m_project->OnNonUIRender(static_cast<int>(target.DepthTexture()), false, &camera);
      target.ReadAndUnbind();
      octree->Update();
      quiet = octree->GetMissingBlockCount() == 0 && !octree->GetDrawList().empty() ? quiet + 1 : 0;
    }
    EXPECT_EQ(quiet, 2) << "the volume never settled";
    return m_project;
  }

  // The placement's numbers, for the model.
  Json::Value Geometry() const {
    Json::Value request(Json::objectValue);
    request["placement"]["position"] = Vec(m_placement.position);
    request["placement"]["axis"] = Vec(m_placement.axis);
    request["placement"]["angle"] = m_placement.angle;
    request["placement"]["scale"] = m_placement.scale;
    request["voxelSize"] = Vec(k_voxelSize);
    request["dims"] = Vec(glm::vec3(static_cast<float>(k_side)));
    request["isotropic"] = true;
    request["world"]["angle"] = k_worldAngle;
    request["world"]["translation"] = Vec(k_worldShift);
    return request;
  }

  // The slice's sliders as the shader receives them.
  void AddLook(Json::Value& request) const {
    RenderSchemes::Render* render = m_project->GetRenderSchemes()->GetCurrentRender();
    const glm::vec2 window = render->GetVec2Uniform("Window")->GetShaderValue();
    const glm::vec2 threshold = render->GetVec2Uniform("Threshold")->GetShaderValue();
    request["window"].append(window.x * 65535.0f);
    request["window"].append(window.y * 65535.0f);
    request["threshold"].append(threshold.x);
    request["threshold"].append(threshold.y);
    request["gain"] = render->GetFloatUniform("Contrast")->GetShaderValue();
  }

  // The patch's picture against numpy's unclipped slice, the three corners
  // the slice renderer got after `before` vertices, and the texture it
  // draws them with.
  void ExpectPatch(const std::string& name, const glm::vec3& c, const glm::mat4& r, float m, std::size_t before,
                   std::size_t recordsBefore) {
    SCOPED_TRACE(name);
    VF::FBO* patch = scene->GetPatchFramebuffer();
    ASSERT_NE(patch, nullptr);
    int width = 0, height = 0;
    patch->GetSize(width, height);
    EXPECT_EQ(width, k_patch);
    EXPECT_EQ(height, k_patch);
    const std::vector<std::uint8_t> pixels = ReadFramebuffer(*patch, k_patch);
    const fs::path picture = m_dir / ("patch" + std::to_string(m_pictures++) + ".rgba");
    TestSupport::WriteFileBytes(picture, std::string(pixels.begin(), pixels.end()));

    Json::Value request = Geometry();
    request["picture"] = picture.string();
    request["size"] = k_patch;
    request["vxg"] = m_vxg;
    request["centre"] = Vec(c);
    request["orientation"] = Mat(r);
    request["patchSize"] = m;
    request["tolerance"] = 2;
    request["planes"] = Json::Value(Json::arrayValue);
    AddLook(request);
    if (const char* folder = std::getenv("VOXMIRA_CUTPLANE_PICTURES_DIR")) {
      std::string file = name;
      for (char& ch : file)
        if (ch == ' ' || ch == ',') ch = '_';
      const std::string stem = (fs::path(folder) / file).string();
      TestSupport::WriteFileBytes(stem + ".rgba", std::string(pixels.begin(), pixels.end()));
      request["expected"] = stem + ".numpy.rgba";
      Json::Value kept = request;
      kept["vxg"] = stem + ".vxg";
      fs::copy_file(m_vxg, stem + ".vxg", fs::copy_options::overwrite_existing);
      TestSupport::WriteFileBytes(stem + ".json", TestSupport::CompactJson(kept));
    }
    const Json::Value answer = Model("patch", request);
    m_lastPatch = request;
    m_lastPatch.removeMember("expected");
    EXPECT_EQ(answer["verdict"].asString(), "ok");
    EXPECT_GT(answer["lit"].asInt(), k_patch * k_patch / 8) << "numpy's slice shows little: a weak case";

    // The project's model matrix is numpy's (voxel scale included).
    const glm::mat4 model = MatOf(answer["model"]);
    const glm::mat4 own = m_project->GetTransformation()->GetModelMatrix();
    for (int i = 0; i < 16; ++i) EXPECT_NEAR(own[i / 4][i % 4], model[i / 4][i % 4], 1e-5f) << "model " << i;

    const std::shared_ptr<DataSliceRenderer> slices = m_project->GetDataSliceRenderer();
    ASSERT_NE(slices, nullptr);
    const std::vector<SliceVertex>& vertices = slices->GetVertices();
    ASSERT_EQ(vertices.size(), before + 3);
    for (int k = 0; k < 3; ++k) {
      const SliceVertex& v = vertices[before + static_cast<std::size_t>(k)];
      const glm::vec3 want = VecOf(answer["corners"][k]);
      const glm::vec3 got(v.position[0], v.position[1], v.position[2]);
      EXPECT_LT(glm::distance(got, want), 1e-5f) << "corner " << k;
      EXPECT_EQ(v.weight, 0.0f) << "corner " << k;
      for (int i = 0; i < 4; ++i) EXPECT_EQ(v.colour[i], 0) << "corner " << k;
    }
    const std::vector<SliceDrawRecord>& records = slices->GetRecords();
    ASSERT_EQ(records.size(), recordsBefore + 3);
    for (std::size_t k = recordsBefore; k < records.size(); ++k) {
      EXPECT_EQ(records[k].texture, patch->m_colorTexture) << "record " << k;
      EXPECT_EQ(records[k].index, static_cast<std::int32_t>(k)) << "record " << k;
    }
  }

  void Touch(std::uint32_t button, const glm::vec2& at, bool consumed) {
    m_controller->axes[0] = at;
    EXPECT_EQ(scene->OnTouch(m_controller, nullptr, button), consumed) << "touch of button " << button;
  }
  // The finger at `angle` radians on the pad's rim, one frame.
  void FingerAt(float angle) {
    m_controller->axes[0] = 0.9f * glm::vec2(std::cos(angle), std::sin(angle));
    scene->Update(k_dt);
  }
  int Pulses() const { return static_cast<int>(m_controller->pulses.size()); }

  CutPlaneToolScene* scene = nullptr;
  CutPlane* cut = nullptr;
  Placement m_placement;
  std::string m_vxg;
  int m_pictures = 0;
  // The model's request for the last patch.
  Json::Value m_lastPatch;
};

// ---- touches and the wheel -------------------------------------------------

// Each button touched with each hand's slab clipping setting: only with
// that hand's slab clipping on is a touch consumed, whatever the button;
// only the touchpad's touch starts the wheel, and its position becomes the
// wheel's direction unless it is too short to have one.
TEST_F(CutPlaneSceneTest, ATouchIsConsumedOnlyWithTheHandsSlabClipping) {
  const struct {
    const char* name;
    bool right;
    bool slabR, slabL;
  } hands[] = {{"right hand, slab clipping off", true, false, true},
               {"right hand, slab clipping on", true, true, false},
               {"left hand, slab clipping off", false, true, false},
               {"left hand, slab clipping on", false, false, true}};
  for (const auto& h : hands) {
    SCOPED_TRACE(h.name);
    m_controller->SetRightHand(h.right);
    m_settings.SetBool("useSlabClippingR", h.slabR);
    m_settings.SetBool("useSlabClippingL", h.slabL);
    const bool on = h.right ? h.slabR : h.slabL;
    for (std::uint32_t button = 0; button <= 4; ++button) {
      scene->wheel.lastDirection = glm::vec2(0.0f, 1.0f);
      Touch(button, glm::vec2(0.6f, -0.8f) * 0.5f, on);
      EXPECT_EQ(scene->wheel.touching, on && button == 3) << "button " << button;
      const glm::vec2 direction = on && button == 3 ? glm::vec2(0.6f, -0.8f) : glm::vec2(0.0f, 1.0f);
      EXPECT_NEAR(scene->wheel.lastDirection.x, direction.x, 1e-6f) << "button " << button;
      EXPECT_NEAR(scene->wheel.lastDirection.y, direction.y, 1e-6f) << "button " << button;
      EXPECT_EQ(scene->OnUntouch(m_controller, nullptr, button), on) << "untouch of button " << button;
      EXPECT_FALSE(scene->wheel.touching);
    }
    // A touch too near the middle has no direction: the last one stays.
    if (on) {
      scene->wheel.lastDirection = glm::vec2(1.0f, 0.0f);
      Touch(3, glm::vec2(0.0005f, 0.0003f), true);
      EXPECT_TRUE(scene->wheel.touching);
      EXPECT_EQ(scene->wheel.lastDirection, glm::vec2(1.0f, 0.0f));
      scene->OnUntouch(m_controller, nullptr, 3);
    }
  }
}

// The same finger circling the pad for 40 frames: with slab clipping off
// the wheel stands (no notch, no click); with it on the wheel turns and
// clicks at each notch.
TEST_F(CutPlaneSceneTest, WithSlabClippingOffTheWheelStands) {
  for (bool slab : {false, true}) {
    SCOPED_TRACE(slab ? "slab clipping on" : "slab clipping off");
    m_settings.SetBool("useSlabClippingR", slab);
    m_controller->pulses.clear();
    const int start = scene->GetWheelIndex();
    Touch(3, glm::vec2(0.9f, 0.0f), slab);
    std::vector<int> seen{start};
    for (int frame = 1; frame <= 40; ++frame) {
      FingerAt(0.12f * static_cast<float>(frame));
      seen.push_back(scene->GetWheelIndex());
    }
    scene->OnUntouch(m_controller, nullptr, 3);
    int changes = 0;
    for (std::size_t i = 1; i < seen.size(); ++i) changes += seen[i] != seen[i - 1];
    if (slab) {
      // 4.8 radians of finger at a gain of 0.4 turn the wheel by 1.92
      // radians: seven notches of 25.
      EXPECT_NE(seen.back(), start);
      EXPECT_GE(changes, 6);
      EXPECT_EQ(Pulses(), changes);
    } else {
      EXPECT_EQ(changes, 0);
      EXPECT_EQ(seen.back(), start);
      EXPECT_EQ(scene->GetPreviousWheelIndex(), start);
      EXPECT_EQ(Pulses(), 0);
    }
  }
}

// Slab clipping switched off while the finger turns the wheel: lifting the
// finger still stops it (the untouch is then not consumed), and the finger
// that goes on moving over the pad turns it no more.
TEST_F(CutPlaneSceneTest, LiftingTheFingerStopsTheWheelAfterSlabClippingWasSwitchedOff) {
  m_settings.SetBool("useSlabClippingR", true);
  Touch(3, glm::vec2(0.9f, 0.0f), true);
  for (int frame = 1; frame <= 12; ++frame) FingerAt(0.15f * static_cast<float>(frame));
  const int turned = scene->GetWheelIndex();
  EXPECT_NE(turned, 0) << "the wheel did not turn while touched";
  m_settings.SetBool("useSlabClippingR", false);
  EXPECT_FALSE(scene->OnUntouch(m_controller, nullptr, 3));
  EXPECT_FALSE(scene->wheel.touching);
  for (int frame = 13; frame <= 60; ++frame) FingerAt(0.15f * static_cast<float>(frame));
  EXPECT_EQ(scene->GetWheelIndex(), turned);
  EXPECT_EQ(scene->GetPreviousWheelIndex(), turned);
  EXPECT_FALSE(scene->wheel.turning);
}

// A finger path that turns the wheel back over the wrap (0 to 24 and on)
// and then forward over it again (24 to 0 and on), then lifts: frame by
// frame the index is the dial model's notch and the previous index the
// notch of the frame before, with one click per change.
TEST_F(CutPlaneSceneTest, TheWheelIndicesFollowTheDialModelFrameByFrame) {
  m_settings.SetBool("useSlabClippingR", true);
  std::vector<float> angles;
  for (int k = 0; k <= 24; ++k) angles.push_back(-0.11f * static_cast<float>(k));
  for (int k = 1; k <= 45; ++k) angles.push_back(angles[24] + 0.13f * static_cast<float>(k));
  Json::Value steps(Json::arrayValue);
  for (std::size_t i = 0; i < angles.size(); ++i) {
    Json::Value step(Json::objectValue);
    step["touch"] = true;
    step["axis"].append(0.9f * std::cos(angles[i]));
    step["axis"].append(0.9f * std::sin(angles[i]));
    step["dt"] = k_dt;
    steps.append(step);
  }
  for (int i = 0; i < 20; ++i) {
    Json::Value step(Json::objectValue);
    step["touch"] = false;
    step["axis"].append(0.0f);
    step["axis"].append(0.0f);
    step["dt"] = k_dt;
    steps.append(step);
  }
  Json::Value c(Json::objectValue);
  c["name"] = "cut plane wheel";
  c["wheels"] = 1;
  c["notches"].append(CutPlaneToolScene::k_notches);
  c["notches"].append(1);
  c["inertia"].append(false);
  c["inertia"].append(false);
  c["wrap"] = true;
  c["controller"] = true;
  c["steps"] = steps;
  Json::Value cases(Json::arrayValue);
  cases.append(c);
  const Json::Value updates = TestSupport::RunCaseOracle("wheel_oracle.py", cases)[0]["updates"];
  ASSERT_EQ(updates.size(), steps.size());

  EXPECT_EQ(scene->wheel.notches[0], 25);
  EXPECT_FALSE(scene->wheel.inertia[0]);
  EXPECT_TRUE(scene->wheel.wrap);
  int previous = scene->GetWheelIndex();
  ASSERT_EQ(previous, 0);
  bool down = false, up = false;
  int clicks = 0;
  for (Json::ArrayIndex i = 0; i < steps.size(); ++i) {
    SCOPED_TRACE("frame " + std::to_string(i));
    const Json::Value& step = steps[i];
    const glm::vec2 axis(step["axis"][0].asFloat(), step["axis"][1].asFloat());
    if (step["touch"].asBool() && (i == 0 || !steps[i - 1]["touch"].asBool())) {
      Touch(3, axis, true);
    } else if (!step["touch"].asBool() && i > 0 && steps[i - 1]["touch"].asBool()) {
      EXPECT_TRUE(scene->OnUntouch(m_controller, nullptr, 3));
    }
    m_controller->axes[0] = axis;
    const int before = Pulses();
    scene->Update(k_dt);
    const int notch = updates[i]["notch"][0].asInt();
    EXPECT_EQ(scene->GetWheelIndex(), notch);
    EXPECT_EQ(scene->GetPreviousWheelIndex(), previous);
    EXPECT_EQ(Pulses() - before, notch != previous ? 1 : 0);
    down = down || (previous == 0 && notch == 24);
    up = up || (previous == 24 && notch == 0);
    clicks += notch != previous;
    previous = notch;
  }
  EXPECT_TRUE(down) << "the path never turned from 0 to 24";
  EXPECT_TRUE(up) << "the path never turned from 24 to 0";
  EXPECT_GE(clicks, 8);
  for (const TestSupport::TestController::Pulse& p : m_controller->pulses) {
    EXPECT_FLOAT_EQ(p.strength, 0.5f);
    EXPECT_EQ(p.axis, 0);
  }
}

// One notch across the wrap in either direction, as the tool's frame reads
// it: 0 to 24 widens the slab by one step, 24 to 0 narrows it, and the
// width stored in config.xml is the model's clamp of it, at the middle of
// the range and at both ends.
TEST_F(CutPlaneSceneTest, EachStepAcrossTheWrapLeavesTheClampedWidthInConfigXml) {
  ASSERT_NE(OpenPlaced(), nullptr);
  m_settings.SetBool("useSlabClippingR", true);
  const fs::path config(VF::FileSystem::GetAbsolutePath("config.xml", VF::Location::LocalAppData));
  const glm::vec3 physical = glm::vec3(static_cast<float>(k_side)) * k_voxelSize;
  struct Step {
    const char* name;
    float width;  // set before the step
    int direction;  // +1: 24 -> 0 (narrower); -1: 0 -> 24 (wider)
  };
  const Step table[] = {{"0 to 24 widens", 5.0f, -1},
                        {"24 to 0 narrows", 5.0f, +1},
                        {"narrowed below the smallest voxel", 0.6f, +1},
                        {"widened beyond a fifth of the diagonal", 27.1f, -1}};
  Json::Value cases(Json::objectValue);
  for (const Step& s : table) {
    Json::Value item(Json::objectValue);
    item["dims"] = Vec(physical);
    item["voxelSize"] = Vec(k_voxelSize);
    item["width"] = s.width;
    item["direction"] = s.direction;
    cases["cases"].append(item);
  }
  const Json::Value want = Model("width", cases)["cases"];
  ASSERT_EQ(want.size(), std::size(table));
  EXPECT_NEAR(cut->GetSlabWidthStep(), want[0]["step"].asFloat(), 1e-6f);

  // The finger on the pad's rim; a turn of `notches` (negative: back).
  float angle = 0.0f;
  Touch(3, glm::vec2(0.9f, 0.0f), true);
  const auto turnTo = [&](int target) {
    for (int frame = 0; frame < 200 && scene->GetWheelIndex() != target; ++frame) {
      const int step = target == (scene->GetWheelIndex() + 1) % 25 ? 1 : -1;
      angle += 0.05f * static_cast<float>(step);
      m_controller->axes[0] = 0.9f * glm::vec2(std::cos(angle), std::sin(angle));
      scene->Update(k_dt);
      cut->Update(k_dt);
    }
    EXPECT_EQ(scene->GetWheelIndex(), target);
  };
  for (std::size_t i = 0; i < std::size(table); ++i) {
    const Step& s = table[i];
    SCOPED_TRACE(s.name);
    // To the notch the step starts from, then the width, then the step.
    turnTo(s.direction < 0 ? 0 : 24);
    m_settings.SetFloat("slabWidthR", s.width);
    turnTo(s.direction < 0 ? 24 : 0);
    const float stored = want[static_cast<Json::ArrayIndex>(i)]["width"].asFloat();
    EXPECT_NEAR(ConfigManager::GetFloatVariable("slabWidthR"), stored, 1e-5f);
    Json::Value request(Json::objectValue);
    request["file"] = config.string();
    request["names"].append("slabWidthR");
    const Json::Value saved = Model("config", request)["slabWidthR"];
    ASSERT_TRUE(saved.isObject()) << "config.xml holds no \"slabWidthR\"";
    EXPECT_EQ(saved["tag"].asString(), "float");
    EXPECT_NEAR(std::stod(saved["value"].asString()), stored, 1e-5);
  }
  scene->OnUntouch(m_controller, nullptr, 3);
}

// ---- the raw data patch ----------------------------------------------------

// Squares of the default patch size in two frames, one through the middle
// and one hanging out of the box: the patch frame buffer holds the slice
// numpy takes through the square, the slice renderer got the square's three
// corners (size and colour 0) and draws them with that frame buffer's
// texture, and the draw and read frame buffers bound before are bound
// after.
TEST_F(CutPlaneSceneTest, ThePatchIsTheSliceThroughItsSquareAndTheBindingsStay) {
  ASSERT_NE(OpenPlaced(), nullptr);
  const ITransformation* t = m_project->GetTransformation();
  const glm::mat4 inverse = t->GetInverseModelMatrix();
  const float m = 0.25f * t->GetScale() / t->GetInverseLargestExtent();
  const struct {
    const char* name;
    glm::vec3 centre;
    glm::mat4 turn;
  } cases[] = {
      {"through the middle, turned", {2.0f, -3.0f, 8.0f},
       glm::rotate(glm::mat4(1.0f), 0.5f, glm::normalize(glm::vec3(1.0f, 2.0f, -1.0f)))},
      {"hanging out of the box", {10.0f, 4.0f, 50.0f},
       glm::rotate(glm::mat4(1.0f), -1.1f, glm::normalize(glm::vec3(-0.4f, 0.3f, 1.0f)))},
  };
  GLuint framebuffers[2] = {0, 0};
  glGenFramebuffers(2, framebuffers);
  for (const auto& c : cases) {
    m_project->ResetDataSliceRenderer();
    const std::shared_ptr<DataSliceRenderer> slices = m_project->GetDataSliceRenderer();
    ASSERT_NE(slices, nullptr);
    const std::size_t vertices = slices->GetVertices().size();
    const std::size_t records = slices->GetRecords().size();
    glBindFramebuffer(GL_DRAW_FRAMEBUFFER, framebuffers[0]);
    glBindFramebuffer(GL_READ_FRAMEBUFFER, framebuffers[1]);
    const glm::mat4 r = inverse * c.turn;
    scene->RenderDataPatch(c.centre, r, m);
    GLint draw = 0, read = 0;
    glGetIntegerv(GL_DRAW_FRAMEBUFFER_BINDING, &draw);
    glGetIntegerv(GL_READ_FRAMEBUFFER_BINDING, &read);
    EXPECT_EQ(static_cast<GLuint>(draw), framebuffers[0]) << c.name;
    EXPECT_EQ(static_cast<GLuint>(read), framebuffers[1]) << c.name;
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    ExpectPatch(c.name, c.centre, r, m, vertices, records);
  }
  glDeleteFramebuffers(2, framebuffers);
}

// The trigger held with the raw data patch shown, through the tool's own
// frame: the patch lies beside the controller where numpy puts it (centre,
// orientation and size from the pose, the room and the placement), and its
// picture is the slice there, unclipped by the cut the same frame wrote
// through it.
TEST_F(CutPlaneSceneTest, TheHeldTriggerShowsThePatchBesideTheController) {
  ASSERT_NE(OpenPlaced(), nullptr);
  m_settings.SetBool("showPatchR", true);
  // The pointer turned so that the patch crosses the volume obliquely; the
  // hand placed so that the patch's middle is a few centimetres off the
  // volume's.
  const glm::mat4 orientation = glm::rotate(glm::mat4(1.0f), 0.6f, glm::normalize(glm::vec3(1.0f, 0.2f, -0.4f)));
  const bool oculus = scene->GetControllerFamily() == ControllerFamily::Oculus;
  const glm::mat4 tilt = glm::rotate(glm::mat4(1.0f), glm::radians(-30.0f), glm::vec3(1.0f, 0.0f, 0.0f));
  const glm::mat4 frame = oculus ? orientation : orientation * tilt;
  const ITransformation* t = m_project->GetTransformation();
  const float m = 0.25f * t->GetScale() / t->GetInverseLargestExtent();
  const float a = -0.02f - m / 2.0f;
  const glm::vec3 off(0.03f, -0.02f, 0.04f);
  const glm::vec3 target = glm::vec3(glm::rotate(glm::mat4(1.0f), -k_worldAngle, glm::vec3(0.0f, 0.0f, 1.0f)) *
                                     glm::vec4(m_placement.position + off - k_worldShift, 1.0f));
  const glm::vec3 pointer = target - a * glm::vec3(frame[2]) - a * glm::vec3(frame[0]) + 0.07f * glm::vec3(frame[2]);
  const glm::vec3 position = oculus ? pointer : pointer - glm::mat3(frame) * glm::vec3(0.0f, 0.0f, -0.05f);
  m_controller->SetOrientation(orientation);
  m_controller->SetPosition(position);
  m_controller->SetButton(IController::Trigger, IController::k_pressed);
  ASSERT_TRUE(cut->OnPress(m_controller, nullptr, IController::Trigger));

  m_project->ResetDataSliceRenderer();
  const std::shared_ptr<DataSliceRenderer> slices = m_project->GetDataSliceRenderer();
  ASSERT_NE(slices, nullptr);
  const std::size_t vertices = slices->GetVertices().size();
  const std::size_t records = slices->GetRecords().size();
  scene->Update(k_dt);
  cut->Update(k_dt);

  Json::Value request = Geometry();
  request["orientation"] = Mat(m_controller->GetOrientation());
  request["position"] = Vec(m_controller->GetPosition());
  request["family"] = oculus ? "oculus" : "other";
  request["right"] = true;
  request["patch"] = true;
  request["patchSize"] = 0.25f;
  const Json::Value want = Model("hand", request);
  const glm::vec4 plane(VecOf(want["plane"]), want["plane"][3].asFloat());
  const std::vector<glm::vec4> slots = m_project->GetOctree()->GetCutPlaneList();
  ASSERT_EQ(slots.size(), 10u);
  const int selected = m_project->GetOctree()->GetCutplaneIndex();
  for (int i = 0; i < 4; ++i) EXPECT_NEAR(slots[selected][i], plane[i], 1e-4f) << "plane " << i;
  EXPECT_NEAR(want["size"].asFloat(), m, 1e-6f);
  ExpectPatch("held trigger", VecOf(want["centre"]), MatOf(want["orientation"]), want["size"].asFloat(), vertices,
              records);
  // The cut runs through the patch's slab: clipped by it, the slice would
  // differ from the picture.
  m_lastPatch["planes"].append(want["plane"]);
  const Json::Value clipped = Model("patch", m_lastPatch);
  EXPECT_NE(clipped["verdict"].asString(), "ok") << "the cut does not reach the patch: a weak case";
  cut->OnUnpress(m_controller, nullptr, IController::Trigger);
  m_controller->SetButton(IController::Trigger, 0);
}

// Without a project the patch draws nothing, makes no frame buffer and
// binds none.
TEST_F(CutPlaneSceneTest, WithoutAProjectThePatchDoesNothing) {
  GLuint framebuffers[2] = {0, 0};
  glGenFramebuffers(2, framebuffers);
  glBindFramebuffer(GL_DRAW_FRAMEBUFFER, framebuffers[0]);
  glBindFramebuffer(GL_READ_FRAMEBUFFER, framebuffers[1]);
  scene->RenderDataPatch(glm::vec3(0.0f), glm::mat4(1.0f), 0.2f);
  GLint draw = 0, read = 0;
  glGetIntegerv(GL_DRAW_FRAMEBUFFER_BINDING, &draw);
  glGetIntegerv(GL_READ_FRAMEBUFFER_BINDING, &read);
  EXPECT_EQ(static_cast<GLuint>(draw), framebuffers[0]);
  EXPECT_EQ(static_cast<GLuint>(read), framebuffers[1]);
  EXPECT_EQ(scene->GetPatchFramebuffer(), nullptr);
  glBindFramebuffer(GL_FRAMEBUFFER, 0);
  glDeleteFramebuffers(2, framebuffers);
}

}  // namespace

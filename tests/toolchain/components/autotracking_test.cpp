// The auto-tracking tool in a started application, both hands holding it,
// over a converted 64³ UINT16 series of three time points and two channels
// (voxel size (0.5, 0.5, 2)) opened by path and placed in a turned and
// moved room. Boxes are made, deleted and dragged with scripted presses;
// each store is read back with LevelDB's Python binding and compared with
// scripts/autotracking_model.py, which works out the pointer tips from the
// controller's poses and the placement in numpy (the cube about the tip,
// the clamp into the volume, the dragged corner, voxel units, the frame).
// Also: the other hand's drag that blocks this hand, the cross and the
// marker at the tip, the dial's steps through the time points and the
// screen's text, the tool unavailable for one time point, and the panel:
// the channel options, lambda TTA in config.xml (read by xml.etree) and on
// both hands' panels, starting the tracker, deleting every series through
// the prompt and the draw request renewed every update.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include <GL/glew.h>

#include "support/glcontext.h"
#include "toolchain/components/tabletscreen.h"
#include "toolchain/support/autotrackingfixture.h"
#include "vfframework/vfvr/desktopvr.h"
#include "vrwidgets/vrselector.h"
#include "vfframework/vffbo.h"
#include "support/keyframemanagerprobe.h"

namespace {

using namespace AutoTrackingTesting;
using IController = VF::VR::IController;

TEST_F(AutoTrackingToolTest, ATriggerOnEmptySpaceAddsACubeAboutTheTipInTheCurrentTimePoint) {
  ASSERT_NE(OpenPlaced(), nullptr);
  const std::pair<glm::vec3, glm::vec3> volume = m_project->GetTransformation()->GetBoundingBox();
  ASSERT_EQ(volume.first, -32.0f * k_voxelSize) << "the model's volume";
  ASSERT_EQ(volume.second, 32.0f * k_voxelSize) << "the model's volume";
  m_project->LoadFrame(1, true);
  ASSERT_EQ(m_project->GetCurrentFrameId(), 1);
  const glm::vec3 d = D(10.0f, 12.0f, 40.0f);
  const Json::Value first = ClickBox(m_right, d, 0);
  // The same place again: the first box's handles lie r (3.39 data units,
  // 0.17 room units at this scale) from the tip, out of reach.
  const Json::Value second = ClickBox(m_right, d, 1);
  // Near a corner of the volume the cube is cut at its faces.
  m_project->LoadFrame(2, true);
  const Json::Value third = ClickBox(m_left, D(1.0f, 31.0f, 127.0f), 2);
  ExpectStored({first, second, third});
  EXPECT_EQ(tracker->GetBoxes().size(), 3u);
  EXPECT_TRUE(m_right.controller->pulses.empty()) << "creating a box is not a grab";
}

TEST_F(AutoTrackingToolTest, TheGripAndTriggerOnAHoveredCornerRemoveThatBoxAndTheCornerWinsOverAnEdge) {
  ASSERT_NE(OpenPlaced(), nullptr);
  std::vector<Json::Value> boxes = {ClickBox(m_right, D(8.0f, 8.0f, 30.0f), 0),
                                    ClickBox(m_right, D(20.0f, 20.0f, 90.0f), 1)};
  const Json::Value model = ExpectStored(boxes)["boxes"];
  Aim(m_right, Corner(model["0"], 5));
  Step(m_right);
  ASSERT_NE(m_right.logic->hoveredHandle, nullptr) << "the corner is within 0.02 of the tip";
  EXPECT_EQ(tracker->GetCornerSelection(true), (AutoTracker::Selection{0, 5}));
  EXPECT_FALSE(Press(m_right, IController::Grip)) << "the grip is not consumed";
  EXPECT_TRUE(m_right.logic->gripHeld);
  EXPECT_TRUE(tracker->IsGrabbing(true));
  EXPECT_TRUE(Press(m_right, IController::Trigger));
  EXPECT_FALSE(m_right.logic->draggingCorner) << "with the grip held the trigger deletes";
  EXPECT_EQ(tracker->GetBoxes().count(0), 0u);
  ExpectStored({boxes[1]}, {0});

  // A corner of the new box 0 and an edge of box 1 both reported: the
  // corner's box goes.
  EXPECT_FALSE(Release(m_right, IController::Trigger));
  boxes[0] = ClickBox(m_left, D(8.0f, 8.0f, 30.0f), 0);
  tracker->SetEdgeSelection(1, 3, true);
  tracker->SetCornerSelection(0, 2, true);
  EXPECT_TRUE(Press(m_right, IController::Trigger));
  ExpectStored({boxes[1]}, {0});
  // Nothing hovered: nothing goes.
  Release(m_right, IController::Trigger);
  tracker->SetEdgeSelection(-1, 0, true);
  tracker->SetCornerSelection(-1, 0, true);
  EXPECT_TRUE(Press(m_right, IController::Trigger));
  ExpectStored({boxes[1]}, {0});
  EXPECT_FALSE(Release(m_right, IController::Grip));
  EXPECT_FALSE(tracker->IsGrabbing(true));
  EXPECT_FALSE(m_right.logic->gripHeld);
}

TEST_F(AutoTrackingToolTest, ADraggedCornerIsStoredOnceAfterTheReleaseAtTheClampedTip) {
  ASSERT_NE(OpenPlaced(), nullptr);
  Json::Value box = ClickBox(m_right, D(28.0f, 10.0f, 60.0f), 0);
  const Json::Value model = ExpectStored({box})["boxes"];
  Aim(m_right, Corner(model["0"], 7));
  Step(m_right);
  ASSERT_EQ(tracker->GetCornerSelection(true), (AutoTracker::Selection{0, 7}));
  EXPECT_TRUE(Press(m_right, IController::Trigger));
  EXPECT_TRUE(m_right.logic->draggingCorner);
  ASSERT_EQ(m_right.controller->pulses.size(), 1u);
  EXPECT_EQ(m_right.controller->pulses[0].strength, 2.0f);
  EXPECT_EQ(m_right.controller->pulses[0].axis, 0);
  // Out past the volume's upper x face (16) and up in z, over ten frames.
  const glm::vec3 from = Corner(model["0"], 7);
  const glm::vec3 to = D(40.0f, 14.0f, 70.0f);
  for (int i = 1; i <= 10; ++i) {
    Aim(m_right, from + (to - from) * (static_cast<float>(i) / 10.0f));
    Step(m_right);
  }
  EXPECT_EQ(tracker->GetBoxes().at(0).max.x, 16.0f) << "the box follows the clamped tip";
  ExpectStored({box});
  EXPECT_FALSE(Release(m_right, IController::Trigger));
  EXPECT_FALSE(m_right.logic->draggingCorner);
  // Not before the tracker's next update.
  ExpectStored({box});
  box["drags"].append(Json::Value(Json::objectValue));
  box["drags"][0]["corner"] = 7;
  box["drags"][0]["release"] = Controller(m_right);
  tracker->Update(*m_project->GetGrFront());
  ExpectStored({box});
}

TEST_F(AutoTrackingToolTest, WhileTheRightHandDragsTheLeftHandNeitherPicksNorStartsADragNorCreates) {
  ASSERT_NE(OpenPlaced(), nullptr);
  const Json::Value box = ClickBox(m_right, D(12.0f, 12.0f, 50.0f), 0);
  const Json::Value model = ExpectStored({box})["boxes"];
  Aim(m_right, Corner(model["0"], 0));
  Step(m_right);
  ASSERT_TRUE(Press(m_right, IController::Trigger));
  ASSERT_TRUE(m_right.logic->draggingCorner);

  Aim(m_left, Corner(model["0"], 6));
  Step(m_left);
  EXPECT_EQ(m_left.logic->hoveredHandle, nullptr);
  EXPECT_EQ(tracker->GetCornerSelection(false).first, -1);
  // Forced onto the handle, the left trigger still starts nothing.
  tracker->SetCornerSelection(0, 6, false);
  EXPECT_TRUE(Press(m_left, IController::Trigger));
  EXPECT_FALSE(m_left.logic->draggingCorner);
  EXPECT_FALSE(m_left.logic->movingBox);
  Release(m_left, IController::Trigger);
  tracker->SetCornerSelection(-1, 0, false);
  Aim(m_left, D(25.0f, 25.0f, 100.0f));
  Step(m_left);
  EXPECT_TRUE(Press(m_left, IController::Trigger)) << "the press is consumed";
  Release(m_left, IController::Trigger);
  EXPECT_EQ(tracker->GetBoxes().size(), 1u);
  ExpectStored({box}, {1});

  // Once the right hand lets go, the left hand picks again.
  Release(m_right, IController::Trigger);
  tracker->Update(*m_project->GetGrFront());
  Aim(m_left, tracker->GetBoxes().at(0).corners[6]->GetPosition());
  Step(m_left);
  EXPECT_EQ(m_left.logic->hoveredHandle, tracker->GetBoxes().at(0).corners[6]);
  EXPECT_EQ(tracker->GetCornerSelection(false), (AutoTracker::Selection{0, 6}));
}

TEST_F(AutoTrackingToolTest, TheHoverFollowsThePointerFromHandleToHandleAndClearsAwayFromThem) {
  ASSERT_NE(OpenPlaced(), nullptr);
  ClickBox(m_right, D(12.0f, 12.0f, 50.0f), 0);
  const AutoTracker::BoundingBox& box = tracker->GetBoxes().at(0);
  const std::shared_ptr<InteractiveObject> corner = box.corners[3];
  const std::shared_ptr<InteractiveObject> edge = box.edges[5];
  Aim(m_right, corner->GetPosition());
  Step(m_right);
  EXPECT_EQ(m_right.logic->hoveredHandle, corner);
  EXPECT_TRUE(corner->IsHovered(true));
  EXPECT_FALSE(corner->IsHovered(false)) << "the other hand's flag stays";
  EXPECT_EQ(tracker->GetCornerSelection(true), (AutoTracker::Selection{0, 3}));
  // From the corner to an edge: the corner is left first.
  Aim(m_right, edge->GetPosition());
  Step(m_right);
  EXPECT_EQ(m_right.logic->hoveredHandle, edge);
  EXPECT_FALSE(corner->IsHovered(true));
  EXPECT_TRUE(edge->IsHovered(true));
  EXPECT_EQ(tracker->GetCornerSelection(true).first, -1);
  EXPECT_EQ(tracker->GetEdgeSelection(true), (AutoTracker::Selection{0, 5}));
  // A trigger press on the edge moves the box, with the pulse.
  EXPECT_TRUE(Press(m_right, IController::Trigger));
  EXPECT_TRUE(m_right.logic->movingBox);
  EXPECT_FALSE(m_right.logic->draggingCorner);
  EXPECT_EQ(m_right.controller->pulses.size(), 1u);
  Release(m_right, IController::Trigger);
  EXPECT_FALSE(m_right.logic->movingBox);
  // Away from every handle: nothing is hovered or selected.
  Aim(m_right, D(30.0f, 30.0f, 120.0f));
  Step(m_right);
  EXPECT_EQ(m_right.logic->hoveredHandle, nullptr);
  EXPECT_FALSE(edge->IsHovered(true));
  EXPECT_EQ(tracker->GetEdgeSelection(true).first, -1);
  EXPECT_EQ(tracker->GetCornerSelection(true).first, -1);
}

TEST_F(AutoTrackingToolTest, AMovedBoxKeepsItsSizeAndIsStoredAfterTheReleaseHeldInTheVolume) {
  ASSERT_NE(OpenPlaced(), nullptr);
  Json::Value box = ClickBox(m_right, D(12.0f, 12.0f, 50.0f), 0);
  const Json::Value model = ExpectStored({box})["boxes"];
  // Edge 0 joins corners 0 and 1: its middle.
  const glm::vec3 from = 0.5f * (Corner(model["0"], 0) + Corner(model["0"], 1));
  Aim(m_right, from);
  Step(m_right);
  ASSERT_EQ(tracker->GetEdgeSelection(true), (AutoTracker::Selection{0, 0}));
  const glm::vec3 size = tracker->GetBoxes().at(0).max - tracker->GetBoxes().at(0).min;
  ASSERT_TRUE(Press(m_right, IController::Trigger));
  ASSERT_TRUE(m_right.logic->movingBox);
  // Along z inside, and down past the volume's lower y face.
  const glm::vec3 to = from + glm::vec3(1.5f, -14.0f, 6.0f);
  for (int i = 1; i <= 5; ++i) {
    Aim(m_right, from + (to - from) * (static_cast<float>(i) / 5.0f));
    Step(m_right);
  }
  EXPECT_EQ(tracker->GetBoxes().at(0).min.y, -16.0f) << "held at the lower face";
  ExpectStored({box});
  Release(m_right, IController::Trigger);
  box["moves"].append(Json::Value(Json::objectValue));
  box["moves"][0]["edge"] = 0;
  box["moves"][0]["release"] = Controller(m_right);
  tracker->Update(*m_project->GetGrFront());
  ExpectStored({box});
  const AutoTracker::BoundingBox& after = tracker->GetBoxes().at(0);
  EXPECT_TRUE(Close(after.max - after.min, size, 1e-3f)) << "the size is kept";
}

TEST_F(AutoTrackingToolTest, TheCrossShowsWhileTheGripIsHeldAndTheMarkerUnlessCapturing) {
  ASSERT_NE(OpenPlaced(), nullptr);
  GeometryRenderer& renderer = *m_core->GetGeometryRenderer();
  const glm::vec3 d = D(16.0f, 16.0f, 64.0f);
  Aim(m_right, d);
  const glm::vec3 tip = RoomOf(m_placement, d);
  struct Case {
    const char* name;
    bool grip;
    bool capturing;
    bool preview;
    int lines;
    int spheres;
  };
  const Case cases[] = {
      {"idle", false, false, false, 0, 1},
      {"grip", true, false, false, 3, 1},
      {"grip while capturing", true, true, false, 3, 0},
      {"capture preview", true, false, true, 0, 0},
  };
  KeyFrameManager* keyFrames = m_core->GetKeyFrameManager();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    KeyFrameManagerProbe::SetCapturing(*keyFrames, c.capturing);
    KeyFrameManagerProbe::SetCapturingPreview(*keyFrames, c.preview);
    m_right.logic->gripHeld = c.grip;
    renderer.Clear(false);
    m_right.logic->Update(k_frame);
    const std::vector<GeometryVertex>& v = renderer.GetVertices();
    const std::vector<std::uint32_t>& lines = renderer.GetLineIndices();
    ASSERT_EQ(lines.size(), static_cast<std::size_t>(2 * c.lines));
    for (std::size_t i = 0; i + 1 < lines.size(); i += 2) {
      const GeometryVertex& a = v.at(lines[i]);
      const GeometryVertex& b = v.at(lines[i + 1]);
      EXPECT_TRUE(Close(0.5f * (a.position + b.position), tip)) << "centred on the tip";
      EXPECT_NEAR(glm::length(a.position - b.position), 0.02f, 1e-5f);
      EXPECT_EQ(glm::ivec4(a.colour[0], a.colour[1], a.colour[2], a.colour[3]), glm::ivec4(255, 0, 0, 255));
      EXPECT_EQ(a.size, 0.001f);
    }
    const std::vector<std::uint32_t>& spheres = renderer.GetSphereIndices();
    ASSERT_EQ(spheres.size(), static_cast<std::size_t>(c.spheres));
    if (c.spheres == 1) {
      const GeometryVertex& s = v.at(spheres[0]);
      EXPECT_TRUE(Close(s.position, tip));
      EXPECT_EQ(s.size, 0.003f);
      EXPECT_EQ(glm::ivec4(s.colour[0], s.colour[1], s.colour[2], s.colour[3]), glm::ivec4(255, 0, 0, 127));
    }
  }
  KeyFrameManagerProbe::SetCapturing(*keyFrames, false);
  KeyFrameManagerProbe::SetCapturingPreview(*keyFrames, false);
}

// The screen's buffer (RGBA8, rows from the bottom) against the model's
// picture of "Frame: " and the number in a0a010 (rows from the top): within
// 8 levels on 99 % of all pixels and of the inked ones.
void ExpectScreenReads(const AutoTrackingToolScene& scene, const std::string& number) {
  SCOPED_TRACE("the screen reads Frame: " + number);
  constexpr int w = TabletScreen::k_width;
  constexpr int h = TabletScreen::k_height;
  const VF::FBO* buffer = scene.GetScreen().GetBuffer();
  ASSERT_NE(buffer, nullptr);
  GLint before = 0;
  glGetIntegerv(GL_READ_FRAMEBUFFER_BINDING, &before);
  glBindFramebuffer(GL_READ_FRAMEBUFFER, buffer->m_id);
  const std::vector<std::uint8_t> actual = TestSupport::GlContext::ReadPixelsRGBA(0, 0, w, h);
  glBindFramebuffer(GL_READ_FRAMEBUFFER, static_cast<GLuint>(before));

  TestSupport::TempDir scratch;
  Json::Value request;
  request["fonts"] = std::string(VOXMIRA_RESOURCES_DIR) + "/fonts/fonts.xml";
  request["fontFolder"] = "/usr/share/fonts/truetype/dejavu";
  request["width"] = w;
  request["height"] = h;
  request["dpi"] = 72;
  for (int c : {0, 0, 0, 255}) request["background"].append(c);
  request["out"] = (scratch / "screen.raw").string();
  Json::Value line;
  Json::Value label(Json::arrayValue), value(Json::arrayValue);
  label.append("Frame: ");
  label.append(Json::Value());
  value.append(number);
  value.append("a0a010ff");
  line["spans"].append(label);
  line["spans"].append(value);
  line["style"] = "Small";
  line["position"].append(10.0f);
  line["position"].append(25.0f);
  line["local"] = true;
  request["lines"].append(line);
  TestSupport::RunScriptOracle("screen_oracle.py", "screen", request);
  const std::string bytes = TestSupport::ReadFileBytes(scratch / "screen.raw");
  ASSERT_EQ(bytes.size(), actual.size());
  int matching = 0, ink = 0, inkMatching = 0, olive = 0;
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      const std::uint8_t* a = &actual[(static_cast<std::size_t>(h - 1 - y) * w + x) * 4];
      const auto* e = reinterpret_cast<const std::uint8_t*>(&bytes[(static_cast<std::size_t>(y) * w + x) * 4]);
      bool near = true, inked = false;
      for (int c = 0; c < 3; ++c) {
        near = near && std::abs(int(a[c]) - int(e[c])) <= 8;
        inked = inked || a[c] > 24 || e[c] > 24;
      }
      matching += near ? 1 : 0;
      ink += inked ? 1 : 0;
      inkMatching += inked && near ? 1 : 0;
      // The number's colour: strong red and green, little blue.
      olive += (a[0] > 120 && a[1] > 120 && a[2] < 60) ? 1 : 0;
    }
  }
  EXPECT_GT(ink, 60) << "text there is";
  EXPECT_GT(olive, 5) << "the number is in a0a010";
  EXPECT_GE(matching, (w * h * 99 + 99) / 100);
  EXPECT_GE(inkMatching, (ink * 99 + 99) / 100) << inkMatching << " of " << ink << " inked pixels match";
}

TEST_F(AutoTrackingToolTest, TheDialStepsThroughTheTimePointsAndTheScreenNamesTheCurrentOne) {
  ASSERT_NE(OpenPlaced(), nullptr);
  AutoTrackingToolScene& scene = *m_right.scene;
  m_project->LoadFrame(1, true);
  struct Case {
    int from, to;
    int frame;
  };
  // Notch 7 to 0 is the previous time point, 0 to 7 the next; turning
  // down the notches is forward. Beyond the last or first time point the
  // project stays.
  const Case cases[] = {{7, 0, 0}, {0, 7, 1}, {5, 4, 2}, {4, 3, 2}, {3, 4, 1}, {2, 3, 0}, {3, 4, 0}, {4, 4, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.from) + " to " + std::to_string(c.to));
    // The dial turned from the middle of one notch into the middle of the
    // next.
    scene.lastNotch = c.from;
    scene.wheel.notch[0] = c.from;
    scene.wheel.value[0] = (static_cast<float>(c.to) + 0.5f) * 6.2831855f / 8.0f;
    scene.Update(k_frame);
    EXPECT_EQ(scene.wheel.notch[0], c.to);
    EXPECT_EQ(m_project->GetCurrentFrameId(), c.frame);
    EXPECT_EQ(scene.lastNotch, c.to);
  }
  EXPECT_EQ(AutoTrackingToolScene::ScreenText(0), "Frame: <c#a0a010ff>1</c>");
  EXPECT_EQ(AutoTrackingToolScene::ScreenText(2), "Frame: <c#a0a010ff>3</c>");
  ASSERT_TRUE(scene.GetScreen().HasPicture());
  // What the screen shows, against the FreeType model of the text engine.
  ExpectScreenReads(scene, "1");
  m_project->LoadFrame(2, true);
  scene.Update(k_frame);
  ExpectScreenReads(scene, "3");
}

TEST_F(AutoTrackingToolTest, WithoutAProjectOrWithThreeTimePointsTheToolIsAvailable) {
  EXPECT_FALSE(m_right.logic->IsUnavailable()) << "no project";
  ASSERT_NE(OpenPlaced(), nullptr);
  EXPECT_FALSE(m_right.logic->IsUnavailable());
}

TEST_F(AutoTrackingToolTest, AProjectOfOneTimePointMakesTheToolUnavailableInBothHands) {
  ASSERT_NE(OpenPlaced(1), nullptr);
  EXPECT_EQ(m_project->GetFrameCount(), 1);
  EXPECT_TRUE(m_right.logic->IsUnavailable());
  EXPECT_TRUE(m_left.logic->IsUnavailable());
}

TEST_F(AutoTrackingToolTest, WithoutAProjectNothingIsConsumedAndTheMenuIgnoresEvents) {
  EXPECT_FALSE(Press(m_right, IController::Trigger));
  EXPECT_FALSE(Press(m_right, IController::Grip));
  EXPECT_FALSE(m_right.logic->gripHeld);
  m_right.logic->Update(k_frame);
  m_right.panel = m_right.menu->BuildMenu();
  ASSERT_NE(m_right.panel, nullptr);
  auto* radio = ToolPanel::Radio(m_right.Find("inference_channels_radio_button"));
  ASSERT_NE(radio, nullptr);
  ASSERT_EQ(radio->GetOptionCount(), 1);
  EXPECT_EQ(ToolPanel::OptionLabel(radio, 0), "Ch. 1");
  m_right.Send("select_inference_channel", "1");
  EXPECT_EQ(m_right.menu->inferenceChannel, 0);
  m_right.Send("set_lambda_tta", "", 0.5f);
  EXPECT_EQ(ConfigManager::GetFloatVariable("AutoTrackerLambdaTTA"), 0.1f);
}

class AutoTrackingMenuTest : public AutoTrackingToolTest {
 protected:
  std::string Shown(Hand& h) { return ToolPanel::Text(h.Find("lambda_tta_value")); }
  float SliderValue(Hand& h) {
    auto* slider = dynamic_cast<VF::GUI::Slider*>(h.Find("lambda_tta_slider"));
    return slider != nullptr ? slider->GetValue() : -9.0f;
  }
  std::string StoredLambda() {
    Json::Value request(Json::objectValue);
    request["file"] = VF::FileSystem::GetAbsolutePath("config.xml", VF::Location::LocalAppData).string();
    request["names"].append("AutoTrackerLambdaTTA");
    return TestSupport::RunScriptOracle("autotracking_model.py", "config", request)["AutoTrackerLambdaTTA"].asString();
  }
};

TEST_F(AutoTrackingMenuTest, TwoChannelsOfferTwoOptionsAndTheChosenIndexIsKept) {
  ASSERT_NE(OpenPlaced(), nullptr);
  m_right.panel = m_right.menu->BuildMenu();
  ASSERT_NE(m_right.panel, nullptr) << "AutoTrackingToolMenu.xml did not load";
  for (const char* name : {"inference_channels_radio_button", "lambda_tta_slider", "lambda_tta_value",
                           "start_tracker_button", "delete_all_tracks_button"})
    EXPECT_NE(m_right.Find(name), nullptr) << name;
  auto* radio = ToolPanel::Radio(m_right.Find("inference_channels_radio_button"));
  ASSERT_NE(radio, nullptr);
  ASSERT_EQ(radio->GetOptionCount(), 2);
  EXPECT_EQ(ToolPanel::OptionLabel(radio, 0), "Ch. 1");
  EXPECT_EQ(ToolPanel::OptionLabel(radio, 1), "Ch. 2");
  struct Case {
    const char* text;
    int channel;
  };
  const Case cases[] = {{"1", 1}, {"x", 1}, {"1.5", 1}, {"", 1}, {"0", 0}, {" 1", 0}};
  for (const Case& c : cases) {
    m_right.Send("select_inference_channel", c.text);
    EXPECT_EQ(m_right.menu->inferenceChannel, c.channel) << "\"" << c.text << "\"";
  }
  m_right.Send("select_inference_channel", "1");
  m_right.panel = m_right.menu->BuildMenu();
  EXPECT_EQ(m_right.menu->inferenceChannel, 1) << "the choice survives a rebuild";
  radio = ToolPanel::Radio(m_right.Find("inference_channels_radio_button"));
  ASSERT_NE(radio, nullptr);
  EXPECT_EQ(radio->GetSelectedIndex(), 1) << "and is the option shown";
}

TEST_F(AutoTrackingMenuTest, LambdaTTAIsStoredAsSentAndBothPanelsShowItClampedAfterTheirNextUpdate) {
  ASSERT_NE(OpenPlaced(), nullptr);
  m_right.panel = m_right.menu->BuildMenu();
  m_left.panel = m_left.menu->BuildMenu();
  EXPECT_EQ(Shown(m_right), "0.10");
  struct Case {
    float sent;
    const char* stored;
    float value;
    const char* shown;
  };
  const Case cases[] = {{0.37f, "0.370000", 0.37f, "0.37"},
                        {1.7f, "1.700000", 1.0f, "1.00"},
                        {-0.25f, "-0.250000", 0.0f, "0.00"},
                        {k_nan, "0.100000", 0.1f, "0.10"},
                        {0.256f, "0.256000", 0.256f, "0.26"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.stored);
    (c.sent > 0.5f ? m_left : m_right).Send("set_lambda_tta", "", c.sent);
    EXPECT_EQ(StoredLambda(), c.stored);
    for (Hand* h : {&m_right, &m_left}) {
      h->menu->Update(k_frame);
      EXPECT_EQ(Shown(*h), c.shown) << (h == &m_right ? "right" : "left");
      EXPECT_FLOAT_EQ(SliderValue(*h), c.value);
    }
    EXPECT_EQ(tracker->GetRefreshFlags(), 0u) << "each hand cleared its own flag";
  }
  // An infinite value is refused with a line naming the setting.
  for (float infinite : {std::numeric_limits<float>::infinity(), -std::numeric_limits<float>::infinity()}) {
    TestSupport::LogCapture log;
    m_right.Send("set_lambda_tta", "", infinite);
    EXPECT_EQ(StoredLambda(), "0.256000");
    EXPECT_EQ(log.Count("\"AutoTrackerLambdaTTA\" keeps 0.256"), 1u) << log.Text();
  }
  // One hand's refresh leaves the other's flag.
  tracker->SetRefreshFlags(0x0101);
  m_left.menu->Update(k_frame);
  EXPECT_EQ(tracker->GetRefreshFlags(), 0x0001u);
}

TEST_F(AutoTrackingMenuTest, StartTrackerWithoutAHeadSetTracksInTheSameFrame) {
  ASSERT_NE(OpenPlaced(), nullptr);
  ClickBox(m_right, D(8.0f, 8.0f, 30.0f), 0);
  ClickBox(m_right, D(20.0f, 20.0f, 90.0f), 1);
  m_right.panel = m_right.menu->BuildMenu();
  m_right.Send("select_inference_channel", "1");
  VRSelector* selector = m_core->GetVRSelector();
  const std::int32_t before = selector->GetCurrentState();
  // The desktop view and the anaglyph view: no head set to take off.
  for (const std::int32_t state : {0, 1}) {
    SCOPED_TRACE(state);
    selector->SetState(state);
    tracker->SetRefreshFlags(0);
    TestSupport::LogCapture log;
    m_right.Send("start_tracker");
    EXPECT_EQ(log.Count("Starting tracking of box 1/2"), 1u) << log.Text();
    EXPECT_EQ(log.Count("Starting tracking of box 2/2"), 1u);
    EXPECT_EQ(log.Count("Tracking on channel 2."), 1u);
    EXPECT_EQ(tracker->GetRefreshFlags(), 0x0101u);
    EXPECT_EQ(m_core->GetHUD()->GetText().find("Auto Tracking will begin shortly"), std::string::npos);
  }
  selector->SetState(before);
}

TEST_F(AutoTrackingMenuTest, DeleteAllTracksAsksFirstAndOnlyDeleteDeletes) {
  ASSERT_NE(OpenPlaced(), nullptr);
  OnionTrackingManager* tracks = m_project->GetOnionTrackingManager();
  ASSERT_NE(tracks, nullptr);
  tracks->CreatePointSeries(0, glm::vec3(1.0f), glm::ivec3(0, 0, 255));
  ASSERT_EQ(tracks->GetSeries().size(), 1u);
  ConfirmationPrompt* prompt = m_core->GetConfirmationPrompt();
  ASSERT_NE(prompt, nullptr);
  m_right.Send("delete_all_tracks");
  ASSERT_TRUE(prompt->IsShown());
  const ConfirmationPrompt::Shown& shown = prompt->GetShownPrompts().back();
  EXPECT_EQ(shown.title, "Delete Series?");
  EXPECT_EQ(shown.message, "Are you sure you want to delete all tracking series?");
  EXPECT_EQ(shown.buttons[0], "Delete");
  EXPECT_EQ(shown.buttons[1], "Cancel");
  EXPECT_EQ(shown.buttons[2], "");
  EXPECT_TRUE(prompt->Press(1));
  EXPECT_EQ(tracks->GetSeries().size(), 1u) << "Cancel keeps the series";
  m_right.Send("delete_all_tracks");
  ASSERT_TRUE(prompt->IsShown());
  EXPECT_TRUE(prompt->Press(0));
  EXPECT_TRUE(tracks->GetSeries().empty());
}

TEST_F(AutoTrackingMenuTest, EveryUpdateOfAMenuHandlerAsksTheTrackerToDrawOnce) {
  ASSERT_NE(OpenPlaced(), nullptr);
  ClickBox(m_right, D(8.0f, 8.0f, 30.0f), 0);
  m_project->LoadFrame(1, true);
  ClickBox(m_right, D(20.0f, 20.0f, 90.0f), 1);
  m_right.panel = m_right.menu->BuildMenu();
  GeometryRenderer& renderer = *m_project->GetGrFront();
  for (int frame = 0; frame < 3; ++frame) {
    SCOPED_TRACE(frame);
    renderer.Clear(false);
    m_right.menu->Update(k_frame);
    EXPECT_TRUE(tracker->IsDrawRequested());
    tracker->Update(renderer);
    EXPECT_FALSE(tracker->IsDrawRequested());
    // In the project's renderer: both outlines solid (16 vertices each),
    // the other time point's faint, and the shown box's 20 handles.
    int shown = 0, faint = 0;
    for (const GeometryVertex& v : renderer.GetVertices()) {
      const glm::ivec4 colour(v.colour[0], v.colour[1], v.colour[2], v.colour[3]);
      if (v.size != 0.002f) continue;
      shown += colour == glm::ivec4(10, 160, 10, 255) ? 1 : 0;
      faint += colour == glm::ivec4(10, 160, 10, 50) ? 1 : 0;
    }
    EXPECT_EQ(shown, 16);
    EXPECT_EQ(faint, 16);
    const std::vector<std::uint32_t>& spheres = renderer.GetSphereIndices();
    ASSERT_EQ(spheres.size(), 20u);
    for (std::uint32_t i : spheres) {
      const GeometryVertex& v = renderer.GetVertices().at(i);
      EXPECT_EQ(glm::ivec4(v.colour[0], v.colour[1], v.colour[2], v.colour[3]), glm::ivec4(158, 43, 17, 255));
      EXPECT_EQ(v.size, 0.005f);
    }
  }
  // Without the request nothing is drawn.
  renderer.Clear(false);
  tracker->Update(renderer);
  EXPECT_TRUE(renderer.GetVertices().empty());
}

}  // namespace

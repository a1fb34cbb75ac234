// The block selector tool on a full Core: its hand sweeping the pointer
// through projects of a stated tree (K = 8 and K = 4, placed in the room
// turned and scaled) with the trigger, grip and trigger, and the grip alone,
// against a Python model of the tips and of the block indexing
// (scripts/blockselector_tool_model.py over the selection model of
// tests/foundation/voxels/scripts); the pointer's point and cell-size
// sphere; its panel from the shipped BlockSelectorToolMenu.xml: the level
// slider, the cell size in the panel and in config.xml (xml.etree), the
// channels, texts that are no number, no project; and the model runs: the
// Cellpose-SAM start without and with marked blocks (VR off, the renderer
// and region of interest readied, the frame-thread job's box against the
// model's block box for K = 8 and K = 4, "show_mask_octree" as emitted),
// the job that finds no block, and the TotalSegmentator run (the missing
// metadata, the TIFF planes read by tifffile against numpy's planes, the
// script's argument vector, success and failure, "dense_voxel_action", the
// guard that outlives a rebuilt panel).
#include <set>

#include "keyframes/keyframemanager.h"
#include "support/keyframemanagerprobe.h"
#include <string>

#include "foundation/voxels/masks/maskoctreerasterextractor.h"
#include "support/messageboxrecorder.h"
#include "toolchain/components/blockselectortestrig.h"

namespace {

using namespace BlockSelectorToolTesting;
using BlockSelectorTesting::DrawnBox;
using VF::GUI::Element;
using namespace ToolPanel;
using IController = VF::VR::IController;
namespace fs = std::filesystem;

// ---- The hand ----

// The trigger held while the tip sweeps marks exactly the blocks of the
// model's tips; grip and trigger unmark what they pass; the grip alone
// outlines in the unmarked colour and changes nothing; nothing pressed
// outlines in the marked colour. Every step's outline and the ids after
// each phase come from the model.
TEST_F(BlockSelectorToolTest, SweepsMarkAndUnmarkTheModelsBlocks) {
  struct Case {
    const char* name;
    int k;
    int height;
    int level;
    glm::vec3 boxMin, boxMax;
    Placement placement;
  };
  const Placement turned{{0.1f, -0.2f, 0.3f}, {0.3f, 0.2f, 1.0f}, 0.6f, 0.004f};
  const Case cases[] = {
      {"octree, level 2, turned and scaled", 8, 3, 2, {0.0f, 0.0f, 0.0f}, {64.0f, 48.0f, 32.0f}, turned},
      {"octree, level 1, moved", 8, 2, 1, {-10.0f, -10.0f, -10.0f}, {10.0f, 10.0f, 10.0f},
       {{0.0f, 0.0f, 0.5f}, {0.0f, 0.0f, 1.0f}, 0.0f, 0.02f}},
      {"K = 4, level 2, turned and scaled", 4, 3, 2, {0.0f, 0.0f, 0.0f}, {64.0f, 48.0f, 32.0f}, turned},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    m_hands.clear();
    VoxelProject* project = OpenStandIn(c.k, c.height, c.boxMin, c.boxMax, c.placement);
    ASSERT_NE(project, nullptr);
    std::shared_ptr<BlockSelector> blocks = project->GetBlockSelector();
    ASSERT_NE(blocks, nullptr);
    blocks->SetLevel(c.level);
    ASSERT_EQ(blocks->GetLevel(), c.level);
    Hand& hand = MakeHand(true);

    // The room points of the box's corners, through the placement alone.
    const glm::mat4 m = glm::translate(glm::mat4(1.0f), c.placement.position) *
                        glm::rotate(glm::mat4(1.0f), c.placement.angle, glm::normalize(c.placement.axis)) *
                        glm::scale(glm::mat4(1.0f), glm::vec3(c.placement.scale));
    auto room = [&](glm::vec3 d) { return glm::vec3(m * glm::vec4(d, 1.0f)); };
    // Controller positions whose tips (0.07 below along -z) cross the box
    // on a slanted line, one more outside it at each end.
    struct Step {
      glm::vec3 position;
      int mode;
    };
    std::vector<Step> steps;
    const glm::vec3 from = c.boxMin + (c.boxMax - c.boxMin) * glm::vec3(-0.1f, 0.05f, 0.2f);
    const glm::vec3 to = c.boxMin + (c.boxMax - c.boxMin) * glm::vec3(1.1f, 0.9f, 0.7f);
    const glm::vec3 tipOffset(0.0f, 0.0f, -0.07f);
    for (int i = 0; i <= 24; ++i)
      steps.push_back({room(glm::mix(from, to, i / 24.0f)) - tipOffset, 2});
    // Unmark the middle of the line.
    for (int i = 8; i <= 14; ++i) steps.push_back({room(glm::mix(from, to, i / 24.0f)) - tipOffset, 3});
    // The grip alone over the whole line, then nothing pressed.
    for (int i = 0; i <= 24; i += 3) steps.push_back({room(glm::mix(from, to, i / 24.0f)) - tipOffset, 1});
    steps.push_back({room(glm::mix(from, to, 0.5f)) - tipOffset, 0});

    Json::Value request(Json::objectValue);
    request["k"] = c.k;
    request["height"] = c.height;
    request["level"] = c.level;
    request["box"].append(Vec(c.boxMin));
    request["box"].append(Vec(c.boxMax));
    request["placement"] = PlacementJson(c.placement);
    // Prefix answers: the ids after each phase.
    const std::size_t phases[] = {25, 32, steps.size()};
    std::vector<Json::Value> answers;
    for (std::size_t end : phases) {
      Json::Value r = request;
      r["steps"] = Json::Value(Json::arrayValue);
      for (std::size_t i = 0; i < end; ++i) {
        Json::Value s(Json::objectValue);
        s["position"] = Vec(steps[i].position);
        s["mode"] = steps[i].mode;
        r["steps"].append(s);
      }
      answers.push_back(Model("sweep", r));
    }
    const Json::Value& full = answers.back();
    ASSERT_EQ(full["steps"].size(), steps.size());

    std::size_t phase = 0;
    for (std::size_t i = 0; i < steps.size(); ++i) {
      SCOPED_TRACE("step " + std::to_string(i) + " mode " + std::to_string(steps[i].mode));
      hand.controller->SetPosition(steps[i].position);
      hand.controller->SetOrientation(glm::mat4(1.0f));
      hand.Buttons((steps[i].mode & 1) != 0, (steps[i].mode & 2) != 0);
      Front().Clear(false);
      hand.logic->Update(0.016f);
      const Json::Value& want = full["steps"][static_cast<Json::ArrayIndex>(i)];
      const glm::vec3 tip = hand.logic->GetPointerTipInProject(hand.controller);
      EXPECT_LT(glm::length(tip - VecOf3(want["data"])), 1e-3f * glm::length(c.boxMax - c.boxMin));
      const std::vector<DrawnBox> drawn = TakeOutlines();
      ASSERT_EQ(drawn.size(), want["outlines"].size());
      for (std::size_t b = 0; b < drawn.size(); ++b) {
        const Json::Value& w = want["outlines"][static_cast<Json::ArrayIndex>(b)];
        const float tolerance = 1e-4f * glm::length(c.boxMax - c.boxMin);
        EXPECT_LT(glm::length(drawn[b].min - VecOf3(w["min"])), tolerance);
        EXPECT_LT(glm::length(drawn[b].max - VecOf3(w["max"])), tolerance);
        EXPECT_FLOAT_EQ(drawn[b].width, w["width"].asFloat());
        EXPECT_EQ(drawn[b].colour, glm::ivec4(w["colour"][0].asInt(), w["colour"][1].asInt(),
                                              w["colour"][2].asInt(), w["colour"][3].asInt()));
      }
      if (i + 1 == phases[phase]) {
        std::vector<std::int64_t> want_ids;
        for (const Json::Value& id : answers[phase]["ids"]) want_ids.push_back(id.asInt64());
        EXPECT_EQ(blocks->GetSelectedNodeIDs(), want_ids) << "after phase " << phase;
        if (phase == 0) {
          EXPECT_GE(want_ids.size(), 3u) << "the sweep must cross several blocks";
        }
        ++phase;
      }
    }
    // The grip alone changed nothing since the unmarking.
    std::vector<std::int64_t> afterUnmark;
    for (const Json::Value& id : answers[1]["ids"]) afterUnmark.push_back(id.asInt64());
    EXPECT_EQ(blocks->GetSelectedNodeIDs(), afterUnmark);
  }
}

// The pointer: a glow point of 0.005 (0.0035 with the trigger), green, pink
// while the grip is held; with the size shown a sphere of the model's size
// (30 voxels of (0.5, 0.5, 1) at the scale 0.01: 0.075); nothing while a
// video is captured is left to the shared helper. Without a project the
// hand does nothing.
TEST_F(BlockSelectorToolTest, ThePointersPointAndCellSphere) {
  Placement placement;
  placement.scale = 0.01f;
  VoxelProject* project =
      OpenStandIn(8, 1, glm::vec3(0.0f), glm::vec3(64.0f), placement, glm::vec3(0.5f, 0.5f, 1.0f));
  ASSERT_NE(project, nullptr);
  Hand& hand = MakeHand(true);
  GeometryRenderer* renderer = m_core->GetGeometryRenderer();
  ASSERT_NE(renderer, nullptr);
  hand.controller->SetPosition(glm::vec3(5.0f, 5.0f, 5.0f));
  struct Case {
    bool showSize, grip, trigger;
    float cell;
    glm::ivec4 colour;
  };
  const Case cases[] = {
      {false, false, false, 30.0f, {100, 255, 100, 255}},
      {false, false, true, 30.0f, {100, 255, 100, 255}},
      {false, true, false, 30.0f, {255, 100, 150, 255}},
      {true, false, false, 30.0f, {100, 255, 100, 255}},
      {true, true, true, 17.0f, {255, 100, 150, 255}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string("show size ") + (c.showSize ? "on" : "off") + ", grip " + (c.grip ? "1" : "0") +
                 ", trigger " + (c.trigger ? "1" : "0"));
    m_settings.SetFloat("veZudoCellSize", c.cell);
    hand.Send("show_size", "", c.showSize);
    hand.Buttons(c.grip, c.trigger);
    renderer->Clear(false);
    hand.logic->Update(0.016f);
    const std::vector<std::uint32_t>& list = c.showSize ? renderer->GetSphereIndices() : renderer->GetPointIndices();
    ASSERT_EQ(list.size(), 1u);
    EXPECT_TRUE((c.showSize ? renderer->GetPointIndices() : renderer->GetSphereIndices()).empty());
    const GeometryVertex& v = renderer->GetVertices().at(list[0]);
    float want = c.trigger ? 0.0035f : 0.005f;
    if (c.showSize) {
      Json::Value request(Json::objectValue);
      request["scale"] = 0.01;
      request["cell"] = c.cell;
      request["voxel"] = Vec(glm::vec3(0.5f, 0.5f, 1.0f));
      want = Model("sphere", request)["size"].asFloat();
      if (c.cell == 30.0f) {
        EXPECT_NEAR(want, 0.075f, 1e-6f);
      }
    }
    EXPECT_FLOAT_EQ(v.size, want);
    EXPECT_EQ(BlockSelectorTesting::ColourOf(v), c.colour);
    EXPECT_LT(glm::length(v.position - hand.logic->GetPointerTip(hand.controller)), 1e-6f);
  }
  // While a video or its preview is captured the pointer is not drawn, and
  // the trigger still marks.
  for (int capture = 0; capture < 2; ++capture) {
    SCOPED_TRACE(capture == 0 ? "capturing" : "capturing the preview");
    KeyFrameManagerProbe::SetCapturing(*m_core->GetKeyFrameManager(), capture == 0);
    KeyFrameManagerProbe::SetCapturingPreview(*m_core->GetKeyFrameManager(), capture == 1);
    BlockSelector& blocks = *project->GetBlockSelector();
    blocks.UnselectAll();
    // The tip at the box's centre, (32, 32, 32) at the scale 0.01.
    hand.controller->SetPosition(glm::vec3(0.32f, 0.32f, 0.39f));
    hand.Buttons(false, true);
    renderer->Clear(false);
    hand.logic->Update(0.016f);
    EXPECT_TRUE(renderer->GetPointIndices().empty());
    EXPECT_TRUE(renderer->GetSphereIndices().empty());
    EXPECT_EQ(blocks.GetSelectedNodeIDs().size(), 1u);
  }
  KeyFrameManagerProbe::SetCapturing(*m_core->GetKeyFrameManager(), false);
  KeyFrameManagerProbe::SetCapturingPreview(*m_core->GetKeyFrameManager(), false);

  // The check box follows the logic when the panel is built again.
  hand.Rebuild();
  EXPECT_TRUE(Checked(hand.Find("show_size_checkbox")));

  // Unequal x and y, a z that does not count, another scale.
  placement.scale = 0.003f;
  ASSERT_NE(OpenStandIn(8, 1, glm::vec3(0.0f), glm::vec3(64.0f), placement, glm::vec3(0.3f, 0.7f, 5.0f)), nullptr);
  m_settings.SetFloat("veZudoCellSize", 42.0f);
  renderer->Clear(false);
  hand.logic->Update(0.016f);
  ASSERT_EQ(renderer->GetSphereIndices().size(), 1u);
  {
    Json::Value request(Json::objectValue);
    request["scale"] = 0.003;
    request["cell"] = 42.0;
    request["voxel"] = Vec(glm::vec3(0.3f, 0.7f, 5.0f));
    EXPECT_FLOAT_EQ(renderer->GetVertices().at(renderer->GetSphereIndices()[0]).size,
                    Model("sphere", request)["size"].asFloat());
  }

  m_core->CloseProjects();
  renderer->Clear(false);
  hand.Buttons(false, true);
  hand.logic->Update(0.016f);
  EXPECT_TRUE(renderer->GetPointIndices().empty());
  EXPECT_TRUE(renderer->GetSphereIndices().empty());
}

// ---- The panel ----

// The shipped panel file (read by xml.etree) holds each element the
// handler looks up, once, of the class it takes it for, and the controls
// that send the tool's events; the loaded panel has them too.
TEST_F(BlockSelectorToolTest, ThePanelFileHoldsTheElementsAndEvents) {
  Json::Value request(Json::objectValue);
  request["file"] = std::string(VOXMIRA_SOURCE_DIR) + "/resources/Menus/BlockSelectorToolMenu.xml";
  const Json::Value file = Model("panel", request);
  struct Want {
    const char* name;
    const char* cls;
    const char* action;
  };
  const Want wants[] = {
      {"ml_model_radio_button", "RadioButton", "select_ml_model"},
      {"inference_channels_radio_button", "RadioButton", "select_inference_channel"},
      {"resolution_level_slider", "SeekBar", "set_resolution_level"},
      {"resolution_level_value", "Label", ""},
      {"cell_size_slider", "SeekBar", "set_cell_size"},
      {"cell_size_value", "Label", ""},
      {"show_size_checkbox", "CheckBox", "show_size"},
      {"select_all", "Button", "select_all"},
      {"unselect_all", "Button", "unselect_all"},
      {"inc_cell_size", "Button", "inc_cell_size"},
      {"dec_cell_size", "Button", "dec_cell_size"},
      {"do_inference", "Button", "do_inference"},
  };
  Hand& hand = MakeHand(true);
  for (const Want& w : wants) {
    SCOPED_TRACE(w.name);
    const Json::Value& e = file[w.name];
    ASSERT_TRUE(e.isObject()) << "not in the file";
    EXPECT_EQ(e["count"].asInt(), 1);
    EXPECT_EQ(e["class"].asString(), w.cls);
    EXPECT_EQ(e["action"].asString(), w.action);
    EXPECT_NE(hand.Find(w.name), nullptr) << "not in the loaded panel";
  }
  EXPECT_EQ(file["cell_size_slider"]["min"].asString(), "3");
  EXPECT_EQ(file["cell_size_slider"]["max"].asString(), "240");
  // No control sends an event the handler does not know.
  const std::set<std::string> known = {"select_ml_model", "select_inference_channel", "set_resolution_level",
                                       "set_cell_size", "show_size", "select_all", "unselect_all",
                                       "inc_cell_size", "dec_cell_size", "do_inference"};
  for (const std::string& name : file.getMemberNames()) {
    const std::string action = file[name]["action"].asString();
    EXPECT_TRUE(action.empty() || known.count(action) == 1) << name << " sends " << action;
  }
}

// The level slider counts from 1: its range is 1 to the height + 1, the
// value 1 sets level 0 and shows 1; a change marks both hands, and each
// hand's update refreshes its own display and clears only its own flag.
// Values that are no number change nothing.
TEST_F(BlockSelectorToolTest, TheLevelSliderAndBothHandsDisplays) {
  VoxelProject* project = OpenStandIn(8, 3, glm::vec3(0.0f), glm::vec3(64.0f), Placement{});
  ASSERT_NE(project, nullptr);
  BlockSelector& blocks = *project->GetBlockSelector();
  Hand& right = MakeHand(true);
  Hand& left = MakeHand(false);
  auto* slider = dynamic_cast<VF::GUI::SeekBar*>(right.Find("resolution_level_slider"));
  ASSERT_NE(slider, nullptr);
  EXPECT_FLOAT_EQ(slider->GetMinimum(), 1.0f);
  EXPECT_FLOAT_EQ(slider->GetMaximum(), 4.0f);
  EXPECT_FLOAT_EQ(slider->GetValue(), 4.0f);
  EXPECT_EQ(Text(right.Find("resolution_level_value")), "4");

  blocks.SetHandFlags(0);
  right.Send("set_resolution_level", "", false, 1.0f);
  EXPECT_EQ(blocks.GetLevel(), 0);
  EXPECT_EQ(Text(right.Find("resolution_level_value")), "1");
  EXPECT_EQ(blocks.GetHandFlags(), (std::array<std::uint8_t, 2>{1, 1}));
  EXPECT_EQ(Text(left.Find("resolution_level_value")), "4") << "the left panel waits for its update";
  left.menu->Update(0.016f);
  EXPECT_EQ(Text(left.Find("resolution_level_value")), "1");
  EXPECT_FLOAT_EQ(dynamic_cast<VF::GUI::SeekBar*>(left.Find("resolution_level_slider"))->GetValue(), 1.0f);
  EXPECT_EQ(blocks.GetHandFlags(), (std::array<std::uint8_t, 2>{1, 0}));
  right.menu->Update(0.016f);
  EXPECT_EQ(blocks.GetHandFlags(), (std::array<std::uint8_t, 2>{0, 0}));

  struct Case {
    float value;
    int level;
    const char* label;
  };
  const Case cases[] = {{2.7f, 1, "2"}, {9.0f, 3, "4"}, {-5.0f, 0, "1"}, {k_nan, 0, "1"},
                        {std::numeric_limits<float>::infinity(), 0, "1"}, {3.0f, 2, "3"},
                        {-std::numeric_limits<float>::infinity(), 2, "3"}};
  for (const Case& c : cases) {
    SCOPED_TRACE("value " + std::to_string(c.value));
    right.Send("set_resolution_level", "", false, c.value);
    EXPECT_EQ(blocks.GetLevel(), c.level);
    EXPECT_EQ(Text(right.Find("resolution_level_value")), c.label);
  }
}

// The cell size: the steps stop at 240 and 3, a size set from the slider
// is stored as it is (config.xml read by xml.etree) until the next update
// brings it into 3 .. 240, NaN becomes 30, and the label reads four spaces,
// the whole voxels, a line break and "voxels".
TEST_F(BlockSelectorToolTest, TheCellSizeInThePanelAndInConfigXml) {
  ASSERT_NE(OpenStandIn(8, 1, glm::vec3(0.0f), glm::vec3(64.0f), Placement{}), nullptr);
  Hand& hand = MakeHand(true);
  auto* slider = dynamic_cast<VF::GUI::SeekBar*>(hand.Find("cell_size_slider"));
  ASSERT_NE(slider, nullptr);
  struct Case {
    const char* name;
    float start;
    const char* action;
    float value;
    float stored;
    const char* label;
    float afterUpdate;
  };
  const Case cases[] = {
      {"inc at 240 keeps 240", 240.0f, "inc_cell_size", 0.0f, 240.0f, "    240\nvoxels", 240.0f},
      {"inc at 30", 30.0f, "inc_cell_size", 0.0f, 31.0f, "    31\nvoxels", 31.0f},
      {"dec at 3 keeps 3", 3.0f, "dec_cell_size", 0.0f, 3.0f, "    3\nvoxels", 3.0f},
      {"dec at 30.5", 30.5f, "dec_cell_size", 0.0f, 29.5f, "    29\nvoxels", 29.5f},
      {"set 500 until the update", 30.0f, "set_cell_size", 500.0f, 500.0f, "    500\nvoxels", 240.0f},
      {"set 30.7", 10.0f, "set_cell_size", 30.7f, 30.7f, "    30\nvoxels", 30.7f},
      {"set NaN: 30", 10.0f, "set_cell_size", k_nan, 30.0f, "    30\nvoxels", 30.0f},
      {"set 1 until the update", 30.0f, "set_cell_size", 1.0f, 1.0f, "    1\nvoxels", 3.0f},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    m_settings.SetFloat("veZudoCellSize", c.start);
    hand.Send(c.action, "", false, c.value);
    EXPECT_FLOAT_EQ(ConfigManager::GetFloatVariable("veZudoCellSize"), c.stored);
    Json::Value stored = StoredCell();
    ASSERT_TRUE(stored.isObject()) << "config.xml holds no \"veZudoCellSize\"";
    EXPECT_NEAR(std::stod(stored["value"].asString()), c.stored, 1e-4);
    EXPECT_EQ(Text(hand.Find("cell_size_value")), c.label);
    hand.menu->Update(0.016f);
    EXPECT_FLOAT_EQ(ConfigManager::GetFloatVariable("veZudoCellSize"), c.afterUpdate);
    stored = StoredCell();
    EXPECT_NEAR(std::stod(stored["value"].asString()), c.afterUpdate, 1e-4);
    EXPECT_FLOAT_EQ(slider->GetValue(), c.afterUpdate);
  }
  // NaN read from the settings becomes 30 at the update.
  m_settings.SetFloat("veZudoCellSize", k_nan);
  hand.menu->Update(0.016f);
  EXPECT_FLOAT_EQ(ConfigManager::GetFloatVariable("veZudoCellSize"), 30.0f);
  EXPECT_EQ(Text(hand.Find("cell_size_value")), "    30\nvoxels");
}

// The channels: as many labels as the project has, none beyond "Ch. 1"
// without one; a channel left from a larger project resets to 0; a text
// that is no whole number, or a channel the project lacks, changes nothing.
// The models' group offers both models with their two-line labels.
TEST_F(BlockSelectorToolTest, ChannelsModelsAndTextsThatAreNoNumber) {
  Hand& hand = MakeHand(true);
  VF::GUI::RadioButton* models = Radio(hand.Find("ml_model_radio_button"));
  ASSERT_NE(models, nullptr);
  ASSERT_EQ(models->GetOptionCount(), 2);
  EXPECT_EQ(OptionLabel(models, 0), "<b>Cellpose-SAM:</b>\nUse it to annotate cell bodies");
  EXPECT_EQ(OptionLabel(models, 1), "<b>TotalSegmentator:</b>\nSegment organs from CT scan data");
  VF::GUI::RadioButton* channels = Radio(hand.Find("inference_channels_radio_button"));
  ASSERT_NE(channels, nullptr);
  EXPECT_EQ(channels->GetOptionCount(), 1);
  EXPECT_EQ(OptionLabel(channels, 0), "Ch. 1");

  // "select_ml_model" works without a project, nothing else does.
  hand.Send("select_ml_model", "1");
  EXPECT_EQ(hand.menu->mlModel, 1);
  for (const char* text : {"", "x", "1x", " 0", "0.5", "7", "-1"}) {
    SCOPED_TRACE(std::string("model text \"") + text + "\"");
    hand.Send("select_ml_model", text);
    EXPECT_EQ(hand.menu->mlModel, 1);
  }
  hand.Send("select_all");
  EXPECT_EQ(Hud().GetText(), "Please open a project");

  ASSERT_NE(OpenStandIn(8, 1, glm::vec3(0.0f), glm::vec3(64.0f), Placement{}, glm::vec3(1.0f), 3), nullptr);
  hand.Send("select_inference_channel", "2");
  EXPECT_EQ(hand.menu->inferenceChannel, 2);
  for (const char* text : {"", "two", "3", "-1", "1 "}) {
    SCOPED_TRACE(std::string("channel text \"") + text + "\"");
    hand.Send("select_inference_channel", text);
    EXPECT_EQ(hand.menu->inferenceChannel, 2);
  }
  hand.Rebuild();
  channels = Radio(hand.Find("inference_channels_radio_button"));
  ASSERT_EQ(channels->GetOptionCount(), 3);
  EXPECT_EQ(OptionLabel(channels, 2), "Ch. 3");
  EXPECT_EQ(hand.menu->mlModel, 0) << "a rebuilt panel starts at Cellpose-SAM";

  hand.menu->inferenceChannel = 3;
  hand.menu->Update(0.016f);
  EXPECT_EQ(hand.menu->inferenceChannel, 0);

  // Selecting and unselecting every block.
  BlockSelector& blocks = *m_core->GetCurrentProject()->GetBlockSelector();
  hand.Send("select_all");
  EXPECT_EQ(blocks.GetSelectedNodeIDs().size(), 8u);
  EXPECT_TRUE(blocks.IsShown());
  hand.Send("unselect_all");
  EXPECT_TRUE(blocks.GetSelectedNodeIDs().empty());
  EXPECT_FALSE(blocks.IsShown());
}

// ---- Cellpose-SAM ----

// Without a marked block the start shows the message and nothing else.
// With one it turns VR off, readies the renderer and the region of
// interest, and its frame-thread job (through a worker) reloads the masks,
// puts the box on the first marked block (the model's block box, for K = 8
// and K = 4), fixes the level at 0, marks both ROI menus and emits
// "show_mask_octree" (checked, -999.9) to the menu state machine's events.
TEST_F(BlockSelectorToolTest, CellposeStartAndItsJobOnTheFirstMarkedBlock) {
  struct Case {
    const char* name;
    int k;
    int level;
    glm::ivec3 brick;
  };
  const Case cases[] = {{"octree level 2", 8, 2, {3, 1, 2}}, {"K = 4 level 2", 4, 2, {2, 3, 0}},
                        {"octree level 0", 8, 0, {0, 0, 0}}};
  const glm::vec3 boxMin(-8.0f, 4.0f, 0.0f);
  const glm::vec3 boxMax(56.0f, 36.0f, 16.0f);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    m_hands.clear();
    VoxelProject* project = OpenStandIn(c.k, 3, boxMin, boxMax, Placement{});
    ASSERT_NE(project, nullptr);
    BlockSelector& blocks = *project->GetBlockSelector();
    blocks.SetLevel(c.level);
    Hand& hand = MakeHand(true);
    m_core->GetVRSelector()->SetState(1);

    hand.Send("do_inference");
    EXPECT_EQ(Hud().GetText(), "Please use block selector tool to select inference area.");
    EXPECT_EQ(m_core->GetVRSelector()->GetCurrentState(), 1) << "VR stays on without a selection";

    // Two blocks: the lower node id is the one the job takes.
    const glm::vec3 size = (boxMax - boxMin) / glm::vec3(1 << c.level, 1 << c.level, c.k == 8 ? 1 << c.level : 1);
    blocks.HandlePoint(boxMin + (glm::vec3(c.brick) + 0.5f) * size, BlockSelector::k_select);
    blocks.HandlePoint(boxMax - 0.5f * size, BlockSelector::k_select);
    const std::vector<std::int64_t> ids = blocks.GetSelectedNodeIDs();
    ASSERT_FALSE(ids.empty());

    ActionRecorder shown(m_core->GetMenuStateMachine()->GetEventManager());
    shown.Watch("show_mask_octree");
    Hud().DisplayText("", 10, 1);
    hand.Send("do_inference");
    EXPECT_EQ(m_core->GetVRSelector()->GetCurrentState(), 0) << "VR is switched off";
    ROIManager* roi = project->GetROIManager();
    ASSERT_NE(roi, nullptr);
    EXPECT_TRUE(roi->GetIsRoiDrawn());
    EXPECT_EQ(roi->GetMaskEditMode(), 0);
    EXPECT_TRUE(roi->GetEnableResizingForMaskOctree());
    EXPECT_TRUE(roi->GetLocked());
    const std::shared_ptr<DenseVoxelRenderer> dvr = project->GetDVR().lock();
    ASSERT_NE(dvr, nullptr);
    EXPECT_TRUE(dvr->GetMaskOctreePreview());
    EXPECT_TRUE(shown.seen.empty()) << "the job runs on a later frame";

    roi->SetAreMenusDirty({false, false});
    for (int i = 0; i < 250 && shown.seen.empty(); ++i) Pump();
    ASSERT_EQ(shown.seen.size(), 1u) << "the job did not run";
    EXPECT_TRUE(shown.seen[0].checked);
    EXPECT_FLOAT_EQ(shown.seen[0].value, -999.9f);

    Json::Value request(Json::objectValue);
    request["k"] = c.k;
    request["level"] = c.level;
    request["box"].append(Vec(boxMin));
    request["box"].append(Vec(boxMax));
    request["id"] = static_cast<Json::Int64>(ids.front());
    const Json::Value want = Model("blockbox", request);
    EXPECT_EQ(glm::ivec3(want["position"][0].asInt(), want["position"][1].asInt(), want["position"][2].asInt()),
              c.brick);
    EXPECT_LT(glm::length(roi->GetMin() - VecOf3(want["lower"])), 1e-4f);
    EXPECT_LT(glm::length(roi->GetMax() - VecOf3(want["upper"])), 1e-4f);
    EXPECT_EQ(project->GetOctree()->GetResolutionMode(), 1);
    EXPECT_EQ(project->GetOctree()->GetFixedLevel(), 0);
    EXPECT_EQ(roi->GetAreMenusDirty(), std::make_pair(true, true));
    EXPECT_TRUE(dvr->IsMaskUpdatePending());
    // The worker let go once the job was done: the pool drains.
    TaskManager::GetInstance()->WaitForAll();
  }
}

// The selection still flagged after its last block was unmarked (its
// outline has not run yet): the start goes ahead, and the job finds no
// block, shows the no-selection message and changes nothing of the box,
// the octree or the menus.
TEST_F(BlockSelectorToolTest, TheJobWithoutAFirstBlockChangesNothing) {
  VoxelProject* project = OpenStandIn(8, 2, glm::vec3(0.0f), glm::vec3(64.0f), Placement{});
  ASSERT_NE(project, nullptr);
  BlockSelector& blocks = *project->GetBlockSelector();
  blocks.SetLevel(1);
  blocks.HandlePoint(glm::vec3(10.0f), BlockSelector::k_select);
  blocks.HandlePoint(glm::vec3(10.0f), BlockSelector::k_unselect);
  ASSERT_TRUE(blocks.IsShown());
  ASSERT_TRUE(blocks.GetSelectedNodeIDs().empty());
  Hand& hand = MakeHand(true);
  ROIManager* roi = project->GetROIManager();
  const glm::vec3 min = roi->GetMin();
  const glm::vec3 max = roi->GetMax();
  const int mode = project->GetOctree()->GetResolutionMode();
  roi->SetAreMenusDirty({false, false});
  ActionRecorder shown(m_core->GetMenuStateMachine()->GetEventManager());
  shown.Watch("show_mask_octree");
  hand.Send("do_inference");
  Hud().DisplayText("", 10, 1);
  for (int i = 0; i < 25; ++i) Pump();
  TaskManager::GetInstance()->WaitForAll();
  EXPECT_EQ(Hud().GetText(), "Please use block selector tool to select inference area.");
  EXPECT_TRUE(shown.seen.empty());
  EXPECT_EQ(roi->GetMin(), min);
  EXPECT_EQ(roi->GetMax(), max);
  EXPECT_EQ(project->GetOctree()->GetResolutionMode(), mode);
  EXPECT_EQ(roi->GetAreMenusDirty(), std::make_pair(false, false));
}

// ---- TotalSegmentator ----

// A project whose affine's first column is zero shows the error and runs
// nothing.
TEST_F(BlockSelectorToolTest, TotalSegmentatorWithoutMetadataRunsNothing) {
  VoxelProject* project = OpenConverted();
  ASSERT_NE(project, nullptr);
  glm::mat4 affine(1.0f);
  affine[0] = glm::vec4(0.0f);
  project->GetProjectFile().SaveNIfTIAffine(affine);
  WriteScript(0);
  Hand& hand = MakeHand(true);
  hand.Send("select_ml_model", "1");
  TestSupport::LogCapture log;
  hand.Send("do_inference");
  EXPECT_FALSE(BlockSelectorToolMenuHandler::IsTotalSegmentatorRunning());
  EXPECT_EQ(log.Count("Unfortunately we don't have enough metadata to apply totalsegmentator to this project. "
                      "Please recreate a Voxmira project from the original DICOM files, and then try "
                      "totalSegmentator again on that project."),
            1u)
      << log.Text();
  for (int i = 0; i < 10; ++i) Pump();
  EXPECT_FALSE(fs::exists(m_dir / "argv.json")) << "the script ran";
  EXPECT_EQ(m_core->GetCurrentProject(), project) << "the project stays open";
}

// A run: the results folder of the program-data location emptied and
// filled with the channel's TIFF planes (tifffile reads them equal to
// numpy's planes of the ramp), the script given the affine column by
// column and the intensity parameters as an argument vector, the project
// closed, and at the end the success or failure text and
// "dense_voxel_action" with the project's path. A second start while the
// run works does nothing, also from a rebuilt panel and the other hand.
TEST_F(BlockSelectorToolTest, TotalSegmentatorRunsTheScriptOnTheExportedPlanes) {
  struct Case {
    const char* name;
    int status;
    const char* message;
  };
  const Case cases[] = {
      {"success", 0, "TotalSegmentator has created masks for your data!"},
      {"failure", 3, "TotalSegmentator has failed to create masks for your data. Please contact us for support."},
  };
  const fs::path results(VF::FileSystem::GetAbsolutePath("totalSegmentatorResults", VF::Location::ProgramData));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    m_hands.clear();
    // Left over from an earlier run: removed before the export.
    fs::create_directories(results / "old");
    TestSupport::WriteFileBytes(results / "old" / "stale.tiff", "x");
    VoxelProject* project = OpenConverted();
    ASSERT_NE(project, nullptr);
    glm::mat4 affine(0.0f);
    for (int column = 0; column < 4; ++column)
      for (int row = 0; row < 4; ++row) affine[column][row] = static_cast<float>(column * 4 + row) - 2.5f;
    project->GetProjectFile().SaveNIfTIAffine(affine);
    project->GetProjectFile().SaveDCMBiasAndScale(glm::vec4(-1024.0f, 1.0f, 16.0f, 0.25f));
    const std::string path = project->GetProjectFile().GetPathToVxgFile().string();
    WriteScript(c.status, /*waitForRelease=*/true);
    Hand& right = MakeHand(true);
    Hand& left = MakeHand(false);
    right.Send("select_ml_model", "1");
    left.Send("select_ml_model", "1");
    ActionRecorder reopened(m_core->GetEventManager());
    reopened.Watch("dense_voxel_action");

    right.Send("do_inference");
    ASSERT_TRUE(BlockSelectorToolMenuHandler::IsTotalSegmentatorRunning());
    EXPECT_EQ(Hud().GetText().find("We are creating masks"), 0u) << Hud().GetText();
    for (int i = 0; i < 1500 && !fs::exists(m_dir / "argv.json"); ++i) Pump();
    ASSERT_TRUE(fs::exists(m_dir / "argv.json")) << "the script did not start";
    // Another start while the script works: from the other hand, and from
    // a rebuilt panel, whose model is chosen again.
    fs::remove(m_dir / "argv.json");
    left.Send("do_inference");
    right.Rebuild();
    right.Send("select_ml_model", "1");
    right.Send("do_inference");
    EXPECT_TRUE(fs::exists(results / "Image")) << "a second start emptied the results folder";
    // The project is closed: its mask file is as it will stay unless the
    // run replaces it.
    const fs::path mask = CTScanOrganSegmenter::MaskFileOf(path);
    const std::string maskBefore = fs::exists(mask) ? TestSupport::ReadFileBytes(mask) : "none";

    TestSupport::WriteFileBytes(m_dir / "release", "");
    ASSERT_TRUE(PumpUntilRunEnds());
    for (int i = 0; i < 10; ++i) Pump();
    EXPECT_FALSE(fs::exists(m_dir / "argv.json")) << "a second run started";
    EXPECT_EQ(Unwrapped(Hud().GetText()), c.message);
    ASSERT_EQ(reopened.seen.size(), 1u);
    EXPECT_EQ(reopened.seen[0].argument, path);
    if (c.status == 0) {
      // The labels the script left are the mask file, every level of it.
      std::string verdict;
      TestSupport::RunCommand(std::string(VOXMIRA_PYTHON) + " " + VOXMIRA_SOURCE_DIR +
                                  "/tests/foundation/voxels/scripts/conversion_oracle.py check " +
                                  TestSupport::ShellQuote(mask.string()) + " " +
                                  TestSupport::ShellQuote("tiff:" + CTScanOrganSegmenter::ResultPath().string()) +
                                  " --mask 2>&1",
                              &verdict);
      EXPECT_EQ(verdict.rfind("ok ", 0), 0u) << verdict;
      // Reopened, the project's mask as the mask extractor reads it back at
      // full resolution is the labels, voxel for voxel.
      m_core->CloseProjects();
      auto* reopenedProject = new VoxelProject(m_core.get());
      reopenedProject->Init();
      ASSERT_TRUE(reopenedProject->OpenProjectFile(path.c_str(), false));
      m_core->SetProject(reopenedProject);
      reopenedProject->SetIsCurrent(true);
      ProjectIO::Project file = reopenedProject->GetProjectFile();
      ASSERT_TRUE(m_core->GetMaskOctreeExtractor()->InitAsReader()) << "the mask file holds no block";
      const Raster read = m_core->GetMaskOctreeExtractor()->GetCustomBlock(
          file, 0, file.GetPyramidHeight(), glm::vec3(0.0f), glm::vec3(static_cast<float>(ConvertedVolume::k_side)));
      ASSERT_EQ(read.GetSize(), glm::ivec3(ConvertedVolume::k_side));
      const fs::path raw = m_dir / "readback.raw";
      std::string dense;
      for (int z = 0; z < read.GetSize().z; ++z)
        for (int y = 0; y < read.GetSize().y; ++y)
          dense.append(reinterpret_cast<const char*>(read.GetScanLinePtr(y, z)), read.GetScanLineSize());
      TestSupport::WriteFileBytes(raw, dense);
      std::string compared;
      TestSupport::RunCommand(std::string(VOXMIRA_PYTHON) + " -c " +
                                  TestSupport::ShellQuote(
                                      "import sys, numpy, tifffile\n"
                                      "labels = tifffile.imread(sys.argv[1])\n"
                                      "read = numpy.fromfile(sys.argv[2], numpy.uint16).reshape(labels.shape)\n"
                                      "print(int((labels != read).sum()), int(numpy.unique(labels).size))") +
                                  " " + TestSupport::ShellQuote(CTScanOrganSegmenter::ResultPath().string()) + " " +
                                  TestSupport::ShellQuote(raw.string()) + " 2>&1",
                              &compared);
      EXPECT_EQ(compared, "0 8\n") << "voxels that differ, labels";
    } else {
      EXPECT_EQ(fs::exists(mask) ? TestSupport::ReadFileBytes(mask) : "none", maskBefore);
    }

    EXPECT_FALSE(fs::exists(results / "old")) << "the folder was not emptied first";
    Json::Value request(Json::objectValue);
    request["folder"] = (results / "Image").string();
    request["side"] = ConvertedVolume::k_side;
    request["step"] = 7;
    request["wrap"] = 4000;
    const Json::Value planes = Model("planes", request);
    ASSERT_EQ(planes["files"].size(), static_cast<Json::ArrayIndex>(ConvertedVolume::k_side));
    for (Json::ArrayIndex i = 0; i < planes["equal"].size(); ++i) {
      EXPECT_TRUE(planes["equal"][i].asBool()) << planes["files"][i].asString();
      EXPECT_EQ(planes["dtype"][i].asString(), "uint16");
    }
  }
}

// A program-data folder that cannot hold the results (here a file stands
// where the folder should be): the user reads why, nothing runs and the
// project stays open.
TEST_F(BlockSelectorToolTest, AResultsFolderThatCannotBeMadeIsReported) {
  const fs::path results(VF::FileSystem::GetAbsolutePath("totalSegmentatorResults", VF::Location::ProgramData));
  const fs::path root = results.parent_path();
  VoxelProject* project = OpenConverted();
  ASSERT_NE(project, nullptr);
  project->GetProjectFile().SaveNIfTIAffine(glm::mat4(1.0f));
  WriteScript(0);
  fs::remove_all(root);
  fs::create_directories(root.parent_path());
  TestSupport::WriteFileBytes(root, "not a folder");
  Hand& hand = MakeHand(true);
  hand.Send("select_ml_model", "1");
  TestSupport::LogCapture log;
  hand.Send("do_inference");
  const std::string shown = Unwrapped(Hud().GetText());
  fs::remove(root);
  EXPECT_FALSE(BlockSelectorToolMenuHandler::IsTotalSegmentatorRunning());
  // The panel's text is wrapped (long words hyphenated); the log line
  // holds the path and the system's reason as they are.
  EXPECT_EQ(shown.find("TotalSegmentator cannot write its results into "), 0u) << shown;
  EXPECT_NE(shown.find("Not a directory"), std::string::npos) << shown;
  EXPECT_EQ(log.Count("TotalSegmentator: the results folder " + results.string() + " cannot be made: Not a directory"),
            1u)
      << log.Text();
  for (int i = 0; i < 10; ++i) Pump();
  EXPECT_FALSE(fs::exists(m_dir / "argv.json")) << "the script ran";
  EXPECT_EQ(m_core->GetCurrentProject(), project) << "the project was closed";
}

// The argument vector the script receives: the script's path, "--a00" to
// "--a33" column by column with "%f", "--bias", "--scale",
// "--bitsPerPixel", "--vxgBias" and "--pyLocation"; a path with a space and
// shell characters arrives as one argument.
TEST_F(BlockSelectorToolTest, TheScriptsArgumentVector) {
  const fs::path folder = m_dir / "a dir; $(touch pwned) 'q'";
  fs::create_directories(folder);
  m_script = folder / "segment.py";
  CTScanOrganSegmenter::SetScriptPath(m_script.string());
  WriteScript(0);
  glm::mat4 affine(0.0f);
  for (int column = 0; column < 4; ++column)
    for (int row = 0; row < 4; ++row) affine[column][row] = 0.5f * static_cast<float>(column * 10 + row);
  CTScanOrganSegmenter segmenter;
  EXPECT_TRUE(segmenter.CreateTotalSegmentatorMask(m_dir / "liver.vxg", affine, glm::vec4(-1024, 1, 16, 0)));
  const Json::Value argv = TestSupport::ParseJson(TestSupport::ReadFileBytes(folder / "argv.json"));
  ASSERT_EQ(argv.size(), 1u + 32u + 8u + 2u);
  EXPECT_EQ(argv[0].asString(), m_script.string());
  Json::ArrayIndex i = 1;
  for (int column = 0; column < 4; ++column)
    for (int row = 0; row < 4; ++row) {
      EXPECT_EQ(argv[i++].asString(), "--a" + std::to_string(column) + std::to_string(row));
      char text[32];
      std::snprintf(text, sizeof text, "%f", 0.5 * (column * 10 + row));
      EXPECT_EQ(argv[i++].asString(), text);
    }
  const std::string tail[] = {"--bias",   "-1024.000000", "--scale", "1.000000",     "--bitsPerPixel",
                               "16.000000", "--vxgBias",   "0.000000", "--pyLocation", GetPythonHome().string()};
  for (const std::string& word : tail) EXPECT_EQ(argv[i++].asString(), word);
  EXPECT_FALSE(fs::exists(m_dir / "pwned")) << "the arguments went through a shell";
  EXPECT_FALSE(fs::exists(fs::current_path() / "pwned")) << "the arguments went through a shell";
}

// The shipped stand-in script accepts what the engine passes but leaves no
// label volume: the run fails as every run without a result does; a
// script that is not there fails too, saying why.
TEST_F(BlockSelectorToolTest, TheShippedStandInScript) {
  const std::string shipped = std::string(VOXMIRA_SOURCE_DIR) + "/scripts/totalSegmentatorRunner/" +
                              CTScanOrganSegmenter::k_scriptName;
  CTScanOrganSegmenter::SetScriptPath(shipped);
  CTScanOrganSegmenter segmenter;
  TestSupport::MessageBoxRecorder boxes;
  TestSupport::LogCapture log;
  EXPECT_FALSE(segmenter.CreateTotalSegmentatorMask(m_dir / "ct.vxg", glm::mat4(1.0f), glm::vec4(0, 1, 16, 0)));
  EXPECT_EQ(log.Count("E: Organ segmentation: the script wrote no result: "), 1u) << log.Text();
  EXPECT_FALSE(fs::exists(m_dir / "ct.vxk"));
  CTScanOrganSegmenter::SetScriptPath((m_dir / "missing.py").string());
  log.Clear();
  EXPECT_FALSE(segmenter.CreateTotalSegmentatorMask(m_dir / "ct.vxg", glm::mat4(1.0f), glm::vec4(0)));
  EXPECT_EQ(log.Count("missing.py could not be opened"), 1u) << log.Text();
  EXPECT_EQ(boxes.Texts(), (std::vector<std::string>{"Inference failed\n", "Inference failed\n"}));
}

}  // namespace

// The settings menu's Audio tab on a full Core: the device lists built from
// scripted OpenAL devices (shown names against Python's re in
// scripts/configmenu_audio_names.py, the argument, name, place and
// highlight of every row), the polling that rebuilds a list within 0.2 s of
// frames when the devices change and only then, choosing a device (config.xml
// read by Python) and a device that does not open, a row pressed on the
// laid-out screen, the level bars, the volume slider, the test tone and
// spatial audio; device names of 10,000 bytes, with markup characters or
// line breaks, and hundreds of devices; the device-name rule against
// std::regex on every short name; the menu leaving with its rows
// subscribed (AddressSanitizer).
#include <algorithm>
#include <cmath>
#include <filesystem>
#include <regex>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <json/json.h>

#include "audio/audiodeviceselector.h"
#include "audio/audioscene.h"
#include "configmenutest.h"
#include "core/core.h"
#include "hud/hud.h"
#include "menuscreentest.h"
#include "misc/coretrace.h"
#include "narration/narrationplayer.h"
#include "support/jsontext.h"
#include "support/scriptedalc.h"
#include "support/testfiles.h"
#include "vfframework/vfgui/vfguibutton.h"
#include "vfframework/vfgui/vfguiscrollwindow.h"
#include "vfframework/vftextengine/textengine.h"

namespace {

namespace fs = std::filesystem;
using Strings = std::vector<std::string>;
using VF::GUI::Element;

constexpr int k_nameRoom = 1000;
const std::string k_lookAlike = "\xE2\x80\xB9";

struct Row {
  std::string argument;
  std::string shown;
  std::string rootName;
  float top = -1.0f;
  bool highlighted = false;
  Element* item = nullptr;
  Element* root = nullptr;
};

class ConfigMenuAudioTest : public ConfigMenuTest {
 protected:
  // In place before the Core: its selector opens these devices.
  TestSupport::ScriptedAlcScope m_alc;

  void SetUp() override {
    ConfigMenuTest::SetUp();
    if (HasFatalFailure()) return;
    m_settings.SetString("defaultAudioInput", ConfigManager::GetStringVariable("defaultAudioInput"));
    m_settings.SetString("defaultAudioOutput", ConfigManager::GetStringVariable("defaultAudioOutput"));
    m_settings.SetBool("useSpatialAudio", ConfigManager::GetBoolVariable("useSpatialAudio"));
    m_settings.SetFloat("globalAudioGain", ConfigManager::GetFloatVariable("globalAudioGain"));
  }

  AudioScene& Audio() { return *m_core->GetAudioScene(); }
  AudioDeviceSelector& Selector() { return *Audio().GetDeviceSelector(); }
  void Opens(bool input, bool opens) {
    if (input) {
      m_alc->inputOpens = opens;
    } else {
      m_alc->outputOpens = opens;
    }
  }

  // The menu on its Audio tab with the lists built by the first poll.
  void OpenAudioTab() {
    PushMenu();
    Send("button_audioTab");
    ASSERT_EQ(m_menu->GetCurrentTab(), 3);
    Tick(0.25f);
  }
  void Tick(float dt) {
    TaskManager::GetInstance()->WaitForAll();
    TaskManager::GetInstance()->ProcessCallbacks();
    m_machine->OnTick(dt);
  }
  // In the list lent to the screen while the tab is shown, else at home.
  Element* InTab(const std::string& name) const {
    if (Element* shown = Find(name)) return shown;
    return VF::GUI::FindChild(m_menu->GetTabDocument(3), name);
  }
  Element* Container(bool input) const {
    return InTab(input ? "audio_input_list_container" : "audio_output_list_container");
  }
  std::vector<Row> Rows(bool input) const {
    std::vector<Row> rows;
    Element* container = Container(input);
    EXPECT_NE(container, nullptr);
    if (container == nullptr) return rows;
    for (const std::unique_ptr<Element>& child : container->m_children) {
      Row row;
      row.item = child.get();
      for (const VF::GUI::LayoutValue& value : child->m_layout)
        if (value.side == VF::GUI::LayoutSide::Top && value.unit == VF::GUI::LayoutUnit::Pt) row.top = value.value;
      // The row's button is its only direct child.
      if (!child->m_children.empty()) {
        Element* root = child->m_children.front().get();
        row.root = root;
        row.rootName = root->GetName();
        if (auto* button = dynamic_cast<VF::GUI::PointerElement*>(root)) row.argument = button->m_argument;
        row.highlighted = HasColour(root, "Button");
        EXPECT_TRUE(row.highlighted || HasColour(root, "Transparent")) << row.rootName;
        if (auto* label = dynamic_cast<VF::GUI::Label*>(root->FindChild("item_name"))) row.shown = label->GetText();
      }
      rows.push_back(row);
    }
    return rows;
  }
  // Python's shown names for each name: {"input": [...], "output": [...]}.
  Json::Value PythonNames(const Strings& names) const {
    Json::Value list(Json::arrayValue);
    for (const std::string& name : names) list.append(name);
    const fs::path file = m_dir / "names.json";
    TestSupport::WriteFileBytes(file, TestSupport::CompactJson(list));
    std::string output;
    EXPECT_EQ(TestSupport::RunCommand(std::string(VOXMIRA_PYTHON) + " " +
                                          TestSupport::ShellQuote(std::string(VOXMIRA_TEST_SCRIPTS_DIR) +
                                                                  "/configmenu_audio_names.py") +
                                          " " + TestSupport::ShellQuote(file.string()),
                                      &output),
              0)
        << output;
    return TestSupport::ParseJson(output);
  }
  // A mark on every row now in the list: a rebuild makes new rows without it.
  void MarkRows(bool input) {
    for (const std::unique_ptr<Element>& child : Container(input)->m_children) child->m_selected = true;
  }
  bool RowsKept(bool input) {
    const auto& children = Container(input)->m_children;
    return !children.empty() &&
           std::all_of(children.begin(), children.end(), [](const auto& child) { return child->m_selected; });
  }
  float BarHeight(int bar) const {
    Element* element = InTab("input" + std::to_string(bar));
    EXPECT_NE(element, nullptr);
    if (element == nullptr) return -1.0f;
    for (const VF::GUI::LayoutValue& value : element->m_layout)
      if (value.side == VF::GUI::LayoutSide::Height && value.unit == VF::GUI::LayoutUnit::Rel) return value.value;
    return -1.0f;
  }
  static Strings TraceFrom(std::size_t from, const std::string& prefix) {
    const Strings all = ShellTrace::Entries();
    Strings found;
    for (std::size_t i = from; i < all.size(); ++i)
      if (all[i].rfind(prefix, 0) == 0) found.push_back(all[i]);
    return found;
  }
  static std::size_t VolumeCallbacks(const NarrationPlayer& narration) {
    const Strings& calls = narration.GetCalls();
    return static_cast<std::size_t>(std::count(calls.begin(), calls.end(), "PerformVolumeCallback"));
  }
};

// Both lists as the stand-in selector has them, every row checked against
// Python's reading of the two patterns.
TEST_F(ConfigMenuAudioTest, TheListsShowEveryDeviceWithItsShownNameAndTheCurrentOneHighlighted) {
  const Strings names = {
      "Microphone (USB Audio)",      // a parenthesised end: the text inside
      "Built-in microphone",         // no "(": the whole name in both lists
      "Speakers (Realtek",           // "(" without ")": the rest for inputs, empty for outputs
      "Headset (Jabra) (2)",         // greedy: from the first "(" to the last ")"
      "Line in (front) panel",       // ")" inside: inputs keep the tail, outputs stop at ")"
      "Monitor (<b>HDMI</b>)",       // markup is shown as text
      "()",                          // an empty part
      "Ecouteurs (\xC3\xA9t\xC3\xA9)",  // UTF-8 inside
  };
  m_alc->inputNames = names;
  m_alc->outputNames = names;
  m_alc->currentInput = names[3];
  m_alc->currentOutput = names[5];
  OpenAudioTab();
  const Json::Value expected = PythonNames(names);
  ASSERT_TRUE(expected.isObject());
  for (const bool input : {true, false}) {
    SCOPED_TRACE(input ? "input" : "output");
    const std::vector<Row> rows = Rows(input);
    ASSERT_EQ(rows.size(), names.size());
    const Json::Value& shown = expected[input ? "input" : "output"];
    for (std::size_t i = 0; i < names.size(); ++i) {
      SCOPED_TRACE(names[i]);
      EXPECT_EQ(rows[i].argument, names[i]);
      EXPECT_EQ(rows[i].rootName, "item_root_" + names[i]);
      EXPECT_EQ(rows[i].shown, shown[static_cast<Json::ArrayIndex>(i)].asString());
      EXPECT_EQ(rows[i].shown.find('<'), std::string::npos);
      EXPECT_FLOAT_EQ(rows[i].top, 80.0f * static_cast<float>(i));
      EXPECT_EQ(rows[i].highlighted, i == (input ? 3u : 5u));
      // The row sends its own list's choice.
      auto* button = dynamic_cast<VF::GUI::PointerElement*>(rows[i].root);
      ASSERT_NE(button, nullptr);
      EXPECT_EQ(button->m_action, input ? "select_audio_input" : "select_audio_output");
    }
    auto* scroll = dynamic_cast<VF::GUI::ScrollWindow*>(Container(input));
    ASSERT_NE(scroll, nullptr);
    EXPECT_FLOAT_EQ(scroll->GetScrollLength(), 90.0f * static_cast<float>(names.size()));
    EXPECT_FLOAT_EQ(scroll->GetSnapStep(), 90.0f);
  }
  // The rule's own cases, spelled out beside Python's answer.
  const std::vector<Row> inputs = Rows(true);
  const std::vector<Row> outputs = Rows(false);
  EXPECT_EQ(inputs[0].shown, "USB Audio");
  EXPECT_EQ(inputs[1].shown, "Built-in microphone");
  EXPECT_EQ(inputs[2].shown, "Realtek");
  EXPECT_EQ(outputs[1].shown, "Built-in microphone");
  EXPECT_EQ(outputs[2].shown, "");
  EXPECT_EQ(outputs[5].shown, k_lookAlike + "b>HDMI" + k_lookAlike + "/b>");
}

// The lists wait for the first poll, 0.2 s after the tab is entered, and
// are built only while the Audio tab is shown.
TEST_F(ConfigMenuAudioTest, TheListsAreBuiltAtTheFirstPollOfTheShownTabOnly) {
  m_alc->inputNames = {"Mic (A)"};
  m_alc->outputNames = {"Out (A)", "Out (B)"};
  PushMenu();
  m_menu->RebuildAudioInputList();
  m_menu->RebuildAudioOutputList();
  EXPECT_TRUE(Container(true)->m_children.empty());
  EXPECT_TRUE(Container(false)->m_children.empty());
  Send("button_audioTab");
  Tick(0.15f);
  EXPECT_TRUE(Container(true)->m_children.empty());
  Tick(0.1f);
  EXPECT_EQ(Rows(true).size(), 1u);
  EXPECT_EQ(Rows(false).size(), 2u);
  // Shown elsewhere, the Audio tab's rows stay as they were.
  Send("button_generalTab");
  MarkRows(true);
  m_alc->inputNames = {"Mic (A)", "Mic (B)"};
  for (int i = 0; i < 30; ++i) Tick(1.0f / 60.0f);
  m_menu->RebuildAudioInputList();
  EXPECT_TRUE(RowsKept(true));
  EXPECT_EQ(Rows(true).size(), 1u);
  // Back on the tab: built again, with the new device.
  Send("button_audioTab");
  Tick(0.25f);
  EXPECT_EQ(Rows(true).size(), 2u);
}

// Each change of the devices, frame by frame at 60 Hz: rebuilt within 0.2 s
// of frames (and the other list left alone); no change, no rebuild.
TEST_F(ConfigMenuAudioTest, AChangeOfTheDevicesRebuildsItsListWithinTwoTenthsOfASecond) {
  m_alc->inputNames = {"Mic (A)", "Mic (B)"};
  m_alc->outputNames = {"Out (A)", "Out (B)"};
  m_alc->currentInput = "Mic (A)";
  m_alc->currentOutput = "Out (A)";
  OpenAudioTab();
  const struct {
    const char* what;
    bool input;
    std::function<void(TestSupport::ScriptedAlc&)> change;
    std::size_t rows;
    int highlighted;
  } k_cases[] = {
      {"an input plugged in", true, [](TestSupport::ScriptedAlc& s) { s.inputNames = {"Mic (A)", "Mic (B)", "Mic (C)"}; }, 3, 0},
      {"an input taken out", true, [](TestSupport::ScriptedAlc& s) { s.inputNames = {"Mic (B)", "Mic (C)"}; }, 2, -1},
      {"another current input, same count", true, [](TestSupport::ScriptedAlc& s) { s.currentInput = "Mic (C)"; }, 2, 1},
      {"an output plugged in", false, [](TestSupport::ScriptedAlc& s) { s.outputNames = {"Out (A)", "Out (B)", "Out (C)"}; }, 3, 0},
      {"another current output", false, [](TestSupport::ScriptedAlc& s) { s.currentOutput = "Out (B)"; }, 3, 1},
      {"every output gone", false, [](TestSupport::ScriptedAlc& s) { s.outputNames = {}; }, 0, -1},
  };
  for (const auto& c : k_cases) {
    SCOPED_TRACE(c.what);
    // Nothing changed: a second of frames keeps both lists.
    MarkRows(true);
    MarkRows(false);
    for (int i = 0; i < 60; ++i) Tick(1.0f / 60.0f);
    EXPECT_TRUE(RowsKept(true));
    const bool outputsBefore = !Container(false)->m_children.empty();
    if (outputsBefore) {
      EXPECT_TRUE(RowsKept(false));
    }
    c.change(*m_alc);
    // New rows carry no mark.
    const auto rebuilt = [&] {
      const auto& children = Container(c.input)->m_children;
      return children.size() == c.rows &&
             std::none_of(children.begin(), children.end(), [](const auto& e) { return e->m_selected; });
    };
    int frames = 0;
    while (!rebuilt() && frames < 60) {
      Tick(1.0f / 60.0f);
      ++frames;
    }
    // Twelve frames of 1/60 s make 0.2 s; float sums may need a thirteenth.
    EXPECT_LE(frames, 13);
    const std::vector<Row> rows = Rows(c.input);
    ASSERT_EQ(rows.size(), c.rows);
    for (std::size_t i = 0; i < rows.size(); ++i) EXPECT_EQ(rows[i].highlighted, static_cast<int>(i) == c.highlighted) << i;
    // The other list was not rebuilt.
    if (!c.input) {
      EXPECT_TRUE(RowsKept(true));
    }
    if (c.input && outputsBefore) {
      EXPECT_TRUE(RowsKept(false));
    }
  }
}

// A choice that opens is used, stored in config.xml and moves the highlight
// at the next poll; one that does not open changes nothing and says so.
TEST_F(ConfigMenuAudioTest, ChoosingADeviceStoresItOnlyWhenItOpens) {
  m_alc->inputNames = {"Mic (A)", "Mic (B)"};
  m_alc->outputNames = {"Out (A)", "Out (B)"};
  m_alc->currentInput = "Mic (A)";
  m_alc->currentOutput = "Out (A)";
  ConfigManager::SetStringVariable("defaultAudioInput", "Mic (A)");
  ConfigManager::SetStringVariable("defaultAudioOutput", "Out (A)");
  OpenAudioTab();
  const struct {
    bool input;
    const char* action;
    const char* variable;
    const char* device;
    const char* what;
  } k_cases[] = {
      {true, "select_audio_input", "defaultAudioInput", "Mic (B)", "microphone"},
      {false, "select_audio_output", "defaultAudioOutput", "Out (B)", "speakers"},
  };
  for (const auto& c : k_cases) {
    SCOPED_TRACE(c.action);
    const std::string before = Stored(c.variable);
    ASSERT_EQ(before, c.input ? "Mic (A)" : "Out (A)");
    // Refused by the device: nothing stored, nothing rebuilt, a message.
    Opens(c.input, false);
    const int changes = m_changes;
    const std::size_t trace = ShellTrace::Entries().size();
    MarkRows(c.input);
    Send(c.action, c.device);
    for (int i = 0; i < 30; ++i) Tick(1.0f / 60.0f);
    EXPECT_EQ(Stored(c.variable), before);
    EXPECT_EQ(ConfigManager::GetStringVariable(c.variable), before);
    EXPECT_EQ(m_changes, changes);
    EXPECT_TRUE(RowsKept(c.input));
    EXPECT_TRUE(Rows(c.input)[0].highlighted);
    const Strings shown = TraceFrom(trace, "HUD::DisplayText");
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(m_core->GetHUD()->GetText(), std::string("Could not open the ") + c.what + " \"" + c.device + "\".");
    // Accepted: used, stored, saved, and the highlight moves.
    Opens(c.input, true);
    Send(c.action, c.device);
    EXPECT_EQ(c.input ? Selector().GetCurrentInputDeviceName() : Selector().GetCurrentOutputDeviceName(), c.device);
    EXPECT_EQ(Stored(c.variable), c.device);
    EXPECT_EQ(m_changes, changes + 1);
    Tick(0.25f);
    EXPECT_FALSE(RowsKept(c.input));
    const std::vector<Row> rows = Rows(c.input);
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_FALSE(rows[0].highlighted);
    EXPECT_TRUE(rows[1].highlighted);
  }
  const Strings& calls = m_alc->NamedOpens();
  EXPECT_EQ(calls, (Strings{"OpenCapture(Mic (B))", "OpenCapture(Mic (B))", "OpenOutput(Out (B))",
                            "OpenOutput(Out (B))"}));
}

// The bars from the scene's input level: min(level x weight + 0.05, 1) x 100.
TEST_F(ConfigMenuAudioTest, TheLevelBarsFollowTheMicrophoneLevel) {
  OpenAudioTab();
  const struct {
    std::uint32_t level;
    float heights[5];
  } k_cases[] = {
      {1000, {35.0f, 65.0f, 95.0f, 65.0f, 35.0f}},
      {0, {5.03f, 5.06f, 5.09f, 5.06f, 5.03f}},  // silence counts as 1
      {1, {5.03f, 5.06f, 5.09f, 5.06f, 5.03f}},
      {2000, {65.0f, 100.0f, 100.0f, 100.0f, 65.0f}},
      {4000000000u, {100.0f, 100.0f, 100.0f, 100.0f, 100.0f}},
  };
  for (const auto& c : k_cases) {
    SCOPED_TRACE(c.level);
    Audio().SetInputLevel(c.level);
    // Read at the poll, not before.
    Tick(0.1f);
    Tick(0.1f);
    for (int bar = 1; bar <= 5; ++bar) EXPECT_NEAR(BarHeight(bar), c.heights[bar - 1], 1e-3f) << bar;
  }
  // Drawn: each bar stands at its height within its frame.
  Audio().SetInputLevel(1000);
  Tick(0.25f);
  MenuScreen::DrawScreen(*m_display, 0, *m_menu->GetRoot(), glm::vec4(0.0f, 0.0f, 0.0f, 1.0f));
  const float wanted[5] = {0.35f, 0.65f, 0.95f, 0.65f, 0.35f};
  for (int bar = 1; bar <= 5; ++bar) {
    Element* fill = Find("input" + std::to_string(bar));
    Element* frame = Find("input" + std::to_string(bar) + "_frame");
    ASSERT_NE(fill, nullptr);
    ASSERT_NE(frame, nullptr);
    ASSERT_GT(frame->m_halfSize.y, 0.0f);
    EXPECT_NEAR(fill->m_halfSize.y / frame->m_halfSize.y, wanted[bar - 1], 1e-3f) << bar;
  }
}

// "global_volume": the gain and "globalAudioGain" at every move, the host
// told once the slider settles; the slider shows the stored gain when the
// tab is built; the settled callback may rebuild the menu from inside the
// handler.
TEST_F(ConfigMenuAudioTest, TheVolumeSliderStoresEveryMoveAndNotifiesWhenItSettles) {
  ConfigManager::SetFloatVariable("globalAudioGain", 1.5f);
  OpenAudioTab();
  auto* slider = dynamic_cast<VF::GUI::Slider*>(Find("global_volume_slider"));
  ASSERT_NE(slider, nullptr);
  EXPECT_FLOAT_EQ(slider->GetMinimum(), 0.0f);
  EXPECT_FLOAT_EQ(slider->GetMaximum(), 4.0f);
  EXPECT_FLOAT_EQ(slider->GetValue(), 1.5f);
  NarrationPlayer& narration = *m_core->GetNarrationPlayer();
  // What the machine's volume hook does: rebuild the settings menu on top.
  int rebuilds = 0;
  narration.SetMenuVolumeCallback([this, &rebuilds] {
    if (auto* menu = dynamic_cast<ConfigMenuState*>(m_machine->GetFrontState())) {
      menu->BindEvents();
      ++rebuilds;
    }
  });
  const std::size_t callbacks = VolumeCallbacks(narration);
  const struct {
    float value;
    bool held;
    const char* stored;
    std::size_t callbacks;
  } k_moves[] = {
      {2.0f, true, "2.000000", 0}, {3.25f, true, "3.250000", 0}, {3.5f, false, "3.500000", 1},
      {0.0f, true, "0.000000", 1}, {0.0f, false, "0.000000", 2},
  };
  for (const auto& move : k_moves) {
    SCOPED_TRACE(move.value);
    Slide("global_volume", move.value, move.held);
    EXPECT_FLOAT_EQ(Audio().GetListenerGain(), move.value);
    EXPECT_EQ(Stored("globalAudioGain"), move.stored);
    EXPECT_EQ(VolumeCallbacks(narration) - callbacks, move.callbacks);
    EXPECT_EQ(rebuilds, static_cast<int>(move.callbacks));
  }
  // The rebuilt tab reads the stored gain, and still answers.
  EXPECT_FLOAT_EQ(dynamic_cast<VF::GUI::Slider*>(Find("global_volume_slider"))->GetValue(), 0.0f);
  Slide("global_volume", 1.0f, false);
  EXPECT_EQ(Stored("globalAudioGain"), "1.000000");
  narration.SetMenuVolumeCallback({});
}

TEST_F(ConfigMenuAudioTest, TheTestToneAndSpatialAudio) {
  ConfigManager::SetBoolVariable("useSpatialAudio", false);
  OpenAudioTab();
  EXPECT_FALSE(Checked("check_useSpatialAudio"));
  const std::size_t trace = ShellTrace::Entries().size();
  Send("button_audioOutputTest");
  EXPECT_EQ(TraceFrom(trace, "AudioScene::QueueTone"), Strings{"AudioScene::QueueTone(1)"});
  for (const bool on : {true, false, true}) {
    SCOPED_TRACE(on);
    const int changes = m_changes;
    Toggle("useSpatialAudio", on);
    EXPECT_EQ(Stored("useSpatialAudio"), on ? "true" : "false");
    EXPECT_EQ(m_changes, changes + 1);
  }
  // Built again, the box reads the variable.
  Send("button_audioTab");
  EXPECT_TRUE(Checked("check_useSpatialAudio"));
  // Another tab's action is not this tab's.
  Send("button_generalTab");
  const std::size_t later = ShellTrace::Entries().size();
  Send("button_audioOutputTest");
  EXPECT_EQ(TraceFrom(later, "AudioScene::QueueTone"), Strings{});
}

// A row pressed on the drawn screen chooses its device by its full name.
TEST_F(ConfigMenuAudioTest, ARowPressedOnTheScreenChoosesItsDevice) {
  m_alc->inputNames = {"Mic (A)", "Mic (B)"};
  m_alc->outputNames = {"Out (A)", "Out (B)"};
  m_alc->currentInput = "Mic (A)";
  m_alc->currentOutput = "Out (A)";
  OpenAudioTab();
  for (const bool input : {true, false}) {
    SCOPED_TRACE(input);
    // Each row in turn: a press reaches its own row only.
    for (const std::size_t pressed : {1u, 0u}) {
      SCOPED_TRACE(pressed);
      MenuScreen::DrawScreen(*m_display, 0, *m_menu->GetRoot(), glm::vec4(0.0f, 0.0f, 0.0f, 1.0f));
      const std::vector<Row> rows = Rows(input);
      ASSERT_EQ(rows.size(), 2u);
      ASSERT_GT(rows[pressed].root->m_halfSize.x, 0.0f);
      const std::size_t calls = m_alc->NamedOpens().size();
      PointerAt(rows[pressed].root->m_centre);
      Button(true);
      Button(false);
      const std::string device = (input ? "Mic (" : "Out (") + std::string(pressed == 0 ? "A" : "B") + ")";
      EXPECT_EQ(m_alc->NamedOpens().size(), calls + 1);
      EXPECT_EQ(input ? Selector().GetCurrentInputDeviceName() : Selector().GetCurrentOutputDeviceName(), device);
      EXPECT_EQ(Stored(input ? "defaultAudioInput" : "defaultAudioOutput"), device);
      Tick(0.25f);
      EXPECT_TRUE(Rows(input)[pressed].highlighted);
      EXPECT_FALSE(Rows(input)[1 - pressed].highlighted);
    }
  }
}

// Hundreds of devices with names of 10,000 bytes, markup and line breaks:
// every row is built, its label is one bounded line of plain text cut by
// whole code points, and the full name still chooses the device.
TEST_F(ConfigMenuAudioTest, HugeNamesMarkupAndHundredsOfDevices) {
  Strings names;
  for (int i = 0; i < 300; ++i) {
    std::string name = "Device " + std::to_string(i) + " (";
    if (i % 3 == 0) {
      while (name.size() < 10000) name += "<b>loud</b> \xE2\x82\xAC ";
    } else if (i % 3 == 1) {
      name += "<c#ff0000ff>red";
    } else {
      name += "two\nlines";
    }
    name += ")";
    names.push_back(name);
  }
  m_alc->inputNames = names;
  m_alc->outputNames = names;
  m_alc->currentInput = names[3];
  OpenAudioTab();
  TextEngine& engine = TextEngine::GetInstance();
  for (const bool input : {true, false}) {
    SCOPED_TRACE(input);
    const std::vector<Row> rows = Rows(input);
    ASSERT_EQ(rows.size(), names.size());
    for (std::size_t i = 0; i < rows.size(); ++i) {
      SCOPED_TRACE(i);
      EXPECT_EQ(rows[i].argument, names[i]);
      const std::string& shown = rows[i].shown;
      EXPECT_EQ(shown.find('<'), std::string::npos);
      auto* label = dynamic_cast<VF::GUI::Label*>(rows[i].root->FindChild("item_name"));
      ASSERT_NE(label, nullptr);
      // The kept text is under the room; "..." adds its own width.
      EXPECT_LT(engine.MeasureText(shown, label->m_colour, label->m_fontStyle).x,
                k_nameRoom + engine.MeasureText("...", label->m_colour, label->m_fontStyle).x);
      if (i % 3 == 0) {
        ASSERT_GE(shown.size(), 3u);
        EXPECT_EQ(shown.substr(shown.size() - 3), "...");
        // Cut between whole code points: the kept text is valid UTF-8
        // ending on a complete character.
        const std::string kept = shown.substr(0, shown.size() - 3);
        std::size_t at = 0;
        while (at < kept.size()) {
          const auto lead = static_cast<unsigned char>(kept[at]);
          const std::size_t length = lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
          ASSERT_LE(at + length, kept.size()) << "a cut code point";
          at += length;
        }
      } else if (i % 3 == 1) {
        EXPECT_EQ(shown, k_lookAlike + "c#ff0000ff>red");
      } else {
        // "." stops at the line break: inputs show the first line, outputs
        // find no ")" on it.
        EXPECT_EQ(shown, input ? "two" : "");
      }
    }
  }
  // A refused device is named in one bounded line of plain text.
  Opens(true, false);
  const int hudStyle = engine.GetFontStyle("MediumLarge");
  for (const std::size_t refused : {0u, 1u, 2u}) {
    SCOPED_TRACE(refused);
    Send("select_audio_input", names[refused]);
    const std::string text = m_core->GetHUD()->GetText();
    EXPECT_EQ(text.find('\n'), std::string::npos);
    EXPECT_EQ(text.find('<'), std::string::npos);
    EXPECT_EQ(text.rfind("Could not open the microphone \"Device " + std::to_string(refused) + " (", 0), 0u) << text;
    EXPECT_LT(text.size(), 400u);
    if (refused == 2) {
      EXPECT_EQ(text, "Could not open the microphone \"Device 2 (two lines)\".");
    }
    EXPECT_LT(engine.MeasureText(text, glm::ivec4(255), hudStyle).x, 1200);
  }
  // No microphone is open after a refusal: OpenAL names the list's first.
  EXPECT_EQ(Selector().GetCurrentInputDevice(), nullptr);
  EXPECT_EQ(Selector().GetCurrentInputDeviceName(), names[0]);
  Opens(true, true);
  Send("select_audio_input", names[1]);
  EXPECT_EQ(Selector().GetCurrentInputDeviceName(), names[1]);
  EXPECT_EQ(ConfigManager::GetStringVariable("defaultAudioInput"), names[1]);
  Tick(0.25f);
  EXPECT_TRUE(Rows(true)[1].highlighted);
  EXPECT_FALSE(Rows(true)[0].highlighted);
  EXPECT_FALSE(Rows(true)[3].highlighted);
}

// The menu goes while its rows are subscribed: no event may reach a freed
// row afterwards (AddressSanitizer watches), and a rebuild leaves no old
// row subscribed.
TEST_F(ConfigMenuAudioTest, RowsLeaveTheEventManagerWithTheirList) {
  m_alc->inputNames = {"Mic (A)", "Mic (B)"};
  m_alc->outputNames = {"Out (A)"};
  OpenAudioTab();
  MenuScreen::DrawScreen(*m_display, 0, *m_menu->GetRoot(), glm::vec4(0.0f, 0.0f, 0.0f, 1.0f));
  const glm::vec2 second = Rows(true)[1].root->m_centre;
  for (int i = 0; i < 3; ++i) {
    const bool two = i % 2 == 1;
    m_alc->inputNames = two ? Strings{"Mic (A)", "Mic (B)"} : Strings{"Mic (A)"};
    Tick(0.25f);
    MenuScreen::DrawScreen(*m_display, 0, *m_menu->GetRoot(), glm::vec4(0.0f, 0.0f, 0.0f, 1.0f));
    // Where the second row was: only a row that is there now answers.
    const std::size_t calls = m_alc->NamedOpens().size();
    PointerAt(second);
    Button(true);
    Button(false);
    EXPECT_EQ(m_alc->NamedOpens().size(), calls + (two ? 1u : 0u)) << i;
  }
  m_machine->PopState();
  Frame();
  Frame();
  const std::size_t calls = m_alc->NamedOpens().size();
  PointerAt(second);
  Button(true);
  Button(false);
  EXPECT_EQ(m_alc->NamedOpens().size(), calls);
  EXPECT_NE(m_machine->GetFrontState(), nullptr);
}

// The device-name rule against std::regex, the reference for short names
// (it recurses per character, so only short names): every name of up to
// seven characters over "(", ")", "a", a line feed and a carriage return.
TEST(ConfigMenuAudioNames, TheRuleMatchesTheRegularExpressionOnEveryShortName) {
  const std::regex optional(R"(\(.*\)?)", std::regex::ECMAScript);
  const std::regex required(R"(\(.*\))", std::regex::ECMAScript);
  const char alphabet[] = {'(', ')', 'a', '\n', '\r'};
  std::size_t checked = 0;
  std::string name;
  std::function<void(std::size_t)> each = [&](std::size_t left) {
    for (const bool closing : {false, true}) {
      std::smatch match;
      const bool matched = std::regex_search(name, match, closing ? required : optional);
      std::string part;
      if (matched) {
        part = match.str(0).substr(1);
        if (!part.empty() && part.back() == ')') part.pop_back();
      }
      bool found = !matched;
      ASSERT_EQ(ConfigMenuState::ParenthesisedPart(name, closing, &found), part) << testing::PrintToString(name);
      ASSERT_EQ(found, matched) << testing::PrintToString(name);
    }
    ++checked;
    if (left == 0) return;
    for (const char c : alphabet) {
      name.push_back(c);
      each(left - 1);
      name.pop_back();
    }
  };
  each(7);
  EXPECT_GT(checked, 90000u);
}

// A name far longer than any device's: the rule neither recurses nor
// copies more than the part.
TEST(ConfigMenuAudioNames, AMillionByteNameIsRead) {
  const std::string inside(1000000, 'x');
  bool found = false;
  EXPECT_EQ(ConfigMenuState::ParenthesisedPart("Mic (" + inside + ")", false, &found), inside);
  EXPECT_TRUE(found);
  EXPECT_EQ(ConfigMenuState::ParenthesisedPart("Mic (" + inside + ")", true, &found), inside);
  EXPECT_EQ(ConfigMenuState::ParenthesisedPart("Mic (" + inside, true, &found), "");
  EXPECT_FALSE(found);
}

}  // namespace

/*
 * A Google Test fixture drives the settings menu on a full Core and offers helpers to press, read
 * and check it. SetUp registers the edited variables for restoring and then hooks the change
 * callback. A test next calls PushMenu, since the lookups search the menu it stored. Toggle, Slide
 * and Answer feed events in through the Core's event manager, and the readers return what the
 * widgets then show. The remaining helpers run a Python script over the saved file, so disk
 * contents are judged apart from ConfigManager.
 */
#pragma once
// The settings menu on the application's full Core: the menu pushed over
// the root state, its controls' actions sent as the widgets send them,
// every variable its tabs edit put back after the test, the change
// callback counted, and "config.xml" read by Python's xml.etree
// (scripts/configmenu_config.py) rather than by our own store.
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "configsettings/configmanager.h"
#include "menucoretest.h"
#include "menustates/configmenustate.h"
#include "support/testfiles.h"
#include "vfframework/vffilesystem/filesystem.h"
#include "vfframework/vfgui/basicevents.h"
#include "vfframework/vfgui/vfguibutton.h"
#include "vfframework/vfgui/vfguielement.h"
#include "vfframework/vfgui/vfguilabel.h"
#include "vfframework/vfgui/vfguiloader.h"
#include "vfframework/vfgui/vfguislider.h"

namespace ConfigMenuTesting {

// The type letter alone picks the ConfigManager accessor pair in SetUp, so it has to agree with
// how the variable is stored.
struct Variable {
  const char* name;
  char type;  // b, i, f, s
};

// Every variable a tab of the menu writes or resets.
inline const std::vector<Variable>& TabVariables() {
  // Only the names listed here are registered for restoring, so a new control on a tab needs its
  // variable added or its edits can leak into later tests.
  static const std::vector<Variable> k_variables = {
      {"componentColoring", 'b'}, {"scaleBar", 'b'}, {"distanceFade", 'b'}, {"RenderToolsForScreenshot", 'b'},
      {"demoMode", 'b'}, {"showBoundingBox", 'b'}, {"showCitation", 'b'}, {"watertight", 'b'},
      {"useColorBlindMode", 'b'}, {"pdbChainColoring", 'b'}, {"enablePDBInteraction", 'b'},
      {"cutplaneMaskInteraction", 'b'}, {"enableSubtitles", 'b'}, {"radiusMultiplier", 'f'},
      {"surfaceCutOffset", 'f'}, {"menuBrightness", 'f'}, {"headClippingRadius", 'f'},
      {"avatarColorARGB", 'i'}, {"avatarName", 's'}, {"avatarAffiliation", 's'},
      {"videoCaptureMode", 's'}, {"videoCaptureResolution", 'i'}, {"captureFrameRate", 'i'},
      {"captureBitRateMbps", 'f'}, {"cameraSmoothing", 'f'}, {"useHighDataQuality", 'b'}, {"useMSAA", 'b'},
      {"renderScaleBar", 'b'}, {"scaleBarRightEdge", 'b'}, {"stereoResolution", 'i'}, {"captureResolution", 'i'},
      {"controllerSmoothing", 'f'}, {"isPrimaryWristHand", 'b'}, {"showButtonLabels", 'b'},
      {"primarySwipeToRotate", 'b'}, {"secondarySwipeToRotate", 'b'}, {"primaryTeleport", 'b'},
      {"secondaryTeleport", 'b'}, {"primaryFreeFly", 'b'}, {"secondaryFreeFly", 'b'},
      {"primaryRadialMenuTouchpadMode", 'b'}, {"secondaryRadialMenuTouchpadMode", 'b'},
  };
  return k_variables;
}

}  // namespace ConfigMenuTesting

class ConfigMenuTest : public MenuCoreTest {
 protected:
  void SetUp() override {
    MenuCoreTest::SetUp();
    // A fatal assertion in the base SetUp returns only from that function, so without this check
    // the code below would run on a half-built fixture.
    if (HasFatalFailure()) return;
    // Each variable remembered as the test found it (the scope puts it back).
    for (const ConfigMenuTesting::Variable& v : ConfigMenuTesting::TabVariables()) {
      // Writing the current value through the scope changes nothing yet, but makes the scope
      // remember it. For example, "scaleBar" with 'b' is read by GetBoolVariable and passed to
      // SetBool.
      switch (v.type) {
        case 'b': m_settings.SetBool(v.name, ConfigManager::GetBoolVariable(v.name)); break;
        case 'i': m_settings.SetInt(v.name, ConfigManager::GetIntVariable(v.name)); break;
        case 'f': m_settings.SetFloat(v.name, ConfigManager::GetFloatVariable(v.name)); break;
        default: m_settings.SetString(v.name, ConfigManager::GetStringVariable(v.name)); break;
      }
    }
    m_savedCallback = ConfigManager::m_variableChangedCallback;
    // Installed after the loop, so the loop's own writes can't be counted in m_changes.
    ConfigManager::SetVariableChangedCallback([this] { ++m_changes; });
    m_display->SetViewVisible(0, true);
  }
  void TearDown() override {
    // The counting lambda holds this fixture's pointer, so it is replaced before the base class
    // tears down and before the fixture is destroyed.
    ConfigManager::SetVariableChangedCallback(m_savedCallback);
    MenuCoreTest::TearDown();
  }

  ConfigMenuState* PushMenu() {
    m_menu = m_machine->PushState<ConfigMenuState>();
    return m_menu;
  }
  // Gives null both before PushMenu and for an unknown name. The typed readers below rely on that,
  // because dynamic_cast passes null through.
  VF::GUI::Element* Find(const std::string& name) const {
    return m_menu != nullptr ? VF::GUI::FindChild(m_menu->GetRoot(), name) : nullptr;
  }
  // A missing element and one of another type fail alike. The failure is non-fatal and names the
  // element, and the placeholder text lets the test carry on.
  std::string Text(const std::string& name) const {
    auto* label = dynamic_cast<VF::GUI::Label*>(Find(name));
    EXPECT_NE(label, nullptr) << name;
    return label != nullptr ? label->GetText() : std::string("<no label>");
  }
  bool Checked(const std::string& name) const {
    auto* box = dynamic_cast<VF::GUI::CheckBox*>(Find(name));
    EXPECT_NE(box, nullptr) << name;
    return box != nullptr && box->IsChecked();
  }
  float SliderValue(const std::string& name) const {
    auto* slider = dynamic_cast<VF::GUI::Slider*>(Find(name));
    EXPECT_NE(slider, nullptr) << name;
    return slider != nullptr ? slider->GetValue() : -12345.0f;
  }
  void Toggle(const std::string& action, bool checked) {
    VF::BasicEvents::GUIAction event;
    event.action = action;
    event.checked = checked;
    event.inProgress = false;
    m_core->GetEventManager()->Emit(event, k_screenLayer);
  }
  // A drag is a run of calls with held true, ended by one with held false: Slide(a, 0.3f, true),
  // then Slide(a, 0.3f, false).
  void Slide(const std::string& action, float value, bool held) {
    VF::BasicEvents::GUIAction event;
    event.action = action;
    event.value = value;
    event.inProgress = held;
    m_core->GetEventManager()->Emit(event, k_screenLayer);
  }
  // The option's name travels as the action, on layer 128 instead of the menu's k_screenLayer.
  void Answer(const std::string& option) {
    VF::BasicEvents::GUIAction event;
    event.action = option;
    event.inProgress = false;
    m_core->GetEventManager()->Emit(event, 128);
  }
  // Searches the state machine's prompt root, not the menu. It records no failure, so an empty
  // result can mean a missing label or an empty one.
  std::string PromptText(const std::string& name) const {
    auto* label = dynamic_cast<VF::GUI::Label*>(VF::GUI::FindChild(m_machine->GetPromptRoot(), name));
    return label != nullptr ? label->GetText() : std::string();
  }
  // The proxy colour an element gets from a theme colour variable.
  static glm::vec4 Theme(const char* variable) {
    // Going through a temporary proxy gives the theme colour the same SetColor conversion, so
    // HasColour compares like with like.
    VF::RenderProxy proxy;
    return proxy.SetColor(GUILoader::GetInstance().GetColorVariable(variable));
  }
  // Records no failure itself; the caller must assert the result. Each component may differ by
  // 1e-5, so 0.500005 matches 0.5 but 0.50002 does not.
  static bool HasColour(VF::GUI::Element* element, const char* variable) {
    if (element == nullptr || element->GetProxy().GetColors().empty()) return false;
    const glm::vec4 got = element->GetProxy().GetColor();
    const glm::vec4 want = Theme(variable);
    for (int i = 0; i < 4; ++i)
      if (std::abs(got[i] - want[i]) > 1e-5f) return false;
    return true;
  }

  static std::filesystem::path ConfigFile() {
    return VF::FileSystem::GetAbsolutePath("config.xml", VF::Location::LocalAppData);
  }
  static std::filesystem::path DefaultsFile() {
    return std::filesystem::path(VOXMIRA_RESOURCES_DIR) / "DefaultVarConfig.xml";
  }
  static std::string Script() {
    return std::string(VOXMIRA_PYTHON) + " " +
           TestSupport::ShellQuote(std::string(VOXMIRA_TEST_SCRIPTS_DIR) + "/configmenu_config.py");
  }
  // The variable as config.xml on disk holds it, read by Python.
  static std::string Stored(const char* name) {
    // Standard error is merged into the output and the exit status ignored, so a script error
    // comes back as the value and shows up in the failed comparison. "1\r\n" is trimmed to "1".
    std::string value;
    TestSupport::RunCommand(Script() + " get " + TestSupport::ShellQuote(ConfigFile().string()) + " " + name + " 2>&1",
                            &value);
    while (!value.empty() && (value.back() == '\n' || value.back() == '\r')) value.pop_back();
    return value;
  }
  // A copy of config.xml as it is now.
  std::filesystem::path SnapshotConfig(const std::string& name) const {
    // Reusing a name within a test replaces the earlier snapshot. The copy throws if config.xml
    // has not been written yet.
    const std::filesystem::path copy = m_dir / name;
    std::filesystem::copy_file(ConfigFile(), copy, std::filesystem::copy_options::overwrite_existing);
    return copy;
  }
  // Python's verdict on a reset between two snapshots.
  std::string ResetVerdict(const std::filesystem::path& before, const std::filesystem::path& after,
                           const std::vector<std::string>& names) const {
    // Joins the names with commas and no trailing one: {"scaleBar", "demoMode"} becomes
    // "scaleBar,demoMode".
    std::string list;
    for (const std::string& name : names) list += (list.empty() ? "" : ",") + name;
    std::string output;
    TestSupport::RunCommand(Script() + " reset-check " + TestSupport::ShellQuote(before.string()) + " " +
                                TestSupport::ShellQuote(after.string()) + " " +
                                TestSupport::ShellQuote(DefaultsFile().string()) + " " + list + " 2>&1",
                            &output);
    return output;
  }

  // Not deleted here, and not cleared when the state is popped, so the lookups are valid only
  // while the pushed menu lives.
  ConfigMenuState* m_menu = nullptr;
  int m_changes = 0;
  std::function<void()> m_savedCallback;
};

#pragma once
// The voice recorder tool's radial menu, logic and panel made as the
// catalogue makes them, for both hands, on a full Core whose microphone is
// scripted (TestSupport::ScriptedAlc), with what the voice recorder tests
// share: the recorder's state set as a recording would set it, a folder of
// recordings, and the list's item labels.
#include <filesystem>
#include <memory>
#include <string>
#include <system_error>
#include <vector>

#include <gtest/gtest.h>
#include <json/json.h>
#include <pugixml.hpp>

#include "audio/audiorecorder.h"
#include "audio/wavewriter.h"
#include "support/audiorecorderprobe.h"
#include "support/scriptedalc.h"
#include "support/scriptoracle.h"
#include "toolchain/components/radialmenucomponent.h"
#include "toolchain/components/voicerecordertool/voicerecordertoollogic.h"
#include "toolchain/components/voicerecordertool/voicerecordertoolmenuhandler.h"
#include "toolchain/support/toolpanelfixture.h"
#include "toolchain/toolclassregistry.h"
#include "vfframework/vfgui/vfguibutton.h"
#include "vfframework/vftexture/vftexturemanager.h"

namespace VoiceRecorderPanel {

using namespace ToolPanel;
namespace fs = std::filesystem;

struct Hand : PanelHand<void, VoiceRecorderToolLogic, VoiceRecorderToolMenuHandler> {
  static constexpr const char* k_tool = "VoiceRecorderTool";
  RadialMenuComponent* radial = nullptr;
};

class VoiceRecorderPanelTest : public ToolPanelFixture<Hand> {
 protected:
  void BeforeCore() override {
    m_alc->inputNames = {"Scripted Mic"};
    m_alc->outputNames = {"Scripted Out"};
    m_alc->currentInput = "Scripted Mic";
    WaveWriter::s_voiceSampleRate = 48000;
  }
  void SetUp() override {
    ToolPanelFixture::SetUp();
    if (HasFatalFailure()) return;
    m_recorder = m_core->GetAudioRecorder();
    ASSERT_NE(m_recorder, nullptr);
  }
  void TearDown() override {
    if (m_recorder != nullptr) {
      // A state set by the probe has no file to finish.
      if (m_recorder->GetFileName().empty()) {
        AudioRecorderProbe::SetState(*m_recorder, 0);
      } else {
        m_recorder->Stop();
      }
      std::error_code ignored;
      if (!m_recorder->GetSaveFolder().empty()) fs::remove_all(m_recorder->GetSaveFolder(), ignored);
    }
    ToolPanelFixture::TearDown();
  }

  Hand& MakeVoiceHand(bool right = true, const std::shared_ptr<VF::VR::IController>& controller = {}) {
    auto hand = std::make_unique<Hand>();
    hand->tool = std::make_unique<Tool>(m_core.get(), Hand::k_tool);
    hand->tool->rightHand = right;
    if (controller != nullptr) hand->tool->SetController(controller);
    hand->radial =
        dynamic_cast<RadialMenuComponent*>(ToolClassRegistry::Create(hand->tool.get(), "RadialMenuComponent"));
    hand->logic =
        dynamic_cast<VoiceRecorderToolLogic*>(ToolClassRegistry::Create(hand->tool.get(), "VoiceRecorderToolLogic"));
    hand->menu = dynamic_cast<VoiceRecorderToolMenuHandler*>(
        ToolClassRegistry::Create(hand->tool.get(), "VoiceRecorderToolMenuHandler"));
    EXPECT_NE(hand->radial, nullptr);
    EXPECT_NE(hand->logic, nullptr);
    EXPECT_NE(hand->menu, nullptr);
    if (hand->radial != nullptr) hand->radial->Configure(pugi::xml_node());
    if (hand->logic != nullptr) hand->logic->Configure(pugi::xml_node());
    if (hand->menu != nullptr) hand->panel = hand->menu->BuildMenu();
    EXPECT_NE(hand->panel, nullptr) << "VoiceRecorderToolMenu.xml did not load";
    m_hands.push_back(std::move(hand));
    return *m_hands.back();
  }

  void State(int state) { AudioRecorderProbe::SetState(*m_recorder, state); }

  std::string IconOf(Hand& h, int section) {
    const VF::MaterialInstancePtr& instance = h.radial->GetIconInstance(section);
    if (instance == nullptr || instance->GetTextures().empty()) return "(none)";
    const VF::TexturePtr shown = instance->GetTextures()[0];
    for (const char* name : {"captureIcon.pvr", "stopIcon.pvr"})
      if (shown == TextureManager::GetInstance().GetTexture(name, true)) return name;
    return "(another texture)";
  }
  static bool Enabled(Element* element) {
    auto* button = dynamic_cast<VF::GUI::PointerElement*>(element);
    return button != nullptr && button->m_inputEnabled;
  }
  // The theme colours as _ColorVariables.xml gives them (xml.etree, read by
  // the cut plane panel's model).
  glm::vec4 Theme(const std::string& name) {
    if (m_theme.isNull()) {
      Json::Value request(Json::objectValue);
      request["file"] = std::string(VOXMIRA_RESOURCES_DIR) + "/Menus/_ColorVariables.xml";
      for (const char* n : {"White", "InactiveLightGray"}) request["names"].append(n);
      m_theme = TestSupport::RunScriptOracle("cutplanemenu_model.py", "colours", request)["theme"];
    }
    return VecOf(m_theme[name]);
  }
  // The item labels of the hand's list, in list order.
  static std::vector<std::string> Items(Hand& h) {
    std::vector<std::string> labels;
    if (Element* list = h.Find("recordings_scrollwindow"))
      for (const std::unique_ptr<Element>& item : list->m_children) labels.push_back(Text(item->FindChild("ButtonLabel")));
    return labels;
  }
  // A folder of recordings the recorder lists, as if it had made them.
  fs::path RecordingsFolder() {
    const fs::path folder = m_dir / "recordings";
    fs::create_directories(folder);
    AudioRecorderProbe::SetSaveFolder(*m_recorder, folder.string());
    return folder;
  }

  TestSupport::ScriptedAlcScope m_alc;
  AudioRecorder* m_recorder = nullptr;
  Json::Value m_theme;
};

}  // namespace VoiceRecorderPanel

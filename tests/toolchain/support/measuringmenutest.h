#pragma once
// The measuring tool's panel built from the shipped "MeasuringToolMenu.xml"
// on the shared panel fixture, one panel for each hand the test makes, and
// what only the measuring panel tests need: the prompt's view, the two
// options as config.xml stores them, a manager with measurements in it.
#include <gtest/gtest.h>

#include <json/json.h>

#include <glm/vec3.hpp>

#include "foundation/measuringtoolmanager/measuringtoolmanager.h"
#include "support/scriptoracle.h"
#include "toolchain/components/measuringtool/measuringtoollogic.h"
#include "toolchain/components/measuringtool/measuringtoolmenuhandler.h"
#include "toolchain/components/measuringtool/measuringtoolscene.h"
#include "toolchain/support/toolpanelfixture.h"
#include "virtualdisplay/virtualdisplay.h"

namespace MeasuringMenu {

using namespace ToolPanel;

constexpr int k_promptView = 7;

struct Hand : PanelHand<MeasuringToolScene, MeasuringToolLogic, MeasuringToolMenuHandler> {
  static constexpr const char* k_tool = "MeasuringTool";
};

class MeasuringMenuTest : public ToolPanelFixture<Hand> {
 protected:
  void SetUp() override {
    ToolPanelFixture::SetUp();
    if (HasFatalFailure()) return;
    m_display = m_core->GetVirtualDisplay();
    ASSERT_NE(m_display, nullptr);
    m_settings.SetBool("measureLineSegments", false);
    m_settings.SetBool("measureWithinCutplanes", false);
  }

  VoxelProject* Open() { return OpenConverted(); }

  // The stored values of the two options in config.xml, as xml.etree reads
  // them.
  Json::Value StoredOptions() {
    Json::Value request(Json::objectValue);
    request["file"] = ConfigFile().string();
    request["names"].append("measureLineSegments");
    request["names"].append("measureWithinCutplanes");
    return TestSupport::RunScriptOracle("countingmenu_model.py", "config", request);
  }

  static void Fill(MeasuringToolManager& manager) {
    manager.AddDistance({glm::vec3(0.0f), glm::vec3(1.0f, 0.0f, 0.0f)}, {});
    manager.AddDistance({glm::vec3(0.0f, 1.0f, 0.0f), glm::vec3(0.0f, 2.0f, 0.0f)}, {});
    manager.AddAngle(glm::vec3(1.0f, 0.0f, 0.0f), glm::vec3(0.0f), glm::vec3(0.0f, 1.0f, 0.0f));
    manager.AddAngle(glm::vec3(2.0f, 0.0f, 0.0f), glm::vec3(0.0f), glm::vec3(0.0f, 0.0f, 1.0f));
  }

  VirtualDisplay* m_display = nullptr;
};

}  // namespace MeasuringMenu

#pragma once
// The narrator tool's two components and its radial menu made as the
// catalogue makes them, on a full Core whose program-data folder is this
// program's own, with what the narrator tests share: library trees written
// by tests/toolchain/scripts/narrator_model.py, the selection reset, projects
// of a given name, and the browser's rows read back as the model prints
// them.
#include <filesystem>
#include <memory>
#include <string>
#include <system_error>

#include <gtest/gtest.h>
#include <json/json.h>
#include <pugixml.hpp>

#include "core/core.h"
#include "datalibraries/narrationlibrary.h"
#include "datalibraries/presentationlibrary.h"
#include "narration/narrationplayer.h"
#include "projects/voxelproject/voxelproject.h"
#include "support/narrationplayerprobe.h"
#include "support/scriptoracle.h"
#include "toolchain/components/narratortool/narratortoollogic.h"
#include "toolchain/components/narratortool/narratortoolmenuhandler.h"
#include "toolchain/components/radialmenucomponent.h"
#include "toolchain/support/toolpanelfixture.h"
#include "toolchain/toolclassregistry.h"
#include "vfframework/vffilesystem/filesystem.h"
#include "vfframework/vfgui/vfguibutton.h"
#include "vfframework/vfgui/vfguiloader.h"
#include "vfframework/vfgui/vfguiscrollwindow.h"

namespace NarratorPanel {

using namespace ToolPanel;
namespace fs = std::filesystem;

struct Hand : PanelHand<void, NarratorToolLogic, NarratorToolMenuHandler> {
  static constexpr const char* k_tool = "NarratorTool";
  RadialMenuComponent* radial = nullptr;
};

inline fs::path ProgramData() { return fs::path(VF::FileSystem::GetAbsolutePath("", VF::Location::ProgramData)); }

class NarratorPanelTest : public ToolPanelFixture<Hand> {
 protected:
  void SetUp() override {
    ToolPanelFixture::SetUp();
    if (HasFatalFailure()) return;
    m_player = m_core->GetNarrationPlayer();
    ASSERT_NE(m_player, nullptr);
    ResetSelection();
    ClearLibraries();
  }
  void TearDown() override {
    if (m_player != nullptr) NarrationPlayerProbe::SetState(m_player, NarrationPlayer::k_idle);
    ResetSelection();
    // The next test's Core starts from empty libraries.
    if (m_core != nullptr) ClearLibraries();
    ToolPanelFixture::TearDown();
  }
  void ReleaseProjects() override {
    ToolPanelFixture::ReleaseProjects();
    if (m_core != nullptr) {
      m_core->SetAttachedProject(nullptr);
      m_core->SetProject(nullptr);
    }
  }

  void ResetSelection() {
    NarratorToolMenuHandler::s_presentationSelected = false;
    NarratorToolMenuHandler::s_learningModuleSelected = false;
    NarratorToolMenuHandler::s_filterOpenedProjects = false;
    if (m_player != nullptr) m_player->SetNameHighlightedInToolMenus("");
  }

  // Both libraries empty on disk and in memory. The indices are written
  // empty rather than removed: a library whose index goes rebuilds it with
  // every place it has held since it was made.
  void ClearLibraries() {
    std::error_code ignored;
    for (const char* name : {"narration", "presentation"}) fs::remove_all(ProgramData() / name, ignored);
    fs::create_directories(ProgramData() / "narration", ignored);
    fs::create_directories(ProgramData() / "presentation", ignored);
    TestSupport::WriteFileBytes(ProgramData() / "narrationLibrary.json", "null\n");
    TestSupport::WriteFileBytes(ProgramData() / "presentationLibrary.json",
                                "{\"Folders\": [], \"Presentations\": [], \"Version\": \"2.0\"}\n");
    ReloadLibraries();
  }
  void ReloadLibraries() {
    m_core->GetNarrationLibrary()->ReloadLibrary();
    m_core->GetPresentationLibrary()->ReloadLibrary();
  }
  // The tree narrator_model.py writes (its "write" request without the
  // base), then both libraries read again.
  void WriteLibraries(Json::Value request) {
    ClearLibraries();
    request["base"] = ProgramData().string();
    const Json::Value answer = TestSupport::RunScriptOracle("narrator_model.py", "write", request);
    ASSERT_TRUE(answer["ok"].asBool()) << answer;
    ReloadLibraries();
  }

  // A library of one narration "narration/<name>.vxn" of `entries` seek
  // index entries (6 + 2 × entries records), naming the project `name`,
  // written by the Python model.
  void WriteOneNarration(const std::string& name, int entries) {
    Json::Value tree(Json::objectValue);
    Json::Value n(Json::objectValue);
    n["path"] = "narration/" + name + ".vxn";
    n["projects"].append(name);
    n["entries"] = entries;
    tree["narrations"].append(n);
    Json::Value place(Json::arrayValue);
    place.append("narration/" + name + ".vxn");
    place.append(0);
    tree["index"].append(place);
    WriteLibraries(tree);
  }

  // A folder "Lectures" with Lecture.vxn, AD.vxn and the learning module
  // Module.vxa beside it (all naming project "A"), and a presentation
  // folder "Zeta"; with `withPresentation`, also the presentation Cells.vxp.
  void WriteSmallLibrary(bool withPresentation = false) {
    Json::Value t(Json::objectValue);
    t["folders"].append("narration/Lectures");
    for (const char* path : {"narration/Lectures/Lecture.vxn", "narration/AD.vxn"}) {
      Json::Value n(Json::objectValue);
      n["path"] = path;
      n["projects"].append("A");
      t["narrations"].append(n);
    }
    t["modules"].append("narration/Module.vxa");
    int place = 0;
    for (const char* path : {"narration/Lectures", "narration/Lectures/Lecture.vxn", "narration/AD.vxn",
                             "narration/Module.vxa"}) {
      Json::Value p(Json::arrayValue);
      p.append(path);
      p.append(place++);
      t["index"].append(p);
    }
    t["presentationFolders"].append("Zeta");
    if (withPresentation) {
      Json::Value presentation(Json::objectValue);
      presentation["file"] = "Cells.vxp";
      presentation["parent"] = "";
      t["presentations"].append(presentation);
    }
    WriteLibraries(t);
  }

  // A hand with its radial menu, logic and panel, each configured as the
  // catalogue configures them.
  Hand& MakeNarratorHand(bool right = true, const std::shared_ptr<VF::VR::IController>& controller = {}) {
    auto hand = std::make_unique<Hand>();
    hand->tool = std::make_unique<Tool>(m_core.get(), Hand::k_tool);
    hand->tool->rightHand = right;
    if (controller != nullptr) hand->tool->SetController(controller);
    hand->radial =
        dynamic_cast<RadialMenuComponent*>(ToolClassRegistry::Create(hand->tool.get(), "RadialMenuComponent"));
    hand->logic = dynamic_cast<NarratorToolLogic*>(ToolClassRegistry::Create(hand->tool.get(), "NarratorToolLogic"));
    hand->menu = dynamic_cast<NarratorToolMenuHandler*>(
        ToolClassRegistry::Create(hand->tool.get(), "NarratorToolMenuHandler"));
    EXPECT_NE(hand->radial, nullptr);
    EXPECT_NE(hand->logic, nullptr);
    EXPECT_NE(hand->menu, nullptr);
    if (hand->radial != nullptr) hand->radial->Configure(pugi::xml_node());
    if (hand->logic != nullptr) hand->logic->Configure(pugi::xml_node());
    if (hand->menu != nullptr) hand->panel = hand->menu->BuildMenu();
    EXPECT_NE(hand->panel, nullptr) << "NarratorToolMenu.xml did not load";
    m_hands.push_back(std::move(hand));
    return *m_hands.back();
  }

  // A project of that name, empty, as the main project (replacing any) or
  // as the attached one.
  VoxelProject* NamedProject(const std::string& name, bool attached = false) {
    auto* project = new VoxelProject(m_core.get());
    project->Init();
    project->SetProjectName(name);
    if (attached) {
      project->SetIsCurrent(false);
      m_core->SetAttachedProject(project);
    } else {
      m_core->SetProject(project);
      project->SetIsCurrent(true);
    }
    return project;
  }

  // The rows of the hand's browser as narrator_model.py's "rows" prints them.
  Json::Value Rows(Hand& hand) {
    Json::Value rows(Json::arrayValue);
    Element* list = hand.Find("recordings_scrollwindow");
    if (list == nullptr) return rows;
    const glm::vec4 highlight = Theme("Background");
    for (const std::unique_ptr<Element>& row : list->m_children) {
      Json::Value r(Json::objectValue);
      Json::Value keep(Json::arrayValue);
      for (const char* name : {"Button", "ButtonIconClosed", "ButtonIconOpen", "ButtonLabel", "RenameButton"})
        if (row->FindChild(name) != nullptr) keep.append(name);
      r["keep"] = keep;
      auto* button = dynamic_cast<VF::GUI::PointerElement*>(row->FindChild("Button"));
      r["action"] = button != nullptr ? button->m_action : "(no button)";
      r["argument"] = button != nullptr ? button->m_argument : "(no button)";
      r["label"] = Text(row->FindChild("ButtonLabel"));
      float top = -1.0f;
      for (const VF::GUI::LayoutValue& value : row->m_layout)
        if (value.side == VF::GUI::LayoutSide::Top) {
          top = value.value;
          break;
        }
      r["top"] = top;
      r["highlight"] = button != nullptr && SameColour(ProxyColour(button), highlight);
      auto* rename = dynamic_cast<VF::GUI::PointerElement*>(row->FindChild("RenameButton"));
      r["rename"] = rename != nullptr ? Json::Value(rename->m_argument) : Json::Value();
      if (rename != nullptr && rename->m_action != "rename_narration") r["rename"] = "(action " + rename->m_action + ")";
      rows.append(r);
    }
    return rows;
  }
  // A theme colour as a proxy holds it, read from _ColorVariables.xml by
  // the cut plane panel's model (xml.etree, then linearised).
  glm::vec4 Theme(const std::string& name) {
    if (m_theme.isNull()) {
      Json::Value request(Json::objectValue);
      request["file"] = std::string(VOXMIRA_RESOURCES_DIR) + "/Menus/_ColorVariables.xml";
      for (const char* n : {"Background", "Accent", "InactiveLightGray"}) request["names"].append(n);
      m_theme = TestSupport::RunScriptOracle("cutplanemenu_model.py", "colours", request)["theme"];
    }
    return VecOf(m_theme[name]);
  }

  static float ScrollLength(Hand& hand) {
    auto* scroll = dynamic_cast<VF::GUI::ScrollWindow*>(hand.Find("recordings_scrollwindow"));
    return scroll != nullptr ? scroll->GetScrollLength() : -1.0f;
  }

  NarrationPlayer* m_player = nullptr;
  Json::Value m_theme;
};

}  // namespace NarratorPanel

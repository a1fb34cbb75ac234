// The mesh review menu on the application's full Core over projects whose
// surfaces are registered with their mesh manager: the list against a
// Python model (scripts/meshreviewmenu_model.py: sorted() with an
// upper-cased key, or the grade text) through every sort toggle, with the
// headers' arrows and colours; the rows' layout, icons and arguments; the
// review mesh's row in "Accent" and another row after a press; shortened
// names against the text engine's measure and python3-freetype's model of
// it; returning to the volume menu, closing over each kind of state, no
// project, no mesh, ten thousand meshes with long and broken names; and the
// drawn menu read back (tesseract for the texts, PIL and numpy for the
// colours).
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include <glm/common.hpp>
#include <glm/vec2.hpp>
#include <glm/vec4.hpp>
#include <gtest/gtest.h>

#include "support/meshmanagerprobe.h"
#include "core/core.h"
#include "foundation/meshes/meshmanager.h"
#include "foundation/meshset/meshset.h"
#include "foundation/meshes/meshtagrecord.h"
#include "menucoretest.h"
#include "menuscreentest.h"
#include "menustates/densevoxelactionmenustate.h"
#include "menustates/mainmenustate.h"
#include "menustates/meshreviewmenustate.h"
#include "menustates/menustatemachine.h"
#include "projectfileio/projectio.h"
#include "projects/voxelproject/voxelproject.h"
#include "projects/voxelprojecttestaccess.h"
#include "support/logcapture.h"
#include "support/testfiles.h"
#include "vfframework/vfgui/vfguibutton.h"
#include "vfframework/vfgui/vfguielement.h"
#include "vfframework/vfgui/vfguilabel.h"
#include "vfframework/vfgui/vfguiloader.h"
#include "vfframework/vfgui/vfguiscrollwindow.h"
#include "vfframework/vfmaterials/vfmaterialinstance.h"
#include "vfframework/vfscene/vfrenderproxy.h"
#include "vfframework/vftextengine/textengine.h"
#include "virtualdisplay/virtualdisplay.h"

namespace {

namespace fs = std::filesystem;
using VF::GUI::Element;
using VF::GUI::LayoutSide;
using VF::GUI::LayoutUnit;
using Strings = std::vector<std::string>;
using Types = std::vector<std::uint8_t>;

const std::string k_up = "\xE2\x96\xB2";
const std::string k_down = "\xE2\x96\xBC";
const std::string k_ellipsis = "\xE2\x80\xA6";
const glm::ivec4 k_white(255, 255, 255, 255);
const glm::ivec4 k_grey(150, 150, 150, 200);
const char* const k_actions[] = {"meshReview_update", "mesh_action", "sort_name", "sort_type", "meshReview_return"};

struct Mesh {
  std::string name;
  int grade;
};

// A row as the list shows it.
struct Shown {
  std::string argument;
  std::string label;
  std::string status;
  Element* row = nullptr;
  Element* button = nullptr;
};

std::string ModelScript() { return std::string(VOXMIRA_TEST_SCRIPTS_DIR) + "/meshreviewmenu_model.py"; }

std::string LabelText(Element* element) {
  auto* label = dynamic_cast<VF::GUI::Label*>(element);
  return label != nullptr ? label->GetText() : "(no label)";
}

// The colour a proxy holds once given that theme variable.
glm::vec4 ThemeProxyColour(const char* variable) {
  VF::RenderProxy proxy;
  return proxy.SetColor(GUILoader::GetInstance().GetColorVariable(variable));
}

class MeshReviewMenuTest : public MenuCoreTest {
 protected:
  void SetUp() override {
    MenuCoreTest::SetUp();
    if (HasFatalFailure()) return;
    m_display->SetViewVisible(0, true);
  }
  void AfterCore() override {
    for (ProjectIO::Project& file : m_files) file.Close();
  }

  // A project (opened on a small file with stand-ins when `opened`) with
  // these surfaces registered.
  VoxelProject* Install(const std::vector<Mesh>& meshes, bool opened = false) {
    auto* project = new VoxelProject(m_core.get(), false);
    if (opened) {
      const fs::path folder = m_dir / ("p" + std::to_string(m_files.size()));
      fs::create_directories(folder);
      m_files.push_back(VoxelProjectTesting::FramesProject(folder, 1));
      VoxelProjectTestAccess(*project).OpenWithStandIns(m_files.back());
    }
    m_core->SetProject(project);
    m_records.clear();
    for (const Mesh& m : meshes) {
      auto record = std::make_shared<MeshTagRecord>(m.name);
      record->SetReviewGrade(m.grade);
      MeshManagerProbe::AddTag(*project->GetMeshManager(), record);
      m_records[m.name] = record;
    }
    return project;
  }
  MeshSet& Meshes() { return *m_core->GetCurrentProject()->GetMeshSetPtr(); }

  MeshReviewMenuState* Push() {
    auto* menu = m_machine->PushState<MeshReviewMenuState>();
    EXPECT_NE(menu->GetRoot(), nullptr);
    Frame();
    return menu;
  }
  static Element* Find(const MeshReviewMenuState& menu, const std::string& name) {
    return VF::GUI::FindChild(menu.GetRoot(), name);
  }
  static VF::GUI::ScrollWindow* List(const MeshReviewMenuState& menu) {
    return dynamic_cast<VF::GUI::ScrollWindow*>(Find(menu, "ScrollList"));
  }
  static std::vector<Shown> Rows(const MeshReviewMenuState& menu) {
    std::vector<Shown> rows;
    VF::GUI::ScrollWindow* list = List(menu);
    if (list == nullptr) return rows;
    for (const std::unique_ptr<Element>& child : list->m_children) {
      Shown shown;
      shown.row = child.get();
      shown.button = child->FindChild("Button");
      if (auto* pointer = dynamic_cast<VF::GUI::PointerElement*>(shown.button)) shown.argument = pointer->m_argument;
      shown.label = LabelText(child->FindChild("ButtonLabel"));
      shown.status = LabelText(child->FindChild("ButtonStatusLabel"));
      rows.push_back(shown);
    }
    return rows;
  }

  // The model's verdict on the list as shown: "OK" or its FAIL lines.
  std::string ModelVerdict(const std::vector<Mesh>& meshes, const MeshReviewMenuState& menu) {
    std::ostringstream json;
    json << "{\"meshes\": [";
    for (std::size_t i = 0; i < meshes.size(); ++i)
      json << (i ? ", " : "") << "[\"" << TestSupport::BytesToHex(meshes[i].name) << "\", " << meshes[i].grade << "]";
    json << "], \"column\": " << menu.GetSortColumn() << ", \"direction\": " << menu.GetSortDirection()
         << ", \"observed\": [";
    const std::vector<Shown> rows = Rows(menu);
    for (std::size_t i = 0; i < rows.size(); ++i)
      json << (i ? ", " : "") << "[\"" << TestSupport::BytesToHex(rows[i].argument) << "\", \""
           << TestSupport::BytesToHex(rows[i].label) << "\", " << TestSupport::JsonString(rows[i].status) << "]";
    json << "], \"progress\": " << TestSupport::JsonString(LabelText(Find(menu, "ProgressLabel"))) << "}";
    const fs::path file = m_dir / "list.json";
    TestSupport::WriteFileBytes(file, json.str());
    std::string output;
    EXPECT_EQ(TestSupport::RunCommand(std::string(VOXMIRA_PYTHON) + " " + TestSupport::ShellQuote(ModelScript()) +
                                          " list " + TestSupport::ShellQuote(file.string()) + " 2>&1",
                                      &output),
              0)
        << output;
    while (!output.empty() && output.back() == '\n') output.pop_back();
    return output;
  }

  // What the Python model of the text engine fits each name to (hex), and
  // the whole name's width.
  std::vector<std::pair<std::string, int>> ModelFits(const Strings& names, const std::string& mode = "fit") {
    std::ostringstream json;
    json << "{\"fonts\": " << TestSupport::JsonString(MenuScreen::ResourceFile("fonts/fonts.xml").string())
         << ", \"fontDir\": \"/usr/share/fonts/truetype/dejavu\", \"style\": \"Large\", \"dpi\": "
         << m_display->GetDPI().x << ", \"names\": [";
    for (std::size_t i = 0; i < names.size(); ++i)
      json << (i ? ", " : "") << "\"" << TestSupport::BytesToHex(names[i]) << "\"";
    json << "]}";
    const fs::path file = m_dir / "fits.json";
    TestSupport::WriteFileBytes(file, json.str());
    std::string output;
    EXPECT_EQ(TestSupport::RunCommand(std::string(VOXMIRA_PYTHON) + " " + TestSupport::ShellQuote(ModelScript()) +
                                          " " + mode + " " + TestSupport::ShellQuote(file.string()) + " 2>&1",
                                      &output),
              0)
        << output;
    std::vector<std::pair<std::string, int>> fits;
    std::istringstream lines(output);
    for (std::string tag, hex; lines >> tag >> hex;) {
      int width = 0;
      lines >> width;
      fits.emplace_back(hex == "-" ? std::string() : TestSupport::HexToBytes(hex), width);
    }
    EXPECT_EQ(fits.size(), names.size()) << output;
    return fits;
  }

  // The text engine's width of the text in the menu's name style, at the
  // display's resolution.
  int EngineWidth(const std::string& text, int style) {
    TextEngine& engine = TextEngine::GetInstance();
    const glm::ivec2 saved = engine.GetDPI();
    engine.SetDPI(m_display->GetDPI().x, m_display->GetDPI().y);
    const int width = engine.MeasureText(text, k_white, style).x;
    engine.SetDPI(saved.x, saved.y);
    return width;
  }

  std::vector<ProjectIO::Project> m_files;
  std::map<std::string, MeshTagRecordPtr> m_records;
};

// Names that sort differently once upper-cased ("[" lies between "Z" and
// "a"), that are equal but for case, that start with digits, underscores
// and bytes past ASCII, with every grade (and one out of range).
const std::vector<Mesh> k_mixed = {
    {"beta", 1},   {"Alpha", 0},   {"alpha", 2},   {"ALPHA", 1},  {"gamma", 0},  {"Delta", 2},
    {"_under", 0}, {"Zeta", 1},    {"[bracket", 2}, {"\xC3\xA9" "clair", 0}, {"mesh10", 1}, {"mesh9", 0},
    {"Mesh 2", 2}, {"7seven", 1},  {"odd grade", 5}};

// A user's sequence of presses: column and direction after each, and
// which header carries the arrow.
TEST_F(MeshReviewMenuTest, TheListFollowsThePythonModelThroughEverySortToggle) {
  struct Step {
    const char* press;  // empty: as opened
    int column;
    int direction;
  };
  const Step steps[] = {{"", 0, 0},          {"sort_name", 0, 1}, {"sort_name", 0, 0},
                        {"sort_type", 1, 0}, {"sort_type", 1, 1}, {"sort_name", 0, 0},
                        {"sort_type", 1, 0}, {"sort_name", 0, 0}};
  const std::vector<Mesh> caseOnly = {{"Mesh", 0}, {"MESH", 1}, {"mesh", 2}};
  for (const std::vector<Mesh>* meshes : {&k_mixed, &caseOnly}) {
    Install(*meshes);
    MeshReviewMenuState* menu = Push();
    for (const Step& step : steps) {
      SCOPED_TRACE(std::string(step.press) + " over " + std::to_string(meshes->size()) + " meshes");
      if (*step.press != '\0') {
        Send(step.press);
        EXPECT_TRUE(menu->IsRebuildRequested());
        Frame();
      }
      EXPECT_FALSE(menu->IsRebuildRequested());
      EXPECT_EQ(menu->GetSortColumn(), step.column);
      EXPECT_EQ(menu->GetSortDirection(), step.direction);
      EXPECT_EQ(ModelVerdict(*meshes, *menu), "OK");
      const std::string arrow = step.direction == 0 ? k_up : k_down;
      auto* name = dynamic_cast<VF::GUI::Label*>(Find(*menu, "TextName"));
      auto* type = dynamic_cast<VF::GUI::Label*>(Find(*menu, "TextType"));
      ASSERT_NE(name, nullptr);
      ASSERT_NE(type, nullptr);
      EXPECT_EQ(name->GetText(), "<b>Name</b> " + (step.column == 0 ? arrow : ""));
      EXPECT_EQ(type->GetText(), "<b>Status</b> " + (step.column == 1 ? arrow : ""));
      EXPECT_EQ(name->m_colour, step.column == 0 ? k_white : k_grey);
      EXPECT_EQ(type->m_colour, step.column == 1 ? k_white : k_grey);
      EXPECT_EQ(name->m_fontStyle, 3);
      EXPECT_EQ(type->m_fontStyle, 3);
    }
    m_machine->PopState();
    Frame();
  }
}

TEST_F(MeshReviewMenuTest, RowsStand60PointsApartWithTheirOwnIconAndTheFullNameAsArgument) {
  Install(k_mixed);
  MeshReviewMenuState* menu = Push();
  EXPECT_EQ(menu->GetType(), IState::Root);
  EXPECT_TRUE(menu->HasMenuScreen());
  EXPECT_EQ(menu->GetLabelFontStyle(), TextEngine::GetInstance().GetFontStyle("Large"));
  EXPECT_NE(menu->GetLabelFontStyle(), 0) << "the style table has \"Large\"";
  VF::GUI::ScrollWindow* list = List(*menu);
  ASSERT_NE(list, nullptr);
  EXPECT_EQ(list->GetScrollLength(), 60.0f * static_cast<float>(k_mixed.size()));
  EXPECT_EQ(list->GetSnapStep(), 60.0f);
  const std::vector<Shown> rows = Rows(*menu);
  ASSERT_EQ(rows.size(), k_mixed.size());
  std::set<const VF::MaterialInstance*> instances;
  for (std::size_t i = 0; i < rows.size(); ++i) {
    SCOPED_TRACE(rows[i].argument);
    const std::vector<VF::GUI::LayoutValue>& layout = rows[i].row->m_layout;
    ASSERT_EQ(layout.size(), 4u);
    const std::tuple<LayoutSide, LayoutUnit, float> expected[] = {
        {LayoutSide::Left, LayoutUnit::Abs, 0.0f},
        {LayoutSide::Top, LayoutUnit::Pt, 60.0f * static_cast<float>(i)},
        {LayoutSide::Right, LayoutUnit::Abs, 0.0f},
        {LayoutSide::Height, LayoutUnit::Abs, 0.15f}};
    for (std::size_t v = 0; v < 4; ++v) {
      EXPECT_EQ(layout[v].side, std::get<0>(expected[v]));
      EXPECT_EQ(layout[v].unit, std::get<1>(expected[v]));
      EXPECT_EQ(layout[v].value, std::get<2>(expected[v]));
    }
    auto* button = dynamic_cast<VF::GUI::PointerElement*>(rows[i].button);
    ASSERT_NE(button, nullptr);
    EXPECT_EQ(button->m_action, "mesh_action");
    EXPECT_EQ(rows[i].label, rows[i].argument) << "short names stay whole";
    EXPECT_EQ(dynamic_cast<VF::GUI::Label*>(rows[i].row->FindChild("ButtonLabel"))->m_fontStyle, 1);
    EXPECT_EQ(dynamic_cast<VF::GUI::Label*>(rows[i].row->FindChild("ButtonStatusLabel"))->m_fontStyle, 1);
    Element* icon = rows[i].row->FindChild("icon1");
    ASSERT_NE(icon, nullptr);
    const VF::MaterialInstancePtr& material = icon->GetProxy().GetMaterial();
    ASSERT_NE(material, nullptr);
    EXPECT_EQ(material->GetName(), "AutoGenerated Material");
    ASSERT_EQ(material->GetTextures().size(), 1u);
    ASSERT_NE(material->GetTextures()[0], nullptr);
    instances.insert(material.get());
  }
  EXPECT_EQ(instances.size(), rows.size()) << "every row has its own material instance";
}

TEST_F(MeshReviewMenuTest, TheReviewMeshRowIsAccentAndAPressMovesItAtTheNextFrame) {
  Install(k_mixed);
  Meshes().SetCurrentReviewTag(m_records.at("beta"));
  MeshReviewMenuState* menu = Push();
  const glm::vec4 accent = ThemeProxyColour("Accent");
  const auto coloured = [&] {
    Strings names;
    for (const Shown& row : Rows(*menu))
      if (row.button->GetProxy().GetColor() == accent) names.push_back(row.argument);
    return names;
  };
  EXPECT_EQ(coloured(), Strings{"beta"});

  Send("mesh_action", "Delta");
  EXPECT_EQ(Meshes().GetCurrentReviewTag(), m_records.at("Delta"));
  EXPECT_TRUE(menu->IsRebuildRequested());
  EXPECT_EQ(coloured(), Strings{"beta"}) << "not before the next frame";
  Frame();
  EXPECT_EQ(coloured(), Strings{"Delta"});
  for (const Shown& row : Rows(*menu))
    if (row.argument != "Delta") {
      const glm::vec4 difference = glm::abs(row.button->GetProxy().GetColor() - ThemeProxyColour("Button"));
      EXPECT_LT(std::max({difference.x, difference.y, difference.z, difference.w}), 1e-4f) << row.argument;
    }

  // A name of no mesh, or differing in case only, changes nothing.
  for (const char* other : {"delta", "no such mesh", ""}) {
    SCOPED_TRACE(other);
    Send("mesh_action", other);
    EXPECT_FALSE(menu->IsRebuildRequested());
    EXPECT_EQ(Meshes().GetCurrentReviewTag(), m_records.at("Delta"));
  }

  // Grades given meanwhile show after "meshReview_update".
  m_records.at("gamma")->SetReviewGrade(2);
  Frame();
  EXPECT_EQ(LabelText(Find(*menu, "ProgressLabel")), "Progress Reviewed: 9 / 15");
  Send("meshReview_update");
  Frame();
  EXPECT_EQ(LabelText(Find(*menu, "ProgressLabel")), "Progress Reviewed: 10 / 15");
}

// The names' widths in "Large", searched with the engine, agree with the
// Python model's; 539 pixels (the widths are odd) stays whole, 541 is cut.
TEST_F(MeshReviewMenuTest, FitNameKeeps540PixelsAndCutsWiderNamesToAt509WithAnEllipsis) {
  Install({});
  MeshReviewMenuState* menu = Push();
  const int style = menu->GetLabelFontStyle();
  std::map<int, std::string> byWidth;
  for (int wide = 0; wide < 60 && (byWidth.count(539) == 0 || byWidth.count(541) == 0); ++wide) {
    for (int narrow = 0; narrow < 40; ++narrow) {
      const std::string name = "Mesh " + std::string(static_cast<std::size_t>(wide), 'm') +
                               std::string(static_cast<std::size_t>(narrow), 'i');
      byWidth.emplace(EngineWidth(name, style), name);
    }
  }
  ASSERT_EQ(byWidth.count(539), 1u);
  ASSERT_EQ(byWidth.count(541), 1u);

  const Strings names = {
      byWidth[539],
      byWidth[541],
      byWidth[539] + "i",
      std::string(200, 'W'),
      "Surface " + std::string(60, 'x') + " \xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9",
      [] {
        std::string s(30, 'a');
        for (int i = 0; i < 30; ++i) s += "\xC3\xA9";
        return s;
      }(),
      [] {
        std::string s = "cells ";
        for (int i = 0; i < 40; ++i) s += "\xE2\x82\xAC\xF0\x9F\x99\x82";  // euro sign and a smiling face
        return s;
      }(),
      [] {
        std::string s = "broken ";
        for (int i = 0; i < 60; ++i) s += std::string("\xFF\xFE\xC3z\x80", 5);
        return s;
      }(),
      "mesh_" + std::string(4096, 'q'),
  };
  const std::vector<std::pair<std::string, int>> model = ModelFits(names);
  ASSERT_EQ(model.size(), names.size());
  EXPECT_EQ(model[0].second, 539);
  EXPECT_EQ(model[1].second, 541);
  for (std::size_t i = 0; i < names.size(); ++i) {
    SCOPED_TRACE("name " + std::to_string(i) + " of " + std::to_string(names[i].size()) + " bytes");
    const std::string fitted = menu->FitName(names[i]);
    EXPECT_EQ(TestSupport::BytesToHex(fitted), TestSupport::BytesToHex(model[i].first));
    const int whole = EngineWidth(names[i], style);
    EXPECT_EQ(whole, model[i].second) << "the engine and the model measure the whole name alike";
    if (whole <= 540) {
      EXPECT_EQ(fitted, names[i]);
      continue;
    }
    ASSERT_GE(fitted.size(), k_ellipsis.size());
    ASSERT_EQ(fitted.substr(fitted.size() - k_ellipsis.size()), k_ellipsis);
    const std::string kept = fitted.substr(0, fitted.size() - k_ellipsis.size());
    ASSERT_LT(kept.size(), names[i].size());
    EXPECT_EQ(names[i].compare(0, kept.size(), kept), 0) << "a prefix of the name";
    EXPECT_LE(EngineWidth(kept, style), 509);
    // The next character would not have fitted.
    std::size_t next = kept.size() + 1;
    while (next < names[i].size() && (static_cast<unsigned char>(names[i][next]) & 0xC0) == 0x80) ++next;
    EXPECT_GT(EngineWidth(names[i].substr(0, next), style), 509);
    // Never cut inside a character.
    EXPECT_NE(static_cast<unsigned char>(names[i][kept.size()]) & 0xC0, 0x80);
  }
  EXPECT_EQ(menu->FitName(""), "");
}

TEST_F(MeshReviewMenuTest, ALongNameIsShortenedOnItsRowAndItsButtonKeepsTheFullName) {
  const std::string longName = "Segment " + std::string(120, 'N');
  Install({{longName, 1}, {"short", 0}});
  MeshReviewMenuState* menu = Push();
  const std::vector<Shown> rows = Rows(*menu);
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows[0].argument, longName);
  EXPECT_EQ(rows[0].label, ModelFits({longName})[0].first);
  EXPECT_NE(rows[0].label, longName);
  EXPECT_EQ(rows[0].status, "Good");
  EXPECT_EQ(rows[1].label, "short");
  EXPECT_EQ(rows[1].status, "Unreviewed");
}

// The state beneath is the volume action menu when a project in review
// mode opened it: returning ends the review and the volume menu resumes
// and rebuilds.
TEST_F(MeshReviewMenuTest, ReturnEndsTheReviewAndTheVolumeMenuResumesAndRebuilds) {
  Install({{"a", 1}, {"b", 0}}, /*opened=*/true);
  Meshes().SetReviewMode(true);
  auto* volume = m_machine->PushState<DenseVoxelActionMenuState>();
  ASSERT_NE(volume, nullptr);
  auto* review = dynamic_cast<MeshReviewMenuState*>(m_machine->GetFrontState());
  ASSERT_NE(review, nullptr) << "the volume menu opened the review over itself";
  Frame();
  EXPECT_EQ(Rows(*review).size(), 2u);
  const int rebuilds = volume->GetRebuildCount();
  Send("meshReview_return");
  EXPECT_FALSE(Meshes().IsReviewMode());
  Frame();
  EXPECT_EQ(m_machine->GetFrontState(), volume);
  EXPECT_EQ(m_machine->GetStateTypes().back(), IState::ProjectBase);
  EXPECT_EQ(volume->GetRebuildCount(), rebuilds + 1);
  // The volume menu opened again does not bring the review back.
  m_machine->PopState();
  Frame();
  m_machine->PushState<DenseVoxelActionMenuState>();
  EXPECT_EQ(m_machine->GetStateTypes().back(), IState::ProjectBase);
}

// Close pops the state beneath only when it is the volume action menu; the
// review mode stays as it was.
TEST_F(MeshReviewMenuTest, CloseTakesTheVolumeMenuAlongButNeverTheRootOrAnotherMenu) {
  Install({{"a", 0}}, /*opened=*/true);
  Meshes().SetReviewMode(true);
  const Types base = m_machine->GetStateTypes();
  ASSERT_EQ(base, Types{IState::Root});

  m_machine->PushState<DenseVoxelActionMenuState>();
  ASSERT_EQ(m_machine->GetStateTypes(), (Types{IState::Root, IState::ProjectBase, IState::Root}));
  m_machine->GetFrontState()->Close();
  Frame();
  EXPECT_EQ(m_machine->GetStateTypes(), base) << "the review and the volume menu";
  EXPECT_TRUE(Meshes().IsReviewMode());

  Push()->Close();
  Frame();
  EXPECT_EQ(m_machine->GetStateTypes(), base) << "the root stays";

  m_machine->PushState<MainMenuState>();
  const Types withMain = m_machine->GetStateTypes();
  Push()->Close();
  Frame();
  EXPECT_EQ(m_machine->GetStateTypes(), withMain) << "the main menu stays";
  EXPECT_TRUE(Meshes().IsReviewMode());

  // Covered, it pops nothing.
  MeshReviewMenuState* covered = Push();
  m_machine->PushState<MainMenuState>();
  const Types over = m_machine->GetStateTypes();
  covered->Close();
  Frame();
  EXPECT_EQ(m_machine->GetStateTypes(), over);
}

TEST_F(MeshReviewMenuTest, WithoutAProjectEveryActionIsAnUnknownEvent) {
  ASSERT_EQ(m_core->GetCurrentProject(), nullptr);
  MeshReviewMenuState* menu = Push();
  const Types types = m_machine->GetStateTypes();
  for (const char* action : k_actions) {
    SCOPED_TRACE(action);
    TestSupport::LogCapture log;
    Send(action, "a");
    Frame();
    EXPECT_TRUE(log.Has(std::string("Unknown event: ") + action)) << log.Text();
    EXPECT_TRUE(log.Has("meshreviewmenustate.cpp")) << log.Text();
    EXPECT_EQ(m_machine->GetStateTypes(), types);
    EXPECT_EQ(m_machine->GetFrontState(), menu);
    EXPECT_FALSE(menu->IsRebuildRequested());
  }
  // The screen as its file has it.
  EXPECT_EQ(List(*menu)->m_children.size(), 0u);
  EXPECT_EQ(LabelText(Find(*menu, "ProgressLabel")), "");
  EXPECT_EQ(LabelText(Find(*menu, "TextName")), "<b>Name</b> ");
  EXPECT_EQ(LabelText(Find(*menu, "TextType")), "<b>Status</b> ");
}

TEST_F(MeshReviewMenuTest, NoMeshGivesZeroOfZeroAndAnEmptyList) {
  Install({});
  MeshReviewMenuState* menu = Push();
  EXPECT_EQ(LabelText(Find(*menu, "ProgressLabel")), "Progress Reviewed: 0 / 0");
  EXPECT_EQ(List(*menu)->m_children.size(), 0u);
  EXPECT_EQ(List(*menu)->GetScrollLength(), 0.0f);
  EXPECT_EQ(List(*menu)->GetSnapStep(), 60.0f);
  EXPECT_EQ(LabelText(Find(*menu, "TextName")), "<b>Name</b> " + k_up);

  TestSupport::LogCapture log;
  Send("no_such_review_action");
  EXPECT_TRUE(log.Has("Unknown event: no_such_review_action")) << log.Text();
  EXPECT_TRUE(log.Has("File:")) << log.Text();
  EXPECT_EQ(m_machine->GetFrontState(), menu);
}

// A mesh added after the menu opened waits for the next menu.
TEST_F(MeshReviewMenuTest, TheListKeepsTheMeshesOfItsOpening) {
  VoxelProject* project = Install({{"first", 0}});
  MeshReviewMenuState* menu = Push();
  MeshManagerProbe::AddTag(*project->GetMeshManager(), std::make_shared<MeshTagRecord>("later"));
  Send("meshReview_update");
  Frame();
  EXPECT_EQ(Rows(*menu).size(), 1u);
  m_machine->PopState();
  Frame();
  EXPECT_EQ(Rows(*Push()).size(), 2u);
}

// Ten thousand meshes, a third with 4 KB names and a third with names that
// are not UTF-8: every row is there with its full name, and the shortened
// labels of a sample agree with the Python model.
TEST_F(MeshReviewMenuTest, TenThousandMeshesWithLongAndBrokenNames) {
  std::vector<Mesh> meshes;
  for (int i = 0; i < 10000; ++i) {
    std::string name = "m" + std::to_string(i);
    if (i % 3 == 0) name += " " + std::string(4096 - name.size() - 1, static_cast<char>('a' + i % 26));
    if (i % 3 == 1) name += std::string("\xFF\xC3(\xE2\x82", 5) + std::string(i % 7, '\x80') + "\xF0\x9F";
    meshes.push_back({name, i % 4 == 3 ? 0 : i % 4});
  }
  Install(meshes);
  MeshReviewMenuState* menu = Push();
  const std::vector<Shown> rows = Rows(*menu);
  ASSERT_EQ(rows.size(), meshes.size());
  EXPECT_EQ(ModelVerdict(meshes, *menu), "OK");
  EXPECT_EQ(List(*menu)->GetScrollLength(), 600000.0f);
  Strings sample;
  Strings labels;
  for (std::size_t i = 0; i < rows.size(); i += 331) {
    sample.push_back(rows[i].argument);
    labels.push_back(rows[i].label);
  }
  const std::vector<std::pair<std::string, int>> model = ModelFits(sample);
  ASSERT_EQ(model.size(), sample.size());
  for (std::size_t i = 0; i < sample.size(); ++i)
    EXPECT_EQ(TestSupport::BytesToHex(labels[i]), TestSupport::BytesToHex(model[i].first)) << "sample " << i;
  Send("sort_type");
  Frame();
  EXPECT_EQ(ModelVerdict(meshes, *menu), "OK");
}

// What a person sees on view 0: the progress, the headers and rows read by
// tesseract; the sorted header's ink white and the other's grey, the review
// row's button "Accent", the icons drawn.
class MeshReviewMenuScreenTest : public MeshReviewMenuTest {
 protected:
  struct Box {
    glm::ivec3 brightest;
    glm::ivec3 median;
  };
  std::vector<Box> Pixels(const fs::path& picture, const std::vector<glm::ivec4>& boxes) {
    std::string command = std::string(VOXMIRA_PYTHON) + " " + std::string(VOXMIRA_TEST_SCRIPTS_DIR) +
                          "/meshreviewmenu_pixels.py " + picture.string();
    for (const glm::ivec4& b : boxes)
      command += " " + std::to_string(b.x) + " " + std::to_string(b.y) + " " + std::to_string(b.z) + " " +
                 std::to_string(b.w);
    std::string output;
    EXPECT_EQ(TestSupport::RunCommand(command + " 2>&1", &output), 0) << output;
    std::vector<Box> read;
    std::istringstream lines(output);
    for (std::string tag; lines >> tag;) {
      Box box;
      lines >> box.brightest.x >> box.brightest.y >> box.brightest.z >> box.median.x >> box.median.y >> box.median.z;
      read.push_back(box);
    }
    EXPECT_EQ(read.size(), boxes.size()) << output;
    return read;
  }
  fs::path Draw(MeshReviewMenuState& menu, const std::string& name) {
    Frame();
    MenuScreen::DrawScreen(*m_display, 0, *menu.GetRoot(), glm::vec4(0.0f, 0.0f, 0.0f, 1.0f));
    const fs::path picture = m_dir / (name + ".png");
    EXPECT_TRUE(MenuScreen::SaveViewPng(*m_display, 0, picture));
    if (const char* keep = std::getenv("VOXMIRA_KEEP_PICTURES"))
      fs::copy_file(picture, fs::path(keep) / ("meshreview_" + name + ".png"), fs::copy_options::overwrite_existing);
    return picture;
  }
  glm::ivec4 Ink(MeshReviewMenuState& menu, const std::string& label) {
    return MenuScreen::LabelInkBox(*dynamic_cast<VF::GUI::Label*>(Find(menu, label)));
  }
  // Which way the triangle at the end of a sorted header points, read from
  // the picture: the arrow's own room at the right of the header's ink.
  std::string DrawnArrow(const fs::path& picture, MeshReviewMenuState& menu, const std::string& header) {
    auto* label = dynamic_cast<VF::GUI::Label*>(Find(menu, header));
    if (label == nullptr) return "(no label)";
    const std::string text = label->GetText();
    const std::size_t arrow = text.size() - k_up.size();
    const float arrowPixels = static_cast<float>(EngineWidth(text, label->m_fontStyle) -
                                                 EngineWidth(text.substr(0, arrow), label->m_fontStyle)) /
                              label->m_pointsPerPixelX;
    const glm::ivec4 ink = Ink(menu, header);
    const glm::ivec4 box(ink.z - 6 - static_cast<int>(arrowPixels), ink.y, ink.z, ink.w);
    std::string output;
    EXPECT_EQ(TestSupport::RunCommand(std::string(VOXMIRA_PYTHON) + " " + std::string(VOXMIRA_TEST_SCRIPTS_DIR) +
                                          "/meshreviewmenu_pixels.py --arrow " + picture.string() + " " +
                                          std::to_string(box.x) + " " + std::to_string(box.y) + " " +
                                          std::to_string(box.z) + " " + std::to_string(box.w) + " 2>&1",
                                      &output),
              0)
        << output;
    while (!output.empty() && output.back() == '\n') output.pop_back();
    return output;
  }
  // The right end of a row's button, clear of its texts and icon.
  glm::ivec4 ButtonGround(const Element& button) {
    const glm::ivec4 r = MenuScreen::PixelRect(*m_display, 0, button);
    const int w = r.z - r.x;
    const int h = r.w - r.y;
    return {r.x + w * 85 / 100, r.y + h / 4, r.x + w * 95 / 100, r.y + h * 3 / 4};
  }
};

TEST_F(MeshReviewMenuScreenTest, TheDrawnMenuShowsProgressHeadersRowsAndTheReviewRow) {
  Install({{"Alpha", 1}, {"Bravo", 2}, {"Charlie", 0}, {"Delta", 1}, {"Echo", 0}, {"Foxtrot", 0}, {"Golf", 0}});
  Meshes().SetCurrentReviewTag(m_records.at("Charlie"));
  MeshReviewMenuState* menu = Push();
  const fs::path picture = Draw(*menu, "byname");

  const std::vector<Shown> rows = Rows(*menu);
  ASSERT_EQ(rows.size(), 7u);
  // The view is one pixel per point at 72 dots per inch: the drawn buttons
  // stand 60 pixels apart (the colours below are read inside these boxes).
  const float pixelsPerPoint = static_cast<float>(m_display->GetDPI().y) / 72.0f;
  for (std::size_t i = 1; i < rows.size(); ++i) {
    const int step = MenuScreen::PixelRect(*m_display, 0, *rows[i].button).y -
                     MenuScreen::PixelRect(*m_display, 0, *rows[i - 1].button).y;
    EXPECT_NEAR(static_cast<float>(step), 60.0f * pixelsPerPoint, 1.0f) << rows[i].argument;
  }
  std::vector<glm::ivec4> boxes = {Ink(*menu, "ProgressLabel")};
  for (std::size_t i = 0; i < 4; ++i) {
    boxes.push_back(MenuScreen::LabelInkBox(*dynamic_cast<VF::GUI::Label*>(rows[i].row->FindChild("ButtonLabel"))));
    boxes.push_back(
        MenuScreen::LabelInkBox(*dynamic_cast<VF::GUI::Label*>(rows[i].row->FindChild("ButtonStatusLabel"))));
  }
  EXPECT_EQ(MenuScreen::ReadBoxes(picture, boxes),
            (Strings{"Progress Reviewed: 3 / 7", "Alpha", "Good", "Bravo", "Bad", "Charlie", "Unreviewed", "Delta",
                     "Good"}));

  // The sorted header's ink is white, the other's grey (150, 150, 150 at
  // alpha 200 over the strip: well short of white); the
  // review row's button is "Accent" (opaque, so exactly its bytes), the
  // others are not; every icon shows its white wireframe.
  std::vector<glm::ivec4> colourBoxes = {Ink(*menu, "TextName"), Ink(*menu, "TextType")};
  for (const Shown& row : rows) colourBoxes.push_back(ButtonGround(*row.button));
  for (const Shown& row : rows) colourBoxes.push_back(MenuScreen::PixelRect(*m_display, 0, *row.row->FindChild("icon1")));
  EXPECT_EQ(DrawnArrow(picture, *menu, "TextName"), "ARROW UP");
  std::vector<Box> read = Pixels(picture, colourBoxes);
  ASSERT_EQ(read.size(), colourBoxes.size());
  EXPECT_GE(std::min({read[0].brightest.x, read[0].brightest.y, read[0].brightest.z}), 235);
  EXPECT_LE(std::max({read[1].brightest.x, read[1].brightest.y, read[1].brightest.z}), 205);
  EXPECT_GE(std::min({read[1].brightest.x, read[1].brightest.y, read[1].brightest.z}), 100);
  for (std::size_t i = 0; i < rows.size(); ++i) {
    SCOPED_TRACE(rows[i].argument);
    const glm::ivec3 ground = read[2 + i].median;
    const bool accent = std::abs(ground.x - 52) <= 4 && std::abs(ground.y - 152) <= 4 && std::abs(ground.z - 219) <= 4;
    EXPECT_EQ(accent, rows[i].argument == "Charlie") << ground.x << " " << ground.y << " " << ground.z;
    const glm::ivec3 icon = read[2 + rows.size() + i].brightest;
    EXPECT_GE(std::min({icon.x, icon.y, icon.z}), 200);
  }

  // Sorted by status, descending: the headers swap colours, "Unreviewed"
  // rows come first.
  Send("sort_type");
  Send("sort_type");
  const fs::path byType = Draw(*menu, "bytype");
  const std::vector<Shown> sorted = Rows(*menu);
  EXPECT_EQ(DrawnArrow(byType, *menu, "TextType"), "ARROW DOWN");
  read = Pixels(byType, {Ink(*menu, "TextName"), Ink(*menu, "TextType")});
  ASSERT_EQ(read.size(), 2u);
  EXPECT_LE(std::max({read[0].brightest.x, read[0].brightest.y, read[0].brightest.z}), 205);
  EXPECT_GE(std::min({read[1].brightest.x, read[1].brightest.y, read[1].brightest.z}), 235);
  EXPECT_EQ(MenuScreen::ReadBoxes(
                byType, {MenuScreen::LabelInkBox(*dynamic_cast<VF::GUI::Label*>(sorted[0].row->FindChild("ButtonStatusLabel"))),
                         MenuScreen::LabelInkBox(*dynamic_cast<VF::GUI::Label*>(sorted[6].row->FindChild("ButtonStatusLabel")))}),
            (Strings{"Unreviewed", "Bad"}));
}

// The drawn screen's buttons send what the menu handles: a press on a row
// picks its mesh (the rebuilt rows hear the pointer), on a header sorts,
// on "Refresh" rebuilds and on "Return" ends the review.
TEST_F(MeshReviewMenuScreenTest, PressesOnTheLaidOutScreenPickSortRefreshAndReturn) {
  Install({{"Alpha", 1}, {"Bravo", 2}, {"Charlie", 0}});
  Meshes().SetReviewMode(true);
  MeshReviewMenuState* menu = Push();
  const auto press = [&](const std::string& name) {
    Frame();
    MenuScreen::DrawScreen(*m_display, 0, *menu->GetRoot(), glm::vec4(0.0f, 0.0f, 0.0f, 1.0f));
    Element* element = nullptr;
    for (const Shown& row : Rows(*menu))
      if (row.argument == name) element = row.button;
    if (element == nullptr) element = Find(*menu, name);
    ASSERT_NE(element, nullptr) << name;
    PointerAt(element->m_centre);
    Button(true);
    Button(false);
  };
  press("Bravo");
  EXPECT_EQ(Meshes().GetCurrentReviewTag(), m_records.at("Bravo"));
  press("Charlie");
  EXPECT_EQ(Meshes().GetCurrentReviewTag(), m_records.at("Charlie"));
  press("sort_type");
  EXPECT_EQ(menu->GetSortColumn(), 1);
  Frame();
  EXPECT_EQ(Rows(*menu).front().argument, "Bravo") << "\"Bad\" first";
  m_records.at("Charlie")->SetReviewGrade(1);
  press("meshReview_update");
  Frame();
  EXPECT_EQ(LabelText(Find(*menu, "ProgressLabel")), "Progress Reviewed: 3 / 3");
  press("meshReview_return");
  EXPECT_FALSE(Meshes().IsReviewMode());
  Frame();
  EXPECT_EQ(m_machine->GetStateTypes(), Types{IState::Root});
}

}  // namespace

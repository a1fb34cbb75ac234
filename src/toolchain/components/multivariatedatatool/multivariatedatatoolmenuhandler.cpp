/*
 * Shows the variables of the current plot as rows with a radio button each, and turns the choices
 * made there into axis assignments. Option 0 means no axis, and options 1 to 4 stand for axis
 * slots 0 to 3. Menu events change the plot and raise its pair of refresh flags; Update on each
 * hand's handler sees its own flag, brings its rows in line and lowers it. Stepping to another
 * source also marks the list stale, so that it is rebuilt instead of merely reselected.
 */
#include "toolchain/components/multivariatedatatool/multivariatedatatoolmenuhandler.h"

#include <array>
#include <string>
#include <map>
#include <vector>

#include <glm/vec4.hpp>

#include "core/core.h"
#include "foundation/multivariatedata/visualization.h"
#include "foundation/voxels/octree/octreedriver.h"
#include "interactiveobject/interactiveobject.h"
#include "interactiveobject/objectscene.h"
#include "menustates/menuelements.h"
#include "misc/decimaltext.h"
#include "misc/logging.h"
#include "multiplayer/multiplayerclient.h"
#include "projects/voxelproject/voxelproject.h"
#include "toolchain/tool.h"
#include "vfframework/vfgui/vfguielement.h"
#include "vfframework/vfgui/vfguiloader.h"
#include "vfframework/vfgui/vfguiradiobutton.h"
#include "vfframework/vfgui/vfguiscrollwindow.h"

using VF::GUI::Element;

namespace {

constexpr const char* k_sourceLabel = "label_source";
constexpr const char* k_list = "variables_scrollwindow";
constexpr const char* k_variablePrefix = "var_";
constexpr const char* k_sceneLayer = "Default";
constexpr int k_slots = 4;

VF::GUI::RadioButton* RadioOf(Element* row) {
  return row != nullptr ? dynamic_cast<VF::GUI::RadioButton*>(row->FindChild("radio_button")) : nullptr;
}

// 1 + the first slot whose column bears `name`; 0 when none does.
int OptionOf(const MVD::Visualization& plot, const std::string& name) {
  const auto& columns = plot.GetTable().GetColumns();
  const glm::ivec4 axes = plot.GetAxisIndex();
  for (int slot = 0; slot < k_slots; ++slot) {
    const int column = axes[slot];
    // Slots hold column indices, and -1 marks an empty slot. With axes {2, -1, 0, -1}, the name of
    // column 0 gives option 3 and that of column 1 gives 0. An index past the table's end is
    // skipped, since the axes may not fit the present columns.
    if (column >= 0 && static_cast<std::size_t>(column) < columns.size() && columns[column]->GetName() == name)
      return slot + 1;
  }
  return 0;
}

bool InLayer(ObjectScene& scene, const std::shared_ptr<InteractiveObject>& object) {
  for (const std::shared_ptr<InteractiveObject>& held : scene.GetLayerObjects(k_sceneLayer))
    if (held == object) return true;
  return false;
}

}  // namespace

MultivariateDataToolMenuHandler::MultivariateDataToolMenuHandler(Tool* owner) : ToolMenuHandler(owner) {}

MultivariateDataToolMenuHandler::~MultivariateDataToolMenuHandler() = default;

std::string MultivariateDataToolMenuHandler::ChangeLabel(int source) {
  static const char* const labels[] = {"None", "Annotation", "Mask Statistics", "Mask Annotation"};
  return source >= 0 && source <= 3 ? labels[source] : "";
}

// Used when the panel is built, while ChangeLabel serves a step to another source; the two differ
// only in the text for source 3.
std::string MultivariateDataToolMenuHandler::BuildLabel(int source) {
  static const char* const labels[] = {"None", "Annotation", "Mask Statistics", "Masks Annotations"};
  return source >= 0 && source <= 3 ? labels[source] : "";
}

VoxelProject* MultivariateDataToolMenuHandler::MainProject() const {
  return tool != nullptr && tool->core != nullptr ? BaseProject::ToVoxelProject(tool->core->GetProject()) : nullptr;
}

std::shared_ptr<MVD::Visualization> MultivariateDataToolMenuHandler::CurrentPlot() const {
  VoxelProject* project = MainProject();
  if (project == nullptr) return nullptr;
  const auto& plots = project->GetMultivariateDataMap();
  const auto found = plots.find(project->GetCurrentMultivariateDataSource());
  return found != plots.end() ? found->second : nullptr;
}

bool MultivariateDataToolMenuHandler::IsRightHand() const { return tool != nullptr && tool->rightHand; }

void MultivariateDataToolMenuHandler::SetSourceLabel(const std::string& text) {
  if (Element* panel = m_panel.Get()) MenuElements::SetLabelText(VF::GUI::FindChild(panel, k_sourceLabel), text);
}

std::unique_ptr<Element> MultivariateDataToolMenuHandler::BuildMenu() {
  std::unique_ptr<Element> root = GUILoader::GetInstance().LoadDOC(k_panelFile);
  // Has to precede the filling below: SetSourceLabel and RebuildVariableList reach the panel only
  // through m_panel.
  m_panel.Watch(root.get());
  if (!root) return root;
  VoxelProject* current = tool != nullptr && tool->core != nullptr ? tool->core->GetCurrentProject() : nullptr;
  if (current != nullptr) {
    SetSourceLabel(BuildLabel(current->GetCurrentMultivariateDataSource()));
    RebuildVariableList();
  } else {
    SetSourceLabel("");
  }
  return root;
}

void MultivariateDataToolMenuHandler::ClearList() {
  Element* list = VF::GUI::FindChild(m_panel.Get(), k_list);
  if (list == nullptr) return;
  // Rows are subscribed one by one when the list is built, so each is unsubscribed before it is
  // deleted.
  for (const std::unique_ptr<Element>& child : list->m_children) child->Unsubscribe();
  list->DeleteChildren();
}

Element* MultivariateDataToolMenuHandler::FindRow(const std::string& name) const {
  Element* list = VF::GUI::FindChild(m_panel.Get(), k_list);
  if (list == nullptr) return nullptr;
  for (const std::unique_ptr<Element>& child : list->m_children)
    if (child->GetName() == name) return child.get();
  return nullptr;
}

// Makes one row per column by cloning an item template that is loaded once per rebuild. The old
// rows go first, so a missing plot, an empty table or a template that fails to load leaves an
// empty list rather than rows of another source.
void MultivariateDataToolMenuHandler::RebuildVariableList() {
  Element* list = VF::GUI::FindChild(m_panel.Get(), k_list);
  if (list == nullptr) return;
  ClearList();
  const std::shared_ptr<MVD::Visualization> plot = CurrentPlot();
  const std::size_t n = plot != nullptr ? plot->GetTable().GetColumns().size() : 0;
  // Past this point the plot exists, and with it the tool and its core, because CurrentPlot
  // returns null without them. That is why tool->core is used unchecked below.
  if (n == 0) return;
  const std::unique_ptr<Element> item = GUILoader::GetInstance().LoadDOC(k_itemFile);
  if (!item) return;
  VF::EventManager* events = tool->core->GetEventManager();
  const auto& columns = plot->GetTable().GetColumns();
  // Five blank captions: one for no axis and four for the slots.
  const std::vector<std::string> options(5);
  for (std::size_t k = 0; k < n; ++k) {
    const std::string name = columns[k]->GetName();
    std::unique_ptr<Element> row = item->Clone();
    MenuElements::SetLabelText(row->FindChild("var_name"), name);
    MenuElements::SetLabelText(row->FindChild("var_number"), std::to_string(k + 1) + "/" + std::to_string(n));
    if (VF::GUI::RadioButton* radio = RadioOf(row.get())) {
      // The variable's name travels inside the action, and OnMenuEvent cuts the prefix off again
      // to get it back.
      radio->m_action = k_variablePrefix + name;
      radio->SetOptions({1, 5}, OptionOf(*plot, name), options, glm::vec4(-1.0f));
    }
    Element* root = row->GetName() == "item_root" ? row.get() : row->FindChild("item_root");
    if (root != nullptr)
      root->SetLayoutValue(VF::GUI::LayoutSide::Top, VF::GUI::LayoutUnit::Pt, static_cast<float>(k) * k_rowSpacing);
    // Renaming comes after the item_root lookup, which would fail if the row itself bore that
    // name. FindRow and RefreshVariableRows later identify rows by this name; of two columns with
    // equal names FindRow sees only the first.
    row->SetName(name);
    list->AddChild(std::move(row));
  }
  if (events != nullptr)
    for (const std::unique_ptr<Element>& row : list->m_children) row->Subscribe(events, IsRightHand() ? 8u : 16u);
  if (auto* scroll = dynamic_cast<VF::GUI::ScrollWindow*>(list)) {
    scroll->SetScrollLength(static_cast<float>(n) * k_rowSpacing);
    scroll->SetSnapStep(k_rowSpacing);
  }
}

// Keeps the rows and only moves their selections to the plot's present axes. A variable that holds
// no slot falls back to option 0.
void MultivariateDataToolMenuHandler::RefreshVariableRows() {
  Element* list = VF::GUI::FindChild(m_panel.Get(), k_list);
  const std::shared_ptr<MVD::Visualization> plot = CurrentPlot();
  if (list == nullptr || plot == nullptr) return;
  for (const std::unique_ptr<Element>& row : list->m_children) {
    VF::GUI::RadioButton* radio = RadioOf(row.get());
    const int option = OptionOf(*plot, row->GetName());
    if (radio != nullptr && option < radio->GetOptionCount()) radio->Select(option);
  }
}

void MultivariateDataToolMenuHandler::Update(float) {
  VoxelProject* project = MainProject();
  if (project == nullptr) {
    ClearList();
    SetSourceLabel("");
    return;
  }
  const std::shared_ptr<MVD::Visualization> plot = CurrentPlot();
  if (plot == nullptr) return;
  std::array<bool, 2> refresh = plot->GetMenuRefresh();
  // Refers into the local array, so lowering the flag takes effect only through SetMenuRefresh at
  // the end. Index 0 belongs to the right hand: it reads {true, true} and writes back {false,
  // true}, leaving the left hand's request standing.
  bool& mine = refresh[IsRightHand() ? 0 : 1];
  if (!mine) return;
  const int source = project->GetCurrentMultivariateDataSource();
  // Reselecting is enough only while the rows were built for this very source; otherwise their
  // names may belong to another table.
  if (!m_listStale && m_listSource == source) {
    RefreshVariableRows();
  } else {
    RebuildVariableList();
    m_listStale = false;
    m_listSource = source;
  }
  mine = false;
  plot->SetMenuRefresh(refresh);
}

// Ends a change of axes or source: sends the plot's transform and axes to the client if there is
// one, puts its object into the scene, rebuilds it and asks both hands to refresh. A null plot is
// ignored, as when the source stepped to has none.
void MultivariateDataToolMenuHandler::RefreshPlot(const std::shared_ptr<MVD::Visualization>& plot) {
  if (plot == nullptr) return;
  const std::shared_ptr<InteractiveObject> object = plot->GetTransformObject();
  if (MultiplayerClient* client = tool->core->GetMultiplayerClient()) {
    if (object != nullptr) client->UpdateMVDTransform(object->GetTransform());
    client->UpdateMVDAxisIndex(plot->GetAxisIndex());
  }
  ObjectScene* scene = tool->core->GetObjectScene();
  // The layer is searched first because this runs after axis changes too, when the object is
  // usually there already.
  if (scene != nullptr && object != nullptr && !InLayer(*scene, object)) scene->AddObject(object, k_sceneLayer);
  plot->Rebuild();
  plot->SetMenuRefresh({true, true});
}

// Puts the named variable on the slot of the chosen option, or takes it off its slot for option 0.
// If another variable holds the wanted slot, the two trade places.
void MultivariateDataToolMenuHandler::AssignVariable(const std::string& name, const std::string& argument) {
  int chosen = 0;
  if (!ParseWholeDecimal(argument, chosen) || chosen < 0 || chosen > k_slots) {
    Print(1, "Multivariate data tool: \"%s%s\" with \"%s\" is not an option of 0 to 4; the axes stay",
          k_variablePrefix, name.c_str(), argument.c_str());
    return;
  }
  const std::shared_ptr<MVD::Visualization> plot = CurrentPlot();
  if (plot == nullptr) return;
  // Asks only the other hand to refresh: {false, true} from the right hand. This setting lasts for
  // option 0, which returns early; the other path ends in RefreshPlot, which raises both flags.
  plot->SetMenuRefresh({!IsRightHand(), IsRightHand()});
  Element* row = FindRow(name);
  VF::GUI::RadioButton* radio = RadioOf(row);
  const int old = radio != nullptr ? radio->GetSelectedIndex() : 0;
  if (chosen == 0) {
    // Option n stands for slot n - 1, so a variable leaving option 3 empties slot 2.
    if (old > 0) plot->SetAxisColumn(-1, old - 1);
    return;
  }
  const auto& columns = plot->GetTable().GetColumns();
  int k = -1;
  for (std::size_t i = 0; i < columns.size() && k < 0; ++i)
    if (columns[i]->GetName() == name) k = static_cast<int>(i);
  if (k >= 0) {
    // The slot's holder must be read before the assignment below overwrites it. Say A has option
    // 1, B has option 3 and A now chooses 3: B's radio goes to 1, B's column to slot 0 and A's
    // column to slot 2. Had A been on no axis, B's radio would go to 0 and B would simply lose its
    // slot.
    const int other = plot->GetAxisIndex()[chosen - 1];
    if (other >= 0 && static_cast<std::size_t>(other) < columns.size()) {
      VF::GUI::RadioButton* otherRadio = RadioOf(FindRow(columns[other]->GetName()));
      if (otherRadio != nullptr && old >= 0 && old < otherRadio->GetOptionCount()) otherRadio->Select(old);
      if (old > 0) plot->SetAxisColumn(other, old - 1);
    }
    plot->SetAxisColumn(k, chosen - 1);
  }
  RefreshPlot(plot);
}

void MultivariateDataToolMenuHandler::StepSource(bool next) {
  VoxelProject* project = MainProject();
  const auto& plots = project->GetMultivariateDataMap();
  int source = project->GetCurrentMultivariateDataSource();
  const auto found = plots.find(static_cast<MVD::DataSource>(source));
  if (found != plots.end() && found->second != nullptr) {
    // The old plot's object leaves the layer here, and RefreshPlot adds the new one; otherwise
    // both would stand in the scene.
    if (ObjectScene* scene = tool->core->GetObjectScene())
      scene->RemoveObject(found->second->GetTransformObject(), k_sceneLayer);
    found->second->Clear();
  }
  // A peer may have sent a source no plot stands for: either step lands on
  // a plot again (stepping back from it would otherwise walk down through
  // more sources without one).
  if (next) {
    // Going forward, 3 wraps to 0, and a source of 7 lands on 0 as well.
    source = source >= 3 ? 0 : source + 1;
  } else {
    source = source <= 0 || source > 3 ? 3 : source - 1;
  }
  if (MultiplayerClient* client = tool->core->GetMultiplayerClient())
    client->UpdateMVDSource(static_cast<unsigned char>(source));
  SetSourceLabel(ChangeLabel(source));
  if (source == MVD::MaskStatistics || source == MVD::MaskAnnotation) project->GetOctree()->SetCountVolume(true);
  const auto stepped = plots.find(static_cast<MVD::DataSource>(source));
  // Makes the next refresh in Update rebuild the rows, even if the source number it finds equals
  // the one last listed.
  m_listStale = true;
  RefreshPlot(stepped != plots.end() ? stepped->second : nullptr);
}

void MultivariateDataToolMenuHandler::OnMenuEvent(VF::BasicEvents::GUIAction& action) {
  // AssignVariable, StepSource and RefreshPlot use the tool, its core or the project without
  // checks of their own and rely on this guard.
  if (MainProject() == nullptr) return;
  const std::string& name = action.action;
  // Matches the prefix at the start only, so "var_depth" assigns "depth". A variable called
  // next_source arrives as "var_next_source" and cannot be taken for a step.
  if (name.rfind(k_variablePrefix, 0) == 0) {
    AssignVariable(name.substr(std::string(k_variablePrefix).size()), action.argument);
  } else if (name == "next_source") {
    StepSource(true);
  } else if (name == "previous_source") {
    StepSource(false);
  }
}

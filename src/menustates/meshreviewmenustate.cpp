/*
 * Shows a project's meshes with their review grades in a sortable list, and lets the user choose
 * the mesh under review or leave review mode. Init takes the mesh records and the mesh set from
 * the current project and fills a table from action names to handlers, which OnEvent consults.
 * Handlers that affect the list change the sorting or the selection and raise a flag; the next
 * OnTick then rebuilds all rows. After Init the mesh set is reached through LiveMeshSet, which
 * gives null once the core no longer holds the project.
 */
#include "menustates/meshreviewmenustate.h"

#include <algorithm>
#include <cctype>
#include <cstddef>
#include <string_view>
#include <utility>
#include <vector>

#include <glm/vec2.hpp>
#include <glm/vec4.hpp>

#include "core/core.h"
#include "vfframework/vfgui/eventmanager.h"
#include "foundation/meshes/meshmanager.h"
#include "foundation/meshset/meshset.h"
#include "menustates/labelfit.h"
#include "menustates/menuelements.h"
#include "misc/logging.h"
#include "projects/baseproject.h"
#include "projects/voxelproject/voxelproject.h"
#include "vfframework/vffilesystem/filesystem.h"
#include "vfframework/vfgui/vfguibutton.h"
#include "vfframework/vfgui/vfguielement.h"
#include "vfframework/vfgui/vfguilabel.h"
#include "vfframework/vfgui/vfguiloader.h"
#include "vfframework/vfgui/vfguiscrollwindow.h"
#include "vfframework/vfmaterials/materiallibrary.h"
#include "vfframework/vfmaterials/vfmaterial.h"
#include "vfframework/vfmaterials/vfmaterialinstance.h"
#include "vfframework/vftextengine/textengine.h"
#include "vfframework/vftexture/vftexturemanager.h"
#include "virtualdisplay/virtualdisplay.h"

namespace {

using VF::GUI::Element;
using VF::GUI::LayoutSide;
using VF::GUI::LayoutUnit;

// Every GUI action but the highest bit, as every menu state hears them.
constexpr std::uint64_t k_allActions = 0x7FFFFFFFFFFFFFFFull;
// The text engine's second style sets the rows, its fourth the headers.
constexpr std::int32_t k_rowLabelStyle = 1;
constexpr std::int32_t k_headerStyle = 3;
// This is how tall a row is; the step from one row to the next is k_rowPitch, so changing one
// without the other alters the gaps.
constexpr float k_rowHeight = 0.15f;
// Spelled as UTF-8 bytes, these strings do not depend on the source character set the compiler
// assumes.
constexpr const char* k_ellipsis = "\xE2\x80\xA6";
constexpr const char* k_ascending = "\xE2\x96\xB2";
constexpr const char* k_descending = "\xE2\x96\xBC";
const glm::ivec4 k_sortedHeaderColour(255, 255, 255, 255);
const glm::ivec4 k_otherHeaderColour(150, 150, 150, 200);

// Lives for one rebuild. The grade is not owned: it points at a string literal from GradeText.
struct Row {
  std::string name;
  const char* grade;
  // Filled when sorting by name and left empty when sorting by grade.
  std::string key;  // what the name column compares
};

// Upper-cased byte by byte with the process locale's classification.
std::string UpperKey(const std::string& name) {
  std::string key = name;
  // Without the unsigned cast a byte above 0x7F could reach toupper as a negative value, which is
  // undefined. The keys place "axle" before "Bolt" (AXLE, BOLT), where the raw bytes would put
  // "Bolt" first.
  for (char& c : key) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return key;
}

// The text engine at the resolution the rows are drawn at, while it
// measures.
class DpiScope {
 public:
  explicit DpiScope(glm::ivec2 dpi) : m_saved(TextEngine::GetInstance().GetDPI()) {
    // A display without a usable resolution, or with the one already set, leaves the engine alone,
    // and the destructor then restores nothing.
    m_changed = dpi.x > 0 && dpi.y > 0 && dpi != m_saved;
    if (m_changed) TextEngine::GetInstance().SetDPI(dpi.x, dpi.y);
  }
  ~DpiScope() {
    if (m_changed) TextEngine::GetInstance().SetDPI(m_saved.x, m_saved.y);
  }
  DpiScope(const DpiScope&) = delete;
  DpiScope& operator=(const DpiScope&) = delete;

 private:
  glm::ivec2 m_saved;
  bool m_changed = false;
};

void SetLabel(Element* element, const std::string& text, std::int32_t style) {
  MenuElements::SetLabelTextAndStyle(element, text, style);
}

}  // namespace

MeshReviewMenuState::MeshReviewMenuState(MenuStateMachine* machine)
    : IState(machine), m_labelFontStyle(TextEngine::GetInstance().GetFontStyle("Large")) {}

// The receiver bases leave their event manager themselves; the IState
// destructor deletes the screen.
MeshReviewMenuState::~MeshReviewMenuState() {
  m_rowTemplate.reset();
  m_actions.clear();
  m_meshes.clear();
  m_meshSet.reset();
}

// The text is also what the status column sorts by, so ascending order is Bad, Good, Unreviewed
// and not the order of the numbers. Rewording a grade can move its rows.
const char* MeshReviewMenuState::GradeText(std::int32_t grade) {
  switch (grade) {
    case 1:
      return "Good";
    case 2:
      return "Bad";
    default:
      return "Unreviewed";
  }
}

void MeshReviewMenuState::Init() {
  m_root = GUILoader::GetInstance().LoadDOC(k_screenFile);
  if (m_root == nullptr) Print(2, "%s could not be loaded; the mesh review menu has no screen.", k_screenFile);
  VF::EventManager* events = GetEventManager();
  if (events != nullptr) {
    events->Subscribe<VF::BasicEvents::GUIAction>(this, k_allActions);
    if (m_root != nullptr) m_root->Subscribe(events, MenuStateMachine::k_stateScreenLayer);
  }

  // The screen is already loaded and subscribed at this point; without a project there is nothing
  // to list, and the row template and handlers are not set up.
  m_project = GetCurrentProject();
  if (m_project == nullptr) return;
  m_meshSet = m_project->GetMeshSetPtr();
  // The list is built from this map, taken once here. meshReview_update redraws from it without
  // asking the manager again, so meshes added later do not appear, while grades are read afresh
  // through the records.
  if (const MeshManager* manager = m_project->GetMeshManager()) m_meshes = manager->GetTags();

  m_rebuildRequested = true;
  m_rowTemplate = GUILoader::GetInstance().LoadDOC(k_rowTemplateFile);
  if (m_rowTemplate == nullptr)
    Print(2, "%s could not be loaded; the mesh review menu lists no meshes.", k_rowTemplateFile);
  m_sortDirection = 0;
  m_sortColumn = 0;

  using Action = VF::BasicEvents::GUIAction;
  m_actions.clear();
  m_actions["meshReview_update"] = [this](const Action&) { m_rebuildRequested = true; };
  m_actions["mesh_action"] = [this](const Action& event) { SelectMesh(event.argument); };
  // Choosing the other column sorts it ascending (0); choosing the current one flips the
  // direction. From the initial name ascending, sort_name gives name descending, sort_type then
  // status ascending, and sort_type again status descending.
  m_actions["sort_name"] = [this](const Action&) {
    if (m_sortColumn != 0) {
      m_sortColumn = 0;
      m_sortDirection = 0;
    } else {
      m_sortDirection = m_sortDirection == 0 ? 1 : 0;
    }
    m_rebuildRequested = true;
  };
  m_actions["sort_type"] = [this](const Action&) {
    if (m_sortColumn == 1) {
      m_sortDirection = m_sortDirection == 0 ? 1 : 0;
    } else {
      m_sortColumn = 1;
      m_sortDirection = 0;
    }
    m_rebuildRequested = true;
  };
  m_actions["meshReview_return"] = [this](const Action&) {
    // Review mode ends before the pop. If the project has gone there is no mesh set to tell, and
    // the menu closes all the same.
    if (MeshSet* meshes = LiveMeshSet()) meshes->SetReviewMode(false);
    // The pop defers the deletion: this handler may still run to its end.
    if (m_machine != nullptr) m_machine->PopState();
  };
}

// Holding the mesh set does not show that its project is still open, so the project pointer is
// compared with the core's main and attached projects. It is only compared, not followed, as it
// may be stale.
MeshSet* MeshReviewMenuState::LiveMeshSet() const {
  const Core* core = GetCore();
  if (m_project == nullptr || m_meshSet == nullptr || core == nullptr) return nullptr;
  if (m_project == BaseProject::ToVoxelProject(core->GetProject()) || m_project == core->GetAttachedProject())
    return m_meshSet.get();
  return nullptr;
}

// Rebuilding deletes the row buttons, one of which may have sent the action being handled, so it
// waits for the tick. Several requests between two ticks cost one rebuild; a request raised during
// the rebuild would be cleared with it.
void MeshReviewMenuState::OnTick(float /*dt*/) {
  if (!m_rebuildRequested) return;
  RebuildList();
  m_rebuildRequested = false;
}

void MeshReviewMenuState::RebuildList() {
  auto* list = dynamic_cast<VF::GUI::ScrollWindow*>(VF::GUI::FindChild(m_root.get(), "ScrollList"));
  // A missing screen also ends here, without a second message, as Init has reported it. Past this
  // point m_root is not null, which the subscription at the end relies on.
  if (list == nullptr) {
    if (m_root != nullptr)
      Print(2, "%s has no scroll window \"ScrollList\"; the mesh review menu lists no meshes.", k_screenFile);
    return;
  }
  list->DeleteChildren();

  std::vector<Row> rows;
  rows.reserve(m_meshes.size());
  std::size_t reviewed = 0;
  for (const auto& [name, record] : m_meshes) {
    // A null record still gets a row: unreviewed, and named by its key in the map.
    const std::int32_t grade = record != nullptr ? record->GetReviewGrade() : 0;
    // A grade other than good or bad is shown, and counted, as unreviewed.
    if (grade == 1 || grade == 2) ++reviewed;
    rows.push_back(Row{record != nullptr ? record->GetName() : name, GradeText(grade), std::string()});
  }
  MenuElements::SetLabelText(VF::GUI::FindChild(m_root.get(), "ProgressLabel"),
                             "Progress Reviewed: " + std::to_string(reviewed) + " / " + std::to_string(rows.size()));

  // The keys are made once per row rather than once per comparison: names
  // may be kilobytes long and the list ten thousand rows.
  const bool descending = m_sortDirection == 1;
  // Descending swaps the operands instead of negating the result: std::sort needs a strict order,
  // in which equal keys compare false both ways.
  if (m_sortColumn == 0) {
    for (Row& row : rows) row.key = UpperKey(row.name);
    std::sort(rows.begin(), rows.end(),
              [descending](const Row& a, const Row& b) { return descending ? b.key < a.key : a.key < b.key; });
  } else {
    // The views compare the characters, not the pointers. std::sort is not stable, so rows with
    // the same grade follow no fixed order among themselves.
    std::sort(rows.begin(), rows.end(), [descending](const Row& a, const Row& b) {
      const std::string_view x(a.grade);
      const std::string_view y(b.grade);
      return descending ? y < x : x < y;
    });
  }

  // Borrowed from the template's icon and used for every row's material. If it stays null, the
  // rows keep the icon exactly as cloned.
  VF::Shader* shader = nullptr;
  if (m_rowTemplate != nullptr)
    if (Element* icon = m_rowTemplate->FindChild("icon1"))
      if (const auto& material = icon->GetProxy().GetMaterial()) shader = material->GetShader();
  // A resource archive without the icon leaves the rows without it rather
  // than stopping at the texture manager's assertion.
  VF::TexturePtr meshIcon;
  TextureManager& textures = TextureManager::GetInstance();
  if (VF::FileSystem::IsFile(VF::Path(textures.GetTextureDirectory()) / k_meshIcon)) {
    meshIcon = textures.GetTexture(k_meshIcon, false);
  } else if (m_rowTemplate != nullptr && !rows.empty()) {
    Print(1, "The texture \"%s\" is not in the resources; the mesh review rows show no icon.", k_meshIcon);
  }

  // With no live mesh set the review tag is null and no row is highlighted.
  MeshSet* meshes = LiveMeshSet();
  const MeshTagRecordPtr review = meshes != nullptr ? meshes->GetCurrentReviewTag() : MeshTagRecordPtr();
  float y = 0.0f;
  if (m_rowTemplate != nullptr) {
    for (const Row& row : rows) {
      std::unique_ptr<Element> clone = m_rowTemplate->Clone();
      if (Element* icon = clone->FindChild("icon1"); icon != nullptr && shader != nullptr) {
        const VF::MaterialPtr material =
            VF::MaterialLibrary::GetInstance().CreateMaterial("AutoGenerated Material", shader);
        const VF::MaterialInstancePtr instance = material->CreateInstance("AutoGenerated Material");
        if (meshIcon) instance->AddTexture(meshIcon);
        // This is a copy, so the new material reaches the icon only through the BindProxyUniforms
        // call below.
        VF::RenderProxy proxy = icon->GetProxy();
        proxy.SetMaterial(instance);
        icon->BindProxyUniforms(proxy);
      }
      // The clone brings the template's own placement, which has to go before the row's values are
      // added.
      clone->ClearLayout();
      clone->AddLayoutValue(LayoutSide::Left, LayoutUnit::Abs, 0.0f);
      clone->AddLayoutValue(LayoutSide::Top, LayoutUnit::Pt, y);
      clone->AddLayoutValue(LayoutSide::Right, LayoutUnit::Abs, 0.0f);
      clone->AddLayoutValue(LayoutSide::Height, LayoutUnit::Abs, k_rowHeight);
      SetLabel(clone->FindChild("ButtonLabel"), FitName(row.name), k_rowLabelStyle);
      SetLabel(clone->FindChild("ButtonStatusLabel"), row.grade, k_rowLabelStyle);
      if (Element* button = clone->FindChild("Button")) {
        if (auto* pointer = dynamic_cast<VF::GUI::PointerElement*>(button)) {
          pointer->m_action = "mesh_action";
          // The label may show a shortened name, but the action carries the full one. SelectMesh
          // looks it up as a key of the tag map, so a record's name must equal its key for the
          // click to find it.
          pointer->m_argument = row.name;
        }
        if (review != nullptr && review->GetName() == row.name)
          MenuElements::SetColourVariable(button, "Accent");
      }
      list->AddChild(std::move(clone));
      y += k_rowPitch;
    }
  }

  std::string nameHeader = "<b>Name</b> ";
  std::string gradeHeader = "<b>Status</b> ";
  (m_sortColumn == 0 ? nameHeader : gradeHeader) += m_sortDirection == 0 ? k_ascending : k_descending;
  const auto header = [](Element* element, const std::string& text, bool sorted) {
    if (VF::GUI::Label* label = MenuElements::AsLabel(element)) {
      label->m_colour = sorted ? k_sortedHeaderColour : k_otherHeaderColour;
      label->SetTextAndStyle(text, k_headerStyle, true);
    }
  };
  header(VF::GUI::FindChild(m_root.get(), "TextName"), nameHeader, m_sortColumn == 0);
  header(VF::GUI::FindChild(m_root.get(), "TextType"), gradeHeader, m_sortColumn == 1);

  // y has grown by one pitch per row: three rows start at 0, 1 and 2 pitches and give a length of
  // 3. Without a row template it is still 0.
  list->SetScrollLength(y);
  list->SetSnapStep(k_rowPitch);
  // The rows did not exist when Init subscribed the screen, so it is subscribed again to take them
  // in.
  if (VF::EventManager* events = GetEventManager()) m_root->Subscribe(events, MenuStateMachine::k_stateScreenLayer);
}

std::string MeshReviewMenuState::FitName(const std::string& name) const {
  TextEngine& engine = TextEngine::GetInstance();
  // An engine that is not initialised cannot measure, so the name is returned whole.
  if (!engine.IsInitialised()) return name;
  const VirtualDisplay* display = m_machine != nullptr ? m_machine->GetVirtualDisplay() : nullptr;
  // Widths depend on the resolution, so this object must live until the cut is done. Without a
  // display the engine's own resolution is passed, which changes nothing.
  const DpiScope dpi(display != nullptr ? display->GetDPI() : engine.GetDPI());
  return CutTextToWidth(name, m_labelFontStyle, k_fullNameWidth, k_shortenedWidth, k_ellipsis);
}

void MeshReviewMenuState::SelectMesh(const std::string& name) {
  const Core* core = GetCore();
  BaseProject* project = core != nullptr ? core->GetProject() : nullptr;
  if (project == nullptr || project->GetMeshManager() == nullptr) return;
  // Looks in the current project's tags, not in the map from Init, so a mesh removed since then is
  // ignored. Keeping one map in a local makes find and end refer to the same container.
  const std::map<std::string, MeshTagRecordPtr> meshes = project->GetMeshManager()->GetTags();
  const auto found = meshes.find(name);
  if (found == meshes.end()) return;
  MeshSet* set = LiveMeshSet();
  if (set == nullptr) return;
  set->SetCurrentReviewTag(found->second);
  m_rebuildRequested = true;
}

void MeshReviewMenuState::Close() {
  // Closes only while this state is in front; otherwise the pops would remove some other state.
  if (m_machine == nullptr || m_machine->GetFrontState() != this) return;
  // Read before the first pop, while this state is still the last entry and the one beneath it is
  // at size - 2. With a single entry there is nothing beneath, and one pop is enough.
  const std::vector<std::uint8_t> types = m_machine->GetStateTypes();
  const bool volumeMenuBeneath = types.size() >= 2 && types[types.size() - 2] == IState::ProjectBase;
  m_machine->PopState();
  if (volumeMenuBeneath) m_machine->PopState();
}

void MeshReviewMenuState::OnEvent(VF::BasicEvents::GUIAction& event) {
  const auto found = m_actions.find(event.action);
  // The subscription covers nearly all actions, so some that this menu has no handler for may
  // arrive; they are logged and otherwise ignored.
  if (found == m_actions.end()) {
    Print(0, "Unknown event: %s", event.action.c_str());
    PrintFunc("File:%s\nline:%d\n", __FILE__, __LINE__);
    return;
  }
  // A handler may pop this state; it runs on a copy.
  const Handler handler = found->second;
  handler(event);
}

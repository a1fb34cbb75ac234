#pragma once
// The mesh review menu: while the user grades every surface of the open
// project as good or bad, it shows how many are graded, a list of the
// surfaces with their grades sorted by either column, and buttons to pick a
// surface for review, re-sort, refresh and return. The mesh review tool and
// the volume action menu (over a project still in review mode) push it; it
// keeps the default type code, 0, as the root state does.
//
// The list holds the surfaces that existed when the menu was opened; their
// grades are read again at every rebuild. Rebuilds run at the next tick
// after a request, once however many requests came.
//
// The mesh set is the project's own member, not shared: projects can be
// closed under the menu, so it is used only while its project is still the
// Core's main or attached one.
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>

#include "foundation/meshes/meshtagrecord.h"
#include "menustates/istate.h"
#include "menustates/menustatemachine.h"
#include "misc/vfexport.h"
#include "vfframework/vfgui/basicevents.h"

class MeshSet;
namespace VF::GUI {
class Element;
}

class VOXMIRA_API MeshReviewMenuState final : public IState, public MenuStateMachine::EventReceiver {
 public:
  static constexpr const char* k_name = "MeshReviewMenuState";
  static constexpr const char* k_screenFile = "MeshReviewMenu.xml";
  static constexpr const char* k_rowTemplateFile = "MeshReviewButtonTemplate.xml";
  static constexpr const char* k_meshIcon = "someMeshIcon.pvr";
  // Rows stand this many points apart; the list snaps to them.
  static constexpr float k_rowPitch = 60.0f;
  // A name wider than this (pixels, in the "Large" style) is shortened to
  // at most k_shortenedWidth and gets "…".
  static constexpr int k_fullNameWidth = 540;
  static constexpr int k_shortenedWidth = 509;

  explicit MeshReviewMenuState(MenuStateMachine* machine);
  ~MeshReviewMenuState() override;

  void Init() override;
  // Serves a rebuild request.
  void OnTick(float dt) override;
  // Pops this menu, and the state beneath it only when that is the volume
  // action menu: beneath may also be the project viewer or the root, whose
  // pop would close the project or empty the stack. The review mode stays.
  void Close() override;
  bool HasMenuScreen() const override { return true; }

  using IState::GetEventManager;
  using MenuStateMachine::EventReceiver::OnEvent;
  void OnEvent(VF::BasicEvents::GUIAction& event) override;

  // The name shortened to a row's width, measured at the menu display's
  // resolution; never cut inside a character.
  std::string FitName(const std::string& name) const;
  // "Unreviewed", "Good" or "Bad"; a grade outside 0 to 2 reads as
  // unreviewed.
  static const char* GradeText(std::int32_t grade);

  bool IsRebuildRequested() const { return m_rebuildRequested; }
  int GetSortColumn() const { return m_sortColumn; }
  int GetSortDirection() const { return m_sortDirection; }
  int GetLabelFontStyle() const { return m_labelFontStyle; }

 private:
  using Handler = std::function<void(const VF::BasicEvents::GUIAction&)>;

  void RebuildList();
  void SelectMesh(const std::string& name);
  // The review's mesh set while its project is still open, else null.
  MeshSet* LiveMeshSet() const;

  bool m_rebuildRequested = false;
  int m_labelFontStyle = 0;
  int m_sortDirection = 0;  // 0 ascending, 1 descending
  int m_sortColumn = 0;     // 0 name, 1 grade
  VoxelProject* m_project = nullptr;
  std::shared_ptr<MeshSet> m_meshSet;
  std::map<std::string, MeshTagRecordPtr> m_meshes;
  std::unique_ptr<VF::GUI::Element> m_rowTemplate;
  std::map<std::string, Handler> m_actions;
};

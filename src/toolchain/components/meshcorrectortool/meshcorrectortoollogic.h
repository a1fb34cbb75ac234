#pragma once
// The mesh corrector's hand: it edits the open project's surfaces in four
// modes chosen on the radial menu. Split cuts the surface under the laser
// in two along a plane held with the controller, merge joins two surfaces,
// delete removes one, and the brush hides vertices of one (the Grip held
// restores them). Every change is shown first; only an accepted one reaches
// the project store, and the originals are removed only once the new
// surfaces are stored (a store that fails keeps them and says why on the
// head-up display).
//
// Threads: input, Update, the menu and prompt callbacks and the task
// completions run on the frame thread; the split, merge and store work on
// the mesh manager's pool. A task's work touches only what it was handed
// and its outcome; while the mode is Busy the frame thread leaves the
// selection and the planes alone, and only the completion leaves Busy. A wrist selection or a project reload that arrives
// while Busy is held back to the first frame after it.
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <glm/mat4x4.hpp>
#include <glm/vec3.hpp>

#include "misc/vfexport.h"
#include "toolchain/components/meshcorrectortool/meshsplitmerge.h"
#include "toolchain/toolcomponent.h"
#include "vfframework/vftexture/vftexture.h"

class MeshManager;
class MeshSet;
class SurfaceMesh;
class VoxelProject;

enum class MeshCorrectorMode : int {
  SplitIdle = 0,
  SplitSelected = 1,
  SplitPending = 2,
  Busy = 3,
  MergeIdle = 4,
  MergeFirstSelected = 5,
  MergePending = 6,
  DeleteIdle = 7,
  DeletePending = 8,
  BrushIdle = 9,
  BrushSelected = 10,
};

class VOXMIRA_API MeshCorrectorToolLogic : public ToolComponent {
 public:
  static constexpr float k_pulseStrength = 1.0f;
  static constexpr float k_laserReach = 100.0f;
  static constexpr float k_laserWidth = 0.002f;
  static constexpr int k_hudMilliseconds = 3000;
  static constexpr const char* k_promptText = "Would you like to save the changes made to the mesh?";
  static constexpr const char* k_promptTitle = "Accept changes?";

  explicit MeshCorrectorToolLogic(Tool* owner);
  ~MeshCorrectorToolLogic() override;

  bool OnPress(ControllerPtr controller, ControllerPtr other, std::uint32_t button) override;
  bool OnUnpress(ControllerPtr controller, ControllerPtr other, std::uint32_t button) override;
  void Configure(const pugi::xml_node& node) override;
  void Update(float seconds) override;
  bool IsUnavailable() override;

  // The radial menu's callbacks.
  void SelectSplitMode();
  void SelectMergeMode();
  void SelectDeleteMode();
  void SelectBrushMode();
  void Cancel();
  void AcceptChanges();
  void AskAcceptChanges();
  // The menu handler's: the project-dependent menus were rebuilt, and the
  // panel's "wrist_selection_action".
  void ResetForProject();
  void OnWristSelection();

  MeshCorrectorMode GetMode() const { return m_mode.load(); }
  const std::vector<std::shared_ptr<SurfaceMesh>>& GetSelection() const { return m_selection; }
  bool BrushHides() const { return m_brushHides; }
  bool BrushActive() const { return m_brushActive; }

 private:
  VoxelProject* CurrentProject() const;
  MeshSet* Meshes() const;
  MeshManager* Manager() const;
  bool ManagerBusy() const;
  void SetMode(MeshCorrectorMode mode) { m_mode.store(mode); }
  void Relabel(MeshCorrectorMode entered);
  void ClearSelection();
  void Discard();
  void DrawPointerAndHover();
  void DrawPlaneOrBrush(bool planeMode);
  glm::vec3 PlaneNormalInWorld() const;
  void RequestSplit();
  void RequestMerge(const std::shared_ptr<SurfaceMesh>& second);
  void AcceptSplit();
  void AcceptMerge();
  void AcceptDelete();
  void AcceptBrush();
  // An accept's end on the frame thread: with no problem the new surfaces
  // were stored and `apply` takes them up in the set, otherwise they are
  // discarded and the problem told; then back to `idle`, relabelled by
  // `select`.
  void FinishAccept(const std::string& problem, const std::function<void()>& apply, MeshCorrectorMode idle,
                    void (MeshCorrectorToolLogic::*select)());
  // The HUD line of a refusal or failure, also logged.
  void Tell(const std::string& text) const;
  // The wrist selection's and the reload's work, once the mode is not Busy.
  void RunWristSelection();
  void RunResetForProject();

  std::vector<MeshCorrector::CutPlane> m_cutPlanes;
  std::vector<std::shared_ptr<SurfaceMesh>> m_selection;
  std::shared_ptr<SurfaceMesh> m_splitPositive;
  std::shared_ptr<SurfaceMesh> m_splitNegative;
  bool m_brushHides = true;
  bool m_brushActive = false;
  int m_colourCounter = 0;
  std::atomic<MeshCorrectorMode> m_mode{MeshCorrectorMode::SplitIdle};
  VF::TexturePtr m_splitIcon;
  VF::TexturePtr m_mergeIcon;
  VF::TexturePtr m_deleteIcon;
  VF::TexturePtr m_brushIcon;
  VF::TexturePtr m_resetIcon;
  VF::TexturePtr m_saveIcon;
  // Held back while Busy.
  bool m_wristPending = false;
  bool m_resetPending = false;
  // What a cut's or a merge's work leaves for its completion on the frame
  // thread, which alone sets the mode and takes up the parts: the mode stays
  // Busy until then, so a reload or a selection that arrives in between is
  // held back rather than undoing a finished task whose parts are not yet in
  // the set.
  struct TaskOutcome {
    MeshCorrectorMode mode = MeshCorrectorMode::SplitIdle;
    std::shared_ptr<SurfaceMesh> positive;
    std::shared_ptr<SurfaceMesh> negative;
    // The reason the work refused its surface.
    std::string problem;
  };
};

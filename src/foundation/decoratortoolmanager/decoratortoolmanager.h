#pragma once
// Arrow and box decorations of one project: arrows that point at a place in
// the data and boxes that frame a region, placed, picked and deleted with
// the decorator tool.
//
// In memory positions are in the project's physical units; the store keeps
// voxel units, one record per decoration of the current experiment
// ("arrowDecorations::<id>", "boxDecorations::<id>") and four counters.
// Changes reach the store under the annotation write rule (no demo mode, no
// active session) and every change of a list is handed to the multiplayer
// client, which keeps it in the world state or sends it. A selection lasts
// to the end of the frame it was made in.
//
// Frame thread only.
#include <cstdint>
#include <vector>

#include <glm/vec2.hpp>
#include <glm/vec4.hpp>

#include "foundation/annotationfiles/annotationfilecalls.h"
#include "misc/vfexport.h"

namespace ProjectIO {
class DBAccessor;
}
class BaseProject;
class Core;
class GeometryRenderer;

class VOXMIRA_API DecoratorToolManager {
 public:
  // One arrow; the shaft runs from `b` to the tip `a`.
  struct Arrow {
    glm::vec4 a{0.0f};
    glm::vec4 b{0.0f};
    glm::vec2 threshold_along{0.0f};  // accepted pick range along the arrow
    glm::ivec4 color{0};
    glm::ivec4 alternativeColor{0};   // shown while selected
    float length = 0.0f;
    float aRadius = 0.0f;
    float bRadius = 0.0f;             // the shaft's radius and the pick distance
    bool isSelected = false;          // this frame only; never stored or sent
    std::int32_t id = 0;
  };

  // One axis-aligned box.
  struct Box {
    glm::vec4 min{0.0f};
    glm::vec4 max{0.0f};
    glm::ivec4 color{0};
    glm::ivec4 alternativeColor{0};   // shown while selected
    float edgeRadius = 0.0f;
    bool isSelected = false;          // this frame only; never stored or sent
    std::int32_t id = 0;
  };

  static constexpr float k_tipRadius = 0.001f;

  DecoratorToolManager();
  ~DecoratorToolManager();
  DecoratorToolManager(const DecoratorToolManager&) = delete;
  DecoratorToolManager& operator=(const DecoratorToolManager&) = delete;

  void InjectCore(Core* core) { m_core = core; }
  Core* GetCore() const { return m_core; }
  // Keeps the accessor (a shared handle), converts the older "arrows::" and
  // "boxes::" records once, and loads every decoration of the current
  // experiment in key order. A damaged record is skipped with one line
  // naming its key. The next ids come above the largest id loaded.
  void InjectDB(ProjectIO::DBAccessor database);

  // ---- Editing (the decorator tool and the front end) --------------------
  void PushArrow(const glm::vec4& a, const glm::vec4& b, float radius, const glm::ivec4& color);
  // The box spanned by two opposite corners given in any order.
  void PushBox(const glm::vec4& p, const glm::vec4& q, float edgeRadius, const glm::ivec4& color);
  // Mark every decoration the point picks; earlier marks stay.
  void SelectArrow(const glm::vec4& point);
  void SelectBox(const glm::vec4& point);
  void UnselectAll();
  void DeleteSelectedArrows();
  void DeleteSelectedBoxes();
  void ClearArrows();
  void ClearBoxes();

  std::vector<Arrow> GetArrowContainer() const { return m_arrows; }
  std::vector<Box> GetBoxContainer() const { return m_boxes; }
  bool GetIsShowingDecorations() const { return m_isShowingDecorations; }
  void SetIsShowingDecorations(bool showing) { m_isShowingDecorations = showing; }
  // The four counters as they would be stored.
  int GetArrowCount() const { return m_arrow_count; }
  int GetBoxCount() const { return m_box_count; }
  int GetNextArrowId() const { return m_next_arrow_id; }
  int GetNextBoxId() const { return m_next_box_id; }

  // ---- Per frame ------------------------------------------------------
  // Takes a world state filled from outside, draws the decorations (the
  // selection in its alternative colour) and clears every mark.
  void Update(GeometryRenderer* renderer, BaseProject* project, float dt);
  // The session's lists replace the local ones when their count or last
  // record differs. A section that does not hold what its count says
  // leaves the local list as it is, with one warning.
  void ReceiveWorldStateDecorations();

 private:
  bool MayWrite() const;
  void PublishArrows();
  void PublishBoxes();

  Core* m_core = nullptr;
  AnnotationFiles::InjectedDatabase m_database;
  std::vector<Arrow> m_arrows;
  std::vector<Box> m_boxes;
  std::int32_t m_arrow_count = 0;
  std::int32_t m_box_count = 0;
  std::int32_t m_next_arrow_id = 0;
  std::int32_t m_next_box_id = 0;
  bool m_isShowingDecorations = true;
};

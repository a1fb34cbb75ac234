#pragma once
// Text labels of one project: the experiment's label texts (definitions)
// that a user picks from, and the labels placed in the data, each shown as a
// small text board that faces the viewer.
//
// In memory a placed label's position is physical (voxel coordinates times
// the project's voxel size); the store keeps voxel units, per experiment,
// under a key built from the label's text, position and scale, so that a
// record is found again by rebuilding its key ("labelInstancesScaled::...").
// Editing changes the lists first; the store follows under the annotation
// write rule, and not at all while a learning module is played or recorded
// (learning mode, where each label can be placed once). Every change of the
// placed labels goes to the multiplayer client and to the key frame under
// edit.
//
// Frame thread only. The store's own label files use a manager without a
// Core: it loads and reads and writes files only, and makes no boards.
#include <cstddef>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include <glm/vec2.hpp>
#include <glm/vec3.hpp>

#include "foundation/annotationfiles/annotationfilecalls.h"
#include "misc/vfexport.h"

namespace ProjectIO {
class DBAccessor;
}
class BaseProject;
class Core;
class GeometryRenderer;
class ITransformation;
namespace VF {
class Texture;
using TexturePtr = std::shared_ptr<Texture>;
}  // namespace VF

class VOXMIRA_API LabelManager {
 public:
  // One placed label; the store, the multiplayer labels item and the world
  // state share its stream form.
  struct PlacedLabelInfo {
    glm::vec3 position{0.0f};  // physical units of the project
    std::string text;
    float scale = 0.0f;        // relative to the magnification when placed
  };

  // A text's board: its texture and size in pixels; empty: no texture, (0, 0).
  struct LabelTexture {
    VF::TexturePtr texture;
    glm::ivec2 size{0, 0};
  };

  // Renders boards; made on the first board a manager with a Core needs
  // (it holds GL objects, so a manager made on a worker makes none).
  class BoardMaker {
   public:
    virtual ~BoardMaker() = default;
    // False (no board) when none can be drawn: no GL context, no template.
    virtual bool Render(const std::string& text, LabelTexture& board) = 0;
  };

  // The scale older records (without one) and learning mode's boards take.
  static constexpr float k_defaultScale = 0.0005f;
  // How near (room units, strictly) a tool must be to pick a label.
  static constexpr float k_reach = 0.04f;
  // The board template, a resource of the engine's data archive.
  static constexpr const char* k_templateFile = "labelTemplate.xml";

  // Standalone: no Core, empty lists, index 0, menus dirty, no database.
  LabelManager();
  // A project's manager: boards are rendered through the Core's context.
  explicit LabelManager(Core* core);
  ~LabelManager();
  LabelManager(const LabelManager&) = delete;
  LabelManager& operator=(const LabelManager&) = delete;
  Core* GetCore() const { return m_core; }

  // ---- Loading --------------------------------------------------------
  // Keeps the accessor (a shared handle) and loads from it.
  void InjectDB(ProjectIO::DBAccessor database);
  // Rebuilds all three lists from the current experiment, converting the
  // older placed-label records and deleting placed records of texts that
  // are not defined. A damaged record is skipped with one line naming it;
  // while a definition is damaged, no record counts as undefined (it may
  // be one of that definition's labels) and none is deleted.
  void LoadLabelsFromDB();
  // Replaces the lists from the caller's data; the store is not touched.
  void LoadLabels(const std::vector<std::string>& texts, const std::vector<PlacedLabelInfo>& placed);
  void LoadLabels(const std::vector<std::string>& texts);

  // ---- Reading --------------------------------------------------------
  std::vector<std::string> GetAvailableLabels() const { return m_availableLabels; }
  std::size_t GetAvailableLabelsSize() const { return m_availableLabels.size(); }
  std::vector<PlacedLabelInfo> GetPlacedLabels() const { return m_placedLabels; }
  int GetCurrentLabelIndex() const { return m_currentLabelIndex; }
  // Empty without boards or with the index outside the list.
  std::string GetCurrentLabelText() const;
  // The current text's board; an empty record without one.
  LabelTexture GetCurrentLabel() const;
  std::pair<bool, bool> GetAreMenusDirty() const { return m_areMenusDirty; }
  void SetAreMenusDirty(std::pair<bool, bool> dirty) { m_areMenusDirty = dirty; }
  // The boards made so far, by text (tests and diagnostics).
  const std::map<std::string, LabelTexture>& GetLabelTextures() const { return m_labelTextures; }

  // ---- Choosing the current label ---------------------------------------
  // Clamped into the list (n - 1 above, 0 below; -1 for any i >= 0 of an
  // empty list); the menus become dirty in every case.
  void SetCurrentLabelIndex(int index);
  void SwitchToNextLabel();
  void SwitchToPreviousLabel();

  // ---- Editing (the label tool, the exercise, the front end) -----------
  // The nearest placed label closer than k_reach to `roomPosition`, the
  // earlier on a tie; null for none. Valid until the placed list changes.
  PlacedLabelInfo* GetNearestLabel(const glm::vec3& roomPosition, const ITransformation& transformation);
  // Places the current label at a physical position. A text whose record
  // key would not fit the store is refused with one line.
  void PlaceLabel(glm::vec3 position, float scale);
  // Why the last PlaceLabel placed nothing (the line it logged); empty when
  // it placed, or placed nothing for want of a current text.
  const std::string& GetPlacementRefusal() const { return m_placementRefusal; }
  // While a drag lasts: moves the label, stores nothing.
  void MoveLabel(PlacedLabelInfo* label, const glm::vec3& position);
  // At the end of a drag that began at `startPosition`: the record moves.
  void SaveMovedLabel(PlacedLabelInfo* label, const glm::vec3& startPosition);
  // Removes the first placed label at the given label's position. A label
  // moved but not saved yet loses the record where it was stored.
  void DeleteLabel(PlacedLabelInfo label);
  // Removes every placed label; definitions and boards stay.
  void ClearLabels();

  // ---- Boards and drawing --------------------------------------------------
  // Renders the text's board (needs the GL context) and keeps it under the
  // text. Leaves the default framebuffer bound and blending on.
  void CreateLabelTexture(const std::string& text);
  // Once per frame, after the project's own update: takes a replayed world
  // state's labels, draws one board per placed label while "showLabels" is
  // on, and brings the current index back into the list.
  void Update(BaseProject* project, GeometryRenderer* renderer);

  // ---- Files of definitions ----------------------------------------------
  // One "<text>,\n" line per definition, in key order.
  bool DumpCSV(const VF::Path& path);
  // Every field of every line becomes a definition unless the experiment
  // has its text; the manager's lists do not change.
  bool IngestCSV(const VF::Path& path);

  // ---- Record keys ------------------------------------------------------
  // "labelInstancesScaled::" + text + x + "_" + y + "_" + z + "_scale:" + s,
  // each number "%f" of the voxel position or scale (classic locale).
  static std::string InstanceKey(const std::string& text, const glm::vec3& voxelPosition, float scale);
  // The older form: "labelInstances::" + text + x + "_" + y + "_" + z.
  static std::string OlderInstanceKey(const std::string& text, const glm::vec3& voxelPosition);

 private:
  bool InLearningMode() const;
  bool MayWrite() const;
  // The record of `label` (physical position) goes into, or out of, the store.
  void StoreRecord(const PlacedLabelInfo& label, const glm::vec3& voxelSize);
  void DeleteRecord(const std::string& text, const glm::vec3& voxelPosition, float scale);
  // Another placed label than `except` has this text, physical position and
  // scale, and so the same record.
  bool SharesRecord(const PlacedLabelInfo* except, const std::string& text, const glm::vec3& position,
                    float scale) const;
  // The session and the key frame under edit take up the placed list.
  void NotifyChange();
  void RefreshWorldStateKeyFrame();
  // Whether `label` is an element of the placed list that GetNearestLabel
  // handed out since the list last changed (a pointer kept across a reload,
  // a replay or a removal is not); warns once per stale pointer.
  bool IsPlacedLabel(const PlacedLabelInfo* label, const char* operation);
  // The list's elements may move or be replaced: every pointer handed out
  // so far is stale.
  void ForgetHandedOut();
  // The board of `text` when this manager makes boards.
  void MakeBoard(const std::string& text);
  void ClearLists();
  // The available label at the current index, null without boards or with
  // the index outside the list.
  const std::string* CurrentText() const;
  static std::unique_ptr<BoardMaker> NewBoardMaker(Core* core);
  void TakeReplayedLabels();

  // A placed label moved since its record was written: the record still
  // names the place it was stored at.
  struct UnsavedMove {
    std::string text;
    float scale = 0.0f;
    glm::vec3 now{0.0f};     // physical, where the label stands
    glm::vec3 stored{0.0f};  // physical, where its record is
  };
  // The unsaved move of the label with this text, scale and place; null for none.
  std::vector<UnsavedMove>::iterator FindUnsavedMove(const PlacedLabelInfo& label);

  AnnotationFiles::InjectedDatabase m_database;
  Core* m_core = nullptr;
  std::vector<PlacedLabelInfo> m_placedLabels;
  std::vector<std::string> m_availableLabels;
  std::map<std::string, LabelTexture> m_labelTextures;
  std::pair<bool, bool> m_areMenusDirty{true, true};
  int m_currentLabelIndex = 0;
  // The template and the framebuffer, made with the first board.
  std::unique_ptr<BoardMaker> m_boards;
  const PlacedLabelInfo* m_lastStaleLabel = nullptr;
  // What GetNearestLabel handed out since the list last changed. An address
  // inside the list proves nothing alone: a reloaded list fills the buffer
  // the old one had, so an old pointer would name whichever label is there.
  std::vector<const PlacedLabelInfo*> m_handedOut;
  // At most one per placed label; emptied whenever the list is replaced.
  std::vector<UnsavedMove> m_unsavedMoves;
  std::string m_placementRefusal;
};

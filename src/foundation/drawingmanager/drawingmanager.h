#pragma once
// Free-hand drawings of one project: brush strokes painted in the room with
// the drawing tool, one list of strokes per session user slot. The local
// user's strokes are the experiment's single record "drawings" (written
// whenever no session is active); undo and redo move whole strokes; the
// other users' strokes arrive node by node through the world state.
//
// Once per frame every stroke becomes a list of room-space vertices that
// each eye draws with the brush program (one line strip with adjacency per
// stroke, widened into a lit brush); the lists are emptied after the last
// eye.
//
// Frame thread only, with the engine's GL context for the palette textures
// and the drawing (both made on first use).
#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include <glm/mat4x4.hpp>
#include <glm/vec3.hpp>

#include "foundation/annotationfiles/annotationfilecalls.h"
#include "misc/vfexport.h"

namespace ProjectIO {
class DBAccessor;
}
class Core;
namespace VF {
class Camera;
class Shader;
class Texture;
using TexturePtr = std::shared_ptr<Texture>;
}  // namespace VF

class VOXMIRA_API DrawingManager {
 public:
  // One point of a brush stroke, in project coordinates. 50 bytes when
  // stored or sent.
  struct DrawingNode {
    glm::vec3 position{0.0f};
    glm::vec3 normal{0.0f};        // brush orientation at the point
    glm::vec3 color{0.0f};         // R, G, B, each 0..255
    float size = 0.0f;             // brush size, or the erase radius
    std::uint16_t strokeId = 0;    // 0xFFFF on an erase node
    std::int32_t command = 0;      // 0 nothing, 1 add, 2 erase around, 3 clear
    std::int32_t brushMode = 0;    // 0 "Plane", 1 "Cube"
  };
  using Stroke = std::vector<DrawingNode>;
  using Drawing = std::vector<Stroke>;

#pragma pack(push, 1)
  // One vertex of the frame geometry, as the brush program reads it.
  struct DrawingVertex {
    glm::vec3 position{0.0f};  // room coordinates
    float size = 0.0f;
    glm::vec3 normal{0.0f};    // room coordinates
    std::uint8_t color[4] = {0, 0, 0, 255};
  };
#pragma pack(pop)
  static_assert(sizeof(DrawingVertex) == 32, "the stride the brush program reads");

  static constexpr int k_userSlots = 32;
  static constexpr int k_paletteSize = 8;
  static constexpr int k_addCommand = 1;
  static constexpr int k_eraseCommand = 2;
  static constexpr int k_clearCommand = 3;

  explicit DrawingManager(Core* core);
  ~DrawingManager();
  DrawingManager(const DrawingManager&) = delete;
  DrawingManager& operator=(const DrawingManager&) = delete;
  Core* GetCore() const { return m_core; }

  // ---- Strokes ------------------------------------------------------
  // Keeps the accessor, clears the drawings as ClearDrawing does (storing
  // nothing), empties the redo stack and loads "drawings" into slot 0. A
  // damaged record (one that does not read to its end) loads the whole
  // strokes before the damage, with one warning naming the project and the
  // record. It is kept as found: the first store over it also puts its
  // bytes under "<key>.damaged-<date>" in the same write (the key of an
  // earlier copy of the same bytes when there is one), and a store that
  // cannot do both writes neither. Strokes without nodes are left out.
  void InjectDB(ProjectIO::DBAccessor database);
  // A finished stroke of the local user (ignored when empty): in a session
  // into the own slot, alone into slot 0 and stored.
  void AddStroke(const Stroke& stroke);
  // Removes a stroke of the local drawing; an index outside it is refused
  // with a warning.
  void EraseStroke(int index);
  void Undo();
  void Redo();
  // Alone: every slot emptied, the local strokes kept for Undo, the empty
  // drawing stored unless `skipStore`. In a session: the own slot emptied
  // and a clear node sent.
  void ClearDrawing(bool skipStore);
  // The local drawing; neither stores nor sends anything.
  Drawing& GetCurrentUserDrawing();
  void SetCurrentUserDrawing(const Drawing& drawing);
  const Drawing& GetUserDrawing(int slot) const { return m_userDrawings[static_cast<std::size_t>(slot)]; }
  const Drawing& GetRedoStack() const { return m_redoStack; }
  // Takes over the other users' latest nodes from the world state.
  void ApplyWorldStateDrawings();

  // ---- Palette and brush settings, per hand -------------------------------
  int GetColorIndex(bool hand) const { return m_colorIndex[Hand(hand)]; }
  // 8 and above become 0, negative ones 7.
  void SetColorIndex(int index, bool hand);
  void ForceColorIndex(int index, bool hand) { m_colorIndex[Hand(hand)] = index; }
  // The hand's palette colour and its 1 x 1 texture; an index outside the
  // palette (forced) gives the first colour.
  glm::ivec3 GetColor(bool hand) const;
  VF::TexturePtr GetColorTexture(bool hand);
  int GetBrushMode(bool hand) const { return m_brushMode[Hand(hand)]; }
  void SetBrushMode(int mode, bool hand) { m_brushMode[Hand(hand)] = mode; }
  int GetSavedColorIndex(bool hand) const { return m_savedColorIndex[Hand(hand)]; }
  void SetSavedColorIndex(int index, bool hand) { m_savedColorIndex[Hand(hand)] = index; }
  // Two bytes, the low one first.
  std::int16_t GetMenuRefreshFlags() const;
  void SetMenuRefreshFlags(std::int16_t flags);
  static const std::array<glm::ivec3, k_paletteSize>& Palette();

  // ---- Frame geometry ----------------------------------------------------
  // Applies remote strokes and builds this frame's vertices of every stroke.
  void Update(float dt);
  // The drawing tool's stroke under way, in room coordinates.
  void AddFrameVertex(const glm::vec3& position, float size, const glm::ivec3& color, const glm::vec3& normal);
  void CloseFrameStroke();
  void PushFrameBrushMode(int mode);
  // One eye, with the identity world matrix.
  void NonGUIDraw(VF::Camera* camera);
  void DrawStrokes(VF::Camera& camera, const glm::mat4& world);
  // After the last eye of a frame.
  void ClearFrameGeometry();
  const std::vector<std::vector<DrawingVertex>>& GetFrameVertices() const { return m_frameVertices; }
  const std::vector<std::vector<std::uint32_t>>& GetFrameIndices() const { return m_frameIndices; }
  const std::vector<std::int32_t>& GetFrameBrushModes() const { return m_frameBrushModes; }
  int GetFrameStrokeCount() const { return m_frameStrokeCount; }

 private:
  static std::size_t Hand(bool hand) { return hand ? 0 : 1; }
  // The local user's slot: the session id, or 0 alone.
  int LocalSlot() const;
  bool SessionActive() const;
  int ClientState() const;
  void StoreDrawing(const Drawing& drawing);
  void SendClearNode();
  // Empties the slots as a clear does; `store` as ClearDrawing decides.
  void Clear(bool store);
  // The brush program and the palette textures, once a context is current.
  void PrepareGL();

  // A damaged "drawings" found at loading, until a store has kept it aside:
  // its full key, its bytes as found and the key its copy goes under.
  struct DamagedRecord {
    std::string key;
    std::string bytes;
    std::string copyKey;
  };

  Core* m_core = nullptr;
  AnnotationFiles::InjectedDatabase m_database;
  std::unique_ptr<DamagedRecord> m_damaged;
  std::array<Drawing, k_userSlots> m_userDrawings;
  Drawing m_redoStack;
  std::array<DrawingNode, k_userSlots> m_lastRemoteNodes{};
  std::array<VF::TexturePtr, k_paletteSize> m_colorTextures;
  std::array<int, 2> m_colorIndex{0, 0};
  std::array<int, 2> m_brushMode{1, 1};
  std::array<int, 2> m_savedColorIndex{0, 0};
  std::array<std::uint8_t, 2> m_menuRefreshFlags{0, 0};
  VF::Shader* m_brushProgram = nullptr;
  bool m_preparedGL = false;

  std::vector<std::vector<DrawingVertex>> m_frameVertices;
  std::vector<std::vector<std::uint32_t>> m_frameIndices;
  std::vector<std::int32_t> m_frameBrushModes;
  int m_frameStrokeCount = 0;
};

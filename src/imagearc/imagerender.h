#pragma once
// The flat pictures that float in the room: slides, preview thumbnails and
// the avatar mirror, drawn as textured rounded cards while a headset mode is
// active. Items are shared with their creators; removing one from here does
// not end it while its creator keeps it.
//
// Threads: frame thread only.
#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include <glm/mat4x4.hpp>
#include <glm/vec2.hpp>
#include <glm/vec3.hpp>

#include "misc/vfexport.h"

class Core;
class InteractiveObject;
namespace VF {
class Texture;
}

class VOXMIRA_API ImageRender {
 public:
  class VOXMIRA_API Item {
   public:
    // The four card corners, in the order the renderer takes them: c0 and
    // c1 along the bottom, c2 and c3 along the top.
    struct Corners {
      glm::vec3 c[4]{};
    };

    void SetPosition(const glm::vec3& position) { m_position = position; }
    void SetRotation(const glm::mat4& frame) { m_frame = frame; }
    void SetScale(float scale) { m_scale = scale; }
    void SetTexture(const std::shared_ptr<VF::Texture>& texture, const glm::vec2& size) {
      m_texture = texture;
      m_imageSize = size;
    }
    void SetType(int type) { m_type = type; }
    void SetName(const std::string& name) { m_name = name; }
    // Also the grab handle's visible flag, so that hidden cards cannot be
    // picked.
    void SetVisible(bool visible);
    void SetHighlighted(bool highlighted) { m_highlighted = highlighted; }
    // True gives the item a fresh box handle at the origin; false drops it.
    void SetInteractive(bool interactive);
    void SetBarelyMoved(bool barelyMoved) { m_barelyMoved = barelyMoved; }

    const std::shared_ptr<InteractiveObject>& GetInteractiveObject() const { return m_interactive; }
    const glm::vec3& GetPosition() const { return m_position; }
    const glm::mat4& GetRotation() const { return m_frame; }
    float GetScale() const { return m_scale; }
    const std::shared_ptr<VF::Texture>& GetTexture() const { return m_texture; }
    const glm::vec2& GetImageSize() const { return m_imageSize; }
    int GetType() const { return m_type; }
    const std::string& GetName() const { return m_name; }
    bool GetVisible() const { return m_visible; }
    bool GetHighlighted() const { return m_highlighted; }
    bool GetBarelyMoved() const { return m_barelyMoved; }

    // Whether the card has a shape at all: a picture with both sides
    // positive and finite, and a finite pose. The mirror starts without a
    // picture (size 0 × 0) until its first capture arrives.
    bool HasCard() const;
    // The card's corners; all at the position when the card has no shape.
    Corners GetCorners() const;
    // From the bottom edge to the top edge; zero when the card has no shape.
    glm::vec3 GetHeightVector() const;

   private:
    glm::vec3 m_position{0.0f};
    glm::mat4 m_frame{1.0f};
    glm::vec2 m_imageSize{0.0f};
    std::shared_ptr<VF::Texture> m_texture;
    float m_scale = 1.0f;
    bool m_highlighted = false;
    std::shared_ptr<InteractiveObject> m_interactive;
    std::int32_t m_type = 0;
    bool m_barelyMoved = false;
    bool m_visible = true;
    std::string m_name;
  };
  using ItemPtr = std::shared_ptr<Item>;
  using Entry = std::pair<std::int32_t, ItemPtr>;

  // Slides, preview thumbnails, the avatar mirror; 3 is no type, only a
  // request to hide all but the mirror.
  static constexpr int k_typeSlides = 0;
  static constexpr int k_typeThumbnails = 1;
  static constexpr int k_typeMirror = 2;
  static constexpr int k_typeHideAllButMirror = 3;

  explicit ImageRender(Core* core);
  ~ImageRender();
  ImageRender(const ImageRender&) = delete;
  ImageRender& operator=(const ImageRender&) = delete;

  void AddItem(const ItemPtr& item);
  void RemoveItem(const ItemPtr& item);
  // The entries of the enabled types in entry order; the mirror's only
  // when asked for.
  std::vector<Entry> GetItemsOfType(bool includeMirror) const;
  std::vector<Entry> GetItemsWithType(int type) const;
  std::vector<std::string> GetItemNames() const;
  // The second enabled type when two or more are, else the first.
  int GetCurrentType() const;
  void SetTypeVisible(int type, bool enable);
  static void ClearHighlights(const std::vector<Entry>& entries);
  // Marks the entry after index (the next slide); past the end none.
  static void HighlightAfter(const std::vector<Entry>& entries, int index);

  void Update();

  const std::vector<Entry>& GetEntries() const { return m_entries; }
  const std::vector<std::int32_t>& GetEnabledTypes() const { return m_enabledTypes; }
  bool GetDrawEnabled() const { return m_draw; }
  void SetDrawEnabled(bool draw) { m_draw = draw; }
  Core* GetCore() const { return m_core; }

 private:
  bool IsEnabled(int type) const;
  // Shows the items of type k and hides all others but the mirror.
  void ShowOnly(int type);
  void DrawItem(const Item& item);

  Core* m_core;
  std::vector<Entry> m_entries;
  std::vector<std::int32_t> m_enabledTypes{k_typeMirror};
  bool m_draw = true;
};

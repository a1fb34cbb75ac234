#pragma once
// The row of pictures beside the presenter: what it holds is decided by the
// preview installed in Core. The narration kind (one picture per narration
// of the playing presentation) is the podium's; the slide kind (one per
// active supplementary file) is Core's. Building the pictures needs the
// image render and OpenGL, which live above this header: only the shared
// state and the calls the room makes are here.
//
// Threads: frame thread only.
#include <memory>
#include <string>
#include <vector>

#include <glm/vec2.hpp>

#include "misc/coretrace.h"

class Core;
namespace VF {
class Texture;
}

class Preview {
 public:
  // `kind` names the preview in the engine trace ("recorder": the slides,
  // "viewer": the narration pictures).
  Preview(Core* core, const char* kind) : core(core), m_kind(kind) { ShellTrace::Add("Preview(" + m_kind + ")"); }
  virtual ~Preview() { ShellTrace::Add("~Preview(" + m_kind + ")"); }
  Preview(const Preview&) = delete;
  Preview& operator=(const Preview&) = delete;

  virtual void Next() = 0;
  virtual void Previous() = 0;
  // Builds the pictures afresh and clears `dirty`.
  virtual void Refresh() = 0;
  // Rebuilds once a rebuild is wanted and the row is on display.
  // Both steps run every frame; the engine trace records them in the
  // frame's order.
  virtual void Update(float /*dt*/) {
    ShellTrace::Add("Preview::Update");
    if (shown && dirty) Refresh();
  }
  virtual void Reload(Core* owner) = 0;
  // The image render lays the row out facing the user.
  virtual bool IsFrontFacing() const { return true; }

  // The owner ties the preview to its Core right after construction.
  void Init(Core* owner) {
    core = owner;
    ShellTrace::Add("Preview::Init(" + m_kind + ")");
  }
  Core* GetCore() const { return core; }
  // Set by the owner while the row is on display.
  void SetVisible(bool visible) {
    ShellTrace::Add("Preview::SetVisible");
    shown = visible;
  }
  bool IsVisible() const { return shown; }
  // The next update while shown rebuilds the pictures.
  void RequestRebuild() { dirty = true; }
  bool IsDirty() const { return dirty; }
  bool IsViewer() const { return m_kind == "viewer"; }
  const std::vector<std::shared_ptr<VF::Texture>>& GetTextures() const { return textures; }
  const std::vector<glm::vec2>& GetSizes() const { return sizes; }

 protected:
  Core* core;
  bool shown = false;
  bool dirty = false;
  std::vector<std::shared_ptr<VF::Texture>> textures;
  std::vector<glm::vec2> sizes;

 private:
  std::string m_kind;
};

#pragma once
// The podium as far as the shell asks of it today: its frame step and its
// share in the presentation preview. The podium switches the preview that
// Core has installed between its own (viewer) one and the (recorder) one
// that Core made; whichever of the two is not installed when the podium goes
// is the podium's to destroy, and Core destroys the installed one.
#include "core/core.h"
#include "misc/coretrace.h"
#include "narration/preview.h"

namespace VF {
class Scene;
}

class Podium {
 public:
  // Keeps the preview installed in Core at this moment as Core's own.
  explicit Podium(Core* core) : m_core(core), m_corePreview(core->GetPreview()) { ShellTrace::Add("Podium"); }
  ~Podium() {
    const Preview* installed = m_core->GetPreview();
    if (m_corePreview != installed) delete m_corePreview;
    if (m_ownPreview != installed) delete m_ownPreview;
    ShellTrace::Add("~Podium");
  }
  Podium(const Podium&) = delete;
  Podium& operator=(const Podium&) = delete;

  void Update(float /*dt*/) { ShellTrace::Add("Podium::Update"); }
  // Shown only by a test until the podium exists.
  bool IsVisible() const { return m_visible; }
  void SetVisible(bool visible) { m_visible = visible; }
  void Draw(VF::Scene* /*scene*/) { ShellTrace::Add("Podium::Draw"); }
  Core* GetCore() const { return m_core; }

 private:
  Core* m_core;
  Preview* m_corePreview;
  Preview* m_ownPreview = nullptr;
  bool m_visible = false;
};

#include "toolchain/components/panelwatch.h"

#include <utility>

#include "vfframework/vfgui/vfguielement.h"

namespace {

// Neither drawn nor laid out into anything a user sees; copies of a panel
// get a plain element in its place and are not watched.
class PanelSentinel : public VF::GUI::Element {
 public:
  explicit PanelSentinel(std::shared_ptr<bool> alive) : m_alive(std::move(alive)) { m_visible = false; }
  ~PanelSentinel() override { *m_alive = false; }
  void Draw(const glm::mat4&, bool) override {}
  void Update(const VF::GUI::LayoutInfo&, float, bool) override {}

 private:
  std::shared_ptr<bool> m_alive;
};

}  // namespace

void PanelWatch::Watch(VF::GUI::Element* panel) {
  if (m_alive) *m_alive = false;
  m_panel = panel;
  m_alive = std::make_shared<bool>(panel != nullptr);
  if (panel != nullptr) panel->AddChild(std::make_unique<PanelSentinel>(m_alive));
}

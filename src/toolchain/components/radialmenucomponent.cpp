#include "toolchain/components/radialmenucomponent.h"

#include <utility>

#include "vfframework/vfgui/vfguielement.h"

namespace {

RadialMenuComponentBase::RootSink& Sink() {
  static RadialMenuComponentBase::RootSink sink;
  return sink;
}

}  // namespace

RadialMenuComponentBase::RadialMenuComponentBase(Tool* owner) : ToolComponent(owner) {}
RadialMenuComponentBase::~RadialMenuComponentBase() = default;

void RadialMenuComponentBase::SetRootSink(RootSink sink) { Sink() = std::move(sink); }

void RadialMenuComponentBase::SetMenuRoot(std::unique_ptr<VF::GUI::Element> root) { m_root = std::move(root); }

void RadialMenuComponentBase::NotifySection(bool right) {
  m_notifications.Add({m_root.get(), right});
  if (Sink()) Sink()(m_root.get(), right);
}

#include "podium/podium.h"

#include "misc/coretrace.h"
#include "narration/preview.h"
#include "roommanager/roomcontenthost.h"

Podium::Podium(Core* core) : m_core(core), m_corePreview(RoomContentHost::Of(core)->InstalledPreview()) {
  ShellTrace::Add("Podium");
}

Podium::~Podium() {
  const Preview* installed = RoomContentHost::Of(m_core)->InstalledPreview();
  if (m_corePreview != installed) delete m_corePreview;
  if (m_ownPreview != installed) delete m_ownPreview;
  ShellTrace::Add("~Podium");
}

void Podium::Update(float /*dt*/) { ShellTrace::Add("Podium::Update"); }

void Podium::Draw(VF::Scene* /*scene*/) { ShellTrace::Add("Podium::Draw"); }

Preview* Podium::GetPreview() const { return RoomContentHost::Of(m_core)->InstalledPreview(); }

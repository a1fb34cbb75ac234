// A project's render state: its copy of the process-wide render list, which
// render is current, and switching between renders with their settings.
#include "foundation/voxels/renderschemes/renderschemes.h"

#include <map>

std::vector<RenderSchemes::Render>& GetSchemeRenders() {
  static std::vector<RenderSchemes::Render> renders;
  return renders;
}

RenderSchemes::RenderSchemes()
    : m_renders(GetSchemeRenders()),
      m_palettes(GetPalettes()),
      m_paletteRasters(GetPaletteRaster()),
      m_oldPalettes(GetOldPalettes()) {
  ActivateRender(0, false);
  m_currentPaletteID.clear();
  // The custom palette's framebuffer stays empty until AddPalette sizes it:
  // a 0 x 0 framebuffer is incomplete and would only log an error.
}

RenderSchemes::~RenderSchemes() = default;

void RenderSchemes::ActivateRender(int index, bool plain) {
  if (index < 0 || index >= GetRenderCount()) return;
  if (plain) {
    m_currentRender = index;
    m_renders[index].ActivateVariant();
    return;
  }
  // SetCurrentRenderID may have left the index anywhere; then there is
  // nothing to carry over.
  Json::Value sliders;
  std::map<std::string, bool> enabled;
  if (m_currentRender >= 0 && m_currentRender < GetRenderCount()) {
    Render& previous = m_renders[m_currentRender];
    sliders = previous.Serialize();
    for (const Render::Option& option : previous.GetOptions()) {
      enabled[option.name] = previous.IsOptionEnabled(option.name);
    }
  }
  m_currentRender = index;
  Render& current = m_renders[index];
  current.Deserialize(sliders);
  for (const auto& [name, on] : enabled) current.EnableOption(name, on, true);
  current.ActivateVariant();
}

void RenderSchemes::ApplyCurrentRender() {
  if (Render* render = GetCurrentRender()) render->Apply();
}

void RenderSchemes::IncreaseCurrentRender() {
  const int count = GetRenderCount();
  if (count == 0) return;
  m_currentRender = ((m_currentRender + 1) % count + count) % count;
  ActivateRender(m_currentRender, false);
}

void RenderSchemes::DecreaseCurrentRender() {
  const int count = GetRenderCount();
  if (count == 0) return;
  m_currentRender = ((m_currentRender - 1) % count + count) % count;
  ActivateRender(m_currentRender, false);
}

RenderSchemes::Render* RenderSchemes::GetCurrentRender() { return GetRender(m_currentRender); }

RenderSchemes::Render* RenderSchemes::GetRender(int i) {
  if (i < 0 || i >= GetRenderCount()) return nullptr;
  return &m_renders[i];
}

RenderSchemes::Render* RenderSchemes::GetSliceRender() { return GetRender(3); }

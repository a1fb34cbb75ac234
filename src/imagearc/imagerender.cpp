/*
 * Keeps a list of picture cards tagged by type and draws the visible ones as rounded textured
 * planes, each with an optional grab box that follows it. Two gates decide what appears: the type
 * must be in m_enabledTypes and the item's own visible flag must be set; SetTypeVisible works on
 * both. Update hands the entries that pass to DrawItem, which takes the corners from the item and
 * places the handle by them. HasCard guards that geometry, so the divisions by the longer side
 * never see zero.
 */
#include "imagearc/imagerender.h"

#include <algorithm>
#include <cmath>

#include <glm/vec4.hpp>

#include "core/core.h"
#include "geometryrenderer/geometryrenderer.h"
#include "interactiveobject/interactivecuboid.h"
#include "misc/coretrace.h"
#include "vfframework/vftexture/vftexture.h"
#include "vrwidgets/vrselector.h"

namespace {

bool Finite(const glm::vec3& v) { return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z); }

// The bottom row counts too, although GetCorners reads only the xyz part of each column.
bool Finite(const glm::mat4& m) {
  for (int c = 0; c < 4; ++c) {
    for (int r = 0; r < 4; ++r) {
      if (!std::isfinite(m[c][r])) return false;
    }
  }
  return true;
}

const glm::ivec4 k_white(255, 255, 255, 255);
const glm::ivec4 k_highlight(255, 153, 5, 255);
constexpr float k_cornerSize = 0.01f;
constexpr float k_outlineWidth = 0.005f;

}  // namespace

void ImageRender::Item::SetVisible(bool visible) {
  m_visible = visible;
  if (m_interactive) m_interactive->SetVisible(visible);
}

void ImageRender::Item::SetInteractive(bool interactive) {
  if (!interactive) {
    m_interactive.reset();
    return;
  }
  // The new box has size zero and no callbacks; DrawItem gives it its place and size. Whatever was
  // set on an earlier handle is gone, and a pointer to it kept elsewhere no longer follows the
  // card.
  m_interactive = std::make_shared<InteractiveCuboid>();
  m_interactive->SetPositionRotation(glm::vec3(0.0f), glm::mat4(1.0f));
}

bool ImageRender::Item::HasCard() const {
  const float w = m_imageSize.x;
  const float h = m_imageSize.y;
  // A zero side would divide by zero below and hand NaN corners to OpenGL.
  if (!(w > 0.0f) || !(h > 0.0f) || !std::isfinite(w) || !std::isfinite(h)) return false;
  // A scale of 0 passes: it shrinks the card to no area but yields finite corners.
  return std::isfinite(m_scale) && Finite(m_position) && Finite(m_frame);
}

// The longer side measures 0.1 × scale and the shorter one keeps the picture's aspect. At scale 1,
// a 1600 × 900 picture has hw = 0.05, bottom at -0.1 z and top at -0.04375 z, so it is 0.1 wide
// and 0.05625 high.
ImageRender::Item::Corners ImageRender::Item::GetCorners() const {
  Corners corners;
  for (glm::vec3& c : corners.c) c = m_position;
  if (!HasCard()) return corners;
  const float w = m_imageSize.x;
  const float h = m_imageSize.y;
  const float m = std::max(w, h);
  const glm::vec3 x(m_frame[0]);
  const glm::vec3 y(m_frame[1]);
  const glm::vec3 z(m_frame[2]);
  const glm::vec3 t(m_frame[3]);
  const float hw = 0.05f * m_scale * w / m;
  // Both sides share the 0.1 offset along y, which m_scale does not touch, so it cancels out of
  // the card's width.
  const glm::vec3 sideMinus = -hw * x + 0.1f * y;
  const glm::vec3 sidePlus = hw * x + 0.1f * y;
  const glm::vec3 bottom = t - 0.1f * m_scale * z;
  const glm::vec3 top = t - 0.1f * m_scale * (1.0f - h / m) * z;
  corners.c[0] = m_position + bottom + sideMinus;
  corners.c[1] = m_position + bottom + sidePlus;
  corners.c[2] = m_position + top + sideMinus;
  corners.c[3] = m_position + top + sidePlus;
  return corners;
}

// Equals corner 2 minus corner 0 of GetCorners; a change to the height formula there must be made
// here as well.
glm::vec3 ImageRender::Item::GetHeightVector() const {
  if (!HasCard()) return glm::vec3(0.0f);
  const float m = std::max(m_imageSize.x, m_imageSize.y);
  return 0.1f * m_scale * (m_imageSize.y / m) * glm::vec3(m_frame[2]);
}

ImageRender::ImageRender(Core* core) : m_core(core) { ShellTrace::Add("ImageRender"); }

ImageRender::~ImageRender() { ShellTrace::Add("~ImageRender"); }

void ImageRender::AddItem(const ItemPtr& item) {
  if (!item) return;
  // The type is copied into the entry now. A later SetType on the item does not change how the
  // entry is filtered. Null items never get in, so the loops below use e.second unchecked.
  m_entries.emplace_back(item->GetType(), item);
}

void ImageRender::RemoveItem(const ItemPtr& item) {
  // Matches by pointer and drops one entry; an item added twice stays in the list once.
  auto it = std::find_if(m_entries.begin(), m_entries.end(), [&](const Entry& e) { return e.second == item; });
  if (it != m_entries.end()) m_entries.erase(it);
}

bool ImageRender::IsEnabled(int type) const {
  return std::find(m_enabledTypes.begin(), m_enabledTypes.end(), type) != m_enabledTypes.end();
}

std::vector<ImageRender::Entry> ImageRender::GetItemsOfType(bool includeMirror) const {
  std::vector<Entry> out;
  for (const Entry& e : m_entries) {
    if (!IsEnabled(e.first)) continue;
    if (e.first == k_typeMirror && !includeMirror) continue;
    out.push_back(e);
  }
  return out;
}

std::vector<ImageRender::Entry> ImageRender::GetItemsWithType(int type) const {
  std::vector<Entry> out;
  for (const Entry& e : m_entries) {
    if (e.first == type) out.push_back(e);
  }
  return out;
}

std::vector<std::string> ImageRender::GetItemNames() const {
  std::vector<std::string> names;
  names.reserve(m_entries.size());
  for (const Entry& e : m_entries) names.push_back(e.second->GetName());
  return names;
}

// The list starts as {mirror}, so enabling slides makes it {2, 0} and gives 0. An empty list also
// gives 0, the same value as k_typeSlides.
int ImageRender::GetCurrentType() const {
  if (m_enabledTypes.size() >= 2) return m_enabledTypes[1];
  return m_enabledTypes.empty() ? 0 : m_enabledTypes[0];
}

void ImageRender::ShowOnly(int type) {
  for (const Entry& e : m_entries) {
    if (e.first == type) {
      e.second->SetVisible(true);
    } else if (e.first != k_typeMirror) {
      e.second->SetVisible(false);
    }
  }
}

void ImageRender::SetTypeVisible(int type, bool enable) {
  // This request ignores enable and leaves m_enabledTypes alone, so the hidden types still count
  // as enabled.
  if (type == k_typeHideAllButMirror) {
    for (const Entry& e : m_entries) {
      if (e.first != k_typeMirror) e.second->SetVisible(false);
    }
    return;
  }
  if (!IsEnabled(type)) {
    if (!enable) return;
    // Added only when absent, so a type occurs at most once and the single erase below removes it
    // fully.
    m_enabledTypes.push_back(type);
    ShowOnly(type);
    return;
  }
  if (enable) {
    ShowOnly(type);
    return;
  }
  // IsEnabled has just found the type, so the iterator is valid to erase. Disabling hides this
  // type's items and does not bring back those an earlier ShowOnly hid.
  m_enabledTypes.erase(std::find(m_enabledTypes.begin(), m_enabledTypes.end(), type));
  for (const Entry& e : m_entries) {
    if (e.first == type) e.second->SetVisible(false);
  }
}

void ImageRender::ClearHighlights(const std::vector<Entry>& entries) {
  for (const Entry& e : entries) e.second->SetHighlighted(false);
}

// With three entries, index -1 marks the first, 0 the second, and 2 marks none.
void ImageRender::HighlightAfter(const std::vector<Entry>& entries, int index) {
  const int next = index + 1;
  for (int i = 0; i < static_cast<int>(entries.size()); ++i) entries[i].second->SetHighlighted(i == next);
}

void ImageRender::DrawItem(const Item& item) {
  // Without a picture (the mirror before its first capture) or a shape
  // there is nothing to show, and its corners would not be numbers.
  if (!item.GetTexture() || !item.HasCard()) return;
  const Item::Corners corners = item.GetCorners();
  const glm::vec2 size = item.GetImageSize();
  const float m = std::max(size.x, size.y);
  // The handle is moved only here, so it keeps its last pose while its card is not drawn.
  if (const auto& handle = item.GetInteractiveObject()) {
    handle->SetBoxSize(glm::vec3(0.1f * size.x / m, -0.1f * (1.0f - size.y / m) + 0.02f, 0.1f));
    glm::mat4 rotation = item.GetRotation();
    // The translation is already part of the corners. Left in, it would be added a second time by
    // the handle's GetTransform.
    rotation[3] = glm::vec4(0.0f, 0.0f, 0.0f, 1.0f);
    // A box starts at its position and spans from there, hence a corner and not the card's middle.
    handle->SetPositionRotation(corners.c[0], rotation);
  }
  GeometryRenderer* renderer = m_core != nullptr ? m_core->GetGeometryRenderer() : nullptr;
  if (renderer == nullptr) return;
  // Three corners go to the plane; the fourth is used only by the outline.
  for (int i = 0; i < 3; ++i) renderer->AddVertex(corners.c[i], k_cornerSize, k_white);
  renderer->SetBillboardTexture(item.GetTexture(), glm::ivec2(0), glm::ivec2(0));
  renderer->EndRoundedPlanes();
  if (!item.GetHighlighted()) return;
  // Index pairs into the corners: bottom, one side, top, other side.
  const int outline[4][2] = {{0, 1}, {0, 2}, {2, 3}, {1, 3}};
  for (const auto& line : outline) {
    renderer->AddVertex(corners.c[line[0]], k_outlineWidth, k_highlight);
    renderer->AddVertex(corners.c[line[1]], k_outlineWidth, k_highlight);
    renderer->EndLines();
  }
}

void ImageRender::Update() {
  ShellTrace::Add("ImageRender::Update");
  if (!m_draw || m_core == nullptr) return;
  VRSelector* selector = m_core->GetVRSelector();
  if (selector == nullptr || !selector->ShouldUseVirtualDisplay()) return;
  for (const Entry& e : m_entries) {
    // Both tests are needed: a new item is visible by default even if its type was never enabled.
    if (!e.second->GetVisible() || !IsEnabled(e.first)) continue;
    DrawItem(*e.second);
  }
}

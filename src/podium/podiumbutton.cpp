/*
 * Places, labels and draws a single podium button, and supplies the label rendering and arc
 * geometry that the podium shares. A button joins a pick point with its visible form, which is
 * either an instance appended to the shared button model or a glowing sphere. The podium sets the
 * frame, colour and placement first and then calls Update, which moves the pick point and submits
 * the drawing. The shared model's instance list must be emptied before each round of updates,
 * since buttons only append to it.
 */
#include "podium/podiumbutton.h"

#include <glm/gtc/matrix_transform.hpp>

#include "core/core.h"
#include "geometryrenderer/geometryrenderer.h"
#include "interactiveobject/interactivepoint.h"
#include "vfframework/vfgui/labeltexturefactory.h"
#include "vfframework/vfopengl.h"
#include "vfframework/vfscene/vfscenenode.h"
#include "vfframework/vftextengine/textengine.h"

namespace {

constexpr float k_degrees = 0.017453292f;
constexpr const char* k_partNames[3] = {"Sphere", "Cylinder", "Cylinder.001"};

}  // namespace

// Without a label factory the result keeps its text and style but has no texture, which lets
// SetLabel try again later.
PodiumLabel RenderPodiumLabel(Core* core, const std::string& text, const std::string& style) {
  PodiumLabel label;
  label.text = text;
  label.style = style;
  LabelTextureFactory* factory = core != nullptr ? core->GetLabelTextureFactory() : nullptr;
  if (factory == nullptr) return label;
  // The factory leaves its own framebuffer state behind; the podium makes
  // labels at construction and on a change of text, in the middle of
  // whatever the caller draws, so the caller's viewport, target, blending
  // and depth test come back.
  GLint viewport[4] = {0, 0, 0, 0};
  GLint framebuffer = 0;
  glGetIntegerv(GL_VIEWPORT, viewport);
  glGetIntegerv(GL_DRAW_FRAMEBUFFER_BINDING, &framebuffer);
  const GLboolean blend = glIsEnabled(GL_BLEND);
  const GLboolean depth = glIsEnabled(GL_DEPTH_TEST);
  TextEngine& engine = TextEngine::GetInstance();
  const glm::ivec2 dpi = engine.GetDPI();
  // Measuring and rendering share one DPI and font index, so the texture fits the measured size
  // whatever DPI the engine had; that DPI is put back below.
  engine.SetDPI(72, 72);
  const int index = engine.GetFontStyle(style);
  label.size = engine.MeasureText(text, glm::ivec4(255), index);
  label.texture = factory->GetLabelTexture(text, glm::vec4(255.0f), glm::vec4(0.0f), index, label.size, false);
  engine.SetDPI(dpi.x, dpi.y);
  glBindFramebuffer(GL_DRAW_FRAMEBUFFER, static_cast<GLuint>(framebuffer));
  glViewport(viewport[0], viewport[1], viewport[2], viewport[3]);
  if (blend == GL_TRUE) {
    glEnable(GL_BLEND);
  } else {
    glDisable(GL_BLEND);
  }
  if (depth == GL_TRUE) {
    glEnable(GL_DEPTH_TEST);
  } else {
    glDisable(GL_DEPTH_TEST);
  }
  return label;
}

// The arc's centre lies 0.6 behind the given point along y. At 90 degrees with radius 0.6 and no
// lift, the two cancel and the result is the point itself. Only the frame's axes are read, not its
// translation.
glm::vec3 PodiumArcPoint(const glm::vec3& centre, const glm::mat4& frame, float degrees, float radius, float lift) {
  const glm::vec3 x(frame[0]), y(frame[1]), z(frame[2]);
  const glm::vec3 direction = glm::vec3(glm::rotate(glm::mat4(1.0f), degrees * k_degrees, z) * glm::vec4(x, 0.0f));
  return centre - 0.6f * y + lift * z + radius * direction;
}

PodiumButton::PodiumButton(Core* core, VF::SceneNode* model)
    : m_core(core), m_object(std::make_shared<FixedInteractivePoint>()), m_model(model) {
  m_object->SetRadius(k_pickRadius);
  m_object->SetVisible(false);
  if (m_model == nullptr) return;
  for (int i = 0; i < 3; ++i) {
    VF::SceneNode* part = m_model->FindChild(k_partNames[i]);
    // A part without proxies is stored as null, so AddInstance can take the front proxy after a
    // null check alone.
    m_parts[i] = part != nullptr && !part->GetProxies().empty() ? part : nullptr;
  }
}

PodiumButton::~PodiumButton() = default;

void PodiumButton::SetLabel(const std::string& text, const std::string& style) {
  // The same text is rendered again only if its texture is missing and a factory now exists.
  if (m_label.text == text && m_label.style == style && (m_label.texture || m_core->GetLabelTextureFactory() == nullptr))
    return;
  m_label = RenderPodiumLabel(m_core, text, style);
}

void PodiumButton::SetCallback(std::function<void()> callback) { m_object->SetPressCallback(std::move(callback)); }

void PodiumButton::Show(bool visible) {
  m_visible = visible;
  m_object->SetVisible(visible);
}

// Needs a model, which Update checks. Adds one matrix and one colour per part, keeping both lists
// the same length.
void PodiumButton::AddInstance(const glm::vec3& position) {
  m_model->SetDirty();
  glm::mat4 instance = m_frame;
  instance[3] = glm::vec4(position, 1.0f);
  m_model->GetLocalMatrices().push_back(instance);
  for (int i = 0; i < 3; ++i) {
    if (m_parts[i] == nullptr) continue;
    // Only the sphere takes the button's colour; the two cylinders stay white.
    m_parts[i]->GetProxies().front().AddColor(i == 0 ? m_colour : glm::vec4(1.0f));
  }
}

void PodiumButton::Update(const glm::vec3& podiumPosition) {
  // A hidden button adds no instance, so the model's instance count covers only shown buttons.
  if (!m_visible) return;
  const glm::vec3 translation(m_frame[3]);
  glm::vec3 position = PodiumArcPoint(podiumPosition, m_frame, m_placement.x, m_placement.y, 0.0f) + translation;
  if (m_absolute) {
    // An absolute placement is already a world position, so the arc result is discarded and the
    // pick point takes the button's own frame.
    position = m_placement;
    m_object->SetPositionRotation(position, m_frame);
  } else {
    m_object->SetPositionRotation(position, glm::mat4(1.0f));
  }
  GeometryRenderer* renderer = m_core->GetGeometryRenderer();
  if (m_drawnWithModel) {
    if (m_model != nullptr) AddInstance(position);
  } else if (renderer != nullptr) {
    renderer->AddVertex(position, m_glowSize, glm::ivec4(m_colour * 255.0f));
    renderer->EndSpheres();
  }
  if (!m_hasLabel || renderer == nullptr) return;
  const glm::vec3 at = m_absolute ? m_placement + 0.025f * glm::vec3(m_frame[1]) + translation
                                  : PodiumArcPoint(podiumPosition, m_frame, m_placement.x, m_placement.y, 0.05f) +
                                        translation;
  renderer->AddVertex(at, 0.0005f, glm::ivec4(255));
  renderer->SetBillboardTexture(m_label.texture, m_label.size, m_label.size / 2);
  renderer->EndBillboards();
}

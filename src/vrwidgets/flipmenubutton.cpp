/*
 * Loads, places and draws one wrist button, and keeps its touch object at the same spot.
 * SetWristFrame and SetOffset supply the inputs, UpdateTransform turns them into m_transform and
 * the object's pose, and Draw takes the caption, model and sphere from these. UpdateTransform must
 * therefore follow SetWristFrame and come before Draw. The model, the caption and the sphere
 * depend on different parts of the Core, and each is left out on its own when its part is absent.
 */
#include "vrwidgets/flipmenubutton.h"

#include <algorithm>
#include <utility>

#include "core/core.h"
#include "geometryrenderer/geometryrenderer.h"
#include "interactiveobject/interactivepoint.h"
#include "interactiveobject/objectscene.h"
#include "misc/logging.h"
#include "primativemeshrenderer/primativemeshrenderer.h"
#include "vfframework/vfgui/labeltexturefactory.h"
#include "vfframework/vfscene/vfrenderproxy.h"
#include "vfframework/vfscene/vfscene.h"
#include "vfframework/vfscene/vfscenenode.h"
#include "vfframework/vfscene/vfscenereader.h"
#include "vfframework/vftextengine/textengine.h"

const glm::vec3 FlipMenuButton::k_offColour{0.235f, 0.235f, 0.235f};
const glm::vec3 FlipMenuButton::k_onColour{0.87f, 0.70f, 0.34f};
const glm::vec3 FlipMenuButton::k_mutedColour{1.0f, 0.0f, 0.0f};

namespace {

constexpr const char* k_layer = "Default";
constexpr const char* k_labelStyle = "ControllerLabel";

// Makes the node and everything beneath it visible, depth first; the node must not be null.
void ShowBelow(VF::SceneNode* node) {
  node->SetVisible(true);
  for (int i = 0; i < node->GetChildCount(); ++i) ShowBelow(node->GetChild(i));
}

}  // namespace

FlipMenuButton::FlipMenuButton(Core* core, std::string modelPath)
    : m_core(core), m_object(std::make_shared<FixedInteractivePoint>()), m_colour(k_offColour) {
  VF::SceneReader reader;
  reader.SetMaterialFactory(m_core->GetMaterialFactory());
  m_model = reader.Load(modelPath.c_str(), false);
  if (m_model == nullptr) {
    // The reader's line has named the file and why; this one the consequence.
    Print(2, "A flip menu button is not drawn without its model; it can still be pressed");
  } else {
    // Uploads need a context; Core has its label factory only with one.
    if (m_core->GetLabelTextureFactory() != nullptr) m_model->UploadMeshes(true);
    ShowBelow(m_model);
  }
  m_object->SetScale(k_objectScale);
  // Not touchable before the menu first shows it.
  m_object->SetVisible(false);
  if (ObjectScene* scene = m_core->GetObjectScene()) scene->AddObject(m_object, k_layer);
}

FlipMenuButton::~FlipMenuButton() { delete m_model; }

// Overwrites any colour given through SetColour, so a special colour has to be set after this
// call.
void FlipMenuButton::SetChecked(bool checked) {
  m_checked = checked;
  m_colour = checked ? k_onColour : k_offColour;
}

void FlipMenuButton::SetLabel(std::string text) {
  m_label = std::move(text);
  LabelTextureFactory* factory = m_core->GetLabelTextureFactory();
  if (factory == nullptr) return;
  TextEngine& engine = TextEngine::GetInstance();
  // The text engine is shared, so its resolution is saved here and put back below; otherwise later
  // text would be sized at 72 dots per inch. Measuring and rendering both happen in between, so
  // that the size fits the texture.
  const glm::ivec2 dpi = engine.GetDPI();
  engine.SetDPI(72, 72);
  const int style = engine.GetFontStyle(k_labelStyle);
  m_labelSize = engine.MeasureText(m_label, glm::ivec4(255), style);
  m_labelTexture = factory->GetLabelTexture(m_label, glm::vec4(255.0f), glm::vec4(0.0f), style, m_labelSize, true);
  engine.SetDPI(dpi.x, dpi.y);
}

void FlipMenuButton::SetPressCallback(std::function<void()> callback) {
  m_object->SetPressCallback(std::move(callback));
}

void FlipMenuButton::UpdateTransform(float facing) {
  // The offset is turned by the wrist frame before the anchor is added. If the frame's third axis
  // is -z, an offset of (0, 0, 0.1) lands 0.1 along -z from the anchor.
  const glm::vec3 p = glm::vec3(m_wristFrame * glm::vec4(m_offset, 1.0f)) + m_anchor;
  glm::mat4 rotation(1.0f);
  for (int c = 0; c < 3; ++c) rotation[c] = glm::vec4(glm::vec3(m_wristFrame[c]), 0.0f);
  m_object->SetPositionRotation(p, rotation);
  // A facing of 0.85 gives half size, 0.9 or more full size. There is no lower bound: 0.7 gives
  // -1, so the caller must not draw at 0.8 or below. The touch object gets no scale here and keeps
  // its size while the button grows.
  const float s = std::min((facing - 0.8f) * 10.0f, 1.0f);
  m_transform = rotation;
  m_transform[3] = glm::vec4(p, 1.0f);
  // Multiplied from the right, the scale works in the button's own axes and leaves the position in
  // the last column alone.
  m_transform = m_transform * glm::mat4(glm::vec4(s, 0, 0, 0), glm::vec4(0, s, 0, 0), glm::vec4(0, 0, s, 0),
                                        glm::vec4(0, 0, 0, 1));
}

glm::vec3 FlipMenuButton::LabelPosition() const {
  // The distances are taken along the wrist axes, not through m_transform, so the caption keeps
  // its distance while the button is still growing.
  return glm::vec3(m_transform[3]) + 0.04f * glm::vec3(m_wristFrame[1]) - 0.02f * glm::vec3(m_wristFrame[2]);
}

glm::mat4 FlipMenuButton::SphereTransform() const {
  // The unit sphere at the object's pick radius (0.045): it sits on the button, where a press lands.
  return m_transform * glm::mat4(glm::vec4(k_objectScale, 0, 0, 0), glm::vec4(0, k_objectScale, 0, 0),
                                 glm::vec4(0, 0, k_objectScale, 0), glm::vec4(0, 0, 0, 1));
}

glm::vec4 FlipMenuButton::SphereColour() const {
  // Hovering with either hand brightens the colour by half, for example 0.235 to 0.3525; the alpha
  // stays the same.
  const bool pointed = m_object->IsHovered(true) || m_object->IsHovered(false);
  return glm::vec4(pointed ? m_colour * 1.5f : m_colour, k_sphereAlpha);
}

void FlipMenuButton::Draw(VF::Scene& scene) {
  GeometryRenderer* renderer = m_core->GetGeometryRenderer();
  if (!m_label.empty() && renderer != nullptr) {
    renderer->AddVertex(LabelPosition(), 0.0005f, glm::ivec4(255));
    renderer->SetBillboardTexture(m_labelTexture, m_labelSize, m_labelSize / 2);
    renderer->EndBillboards();
  }
  const VF::Camera* camera = m_core->GetCamera();
  if (m_model != nullptr && camera != nullptr) {
    m_model->SetDirty();
    m_model->SetLocalMatrix(m_transform);
    for (int i = 0; i < m_model->GetChildCount(); ++i) {
      VF::SceneNode* part = m_model->GetChild(i);
      // front() on an empty list is undefined, so parts without a proxy are skipped.
      if (!part->GetProxies().empty()) part->GetProxies().front().SetColor(glm::vec4(0.5f, 0.5f, 0.5f, 1.0f));
    }
    scene.Add(m_model);
    scene.Draw(*camera);
  }
  if (PrimativeMeshRenderer* spheres = m_core->GetInstancedMeshRenderer())
    spheres->AddInstance(SphereTransform(), SphereColour());
}

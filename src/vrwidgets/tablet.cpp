/*
 * Runs the hand-held tablet: it turns controller rays into GUI events, renders the panel into a
 * texture and shows that on the model's screen. Init must come first, since it makes the model,
 * framebuffer and panel. GetIntersection yields a hit, and the press and move methods send it to
 * the panel through the event manager and to the whiteboard. Each frame Update lays out the panel,
 * PreDrawGui renders it and poses the model, and Draw puts the model in the view. m_sceneObject
 * holds the one pose that hit testing and drawing share.
 */
#include "vrwidgets/tablet.h"

#include <GL/glew.h>

#include <glm/gtc/type_ptr.hpp>

#include "core/core.h"
#include "interactiveobject/interactivecuboid.h"
#include "interactiveobject/objectscene.h"
#include "misc/coretrace.h"
#include "misc/logging.h"
#include "vfframework/savedpassstate.h"
#include "vfframework/vfcamera.h"
#include "vfframework/vffbo.h"
#include "vfframework/vfgui/vfguielement.h"
#include "vfframework/vfgui/vfguiloader.h"
#include "vfframework/vfgui/vfguiradiobutton.h"
#include "vfframework/vfmaterials/vfmaterialinstance.h"
#include "vfframework/vfscene/vfquaddrawable.h"
#include "vfframework/vfscene/vfrenderproxy.h"
#include "vfframework/vfscene/vfscene.h"
#include "vfframework/vfscene/vfscenenode.h"
#include "vfframework/vfscene/vfscenereader.h"
#include "vfframework/vfshader/shadermanager.h"
#include "vfframework/vfshader/vfshader.h"
#include "vfframework/vftextengine/textengine.h"
#include "vfframework/vftexture/vftexturemanager.h"
#include "vfframework/vfvr/vrtrackeddevice.h"
#include "vfframework/vfvr/vrworldtransform.h"
#include "vrwidgets/tabletgeometry.h"

namespace {

// Makes the node and its whole subtree visible; the node must not be null.
void ShowBelow(VF::SceneNode* node) {
  node->SetVisible(true);
  for (int i = 0; i < node->GetChildCount(); ++i) ShowBelow(node->GetChild(i));
}

}  // namespace

// The pointing needs no GL: the scene object that carries the pose, and the
// manager the presses go to, exist from the start.
Tablet::Tablet(Core* core)
    : m_core(core), m_scene(std::make_unique<VF::Scene>()), m_sceneObject(std::make_shared<InteractiveCuboid>()) {
  m_eventManager = core != nullptr ? core->GetEventManager() : nullptr;
  m_sceneObject->SetBoxSize(TabletGeometry::k_boxSize);
}

// The receiver base unsubscribes itself from a manager that still exists.
Tablet::~Tablet() {
  if (m_sceneObject && m_core != nullptr && m_core->GetObjectScene() != nullptr)
    m_core->GetObjectScene()->RemoveObject(m_sceneObject, "Default");
  m_panel.reset();
  m_framebuffer.reset();
  // The model is a plain pointer owned here; deleting null does nothing.
  delete m_model;
}

void Tablet::Init(glm::ivec2 panelSize, glm::ivec2 dotsPerInch) {
  ShellTrace::AddFormat("Tablet::Init(%d,%d,%d,%d)", panelSize.x, panelSize.y, dotsPerInch.x, dotsPerInch.y);
  VF::SceneReader reader;
  if (m_core != nullptr) reader.SetMaterialFactory(m_core->GetMaterialFactory());
  // Frees the model of an earlier Init, so that a repeated call does not leak it.
  delete m_model;
  m_model = reader.Load(k_modelPath, false);
  if (m_model != nullptr) {
    m_model->UploadMeshes(true);
    ShowBelow(m_model);
  } else {
    // The reader's line named the file and why.
    Print(2, "The tablet is not drawn without its model %s", k_modelPath);
  }
  m_dotsPerInch = dotsPerInch;
  m_panelSize = panelSize;
  m_framebuffer = std::make_unique<VF::FBO>(1);
  m_framebuffer->Init(panelSize.x, panelSize.y, /*depth=*/false, /*linear=*/true, /*alpha=*/false, /*sRGB=*/false);
  m_framebuffer->UnbindAll();
  m_eventManager = m_core != nullptr ? m_core->GetEventManager() : nullptr;
  if (m_eventManager != nullptr) m_eventManager->Subscribe<VF::BasicEvents::GUIAction>(this, k_actionMask);
  m_panel = GUILoader::GetInstance().LoadDOC(k_document);
  for (const char* name : {"coloc_1_radio_button", "coloc_2_radio_button"}) {
    // A missing element, or one of another type, casts to null and is skipped.
    if (auto* radio = dynamic_cast<VF::GUI::RadioButton*>(Need(name)))
      radio->SetOptions(glm::ivec2(1, 4), 0, {"#1", "#2", "#3", "#4"}, glm::vec4(-1.0f));
  }
  // The panel listens on the same group that EmitButton and OnPointerMove send to; with different
  // groups it would never hear the pointers.
  if (m_panel != nullptr && m_eventManager != nullptr) m_panel->Subscribe(m_eventManager, k_inputGroup);
  ResetTabs();
  SelectTab("Histogram");
  if (m_core != nullptr && m_core->GetObjectScene() != nullptr)
    m_core->GetObjectScene()->AddObject(m_sceneObject, "Default");
  m_sceneObject->SetBoxSize(TabletGeometry::k_boxSize);
  m_sceneObject->SetVisible(true);
  m_quad = std::make_unique<VF::QuadDrawable>();
  m_quad->Build(glm::vec2(0.0f), glm::vec2(1.0f));
  m_pointerTexture = TextureManager::GetInstance().GetTexture("LaserPointer.pvr", false);
  m_spriteShader = ShaderManager::GetInstance().GetShader("SpriteTextured.fs", "SpriteTextured.vs", "");
  if (m_spriteShader != nullptr && m_spriteShader->IsLinked()) {
    // glUniform calls act on the program in use, so Use comes first. The values stay with the
    // program; texture unit 0 matches the Bind(0) in DrawPointers.
    m_spriteShader->Use();
    const glm::mat4 identity(1.0f);
    const GLint wvp = m_spriteShader->GetUniform("u_WVP").location;
    if (wvp != -1) glUniformMatrix4fv(wvp, 1, GL_FALSE, glm::value_ptr(identity));
    const GLint texture = m_spriteShader->GetUniform("u_texture").location;
    if (texture != -1) glUniform1i(texture, 0);
    const GLint focus = m_spriteShader->GetUniform("u_focus").location;
    if (focus != -1) glUniform1f(focus, 0.0f);
  }
  SetUpWhiteboard();
}

void Tablet::Update(float dt) {
  ShellTrace::Add("Tablet::Update");
  static constexpr const char* k_tabButtons[] = {"HistogramTab", "ColocalizationTab", "WhiteboardTab"};
  const GUILoader& gui = GUILoader::GetInstance();
  // The array order is the meaning of m_selectedTab: with 1, ColocalizationTab gets the background
  // colour and the other two go transparent.
  for (int i = 0; i < 3; ++i) {
    if (VF::GUI::Element* button = Find(k_tabButtons[i]))
      button->GetProxy().SetColor(gui.GetColorVariable(i == m_selectedTab ? "Background" : "Transparent"));
  }
  // The height is a divisor for the aspect below, so an empty framebuffer gets no layout.
  if (m_panel != nullptr && m_framebuffer != nullptr && m_framebuffer->m_height > 0) {
    VF::GUI::LayoutInfo info;
    info.halfHeight = 1.0f;
    info.aspect = static_cast<float>(m_framebuffer->m_width) / static_cast<float>(m_framebuffer->m_height);
    info.widthPixels = m_framebuffer->m_width;
    info.heightPixels = m_framebuffer->m_height;
    // A point is 1/72 inch, so at 144 dots per inch one pixel is 0.5 points.
    info.pointsPerPixelX = 72.0f / static_cast<float>(m_dotsPerInch.x);
    info.pointsPerPixelY = 72.0f / static_cast<float>(m_dotsPerInch.y);
    m_panel->Update(info, dt, true);
  }
  // A closed tablet's object is hidden as well. Init leaves it visible, and the first Update
  // brings it into line with m_open.
  if (m_sceneObject) m_sceneObject->SetVisible(m_open);
  if (m_currentTabName == "Whiteboard") WhiteboardFrameStep();
}

void Tablet::PreDrawGui() {
  ShellTrace::Add("Tablet::PreDrawGui");
  if (!m_open || m_framebuffer == nullptr) return;
  const int width = m_framebuffer->m_width;
  const int height = m_framebuffer->m_height;
  if (width <= 0 || height <= 0) return;
  {
    const SavedPassState state;
    glDisable(GL_CULL_FACE);
    GLint saved = 0;
    // Read before Bind replaces it, so that the caller's draw target can be put back afterwards.
    glGetIntegerv(GL_DRAW_FRAMEBUFFER_BINDING, &saved);
    m_savedFramebuffer = saved;
    m_framebuffer->Bind();
    glViewport(0, 0, width, height);
    glClearColor(0.0f, 0.0f, 0.0f, 1.0f);
    glClear(GL_COLOR_BUFFER_BIT);
    glEnable(GL_BLEND);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    TextEngine& engine = TextEngine::GetInstance();
    // The text engine is shared and others change its resolution, so size and resolution are set
    // again before each panel draw.
    engine.SetScreenSize({width, height});
    engine.SetDPI(m_dotsPerInch.x, m_dotsPerInch.y);
    glm::mat4 matrix(1.0f);
    // The panel spans -aspect to aspect across and -1 to 1 upwards. At 1600 by 1200 the factor is
    // 0.75, which brings an x of 1.333 to the clip edge at 1.
    matrix[0][0] = static_cast<float>(height) / static_cast<float>(width);
    if (m_panel != nullptr) m_panel->Draw(matrix, true);
    // Drawn after the panel so that the pointer marks lie on top of it.
    DrawPointers();
    engine.BindGlyphAtlas();
    // GL_FRAMEBUFFER binds the read and the draw target together, so the saved draw target has to
    // be bound after it. The read target stays at 0.
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    glBindFramebuffer(GL_DRAW_FRAMEBUFFER, static_cast<GLuint>(m_savedFramebuffer));
  }
  if (m_model == nullptr) return;
  if (VF::SceneNode* screen = m_model->FindChild("Screen"); screen != nullptr && !screen->GetProxies().empty()) {
    const std::shared_ptr<VF::MaterialInstance>& material = screen->GetProxies().front().GetMaterial();
    if (material != nullptr) material->SetTexture(0, m_framebuffer->m_colorTexture);
  }
  if (m_sceneObject) {
    // The model takes its pose from the scene object here, so PreDrawGui must run before Draw for
    // a new SetTransform to be seen.
    m_model->SetLocalMatrix(m_sceneObject->GetTransform());
    m_model->SetDirty();
  }
}

void Tablet::Draw() {
  ShellTrace::Add("Tablet::Draw");
  if (!m_open || m_model == nullptr || m_core == nullptr) return;
  const VF::Camera* camera = m_core->GetCamera();
  if (camera == nullptr) return;
  m_scene->Add(m_model);
  m_scene->Draw(*camera);
}

void Tablet::DrawPointers() {
  if (m_spriteShader == nullptr || m_quad == nullptr || m_pointerTexture == nullptr || m_framebuffer == nullptr)
    return;
  // Height over width, the inverse of the aspect in OnPointerMove.
  const float aspect = static_cast<float>(m_framebuffer->m_height) / static_cast<float>(m_framebuffer->m_width);
  const GLint local = m_spriteShader->GetUniform("u_local2dTransform").location;
  const GLint wvp = m_spriteShader->GetUniform("u_WVP").location;
  const GLint colour = m_spriteShader->GetUniform("u_color").location;
  for (glm::vec2& p : m_pointerPositions) {
    // (-1, -1) marks a hand without a pointer. The exact comparison works because the same value
    // is assigned below.
    if (p == glm::vec2(-1.0f)) continue;
    m_spriteShader->Use();
    m_pointerTexture->Bind(0);
    // Columns are scale x, scale y and position. At 1600 by 1200 the mark is scaled by 0.075
    // across and 0.1 upwards, which is square in pixels. The stored x is 1.333 times u, so the
    // aspects cancel and the mark sits at 0.945 times u.
    const glm::mat3 place(glm::vec3(0.1f * aspect, 0.0f, 0.0f), glm::vec3(0.0f, 0.1f, 0.0f),
                          glm::vec3(0.945f * aspect * p.x, p.y, 1.0f));
    if (local != -1) glUniformMatrix3fv(local, 1, GL_FALSE, glm::value_ptr(place));
    if (colour != -1) glUniform4f(colour, 0.5f, 0.5f, 0.5f, 0.5f);
    const glm::mat4 identity(1.0f);
    if (wvp != -1) glUniformMatrix4fv(wvp, 1, GL_FALSE, glm::value_ptr(identity));
    m_quad->Draw(m_spriteShader);
    // p is a reference, so this clears the stored position: a mark lasts for one drawing unless
    // OnPointerMove sets it again.
    p = glm::vec2(-1.0f);
  }
}

void Tablet::SetTransform(const glm::mat4& transform) {
  ShellTrace::AddFormat("Tablet::SetTransform(%g,%g,%g)", static_cast<double>(transform[3].x),
                        static_cast<double>(transform[3].y), static_cast<double>(transform[3].z));
  if (m_sceneObject) m_sceneObject->SetTransform(transform);
}

glm::mat4 Tablet::GetTransform() const { return m_sceneObject ? m_sceneObject->GetTransform() : glm::mat4(1.0f); }

TabletHit Tablet::GetIntersection(const std::shared_ptr<VF::VR::IController>& controller) const {
  if (controller == nullptr || !m_sceneObject) return {};
  const glm::mat4 pose = controller->GetPointerMatrix();
  glm::vec3 origin = controller->GetPointerPosition();
  // The pointer looks along the negative third axis of its pose.
  glm::vec3 direction = -glm::vec3(pose[2]);
  if (const VF::VRWorldTransform* world = m_core != nullptr ? m_core->GetVRWorldTransform() : nullptr) {
    // Origin and direction are both moved into the world, where the tablet's pose is kept; moving
    // one alone would bend the ray. Without a world transform the controller's own space is used.
    origin = world->TransformPoint(origin);
    direction = -glm::vec3(world->ToWorld(pose)[2]);
  }
  // The right hand becomes 0 and the left 1, the numbers that the events and m_pointerPositions
  // use.
  return TabletGeometry::Intersect(origin, direction, m_sceneObject->GetRotation(), m_sceneObject->GetPosition(),
                                   m_sceneObject->GetBoxScale(), controller->IsRightHand() ? 0 : 1);
}

void Tablet::EmitButton(bool pressed, int hand) {
  // Without a manager the panel hears nothing, but OnPress and OnUnpress still go on to the
  // whiteboard.
  if (m_eventManager == nullptr) return;
  VF::BasicEvents::GUIPointerButton event;
  event.pressed = pressed;
  event.pointer = hand;
  m_eventManager->Emit(event, k_inputGroup);
}

void Tablet::OnPress(const TabletHit& hit) {
  EmitButton(true, hit.hand);
  WhiteboardPress(hit);
}

void Tablet::OnUnpress(const TabletHit& hit) {
  EmitButton(false, hit.hand);
  WhiteboardRelease();
}

void Tablet::OnPointerMove(const TabletHit& hit) {
  // Written as a negated comparison so that a NaN distance is turned away too. The height check
  // protects the division below.
  if (!(hit.distance > 0.0f) || m_panelSize.y <= 0) return;
  // The hand is used as an index into m_pointerPositions further down.
  if (hit.hand != 0 && hit.hand != 1) return;
  const float aspect = static_cast<float>(m_panelSize.x) / static_cast<float>(m_panelSize.y);
  // Gives x the panel's layout units: at 1600 by 1200 a u of 0.5 becomes 0.667, while v is used as
  // it is.
  const glm::vec2 p(aspect * hit.u, hit.v);
  if (m_eventManager != nullptr) {
    VF::BasicEvents::GUIPointerMove event;
    event.x = p.x;
    event.y = p.y;
    event.pointer = hit.hand;
    m_eventManager->Emit(event, k_inputGroup);
  }
  // Kept for the next DrawPointers, even when there is no event manager. The whiteboard gets the
  // unscaled hit instead.
  m_pointerPositions[static_cast<std::size_t>(hit.hand)] = p;
  WhiteboardStrokeStep(hit);
}

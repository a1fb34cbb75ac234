/*
 * Loads the room's models, then settles its light, seating and wall display frame by frame and
 * draws its chairs. Init must run before Update and RenderNodes, which reach the camera, session
 * and projects through the core it stores. Update picks shared or local settings, steps the light,
 * draws the text pushed since the previous frame while the display is in state 0, and then places
 * tables and chairs. GetNode decides whether the room itself is drawn, and RenderNodes draws the
 * chairs from the matrices Update left on the chair node. DisplayRaster moves the display to state
 * 1, in which Update leaves the framebuffer alone.
 */
#include "roommanager/roommanager.h"

#include <algorithm>
#include <cmath>
#include <cstdarg>
#include <cstdio>

#include <glm/gtc/matrix_transform.hpp>

#include "configsettings/configmanager.h"
#include "csharp/csharpcallback.h"
#include "geometryrenderer/geometryrenderer.h"
#include "hud/hud.h"
#include "misc/logging.h"
#include "multiplayer/multiplayerclient.h"
#include "keyframes/keyframemanager.h"
#include "multiplayer/sessionhost.h"
#include "narration/narrationplayer.h"
#include "foundation/voxels/octree/itransformation.h"
#include "projects/projectshost.h"
#include "roommanager/roomcontenthost.h"
#include "roommanager/roomscenehost.h"
#include "roommanager/roomseating.h"
#include "roommanager/sharedskybox.h"
#include "roommanager/viewerhost.h"
#include "statesync/worldstate.h"
#include "vfframework/vfcamera.h"
#include "vfframework/vfgui/vfguiloader.h"
#include "vfframework/vfmaterials/vfmaterialinstance.h"
#include "vfframework/vfopengl.h"
#include "vfframework/vfscene/vfmesh.h"
#include "vfframework/vfscene/vfscene.h"
#include "vfframework/vfscene/vfscenenode.h"
#include "vfframework/vfscene/vfscenereader.h"
#include "vfframework/vfshader/shadermanager.h"
#include "vfframework/vftextengine/textengine.h"

namespace {

const char* const k_roomModel = "models/room/room_0_windows.bdae";
const char* const k_conferenceTableModel = "models/ConferenceTable/ConferenceTable.bdae";
const char* const k_roundTableModel = "models/RoundTable/RoundTable.bdae";
const char* const k_chairModel = "models/OfficeChair/OfficeChair.bdae";

const char* const k_windowWall = "wall_px002";
const char* const k_solidWall = "wall_px001";
// These nodes show the framebuffer's texture and are exempt from dimming; a name the model lacks
// is skipped at Init.
const char* const k_displayNodeNames[] = {"TV", "TV001", "TV002"};
// Compared with the names of the room node's direct children, so a part nested deeper is not found
// by this list.
const char* const k_floorAndDisplay[] = {"Box001", "Box002", "Box003", "Plane014", "Plane007"};
const char* const k_roomParts[] = {"Object004", "Object006", "Object007", "Object008",
                                   "Object009", "Object010", "Object011"};

constexpr int k_narrationPlaying = 2;
constexpr int k_narrationPaused = 3;

// One buffer for the whole process: the room formats on the frame thread only.
char g_lineBuffer[RoomManager::k_lineCapacity + 1];

const glm::vec4 k_white(1.0f);

bool IsFloorOrDisplay(const std::string& name) {
  for (const char* kept : k_floorAndDisplay) {
    if (name == kept) return true;
  }
  return false;
}

// Gives null when the file cannot be loaded, so the members filled from it may stay null and are
// tested before use. The mesh upload is why a GL context must be current here.
VF::SceneNode* LoadModel(VF::SceneReader& reader, const char* path, bool instanced) {
  VF::SceneNode* node = reader.Load(path, instanced);
  if (node == nullptr) {
    Print(2, "The room could not load its model %s: it is left out of the room", path);
    PrintFunc("File:%s\nline:%d\n", __FILE__, __LINE__);
    return nullptr;
  }
  node->UploadMeshes(true);
  node->SetVisible(true);
  return node;
}

// Replaces the node's first matrix instead of multiplying it, so a transform the model brought on
// its root is dropped. A scale of 1 therefore still has an effect: it resets the root to identity.
void SetUniformScale(VF::SceneNode* node, float scale) {
  if (node == nullptr) return;
  node->GetLocalMatrices().front() = glm::scale(glm::mat4(1.0f), glm::vec3(scale));
  node->SetDirty();
}

// Every node of the chair model gets `copies` further instances of its own
// matrix, and every proxy as many instance colours.
void PrepareInstances(VF::SceneNode* node, int copies, bool isChairRoot) {
  for (int i = 0; i < copies; ++i) {
    // The list ends up with its own matrix plus the copies, so it must hold at least one matrix
    // beforehand.
    node->GetLocalMatrices().push_back(node->GetLocalMatrices().front());
    // The root gets no colours, only its descendants do. RenderChairs draws no more instances than
    // a proxy has colours, so this number caps the chairs that can appear.
    if (!isChairRoot && !node->GetProxies().empty()) node->GetProxies().front().AddColor(k_white);
  }
  node->SetDirty();
  for (int i = 0; i < node->GetChildCount(); ++i) PrepareInstances(node->GetChild(i), copies, false);
}

// Display nodes stay white so that their text and pictures do not dim with the room. The exemption
// covers just the listed node: its children are tested on their own and dim unless they are listed
// too.
void ApplyBrightness(VF::SceneNode* node, float brightness, const std::vector<VF::SceneNode*>& displays) {
  bool isDisplay = false;
  for (VF::SceneNode* display : displays) isDisplay = isDisplay || display == node;
  const glm::vec4 colour = isDisplay ? k_white : glm::vec4(brightness, brightness, brightness, 1.0f);
  for (VF::RenderProxy& proxy : node->GetProxies()) proxy.SetColor(colour);
  for (int i = 0; i < node->GetChildCount(); ++i) ApplyBrightness(node->GetChild(i), brightness, displays);
}

// Sets the uniform on the program in use, so the shader's Use must come first. A location of -1
// means the shader has no such active uniform.
void SetFloat(VF::Shader* shader, const char* name, float value) {
  const VF::ShaderUniform uniform = shader->GetUniform(name);
  if (uniform.location != -1) glUniform1f(uniform.location, value);
}

}  // namespace

RoomManager::RoomManager() = default;

RoomManager::~RoomManager() {
  // The furniture goes with the room: a hub that is rebuilt (the
  // application freed and started again) would otherwise leave a set behind
  // each time. Scenes hold copies of proxies, never the nodes.
  delete m_room;
  delete m_conferenceTable;
  delete m_roundTable;
  delete m_chair;
}

// Without a core or a client the room counts as not connected, so the local settings apply.
bool RoomManager::IsConnected() const {
  const MultiplayerClient* client = m_core != nullptr ? SessionHost::Of(m_core)->Client() : nullptr;
  return client != nullptr && client->GetState() == MultiplayerClient::Connected;
}

// A paused narration still drives the room, so its settings do not jump back to the local ones
// during a pause.
bool RoomManager::IsDriven() const {
  if (IsConnected()) return true;
  const NarrationPlayer* narration = m_core != nullptr ? SessionHost::Of(m_core)->Narration() : nullptr;
  if (narration == nullptr) return false;
  const int state = narration->GetState();
  return state == k_narrationPlaying || state == k_narrationPaused;
}

const StateSync::WorldState* RoomManager::SharedWorld() const {
  return m_core != nullptr ? SessionHost::Of(m_core)->World() : nullptr;
}

int RoomManager::ConfiguredSkybox() const { return ConfigManager::GetIntVariable("skyboxID"); }

void RoomManager::Init(Core* core) {
  m_core = core;
  VF::SceneReader reader;
  // The factory has to be in place before the first Load, since all four models are read through
  // this one reader.
  reader.SetMaterialFactory(RoomSceneHost::Of(core)->Materials());

  m_room = LoadModel(reader, k_roomModel, false);
  // A negative skybox number means no view outside, so the solid wall takes the place of the
  // windows.
  if (m_room != nullptr && ConfiguredSkybox() < 0) HideWindows(true);

  m_highlightShader = ShaderManager::GetInstance().GetShader("HighlightedSurface.fs", "HighlightedSurface.vs", "");

  m_conferenceTable = LoadModel(reader, k_conferenceTableModel, false);
  m_roundTable = LoadModel(reader, k_roundTableModel, false);
  m_chair = LoadModel(reader, k_chairModel, true);

  SetUniformScale(m_room, 1.0f);
  SetUniformScale(m_conferenceTable, 0.8f);
  SetUniformScale(m_roundTable, 1.1f);
  // The seating starts hidden; ArrangeSeating shows what the table mode calls for on a later
  // Update.
  for (VF::SceneNode* furniture : {m_conferenceTable, m_roundTable, m_chair}) {
    if (furniture != nullptr) furniture->SetVisible(false);
  }

  if (m_room != nullptr) {
    for (const char* name : k_roomParts) {
      VF::SceneNode* part = m_room->FindChild(name);
      if (part != nullptr && !part->GetProxies().empty()) part->GetProxies().front().SetVisible(true);
    }
  }
  // Must follow the load and precede the first ArrangeSeating, which replaces the root's matrices
  // but relies on the colours added to the descendants here.
  if (m_chair != nullptr) PrepareInstances(m_chair, RoomSeating::k_chairInstances, true);

  m_displayNodes.clear();
  if (m_room != nullptr) {
    for (const char* name : k_displayNodeNames) {
      VF::SceneNode* display = m_room->FindChild(name);
      if (display != nullptr) m_displayNodes.push_back(display);
    }
    // The w of 1 lets the matrix's translation through, so the product is the marker's position in
    // the world. A missing marker leaves that corner of the walking area as it was.
    const glm::vec4 origin(0.0f, 0.0f, 0.0f, 1.0f);
    if (VF::SceneNode* most = m_room->FindChild("WalkingDummyMax")) m_walkingMax = most->GetWorldMatrix() * origin;
    if (VF::SceneNode* least = m_room->FindChild("WalkingDummyMin")) m_walkingMin = least->GetWorldMatrix() * origin;
  }

  m_fontStyle = TextEngine::GetInstance().GetFontStyle("Regular");
  m_displayWidth = k_displayWidth;
  m_displayHeight = k_displayHeight;
  m_displayFbo.Init(m_displayWidth, m_displayHeight, false, true, false, true);

  // The light starts again in the bright state with its timer at 0, and the display starts with
  // text.
  m_brightness = RoomBrightness();
  m_displayState = 0;
  m_chairCount = 0;
}

void RoomManager::Update(float dt) {
  const bool driven = IsDriven();
  const StateSync::WorldState* world = SharedWorld();
  bool automatic = false;
  float configured = 0.0f;
  // A driven room without a world state falls back to the configuration, and then the table mode
  // and chair count keep the values last set.
  if (driven && world != nullptr) {
    const StateSync::WorldState& shared = *world;
    automatic = shared.GetUseAutoBrightness();
    m_tableMode = shared.GetFurnitureSettingID();
    // The peer's menus may not have bounded the count; the chair model holds
    // no more instances than the menus allow.
    m_chairCount = RoomSeating::ClampSharedChairCount(m_tableMode, shared.GetChairCount());
    configured = shared.GetRoomBrightness();
  } else {
    automatic = ConfigManager::GetBoolVariable("useAutoRoomBrightness");
    configured = ConfigManager::GetFloatVariable("roomBrightness");
  }
  const std::optional<float> brightness =
      m_brightness.Step(dt, automatic, ProjectsHost::Of(m_core)->MainProject() != nullptr, configured);
  // On frames without a new level the walk over the room's whole node tree is skipped.
  if (brightness) SetBrightness(*brightness);

  // Pictures resize the framebuffer to their own size, so the first text frame after one brings
  // back 640 x 420 before drawing.
  if (m_displayState == 0) {
    int width = 0;
    int height = 0;
    m_displayFbo.GetSize(width, height);
    if (width != m_displayWidth || height != m_displayHeight) m_displayFbo.Resize(m_displayWidth, m_displayHeight);
    UpdateDisplayContent();
  }
  // Runs after the text was drawn, and also while a picture is shown, so lines pushed then are
  // dropped from the display instead of piling up. The clear is needed because a moved-from string
  // has no specified content.
  m_lastFrameText = std::move(m_displayText);
  m_displayText.clear();

  ArrangeSeating();
  // Passthrough counts only with a connected client; a narration alone does not bring up this
  // panel.
  if (IsConnected() && world != nullptr && world->GetIsPassthroughModeEnabled()) ShowPassthroughDisplay();
}

void RoomManager::ArrangeSeating() {
  const RoomSeating::Arrangement arrangement = RoomSeating::Arrange(m_tableMode, m_chairCount);
  // Without a change the matrices stay as they are, which spares marking the chair node dirty
  // again.
  if (!arrangement.changes) return;
  if (m_conferenceTable != nullptr) m_conferenceTable->SetVisible(arrangement.conferenceTableVisible);
  if (m_roundTable != nullptr) m_roundTable->SetVisible(arrangement.roundTableVisible);
  // Stored before the test for the chair model, so GetChairTransforms answers even when that model
  // failed to load.
  m_chairTransforms = arrangement.chairs;
  if (m_chair == nullptr) return;
  m_chair->SetVisible(arrangement.chairsVisible);
  // The root now holds one matrix per placed chair, and none when there are no chairs, a case
  // RenderNodes tests for.
  m_chair->GetLocalMatrices() = arrangement.chairs;
  m_chair->SetDirty();
}

void RoomManager::ShowPassthroughDisplay() {
  GeometryRenderer* renderer = RoomSceneHost::Of(m_core)->Geometry();
  if (renderer == nullptr) return;
  const glm::ivec4 white(255, 255, 255, 255);
  // Three corners span the panel: the lower edge is 0.32 long in x, and the third point lies 0.12
  // higher and about 0.15 further along z, so the panel leans.
  renderer->AddVertex({-0.16f, -0.5f, 0.72584f}, 0.01f, white);
  renderer->AddVertex({0.16f, -0.5f, 0.72584f}, 0.01f, white);
  renderer->AddVertex({-0.16f, -0.38f, 0.88f}, 0.01f, white);
  int width = 0;
  int height = 0;
  m_displayFbo.GetSize(width, height);
  renderer->SetBillboardTexture(m_displayFbo.m_colorTexture, {width, height}, {width / 2, height / 2});
  renderer->EndRoundedPlanes();
}

VF::SceneNode* RoomManager::GetNode() {
  // While key frames are captured, a room that is switched on is returned whatever the skybox or
  // passthrough setting says.
  if (m_roomVisible && SessionHost::Of(m_core)->KeyFrames() != nullptr &&
      SessionHost::Of(m_core)->KeyFrames()->GetIsCapturing()) {
    return m_room;
  }
  bool visible = m_roomVisible;
  int sky = 0;
  const StateSync::WorldState* world = SharedWorld();
  if (IsDriven() && world != nullptr) {
    // Passthrough is tested before the kept floor and display, so it hides those as well.
    if (IsConnected() && world->GetIsPassthroughModeEnabled()) return nullptr;
    visible = world->GetIsRoomOn();
    sky = world->GetSkyboxID();
  } else {
    sky = ConfiguredSkybox();
  }
  // With the floor and display kept, the node is returned even for a hidden room; KeepFloorAndTV
  // has already hidden its other children.
  if (m_keepFloorAndDisplay || (visible && sky != VF::Scene::k_skyboxGreenScreen)) return m_room;
  return nullptr;
}

void RoomManager::KeepFloorAndTV(bool keep) {
  const StateSync::WorldState* world = SharedWorld();
  const int sky = IsDriven() && world != nullptr ? SharedSkybox::Decode(world->GetSkyboxID()).index
                                                 : ConfiguredSkybox();
  // Hidden means switched off or replaced by the green screen. Only then does keep reduce the room
  // to floor and display; for a visible room it is just remembered.
  const bool hidden = !(m_roomVisible && sky != VF::Scene::k_skyboxGreenScreen);
  const bool onlyFloor = hidden && keep;
  if (m_room != nullptr) {
    for (int i = 0; i < m_room->GetChildCount(); ++i) {
      VF::SceneNode* child = m_room->GetChild(i);
      // Outside the reduced case this shows all direct children again, undoing an earlier
      // reduction.
      child->SetVisible(!onlyFloor || IsFloorOrDisplay(child->GetName()));
    }
  }
  // Has to follow the loop, which may have shown both walls at once; this leaves one of them. It
  // also depends on the loop's result, because HideWindows does nothing while both are hidden.
  if (!onlyFloor) HideWindows(sky < 0);
  m_keepFloorAndDisplay = keep;
}

void RoomManager::SetRoomVisibleState(bool visible) {
  if (visible == m_roomVisible) return;
  // Set before KeepFloorAndTV runs, which reads it to decide whether the room is hidden.
  m_roomVisible = visible;
  const StateSync::WorldState* world = SharedWorld();
  const bool keep = IsDriven() && world != nullptr ? SharedSkybox::Decode(world->GetSkyboxID()).keepFloorAndDisplay
                                                   : m_keepFloorAndDisplay;
  KeepFloorAndTV(keep);
}

void RoomManager::HideWindows(bool hide) {
  if (m_room == nullptr) return;
  VF::SceneNode* windows = m_room->FindChild(k_windowWall);
  if (windows == nullptr) return;
  VF::SceneNode* solid = m_room->FindChild(k_solidWall);
  // Both walls hidden means the room is reduced to its floor and display, and changing the skybox
  // must not bring a wall back.
  if (!windows->IsVisible() && (solid == nullptr || !solid->IsVisible())) return;
  if (solid != nullptr) solid->SetVisible(hide);
  windows->SetVisible(!hide);
}

void RoomManager::SetBrightness(float brightness) {
  if (m_room != nullptr) ApplyBrightness(m_room, brightness, m_displayNodes);
}

void RoomManager::SetSelectedChairTransform(const glm::mat4& transform) {
  m_selectedChairTransform = transform;
  // A separate flag, because the identity matrix the member starts with is also a valid chair
  // placement.
  m_selectedChairSet = true;
}

void RoomManager::MoveTransformToFrontOfChair(ITransformation* transformation) {
  if (transformation == nullptr || !m_selectedChairSet) return;
  // The placement first takes over the chair's matrix, so the offset and rotation read next are
  // the chair's, not the project's former ones.
  transformation->SetRoomMatrix(m_selectedChairTransform);
  const glm::vec3 offset = transformation->GetRoomOffset();
  const glm::mat4 rotation = transformation->GetRoomRotation();
  // For a pure rotation this is the negative first axis of the rotation.
  const glm::mat4 inverse = glm::inverse(rotation);
  // The first index is the column, so this reads the first row of the inverse. An unrotated chair
  // gives (-1, 0, 0), which moves the project one unit towards negative x.
  const glm::vec3 away(inverse[0][3] - inverse[0][0], inverse[1][3] - inverse[1][0], inverse[2][3] - inverse[2][0]);
  transformation->SetRoomOffset(offset + glm::normalize(away));
  // The quarter turn is multiplied on the right, so it goes about the chair's own z axis, not the
  // room's.
  transformation->SetRoomRotation(glm::rotate(rotation, 1.5707964f, glm::vec3(0.0f, 0.0f, 1.0f)));
}

// Switching on adds one more chair to the highlighted ones; switching off drops them all and
// ignores the transform.
void RoomManager::SetHighlightedChair(bool on, const glm::mat4& transform) {
  if (on) {
    m_highlightedChairs.push_back(transform);
  } else {
    m_highlightedChairs.clear();
  }
  m_chairHighlightOn = on;
}

void RoomManager::PushTextline(const char* format, ...) {
  va_list arguments;
  va_start(arguments, format);
  // Writes at most 1023 characters and the closing zero, cutting a longer line. The next call
  // overwrites the buffer, so the line is copied into the text right away.
  std::vsnprintf(g_lineBuffer, sizeof(g_lineBuffer), format, arguments);
  va_end(arguments);
  // The break goes before the line, so the text begins with an empty row.
  m_displayText += '\n';
  m_displayText += g_lineBuffer;
}

void RoomManager::UpdateDisplayContent() {
  m_displayFbo.Bind();
  glClearColor(m_clearColor.x, m_clearColor.y, m_clearColor.z, m_clearColor.w);
  glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
  glEnable(GL_BLEND);
  glBlendEquation(GL_FUNC_ADD);
  glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
  // Text is flat and blended over the cleared background, so depth plays no part in it.
  glDisable(GL_DEPTH_TEST);
  glViewport(0, 0, m_displayWidth, m_displayHeight);
  TextEngine& text = TextEngine::GetInstance();
  // Until the text engine is ready the display is still cleared and just stays blank.
  if (text.IsInitialised()) {
    text.SetDPI(72, 72);
    text.SetScreenSize({m_displayWidth, m_displayHeight});
    text.BuildTextMesh(m_displayText, {255, 255, 255, 255}, m_fontStyle, {30.0f, 10.0f}, 0, false);
    text.DrawText();
  }
  m_displayFbo.UnbindAll();
  // Hands over the texture without showing the screens, so text does not undo HideDisplayProxies.
  SetDisplayTexture(false);
}

void RoomManager::ClearFrameBuffer() {
  m_displayFbo.Bind();
  glClearColor(m_clearColor.x, m_clearColor.y, m_clearColor.z, m_clearColor.w);
  glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
  m_displayFbo.UnbindAll();
}

void RoomManager::SetDisplayTexture(bool makeVisible) {
  for (VF::SceneNode* display : m_displayNodes) {
    for (VF::RenderProxy& proxy : display->GetProxies()) {
      if (proxy.GetMaterial() != nullptr) proxy.GetMaterial()->SetTexture(0, m_displayFbo.m_colorTexture);
      if (makeVisible) proxy.SetVisible(true);
    }
  }
}

void RoomManager::HideDisplayProxies() {
  for (VF::SceneNode* display : m_displayNodes) {
    for (VF::RenderProxy& proxy : display->GetProxies()) proxy.SetVisible(false);
  }
}

// Going to state 0 hides the screens and lets the next Update draw text again. Other values stop
// the text but do not show the screens; DisplayRaster does that.
void RoomManager::SetDisplayState(int state) {
  m_displayState = state;
  if (state == 0) HideDisplayProxies();
}

void RoomManager::DisplayRaster(const Raster& raster, bool storeAsSlide) {
  // The display takes bytes only: a type of fewer than three bytes a voxel
  // (other than R8, which is spread to grey) would be read past its end.
  if (!raster.Valid() ||
      (raster.GetDataType() != Raster::R8 && Raster::GetBytesPerVoxel(raster.GetDataType()) < 3)) {
    Print(2, "The room display cannot show a picture of type %d and size %d x %d", raster.GetDataType(),
          raster.GetSize().x, raster.GetSize().y);
    PrintFunc("File:%s\nline:%d\n", __FILE__, __LINE__);
    return;
  }
  Raster upload = raster;
  GLenum format = GL_RGB;
  if (raster.GetDataType() == Raster::R8) {
    // The single channel is used three times, so a grey value of 90 becomes (90, 90, 90) and fits
    // the RGB upload.
    upload = Raster::Combine(raster, raster, raster);
  } else if (raster.GetDataType() == Raster::RGBA8) {
    format = GL_RGBA;
  }
  const glm::ivec3 size = upload.GetSize();
  // The framebuffer takes the picture's size first, so the upload below covers its texture
  // exactly.
  m_displayFbo.Resize(size.x, size.y);
  m_displayFbo.BindColorTexture(0);
  // Raster rows are padded to four bytes.
  glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
  glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, size.x, size.y, format, GL_UNSIGNED_BYTE, upload.GetData());
  glBindTexture(GL_TEXTURE_2D, 0);
  SetDisplayTexture(true);
  // Keeps Update from drawing text over the picture in the next frame.
  m_displayState = 1;
  // Keeps the picture as it was given, not the copy spread to RGB. A rejected picture never gets
  // here, so the former slide survives it.
  if (storeAsSlide) m_slideRaster = raster;
}

void RoomManager::DisplaySlideRaster() {
  // Brings the slide back after another picture has overwritten the framebuffer, but not while the
  // display shows text.
  if (m_slideRaster.Valid() && m_displayState == 1) DisplayRaster(Raster(m_slideRaster), false);
}

void RoomManager::DisplayOffscreenCapture(const Raster& raster, float progress) {
  if (!m_progressBarOpen) OpenProgressBar("Video Rendering");
  UpdateProgressBar(progress);
  // DisplayRaster switches to state 1 and shows the screens. Both are undone below if text was
  // showing, so a rendering video does not take over the display for good.
  const int remembered = m_displayState;
  // A video's first frames come before its first picture: nothing to show
  // yet is no fault of the picture's.
  const glm::ivec3 size = raster.Valid() ? raster.GetSize() : glm::ivec3(0);
  if (size.x > 0 && size.y > 0) DisplayRaster(raster, false);
  m_displayState = remembered;
  if (remembered == 0) HideDisplayProxies();
}

// A room that was not set up yet (no core) still shows the host's bar.
HUD* RoomManager::Hud() const { return m_core != nullptr ? RoomContentHost::Of(m_core)->Hud() : nullptr; }

void RoomManager::OpenProgressBar(const std::string& title) {
  // Without a callback no bar opens at all, neither the host's nor the HUD's, and the flag stays
  // false.
  if (m_openProgress == nullptr) return;
  m_progressBarOpen = true;
  if (HUD* hud = Hud()) hud->OpenProgressBar();
  m_openProgress->PerformVoidCallbackStringArg(title);
}

void RoomManager::UpdateProgressBar(float fraction) {
  // A fraction of 1 or more is not reported, nor is one that is not finite; the end is announced
  // by CloseProgressBar. The callback takes percent and the HUD the fraction: 0.25 arrives as 25
  // and as 0.25.
  if (m_updateProgress == nullptr || std::isnan(fraction) || std::isinf(fraction) || !(fraction < 1.0f)) return;
  m_updateProgress->PerformVoidCallbackFloatArg(fraction * 100.0f);
  if (HUD* hud = Hud()) hud->UpdateProgressBar(fraction);
}

void RoomManager::CloseProgressBar() {
  if (m_closeProgress == nullptr) return;
  m_closeProgress->PerformVoidCallback();
  m_progressBarOpen = false;
  if (HUD* hud = Hud()) hud->CloseProgressBar();
}

void RoomManager::RenderNodes(VF::Scene* scene) {
  // Without placed chairs the chair node has no matrix to take its children's
  // world matrices from.
  if (scene == nullptr || m_chair == nullptr || m_chair->GetLocalMatrices().empty() ||
      ViewerHost::Of(m_core)->Camera() == nullptr) {
    return;
  }
  if (m_chairHighlightOn) {
    // The highlight is drawn regardless of depth, so objects in front do not cover it. The depth
    // function is saved because the chairs after it need the former test; culling is set back to
    // on and blending ends off.
    GLint depthFunction = GL_LESS;
    glGetIntegerv(GL_DEPTH_FUNC, &depthFunction);
    glDisable(GL_CULL_FACE);
    glDepthMask(GL_TRUE);
    glDepthFunc(GL_ALWAYS);
    RenderChairs(scene, m_chair, m_highlightedChairs, true);
    glDepthFunc(static_cast<GLenum>(depthFunction));
    glDisable(GL_BLEND);
    glEnable(GL_CULL_FACE);
  }
  // The ordinary pass always follows, so highlighted chairs are drawn here as well.
  RenderChairs(scene, m_chair, m_chair->GetLocalMatrices(), false);
}

// Walks down the chair model carrying one world matrix per chair. With four chairs, a child gets
// four matrices, each the chair's placement times the child's own, and one instanced draw puts
// that part on all four.
void RoomManager::RenderChairs(VF::Scene* scene, VF::SceneNode* node, const std::vector<glm::mat4>& parents,
                               bool highlight) {
  const VF::Camera& camera = *ViewerHost::Of(m_core)->Camera();
  for (int c = 0; c < node->GetChildCount(); ++c) {
    VF::SceneNode* child = node->GetChild(c);
    std::vector<glm::mat4> worlds;
    worlds.reserve(parents.size());
    for (const glm::mat4& parent : parents) worlds.push_back(parent * child->GetLocalMatrix());
    // A node without a proxy only passes its matrices on. A node with one is drawn and the walk
    // ends there, so its own children are not visited.
    if (child->GetProxies().empty()) {
      RenderChairs(scene, child, worlds, highlight);
      continue;
    }
    VF::RenderProxy& proxy = child->GetProxies().front();
    const std::shared_ptr<VF::Mesh>& mesh = proxy.GetMesh();
    // An empty list of highlighted chairs ends here without a draw.
    if (mesh == nullptr || worlds.empty()) continue;
    // One instance per world matrix, and never more than the colours the
    // proxy holds: the mesh copies that many of each.
    const int count = static_cast<int>(std::min(worlds.size(), proxy.GetColors().size()));
    // The count comes first because the copies and uploads below go by it. Both passes share the
    // mesh, so each has to set its own instances anew.
    mesh->SetInstanceCount(count);
    mesh->SetColors(proxy.GetColors().data());
    mesh->SetModelMatrices(worlds.data());
    mesh->UploadColors();
    mesh->UploadModelMatrices();
    scene->Add(child);
    if (!highlight) {
      scene->Draw(camera);
      continue;
    }
    if (m_highlightShader == nullptr) {
      // Nothing will draw the child without the shader, so it is taken out of the scene again
      // before the ordinary pass.
      scene->Clear();
      continue;
    }
    m_highlightShader->Use();
    SetFloat(m_highlightShader, "u_instanced", 2.0f);
    const VF::ShaderUniform tbo = m_highlightShader->GetUniform("u_model_matrix_tbo");
    // The value is a texture unit, not a texture: the shader reads its model matrices from unit 1.
    if (tbo.location != -1) glUniform1i(tbo.location, 1);
    const char* colourName = ConfigManager::GetBoolVariable("useColorBlindMode") ? "Accent" : "GreenTeleport";
    const glm::vec4 colour = GUILoader::GetInstance().GetColorVariable(colourName);
    const VF::ShaderUniform highlightColour = m_highlightShader->GetUniform("u_highlightColor");
    if (highlightColour.location != -1) glUniform4f(highlightColour.location, colour.x, colour.y, colour.z, colour.w);
    SetFloat(m_highlightShader, "u_mode", 1.0f);
    // The same instances are drawn twice, with u_mode 1 and then 0, so the child must still be in
    // the scene after the first draw.
    scene->DrawWithShader(camera, m_highlightShader, false);
    SetFloat(m_highlightShader, "u_mode", 0.0f);
    scene->DrawWithShader(camera, m_highlightShader, true);
  }
}

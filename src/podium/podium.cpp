/*
 * Builds a desk of named buttons, labels and handles, and turns button presses into calls on the
 * teleprompter, the narration player, the slide preview and other systems fetched from Core. The
 * constructor loads the models first, because the buttons are made with the button model, then
 * binds the callbacks and hands the objects to the scene. Each callback passes its button's name
 * to one dispatcher, so the names in the button table tie everything together. Recorder and viewer
 * mode each have a preview; switching modes changes which one Core holds, and that decides at
 * destruction which of them is deleted here.
 */
#include "podium/podium.h"

#include <cmath>

#include "configsettings/configmanager.h"
#include "core/core.h"
#include "datalibraries/narrationlibrary.h"
#include "dronecamera/dronecamera.h"
#include "hud/hud.h"
#include "imagearc/imagearc.h"
#include "imagearc/imagerender.h"
#include "interactiveobject/interactivepoint.h"
#include "interactiveobject/objectscene.h"
#include "misc/coretrace.h"
#include "misc/logging.h"
#include "multiplayer/multiplayerclient.h"
#include "narration/narrationplayer.h"
#include "presentations/narrationthumbnailpreview.h"
#include "vrwidgets/teleprompter.h"
#include "presentations/presentationmanager.h"
#include "projects/baseproject.h"
#include "vfframework/vffilesystem/filesystem.h"
#include "vfframework/vfscene/vfscenenode.h"
#include "vfframework/vfscene/vfscenereader.h"
#include "vfframework/vftexture/vftexturemanager.h"
#include "vfframework/vfvr/vrworldtransform.h"
#include "vrwidgets/flipmenu.h"

namespace {

constexpr const char* k_medium = "Medium";
constexpr const char* k_layer = "Default";
// The index of a name here is its slot in m_parts, so the order matters.
constexpr const char* k_partNames[3] = {"Sphere", "Cylinder", "Cylinder.001"};

// One button of the desk. The name is the key the button is stored under and the text Press
// compares with, so renaming a row means changing Press and the Button calls as well.
struct ButtonRow {
  const char* name;
  float angle;
  float radius;
  const char* label;  // null: none
  const char* style;
  float glow;
};

// The desk's buttons: arc place, first label and glow size.
constexpr ButtonRow k_buttonTable[18] = {
    {"prevSlide", 60, 0.6f, nullptr, k_medium, 0.03f},
    {"nextSlide", 50, 0.6f, nullptr, k_medium, 0.03f},
    {"autoScroll", 125, 0.7f, "Auto Scroll OFF", k_medium, 0.03f},
    {"prevScript", 130, 0.6f, nullptr, k_medium, 0.03f},
    {"nextScript", 120, 0.6f, nullptr, k_medium, 0.03f},
    {"record", 90, 0.5f, "Start Recording", k_medium, 0.03f},
    {"minimize", 130, 0.5f, "Minimize Podium", k_medium, 0.015f},
    {"fullScript", 120, 0.5f, "Display Full Script", k_medium, 0.03f},
    {"toggleTeleprompter", 105, 0.6f, "Toggle Teleprompter", k_medium, 0.03f},
    {"toggleDroneCamera", 105, 0.7f, "Toggle Studio Camera", k_medium, 0.03f},
    {"toggleFixedPosition", 50, 0.5f, "Toggle Fixed Location", k_medium, 0.03f},
    {"resetPosition", 0, 0.0f, "Reset Podium Position", "ControllerLabel", 0.015f},
    {"showPreview", 65, 0.5f, "Show Slides", k_medium, 0.03f},
    {"stateSwitch", 90, 0.7f, "Current Mode: Recorder", k_medium, 0.03f},
    {"togglePlay", 90, 0.5f, "Playing", k_medium, 0.03f},
    {"stop", 105, 0.5f, "Stop", k_medium, 0.03f},
    {"toggleFastForward", 80, 0.5f, "Fast Forward", k_medium, 0.03f},
    {"resetTeleprompterPosition", 70, 0.7f, "Reset Teleprompter", k_medium, 0.03f},
};

// Sets the flag on the node and, by recursion, on its whole subtree.
void SetVisibleBelow(VF::SceneNode* node, bool visible) {
  node->SetVisible(visible);
  for (int i = 0; i < node->GetChildCount(); ++i) SetVisibleBelow(node->GetChild(i), visible);
}

// A missing icon is drawn as nothing (a record without a texture).
VF::TexturePtr LoadIcon(const char* name) {
  TextureManager& textures = TextureManager::GetInstance();
  if (!VF::FileSystem::IsFile(VF::Path(textures.GetTextureDirectory()) / name)) {
    Print(2, "The podium's icon %s is missing from the resources: it is not drawn", name);
    return nullptr;
  }
  return textures.GetTexture(name, true);
}

// Tries the stored value, then the configured default, then a built-in pair, so the result is
// finite whatever the settings hold. A stored (nan, 0.2) fails the first test; if the default is
// not finite either, the result is (0.6, -0.5).
glm::vec2 ReadOffset() {
  glm::vec2 offset = ConfigManager::GetVec2Variable("podiumOffset");
  if (std::isfinite(offset.x) && std::isfinite(offset.y)) return offset;
  // A damaged value would put the desk at no place at all: the default.
  Print(2, "The setting \"podiumOffset\" in config.xml is not a pair of numbers: the default is used");
  ConfigManager::LoadDefaultVariable("podiumOffset");
  offset = ConfigManager::GetVec2Variable("podiumOffset");
  return std::isfinite(offset.x) && std::isfinite(offset.y) ? offset : glm::vec2(0.6f, -0.5f);
}

}  // namespace

// The list is filled from the table once, on the first call, and keeps the table's order. The size
// 18 is written out here and in the table, so a new row means changing both.
const std::array<const char*, 18>& Podium::ButtonNames() {
  static const std::array<const char*, 18> names = [] {
    std::array<const char*, 18> out{};
    for (std::size_t i = 0; i < out.size(); ++i) out[i] = k_buttonTable[i].name;
    return out;
  }();
  return names;
}

// The preview that Core holds at this moment becomes the recorder's, so it has to be installed
// before the podium is made. The core pointer is used at once and must not be null.
Podium::Podium(Core* core) : m_core(core), m_recorderPreview(core->GetPreview()) {
  ShellTrace::Add("Podium");
  m_offset = ReadOffset();
  LoadModels();
  MakeButtons();
  m_podiumHandle = std::make_shared<InteractivePoint>();
  m_teleprompterHandle = std::make_shared<InteractivePoint>();
  m_cameraHandle = std::make_shared<InteractivePoint>();
  m_podiumHandle->SetRadius(0.03f);
  // The podium starts hidden: its handles, all at the origin until the first
  // shown frame places them, are not touchable before then.
  for (InteractivePoint* handle : {m_podiumHandle.get(), m_teleprompterHandle.get(), m_cameraHandle.get()})
    handle->SetVisible(false);
  // Textures need a context; Core has its label factory only with one.
  if (m_core->GetLabelTextureFactory() != nullptr) {
    m_previousIcon = LoadIcon("previous_icon.pvr");
    m_nextIcon = LoadIcon("next_icon.pvr");
  }
  const char* texts[5] = {"Scripts", "Slides", "Move Teleprompter", "Move Studio Camera", "Move Podium"};
  // The loop is bounded by the size of m_labels, not by the texts, so that array must not have
  // more slots than there are texts here.
  for (std::size_t i = 0; i < m_labels.size(); ++i) m_labels[i] = RenderPodiumLabel(m_core, texts[i], k_medium);
  InstallActions();
  // The scene is optional: without one the buttons and handles still exist but are not added to
  // anything.
  if (ObjectScene* scene = m_core->GetObjectScene()) {
    for (const char* name : ButtonNames()) scene->AddObject(Button(name).GetObject(), k_layer);
    scene->AddObject(m_podiumHandle, k_layer);
    scene->AddObject(m_teleprompterHandle, k_layer);
    scene->AddObject(m_cameraHandle, k_layer);
  }
  // Made here but not installed: Core gets it only when SetPreviewMode selects viewer mode.
  m_viewerPreview = new NarrationThumbnailPreview(m_core);
  m_viewerPreview->Init(m_core);
  m_viewerPreview->Reload(m_core);
}

Podium::~Podium() {
  // Stored under the same key that the constructor reads its offset from.
  ConfigManager::SetVec2Variable("podiumOffset", m_offset);
  delete m_podiumModel;
  delete m_buttonModel;
  m_buttons.clear();
  // Core deletes the installed preview after the podium; of the podium's
  // two, each one not installed goes here (both, when a third is).
  const Preview* installed = m_core->GetPreview();
  if (m_viewerPreview != installed) delete m_viewerPreview;
  if (m_recorderPreview != installed) delete m_recorderPreview;
  ShellTrace::Add("~Podium");
}

void Podium::LoadModels() {
  // A label factory stands for a graphics context. Without one the models are still loaded and
  // searched for their parts, but no mesh is uploaded.
  const bool context = m_core->GetLabelTextureFactory() != nullptr;
  VF::SceneReader podiumReader;
  podiumReader.SetMaterialFactory(m_core->GetMaterialFactory());
  m_podiumModel = podiumReader.Load(k_podiumModel, false);
  VF::SceneReader buttonReader;
  buttonReader.SetMaterialFactory(m_core->GetMaterialFactory());
  m_buttonModel = buttonReader.Load(k_buttonModel, true);
  if (m_podiumModel == nullptr || m_buttonModel == nullptr) {
    Print(2, "The podium's models %s and %s could not both be loaded: the podium is not drawn", k_podiumModel,
          k_buttonModel);
  }
  if (m_podiumModel != nullptr) {
    if (context) m_podiumModel->UploadMeshes(true);
    SetVisibleBelow(m_podiumModel, true);
  }
  // The two models are independent here: the desk's has been prepared above even if the button's
  // is missing, and then the part slots are left untouched.
  if (m_buttonModel == nullptr) return;
  if (context) m_buttonModel->UploadMeshes(true);
  SetVisibleBelow(m_buttonModel, true);
  for (std::size_t i = 0; i < m_parts.size(); ++i) {
    VF::SceneNode* part = m_buttonModel->FindChild(k_partNames[i]);
    // The test for an empty list has to precede front(), which needs at least one proxy.
    if (part == nullptr || part->GetProxies().empty() || !part->GetProxies().front().GetMesh()) {
      Print(2, "The button model %s has no mesh named \"%s\": that part is not drawn", k_buttonModel, k_partNames[i]);
      continue;
    }
    // A node with a single local matrix has its uploaded instances
    // replaced by the scene; a second one keeps the desk's instances.
    part->GetLocalMatrices().push_back(part->GetLocalMatrices().front());
    part->SetDirty();
    m_parts[i] = part;
  }
}

// Turns each table row into a button. The placement packs the angle and radius as x and y, so
// "prevSlide" gets (60, 0.6, 0), and its null label leaves m_hasLabel as it was.
void Podium::MakeButtons() {
  for (const ButtonRow& row : k_buttonTable) {
    auto button = std::make_unique<PodiumButton>(m_core, m_buttonModel);
    button->m_placement = glm::vec3(row.angle, row.radius, 0.0f);
    button->m_glowSize = row.glow;
    if (row.label != nullptr) {
      button->SetLabel(row.label, row.style);
      button->m_hasLabel = true;
    }
    m_buttons.emplace(row.name, std::move(button));
  }
  // This is the row with angle and radius 0, so it has no place on the arc.
  Button("resetPosition").m_drawnWithModel = false;
}

// For names known to be in the table: at() throws on an unknown one. GetButton is the lookup for
// names that may not exist and gives null instead.
PodiumButton& Podium::Button(const char* name) const { return *m_buttons.at(name); }

PodiumButton* Podium::GetButton(const std::string& name) const {
  const auto found = m_buttons.find(name);
  return found == m_buttons.end() ? nullptr : found->second.get();
}

Preview* Podium::GetPreview() const { return m_core->GetPreview(); }

// Any mode is stored, but one that is neither recorder nor viewer changes nothing else. Item type
// 0 belongs to the recorder and type 1 to the viewer, so viewer mode shows 1 and hides 0. The
// arc's slots are reset last, when the new preview is already installed.
void Podium::SetPreviewMode(int mode) {
  m_mode = mode;
  if (mode != k_recorderMode && mode != k_viewerMode) return;
  const bool recorder = mode == k_recorderMode;
  m_core->SetPreview(recorder ? m_recorderPreview : m_viewerPreview);
  if (ImageRender* items = m_core->GetImageRender()) {
    items->SetTypeVisible(recorder ? 0 : 1, true);
    items->SetTypeVisible(recorder ? 1 : 0, false);
  }
  if (ImageArc* arc = m_core->GetImageArc()) arc->ResetSlots();
}

void Podium::InstallActions() {
  for (const char* name : ButtonNames()) {
    const std::string key = name;
    // The callback owns a copy of the name but holds a plain pointer to the podium, so it may run
    // only while the podium lives.
    Button(name).SetCallback([this, key] { Press(key); });
  }
}

void Podium::Press(const std::string& name) {
  Teleprompter* prompter = m_core->GetTeleprompter();
  NarrationPlayer* narration = m_core->GetNarrationPlayer();
  // A missing player counts as idle, which lets "stateSwitch" go back to recorder mode without
  // one.
  const int state = narration != nullptr ? narration->GetState() : NarrationPlayer::k_idle;
  ImageArc* arc = m_core->GetImageArc();
  const VF::VRWorldTransform* world = m_core->GetVRWorldTransform();
  // Without a VR transform the head is taken to be at the origin.
  const glm::vec3 head = world != nullptr ? world->GetHeadPositionWorld() : glm::vec3(0.0f);

  if (name == "prevSlide" || name == "nextSlide") {
    if (Preview* preview = m_core->GetPreview()) {
      if (name == "prevSlide") {
        preview->Previous();
      } else {
        preview->Next();
      }
    }
  } else if (name == "autoScroll") {
    if (prompter == nullptr) return;
    prompter->ToggleScrolling();
    // The state is read back after the toggle, so the label shows what the teleprompter really
    // does.
    Button("autoScroll").SetLabel(prompter->IsScrolling() ? "Auto Scroll ON" : "Auto Scroll OFF", k_medium);
  } else if (name == "prevScript" || name == "nextScript") {
    if (prompter == nullptr) return;
    const std::vector<std::string>& names = prompter->GetScriptNames();
    const auto current = std::find(names.begin(), names.end(), prompter->GetScriptName());
    // Stepping needs a starting index, so a current script that is not in the list ends the press.
    if (names.empty() || current == names.end()) return;
    const auto index = static_cast<std::size_t>(current - names.begin());
    if (name == "prevScript") {
      // At the end of a script the button rewinds that script instead of leaving it.
      if (prompter->IsScrolledToEnd()) {
        prompter->ResetScroll();
      } else {
        // Adding the size first keeps the unsigned index from wrapping below zero: with 3 scripts,
        // index 0 gives (0 + 3 - 1) % 3 = 2, the last one.
        prompter->SetScript(names[(index + names.size() - 1) % names.size()]);
      }
    } else {
      // The last script is followed by the first: index 2 of 3 gives 3 % 3 = 0.
      prompter->SetScript(names[(index + 1) % names.size()]);
    }
  } else if (name == "record") {
    if (narration == nullptr) return;
    if (state == NarrationPlayer::k_recording) {
      narration->StopRecording();
    } else if (state == NarrationPlayer::k_awaitingSaveAnswer) {
      if (HUD* hud = m_core->GetHUD()) hud->DisplayText("Select \"Save\" or \"Delete\"", 2000, 1);
    } else {
      const MultiplayerClient* client = m_core->GetMultiplayerClient();
      const int session = client != nullptr ? client->GetState() : MultiplayerClient::Idle;
      // No recording is started from here during a connected or paused multiplayer session.
      if (session == MultiplayerClient::Connected || session == MultiplayerClient::Paused) return;
      std::string recording;
      if (prompter != nullptr && prompter->IsVisible() && !prompter->GetScriptNames().empty())
        recording = prompter->GetScriptName();
      // An empty name means that no visible teleprompter supplied a script name; the project's
      // name is next, and a time stamp serves when there is no project.
      if (recording.empty()) {
        recording = m_core->GetProject() == nullptr ? narration->GetTimeStampFilename()
                                                    : m_core->GetProject()->GetProjectName();
      }
      narration->RecordWithCountdown(recording);
    }
  } else if (name == "minimize") {
    if (ConfigManager::GetBoolVariable("demoMode")) return;
    // One flag drives the arc, the preview and the menu's button, so they agree after each press.
    m_visible = !m_visible;
    if (arc != nullptr) arc->SetVisible(m_visible);
    if (Preview* preview = m_core->GetPreview()) preview->SetVisible(m_visible);
    if (FlipMenu* menu = m_core->GetFlipMenu()) menu->SetButtonState("Podium", m_visible);
  } else if (name == "fullScript") {
    // Switches between sizes 0 and 1; any other size goes to 0.
    if (prompter != nullptr) prompter->SetFontSize(prompter->GetFontSize() == 0 ? 1 : 0);
  } else if (name == "toggleTeleprompter") {
    if (prompter != nullptr) prompter->SetVisible(!prompter->IsVisible());
  } else if (name == "toggleDroneCamera") {
    if (DroneCamera* drone = m_core->GetDroneCamera()) drone->SetDroneEnabled(!drone->GetIsDroneEnabled());
  } else if (name == "toggleFixedPosition") {
    // Stores, saves "config.xml" and announces the change.
    ConfigManager::SetBoolVariable("toggleFixedLocation", !ConfigManager::GetBoolVariable("toggleFixedLocation"));
  } else if (name == "resetPosition") {
    // The offset is added along the world's axes, whichever way the head faces: a head at (1, 2,
    // 3) gives (1, 2.5, 2.85).
    m_position = head + glm::vec3(0.0f, 0.5f, -0.15f);
    m_podiumHandle->SetPositionRotation(m_position, glm::mat4(1.0f));
  } else if (name == "showPreview") {
    // Kept apart from m_visible, so the slides can be hidden while the desk stays. Only the item
    // type of the current mode follows the flag.
    m_slidesShown = !m_slidesShown;
    if (arc != nullptr) arc->SetVisible(m_slidesShown);
    if (Preview* preview = m_core->GetPreview()) preview->SetVisible(m_slidesShown);
    if (ImageRender* items = m_core->GetImageRender())
      items->SetTypeVisible(m_mode == k_recorderMode ? 0 : 1, m_slidesShown);
  } else if (name == "stateSwitch") {
    // Recorder mode can be left at any time, but the way back is open only while the player is
    // idle; a playing or paused narration has to be stopped first.
    if (m_mode == k_recorderMode) {
      SetPreviewMode(k_viewerMode);
    } else if (state == NarrationPlayer::k_idle) {
      SetPreviewMode(k_recorderMode);
    }
  } else if (name == "togglePlay") {
    if (narration == nullptr) return;
    if (state == NarrationPlayer::k_paused) {
      narration->ResumePlaying();
    } else if (state == NarrationPlayer::k_playing) {
      narration->PausePlaying();
    } else if (state == NarrationPlayer::k_idle) {
      const NarrationLibrary* library = m_core->GetNarrationLibrary();
      const std::vector<std::string> files = library != nullptr ? library->GetFileNames() : std::vector<std::string>{};
      // From idle, the last name in the library's list is played; an empty list leaves the player
      // idle.
      if (!files.empty()) narration->Play(files.back());
    }
  } else if (name == "stop") {
    PresentationManager* presentations = m_core->GetPresentationManager();
    // Read before the narration is stopped, so nothing that stop does can alter the decision
    // below.
    const int presenting = presentations != nullptr ? presentations->GetState() : 0;
    if (narration != nullptr) narration->StopPlaying();
    if (presenting == 1 && presentations != nullptr) presentations->StopPlaying(false);
  } else if (name == "resetTeleprompterPosition") {
    if (prompter == nullptr || world == nullptr) return;
    // The matrix's third column is its z axis, normalized so that scale does not change the
    // distance. With the head at (0, 1.6, 0) and a column of (0, 0, 2), the teleprompter goes to
    // (0, 1.6, -1).
    prompter->SetPosition(head - glm::normalize(glm::vec3(world->GetCombinedMatrix()[2])));
  }
}

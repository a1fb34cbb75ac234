// The General tab of the settings menu: the avatar preview and microphone
// name, annotation and molecule display options, four sliders, demo mode
// and exhibit mode.
#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "audio/audiodeviceselector.h"
#include "audio/audioscene.h"
#include "avatarmanager/avatarmanager.h"
#include "configsettings/configmanager.h"
#include "core/core.h"
#include "foundation/measuringtoolmanager/measuringtoolmanager.h"
#include "foundation/voxels/renderschemes/renderschemes.h"
#include "geometryrenderer/geometryrenderer.h"
#include "hud/hud.h"
#include "interactiveobject/interactivecuboiddualtransformation.h"
#include "interactiveobject/objectscene.h"
#include "menustates/configmenustate.h"
#include "menustates/mainmenustate.h"
#include "menustates/menuelements.h"
#include "multiplayer/multiplayerclient.h"
#include "projects/voxelproject/voxelproject.h"
#include "screensaver/screensaver.h"
#include "statesync/worldstate.h"
#include "vfframework/vfgui/vfguielement.h"
#include "vfframework/vfgui/vfguitrianglemesh.h"
#include "vfframework/vftextengine/textengine.h"

namespace {

using VF::GUI::Element;

constexpr const char* k_sceneLayer = "Default";
constexpr int k_microphoneMaxWidth = 426;
// Longer names are cut before they are measured: no device name this wide
// fits the label, and measuring stays bounded whatever the name's length.
constexpr std::size_t k_longestShownName = 1024;
// The avatar's name and affiliation are the user's own text: bounded so
// that a huge setting cannot fill the text engine's mesh every frame.
constexpr std::size_t k_longestAvatarText = 128;
constexpr float k_fillThresholds[5] = {200.0f, 400.0f, 600.0f, 800.0f, 1000.0f};

bool IsContinuation(unsigned char c) { return (c & 0xC0u) == 0x80u; }

// The byte length of the first `count` code points of `text`.
std::size_t CodePointPrefix(const std::string& text, std::size_t count) {
  std::size_t at = 0;
  for (std::size_t n = 0; n < count && at < text.size(); ++n) {
    ++at;
    while (at < text.size() && IsContinuation(static_cast<unsigned char>(text[at]))) ++at;
  }
  return at;
}

// Drops the last whole code point.
void PopCodePoint(std::string& text) {
  if (text.empty()) return;
  std::size_t at = text.size() - 1;
  while (at > 0 && IsContinuation(static_cast<unsigned char>(text[at]))) --at;
  text.erase(at);
}

// Label markup has no escape: a "<" in a user's or a device's text would
// start a tag and swallow the rest. It is shown as a look-alike.
std::string Plain(const std::string& text) {
  std::string shown;
  shown.reserve(text.size());
  for (const char c : text) {
    if (c == '<') {
      shown += "\xE2\x80\xB9";  // U+2039
    } else {
      shown += c;
    }
  }
  return shown;
}

std::string Bounded(const std::string& text, std::size_t codePoints) {
  const std::size_t bytes = CodePointPrefix(text, codePoints);
  return bytes < text.size() ? text.substr(0, bytes) + "..." : text;
}

}  // namespace

std::string ConfigMenuState::ParenthesisedPart(const std::string& name, bool closingRequired, bool* found) {
  // The search "\(.*\)?" (or "\(.*\)") done by hand: std::regex recurses
  // once per character it matches and overflows the stack on a device name
  // of some ten thousand bytes. As in that search, "." stops at a line
  // break, so a part never spans one; with the closing parenthesis
  // required, the first line whose "(" has a ")" after it is taken.
  if (found != nullptr) *found = false;
  std::size_t line = 0;
  while (line <= name.size()) {
    const std::size_t end = std::min(name.find_first_of("\r\n", line), name.size());
    const std::size_t open = name.find('(', line);
    if (open < end) {
      std::size_t close = end;
      if (closingRequired) {
        close = name.rfind(')', end - 1);
        if (close == std::string::npos || close <= open) close = std::string::npos;
      } else if (end > open + 1 && name[end - 1] == ')') {
        close = end - 1;
      }
      if (close != std::string::npos) {
        if (found != nullptr) *found = true;
        return name.substr(open + 1, close - open - 1);
      }
    }
    if (end == name.size()) break;
    line = end + 1;
  }
  return std::string();
}

std::string ConfigMenuState::MicrophoneDisplayName(const std::string& deviceName, int style, int maxWidth) {
  bool found = false;
  std::string name = ParenthesisedPart(deviceName, false, &found);
  if (!found) name = deviceName;
  bool cut = false;
  const std::size_t bounded = CodePointPrefix(name, k_longestShownName);
  if (bounded < name.size()) {
    name.erase(bounded);
    cut = true;
  }
  TextEngine& engine = TextEngine::GetInstance();
  const glm::ivec4 white(255, 255, 255, 255);
  // Measured as it is shown: markup characters already replaced.
  while (!name.empty() && engine.MeasureText(Plain(name), white, style).x >= maxWidth) {
    PopCodePoint(name);
    cut = true;
  }
  return cut ? name + "..." : name;
}

std::string ConfigMenuState::DeviceListName(const std::string& part, int style, int maxWidth) {
  // One line whatever the text holds.
  std::string name = part;
  std::replace(name.begin(), name.end(), '\n', ' ');
  std::replace(name.begin(), name.end(), '\r', ' ');
  bool cut = false;
  const std::size_t bounded = CodePointPrefix(name, k_longestShownName);
  if (bounded < name.size()) {
    name.erase(bounded);
    cut = true;
  }
  TextEngine& engine = TextEngine::GetInstance();
  const glm::ivec4 white(255, 255, 255, 255);
  const auto fits = [&](std::size_t bytes) {
    return engine.MeasureText(Plain(name.substr(0, bytes)), white, style).x < maxWidth;
  };
  // The longest prefix of whole code points that fits, found by halving: a
  // list of hundreds of long names is rebuilt in one frame, where taking
  // one code point off at a time would measure each name a thousand times.
  if (!fits(name.size())) {
    std::vector<std::size_t> ends{0};
    for (std::size_t at = 0; at < name.size();) {
      ++at;
      while (at < name.size() && IsContinuation(static_cast<unsigned char>(name[at]))) ++at;
      ends.push_back(at);
    }
    std::size_t low = 0;                  // fits (the empty text)
    std::size_t high = ends.size() - 1;   // does not fit
    while (high - low > 1) {
      const std::size_t middle = low + (high - low) / 2;
      (fits(ends[middle]) ? low : high) = middle;
    }
    name.erase(ends[low]);
    cut = true;
  }
  return Plain(cut ? name + "..." : name);
}

void ConfigMenuState::FillAvatarAndMicrophone() {
  const auto argb = static_cast<std::uint32_t>(ConfigManager::GetIntVariable("avatarColorARGB"));
  const int red = static_cast<int>((argb >> 16) & 0xFFu);
  const int green = static_cast<int>((argb >> 8) & 0xFFu);
  const int blue = static_cast<int>(argb & 0xFFu);
  Core* core = GetCore();
  AudioScene* audio = core != nullptr ? core->GetAudioScene() : nullptr;
  if (auto* mirror = dynamic_cast<VF::GUI::TriangleMesh*>(FindInTab("AvatarInMirror"))) {
    mirror->SetColor(glm::ivec3(red, green, blue));
    mirror->SetLevelSource(audio != nullptr ? audio->GetCaptureAmplitudePtr() : nullptr);
    // The mirror keeps its first renderer: a second one would be refused
    // by the taken layer and leak.
    if (mirror->GetRenderer(0) == nullptr) {
      auto* renderer = new GeometryRenderer(0);
      if (core != nullptr) renderer->SetSourceCamera(core->GetCamera());
      mirror->AddRenderer(renderer, 0);
    }
    AvatarManager* avatars = core != nullptr ? core->GetAvatarManager() : nullptr;
    if (mirror->GetLayer(1) == nullptr && avatars != nullptr && avatars->HasUserAvatar(-1)) {
      avatars->SetSourceCamera(core->GetCamera());
      mirror->AddRenderer(avatars, 1);
    }
  }
  MenuElements::SetLabelText(FindInTab("AvatarName"),
                             Plain(Bounded(ConfigManager::GetStringVariable("avatarName"), k_longestAvatarText)));
  const std::string affiliation = ConfigManager::GetStringVariable("avatarAffiliation");
  if (!affiliation.empty())
    MenuElements::SetLabelText(FindInTab("AvatarAffiliation"),
                               "<c#ffffff99>" + Plain(Bounded(affiliation, k_longestAvatarText)) + "</c>");
  if (Element* colour = FindInTab("AvatarColor"))
    colour->GetProxy().SetColor(glm::vec4(static_cast<float>(red) / 255.0f, static_cast<float>(green) / 255.0f,
                                          static_cast<float>(blue) / 255.0f, 1.0f));
  const std::string device = audio != nullptr ? audio->GetDeviceSelector()->GetCurrentInputDeviceName() : "";
  const int large = TextEngine::GetInstance().GetFontStyle("Large");
  MenuElements::SetLabelText(FindInTab("MicrophoneName"),
                             "<c#186484ff>" + Plain(MicrophoneDisplayName(device, large, k_microphoneMaxWidth)) +
                                 "</c>");
}

void ConfigMenuState::ShowScaleBar(VoxelProject* project, bool show) {
  Core* core = GetCore();
  ObjectScene* scene = core != nullptr ? core->GetObjectScene() : nullptr;
  MeasuringToolManager* measuring = project != nullptr ? project->GetMeasuringToolManager() : nullptr;
  if (scene == nullptr || measuring == nullptr) return;
  if (!show) {
    if (const std::shared_ptr<InteractiveObject> bar = measuring->GetScaleBar()) scene->RemoveObject(bar, k_sceneLayer);
    return;
  }
  // A project opened with the bar off never placed it.
  if (!measuring->IsScaleBarPlaced()) measuring->InitScaleBar();
  measuring->UpdateScaleBar();
  const std::shared_ptr<InteractiveObject> bar = measuring->GetScaleBar();
  if (bar == nullptr) return;
  // Once in the layer, however often the box is ticked.
  const auto objects = scene->GetLayerObjects(k_sceneLayer);
  if (std::find(objects.begin(), objects.end(), bar) == objects.end()) scene->AddObject(bar, k_sceneLayer);
}

void ConfigMenuState::BindGeneralTab() {
  Core* core = GetCore();
  StateSync::WorldState* world = core != nullptr ? core->GetWorldState() : nullptr;
  const float cutOffset = IsFollowing() && world != nullptr ? world->GetMeshCutDistance()
                                                             : ConfigManager::GetFloatVariable("surfaceCutOffset");
  ShowSlider("CutSurfaceOffsetSlider", "surfaceCutOffset_label", "%.1f", cutOffset);

  static constexpr std::pair<const char*, const char*> k_boxes[] = {
      {"check_component_color", "componentColoring"},
      {"showScaleBar", "scaleBar"},
      {"distanceFade", "distanceFade"},
      {"RenderToolsForScreenshot", "RenderToolsForScreenshot"},
      {"demoMode", "demoMode"},
      {"check_enablePDBInteraction", "enablePDBInteraction"},
      {"check_cutplaneMaskInteraction", "cutplaneMaskInteraction"},
      {"check_enableSubtitles", "enableSubtitles"},
      {"check_pdbChainColoring", "pdbChainColoring"},
      {"check_colorBlind", "useColorBlindMode"},
      {"check_showBoundingBox", "showBoundingBox"},
      {"check_showCitation", "showCitation"},
      {"check_watertight", "watertight"},
  };
  for (const auto& [box, variable] : k_boxes) SetChecked(box, ConfigManager::GetBoolVariable(variable));
  SetChecked("button_startExhibitMode", false);

  ShowSlider("RadiusSizeSlider", "radius_multiplier_value", "%.1fx", ConfigManager::GetFloatVariable("radiusMultiplier"));
  ShowSlider("menuBrightnessSlider", "menuBrightnessValue", "%.0f%%", ConfigManager::GetFloatVariable("menuBrightness"));
  ShowSlider("headClippingRadiusSlider", "headClippingRadiusValue", "%.1fx",
             ConfigManager::GetFloatVariable("headClippingRadius"));

  // The render scheme has no difference option: the box would change
  // nothing on screen, so it is taken out with its label for good.
  if (!m_differenceShaderRemoved) {
    if (Element* box = FindInTab("check_useDifferenceShader")) {
      box->Unsubscribe();
      // It sits in the lent list while the tab is built.
      Element* holder = m_lentList != nullptr ? m_lentList : m_generalTab;
      if (holder != nullptr) holder->FindAndRemoveChild("check_useDifferenceShader");
      m_differenceShaderRemoved = true;
    }
  }
  MenuElements::SetVisible(FindInTab("useDifferenceShaderLabel"), false);

  VoxelProject* project = GetCurrentProject();
  AddToggle("single_color_swc", "componentColoring");
  AddToggle("showScaleBar", "scaleBar", [this, project](bool on) {
    VoxelProject* open = StillOpen(project);
    if (open != nullptr && ClientState() != MultiplayerClient::Connected) ShowScaleBar(open, on);
  });
  AddToggle("distanceFade", "distanceFade");
  AddToggle("RenderToolsForScreenshot", "RenderToolsForScreenshot");
  AddToggle("demoMode", "demoMode", [this](bool on) {
    const Core* core = GetCore();
    HUD* hud = core != nullptr ? core->GetHUD() : nullptr;
    if (on && hud != nullptr) hud->DisplayText("Demo mode activated. Press the O key on your keyboard to exit.", 3000, 1);
  });
  AddToggle("enablePDBInteraction", "enablePDBInteraction");
  AddToggle("cutplaneMaskInteraction", "cutplaneMaskInteraction");
  AddToggle("enableSubtitles", "enableSubtitles");
  AddToggle("pdbChainColoring", "pdbChainColoring");
  AddToggle("colorBlind", "useColorBlindMode", [this, project](bool on) {
    VoxelProject* open = StillOpen(project);
    if (open == nullptr || open->GetChannelCount() < 2) return;
    using C = VoxelProject::Colors;
    const C onColours[4] = {VoxelProject::Violet, VoxelProject::Yellow, VoxelProject::LightBlue, VoxelProject::Blue};
    const C offColours[4] = {VoxelProject::Red, VoxelProject::Green, VoxelProject::Blue, VoxelProject::Violet};
    // All four, whatever the channel count: the project keeps four ids.
    for (int channel = 0; channel < 4; ++channel) open->SetColorIdForChannel(channel, on ? onColours[channel] : offColours[channel]);
  });
  AddToggle("showBoundingBox", "showBoundingBox");
  AddToggle("showCitation", "showCitation");
  AddToggle("watertightROI", "watertight");
  AddSlider("radiusMultiplier", "radiusMultiplier", "RadiusSizeSlider", "radius_multiplier_value", "%.1fx");
  AddSlider("surfaceCutOffset", "surfaceCutOffset", "CutSurfaceOffsetSlider", "surfaceCutOffset_label", "%.1f",
            [this](float value) {
              const Core* core = GetCore();
              if (MultiplayerClient* client = core != nullptr ? core->GetMultiplayerClient() : nullptr)
                client->UpdateMeshCutDistance(value);
            });
  AddSlider("menuBrightness", "menuBrightness", "menuBrightnessSlider", "menuBrightnessValue", "%.0f%%");
  AddSlider("headClippingRadius", "headClippingRadius", "headClippingRadiusSlider", "headClippingRadiusValue",
            "%.1fx");
  m_actions["button_startExhibitMode"] = [this](const Action&) {
    const Core* core = GetCore();
    if (ScreenSaver* saver = core != nullptr ? core->GetScreenSaver() : nullptr) saver->SetIsExhibitMode(true);
    if (m_machine == nullptr) return;
    MenuStateMachine* machine = m_machine;
    // The pop only defers this state's deletion: the push may follow.
    machine->PopState();
    machine->PushState<MainMenuState>();
  };
  AddReset("general_resetDefaults", "General",
           {"surfaceCutOffset", "componentColoring", "scaleBar", "distanceFade", "RenderToolsForScreenshot", "demoMode",
            "showBoundingBox", "showCitation", "watertight", "useColorBlindMode", "pdbChainColoring",
            "enablePDBInteraction", "cutplaneMaskInteraction", "radiusMultiplier", "menuBrightness",
            "headClippingRadius"},
           [this, project] {
             VoxelProject* open = StillOpen(project);
             if (open != nullptr && ConfigManager::GetBoolVariable("scaleBar") &&
                 ClientState() != MultiplayerClient::Connected)
               ShowScaleBar(open, false);
           });
}

void ConfigMenuState::TickGeneralTab() {
  Core* core = GetCore();
  const StateSync::WorldState* world = core != nullptr ? core->GetWorldState() : nullptr;
  if (IsFollowing() && world != nullptr && world->GetReceivedUpdate()) {
    const float distance = world->GetMeshCutDistance();
    ShowSlider("CutSurfaceOffsetSlider", "surfaceCutOffset_label", "%.1f", distance);
  }
  const AudioScene* audio = core != nullptr ? core->GetAudioScene() : nullptr;
  const float level = std::max(1.0f, audio != nullptr ? static_cast<float>(audio->GetCaptureAmplitude()) : 0.0f);
  for (int bar = 0; bar < 5; ++bar)
    MenuElements::SetVisible(FindInTab("MicrophoneFill" + std::to_string(bar + 1)), level < k_fillThresholds[bar]);
}

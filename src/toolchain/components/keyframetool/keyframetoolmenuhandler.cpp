/*
 * Runs the key frame panel: it draws the world-state track as markers on a timeline and turns the
 * panel's actions into changes on the Core's key-frame manager, the track, the multiplayer client
 * and the video capture. Update calls RefreshTimeline, which reads the manager's state again and
 * sets the cursor, buttons and labels from it. The markers are rebuilt only when the time has
 * moved, this hand's dirty flag is up, the ticks were rebuilt or the caller forces it. Work that
 * finishes later, such as a seek or a confirmed deletion, reaches the handler through a weak
 * pointer and does nothing once the handler is gone.
 */
#include "toolchain/components/keyframetool/keyframetoolmenuhandler.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <filesystem>
#include <functional>
#include <map>
#include <system_error>
#include <utility>
#include <vector>

#include <glm/vec3.hpp>
#include <glm/vec4.hpp>

#include "audio/wavewriter.h"
#include "capture/capturemanager.h"
#include "configsettings/configmanager.h"
#include "core/core.h"
#include "geometryrenderer/geometryrenderer.h"
#include "hud/hud.h"
#include "keyframes/itrack.h"
#include "keyframes/keyframecapturereceiver.h"
#include "keyframes/keyframemanager.h"
#include "menustates/menuelements.h"
#include "menustates/menustatemachine.h"
#include "misc/filenamepart.h"
#include "misc/logging.h"
#include "multiplayer/multiplayerclient.h"
#include "projects/baseproject.h"
#include "roommanager/roommanager.h"
#include "statesync/worldstate.h"
#include "taskmanager/taskmanager.h"
#include "toolchain/components/keyframetool/keyframetoollogic.h"
#include "toolchain/tool.h"
#include "vfframework/vffilesystem/filesystem.h"
#include "vfframework/vfgui/vfguibutton.h"
#include "vfframework/vfgui/vfguielement.h"
#include "vfframework/vfgui/vfguilabel.h"
#include "vfframework/vfgui/vfguiloader.h"
#include "vfframework/vfgui/vfguiscrollwindow.h"
#include "vfframework/vfgui/vfguislider.h"
#include "vfframework/vfgui/vfguitimeline.h"
#include "vfframework/vfmaterials/materiallibrary.h"
#include "vfframework/vfmaterials/vfmaterial.h"
#include "vfframework/vfscene/vfquaddrawable.h"
#include "vfframework/vfscene/vfrenderproxy.h"
#include "vfframework/vfshader/shadermanager.h"
#include "vfframework/vftextengine/textengine.h"

using VF::GUI::Element;
using VF::GUI::LayoutSide;
using VF::GUI::LayoutUnit;

namespace {

constexpr int k_track = KeyFrameManager::k_worldStateTrack;
// Compared with the pairs of time and hold, both in milliseconds, that the track and the manager
// return for a key frame.
const std::pair<int, int> k_noKeyFrame(-1, -1);
// A second export within the same second gets a suffix; beyond this many
// the name is given up rather than searched for ever.
constexpr int k_maxSuffix = 10000;

// Gives null when the library makes no material. The cursor code tests for that before it swaps
// materials.
VF::MaterialInstancePtr SpriteMaterial(const char* name, const char* shaderBase) {
  VF::Shader* shader =
      ShaderManager::GetInstance().GetShader(std::string(shaderBase) + ".fs", std::string(shaderBase) + ".vs", "");
  const VF::MaterialPtr material = VF::MaterialLibrary::GetInstance().CreateMaterial(name, shader);
  return material ? material->CreateInstance(name) : nullptr;
}

// A negative alpha keeps the alpha of the colour variable; zero or more replaces it.
glm::vec4 Colour(const char* variable, float alpha = -1.0f) {
  glm::vec4 colour = GUILoader::GetInstance().GetColorVariable(variable);
  if (alpha >= 0.0f) colour.w = alpha;
  return colour;
}

void Enable(Element* element, bool on, const char* onColour, const char* offColour) {
  if (element == nullptr) return;
  element->SetActive(on);
  MenuElements::SetColourVariable(element, on ? onColour : offColour);
}

// An element that is null or not a slider is passed over, so callers can hand in the result of
// Find unchecked.
void SetSlider(Element* element, float value) {
  if (auto* slider = dynamic_cast<VF::GUI::Slider*>(element)) slider->SetValue(value);
}

// The child of "360_buttons_root" that shows a turn about `d`: an axis
// exactly, none for no turn, "custom" for any other direction.
const char* DirectionButton(const glm::vec3& d) {
  // Exact comparison of floats works here because SetRotation builds its axes from exactly 1, -1
  // and 0. A direction that is even slightly off an axis counts as "custom".
  if (d == glm::vec3(1, 0, 0)) return "x_pos";
  if (d == glm::vec3(-1, 0, 0)) return "x_neg";
  if (d == glm::vec3(0, 1, 0)) return "y_pos";
  if (d == glm::vec3(0, -1, 0)) return "y_neg";
  if (d == glm::vec3(0, 0, 1)) return "z_pos";
  if (d == glm::vec3(0, 0, -1)) return "z_neg";
  if (d == glm::vec3(0, 0, 0)) return "";
  return "custom";
}

}  // namespace

// m_self is a shared cell holding this handler's address. Callbacks that run later keep a weak
// pointer to the cell instead of a raw pointer to the handler.
KeyFrameToolMenuHandler::KeyFrameToolMenuHandler(Tool* owner)
    : ToolMenuHandler(owner), m_self(std::make_shared<KeyFrameToolMenuHandler*>(this)) {}

// Emptied as well as released: a callback that has already locked the cell keeps it alive, and
// must then find null in it rather than the address of a destroyed handler.
KeyFrameToolMenuHandler::~KeyFrameToolMenuHandler() { *m_self = nullptr; }

KeyFrameManager* KeyFrameToolMenuHandler::Manager() const {
  return tool != nullptr && tool->core != nullptr ? tool->core->GetKeyFrameManager() : nullptr;
}

KeyFrameToolLogic* KeyFrameToolMenuHandler::Logic() const { return GetComponent<KeyFrameToolLogic>(); }

Element* KeyFrameToolMenuHandler::Find(const char* name) const { return VF::GUI::FindChild(m_panel.Get(), name); }

VF::GUI::Timeline* KeyFrameToolMenuHandler::FindTimeline() const {
  return dynamic_cast<VF::GUI::Timeline*>(Find(k_timeline));
}

// The hand that really holds the tool decides; the tool's own flag serves only while there is no
// controller.
bool KeyFrameToolMenuHandler::IsRightHand() const {
  if (tool != nullptr && tool->controller) return tool->controller->IsRightHand();
  return tool != nullptr && tool->rightHand;
}

bool KeyFrameToolMenuHandler::HandDirty() const {
  const KeyFrameManager* manager = Manager();
  if (manager == nullptr) return false;
  const std::pair<bool, bool> dirty = manager->GetAreMenusDirty();
  return IsRightHand() ? dirty.first : dirty.second;
}

// The manager takes both flags at once, so the other hand's flag is written back as read. Clearing
// both would cost the other panel its rebuild.
void KeyFrameToolMenuHandler::ClearHandDirty() {
  KeyFrameManager* manager = Manager();
  if (manager == nullptr) return;
  const std::pair<bool, bool> dirty = manager->GetAreMenusDirty();
  if (IsRightHand()) {
    manager->SetAreMenusDirty(false, dirty.second);
  } else {
    manager->SetAreMenusDirty(dirty.first, false);
  }
}

bool KeyFrameToolMenuHandler::HasKeyFrames() const {
  const KeyFrameManager* manager = Manager();
  const std::shared_ptr<ITrack> track = manager != nullptr ? manager->GetKeyFrameTrack(k_track) : nullptr;
  return track != nullptr && !track->GetKeyFrames().empty();
}

std::unique_ptr<Element> KeyFrameToolMenuHandler::BuildMenu() {
  std::unique_ptr<Element> root = GUILoader::GetInstance().LoadDOC(k_panelFile);
  m_panel.Watch(root.get());
  if (!root) return root;
  // Loaded with the first panel, not with the tool: a tool is made where
  // no menu folder may exist yet (a catalogue read before the GUI is set).
  if (!rotationTemplate) {
    // The template is taken out of its document because the document is destroyed at the end of
    // this statement. It is kept across panels, so the file is read again only if no template was
    // found.
    if (std::unique_ptr<Element> document = GUILoader::GetInstance().LoadDOC(k_rotationTemplateFile))
      rotationTemplate = document->FindAndRemoveChild("keyframe_rotation");
    if (!rotationTemplate)
      Print(2, "%s holds no element keyframe_rotation: the timeline shows no turns", k_rotationTemplateFile);
  }
  // Must exist before the first timeline refresh below, which gives this material to each key
  // frame marker.
  markerMaterial = SpriteMaterial("timeline_event", "Sprite");
  m_cursorStatic = SpriteMaterial("keyframe_cursor_static", "Sprite");
  m_cursorPulsing = SpriteMaterial("keyframe_cursor_pulsing", "SpritePulsing");
  // The smallest positive step: the window scrolls freely.
  if (auto* scroll = dynamic_cast<VF::GUI::ScrollWindow*>(Find("keyframe_timeline_scrollwindow")))
    scroll->SetSnapStep(std::numeric_limits<float>::min());
  // Without a controller the panel is returned as loaded, with no zoom, markers or seek callback.
  if (tool == nullptr || !tool->controller) return root;
  const bool right = IsRightHand();
  SetTimelineZoom(ConfigManager::GetFloatVariable(right ? "timelineZoomR" : "timelineZoomL"), right);
  RefreshTimeline();
  if (VF::GUI::Timeline* timeline = FindTimeline()) {
    const std::weak_ptr<KeyFrameToolMenuHandler*> self = m_self;
    // Seeking removes and adds children of the timeline, so it is queued as a main-thread job
    // instead of running inside the timeline's own callback. The handler may be destroyed before
    // the job's turn comes, which is why the job looks it up only when it runs.
    timeline->SetSeekCallback([self](std::int32_t picked) {
      TaskManager::GetInstance()->AddMainThreadJob(new std::function<void()>([self, picked] {
        const std::shared_ptr<KeyFrameToolMenuHandler*> handler = self.lock();
        if (handler && *handler != nullptr) (*handler)->SeekTimeline(picked);
      }));
    });
  }
  if (const KeyFrameManager* manager = Manager()) RebuildTimeline(manager->GetTotalTime(), true);
  return root;
}

// Polled instead of notified, so the cursor follows the play head whoever moves it: this panel,
// the tool's step sections or a running preview.
void KeyFrameToolMenuHandler::Update(float) { RefreshTimeline(); }

void KeyFrameToolMenuHandler::SeekTimeline(int ms) {
  KeyFrameManager* manager = Manager();
  if (manager == nullptr) return;
  const std::shared_ptr<ITrack> track = manager->GetKeyFrameTrack(k_track);
  int last = 0;
  if (track != nullptr) {
    const std::map<int, int> frames = track->GetKeyFrames();
    // The map is sorted by time, so its last entry is the latest key frame. An empty track leaves
    // 0.
    if (!frames.empty()) last = frames.rbegin()->first;
  }
  // A negative pick becomes 0, and the integer division rounds down to a whole step: with a step
  // of 100, 4370 becomes 4300.
  const long long rounded = static_cast<long long>(std::max(ms, 0)) / k_stepMs * k_stepMs;
  // The play head may go only k_seekBeyondLastMs past the last key frame. The sum is made in 64
  // bits so that a late key frame cannot overflow it, and the smaller value fits an int again.
  const int target = static_cast<int>(std::min(static_cast<long long>(last) + k_seekBeyondLastMs, rounded));
  const KeyFrameToolLogic* logic = Logic();
  if (logic != nullptr && logic->moveKeyFrame) {
    manager->SetTimeAndMoveKeyFrame(k_track, target);
  } else {
    manager->SetTime(target, false);
  }
  RefreshTimeline();
}

void KeyFrameToolMenuHandler::SetTimelineZoom(float zoom, bool rightHand) {
  // Refused before anything is stored, so a zoom of zero, below zero or not a number never reaches
  // the configuration or the scroll length.
  if (!std::isfinite(zoom) || !(zoom > 0.0f)) return;
  // Stores, saves the configuration and tells whoever follows it.
  ConfigManager::SetFloatVariable(rightHand ? "timelineZoomR" : "timelineZoomL", zoom);
  SetSlider(Find("keyframe_timeline_zoom_slider"), zoom);
  VF::GUI::Timeline* timeline = FindTimeline();
  if (timeline == nullptr) return;
  timeline->SetZoom(zoom);
  // The scroll range grows with the zoom: a timeline 400 wide at zoom 2 scrolls over 800.
  if (auto* scroll = dynamic_cast<VF::GUI::ScrollWindow*>(Find("keyframe_timeline_scrollwindow")))
    scroll->SetScrollLength(zoom * timeline->GetWidthValue());
}

void KeyFrameToolMenuHandler::RefreshTimeline() {
  KeyFrameManager* manager = Manager();
  if (manager == nullptr || m_panel.Get() == nullptr) return;
  const int t = manager->GetTime();
  // A moved play head forces a rebuild because the highlighted marker depends on the time. This
  // call also sets the timeline's duration, so it has to come before the cursor is placed.
  RebuildTimeline(manager->GetTotalTime(), HandDirty() || t != manager->GetLastTime());

  Element* cursor = Find(k_cursor);
  VF::GUI::Timeline* timeline = FindTimeline();
  if (cursor != nullptr && timeline != nullptr && timeline->GetDuration() > 0) {
    // The place is a percentage of the duration: 1500 ms on a timeline of 6000 ms gives 25. The
    // check above keeps a zero duration out of the division.
    cursor->SetLayoutValue(LayoutSide::Left, LayoutUnit::Rel,
                           static_cast<float>(static_cast<double>(t) / timeline->GetDuration() * 100.0));
  }

  const std::shared_ptr<ITrack> track = manager->GetKeyFrameTrack(k_track);
  const std::pair<int, int> kf = track != nullptr ? track->GetKeyFrameAt(t) : k_noKeyFrame;
  const std::map<int, int> frames = track != nullptr ? track->GetKeyFrames() : std::map<int, int>();
  const bool underCursor = kf != k_noKeyFrame;
  const bool hasFrames = !frames.empty();

  // Deleting, moving and holding need a key frame at the play head; jumping, playing, exporting
  // and deleting all need only a track that is not empty.
  Enable(Find("delete_keyframe_button"), underCursor, "AccentDark", "InactiveButton");
  Enable(Find("move_keyframe_checkbox"), underCursor, "AccentSolid", "InactiveLightGray");
  Enable(Find("prev_keyframe_button"), hasFrames, "Button", "InactiveButton");
  Enable(Find("next_keyframe_button"), hasFrames, "Button", "InactiveButton");
  Enable(Find("keyframe_hold_slider"), underCursor, "AccentDark", "InactiveLightGray");
  for (const char* name : {"delete_all_keyframes_button", "pause_play_button", "export_button"})
    Enable(Find(name), hasFrames, "AccentDark", "InactiveButton");

  MenuElements::SetChecked(Find("place_with_controller_checkbox"),
                           ConfigManager::GetBoolVariable("placeFramesWithControllerTransform"));

  // The test for an empty map comes before begin() is read, because an empty map has no first
  // entry.
  const bool showRotation = underCursor && hasFrames && kf.first != frames.begin()->first;
  Element* rotations = Find("360_buttons_root");
  // Hidden as well as switched off: on the first key frame there is no
  // span before it to turn over.
  MenuElements::SetVisibleAndActive(rotations, showRotation);
  manager->SetShowRotationHandle(showRotation);
  if (rotations != nullptr) {
    rotations->ForEachChild(
        [&](Element* child) { MenuElements::SetColourVariable(child, underCursor ? "Button" : "InactiveButton"); });
  }

  if (underCursor) {
    // The track keeps the hold in milliseconds and the slider shows seconds: 1500 becomes 1.5.
    SetSlider(Find("keyframe_hold_slider"), static_cast<float>(kf.second) * 0.001f);
    if (cursor != nullptr && m_cursorStatic) {
      // The proxy is a local object here, so the changed material has to be handed back through
      // BindProxyUniforms.
      VF::RenderProxy proxy = cursor->GetProxy();
      proxy.SetMaterial(m_cursorStatic);
      cursor->BindProxyUniforms(proxy);
    }
    // Numbers start at 1 and follow the time order: with key frames at 0, 1000 and 2500, the one
    // at 2500 is "Frame 3". RebuildTimeline counts the same way, so the label agrees with the "F3"
    // on the marker.
    int n = 1;
    for (auto it = frames.begin(); it != frames.end() && it->first < kf.first; ++it) ++n;
    MenuElements::SetLabelText(Find("current_keyframe_label"), "<b>Frame " + std::to_string(n) + "</b>");
  } else {
    SetSlider(Find("keyframe_hold_slider"), 0.0f);
    MenuElements::SetLabelText(Find("current_keyframe_label"), "<b>No Frame</b>");
    if (cursor != nullptr && m_cursorPulsing) {
      VF::RenderProxy proxy = cursor->GetProxy();
      proxy.SetMaterial(m_cursorPulsing);
      cursor->BindProxyUniforms(proxy);
    }
  }

  // Runs after the general colouring above, which would otherwise paint over the highlighted
  // direction.
  if (showRotation && rotations != nullptr) {
    const StateSync::WorldState* world = tool->core->GetWorldState();
    const std::string highlighted = world != nullptr ? DirectionButton(world->GetRotationDirection()) : "";
    rotations->ForEachChild([&](Element* child) {
      MenuElements::SetColourVariable(child, child->GetName() == highlighted ? "AccentDarker" : "Button");
    });
  }
}

void KeyFrameToolMenuHandler::RebuildTimeline(int totalMs, bool force) {
  KeyFrameManager* manager = Manager();
  VF::GUI::Timeline* timeline = FindTimeline();
  if (manager == nullptr || timeline == nullptr) return;
  if (timeline->GetTicksRebuilt() || HandDirty() || force) {
    // Collected first and removed afterwards, because removing a child changes the list that this
    // loop walks.
    std::vector<Element*> markers;
    for (const std::unique_ptr<Element>& child : timeline->m_children) {
      const std::string& name = child->GetName();
      // Old markers are known only by their names, so the names given in AddKeyFrameMarker and
      // AddRotationMarker must contain one of these texts. The highlight's name extends its
      // marker's and is found the same way, while a label goes with the marker that owns it.
      if (name.find("keyframe_event") != std::string::npos || name.find("keyframe_rotation") != std::string::npos)
        markers.push_back(child.get());
    }
    for (Element* marker : markers) RemoveTimelineMarker(*timeline, marker);

    const std::shared_ptr<ITrack> track = manager->GetKeyFrameTrack(k_track);
    // The marks are placed over the duration the timeline gets below, so
    // that they line up with its ticks even when clearing this hand's flag
    // moves the manager's total. Every place divides by it: without a
    // positive total there is no place to give.
    m_markerTotal = totalMs;
    if (track != nullptr && totalMs > 0) {
      const std::map<int, int> frames = track->GetKeyFrames();
      // "previous" trails "k" by one entry. On the first pass both are the first key frame, which
      // is skipped because no span leads up to it.
      for (auto previous = frames.begin(), k = frames.begin(); k != frames.end(); previous = k++) {
        if (k == frames.begin() || !track->HasRotation(k->first)) continue;
        // The turn fills the gap between the two holds: a key frame at 1000 held for 500, followed
        // by one at 3000, gives a mark from 1500 to 3000.
        AddRotationMarker(*timeline, previous->first + previous->second, k->first);
      }
      const std::pair<int, int> current = track->GetKeyFrameAt(manager->GetTime());
      int n = 1;
      for (const auto& [time, hold] : frames) {
        AddKeyFrameMarker(*timeline, time, hold, std::make_pair(time, hold) == current, n);
        ++n;
      }
    }
    // Cleared only inside the rebuild, after the markers are made; clearing the flag without a
    // rebuild would leave old markers standing.
    ClearHandDirty();
    timeline->SetTicksRebuilt(false);
    const KeyFrameToolLogic* logic = Logic();
    MenuElements::SetChecked(Find("move_keyframe_checkbox"), logic != nullptr && logic->moveKeyFrame);
    // The labels are set inside the rebuild, so code that changes the capture or play state has to
    // raise the dirty flags for the text to follow.
    MenuElements::SetLabelText(Find("capture_button_label"),
                               manager->GetIsCapturing() ? "Cancel export" : "Export video");
    MenuElements::SetLabelText(Find("pause_play_button_label"),
                               manager->GetPlayKeyFrameSequence() ? "Pause key frames" : "Preview key frames");
  }
  // Set on each call, not just after a rebuild, since RefreshTimeline divides by it straight
  // afterwards.
  timeline->SetDuration(totalMs);
}

void KeyFrameToolMenuHandler::AddKeyFrameMarker(VF::GUI::Timeline& timeline, int time, int hold, bool selected,
                                                int index) {
  const double total = m_markerTotal;
  if (!(total > 0.0)) return;
  const std::string name = k_eventPrefix + std::to_string(time);
  // Left and width are percentages of the total: in 6000 ms, a key frame at 1500 held for 600
  // starts at 25 and is 10 wide.
  const float left = static_cast<float>(100.0 / total * time);
  const float width = static_cast<float>(static_cast<double>(hold) / total * 100.0);

  VF::RenderProxy proxy;
  auto quad = std::make_shared<VF::QuadDrawable>();
  quad->Build(glm::vec2(0.0f, 0.0f), glm::vec2(1.0f, 1.0f));
  proxy.SetMesh(std::move(quad));
  proxy.SetMaterial(markerMaterial);
  // The colours alternate between odd and even numbers, so that neighbouring key frames can be
  // told apart when they touch.
  proxy.SetColor(Colour(index % 2 == 1 ? "AccentSolid" : "AccentBrightSolid", 1.0f));

  auto marker = std::make_unique<Element>();
  if (hold > 0) {
    marker->AddLayoutValue(LayoutSide::Width, LayoutUnit::Rel, width);
  } else {
    // A key frame without a hold would have a width of 0 and could not be seen, so it gets a fixed
    // width in points.
    marker->AddLayoutValue(LayoutSide::Width, LayoutUnit::Pt, 5.0f);
  }
  marker->AddLayoutValue(LayoutSide::Height, LayoutUnit::Rel, 40.0f);
  marker->AddLayoutValue(LayoutSide::Top, LayoutUnit::Rel, 30.0f);
  marker->AddLayoutValue(LayoutSide::Left, LayoutUnit::Rel, left);
  marker->BindProxyUniforms(proxy);
  marker->Init(name, nullptr);

  auto label = std::make_unique<VF::GUI::Label>();
  label->SetTextAndStyle(" F" + std::to_string(index) + " ", TextEngine::GetInstance().GetFontStyle("Minimum"), true);
  label->m_alignment = VF::GUI::Label::k_bottom;
  label->AddLayoutValue(LayoutSide::Left, LayoutUnit::Pt, -10.0f);
  label->AddLayoutValue(LayoutSide::Bottom, LayoutUnit::Rel, -45.0f);
  label->AddLayoutValue(LayoutSide::Width, LayoutUnit::Abs, 0.0f);
  label->AddLayoutValue(LayoutSide::Height, LayoutUnit::Abs, 0.0f);
  label->Init(name + "_label", nullptr);
  marker->AddChild(std::move(label));

  if (selected) {
    auto background = std::make_unique<Element>();
    if (hold > 0) {
      // Wider than the marker by 0.5 and starting 0.25 further left, so an even rim of 0.25 shows
      // at both ends. Height and top do the same with 44 against 40 and 28 against 30, a rim of 2
      // above and below.
      background->AddLayoutValue(LayoutSide::Width, LayoutUnit::Rel, width + 0.5f);
    } else {
      background->AddLayoutValue(LayoutSide::Width, LayoutUnit::Pt, 10.0f);
    }
    background->AddLayoutValue(LayoutSide::Height, LayoutUnit::Rel, 44.0f);
    background->AddLayoutValue(LayoutSide::Top, LayoutUnit::Rel, 28.0f);
    background->AddLayoutValue(LayoutSide::Left, LayoutUnit::Rel, left - 0.25f);
    VF::RenderProxy backProxy = proxy;
    backProxy.SetColor(Colour("ContrastAccent"));
    background->BindProxyUniforms(backProxy);
    background->Init(name + "_background", nullptr);
    // Goes in ahead of the marker and is therefore the earlier child of the two.
    timeline.AddChild(std::move(background));
  }
  timeline.AddChild(std::move(marker));
}

void KeyFrameToolMenuHandler::AddRotationMarker(VF::GUI::Timeline& timeline, int start, int end) {
  const double total = m_markerTotal;
  if (!rotationTemplate || !(total > 0.0)) return;
  // A clone is used because the timeline takes ownership of what it is given, and the template is
  // needed for the next mark and the next rebuild.
  std::unique_ptr<Element> marker = rotationTemplate->Clone();
  marker->SetName(k_rotationPrefix + std::to_string(start));
  marker->GetProxy().SetColor(Colour("ContrastAccent", 1.0f));
  marker->SetLayoutValue(LayoutSide::Left, LayoutUnit::Rel, static_cast<float>(100.0 / total * start));
  // A turn from 1500 to 3000 in a total of 6000 starts at 25 and is 25 wide.
  marker->SetLayoutValue(LayoutSide::Width, LayoutUnit::Rel,
                         static_cast<float>(static_cast<double>(end - start) * 100.0 / total));
  timeline.AddChild(std::move(marker));
}

void KeyFrameToolMenuHandler::RemoveTimelineMarker(VF::GUI::Timeline& timeline, Element* child) {
  // The element dies with the returned owner.
  timeline.RemoveChild(child);
}

void KeyFrameToolMenuHandler::SetHold(float seconds) {
  if (!std::isfinite(seconds) || seconds < 0.0f) return;
  // The slider follows the request even when there is no key frame to change; the next refresh
  // then puts it back to 0.
  SetSlider(Find("keyframe_hold_slider"), seconds);
  KeyFrameManager* manager = Manager();
  if (manager == nullptr) return;
  const std::pair<int, int> kf = manager->GetKeyFrameTime(k_track);
  const std::shared_ptr<ITrack> track = manager->GetKeyFrameTrack(k_track);
  if (kf == k_noKeyFrame || track == nullptr) return;
  const double ms = std::trunc(static_cast<double>(seconds) * 1000.0);
  // Limited before the cast, because converting a double outside the range of int is undefined.
  // The division then rounds down to a whole step: with a step of 100, 1.25 s becomes 1250 and
  // then 1200.
  const int hold = static_cast<int>(std::min(ms, 2147483647.0)) / k_stepMs * k_stepMs;
  // The play head may stand somewhere inside the hold. Moving it to the key frame's own time first
  // keeps it on the key frame when the hold gets shorter.
  manager->SetTime(kf.first, false);
  // Moves the key frame from its time to the same time, so only the hold changes.
  track->MoveKeyFrame(kf.first, kf.first, hold);
  manager->SetAreMenusDirty(true, true);
}

void KeyFrameToolMenuHandler::SetRotation(const std::string& axis, bool checked) {
  KeyFrameManager* manager = Manager();
  if (manager == nullptr) return;
  MultiplayerClient* client = tool->core->GetMultiplayerClient();
  // Three cases: unchecked stops the turn, checked without an axis takes the direction that the
  // manager holds, and checked with an axis name sets that axis.
  if (!checked) {
    if (client != nullptr) {
      client->UpdateRotationCount(0);
      client->UpdateRotationDirection(glm::vec3(0.0f));
    }
  } else if (axis.empty()) {
    if (client != nullptr) {
      client->UpdateRotationCount(1);
      client->UpdateRotationDirection(manager->GetRotationDirection());
    }
  } else {
    if (client != nullptr) client->UpdateRotationCount(1);
    // "x_pos", "y_neg", ...: the axis first, the sign after the first two.
    const bool known = axis.size() >= 5 && (axis[0] == 'x' || axis[0] == 'y' || axis[0] == 'z');
    if (known && client != nullptr) {
      const float sign = axis.compare(2, 3, "pos") == 0 ? 1.0f : -1.0f;
      glm::vec3 direction(0.0f);
      // The letter's distance from 'x' is the component's index: "y_neg" sets component 1 to -1
      // and gives (0, -1, 0). The test above keeps other letters from indexing outside the vector,
      // and its length check keeps the compare within the string.
      direction[axis[0] - 'x'] = sign;
      client->UpdateRotationDirection(direction);
    }
  }
  // Recorded again with its camera kept, so that it carries the new turn.
  if (const std::shared_ptr<ITrack> track = manager->GetKeyFrameTrack(k_track))
    track->AddKeyFrame(manager->GetTime(), 0, false);
  manager->SetAreMenusDirty(true, true);
  RefreshTimeline();
}

void KeyFrameToolMenuHandler::ShowHud(const std::string& text) const {
  Print(2, "%s", text.c_str());
  if (HUD* hud = tool->core->GetHUD()) hud->DisplayText(text, k_hudMilliseconds, 1);
}

void KeyFrameToolMenuHandler::VideoSize(const std::string& mode, int resolution, int& width, int& height) {
  // Worked out in 64 bits so that the multiplication by 16 cannot overflow. A resolution of 1080
  // gives 1920 by 1080, or a width of 1080 for "Stereo 360", 2160 for "Mono 360" and 540 for
  // "Stereo 180". A mode not named here keeps the 16 to 9 shape.
  const long long r = resolution;
  long long w = r * 16 / 9;
  if (mode == "Stereo 360") w = r;
  if (mode == "Mono 360") w = 2 * r;
  if (mode == "Stereo 180") w = r / 2;
  // 4:2:0 pictures have even sides.
  width = static_cast<int>(w & ~1LL);
  height = static_cast<int>(r & ~1LL);
}

std::string KeyFrameToolMenuHandler::NextVideoName() const {
  namespace fs = std::filesystem;
  fs::path folder = fs::path(VF::FileSystem::GetAbsolutePath(VF::Path(), VF::Location::UserVideos));
  const BaseProject* project = tool != nullptr && tool->core != nullptr ? tool->core->GetProject() : nullptr;
  if (project != nullptr && !project->GetProjectName().empty()) folder /= FileNamePart(project->GetProjectName());
  std::error_code problem;
  fs::create_directories(folder, problem);
  // A folder that cannot be made is only logged here. The name is still returned, and StartCapture
  // reports the failure when the receiver cannot open its file.
  if (problem) Print(2, "Cannot create the folder %s: %s", folder.string().c_str(), problem.message().c_str());
  const std::string base = (folder / VF::FileSystem::GenDateTimeSecStr()).string();
  std::string name = base;
  // The returned name has no extension; ".mp4" is added only for the test. A second export in the
  // same second gets "_2", the next "_3". The overload with an error code does not throw, and an
  // error counts as "does not exist" and ends the search.
  for (int suffix = 2; fs::exists(name + ".mp4", problem) && suffix <= k_maxSuffix; ++suffix)
    name = base + "_" + std::to_string(suffix);
  return name;
}

void KeyFrameToolMenuHandler::StartCapture() {
  KeyFrameManager* manager = Manager();
  CaptureManager* captures = tool->core->GetCaptureManager();
  if (manager == nullptr || captures == nullptr) return;
  // Playback stops before the checks below, so a refused export leaves the preview stopped too.
  manager->SetPlayKeyFrameSequence(false);
  const int resolution = ConfigManager::GetIntVariable("videoCaptureResolution");
  if (resolution <= 0 || resolution > k_maxResolution) {
    ShowHud("videoCaptureResolution is " + std::to_string(resolution) + ": a video takes 1 to " +
            std::to_string(k_maxResolution) + "; no export started");
    return;
  }
  int width = 0;
  int height = 0;
  VideoSize(ConfigManager::GetStringVariable("videoCaptureMode"), resolution, width, height);
  const std::string name = NextVideoName();
  auto receiver = std::make_shared<KeyFrameCaptureReceiver>(
      name, glm::ivec2(width, height), static_cast<int>(WaveWriter::s_voiceSampleRate.load()), manager->GetEndTime(),
      tool->core);
  // A receiver that could not open its file is done at once: the capture
  // would write nothing behind a "Cancel export".
  if (receiver->IsDone()) {
    ShowHud("Cannot export the video " + name + ".mp4: " + receiver->GetFailure());
    return;
  }
  // The receiver is in place before the start flag goes up, so a capture that sees the flag also
  // finds its receiver.
  captures->SetReciever(std::move(receiver));
  manager->SetShouldStartCapture(true);
  if (GeometryRenderer* renderer = tool->core->GetGeometryRenderer()) renderer->Clear(false);
  // The play head goes back to the beginning, since the export covers the sequence from 0 up to
  // the end time given to the receiver.
  manager->SetTime(0, true);
  manager->SetAreMenusDirty(true, true);
}

void KeyFrameToolMenuHandler::ToggleCapture() {
  KeyFrameManager* manager = Manager();
  if (manager == nullptr || !HasKeyFrames()) return;
  // A capture asked for and not yet begun is ended the same way: another
  // receiver must not replace it.
  if (manager->GetIsCapturing() || manager->GetShouldStartCapture()) {
    // Taking the receiver away comes first, then both flags are lowered: the capture may be
    // running or only asked for, and one path serves both.
    if (CaptureManager* captures = tool->core->GetCaptureManager()) captures->SetReciever(nullptr);
    manager->SetShouldStartCapture(false);
    manager->SetIsCapturing(false);
    RoomManager* room = tool->core->GetRoom();
    if (room != nullptr && room->HasProgressBar()) room->CloseProgressBar();
    manager->SetAreMenusDirty(true, true);
    return;
  }
  StartCapture();
}

// "remove" is a plain function pointer, so the deletions passed in cannot capture anything. They
// get the handler as an argument, looked up when the user confirms.
void KeyFrameToolMenuHandler::AskToDelete(const char* title, const char* message,
                                          void (*remove)(KeyFrameToolMenuHandler&)) {
  MenuStateMachine* menus = tool->core->GetMenuStateMachine();
  if (menus == nullptr) return;
  const std::weak_ptr<KeyFrameToolMenuHandler*> self = m_self;
  menus->ShowPrompt(
      message, title, "Cancel", "Delete", "", [] {},
      [self, remove] {
        // The prompt may be answered long after it was shown, so both the handler and its manager
        // are looked up again. "remove" can then use Manager() without a test.
        const std::shared_ptr<KeyFrameToolMenuHandler*> handler = self.lock();
        if (handler && *handler != nullptr && (*handler)->Manager() != nullptr) remove(**handler);
      },
      {});
}

void KeyFrameToolMenuHandler::OnMenuEvent(VF::BasicEvents::GUIAction& action) {
  // The methods called below use tool->core without testing it and rely on this check.
  if (tool == nullptr || tool->core == nullptr || !tool->controller) return;
  KeyFrameManager* manager = Manager();
  if (manager == nullptr) return;
  const std::string& name = action.action;
  if (name == "keyframe_timeline_zoom") {
    SetTimelineZoom(action.value, IsRightHand());
  } else if (name == "keyframe_hold") {
    SetHold(action.value);
  } else if (name == "keyframe_pause_play") {
    if (!HasKeyFrames()) return;
    // Moving is switched off before playback starts or stops. With it left on, the tool's Update
    // would keep calling SetTimeAndMoveKeyFrame and drag a key frame along with the running play
    // head.
    if (KeyFrameToolLogic* logic = Logic()) logic->moveKeyFrame = false;
    manager->SetPlayKeyFrameSequence(!manager->GetPlayKeyFrameSequence());
    manager->SetAreMenusDirty(true, true);
  } else if (name == "jump_next" || name == "jump_previous") {
    manager->JumpTimeToKeyFrame(k_track, name == "jump_next");
    RefreshTimeline();
  } else if (name == "move_keyframe") {
    if (KeyFrameToolLogic* logic = Logic()) logic->moveKeyFrame = action.checked;
    manager->SetAreMenusDirty(true, true);
  } else if (name == "delete_keyframe") {
    AskToDelete("Delete selected key frame?", "The selected frame will be permanently deleted.",
                [](KeyFrameToolMenuHandler& handler) {
                  KeyFrameManager* m = handler.Manager();
                  m->DeleteCurrentKeyFrame(k_track);
                  // The play head stood on the key frame just deleted, so it jumps to the previous
                  // one, and the refresh below then shows that one as current.
                  m->JumpTimeToKeyFrame(k_track, false);
                  m->SetAreMenusDirty(true, true);
                  handler.RefreshTimeline();
                });
  } else if (name == "delete_all_keyframes") {
    if (tool->core->GetProject() == nullptr) return;
    AskToDelete("Delete all key frames?", "All frames will be permanently deleted.",
                [](KeyFrameToolMenuHandler& handler) {
                  KeyFrameManager* m = handler.Manager();
                  m->DeleteAllKeyFrames();
                  // Forced, because deleting everything need not move the play head or raise this
                  // hand's flag, and the old markers would then stay.
                  handler.RebuildTimeline(m->GetTotalTime(), true);
                  handler.RefreshTimeline();
                });
  } else if (name == "360") {
    SetRotation(action.argument, action.checked);
  } else if (name == "keyframe_capture") {
    ToggleCapture();
  } else if (name == "use_controller") {
    // A configuration variable and not a member, so the choice holds for both hands. The tool
    // reads it at each preview and each release.
    ConfigManager::SetBoolVariable("placeFramesWithControllerTransform", action.checked);
  }
}

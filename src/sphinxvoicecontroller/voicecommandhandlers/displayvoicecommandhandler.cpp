/*
 * Carries out the spoken commands for display settings, the room, the podium, confetti and the
 * command help. The constructor registers the grammars with the command manager; recognised
 * commands then arrive at OnVoiceCommand, which sends them on by type. Most settings pass through
 * ConfigSwitch, which turns the phrase into a configuration variable, stores the new value and
 * then updates what depends on it. After each event the configuration menu is bound again if it is
 * in front, so that it can follow the change.
 */
#include "sphinxvoicecontroller/voicecommandhandlers/displayvoicecommandhandler.h"

#include <memory>

#include <boost/regex.hpp>

#include "configsettings/configmanager.h"
#include "confetti/confettimanager.h"
#include "core/core.h"
#include "foundation/cutplanemanager/cutplanemanager.h"
#include "foundation/labelmanager/labelmanager.h"
#include "foundation/measuringtoolmanager/measuringtoolmanager.h"
#include "foundation/voxels/octree/octreedriver.h"
#include "keyframes/keyframemanager.h"
#include "menustates/configmenustate.h"
#include "menustates/istate.h"
#include "menustates/menustatemachine.h"
#include "multiplayer/multiplayerclient.h"
#include "interactiveobject/objectscene.h"
#include "podium/podium.h"
#include "projects/baseproject.h"
#include "projects/voxelproject/voxelproject.h"
#include "roommanager/roommanager.h"
#include "sphinxvoicecontroller/voicecommandevent.h"
#include "sphinxvoicecontroller/voicecommandmanager.h"
#include "statesync/worldstate.h"
#include "vfframework/vfgui/basicevents.h"
#include "virtualdisplay/virtualdisplay.h"

namespace VoiceCmd {

namespace {

constexpr int k_helpView = 0;
constexpr std::uint64_t k_helpTabsMask = 2;
constexpr std::uint64_t k_helpPageMask = 1;
const char* const k_sceneLayer = "Default";

// A parameter the command does not have and one whose pattern found nothing both read as "", so
// callers treat them alike.
std::string Parameter(const VoiceCommandEvent& event, int kind) {
  const auto found = event.parameters.find(kind);
  return found != event.parameters.end() ? found->second : std::string();
}

bool Contains(const std::string& phrase, const char* part) { return phrase.find(part) != std::string::npos; }
// The pattern must cover the phrase from end to end, so "distance fade" matches its rule but "the
// distance fade" would not. Found, below, accepts a match anywhere.
bool Whole(const std::string& phrase, const char* pattern) {
  return boost::regex_match(phrase, boost::regex(pattern, boost::regex::perl));
}
bool Found(const std::string& phrase, const char* pattern) {
  return boost::regex_search(phrase, boost::regex(pattern, boost::regex::perl));
}

// Only the state Connected counts; a client in another state is treated like no client at all.
bool ConnectedAsUser(Core* core) {
  const MultiplayerClient* client = core != nullptr ? core->GetMultiplayerClient() : nullptr;
  return client != nullptr && client->GetState() == MultiplayerClient::Connected;
}

// Sends the action as already finished (inProgress false), as a single event. The mask decides
// which receivers get it.
void SendGuiAction(Core* core, const char* action, std::uint64_t mask) {
  if (core == nullptr || core->GetEventManager() == nullptr) return;
  VF::BasicEvents::GUIAction event;
  event.action = action;
  event.inProgress = false;
  core->GetEventManager()->Emit(event, mask);
}

}  // namespace

// The base class subscribes this handler even when no manager is found; only the registration of
// grammars is skipped then. The list at the end of each call names the parameter kinds that
// OnVoiceCommand later reads for that type.
DisplayVoiceCommandHandler::DisplayVoiceCommandHandler(Core* core, VoiceCommandManager* manager)
    : VoiceCommandHandler(core) {
  if (manager == nullptr && core != nullptr) manager = core->GetVoiceCommandManager();
  if (manager == nullptr) return;
  // "reset the room" also contains the plain "room" of the next grammar. It is the lower type
  // number, not the order of these calls, that lets the reset win.
  manager->AddCommand(k_resetRoom, "(reset) (?:the )?(room)", {});
  manager->AddCommand(k_room, "room", {k_showState});
  manager->AddCommand(k_traceOptions, "connected component trac(?:ing|es?) colors?|(trace|swc) (cuts?|cutting)",
                      {k_showState, k_traceOption});
  manager->AddCommand(k_meshCuts, "(mesh|surface) (cuts?|cutting)", {k_showState});
  // A phrase accepted here needs a matching rule in FeatureSwitch; without one the command ends
  // with no change and no feedback.
  manager->AddCommand(k_featureSwitch,
                      "(subtitles?|labels?|bounding box|citations?|shiny surfaces?|water ?tight roi|render(?:ing)? "
                      "inside (?:of )(?:surfaces?|mesh(?:es)?)|segmentation outside of cuts?|connected component "
                      "molecule colors?|molecule interaction|shading on textured surfaces?|distance fade|distant "
                      "data|(tools?|menus?).*in captures?|demo mode)",
                      {k_showState, k_feature});
  manager->AddCommand(k_voxelInterpolation, "interpolate voxels?|voxel interpolation", {k_showState});
  manager->AddCommand(k_showCommands, "show .*commands?|show all|what can i say", {});
  manager->AddCommand(k_scaleBar, "3d scale ?bar", {k_showState});
  manager->AddCommand(k_podium, "podium", {k_showState});
  manager->AddCommand(k_confetti, "confetti|celebrate", {});
  manager->AddCommand(k_colorBlind, "color blind", {k_showState});
}

// Tests the rules from top to bottom and the first match decides. Patterns with optional letters
// or spaces need a regular expression: "watertight roi" and "water tight roi" reach the same
// variable. An unmatched phrase gives a Switch without a variable, which ConfigSwitch takes as
// nothing to do.
DisplayVoiceCommandHandler::Switch DisplayVoiceCommandHandler::FeatureSwitch(const std::string& phrase) {
  const auto rule = [](const char* variable, const char* label) { return Switch{variable, label, label}; };
  if (Contains(phrase, "subtitle")) return rule("enableSubtitles", "Subtitles");
  if (Contains(phrase, "label")) return rule("showLabels", "Label Annotations");
  if (Contains(phrase, "bounding box")) return rule("showBoundingBox", "Project Bounding Box");
  if (Contains(phrase, "citation")) return rule("showCitation", "Citation Panel");
  if (Contains(phrase, "shiny surface")) return rule("shinySurfaces", "Shiny Surfaces");
  if (Whole(phrase, "water ?tight roi")) return rule("watertight", "Watertight ROI");
  if (Whole(phrase, "render(?:ing)? inside (?:of )(?:surfaces?|mesh(?:es)?)"))
    return rule("renderMeshBackFaces", "Render Inside of Surfaces");
  if (Whole(phrase, "segmentation outside of cuts?"))
    return rule("cutplaneMaskInteraction", "Segmentation Outside of Cuts");
  if (Contains(phrase, "molecule interaction")) return rule("enablePDBInteraction", "Molecule Interaction");
  if (Whole(phrase, "connected component molecule colors?"))
    return rule("pdbChainColoring", "Connected Component Molecule Colors");
  if (Whole(phrase, "shading on textured surfaces?")) return rule("meshTexLuminanceOn", "Shading on Textured Surfaces");
  if (Whole(phrase, "distance fade|distant data")) return rule("distanceFade", "Fade Distant Data");
  if (Found(phrase, "(tools?|menus?).*in captures?")) return rule("RenderToolsForScreenshot", "Tools/Menus in Captures");
  if (Contains(phrase, "demo mode")) return rule("demoMode", "Demo Mode");
  return Switch{};
}

// "trace cuts" and "swc cutting" both lead to cutSWC, since any "cut" in the phrase is enough.
// Other phrases must name the connected component colours or they give a Switch without a
// variable.
DisplayVoiceCommandHandler::Switch DisplayVoiceCommandHandler::TraceOption(const std::string& phrase) {
  if (Found(phrase, "cuts?|cutting")) return Switch{"cutSWC", "Trace Cuts", "Trace Cuts"};
  if (Found(phrase, "connected component trac(?:ing|es?) colors?"))
    return Switch{"componentColoring", "Connected Component Tracing Colors", "Connected Component Tracing Colors"};
  return Switch{};
}

// Every command on the channel arrives here, also those meant for other handlers; their types fall
// through to the default case.
void DisplayVoiceCommandHandler::OnVoiceCommand(const VoiceCommandEvent& event) {
  const std::string word = Parameter(event, k_showState);
  switch (event.type) {
    case k_featureSwitch:
      ConfigSwitch(event.type, word, Parameter(event, k_feature));
      break;
    case k_traceOptions:
      ConfigSwitch(event.type, word, Parameter(event, k_traceOption));
      break;
    case k_meshCuts:
    case k_voxelInterpolation:
    case k_scaleBar:
      ConfigSwitch(event.type, word, std::string());
      break;
    case k_resetRoom:
      ResetRoom();
      break;
    case k_room:
      Room(word);
      break;
    case k_showCommands:
      ShowCommands();
      break;
    case k_confetti:
      if (m_core != nullptr && m_core->GetConfettiManager() != nullptr) m_core->GetConfettiManager()->CreateBorderPoints();
      break;
    case k_podium:
      PodiumSwitch(word);
      break;
    case k_colorBlind:
      ColorBlind(word);
      break;
    default:
      break;
  }
  // Has to follow the switch, so that the menu is bound after this handler has stored its new
  // value.
  RefreshConfigMenu();
}

// Takes an on/off word and, for features and trace options, the phrase that names the setting.
// With the setting on, "enable" only reports that it is already enabled, while "toggle" stores
// false and reports it turned off. A missing word changes nothing and brings up a hint, for
// example "Turn off subtitles" for the phrase "subtitles".
void DisplayVoiceCommandHandler::ConfigSwitch(int type, const std::string& word, const std::string& phrase) const {
  if (word.empty()) {
    switch (type) {
      case k_meshCuts:
        ShowHint("Turn off mesh cuts");
        break;
      case k_voxelInterpolation:
        ShowHint("Turn off voxel interpolation");
        break;
      case k_scaleBar:
        ShowHint("Turn off 3D scale bar");
        break;
      default:
        ShowHint("Turn off " + phrase);
    }
    return;
  }
  // May be null: the setting is still stored and reported, and only the project's own updates are
  // left out.
  VoxelProject* project = m_core != nullptr ? m_core->GetCurrentProject() : nullptr;
  Switch rule;
  switch (type) {
    case k_featureSwitch:
      rule = FeatureSwitch(phrase);
      // The label menus list the labels again whatever the switch does.
      if (rule.variable != nullptr && std::string(rule.variable) == "showLabels" && project != nullptr &&
          project->GetLabelManager() != nullptr)
        project->GetLabelManager()->SetAreMenusDirty({true, true});
      break;
    case k_traceOptions:
      // The cut planes are marked for a refresh as soon as the option is known, so this also
      // happens when the setting already has the value asked for.
      rule = TraceOption(phrase);
      if (rule.variable != nullptr && std::string(rule.variable) == "cutSWC" && project != nullptr &&
          project->GetCutPlaneManager() != nullptr)
        project->GetCutPlaneManager()->SetRefreshFlags({true, true});
      break;
    case k_meshCuts:
      rule = Switch{"cutMesh", "Mesh cuts", "Mesh cuts"};
      break;
    case k_voxelInterpolation:
      rule = Switch{"interpolateVoxels", "Voxel Interpolation", "Voxel Interpolation"};
      break;
    case k_scaleBar:
      rule = Switch{"scaleBar", "3D Scale Bar", "Scale bar"};
      break;
    default:
      return;
  }
  if (rule.variable == nullptr) return;
  const bool toggle = word == "toggle";
  const bool current = ConfigManager::GetBoolVariable(rule.variable);
  // A toggle differs from the current value by definition, which is why the "already" answer below
  // leaves it out.
  const bool value = toggle ? !current : IsOnWord(word);
  if (!toggle && value == current) {
    ShowFeedback(rule.alreadyLabel + " already " + (value ? "enabled" : "disabled"));
    return;
  }
  // Stores, saves and tells the configuration's listener.
  ConfigManager::SetBoolVariable(rule.variable, value);
  // Must come after the value is stored: bricks loaded again after the caches are cleared have to
  // find the new interpolation setting.
  BeforeFeedback(type, value);
  ShowFeedback(rule.turnedLabel + " turned " + (value ? "on" : "off"));
  AfterFeedback(type);
}

// Brings the session, the octrees or the scene in line with a value that has just been stored.
// Types without a case need nothing beyond the configuration change.
void DisplayVoiceCommandHandler::BeforeFeedback(int type, bool value) const {
  if (m_core == nullptr) return;
  switch (type) {
    case k_meshCuts:
      if (MultiplayerClient* client = m_core->GetMultiplayerClient()) client->UpdateCutMeshes(value);
      break;
    case k_voxelInterpolation:
      // The bricks are loaded again with the new sampling.
      if (auto* main = dynamic_cast<VoxelProject*>(m_core->GetProject())) main->GetOctree()->ClearCache();
      // The attached project has an octree of its own, so clearing the main project's cache would
      // leave its bricks with the old sampling.
      if (VoxelProject* attached = m_core->GetAttachedProject()) attached->GetOctree()->ClearCache();
      break;
    case k_scaleBar: {
      VoxelProject* project = m_core->GetCurrentProject();
      // In a session the bar follows the room's state, not this user.
      if (project == nullptr || ConnectedAsUser(m_core)) break;
      MeasuringToolManager* measuring = project->GetMeasuringToolManager();
      ObjectScene* scene = m_core->GetObjectScene();
      if (measuring == nullptr) break;
      // The reset comes before the bar is fetched, so the object added to the scene is the one the
      // measuring tools hold after it. Switching off needs no reset, only the removal.
      if (value) measuring->ResetScaleBar();
      const std::shared_ptr<InteractiveObject> bar = measuring->GetScaleBarObject();
      if (scene == nullptr || bar == nullptr) break;
      if (value)
        scene->AddObject(bar, k_sceneLayer);
      else
        scene->RemoveObject(bar, k_sceneLayer);
      break;
    }
    default:
      break;
  }
}

// Only mesh cuts need this step. Trace cuts set the same refresh flags earlier, in ConfigSwitch,
// before their value is stored.
void DisplayVoiceCommandHandler::AfterFeedback(int type) const {
  if (type != k_meshCuts || m_core == nullptr) return;
  VoxelProject* project = m_core->GetCurrentProject();
  if (project != nullptr && project->GetCutPlaneManager() != nullptr)
    project->GetCutPlaneManager()->SetRefreshFlags({true, true});
}

// Puts the main project, the attached project and the key frames' camera back together, so that
// none keeps an old offset. Each may be missing; the feedback is shown all the same.
void DisplayVoiceCommandHandler::ResetRoom() const {
  if (m_core == nullptr) return;
  if (BaseProject* main = m_core->GetProject()) main->ResetPositionInRoom();
  if (VoxelProject* attached = m_core->GetAttachedProject()) attached->ResetPositionInRoom();
  if (KeyFrameManager* keyFrames = m_core->GetKeyFrameManager()) keyFrames->ResetCameraTransformation();
  ShowFeedback("Room reset");
}

void DisplayVoiceCommandHandler::Room(const std::string& word) const {
  if (word.empty()) {
    ShowHint("Turn off the room");
    return;
  }
  if (m_core == nullptr) return;
  RoomManager* room = m_core->GetRoom();
  const StateSync::WorldState* world = m_core->GetWorldState();
  bool current = room != nullptr && room->GetRoomVisibilityState();
  // In a session the shared world state decides what counts as the current value, so "toggle"
  // turns round what the session holds even if the local room differs. Without a room manager or a
  // session the value starts as false, and "toggle" then means on.
  if (ConnectedAsUser(m_core) && world != nullptr) current = world->GetIsRoomOn();
  const bool toggle = word == "toggle";
  const bool value = toggle ? !current : IsOnWord(word);
  if (!toggle && value == current) {
    ShowFeedback(std::string("Already ") + (value ? "showing" : "hiding") + " room");
    return;
  }
  // The change is seen: no feedback.
  if (room != nullptr) room->SetRoomVisibleState(value);
  if (MultiplayerClient* client = m_core->GetMultiplayerClient()) client->UpdateIsRoomOn(value);
}

void DisplayVoiceCommandHandler::PodiumSwitch(const std::string& word) const {
  if (word.empty()) {
    ShowFeedback("Turn off podium");
    return;
  }
  Podium* podium = m_core != nullptr ? m_core->GetPodium() : nullptr;
  if (podium == nullptr) return;
  const bool current = podium->IsVisible();
  if (word == "toggle") {
    podium->SetVisible(!current);
    return;
  }
  const bool value = IsOnWord(word);
  if (value == current) {
    ShowFeedback(std::string("Podium already ") + (value ? "enabled" : "disabled"));
    return;
  }
  podium->SetVisible(value);
}

void DisplayVoiceCommandHandler::ColorBlind(const std::string& word) const {
  if (word.empty()) {
    ShowFeedback("Turn on color blind mode");
    return;
  }
  // There is no "already" answer here: saying "on" twice stores the value again and gives the
  // channels the palette again, which also undoes colours picked by hand in between.
  const bool value = word == "toggle" ? !ConfigManager::GetBoolVariable("useColorBlindMode") : IsOnWord(word);
  ConfigManager::SetBoolVariable("useColorBlindMode", value);
  VoxelProject* project = m_core != nullptr ? m_core->GetCurrentProject() : nullptr;
  // The setting is stored before this check, so it changes even without a project. A project with
  // a single channel keeps its colour.
  if (project == nullptr || project->GetChannelCount() <= 1) return;
  using C = VoxelProject::Colors;
  // Both palettes are indexed by channel and must keep as many entries as the loop below has
  // steps. Channel 0, for example, is violet with the mode on and red with it off.
  const C on[] = {C::Violet, C::Yellow, C::LightBlue, C::Blue};
  const C off[] = {C::Red, C::Green, C::Blue, C::Violet};
  for (int channel = 0; channel < 4; ++channel) project->SetColorIdForChannel(channel, value ? on[channel] : off[channel]);
}

void DisplayVoiceCommandHandler::ShowCommands() const {
  MenuStateMachine* machine = m_core != nullptr ? m_core->GetMenuStateMachine() : nullptr;
  if (machine == nullptr) return;
  if (!machine->IsMenuOpen()) machine->OnMenuButton();
  // Read only after the menu has been opened, because the state in front beforehand says nothing
  // about what the button brings up.
  const IState* front = machine->GetFrontState();
  const VirtualDisplay* display = m_core->GetVirtualDisplay();
  // The help counts as shown only if it is the front state and its view is visible as well; a help
  // state behind a hidden view is asked for again.
  const bool helpShown =
      front != nullptr && front->GetType() == IState::Help && display != nullptr && display->IsViewVisible(k_helpView);
  if (!helpShown) SendGuiAction(m_core, "tutorials", k_helpTabsMask);
  // Sent last, and also when the help is already open: the help has to be asked for before its
  // commands tab can be chosen.
  SendGuiAction(m_core, "button_commandsTab", k_helpPageMask);
}

// Binds the menu's events again only while the configuration state is in front. The type is
// checked first and the cast confirms it, so other menu states are left alone.
void DisplayVoiceCommandHandler::RefreshConfigMenu() const {
  MenuStateMachine* machine = m_core != nullptr ? m_core->GetMenuStateMachine() : nullptr;
  IState* front = machine != nullptr ? machine->GetFrontState() : nullptr;
  if (front == nullptr || front->GetType() != IState::Config) return;
  if (auto* config = dynamic_cast<ConfigMenuState*>(front)) config->BindEvents();
}

}  // namespace VoiceCmd

// The Rendering tab of the settings menu: volume streaming and drawing
// (working set, depth, isotropy, anti-aliasing, foveation, interpolation,
// mesh shading) and the room (sky box, green screen, visibility, table and
// chairs, brightness). Room settings are the session's while the client is
// connected as a user (state 2); in states 2 and 3 every room change is
// also sent to the session.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <string>

#include "configsettings/configmanager.h"
#include "core/core.h"
#include "foundation/voxels/octree/octreedriver.h"
#include "hud/hud.h"
#include "menustates/configmenustate.h"
#include "menustates/menuelements.h"
#include "multiplayer/multiplayerclient.h"
#include "projectfileio/project.h"
#include "projects/voxelproject/voxelproject.h"
#include "roommanager/roommanager.h"
#include "roommanager/roomseating.h"
#include "roommanager/sharedskybox.h"
#include "statesync/worldstate.h"
#include "vrwidgets/vrselector.h"

namespace {

// By name index: ids 0 to 7 are themselves, -1 is 8 and -2 is 9.
const char* const k_skyboxNames[] = {"Nebulae", "Sunny",  "Sunset",    "Airport", "Studio",
                                     "Beach",   "Field",  "Courtroom", "None",    "Green Screen"};
constexpr std::int32_t k_greenScreen = -2;
constexpr std::int32_t k_noSkybox = -1;
// Ids up to 7 fit in the low three bits, which leaves the bit worth 8 free for the keep flag that
// is packed into the session's sky box value. An id of 8 would collide with that flag, and the
// literals 8 and 9 in StepSkybox follow from this bound too.
constexpr std::int32_t k_lastSkybox = 7;

constexpr float k_workingSetStep = 0.1f;
constexpr float k_smallestWorkingSet = 0.1f;
constexpr float k_largestWorkingSet = 2.0f;
// Tenths added in floats drift: a set one step below a bound must still
// reach it rather than wrap past it.
constexpr float k_workingSetSlack = 1e-4f;
// The depth buttons stop at 0 and at this level; they do not wrap as the working set does.
constexpr int k_deepestLevel = 10;

// The quality buttons step through these three sizes and compare a stored size by exact value, so
// a size between them counts as none of the three.
constexpr int k_foveationLow = 512;
constexpr int k_foveationMid = 720;
constexpr int k_foveationHigh = 1080;

constexpr int k_messageMilliseconds = 2000;
// The largest count "add_chair" still adds to; one more starts again at 0.
constexpr int k_mostChairsAdded = 30;
// A stored foveation text outside its three values is shown as far as this.
constexpr std::size_t k_longestShownOption = 32;

// The name of a sky box id; an id outside -2 to 7 names nothing and shows
// its number.
std::string SkyboxName(std::int32_t id) {
  if (id >= 0 && id <= k_lastSkybox) return k_skyboxNames[id];
  // Subtracting a negative id walks past the last picture: 7 - (-1) = 8 gives "None" and 7 - (-2)
  // = 9 gives "Green Screen".
  if (id == k_noSkybox || id == k_greenScreen) return k_skyboxNames[k_lastSkybox - id];
  return std::to_string(id);
}

std::string Formatted(const char* format, double value) {
  // Room enough for the one number formatted here: even the largest float prints 39 digits before
  // the point. snprintf would cut anything longer and still end the text.
  char text[64];
  std::snprintf(text, sizeof text, format, value);
  return text;
}

std::string WorkingSetText(float value) { return Formatted("%.3f ", static_cast<double>(value)); }

std::string DepthText(int level) {
  const std::string text = std::to_string(level);
  // Level 0 is the lowest the depth buttons reach, and it is shown as a word instead of a number.
  return text == "0" ? "None" : text;
}

// Names a range, not just the three known sizes: 512 is "Low", any other size below 1024 is "Mid"
// (720, but also 256), and the rest, such as 1080, is "High". A stored size that the buttons never
// set therefore still gets a name.
const char* QualityName(int size) {
  if (size == k_foveationLow) return "Low";
  return size < 1024 ? "Mid" : "High";
}

// Label markup has no escape: a stored text is shown with "<" as a
// look-alike, and cut, so that it cannot restyle or flood the label.
std::string ShownOption(const std::string& value) {
  std::string shown;
  std::size_t codePoints = 0;
  for (std::size_t i = 0; i < value.size(); ++i) {
    const auto c = static_cast<unsigned char>(value[i]);
    // Only bytes that begin a code point are counted, so the cut falls between characters and
    // never inside one. A text of 32 code points is returned whole; the 33rd ends the loop before
    // any of its bytes are added.
    if ((c & 0xC0u) != 0x80u && ++codePoints > k_longestShownOption) return shown + "...";
    if (c == '<') {
      shown += "\xE2\x80\xB9";  // U+2039
    } else {
      shown += value[i];
    }
  }
  return shown;
}

// A brightness from the session or the settings that is no number falls
// back: the session's to ours, ours to neutral.
float Brightness(float value, float fallback) {
  if (std::isfinite(value)) return value;
  return std::isfinite(fallback) ? fallback : 1.0f;
}

// Expects a mode already passed through KnownMode or stepped modulo 4; anything unlisted reads
// "OFF".
const char* TableName(std::uint8_t mode) {
  switch (mode) {
    case RoomSeating::k_conferenceTable: return "Conference";
    case RoomSeating::k_roundTable: return "Round Table";
    case RoomSeating::k_facingChairs: return "Interview";
    default: return "OFF";
  }
}

// A mode outside the four counts as none.
std::uint8_t KnownMode(int mode) {
  // The range is tested on the int before the cast: narrowed first, 257 would become 1 and pass as
  // a real mode.
  return mode >= 0 && mode <= RoomSeating::k_facingChairs ? static_cast<std::uint8_t>(mode) : 0;
}

// The room's count as the session's 8-bit item holds it.
std::uint8_t ChairByte(int count) { return static_cast<std::uint8_t>(std::clamp(count, 0, 255)); }

}  // namespace

// The id comes back without the keep flag, since the session's value is decoded first. Callers
// rely on that when they combine the id with 8 again. In state 3 the answer is the local setting,
// although changes are still sent to the session.
std::int32_t ConfigMenuState::CurrentSkyboxId() const {
  const Core* core = GetCore();
  const StateSync::WorldState* world = core != nullptr ? core->GetWorldState() : nullptr;
  if (ClientState() == MultiplayerClient::Connected && world != nullptr)
    return SharedSkybox::Decode(world->GetSkyboxID()).index;
  return ConfigManager::GetIntVariable("skyboxID");
}

// Companion to CurrentSkyboxId: the session packs id and flag into one value, so whoever sends a
// new id has to read the flag here and send it along, or the session's flag would be lost. Outside
// state 2 the local room answers, and without a room the flag is false.
bool ConfigMenuState::SharedKeepFlag() const {
  const Core* core = GetCore();
  const StateSync::WorldState* world = core != nullptr ? core->GetWorldState() : nullptr;
  if (ClientState() == MultiplayerClient::Connected && world != nullptr)
    return SharedSkybox::Decode(world->GetSkyboxID()).keepFloorAndDisplay;
  const RoomManager* room = core != nullptr ? core->GetRoom() : nullptr;
  return room != nullptr && room->GetKeepTVandFloor();
}

void ConfigMenuState::ShowMaxDepthHint() {
  Core* core = GetCore();
  VoxelProject* main = core != nullptr ? BaseProject::ToVoxelProject(core->GetProject()) : nullptr;
  VoxelProject* attached = core != nullptr ? core->GetAttachedProject() : nullptr;
  // The depth told to the user is one more than the pyramid height: a height of 5 reads as 6. The
  // project must not be null, which the branches below make sure of.
  const auto depth = [](VoxelProject* project) {
    return std::to_string(project->GetProjectFile().GetPyramidHeight() + 1);
  };
  // Stays empty when neither project is there, and the empty text is then written too, so that no
  // earlier hint remains.
  std::string hint;
  if (attached != nullptr && main != nullptr) {
    hint = "<c#ffffff99>The opened projects have max depths of " + depth(main) + " and " + depth(attached) + ".</c>";
  } else if (main != nullptr || attached != nullptr) {
    // A main project that holds no voxels has no depth: the attached
    // project's is the only one to tell.
    hint = "<c#ffffff99>The opened project has a max depth of " + depth(main != nullptr ? main : attached) + ".</c>";
  }
  MenuElements::SetLabelText(FindInTab("MaxDepthHint"), hint);
}

// Steps through the ring -1, 0, ..., 7 and back to -1, then brings the setting, the label, the
// local room and the session into line with the new id.
void ConfigMenuState::StepSkybox(bool next) {
  const std::int32_t id = CurrentSkyboxId();
  // The green screen is not part of the ring. While it is on, the arrows change nothing; its own
  // check box is the way out.
  if (id == k_greenScreen) return;
  std::int32_t stepped = 0;
  if (id < k_noSkybox || id > k_lastSkybox) {
    // An id that names nothing enters the order -1, 0, ..., 7 at its ends.
    stepped = next ? k_noSkybox : k_lastSkybox;
  } else if (next) {
    // From 7, (7 + 1) % 9 is 8, which the next line turns into -1; from -1, (-1 + 1) % 9 is 0. The
    // ids between simply go up by one.
    stepped = (id + 1) % 9;
    if (stepped == 8) stepped = k_noSkybox;
  } else {
    // Backwards the ring closes at -1, which goes to 7; 0 goes to -1 by plain subtraction.
    stepped = id == k_noSkybox ? k_lastSkybox : id - 1;
  }
  // Written in a session as well, so the local setting follows the last step made here even though
  // the id shown came from the session.
  ConfigManager::SetIntVariable("skyboxID", stepped);
  MenuElements::SetLabelText(FindInTab("label_skybox_name"), SkyboxName(stepped));
  Core* core = GetCore();
  if (RoomManager* room = core != nullptr ? core->GetRoom() : nullptr) room->HideWindows(stepped < 0);
  const int state = ClientState();
  MultiplayerClient* client = core != nullptr ? core->GetMultiplayerClient() : nullptr;
  // The exclusive or flips the bit worth 8, so it works for negative ids as well: 3 with the flag
  // is sent as 11, and -1 with the flag as -9. Without the flag the id is sent unchanged.
  if ((state == 2 || state == 3) && client != nullptr) client->UpdateSkyboxID((SharedKeepFlag() ? 8 : 0) ^ stepped);
}

// Steps through the four table modes and then fits the chair count to the new table. The room is
// changed first and the session is told last, so that it receives the count the room really ended
// up with.
void ConfigMenuState::StepTable(bool next) {
  Core* core = GetCore();
  StateSync::WorldState* world = core != nullptr ? core->GetWorldState() : nullptr;
  RoomManager* room = core != nullptr ? core->GetRoom() : nullptr;
  if (world != nullptr && world->GetIsMirrorModeEnabled()) {
    // The core is used without a test here because a world state can only have come from a core
    // that exists.
    if (HUD* hud = core->GetHUD()) hud->ShowMessage("Cannot Adjust Table in Mirror Mode", k_messageMilliseconds);
    return;
  }
  if (room == nullptr) return;
  const int state = ClientState();
  // In state 2 the step starts from the session's table, not the local one, so that a press moves
  // on from what the session holds. KnownMode comes first because the arithmetic below needs a
  // value from 0 to 3.
  const std::uint8_t mode =
      KnownMode(state == 2 && world != nullptr ? world->GetFurnitureSettingID() : room->GetTableMode());
  // Wraps at both ends: next from 3 gives 4 % 4 = 0, previous from 0 gives 3. Zero needs its own
  // case, as 0 - 1 would become 255 in eight bits.
  const std::uint8_t stepped = next ? static_cast<std::uint8_t>((mode + 1) % 4)
                                    : static_cast<std::uint8_t>(mode == 0 ? 3 : mode - 1);
  room->SetTableSeating(stepped);
  MenuElements::SetLabelText(FindInTab("label_table"), TableName(stepped));
  switch (stepped) {
    case RoomSeating::k_conferenceTable:
      // Kept, as far as the conference table seats (one side each of five).
      if (room->GetChairCount() > RoomSeating::k_conferenceChairs) {
        room->SetChairCount(RoomSeating::k_conferenceChairs);
        MenuElements::SetLabelText(FindInTab("chair_label"), std::to_string(room->GetChairCount()));
      }
      break;
    case RoomSeating::k_roundTable:
      // The count is only ever lowered here: a room with fewer chairs than the round table seats
      // keeps them.
      room->SetChairCount(std::min(room->GetChairCount(), RoomSeating::k_roundChairs));
      MenuElements::SetLabelText(FindInTab("chair_label"), std::to_string(room->GetChairCount()));
      break;
    case RoomSeating::k_facingChairs:
      // This seating always has exactly two chairs, whatever the count was before; StepChairs
      // holds it at two as well.
      room->SetChairCount(2);
      MenuElements::SetLabelText(FindInTab("chair_label"), "2");
      break;
    default:
      room->SetChairCount(0);
      MenuElements::SetLabelText(FindInTab("chair_label"), "0");
      break;
  }
  MultiplayerClient* client = core->GetMultiplayerClient();
  if ((state == 2 || state == 3) && client != nullptr) {
    // The table and the chair count are two separate items, so both are sent even when the count
    // did not change.
    client->UpdateConferenceTableID(stepped);
    client->UpdateChairCount(ChairByte(room->GetChairCount()));
  }
}

// Works out the wanted count first and then bounds it by the current table. Without a table the
// result is 0 and with facing chairs it is 2, whichever button was pressed.
void ConfigMenuState::StepChairs(bool add) {
  Core* core = GetCore();
  StateSync::WorldState* world = core != nullptr ? core->GetWorldState() : nullptr;
  RoomManager* room = core != nullptr ? core->GetRoom() : nullptr;
  if (world != nullptr && world->GetIsMirrorModeEnabled()) {
    if (HUD* hud = core->GetHUD()) hud->ShowMessage("Cannot Adjust Chairs in Mirror Mode", k_messageMilliseconds);
    return;
  }
  if (room == nullptr) return;
  const int state = ClientState();
  const std::uint8_t count =
      state == 2 && world != nullptr ? world->GetChairCount() : ChairByte(room->GetChairCount());
  std::uint8_t stepped = 0;
  if (add) {
    // A count of 30 still becomes 31; from 31 upwards the next press gives 0. The test comes
    // before the addition, so 255 cannot overflow.
    stepped = count <= k_mostChairsAdded ? static_cast<std::uint8_t>(count + 1) : 0;
    room->SetChairCount(stepped);
  } else {
    // 8-bit: none less is 255, which the table's bound below takes down.
    stepped = static_cast<std::uint8_t>(count - 1);
  }
  int seated = 0;
  // The bound follows the local room's table even when the count came from the session. Removing
  // from 0 arrives here as 255, and the minimum turns that into a full table.
  switch (KnownMode(room->GetTableMode())) {
    case RoomSeating::k_conferenceTable: seated = std::min<int>(stepped, RoomSeating::k_conferenceChairs); break;
    case RoomSeating::k_roundTable: seated = std::min<int>(stepped, RoomSeating::k_roundChairs); break;
    case RoomSeating::k_facingChairs: seated = 2; break;
    default: seated = 0; break;
  }
  room->SetChairCount(seated);
  MenuElements::SetLabelText(FindInTab("chair_label"), std::to_string(seated));
  MultiplayerClient* client = core->GetMultiplayerClient();
  // Sends the count read back from the room, not the stepped value, which may lie above what the
  // table seats.
  if ((state == 2 || state == 3) && client != nullptr) client->UpdateChairCount(ChairByte(room->GetChairCount()));
}

// Forwards the order is Auto, Off, On, Auto; backwards it is Auto, On, Off, Auto. The start value
// "Auto" covers both the step that closes the ring and a stored text that is none of the three.
void ConfigMenuState::StepFoveation(bool next) {
  const std::string current = ConfigManager::GetStringVariable("foveatedRendering");
  std::string value = "Auto";
  if (next) {
    // Both tests look at the old text and not at the new value, so one press cannot run through
    // two steps.
    if (current == "Auto") value = "Off";
    if (current == "Off") value = "On";
  } else {
    if (current == "Auto") value = "On";
    if (current == "On") value = "Off";
  }
  ConfigManager::SetStringVariable("foveatedRendering", value);
  MenuElements::SetLabelText(FindInTab("label_foveation_option"), value);
  Core* core = GetCore();
  // The projects take a plain yes or no, so "Auto" has to be settled here: it counts as on only
  // when the selector asks for the virtual display, and as off without a selector.
  bool foveated = value == "On";
  if (value == "Auto") {
    const VRSelector* selector = core != nullptr ? core->GetVRSelector() : nullptr;
    foveated = selector != nullptr && selector->ShouldUseVirtualDisplay();
  }
  // Tested only now, so that the setting and its label have changed even when there is no core and
  // so no project to tell.
  if (core == nullptr) return;
  if (VoxelProject* main = BaseProject::ToVoxelProject(core->GetProject())) main->SetFoveated(foveated);
  if (VoxelProject* attached = core->GetAttachedProject()) attached->SetFoveated(foveated);
}

// First fills every control from the session or the local settings, then registers the actions.
// Handlers that need the core, the room or the client fetch them when they run, because those
// found while binding may have changed by then.
void ConfigMenuState::BindRenderingTab() {
  Core* core = GetCore();
  StateSync::WorldState* world = core != nullptr ? core->GetWorldState() : nullptr;
  RoomManager* room = core != nullptr ? core->GetRoom() : nullptr;
  const bool fromSession = ClientState() == MultiplayerClient::Connected && world != nullptr;
  // Not null only in a session entered as a user; each control below that can follow the session
  // tests this one pointer.
  const StateSync::WorldState* shared = fromSession ? world : nullptr;

  MenuElements::SetLabelText(FindInTab("label_workingset_size"),
                             WorkingSetText(ConfigManager::GetFloatVariable("blockStop")));
  MenuElements::SetLabelText(FindInTab("label_maxdepth"), DepthText(ConfigManager::GetIntVariable("maxLevel")));
  SetChecked("check_showSubBoundingBoxes", ConfigManager::GetBoolVariable("showSubBoundBoxs"));
  SetChecked("check_forceIsotropicity", ConfigManager::GetBoolVariable("forceIsotropicity"));

  std::int32_t skybox = ConfigManager::GetIntVariable("skyboxID");
  bool keep = room != nullptr && room->GetKeepTVandFloor();
  if (shared != nullptr) {
    const SharedSkybox decoded = SharedSkybox::Decode(shared->GetSkyboxID());
    skybox = decoded.index;
    keep = decoded.keepFloorAndDisplay;
  }
  // The box has no setting of its own: it is derived from the sky box id, so id and box cannot
  // disagree when the tab is built.
  SetChecked("check_enable_greenscreen", skybox == k_greenScreen);
  SetChecked("check_keepTVandFloor", keep);
  SetChecked("check_showRoom",
             shared != nullptr ? shared->GetIsRoomOn() : room != nullptr && room->GetRoomVisibilityState());
  MenuElements::SetLabelText(FindInTab("label_skybox_name"), SkyboxName(skybox));
  SetChecked("check_enable_fxaa", ConfigManager::GetBoolVariable("FXAA"));
  SetChecked("check_enable_msaa", ConfigManager::GetBoolVariable("MSAA"));
  // Despite its name, this box is ticked when automatic brightness is on; the handlers below keep
  // to the same sense.
  SetChecked("check_manual_brightness",
             shared != nullptr ? shared->GetUseAutoBrightness()
                               : ConfigManager::GetBoolVariable("useAutoRoomBrightness"));

  // Also the fallback for the session's brightness. If neither is a finite number, the slider
  // shows 1.
  const float localRoom = ConfigManager::GetFloatVariable("roomBrightness");
  const float roomBrightness =
      shared != nullptr ? Brightness(shared->GetRoomBrightness(), localRoom) : Brightness(localRoom, 1.0f);
  ShowSlider("skyboxBrightnessSlider", "skyboxBrightnessValue", "%.0f%%",
             Brightness(ConfigManager::GetFloatVariable("skyboxBrightness"), 1.0f));
  ShowSlider("roomBrightnessSlider", "roomBrightnessValue", "%.0f%%", roomBrightness);

  MenuElements::SetLabelText(FindInTab("label_foveation_quality"),
                             QualityName(ConfigManager::GetIntVariable("voxel_render_target_size")));
  MenuElements::SetLabelText(FindInTab("label_foveation_option"),
                             ShownOption(ConfigManager::GetStringVariable("foveatedRendering")));
  SetChecked("check_interpolateVoxels", ConfigManager::GetBoolVariable("interpolateVoxels"));
  SetChecked("check_renderInsideOfMeshes", ConfigManager::GetBoolVariable("renderMeshBackFaces"));
  SetChecked("check_enableTexMeshShading", ConfigManager::GetBoolVariable("meshTexLuminanceOn"));
  SetChecked("check_enableShinySurfaces", ConfigManager::GetBoolVariable("shinySurfaces"));
  ShowMaxDepthHint();

  // Table and chairs always from the local room; a count the room holds
  // beyond what the table seats is taken down to it.
  if (room != nullptr) {
    // An unknown mode counts as none and so empties the chairs. The count is corrected before the
    // label reads it back, and this correction is not sent to the session.
    const std::uint8_t mode = KnownMode(room->GetTableMode());
    if (mode == RoomSeating::k_none) room->SetChairCount(0);
    if (mode == RoomSeating::k_facingChairs) room->SetChairCount(2);
    if (mode == RoomSeating::k_conferenceTable || mode == RoomSeating::k_roundTable)
      room->SetChairCount(RoomSeating::ClampSharedChairCount(mode, room->GetChairCount()));
    MenuElements::SetLabelText(FindInTab("label_table"), TableName(mode));
    MenuElements::SetLabelText(FindInTab("chair_label"), std::to_string(room->GetChairCount()));
  }

  m_actions["volaction_inc_workingset"] = [this](const Action&) {
    // A stored 1.9 becomes about 2.0 and is kept thanks to the slack; 2.0 becomes 2.1 and starts
    // again at 0.1. The lower test is written as a negation because every comparison with a NaN is
    // false: "value < bound" would let one through.
    float value = ConfigManager::GetFloatVariable("blockStop") + k_workingSetStep;
    // Past the top, or below the bottom (a stored value outside the range
    // or no number), starts again at the bottom.
    if (!(value >= k_smallestWorkingSet - k_workingSetSlack) || value > k_largestWorkingSet + k_workingSetSlack)
      value = k_smallestWorkingSet;
    ConfigManager::SetFloatVariable("blockStop", value);
    MenuElements::SetLabelText(FindInTab("label_workingset_size"),
                               WorkingSetText(ConfigManager::GetFloatVariable("blockStop")));
  };
  m_actions["volaction_dec_workingset"] = [this](const Action&) {
    // The mirror of the step up: 0.2 becomes about 0.1 and is kept, 0.1 becomes about 0 and goes
    // to 2.0. A value outside the range or a NaN goes to the top here.
    float value = ConfigManager::GetFloatVariable("blockStop") - k_workingSetStep;
    if (!(value >= k_smallestWorkingSet - k_workingSetSlack) || value > k_largestWorkingSet + k_workingSetSlack)
      value = k_largestWorkingSet;
    ConfigManager::SetFloatVariable("blockStop", value);
    MenuElements::SetLabelText(FindInTab("label_workingset_size"),
                               WorkingSetText(ConfigManager::GetFloatVariable("blockStop")));
  };
  for (const bool up : {true, false}) {
    m_actions[up ? "volaction_inc_maxdepth" : "volaction_dec_maxdepth"] = [this, up](const Action&) {
      // Wide enough that a stored extreme cannot overflow.
      const long long level = static_cast<long long>(ConfigManager::GetIntVariable("maxLevel")) + (up ? 1 : -1);
      // Stops at the ends: 10 + 1 stays 10 and 0 - 1 stays 0. After the clamp the value is sure to
      // fit the cast back to int.
      const long long kept = std::clamp(level, 0LL, static_cast<long long>(k_deepestLevel));
      ConfigManager::SetIntVariable("maxLevel", static_cast<int>(kept));
      MenuElements::SetLabelText(FindInTab("label_maxdepth"), DepthText(ConfigManager::GetIntVariable("maxLevel")));
    };
  }
  AddToggle("showSubBoundingBoxes", "showSubBoundBoxs");
  AddToggle("forceIsotropicity", "forceIsotropicity");
  m_actions["skybox_next"] = [this](const Action&) { StepSkybox(true); };
  m_actions["skybox_prev"] = [this](const Action&) { StepSkybox(false); };
  m_actions["table_next"] = [this](const Action&) { StepTable(true); };
  m_actions["table_prev"] = [this](const Action&) { StepTable(false); };
  m_actions["add_chair"] = [this](const Action&) { StepChairs(true); };
  m_actions["remove_chair"] = [this](const Action&) { StepChairs(false); };
  AddSlider("skyboxBrightness", "skyboxBrightness", "skyboxBrightnessSlider", "skyboxBrightnessValue", "%.0f%%");
  m_actions["roomBrightness"] = [this](const Action& event) {
    // While the slider is still being dragged only its display follows. The setting is stored and
    // the session told once, when the drag ends.
    if (!event.inProgress) {
      ConfigManager::SetFloatVariable("roomBrightness", event.value);
      // A brightness picked by hand ends automatic brightness, so the setting, the session and the
      // check box are all switched off together.
      ConfigManager::SetBoolVariable("useAutoRoomBrightness", false);
      const int state = ClientState();
      const Core* owner = GetCore();
      MultiplayerClient* client = owner != nullptr ? owner->GetMultiplayerClient() : nullptr;
      if ((state == 2 || state == 3) && client != nullptr) {
        client->UpdateAutoBrightness(false);
        client->UpdateRoomBrightnessValue(event.value);
      }
      SetChecked("check_manual_brightness", false);
    }
    ShowSlider("roomBrightnessSlider", "roomBrightnessValue", "%.0f%%", event.value);
  };
  // Leaves the stored room brightness alone, so the value picked by hand is still there when
  // automatic brightness is switched off again.
  m_actions["autoBrightness"] = [this](const Action& event) {
    ConfigManager::SetBoolVariable("useAutoRoomBrightness", event.checked);
    const int state = ClientState();
    const Core* owner = GetCore();
    MultiplayerClient* client = owner != nullptr ? owner->GetMultiplayerClient() : nullptr;
    if ((state == 2 || state == 3) && client != nullptr) client->UpdateAutoBrightness(event.checked);
    SetChecked("check_manual_brightness", event.checked);
  };
  m_actions["enableGreenScreen"] = [this](const Action& event) {
    // Unticking goes to -1, "None", and not back to the sky box shown before the green screen,
    // which is not remembered.
    const std::int32_t id = event.checked ? k_greenScreen : k_noSkybox;
    ConfigManager::SetIntVariable("skyboxID", id);
    const Core* owner = GetCore();
    const bool flag = SharedKeepFlag();
    const int state = ClientState();
    MultiplayerClient* client = owner != nullptr ? owner->GetMultiplayerClient() : nullptr;
    if ((state == 2 || state == 3) && client != nullptr) client->UpdateSkyboxID((flag ? 8 : 0) ^ id);
    // The flag keeps its value, but in state 2 it was read from the session, so this also brings
    // the local room into line with it.
    if (RoomManager* local = owner != nullptr ? owner->GetRoom() : nullptr) local->KeepFloorAndTV(flag);
    MenuElements::SetLabelText(FindInTab("label_skybox_name"), SkyboxName(id));
  };
  AddToggle("enableFXAA", "FXAA");
  AddToggle("enableMSAA", "MSAA");
  // Visibility is held by the room and the session; no configuration variable is written, so the
  // reset list at the end has no entry for it.
  m_actions["showRoom"] = [this](const Action& event) {
    const Core* owner = GetCore();
    if (owner == nullptr) return;
    if (RoomManager* local = owner->GetRoom()) local->SetRoomVisibleState(event.checked);
    if (MultiplayerClient* client = owner->GetMultiplayerClient()) client->UpdateIsRoomOn(event.checked);
  };
  m_actions["keepTVandFloor"] = [this](const Action& event) {
    const std::int32_t id = CurrentSkyboxId();
    const Core* owner = GetCore();
    if (owner == nullptr) return;
    if (RoomManager* local = owner->GetRoom()) local->KeepFloorAndTV(event.checked);
    const int state = ClientState();
    MultiplayerClient* client = owner->GetMultiplayerClient();
    // The id was decoded and carries no flag, so flipping the bit worth 8 sets it: 3 is sent as 11
    // when ticked and as 3 when not. Flipping a value that still held the flag would clear it
    // instead.
    if ((state == 2 || state == 3) && client != nullptr) client->UpdateSkyboxID(event.checked ? id ^ 8 : id);
  };
  m_actions["foveation_prev"] = [this](const Action&) { StepFoveation(false); };
  m_actions["foveation_next"] = [this](const Action&) { StepFoveation(true); };
  for (const bool next : {false, true}) {
    m_actions[next ? "foveation_quality_next" : "foveation_quality_prev"] = [this, next](const Action&) {
      const int size = ConfigManager::GetIntVariable("voxel_render_target_size");
      int stepped = 0;
      if (next) {
        // Goes 512, 720, 1080 and back to 512; a stored size that is none of these also starts at
        // 512.
        stepped = size == k_foveationLow ? k_foveationMid : size == k_foveationMid ? k_foveationHigh : k_foveationLow;
      } else {
        // Goes 1080, 720, 512 and back to 1080. The size 1080 has no test of its own: it takes the
        // last branch, as does any unknown size, and both give 720.
        stepped = size == k_foveationLow ? k_foveationHigh : size == k_foveationMid ? k_foveationLow : k_foveationMid;
      }
      ConfigManager::SetIntVariable("voxel_render_target_size", stepped);
      MenuElements::SetLabelText(FindInTab("label_foveation_quality"), QualityName(stepped));
    };
  }
  m_actions["interpolateVoxels"] = [this](const Action& event) {
    // Bricks already on the card were filtered the old way: every one is
    // fetched again before the new setting is seen.
    Core* owner = GetCore();
    if (owner != nullptr) {
      if (VoxelProject* main = BaseProject::ToVoxelProject(owner->GetProject())) main->GetOctree()->ClearCache();
      if (VoxelProject* attached = owner->GetAttachedProject()) attached->GetOctree()->ClearCache();
    }
    // Stored even when there is no core or no open project, where there is no cache to clear.
    ConfigManager::SetBoolVariable("interpolateVoxels", event.checked);
  };
  AddToggle("renderInsideOfMeshes", "renderMeshBackFaces");
  AddToggle("enableTexMeshShading", "meshTexLuminanceOn");
  AddToggle("shinySurfaces", "shinySurfaces");
  // The list holds names of configuration variables, not of actions or boxes: "FXAA", not
  // "enableFXAA". The table and the chairs live in the room and have no variable to list.
  AddReset("octree_resetDefaults", "Rendering",
           {"blockStop", "maxLevel", "showSubBoundBoxs", "forceIsotropicity", "skyboxID", "FXAA", "MSAA",
            "useAutoRoomBrightness", "skyboxBrightness", "roomBrightness", "voxel_render_target_size",
            "interpolateVoxels", "renderMeshBackFaces", "meshTexLuminanceOn", "shinySurfaces"});
}

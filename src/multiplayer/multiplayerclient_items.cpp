// The item methods: one per state type, each with its guard against a
// playing narration, its local write (L: idle, paused and recording; R:
// recording only) and its way of sending (into the pending datagram, as a
// group of its own, or over TCP). A local write goes through the state
// type's own processor, so it lands exactly where a received item would.
#include <algorithm>
#include <cstring>
#include <exception>
#include <memory>

#include "audio/audioencryptionkey.h"
#include "foundation/countingpointmanager/vfserialisationcountingpoint.h"
#include "foundation/decoratortoolmanager/vfserialisationdecorator.h"
#include "foundation/drawingmanager/vfserialisationdrawing.h"
#include "foundation/labelmanager/vfserialisationlabel.h"
#include "foundation/measuringtoolmanager/vfserialisationmeasuring.h"
#include "foundation/oniontrackingmanager/vfserialisationoniontracking.h"
#include "foundation/voxels/masks/vfserialisationmaskstroke.h"
#include "misc/logging.h"
#include "misc/scrambler.h"
#include "multiplayer/multiplayerclient.h"
#include "narration/narrationplayer.h"
#include "network/tcppacketmanager.h"
#include "statesync/stateprocessorregister.h"
#include "statesync/worldstate.h"
#include "vfframework/vffilesystem/memorystream.h"
#include "vfframework/vfserialisationbytes.h"
#include "vfframework/vfserialisationraster.h"
#include "vrwidgets/vfserialisationwhiteboard.h"

namespace {

using Types = IStateProcessor::Types;
// An item starts with its 4-byte type id. Where the rule says withUser, a 4-byte user id follows
// at this offset and the payload begins at byte 8; otherwise the payload begins at byte 4.
constexpr std::size_t k_userIdAt = 4;
// A processor's stream starts here, straight after the type id. For an item with a user the stream
// therefore opens with the user id, which is why ApplyLocally can redirect a write by changing
// those 4 bytes.
constexpr std::size_t k_payloadWithoutUserAt = 4;
// The list sent for cut planes has this fixed length, whatever the caller's list holds. With 16
// bytes a plane the item is 4 + 4 + 160 = 168 bytes.
constexpr std::size_t k_cutplaneSlots = 10;
constexpr std::size_t k_trackingHashBytes = 65;
// This is both the room for samples in an audio record and the divisor of the mean. 1354 samples
// of 2 bytes take 2708 bytes, and with the 4 unused ones the time stamp lands at 2712.
constexpr std::size_t k_audioSamples = 1354;
// Where an audio record keeps its time stamp, after the samples and 4 unused bytes.
constexpr std::size_t k_audioTimeAt = 2712;

// The string is a container for raw bytes and may hold zeros anywhere, so callers pass on data()
// and size() and must not treat it as C text.
template <typename T>
std::string StreamForm(const T& value) {
  return VFSerialisation::Encode(value);
}

}  // namespace

// The text goes in as a 32-bit byte count and then its bytes, with no closing zero: "abc" takes 7
// bytes, an empty text 4 bytes of zero count. The count is in bytes, not characters, so UTF-8 text
// passes unchanged.
void MultiplayerClient::ItemBytes::PutText(const std::string& text) {
  Put(static_cast<std::int32_t>(text.size()));
  PutRaw(text.data(), text.size());
}

// Appends to the vector the ItemBytes was made with, without alignment or padding, so the order of
// the Put calls is the layout of the item. A size of 0 adds nothing.
void MultiplayerClient::ItemBytes::PutRaw(const void* data, std::size_t size) {
  const auto* raw = static_cast<const std::uint8_t*>(data);
  m_bytes.insert(m_bytes.end(), raw, raw + size);
}

// Either source is enough: the client's own flag, or a player that reports k_playing. Without a
// player the flag alone decides.
bool MultiplayerClient::NarrationPlays() const {
  return m_isNarrationPlaying ||
         (m_narrationPlayer != nullptr && m_narrationPlayer->GetState() == NarrationPlayer::k_playing);
}

// Nothing is blocked unless a narration plays, and Guard::None not even then. B drops the call in
// every state, while A lets it through when Connected or Paused. So with a narration playing in
// Recording both A and B block; in Paused only B does.
bool MultiplayerClient::Blocked(Guard guard) const {
  if (guard == Guard::None || !NarrationPlays()) return false;
  if (guard == Guard::B) return true;
  const State state = GetState();
  return state != Connected && state != Paused;
}

// Tells whether this client writes the value into its own world state. Connected is in neither
// list, so there a call sends its item without a local write. Paused is in L, so such a value
// still changes locally although nothing is sent.
bool MultiplayerClient::WritesLocally(Local local) const {
  const State state = GetState();
  switch (local) {
    case Local::L:
      return state == Idle || state == Paused || state == Recording;
    case Local::R:
      return state == Recording;
    case Local::None:
      break;
  }
  return false;
}

int MultiplayerClient::LocalEntry(bool ownEntry) const {
  // Rules without ownEntry write to entry 0 whatever slot the user has. For user 3 the result is 3
  // with ownEntry and 0 without it.
  if (!ownEntry) return 0;
  // Without a slot (-1 while idle) the own entry is user 0's, as the other
  // per-user writes take.
  const int user = GetUserId();
  // The range check keeps a per-user write inside the lists: an id of k_userSlots or more falls
  // back to entry 0 just as -1 does.
  return user >= 0 && user < StateSync::WorldState::k_userSlots ? user : 0;
}

// Plays the finished item in m_item back into the local world state. With withUser set, the item
// must already hold its user id, as the size test covers the type id alone. The id is swapped for
// the local entry during the update and put back afterwards, so the item that is sent still names
// the real sender.
void MultiplayerClient::ApplyLocally(bool withUser, int entry) {
  if (m_worldState == nullptr || m_item.size() < k_payloadWithoutUserAt) return;
  std::uint32_t type = 0;
  std::memcpy(&type, m_item.data(), sizeof type);
  const IStateProcessor* processor = StateProcessorRegister::GetProcessor(type);
  // A type without a registered processor gets no local write, and the caller goes on to send the
  // item as usual.
  if (processor == nullptr) return;
  std::int32_t sent = 0;
  if (withUser) {
    // For example, user 3 with entry 0: the bytes at offset 4 change from 3 to 0, the processor
    // writes entry 0, and line by line the same bytes return to 3 below. memcpy is used because
    // the byte buffer gives no typed access at this offset.
    std::memcpy(&sent, m_item.data() + k_userIdAt, sizeof sent);
    const auto local = static_cast<std::int32_t>(entry);
    std::memcpy(m_item.data() + k_userIdAt, &local, sizeof local);
  }
  // The file reads m_item's memory in place, so m_item must not be resized or cleared until the
  // processor is done with the stream.
  const VF::FileHandle stream(
      std::make_shared<VF::MemoryFileNoCopy>(reinterpret_cast<const char*>(m_item.data()) + k_payloadWithoutUserAt,
                                             m_item.size() - k_payloadWithoutUserAt),
      VF::Path());
  // A std::exception from the processor is logged and ends here. That way the user id below is
  // restored and the item can still go out.
  try {
    processor->UpdateState(m_worldState, stream);
  } catch (const std::exception& error) {
    Print(2, "The local change of state type %u could not be written into the world state: %s", type, error.what());
    PrintFunc("File:%s\nline:%d\n", __FILE__, __LINE__);
  }
  if (withUser) std::memcpy(m_item.data() + k_userIdAt, &sent, sizeof sent);
}

// Sends what m_item holds at the moment and leaves it unchanged, so the calling method can still
// work with the item afterwards.
void MultiplayerClient::SendItem(Send send) {
  // An item that no datagram can hold goes as a group, whatever its kind.
  if (send == Send::Group || m_item.size() > k_maxItemInDatagram) {
    SendGroup(m_item.data(), m_item.size());
    return;
  }
  // The size is checked before the write, while the pending datagram does not yet contain this
  // item; turning the two steps round would check too late.
  CheckUpdatePacketSize(m_item.size());
  m_pending.Write(reinterpret_cast<const char*>(m_item.data()), m_item.size());
}

// The common path of nearly all item methods: guard, build, local write, send. The payload
// callback runs once and only if the guard lets the call through, so costly encoding belongs
// inside it. It must not start another item, because all of them share the one buffer m_item.
template <class Payload>
void MultiplayerClient::WriteItem(const ItemRule& rule, Payload payload) {
  if (Blocked(rule.guard)) return;
  m_item.clear();
  ItemBytes bytes(m_item);
  // The type id comes first and the user id second, since ApplyLocally reads both at fixed
  // offsets.
  bytes.Put(IStateProcessor::Id(rule.type));
  if (rule.withUser) bytes.Put(static_cast<std::int32_t>(GetUserId()));
  payload(bytes);
  // The local write comes before the state test below, because in Idle and Paused it is the whole
  // effect of the call.
  if (WritesLocally(rule.local)) ApplyLocally(rule.withUser, LocalEntry(rule.ownEntry));
  const State state = GetState();
  // Every other state goes on to SendItem, Recording included, so a recorded value takes both the
  // local write and the sending path.
  if (state == Idle || state == Paused) return;
  SendItem(rule.send);
}

// ---- The family: fixed-size values ------------------------------------------------

#define VOXMIRA_VALUE_ITEM(Method, Arg, Type, WithUser, LocalRule, GuardRule, Record) \
  void MultiplayerClient::Method(Arg value) {                                             \
    Record;                                                                               \
    WriteItem({Types::Type, WithUser, Local::LocalRule, Guard::GuardRule},               \
              [&](ItemBytes& b) { b.Put(value); });                                      \
  }

// Each row gives the method, its argument type, the state type, whether the item carries a user
// id, the local rule, the guard and what to record. The record part is pasted in before WriteItem,
// so it runs even for a call the guard then drops; (void)0 records nothing. The argument type also
// fixes the payload's width, 1 byte for std::uint8_t and 64 for glm::mat4, so changing it changes
// the item's layout.
VOXMIRA_VALUE_ITEM(UpdateAreLeftRadialMenusOpen, const bool&, AreLeftRadialMenusOpen, true, R, None,
                   Sent("UpdateAreLeftRadialMenusOpen", BoolText(value)))
VOXMIRA_VALUE_ITEM(UpdateAreRightRadialMenusOpen, const bool&, AreRightRadialMenusOpen, true, R, None,
                   Sent("UpdateAreRightRadialMenusOpen", BoolText(value)))
VOXMIRA_VALUE_ITEM(UpdateAttachedColorMatrix, const glm::ivec4&, AttachedColorMatrix, false, L, B,
                   Sent("UpdateAttachedColorMatrix", IdsText(value)))
VOXMIRA_VALUE_ITEM(UpdateAttachedColorPalette, int, AttachedColorPalette, false, L, B,
                   Sent("UpdateAttachedColorPalette", std::to_string(value)))
VOXMIRA_VALUE_ITEM(UpdateAttachedFrameHz, std::uint8_t, AttachedFrameHz, false, L, B,
                   ShellTrace::AddFormat("MultiplayerClient::UpdateAttachedFrameHz(%u)", static_cast<unsigned>(value)))
VOXMIRA_VALUE_ITEM(UpdateAttachedMeshTransform, const glm::mat4&, AttachedMeshTransformation, false, L, B,
                   ShellTrace::Add("MultiplayerClient::UpdateAttachedMeshTransform");
                   Sent("UpdateAttachedMeshTransform", MatrixText(value)))
VOXMIRA_VALUE_ITEM(UpdateAttachedProjectTransform, const glm::mat4&, AttachedProjectTransformation, false, L, B,
                   ShellTrace::Add("MultiplayerClient::UpdateAttachedProjectTransform"))
VOXMIRA_VALUE_ITEM(UpdateAttachedShaderRenderID, int, AttachedShaderRenderID, false, L, B,
                   Sent("UpdateAttachedShaderRenderID", std::to_string(value)))
VOXMIRA_VALUE_ITEM(UpdateAttachedShaderVariant, int, AttachedShaderVariant, false, L, B,
                   ShellTrace::AddFormat("MultiplayerClient::UpdateAttachedShaderVariant(%d)", value);
                   Sent("UpdateAttachedShaderVariant", std::to_string(value)))
VOXMIRA_VALUE_ITEM(UpdateAttachedTimepointID, std::uint32_t, AttachedTimepointID, false, L, B,
                   ShellTrace::AddFormat("MultiplayerClient::UpdateAttachedTimepointID(%u)",
                                         static_cast<unsigned>(value)))
VOXMIRA_VALUE_ITEM(UpdateAutoBrightness, const bool&, UseAutoBrightness, false, L, B,
                   Sent("UpdateAutoBrightness", BoolText(value)))
VOXMIRA_VALUE_ITEM(UpdateAvatarEmotion, std::uint8_t, UserEmotions, true, L, A, (void)0)
VOXMIRA_VALUE_ITEM(UpdateChairCount, std::uint8_t, ChairCount, false, R, B,
                   Sent("UpdateChairCount", std::to_string(value)))
VOXMIRA_VALUE_ITEM(UpdateColorMatrix, const glm::ivec4&, ColorMatrix, false, L, B,
                   ShellTrace::AddFormat("MultiplayerClient::UpdateColorMatrix(%d,%d,%d,%d)", value.x, value.y, value.z,
                                         value.w);
                   Sent("UpdateColorMatrix", IdsText(value)))
VOXMIRA_VALUE_ITEM(UpdateColorPalette, int, ColorPalette, false, L, B,
                   Sent("UpdateColorPalette", std::to_string(value)))
VOXMIRA_VALUE_ITEM(UpdateConferenceTableID, std::uint8_t, FurnitureSettingID, false, R, B,
                   Sent("UpdateConferenceTableID", std::to_string(value)))
VOXMIRA_VALUE_ITEM(UpdateCutMeshes, bool, CutMeshes, false, L, B,
                   ShellTrace::AddFormat("MultiplayerClient::UpdateCutMeshes(%d)", value ? 1 : 0);
                   Sent("UpdateCutMeshes", BoolText(value)))
VOXMIRA_VALUE_ITEM(UpdateDroneCameraTransform, const glm::mat4&, DroneCameraTransform, false, L, B,
                   Sent("UpdateDroneCameraTransform", MatrixText(value)))
VOXMIRA_VALUE_ITEM(UpdateFrameHz, std::uint8_t, FrameHz, false, L, B,
                   ShellTrace::AddFormat("MultiplayerClient::UpdateFrameHz(%u)", static_cast<unsigned>(value)))
VOXMIRA_VALUE_ITEM(UpdateHeadTransform, const glm::mat4&, HeadTransform, true, L, A,
                   ShellTrace::Add("MultiplayerClient::UpdateHeadTransform"))
VOXMIRA_VALUE_ITEM(UpdateIsAttachedMoviePlaying, bool, IsAttachedMoviePlaying, false, L, B,
                   ShellTrace::AddFormat("MultiplayerClient::UpdateIsAttachedMoviePlaying(%d)", value ? 1 : 0))
VOXMIRA_VALUE_ITEM(UpdateIsMirrorModeEnabled, bool, IsMirrorModeEnabled, false, L, B, (void)0)
VOXMIRA_VALUE_ITEM(UpdateIsMoviePlaying, bool, IsMoviePlaying, false, L, B,
                   ShellTrace::AddFormat("MultiplayerClient::UpdateIsMoviePlaying(%d)", value ? 1 : 0))
VOXMIRA_VALUE_ITEM(UpdateIsPassthroughModeEnabled, bool, IsPassthroughModeEnabled, false, L, B, (void)0)
VOXMIRA_VALUE_ITEM(UpdateIsRoomOn, bool, IsRoomOn, false, R, B,
                   ShellTrace::AddFormat("MultiplayerClient::UpdateIsRoomOn(%d)", value ? 1 : 0);
                   Sent("UpdateIsRoomOn", BoolText(value)))
VOXMIRA_VALUE_ITEM(UpdateMenuPanelVisibility, std::uint32_t, MenuPanelVisibility, false, L, B,
                   Sent("UpdateMenuPanelVisibility", std::to_string(value)))
VOXMIRA_VALUE_ITEM(UpdateMeshCutDistance, float, MeshCutDistance, false, L, B,
                   Sent("UpdateMeshCutDistance", NumberText(value)))
VOXMIRA_VALUE_ITEM(UpdateMeshTransform, const glm::mat4&, MeshTransformation, false, L, B,
                   ShellTrace::Add("MultiplayerClient::UpdateMeshTransform");
                   Sent("UpdateMeshTransform", MatrixText(value)))
VOXMIRA_VALUE_ITEM(UpdateNarrationMenuTransform, const glm::mat4&, NarrationMenuTransform, false, R, B,
                   Sent("UpdateNarrationMenuTransform", MatrixText(value)))
VOXMIRA_VALUE_ITEM(UpdateNarrationState, std::uint8_t, NarrationState, false, R, A, (void)0)
VOXMIRA_VALUE_ITEM(UpdateNarrationViewerLookDirection, const glm::vec3&, NarrationViewerLookDirection, false, R, B,
                   (void)0)
VOXMIRA_VALUE_ITEM(UpdateNarrationViewerPosition, const glm::vec3&, NarrationViewerPosition, false, R, B, (void)0)
VOXMIRA_VALUE_ITEM(UpdatePartyMode, double, PartyMode, false, L, A, (void)0)
VOXMIRA_VALUE_ITEM(UpdateProjectTransform, const glm::mat4&, ProjectTransformation, false, L, B,
                   ShellTrace::Add("MultiplayerClient::UpdateProjectTransform"))
VOXMIRA_VALUE_ITEM(UpdateRoomBrightnessValue, const float&, RoomBrightness, false, L, B,
                   Sent("UpdateRoomBrightnessValue", NumberText(value)))
VOXMIRA_VALUE_ITEM(UpdateShaderRenderID, int, ShaderRenderID, false, L, B,
                   Sent("UpdateShaderRenderID", std::to_string(value)))
VOXMIRA_VALUE_ITEM(UpdateShaderVariant, int, ShaderVariant, false, L, B,
                   ShellTrace::AddFormat("MultiplayerClient::UpdateShaderVariant(%d)", value);
                   Sent("UpdateShaderVariant", std::to_string(value)))
VOXMIRA_VALUE_ITEM(UpdateShouldClearWhiteboard, bool, ShouldClearWhiteboard, false, R, A, (void)0)
VOXMIRA_VALUE_ITEM(UpdateShowHideMasks, int, IsShowingMasks, false, L, B,
                   Sent("UpdateShowHideMasks", std::to_string(value)))
VOXMIRA_VALUE_ITEM(UpdateSkyboxID, int, SkyboxID, false, R, B, Sent("UpdateSkyboxID", std::to_string(value)))
VOXMIRA_VALUE_ITEM(UpdateSpinData, bool, SpinData, false, L, B,
                   ShellTrace::AddFormat("MultiplayerClient::UpdateSpinData(%d)", value ? 1 : 0))
VOXMIRA_VALUE_ITEM(UpdateSurfaceGlobalOpacity, float, SurfaceGlobalOpacity, false, L, B,
                   Sent("UpdateSurfaceGlobalOpacity", NumberText(value)))
VOXMIRA_VALUE_ITEM(UpdateTimepointID, std::uint32_t, TimepointID, false, L, B,
                   ShellTrace::AddFormat("MultiplayerClient::UpdateTimepointID(%u)", static_cast<unsigned>(value)))
VOXMIRA_VALUE_ITEM(UpdateUseHighestTagOpacity, bool, UseHighestTagOpacity, false, L, B,
                   Sent("UpdateUseHighestTagOpacity", BoolText(value)))
VOXMIRA_VALUE_ITEM(UpdateHardwareType, std::uint8_t, HardwareType, true, L, None,
                   ShellTrace::AddFormat("MultiplayerClient::UpdateHardwareType(%u)", static_cast<unsigned>(value));
                   Sent("UpdateHardwareType", std::to_string(static_cast<unsigned>(value))))

#undef VOXMIRA_VALUE_ITEM

void MultiplayerClient::UpdateRayCasterTransform(const glm::mat4& transform) {
  // Here the call is kept only in states that send, unlike in the rows above. The guard is not
  // asked at this point, so a call made while Connected during a narration is kept although
  // WriteItem drops it.
  const State state = GetState();
  if (state != Idle && state != Paused) Sent("UpdateRayCasterTransform", MatrixText(transform));
  WriteItem({Types::RayCasterTransform, false, Local::L, Guard::B}, [&](ItemBytes& b) { b.Put(transform); });
}

void MultiplayerClient::UpdateIsRayCasterSaved(bool saved) {
  // The same condition as for the ray caster's transform: Idle and Paused keep no record of the
  // call, yet still write the value locally.
  const State state = GetState();
  if (state != Idle && state != Paused) Sent("UpdateIsRayCasterSaved", BoolText(saved));
  WriteItem({Types::IsRayCasterSaved, false, Local::L, Guard::B}, [&](ItemBytes& b) { b.Put(saved); });
}

void MultiplayerClient::UpdateMVDAxisIndex(const glm::ivec4& axes) {
  WriteItem({Types::MVDAxisIndex, false, Local::L, Guard::B}, [&](ItemBytes& b) { b.Put(axes); });
  // This repeats the conditions under which WriteItem reaches SendItem, since WriteItem returns
  // nothing that would tell. The test must name the same guard as the rule above it, and it has to
  // change together with WriteItem.
  if (!Blocked(Guard::B) && GetState() != Idle && GetState() != Paused) RecordUpdateItem();
}

void MultiplayerClient::UpdateMVDTransform(const glm::mat4& transform) {
  WriteItem({Types::MVDTransformation, false, Local::L, Guard::B}, [&](ItemBytes& b) { b.Put(transform); });
  if (!Blocked(Guard::B) && GetState() != Idle && GetState() != Paused) RecordUpdateItem();
}

void MultiplayerClient::UpdateMVDSource(unsigned char source) {
  WriteItem({Types::MVDSource, false, Local::L, Guard::B},
            [&](ItemBytes& b) { b.Put(static_cast<std::uint8_t>(source)); });
  // The guard here has to match the B in the rule; with A the note would also be made for calls
  // that were dropped while Connected.
  if (!Blocked(Guard::B) && GetState() != Idle && GetState() != Paused) RecordUpdateItem();
}

void MultiplayerClient::UpdateCountingPointUniqueID(int id) {
  WriteItem({Types::CountingPointUniqueID, false, Local::L, Guard::B},
            [&](ItemBytes& b) { b.Put(static_cast<std::int32_t>(id)); });
  if (!Blocked(Guard::B) && GetState() != Idle && GetState() != Paused) RecordUpdateItem();
}

void MultiplayerClient::UpdateCutplaneAngleOffset(float offset) {
  Sent("UpdateCutplaneAngleOffset", NumberText(offset));
  // Guard::None lets this through while a narration plays. The closing true is ownEntry, so the
  // local write goes to the user's own slot and not to entry 0.
  WriteItem({Types::CutplaneAngleOffset, true, Local::L, Guard::None, Send::Item, true},
            [&](ItemBytes& b) { b.Put(offset); });
}

void MultiplayerClient::UpdateLeftRadialSelection(std::uint8_t section) {
  Sent("UpdateLeftRadialSelection", std::to_string(static_cast<unsigned>(section)));
  // As with the cut plane offset, the selection belongs to the user's own slot and is not held up
  // by a narration.
  WriteItem({Types::LeftRadialMenuSelection, true, Local::L, Guard::None, Send::Item, true},
            [&](ItemBytes& b) { b.Put(section); });
}

void MultiplayerClient::UpdateRightRadialSelection(std::uint8_t section) {
  Sent("UpdateRightRadialSelection", std::to_string(static_cast<unsigned>(section)));
  WriteItem({Types::RightRadialMenuSelection, true, Local::L, Guard::None, Send::Item, true},
            [&](ItemBytes& b) { b.Put(section); });
}

void MultiplayerClient::UpdateConfetti(const std::pair<double, bool>& confetti) {
  // The two members are put one after the other, not as the pair itself, whose padding would
  // otherwise get into the item. The payload is 8 + 1 = 9 bytes, the whole item 17.
  WriteItem({Types::ConfettiBuffer, true, Local::L, Guard::A}, [&](ItemBytes& b) {
    b.Put(confetti.first);
    b.Put(confetti.second);
  });
}

void MultiplayerClient::UpdateHandleTransforms(const glm::mat4& first, const glm::mat4& second) {
  Sent("UpdateHandleTransforms", "[" + MatrixText(first) + "," + MatrixText(second) + "]");
  // Both matrices travel in one item, so a receiver gets them together: 8 bytes of ids and 2 * 64
  // of payload make 136 bytes.
  WriteItem({Types::HandleTransforms, true, Local::L, Guard::A}, [&](ItemBytes& b) {
    b.Put(first);
    b.Put(second);
  });
}

void MultiplayerClient::UpdateNarrationMenuState(std::uint16_t value) {
  Sent("UpdateNarrationMenuState", std::to_string(value));
  WriteItem({Types::NarrationMenuState, false, Local::R, Guard::A}, [&](ItemBytes& b) { b.Put(value); });
}

void MultiplayerClient::UpdateAreMenusOpen(std::uint32_t mask, bool open) {
  // The id as an unsigned number modulo 32: without a slot (-1) that is the
  // top bit, and no id shifts past the mask's width.
  const std::uint32_t bit = std::uint32_t{1} << (static_cast<std::uint32_t>(GetUserId()) % 32u);
  // Only this user's bit changes and the other bits of the caller's mask stay. For user 3 opening,
  // a mask of 1 becomes 9; closing turns 9 back into 1. Id -1 becomes 4294967295, which modulo 32
  // gives bit 31.
  mask = open ? (mask | bit) : (mask & ~bit);
  // The call is kept as the other members keep theirs, before their guard.
  Sent("UpdateAreMenusOpen", std::to_string(mask));
  if (Blocked(Guard::A)) return;
  // The item has no user id, because the whole mask is one shared value and the bit position
  // already stands for the user.
  WriteItem({Types::AreMenusOpen, false, Local::R, Guard::A}, [&](ItemBytes& b) { b.Put(mask); });
}

void MultiplayerClient::UpdateIsMuted() {
  // Without a slot there is no entry the value could belong to, so neither an item nor a note is
  // made.
  if (GetUserId() < 0) return;
  const bool muted = GetIsMuted();
  // The value is read from the client, not passed in. Local::None means there is no local write in
  // any state, so in Idle and Paused the call changes nothing in the world state.
  WriteItem({Types::MutedUsers, true, Local::None, Guard::A}, [&](ItemBytes& b) { b.Put(muted); });
  if (!Blocked(Guard::A) && GetState() != Idle && GetState() != Paused) RecordUpdateItem();
}

void MultiplayerClient::UpdateUserColor(int argb) {
  // During a recording the colour is written into the user's own entry; in Idle and Paused it is
  // neither written nor sent.
  WriteItem({Types::UserColors, true, Local::R, Guard::A, Send::Item, true},
            [&](ItemBytes& b) { b.Put(static_cast<std::int32_t>(argb)); });
}

// ---- Texts ---------------------------------------------------------------------------

void MultiplayerClient::UpdateOpenedProject(const std::string& name) {
  // The flag tells the two project methods apart in the shared list: false for this one, true for
  // the attached project. The name is added before the guard, so blocked calls are in the list
  // too.
  m_sentProjectNames.Add({false, name});
  Sent("UpdateOpenedProject", QuotedText(name));
  // The guard is asked here and not left to WriteItem, because the next step must not note a
  // project whose item is then dropped.
  if (Blocked(Guard::B)) return;
  // A name that is just a line break is not noted as a recorded project, but its item is still
  // written and sent like any other.
  if (GetState() == Recording && name != "\n") m_recordedProjects.insert(name);
  WriteItem({Types::OpenedProject, false, Local::L, Guard::B}, [&](ItemBytes& b) { b.PutText(name); });
}

void MultiplayerClient::UpdateAttachedProject(const std::string& name) {
  m_sentProjectNames.Add({true, name});
  Sent("UpdateAttachedProject", QuotedText(name));
  if (Blocked(Guard::B)) return;
  // Both project methods feed the same m_recordedProjects, so an attached project counts for the
  // recording just as the opened one does.
  if (GetState() == Recording && name != "\n") m_recordedProjects.insert(name);
  WriteItem({Types::AttachedProject, false, Local::L, Guard::B}, [&](ItemBytes& b) { b.PutText(name); });
}

void MultiplayerClient::UpdateSelectedMesh(const std::string& name) {
  Sent("UpdateSelectedMesh", QuotedText(name));
  WriteItem({Types::SelectedMesh, false, Local::R, Guard::B}, [&](ItemBytes& b) { b.PutText(name); });
}

void MultiplayerClient::UpdateNewColorPalette(const std::string& name) {
  Sent("UpdateNewColorPalette", QuotedText(name));
  // Send::Group keeps this item out of the pending datagram however short the text is.
  WriteItem({Types::PaletteHash, false, Local::L, Guard::B, Send::Group}, [&](ItemBytes& b) { b.PutText(name); });
}

void MultiplayerClient::UpdateNewAttachedColorPalette(const std::string& name) {
  Sent("UpdateNewAttachedColorPalette", QuotedText(name));
  WriteItem({Types::AttachedPaletteHash, false, Local::L, Guard::B, Send::Group},
            [&](ItemBytes& b) { b.PutText(name); });
}

void MultiplayerClient::UpdateShaderUniforms(const std::string& text) {
  // The text is kept twice on purpose of use: as it stands in this list, and quoted in the general
  // record of calls. Both happen before the guard.
  m_sentShaderUniforms.Add(text);
  Sent("UpdateShaderUniforms", QuotedText(text));
  WriteItem({Types::ShaderUniforms, false, Local::L, Guard::B, Send::Group}, [&](ItemBytes& b) { b.PutText(text); });
}

void MultiplayerClient::UpdateAttachedShaderUniforms(const std::string& text) {
  m_sentAttachedShaderUniforms.Add(text);
  Sent("UpdateAttachedShaderUniforms", QuotedText(text));
  WriteItem({Types::AttachedShaderUniforms, false, Local::L, Guard::B, Send::Group},
            [&](ItemBytes& b) { b.PutText(text); });
}

void MultiplayerClient::UpdateUserName(const std::string& name) {
  // With Local::None the name has no effect in Idle or Paused: it is not written locally, and
  // WriteItem returns before sending.
  WriteItem({Types::UserNames, true, Local::None, Guard::A}, [&](ItemBytes& b) { b.PutText(name); });
}

void MultiplayerClient::UpdateUserAffiliation(const std::string& affiliation) {
  WriteItem({Types::UserAffiliations, true, Local::R, Guard::A, Send::Item, true},
            [&](ItemBytes& b) { b.PutText(affiliation); });
}

void MultiplayerClient::UpdateMultiTrackingHash(const std::string& hash) {
  // The field holds 64 characters and a zero: a longer text keeps its first 64.
  std::array<char, k_trackingHashBytes> bytes{};
  // string::copy adds no closing zero; the zero-filled array provides it, because at most 64 of
  // its 65 bytes are written. "ab" gives 2 characters and 63 zeros.
  hash.copy(bytes.data(), k_trackingHashBytes - 1);
  // PutRaw and not PutText: the field has a fixed 65 bytes and no count in front.
  WriteItem({Types::MultiTrackingHash, false, Local::L, Guard::B},
            [&](ItemBytes& b) { b.PutRaw(bytes.data(), bytes.size()); });
  if (!Blocked(Guard::B) && GetState() != Idle && GetState() != Paused) RecordUpdateItem();
}

// The per-user lists of these two are replaced by 32 empty texts whose
// entry 0 holds the value.
void MultiplayerClient::UpdateToolNames(const std::string& first, const std::string& second) {
  Sent("UpdateToolNames", "[" + QuotedText(first) + "," + QuotedText(second) + "]");
  // This method writes the world state itself before WriteItem is reached, so it has to ask the
  // guard first or a blocked call would still change the lists.
  if (Blocked(Guard::A)) return;
  if (WritesLocally(Local::L) && m_worldState != nullptr) {
    std::vector<std::string> firsts(StateSync::WorldState::k_userSlots);
    std::vector<std::string> seconds(StateSync::WorldState::k_userSlots);
    firsts[0] = first;
    seconds[0] = second;
    // Set directly in the state buffer and not through the processor. The names of all other
    // entries become empty, and the value lands in entry 0 even if the user has another slot.
    m_worldState->GetStateBuffer().Set(StateSync::StateBuffer::k_firstToolNamesSection, firsts);
    m_worldState->GetStateBuffer().Set(StateSync::StateBuffer::k_secondToolNamesSection, seconds);
  }
  // Local::None, because the local write is already done above; with Local::L the processor would
  // write a second time. The item still carries the real user id.
  WriteItem({Types::ToolNames, true, Local::None, Guard::A}, [&](ItemBytes& b) {
    b.PutText(first);
    b.PutText(second);
  });
}

void MultiplayerClient::UpdateUserGeometry(const std::string& text) {
  m_sentUserGeometry.Add(text);
  // As for the tool names, the guard comes before the direct write. The text itself has been added
  // to the sent list by then.
  if (Blocked(Guard::A)) return;
  if (WritesLocally(Local::L) && m_worldState != nullptr) {
    std::vector<std::string> list(StateSync::WorldState::k_userSlots);
    // The whole section is replaced: entry 0 gets the text and every other entry becomes empty.
    list[0] = text;
    m_worldState->GetStateBuffer().Set(StateSync::StateBuffer::k_userGeometrySection, list);
  }
  WriteItem({Types::UserGeometry, true, Local::None, Guard::A, Send::Group}, [&](ItemBytes& b) { b.PutText(text); });
}

// Sends two items, the URL and then the version. asUserZero changes only the id inside the items,
// not the local entry: for user 5 with asUserZero set, the items say 0 while a recording writes
// them into entry 5.
void MultiplayerClient::UpdateUserAvatarInfo(const std::string& url, std::uint8_t version, bool asUserZero) {
  if (Blocked(Guard::A)) return;
  const std::int32_t user = asUserZero ? 0 : static_cast<std::int32_t>(GetUserId());
  const int entry = LocalEntry(true);
  // A small counterpart of WriteItem, needed because WriteItem takes the id from GetUserId() and
  // could not send 0 for another user. Each call finishes with m_item before the next one clears
  // it.
  auto write = [&](Types type, auto payload) {
    m_item.clear();
    ItemBytes bytes(m_item);
    bytes.Put(IStateProcessor::Id(type));
    bytes.Put(user);
    payload(bytes);
    // ApplyLocally puts the chosen entry in for the update and then restores the id held in user,
    // so a 0 asked for by the caller is what goes out.
    if (WritesLocally(Local::R)) ApplyLocally(true, entry);
    const State state = GetState();
    if (state != Idle && state != Paused) SendItem(Send::Item);
  };
  write(Types::UserAvatarURLs, [&](ItemBytes& b) { b.PutText(url); });
  write(Types::UserAvatarVersions, [&](ItemBytes& b) { b.Put(version); });
}

// ---- Lists, maps and records -------------------------------------------------------------

using IntMap = std::map<int, int>;
using Texels = std::vector<std::pair<std::uint16_t, std::uint32_t>>;
using SeriesMap = std::map<int, OnionTrackingManager::OnionPointSeries>;

namespace {
// "[[id,colour],...]", each colour the unsigned 32-bit word.
std::string TexelsText(const Texels& texels) {
  std::string text = "[";
  for (const auto& [id, colour] : texels) {
    // A length above 1 means that something follows the opening bracket, so the comma is left out
    // before the first pair. An empty list gives "[]".
    if (text.size() > 1) text += ",";
    text += "[" + std::to_string(id) + "," + std::to_string(colour) + "]";
  }
  return text + "]";
}
}  // namespace

// For values whose payload is their encoded form. That form is put without a length in front, so
// the encoding itself has to tell the reader where it ends. Annotation is a literal true or false;
// where it is true, RecordUpdateItem follows under the same conditions that let WriteItem send.
// The items made here carry no user id.
#define VOXMIRA_LIST_ITEM(Method, Arg, Type, LocalRule, GuardRule, SendKind, Record, Annotation) \
  void MultiplayerClient::Method(Arg value) {                                                       \
    Record;                                                                                         \
    WriteItem({Types::Type, false, Local::LocalRule, Guard::GuardRule, Send::SendKind},            \
              [&](ItemBytes& b) {                                                                   \
                const std::string form = StreamForm(value);                                         \
                b.PutRaw(form.data(), form.size());                                                 \
              });                                                                                   \
    if (Annotation && !Blocked(Guard::GuardRule) && GetState() != Idle && GetState() != Paused)      \
      RecordUpdateItem();                                                                           \
  }

// A row marked Item can still leave as a group if its encoded list outgrows a datagram. The record
// column runs before the guard, so m_sentRasterPalette holds the palette last passed in, even if
// its item was dropped. The whiteboard row differs from the rest in its R and A: it is written
// locally only while recording.
VOXMIRA_LIST_ITEM(UpdateAngleMeasurements, const std::vector<MeasuringToolManager::AngleAnchor>&, AngleMeasurements,
                  L, B, Group, (void)0, true)
VOXMIRA_LIST_ITEM(UpdateArrowDecorations, const std::vector<DecoratorToolManager::Arrow>&, ArrowDecorations, L, B,
                  Group, (void)0, true)
VOXMIRA_LIST_ITEM(UpdateBoxDecorations, const std::vector<DecoratorToolManager::Box>&, BoxDecorations, L, B, Group,
                  (void)0, true)
VOXMIRA_LIST_ITEM(UpdateCountingPointColorMap, const IntMap&, CountingPointColorMap, L, B, Item, (void)0,
                  true)
VOXMIRA_LIST_ITEM(UpdateCountingPoints, const std::vector<CountingPointManager::ColorPoint>&, CountingPoints, L, B,
                  Group, (void)0, true)
VOXMIRA_LIST_ITEM(UpdateLabels, const std::vector<LabelManager::PlacedLabelInfo>&, Labels, L, B, Group, (void)0,
                  true)
VOXMIRA_LIST_ITEM(UpdateLengthMeasurements, const std::vector<std::vector<MeasuringToolManager::Anchor>>&,
                  LengthMeasurements, L, B, Group, (void)0, true)
VOXMIRA_LIST_ITEM(UpdateMaskTexelByID, const Texels&, MaskIdTexelPairs,
                  L, B, Item, Sent("UpdateMaskTexelByID", TexelsText(value)), false)
VOXMIRA_LIST_ITEM(UpdateMultiTrackingSeries, const SeriesMap&, MultiTrackingSeries, L, B, Group, (void)0, true)
VOXMIRA_LIST_ITEM(UpdateRasterPalette, const Raster&, PaletteRaster, L, B, Group,
                  m_sentRasterPalette = value;
                  Sent("UpdateRasterPalette", RasterText(value)), false)
VOXMIRA_LIST_ITEM(UpdateAttachedRasterPalette, const Raster&, AttachedPaletteRaster, L, B, Group,
                  Sent("UpdateAttachedRasterPalette", RasterText(value)), false)
VOXMIRA_LIST_ITEM(UpdateWhiteboardStrokes, const WhiteboardStroke&, WhiteboardStrokes, R, A, Item, (void)0, false)

#undef VOXMIRA_LIST_ITEM

void MultiplayerClient::UpdateSurfaceTagOpacities(const std::map<std::string, float>& opacities) {
  // This text serves the record of calls alone; the item is encoded from the map itself. As
  // std::map is walked in key order, equal maps give equal texts.
  std::string text = "{";
  for (const auto& [tag, opacity] : opacities) {
    if (text.size() > 1) text += ",";
    text += QuotedText(tag) + ":" + NumberText(opacity);
  }
  Sent("UpdateSurfaceTagOpacities", text + "}");
  WriteItem({Types::SurfaceTagOpacities, false, Local::L, Guard::B, Send::Group}, [&](ItemBytes& b) {
    const std::string form = StreamForm(opacities);
    b.PutRaw(form.data(), form.size());
  });
}

void MultiplayerClient::UpdateTransferFunctionColors(const std::vector<std::pair<float, glm::vec3>>& points) {
  std::string text = "[";
  for (std::size_t i = 0; i < points.size(); ++i) {
    const auto& [position, rgb] = points[i];
    if (i != 0) text += ",";
    // The colour is laid out flat behind the position, so each point is four numbers in one
    // bracket and not a nested pair.
    text += "[" + NumberText(position) + "," + NumberText(rgb.x) + "," + NumberText(rgb.y) + "," + NumberText(rgb.z) +
            "]";
  }
  Sent("UpdateTransferFunctionColors", text + "]");
  WriteItem({Types::TransferFunctionColors, false, Local::L, Guard::B, Send::Group}, [&](ItemBytes& b) {
    const std::string form = StreamForm(points);
    b.PutRaw(form.data(), form.size());
  });
}

void MultiplayerClient::UpdateTransferFunctionOpacity(const std::vector<std::pair<float, float>>& points) {
  std::string text = "[";
  for (std::size_t i = 0; i < points.size(); ++i) {
    if (i != 0) text += ",";
    text += "[" + NumberText(points[i].first) + "," + NumberText(points[i].second) + "]";
  }
  Sent("UpdateTransferFunctionOpacity", text + "]");
  // The encoding happens inside the callback, so a blocked call costs the record text but not the
  // encoding.
  WriteItem({Types::TransferFunctionOpacity, false, Local::L, Guard::B, Send::Group}, [&](ItemBytes& b) {
    const std::string form = StreamForm(points);
    b.PutRaw(form.data(), form.size());
  });
}

void MultiplayerClient::UpdateRoiMask(const MaskStroke& stroke) {
  // Encoded once and ahead of the guard, because the list of sent strokes needs the bytes even if
  // the item is dropped.
  const std::string form = StreamForm(stroke);
  StrokeRecord record{};
  // The record has a fixed size: a shorter form leaves zeros behind it, a longer one is cut. This
  // concerns the kept copy alone; the item below carries the whole form.
  std::copy_n(reinterpret_cast<const std::uint8_t*>(form.data()), std::min(record.size(), form.size()),
              record.begin());
  m_sentMaskStrokes.Add(record);
  WriteItem({Types::MaskStrokes, false, Local::R, Guard::A}, [&](ItemBytes& b) { b.PutRaw(form.data(), form.size()); });
}

void MultiplayerClient::UpdateDrawingPoints(const DrawingManager::DrawingNode& node) {
  // The node goes under the sender's id, and a recording writes it into that user's own entry.
  WriteItem({Types::DrawingPoints, true, Local::R, Guard::B, Send::Item, true}, [&](ItemBytes& b) {
    const std::string form = StreamForm(node);
    b.PutRaw(form.data(), form.size());
  });
  if (!Blocked(Guard::B) && GetState() != Idle && GetState() != Paused) RecordUpdateItem();
}

void MultiplayerClient::UpdateMeshTransforms(const std::string& name, const glm::mat4& matrix) {
  const State state = GetState();
  // The call is kept in these two states alone, and without asking the guard; WriteItem below
  // decides on its own whether to send.
  if (state == Connected || state == Recording) Sent("UpdateMeshTransforms", QuotedText(name) + ":" + MatrixText(matrix));
  // One item holds one mesh, its name first and its matrix after. A name of 3 bytes gives 4 + 4 +
  // 3 + 64 = 75 bytes.
  WriteItem({Types::IndependentMeshTransforms, false, Local::L, Guard::A, Send::Group}, [&](ItemBytes& b) {
    b.PutText(name);
    b.Put(matrix);
  });
}

void MultiplayerClient::UpdateCutplanes(const std::vector<glm::vec4>& planes) {
  // The other overload resizes its argument, so a constant list needs a copy. Being non-const, the
  // copy also selects that overload; passing planes on would call this one again without end.
  std::vector<glm::vec4> copy = planes;
  UpdateCutplanes(copy);
}

// Changes the caller's list: after a call that is not blocked it has exactly ten planes. The local
// write and the sent item differ, as the first holds just the planes given and the second all ten
// slots.
void MultiplayerClient::UpdateCutplanes(std::vector<glm::vec4>& planes) {
  ShellTrace::AddFormat("MultiplayerClient::UpdateCutplanes(%zu)", planes.size());
  std::string text = "[";
  for (std::size_t i = 0; i < planes.size(); ++i) {
    if (i != 0) text += ",";
    text += "[" + NumberText(planes[i].x) + "," + NumberText(planes[i].y) + "," + NumberText(planes[i].z) + "," +
            NumberText(planes[i].w) + "]";
  }
  Sent("UpdateCutplanes", text + "]");
  // A blocked call returns before the resize, so the caller's list keeps its length.
  if (Blocked(Guard::B)) return;
  // Locally the planes the list has, in order; slots beyond it keep theirs.
  if (WritesLocally(Local::L) && !planes.empty()) {
    m_item.clear();
    ItemBytes bytes(m_item);
    bytes.Put(IStateProcessor::Id(Types::Cutplanes));
    // The count and the bytes both come from kept: 3 planes give a count of 3 and 48 bytes, 12
    // planes a count of 10 and 160 bytes.
    const std::size_t kept = std::min(planes.size(), k_cutplaneSlots);
    bytes.Put(static_cast<std::int32_t>(kept));
    bytes.PutRaw(planes.data(), kept * sizeof(glm::vec4));
    // This item serves the local write only; WriteItem below clears m_item and builds the one that
    // is sent.
    ApplyLocally(false, 0);
  }
  // Must stay behind the local write, or the added zero planes would overwrite the local slots
  // that are meant to keep theirs. Of 3 planes it makes 3 and 7 zero ones; of 12 it drops the last
  // 2.
  planes.resize(k_cutplaneSlots, glm::vec4(0.0f));
  WriteItem({Types::Cutplanes, false, Local::None, Guard::B}, [&](ItemBytes& b) {
    b.Put(static_cast<std::int32_t>(k_cutplaneSlots));
    b.PutRaw(planes.data(), k_cutplaneSlots * sizeof(glm::vec4));
  });
}

void MultiplayerClient::UpdateROI(std::pair<glm::vec3, glm::vec3> box, bool locked, bool overlap) {
  // One entry keeps the three values together, although they go out as three separate items below.
  m_sentRois.Add({box, locked, overlap});
  WriteItem({Types::ROI, false, Local::L, Guard::B}, [&](ItemBytes& b) {
    b.Put(box.first);
    b.Put(box.second);
  });
  // Worked out once for all three items. Each WriteItem replaces the content of m_item, so
  // RecordUpdateItem has to follow its own item and cannot be called once at the end.
  const bool sends = !Blocked(Guard::B) && GetState() != Idle && GetState() != Paused;
  if (sends) RecordUpdateItem();
  WriteItem({Types::RoiLocked, false, Local::L, Guard::B}, [&](ItemBytes& b) { b.Put(locked); });
  if (sends) RecordUpdateItem();
  WriteItem({Types::OverlapMasks, false, Local::L, Guard::B}, [&](ItemBytes& b) { b.Put(overlap); });
  if (sends) RecordUpdateItem();
}

// ---- Local only ------------------------------------------------------------------------------

void MultiplayerClient::UpdateRotationCount(int count) {
  // No item is built here. The value goes straight into the world state in Idle, Paused and
  // Recording, and in other states the call does nothing.
  if (!Blocked(Guard::B) && WritesLocally(Local::L) && m_worldState != nullptr) m_worldState->SetRotationCount(count);
}

void MultiplayerClient::UpdateRotationDirection(const glm::vec3& direction) {
  // Same conditions as for the rotation count: guard B, the L states and an existing world state.
  if (!Blocked(Guard::B) && WritesLocally(Local::L) && m_worldState != nullptr)
    m_worldState->SetRotationDirection(direction);
}

void MultiplayerClient::UpdateRotationPoint(const glm::vec3& point) {
  if (!Blocked(Guard::B) && WritesLocally(Local::L) && m_worldState != nullptr) m_worldState->SetRotationPoint(point);
}

// ---- The voice and the picture --------------------------------------------------------------

void MultiplayerClient::UpdateAudioBuffer(const std::int16_t* samples, std::uint32_t byteCount, double time) {
  if (Blocked(Guard::A) || samples == nullptr) return;
  // An odd last byte is not counted, and samples beyond 1354 do not enter the mean.
  const std::size_t counted = std::min<std::size_t>(k_audioSamples, byteCount / sizeof(std::int16_t));
  std::int64_t sum = 0;
  // The sample is widened before its sign is changed, so -32768 gives 32768, which 16 bits cannot
  // hold.
  for (std::size_t i = 0; i < counted; ++i) sum += samples[i] < 0 ? -std::int64_t{samples[i]} : samples[i];
  // Divides by the full 1354 even if fewer samples came, as if silence filled the rest: 677
  // samples of 1000 give 677000 / 1354 = 500. The mean comes from the caller's samples, so muting
  // does not lower it.
  const auto mean = static_cast<std::int32_t>(sum / static_cast<std::int64_t>(k_audioSamples));
  std::vector<std::uint8_t> copy(byteCount, 0);
  // While muted the copy stays all zeros at its full length, so the steps below run the same way
  // but carry silence.
  if (!GetIsMuted()) std::memcpy(copy.data(), samples, byteCount);
  const State state = GetState();
  // The local mean goes to entry 0, whichever slot the user has.
  if ((state == Idle || state == Paused || state == Recording) && m_worldState != nullptr)
    m_worldState->SetUserAudioBufferMeans(0, mean);
  if (state == Idle || state == Paused) {
    if (char* table = m_worldState != nullptr ? m_worldState->GetWritableAudioTable() : nullptr) {
      // The table takes at most 2708 bytes of samples; a longer block is cut here, though the item
      // sent further down is not.
      const std::size_t kept = std::min<std::size_t>(copy.size(), k_audioSamples * sizeof(std::int16_t));
      // Cleared first, so that a block shorter than the last one leaves no old samples behind it.
      std::memset(table, 0, k_audioSamples * sizeof(std::int16_t));
      std::memcpy(table, copy.data(), kept);
      // Copied as bytes, because the table is a plain char buffer. The time is written even for a
      // muted block.
      std::memcpy(table + k_audioTimeAt, &time, sizeof time);
    }
    return;
  }
  const auto user = static_cast<std::int32_t>(GetUserId());
  // A recording gets no samples from this method; it goes on to the mean below.
  if (state != Recording) {
    // Works in place on the copy, so the caller's samples stay as they were. The local table is
    // not affected, since Idle and Paused have already returned.
    ScrambleBuffer(copy.data(), copy.size(), s_audioEncryptionKey.c_str());
    m_item.clear();
    ItemBytes bytes(m_item);
    bytes.Put(IStateProcessor::Id(Types::UserAudioBuffer));
    bytes.Put(user);
    bytes.Put(time);
    // The length stands before the samples and equals copy.size(), so the reader knows how much
    // follows. Type, user, time and length take 4 + 4 + 8 + 4 = 20 bytes; a block of 2708 bytes
    // makes an item of 2728.
    bytes.Put(byteCount);
    bytes.PutRaw(copy.data(), copy.size());
    SendGroup(m_item.data(), m_item.size());
  }
  // The mean is an item of its own in the pending datagram. Connected sends it after the samples,
  // Recording without them.
  if (state == Connected || state == Recording) {
    m_item.clear();
    ItemBytes bytes(m_item);
    bytes.Put(IStateProcessor::Id(Types::UserAudioBufferMeans));
    bytes.Put(user);
    bytes.Put(mean);
    SendItem(Send::Item);
  }
}

void MultiplayerClient::UpdateSupplementalImage(const std::string& name, const VF::FileHandle& image) {
  const State state = GetState();
  const bool recording = state == Recording;
  // A recording keeps the name but not the picture. An invalid handle is treated the same way, as
  // a picture of size 0.
  const bool carriesFile = !recording && image.Valid();
  {
    std::string bytes;
    if (carriesFile) bytes = image.ReadWhole();
    // Kept before the narration test, so a blocked call is in the list as well, with empty bytes
    // where no file is carried.
    m_sentImages.Add({name, std::move(bytes)});
  }
  if (NarrationPlays()) return;
  const VF::FileHandle empty(std::make_shared<VF::MemoryFileAppenable>(), VF::Path());
  // The states of Local::L, written out because the picture is set as a file handle and not
  // through an item. While recording, the empty file is stored under the name.
  if ((state == Idle || state == Paused || recording) && m_worldState != nullptr)
    m_worldState->SetSupplementalImage(name, carriesFile ? image : empty);
  if (state == Idle || state == Paused) return;

  const std::uint64_t imageSize = carriesFile ? image.GetSize() : 0;
  std::vector<std::uint8_t> message;
  // The 24 bytes are the fixed fields: 8 for the total size, 4 for the type id, 4 for the name's
  // length and 8 for the picture's size.
  message.reserve(static_cast<std::size_t>(imageSize) + name.size() + 24);
  ItemBytes bytes(message);
  // The total counts itself: a name of 5 bytes and a picture of 1000 give 1029. It has to match
  // what is put below, byte for byte, or the end of the message would be misjudged.
  bytes.Put(static_cast<std::uint64_t>(imageSize + name.size() + 24));
  bytes.Put(IStateProcessor::Id(Types::SupplementalImage));
  bytes.PutText(name);
  bytes.Put(imageSize);
  if (imageSize != 0) {
    const std::size_t at = message.size();
    message.resize(at + static_cast<std::size_t>(imageSize));
    // The read position is noted and put back before the result is looked at, so the handle is
    // returned to its place after a failed read too.
    const std::size_t position = image.Tell();
    image.Seek(0);
    const bool read = image.Read(reinterpret_cast<char*>(message.data() + at), static_cast<std::size_t>(imageSize));
    image.Seek(position);
    // Nothing has been pushed yet, so giving up here leaves no partial message on the connection.
    if (!read) {
      Print(2, "The picture %s cannot be read; it is not shared.", name.c_str());
      PrintFunc("File:%s\nline:%d\n", __FILE__, __LINE__);
      return;
    }
  }
  if (recording) {
    FlushRecording();
    // The entry starts behind the TCPPacketHeader, which is needed on the connection but not in
    // the recording. No picture bytes are in it, as imageSize is 0 while recording.
    WriteRecordingEntry(message.data() + sizeof(TCPPacketHeader), message.size() - sizeof(TCPPacketHeader));
    return;
  }
  if (m_tcp == nullptr) return;
  // The chunks below form one message, and a keep-alive pushed between two of them would land in
  // its middle. No return may be added before the pause is lifted again.
  m_tcp->SetKeepAlivePaused(true);
  for (std::size_t at = 0; at < message.size(); at += k_tcpChunkSize) {
    // The last chunk is the remainder. k_tcpChunkSize has to stay within 65535, since the length
    // is narrowed to 16 bits. The chunks carry no header of their own; the total at the start of
    // the message covers them all.
    const std::size_t chunk = std::min(k_tcpChunkSize, message.size() - at);
    m_tcp->PushPacket(Network::Packet(message.data() + at, static_cast<std::uint16_t>(chunk)));
  }
  m_tcp->SetKeepAlivePaused(false);
}

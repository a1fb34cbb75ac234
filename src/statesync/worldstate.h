#pragma once
// The shared state of a room: what every user of one session sees alike
// and what each user shows of himself. Items of fixed size lie in the
// packed global block (statesync/globalstate.h), read and written in place
// through the accessors below; items of variable size lie in the state
// buffer's sections. Beside them: the latest voice buffer of every slot
// (the audio table, never stored), one supplemental image and the changed
// flag that the scene polls once per frame.
//
// A new world state has no storage: its owner resets it before first use.
// Copy assignment shares the global block, audio table, image and state
// buffer content (both objects then see each other's writes); a snapshot
// that must not follow its source is a reset state with the global bytes
// copied and the state buffer copy-constructed. One thread at a time.
#include <array>
#include <cstddef>
#include <cstdint>
#include <string>

#include <glm/mat4x4.hpp>
#include <glm/vec3.hpp>
#include <glm/vec4.hpp>

#include "misc/coretrace.h"
#include "statesync/globalstate.h"
#include "statesync/statebuffer.h"
#include "vfframework/vffilesystem/filehandle.h"

namespace StateSync {

class WorldState {
 public:
  static constexpr int k_userSlots = 32;
  static constexpr std::size_t k_globalStateSize = sizeof(GlobalState);
  static constexpr int k_layoutVersion = 31;
  // The audio table: 32 records of 1354 int16 samples, 4 unused bytes and a
  // double time stamp, then an int32.
  static constexpr std::size_t k_audioRecordSize = 2720;
  static constexpr std::size_t k_audioTableSize = k_userSlots * k_audioRecordSize + 4;

  WorldState() { ShellTrace::Add("WorldState"); }
  ~WorldState() { ShellTrace::Add("~WorldState"); }
  WorldState(const WorldState&) = delete;
  WorldState& operator=(const WorldState& other);

  // The initial content: the global block's defaults (layout version 31),
  // a zero audio table, a newly built state buffer, no image, the changed
  // flag clear.
  void Reset();

  // The main project's transform before anyone shared one: the identity
  // with element [3][3] 1.2.
  static glm::mat4 MainProjectMarker() {
    glm::mat4 marker(1.0f);
    marker[3][3] = 1.2f;
    return marker;
  }

#define VOXMIRA_ROOM_FIELD(Name, Type, member)                                               \
  Type Get##Name() const { return Load<Type>(offsetof(GlobalState, member)); }              \
  void Set##Name(const Type& value) { Store<Type>(offsetof(GlobalState, member), value); }
// Entry `index` of a table of `count` entries; an index outside it reads
// the type's zero and writes nothing.
#define VOXMIRA_TABLE_FIELD(Name, Type, member, count)                                        \
  Type Get##Name(int index) const {                                                           \
    return InTable(index, count) ? Load<Type>(offsetof(GlobalState, member) + Entry(index, sizeof(Type))) \
                                 : Type{};                                                    \
  }                                                                                           \
  void Set##Name(int index, const Type& value) {                                              \
    if (InTable(index, count)) Store<Type>(offsetof(GlobalState, member) + Entry(index, sizeof(Type)), value); \
  }

  // Written by the server on every tick.
  VOXMIRA_ROOM_FIELD(StateNumber, std::uint32_t, stateNumber)
  VOXMIRA_ROOM_FIELD(ClientCount, std::uint32_t, clientCount)
  VOXMIRA_ROOM_FIELD(ProjectTransformation, glm::mat4, projectTransformation)
  VOXMIRA_ROOM_FIELD(AttachedProjectTransformation, glm::mat4, attachedProjectTransformation)
  VOXMIRA_TABLE_FIELD(Cutplane, glm::vec4, cutplanes, 10)
  VOXMIRA_TABLE_FIELD(HeadTransform, glm::mat4, headTransform, k_userSlots)
  // The two hand matrices of each user: first the left, second the right.
  VOXMIRA_TABLE_FIELD(FirstHandleTransform, glm::mat4, firstHandleTransform, k_userSlots)
  VOXMIRA_TABLE_FIELD(SecondHandleTransform, glm::mat4, secondHandleTransform, k_userSlots)
  VOXMIRA_ROOM_FIELD(ShaderVariant, std::int32_t, shaderVariant)
  VOXMIRA_ROOM_FIELD(ShaderRenderID, std::int32_t, shaderRenderID)
  VOXMIRA_ROOM_FIELD(ColorMatrix, glm::ivec4, colorMatrix)
  VOXMIRA_ROOM_FIELD(ColorPalette, std::int32_t, colorPalette)
  VOXMIRA_ROOM_FIELD(AttachedShaderVariant, std::int32_t, attachedShaderVariant)
  VOXMIRA_ROOM_FIELD(AttachedShaderRenderID, std::int32_t, attachedShaderRenderID)
  VOXMIRA_ROOM_FIELD(AttachedColorMatrix, glm::ivec4, attachedColorMatrix)
  VOXMIRA_ROOM_FIELD(AttachedColorPalette, std::int32_t, attachedColorPalette)
  VOXMIRA_ROOM_FIELD(CountingPointUniqueID, std::int32_t, countingPointUniqueID)
  // The region box's two corners.
  VOXMIRA_TABLE_FIELD(ROICorner, glm::vec3, roi, 2)
  // Written by the local client directly.
  VOXMIRA_ROOM_FIELD(RotationCount, std::int32_t, rotationCount)
  VOXMIRA_ROOM_FIELD(RotationDirection, glm::vec3, rotationDirection)
  VOXMIRA_ROOM_FIELD(RotationPoint, glm::vec3, rotationPoint)
  // Written only by reset and by the stored form's reader.
  VOXMIRA_ROOM_FIELD(LayoutVersion, std::int32_t, layoutVersion)
  VOXMIRA_ROOM_FIELD(MeshTransformation, glm::mat4, meshTransformation)
  VOXMIRA_ROOM_FIELD(AttachedMeshTransformation, glm::mat4, attachedMeshTransformation)
  // 0xAARRGGBB.
  VOXMIRA_TABLE_FIELD(UserColors, std::uint32_t, userColors, k_userSlots)
  VOXMIRA_ROOM_FIELD(ShouldClearWhiteboard, bool, shouldClearWhiteboard)
  // Bit u for slot u.
  VOXMIRA_ROOM_FIELD(AreMenusOpen, std::uint32_t, areMenusOpen)
  VOXMIRA_ROOM_FIELD(SurfaceGlobalOpacity, float, surfaceGlobalOpacity)
  VOXMIRA_TABLE_FIELD(UserEmotions, std::uint8_t, userEmotions, k_userSlots)
  VOXMIRA_ROOM_FIELD(IsRoomOn, bool, isRoomOn)
  // The sky box index and, as index XOR 8, the keep-floor-and-display flag.
  VOXMIRA_ROOM_FIELD(SkyboxID, std::int32_t, skyboxID)
  VOXMIRA_ROOM_FIELD(NarrationState, std::uint8_t, narrationState)
  // Users lagging behind the session.
  VOXMIRA_TABLE_FIELD(InactiveUsers, bool, inactiveUsers, k_userSlots)
  VOXMIRA_ROOM_FIELD(MutedUsers, std::uint32_t, mutedUsers)
  VOXMIRA_ROOM_FIELD(PartyMode, double, partyMode)
  VOXMIRA_ROOM_FIELD(RoiLocked, bool, roiLocked)
  // The narrating user's slot in the high byte, the menu in the low one.
  VOXMIRA_ROOM_FIELD(NarrationMenuState, std::uint16_t, narrationMenuState)
  VOXMIRA_ROOM_FIELD(NarrationMenuTransform, glm::mat4, narrationMenuTransform)
  VOXMIRA_ROOM_FIELD(NarrationViewerPosition, glm::vec3, narrationViewerPosition)
  VOXMIRA_ROOM_FIELD(NarrationViewerLookDirection, glm::vec3, narrationViewerLookDirection)
  VOXMIRA_ROOM_FIELD(RoomBrightness, float, roomBrightness)
  VOXMIRA_ROOM_FIELD(UseAutoBrightness, bool, useAutoBrightness)
  // The scatter plot shown, an MVD::DataSource.
  VOXMIRA_ROOM_FIELD(MVDSource, std::uint8_t, mvdSource)
  VOXMIRA_ROOM_FIELD(MVDTransformation, glm::mat4, mvdTransformation)
  VOXMIRA_ROOM_FIELD(MVDAxisIndex, glm::ivec4, mvdAxisIndex)
  // Bit u for slot u.
  VOXMIRA_ROOM_FIELD(AreLeftRadialMenusOpen, std::uint32_t, areLeftRadialMenusOpen)
  VOXMIRA_ROOM_FIELD(AreRightRadialMenusOpen, std::uint32_t, areRightRadialMenusOpen)
  VOXMIRA_ROOM_FIELD(OverlapMasks, bool, overlapMasks)
  VOXMIRA_ROOM_FIELD(IsShowingMasks, std::int32_t, isShowingMasks)
  // Each user's cut-plane blade turn.
  VOXMIRA_TABLE_FIELD(CutplaneAngleOffset, float, cutplaneAngleOffset, k_userSlots)
  // Whether surfaces follow the cut planes.
  VOXMIRA_ROOM_FIELD(CutMeshes, bool, cutMeshes)
  VOXMIRA_ROOM_FIELD(MeshCutDistance, float, meshCutDistance)
  VOXMIRA_ROOM_FIELD(TimepointID, std::uint32_t, timepointID)
  VOXMIRA_ROOM_FIELD(AttachedTimepointID, std::uint32_t, attachedTimepointID)
  VOXMIRA_ROOM_FIELD(IsMoviePlaying, bool, isMoviePlaying)
  VOXMIRA_ROOM_FIELD(IsAttachedMoviePlaying, bool, isAttachedMoviePlaying)
  // Playback-rate indexes.
  VOXMIRA_ROOM_FIELD(FrameHz, std::uint8_t, frameHz)
  VOXMIRA_ROOM_FIELD(AttachedFrameHz, std::uint8_t, attachedFrameHz)
  VOXMIRA_ROOM_FIELD(FurnitureSettingID, std::uint8_t, furnitureSettingID)
  VOXMIRA_ROOM_FIELD(ChairCount, std::uint8_t, chairCount)
  VOXMIRA_TABLE_FIELD(UserAvatarVersions, std::uint8_t, userAvatarVersions, k_userSlots)
  // Mirror mode: every other user is shown seated at the conference table,
  // and hands travel relative to the seating point.
  VOXMIRA_ROOM_FIELD(IsMirrorModeEnabled, bool, isMirrorModeEnabled)
  VOXMIRA_TABLE_FIELD(UserAudioBufferMeans, std::int32_t, userAudioBufferMeans, k_userSlots)
  VOXMIRA_ROOM_FIELD(RayCasterTransform, glm::mat4, rayCasterTransform)
  VOXMIRA_ROOM_FIELD(IsRayCasterSaved, bool, isRayCasterSaved)
  VOXMIRA_ROOM_FIELD(DroneCameraTransform, glm::mat4, droneCameraTransform)
  // Each hand's selected radial menu section, meaningful while that hand's
  // menu is open.
  VOXMIRA_TABLE_FIELD(LeftRadialMenuSelection, std::uint8_t, leftRadialMenuSelection, k_userSlots)
  VOXMIRA_TABLE_FIELD(RightRadialMenuSelection, std::uint8_t, rightRadialMenuSelection, k_userSlots)
  VOXMIRA_ROOM_FIELD(SpinData, bool, spinData)
  VOXMIRA_TABLE_FIELD(HardwareType, std::uint8_t, hardwareType, k_userSlots)
  // Never stored with a recorded state.
  VOXMIRA_ROOM_FIELD(UseHighestTagOpacity, bool, useHighestTagOpacity)
  // The narrator's panels shown, bit per panel.
  VOXMIRA_ROOM_FIELD(MenuPanelVisibility, std::uint32_t, menuPanelVisibility)
  VOXMIRA_ROOM_FIELD(IsPassthroughModeEnabled, bool, isPassthroughModeEnabled)
#undef VOXMIRA_ROOM_FIELD
#undef VOXMIRA_TABLE_FIELD

  // A user's confetti burst: its time and whether it is on.
  double GetConfettiTime(int slot) const {
    return InTable(slot, k_userSlots) ? Load<double>(offsetof(GlobalState, confettiBuffer) + Entry(slot, 16)) : 0.0;
  }
  bool GetConfettiOn(int slot) const {
    return InTable(slot, k_userSlots) && Load<bool>(offsetof(GlobalState, confettiBuffer) + Entry(slot, 16) + 8);
  }
  void SetConfetti(int slot, double time, bool on) {
    if (!InTable(slot, k_userSlots)) return;
    Store<double>(offsetof(GlobalState, confettiBuffer) + Entry(slot, 16), time);
    Store<bool>(offsetof(GlobalState, confettiBuffer) + Entry(slot, 16) + 8, on);
  }

  // The hash text of the tracking series in section 25: the characters
  // before the first zero of its 65 bytes, at most 64.
  std::string GetMultiTrackingHash() const;
  // Keeps the first 64 characters of `hash` and zeros after them.
  void SetMultiTrackingHash(const std::string& hash);
  // The 65 bytes as a session sent them.
  std::array<char, 65> GetMultiTrackingHashBytes() const;
  void SetMultiTrackingHashBytes(const std::array<char, 65>& bytes);

  // The 8210 bytes of the global block (null before the first reset).
  const char* GetGlobalStateBytes() const { return m_global.Valid() ? m_global.GetPointerConst() : nullptr; }
  const VF::FileHandle& GetGlobalStateFile() const { return m_global; }
  const VF::FileHandle& GetAudioTable() const { return m_audio; }
  // The same bytes for the writers that work on them in place (the state
  // processors); null before the first reset.
  char* GetWritableGlobalStateBytes() { return m_global.Valid() ? m_global.GetPointer() : nullptr; }
  char* GetWritableAudioTable() {
    return m_audio.Valid() && m_audio.GetSize() >= k_audioTableSize ? m_audio.GetPointer() : nullptr;
  }

  // The changed flag: set when an update of the session arrives or a
  // recorded state is restored, once it has been applied; the application
  // clears it at the end of a frame.
  bool GetReceivedUpdate() const { return m_changed; }
  void SetReceivedUpdate(bool received) { m_changed = received; }

  // Whether the state holds what a room or a recording sent (a stored form
  // read, an update of the session applied), unlike the changed flag,
  // which the frame clears. A reset state holds nothing received.
  bool GetHasSnapshot() const { return m_hasSnapshot; }
  void SetHasSnapshot(bool received) { m_hasSnapshot = received; }

  // The items of variable size (user texts, shared annotations, palettes).
  StateBuffer& GetStateBuffer() { return m_stateBuffer; }
  const StateBuffer& GetStateBuffer() const { return m_stateBuffer; }

  // The "SupplementalImage" item: the name of the file the room's display
  // shows and its bytes as an in-memory file. After reset: the empty name
  // and an empty file.
  const std::string& GetSupplementalImageName() const { return m_supplementalImageName; }
  const VF::FileHandle& GetSupplementalImage() const { return m_supplementalImage; }
  void SetSupplementalImage(const std::string& name, const VF::FileHandle& file) {
    m_supplementalImageName = name;
    m_supplementalImage = file;
  }

  // The narration viewer's whole head matrix as a recording replays it.
  // The shared block has no room for it: it is kept beside the block, not
  // sent, not stored, and is the identity after a reset.
  const glm::mat4& GetRecordedViewerMatrix() const { return m_recordedViewerMatrix; }
  void SetRecordedViewerMatrix(const glm::mat4& matrix) { m_recordedViewerMatrix = matrix; }

  // The stored form that recordings embed: the global block's versioned
  // form, the serialised state buffer, and from layout version 31 on the
  // image name and bytes. The audio table is not stored.
  void Write(VF::FileHandle& stream) const;
  // Resets, then reads a stored form. A form that cannot be read (cut
  // short, a refused state buffer, an image longer than the stream) throws
  // std::runtime_error with a one-line reason and leaves the state as its
  // reset left it: after a refused buffer the rest of the form cannot be
  // located.
  void Read(const VF::FileHandle& stream);

 private:
  static bool InTable(int index, int count) { return index >= 0 && index < count; }
  static std::size_t Entry(int index, std::size_t size) { return static_cast<std::size_t>(index) * size; }
  // Before the first reset there is no block: reads give zero, writes are
  // dropped.
  template <typename T>
  T Load(std::size_t offset) const {
    return m_global.Valid() ? LoadField<T>(m_global.GetPointerConst(), offset) : T{};
  }
  template <typename T>
  void Store(std::size_t offset, const T& value) {
    if (m_global.Valid()) StoreField<T>(m_global.GetPointer(), offset, value);
  }

  VF::FileHandle m_global;
  VF::FileHandle m_audio;
  std::string m_supplementalImageName;
  VF::FileHandle m_supplementalImage;
  StateBuffer m_stateBuffer;
  bool m_changed = false;
  bool m_hasSnapshot = false;
  glm::mat4 m_recordedViewerMatrix{1.0f};
};

}  // namespace StateSync

namespace VFSerialisation {

// The global block's versioned stored form: the fields of every group whose
// threshold the block's layout version reaches, in the group order.
// Reading goes into the block in place, so fields of later groups keep
// their values, and the layout version takes the stored one.
template <>
struct Codec<StateSync::GlobalState> {
  static constexpr std::size_t k_minEncodedSize = 4;
  VOXMIRA_API static void Write(WriteContext& context, const StateSync::GlobalState& value);
  VOXMIRA_API static void Read(const VF::FileHandle& file, StateSync::GlobalState& value);
};

}  // namespace VFSerialisation

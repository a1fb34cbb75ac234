/*
 * Fixes the byte layout of the shared room state at compile time and supplies the two templates
 * that move single values in and out of a raw block of such bytes. The struct acts as a map: its
 * declaration order yields the offsets, the assertions pin them to literal numbers, and a caller
 * hands an offset with the start of a block to LoadField or StoreField. Nothing here allocates or
 * keeps state, and the block belongs to the caller. Values stay in the host's byte order, since
 * neither template converts them.
 */
#pragma once
// The room's fixed-size items as one packed record: what the server's state
// messages carry and what the binary delta compares, 8210 bytes without
// padding. Per-slot tables hold 32 entries, entry u at the table's offset +
// u times the entry's size. The record is never used as an object with
// members: a world state keeps its bytes in an in-memory file, unaligned,
// and every typed read and write copies through memcpy at the field's
// offset (LoadField, StoreField).
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <type_traits>

namespace StateSync {

#pragma pack(push, 1)
// Declaration order is the layout, so inserting, resizing or moving a member shifts what follows
// it, and blocks written with the old layout then read wrongly. The packing matters from
// shouldClearWhiteboard on: that one byte at 6812 puts areMenusOpen at 6813, where natural
// alignment would place it at 6816.
struct GlobalState {
  std::uint32_t stateNumber;
  float projectTransformation[16];
  float attachedProjectTransformation[16];
  std::uint32_t clientCount;
  float cutplanes[10][4];
  float headTransform[32][16];
  float firstHandleTransform[32][16];
  float secondHandleTransform[32][16];
  std::int32_t shaderVariant;
  std::int32_t shaderRenderID;
  std::int32_t colorMatrix[4];
  std::int32_t colorPalette;
  std::int32_t attachedShaderVariant;
  std::int32_t attachedShaderRenderID;
  std::int32_t attachedColorMatrix[4];
  std::int32_t attachedColorPalette;
  std::int32_t countingPointUniqueID;
  float roi[2][3];
  std::int32_t rotationCount;
  float rotationDirection[3];
  float rotationPoint[3];
  std::int32_t layoutVersion;
  float meshTransformation[16];
  float attachedMeshTransformation[16];
  std::int32_t userColors[32];
  std::uint8_t shouldClearWhiteboard;
  std::uint32_t areMenusOpen;
  float surfaceGlobalOpacity;
  std::uint8_t userEmotions[32];
  // Per slot: a double, a bool, 7 unused bytes.
  std::uint8_t confettiBuffer[32][16];
  std::uint8_t isRoomOn;
  std::int32_t skyboxID;
  std::uint8_t narrationState;
  std::uint8_t inactiveUsers[32];
  std::uint32_t mutedUsers;
  // An eight-byte double at the odd offset 7407, so a plain double pointer into the block would be
  // misaligned.
  double partyMode;
  std::uint8_t roiLocked;
  // Two bytes wide, unlike the other state numbers around it: the transform after it begins at
  // 7418, so a four-byte store here would overwrite that matrix's first two bytes.
  std::uint16_t narrationMenuState;
  float narrationMenuTransform[16];
  float narrationViewerPosition[3];
  float narrationViewerLookDirection[3];
  float roomBrightness;
  std::uint8_t useAutoBrightness;
  std::uint8_t mvdSource;
  float mvdTransformation[16];
  std::int32_t mvdAxisIndex[4];
  std::uint32_t areLeftRadialMenusOpen;
  std::uint32_t areRightRadialMenusOpen;
  std::uint8_t overlapMasks;
  std::int32_t isShowingMasks;
  float cutplaneAngleOffset[32];
  std::uint8_t cutMeshes;
  float meshCutDistance;
  std::uint32_t timepointID;
  std::uint32_t attachedTimepointID;
  std::uint8_t isMoviePlaying;
  std::uint8_t isAttachedMoviePlaying;
  std::uint8_t frameHz;
  std::uint8_t attachedFrameHz;
  char multiTrackingHash[65];
  std::uint8_t furnitureSettingID;
  std::uint8_t chairCount;
  std::uint8_t userAvatarVersions[32];
  std::uint8_t isMirrorModeEnabled;
  std::int32_t userAudioBufferMeans[32];
  float rayCasterTransform[16];
  std::uint8_t isRayCasterSaved;
  float droneCameraTransform[16];
  std::uint8_t leftRadialMenuSelection[32];
  std::uint8_t rightRadialMenuSelection[32];
  std::uint8_t spinData;
  std::uint8_t hardwareType[32];
  std::uint8_t useHighestTagOpacity;
  std::uint32_t menuPanelVisibility;
  std::uint8_t isPassthroughModeEnabled;
};
#pragma pack(pop)

// Stops the build when a field leaves its expected offset, with the field's name as the message.
// One byte inserted before skyboxID, for instance, fails that line and the lines of the fields
// after it.
#define VOXMIRA_GLOBAL_AT(field, offset) static_assert(offsetof(GlobalState, field) == (offset), #field)
// The size check covers what the offset checks cannot: a member appended after
// isPassthroughModeEnabled leaves the listed offsets intact and only changes the total, now 8209 +
// 1. An alignment of 1 confirms that the packing took effect.
static_assert(sizeof(GlobalState) == 8210 && alignof(GlobalState) == 1);
VOXMIRA_GLOBAL_AT(stateNumber, 0);
VOXMIRA_GLOBAL_AT(projectTransformation, 4);
VOXMIRA_GLOBAL_AT(attachedProjectTransformation, 68);
VOXMIRA_GLOBAL_AT(clientCount, 132);
VOXMIRA_GLOBAL_AT(cutplanes, 136);
// A slot's matrix takes 16 * 4 = 64 bytes, so slot 3 starts at 296 + 3 * 64 = 488 and the table
// ends at 296 + 2048 = 2344, where the next one begins.
VOXMIRA_GLOBAL_AT(headTransform, 296);
VOXMIRA_GLOBAL_AT(firstHandleTransform, 2344);
VOXMIRA_GLOBAL_AT(secondHandleTransform, 4392);
VOXMIRA_GLOBAL_AT(shaderVariant, 6440);
VOXMIRA_GLOBAL_AT(shaderRenderID, 6444);
VOXMIRA_GLOBAL_AT(colorMatrix, 6448);
VOXMIRA_GLOBAL_AT(colorPalette, 6464);
VOXMIRA_GLOBAL_AT(attachedShaderVariant, 6468);
VOXMIRA_GLOBAL_AT(attachedShaderRenderID, 6472);
VOXMIRA_GLOBAL_AT(attachedColorMatrix, 6476);
VOXMIRA_GLOBAL_AT(attachedColorPalette, 6492);
VOXMIRA_GLOBAL_AT(countingPointUniqueID, 6496);
VOXMIRA_GLOBAL_AT(roi, 6500);
VOXMIRA_GLOBAL_AT(rotationCount, 6524);
VOXMIRA_GLOBAL_AT(rotationDirection, 6528);
VOXMIRA_GLOBAL_AT(rotationPoint, 6540);
VOXMIRA_GLOBAL_AT(layoutVersion, 6552);
VOXMIRA_GLOBAL_AT(meshTransformation, 6556);
VOXMIRA_GLOBAL_AT(attachedMeshTransformation, 6620);
VOXMIRA_GLOBAL_AT(userColors, 6684);
VOXMIRA_GLOBAL_AT(shouldClearWhiteboard, 6812);
VOXMIRA_GLOBAL_AT(areMenusOpen, 6813);
VOXMIRA_GLOBAL_AT(surfaceGlobalOpacity, 6817);
VOXMIRA_GLOBAL_AT(userEmotions, 6821);
// With 16 bytes per slot, slot 2 has its double at 6853 + 32 = 6885 and its bool at 6893.
VOXMIRA_GLOBAL_AT(confettiBuffer, 6853);
VOXMIRA_GLOBAL_AT(isRoomOn, 7365);
VOXMIRA_GLOBAL_AT(skyboxID, 7366);
VOXMIRA_GLOBAL_AT(narrationState, 7370);
VOXMIRA_GLOBAL_AT(inactiveUsers, 7371);
VOXMIRA_GLOBAL_AT(mutedUsers, 7403);
VOXMIRA_GLOBAL_AT(partyMode, 7407);
VOXMIRA_GLOBAL_AT(roiLocked, 7415);
VOXMIRA_GLOBAL_AT(narrationMenuState, 7416);
VOXMIRA_GLOBAL_AT(narrationMenuTransform, 7418);
VOXMIRA_GLOBAL_AT(narrationViewerPosition, 7482);
VOXMIRA_GLOBAL_AT(narrationViewerLookDirection, 7494);
VOXMIRA_GLOBAL_AT(roomBrightness, 7506);
VOXMIRA_GLOBAL_AT(useAutoBrightness, 7510);
VOXMIRA_GLOBAL_AT(mvdSource, 7511);
VOXMIRA_GLOBAL_AT(mvdTransformation, 7512);
VOXMIRA_GLOBAL_AT(mvdAxisIndex, 7576);
VOXMIRA_GLOBAL_AT(areLeftRadialMenusOpen, 7592);
VOXMIRA_GLOBAL_AT(areRightRadialMenusOpen, 7596);
VOXMIRA_GLOBAL_AT(overlapMasks, 7600);
VOXMIRA_GLOBAL_AT(isShowingMasks, 7601);
VOXMIRA_GLOBAL_AT(cutplaneAngleOffset, 7605);
VOXMIRA_GLOBAL_AT(cutMeshes, 7733);
VOXMIRA_GLOBAL_AT(meshCutDistance, 7734);
VOXMIRA_GLOBAL_AT(timepointID, 7738);
VOXMIRA_GLOBAL_AT(attachedTimepointID, 7742);
VOXMIRA_GLOBAL_AT(isMoviePlaying, 7746);
VOXMIRA_GLOBAL_AT(isAttachedMoviePlaying, 7747);
VOXMIRA_GLOBAL_AT(frameHz, 7748);
VOXMIRA_GLOBAL_AT(attachedFrameHz, 7749);
VOXMIRA_GLOBAL_AT(multiTrackingHash, 7750);
VOXMIRA_GLOBAL_AT(furnitureSettingID, 7815);
VOXMIRA_GLOBAL_AT(chairCount, 7816);
VOXMIRA_GLOBAL_AT(userAvatarVersions, 7817);
VOXMIRA_GLOBAL_AT(isMirrorModeEnabled, 7849);
VOXMIRA_GLOBAL_AT(userAudioBufferMeans, 7850);
VOXMIRA_GLOBAL_AT(rayCasterTransform, 7978);
VOXMIRA_GLOBAL_AT(isRayCasterSaved, 8042);
VOXMIRA_GLOBAL_AT(droneCameraTransform, 8043);
VOXMIRA_GLOBAL_AT(leftRadialMenuSelection, 8107);
VOXMIRA_GLOBAL_AT(rightRadialMenuSelection, 8139);
VOXMIRA_GLOBAL_AT(spinData, 8171);
VOXMIRA_GLOBAL_AT(hardwareType, 8172);
VOXMIRA_GLOBAL_AT(useHighestTagOpacity, 8204);
VOXMIRA_GLOBAL_AT(menuPanelVisibility, 8205);
VOXMIRA_GLOBAL_AT(isPassthroughModeEnabled, 8209);
#undef VOXMIRA_GLOBAL_AT

// The value of type T at `offset` of the block's bytes. A bool is any
// non-zero byte, so a received block cannot load an invalid bool.
template <typename T>
T LoadField(const char* block, std::size_t offset) {
  // Copying raw bytes into an object is defined only for trivially copyable types, so a
  // std::string, say, is refused at compile time. T cannot be a built-in array either, because a
  // function cannot return one; a matrix needs a struct or std::array.
  static_assert(std::is_trivially_copyable_v<T>);
  if constexpr (std::is_same_v<T, bool>) {
    return block[offset] != 0;
  } else {
    T value;
    // Casting the address to a T pointer instead would break the alignment and aliasing rules. The
    // caller must keep offset + sizeof(T) within the block, as no bound is checked.
    std::memcpy(&value, block + offset, sizeof(T));
    return value;
  }
}

// T is deduced from the argument and alone decides how many bytes are written, so the argument
// must have the field's exact type. Passing the literal 1 for isRoomOn at 7365 would deduce int
// and also overwrite the first three bytes of skyboxID.
template <typename T>
void StoreField(char* block, std::size_t offset, const T& value) {
  static_assert(std::is_trivially_copyable_v<T>);
  if constexpr (std::is_same_v<T, bool>) {
    // True is written as exactly 1, so equal flags have equal bytes in a bytewise comparison. A
    // byte of 2 loads as true and comes back as 1.
    block[offset] = value ? 1 : 0;
  } else {
    // A built-in array is accepted here: for a float[16], sizeof(T) is 64 and the whole matrix is
    // copied.
    std::memcpy(block + offset, &value, sizeof(T));
  }
}

}  // namespace StateSync

/*
 * Keeps a room's shared state in zero-filled memory blocks and converts it to and from a versioned
 * byte form. One table of offsets, sizes and versions drives both directions of the global block's
 * codec, so writer and reader agree on the byte order. The state's own write and read wrap that
 * codec: block first, then the state buffer, then, for layout 31 and above, the image. The layout
 * version inside the block decides how much is stored, and reading replaces it with the stored
 * one. A reset must come before a write; a read does its own.
 */
#include "statesync/worldstate.h"

#include <stdexcept>
#include <vector>

#include "vfframework/vffilesystem/memorystream.h"

namespace StateSync {
namespace {

// One stretch of the global block's stored form: `count` entries of `size`
// bytes, `stride` apart, from `offset`, stored when the layout version
// reaches `version`.
struct StoredField {
  int version;
  std::size_t offset;
  std::size_t size;
  // With the defaults a row is one plain run of bytes; stride matters only when count exceeds 1.
  std::size_t count = 1;
  std::size_t stride = 0;
};

// Expands to two initialisers, offset and size, so a row adds only its version. The size is that
// of the whole member: a table is stored with all its entries.
#define VOXMIRA_AT(field) offsetof(GlobalState, field), sizeof(GlobalState::field)
// Row order is the byte order of the stored form. Moving a row, resizing a member or adding to an
// existing group would shift every later byte of forms already stored; a new field needs a new,
// higher version at the end. The layout version has to stay in group 1, because the reader needs
// it before any later group. The confetti row shows the stride at work: 32 runs of 9 bytes, 16
// apart, give 288 stored bytes.
const std::vector<StoredField>& StoredFields() {
  static const std::vector<StoredField> fields = {
      {1, VOXMIRA_AT(stateNumber)},
      {1, VOXMIRA_AT(clientCount)},
      {1, VOXMIRA_AT(projectTransformation)},
      {1, VOXMIRA_AT(attachedProjectTransformation)},
      {1, VOXMIRA_AT(cutplanes)},
      {1, VOXMIRA_AT(headTransform)},
      {1, VOXMIRA_AT(firstHandleTransform)},
      {1, VOXMIRA_AT(secondHandleTransform)},
      // ShaderVariant to CountingPointUniqueID: 15 int32.
      {1, offsetof(GlobalState, shaderVariant), 60},
      {1, VOXMIRA_AT(roi)},
      {1, VOXMIRA_AT(rotationCount)},
      {1, VOXMIRA_AT(rotationDirection)},
      {1, VOXMIRA_AT(rotationPoint)},
      {1, VOXMIRA_AT(layoutVersion)},
      {2, VOXMIRA_AT(meshTransformation)},
      {2, VOXMIRA_AT(attachedMeshTransformation)},
      {3, VOXMIRA_AT(userColors)},
      {4, VOXMIRA_AT(shouldClearWhiteboard)},
      {4, VOXMIRA_AT(areMenusOpen)},
      {5, VOXMIRA_AT(surfaceGlobalOpacity)},
      {6, VOXMIRA_AT(userEmotions)},
      // Each slot's double and bool, without the entry's unused bytes.
      {7, offsetof(GlobalState, confettiBuffer), 9, 32, 16},
      {8, VOXMIRA_AT(isRoomOn)},
      {8, VOXMIRA_AT(skyboxID)},
      {9, VOXMIRA_AT(narrationState)},
      {9, VOXMIRA_AT(inactiveUsers)},
      {10, VOXMIRA_AT(mutedUsers)},
      {10, VOXMIRA_AT(partyMode)},
      {11, VOXMIRA_AT(roiLocked)},
      {11, VOXMIRA_AT(narrationMenuState)},
      {11, VOXMIRA_AT(narrationMenuTransform)},
      {12, VOXMIRA_AT(narrationViewerPosition)},
      {12, VOXMIRA_AT(narrationViewerLookDirection)},
      {13, VOXMIRA_AT(roomBrightness)},
      {13, VOXMIRA_AT(useAutoBrightness)},
      {14, VOXMIRA_AT(mvdTransformation)},
      {14, VOXMIRA_AT(mvdAxisIndex)},
      {15, VOXMIRA_AT(areLeftRadialMenusOpen)},
      {15, VOXMIRA_AT(areRightRadialMenusOpen)},
      {15, VOXMIRA_AT(overlapMasks)},
      {16, VOXMIRA_AT(cutMeshes)},
      {16, VOXMIRA_AT(meshCutDistance)},
      {17, VOXMIRA_AT(timepointID)},
      {17, VOXMIRA_AT(attachedTimepointID)},
      {17, VOXMIRA_AT(isMoviePlaying)},
      {17, VOXMIRA_AT(isAttachedMoviePlaying)},
      {17, VOXMIRA_AT(frameHz)},
      {17, VOXMIRA_AT(attachedFrameHz)},
      {18, VOXMIRA_AT(multiTrackingHash)},
      {19, VOXMIRA_AT(furnitureSettingID)},
      {20, VOXMIRA_AT(chairCount)},
      {21, VOXMIRA_AT(userAvatarVersions)},
      {22, VOXMIRA_AT(isMirrorModeEnabled)},
      {23, VOXMIRA_AT(userAudioBufferMeans)},
      {24, VOXMIRA_AT(rayCasterTransform)},
      {24, VOXMIRA_AT(isRayCasterSaved)},
      {25, VOXMIRA_AT(droneCameraTransform)},
      {26, VOXMIRA_AT(mvdSource)},
      {27, VOXMIRA_AT(leftRadialMenuSelection)},
      {27, VOXMIRA_AT(rightRadialMenuSelection)},
      {27, VOXMIRA_AT(isShowingMasks)},
      {27, VOXMIRA_AT(spinData)},
      {28, VOXMIRA_AT(cutplaneAngleOffset)},
      {28, VOXMIRA_AT(hardwareType)},
      {29, VOXMIRA_AT(menuPanelVisibility)},
      {30, VOXMIRA_AT(isPassthroughModeEnabled)},
  };
  return fields;
}
#undef VOXMIRA_AT

// The primitives' messages for a short read or a failed write of raw bytes.
constexpr int k_readByteLine = 175;
constexpr int k_writeByteLine = 62;

VF::FileHandle NewMemoryFile() { return VF::FileHandle(new VF::MemoryFileAppenable(), VF::Path()); }

// Builds a new file on each call instead of clearing an old one, so handles still held on a former
// block keep their content.
VF::FileHandle ZeroFile(std::size_t size) {
  VF::FileHandle file = NewMemoryFile();
  const std::vector<char> zeros(size, 0);
  if (!file.Write(zeros.data(), zeros.size())) throw std::runtime_error("Out of memory resetting a WorldState");
  return file;
}

}  // namespace

// The blocks are shared through their handles, while the name and the two flags are separate
// copies that can differ afterwards. A later reset or a new image replaces the handle in one
// object only and ends that sharing.
WorldState& WorldState::operator=(const WorldState& other) {
  if (this == &other) return *this;
  m_global = other.m_global;
  m_audio = other.m_audio;
  m_supplementalImageName = other.m_supplementalImageName;
  m_supplementalImage = other.m_supplementalImage;
  m_stateBuffer = other.m_stateBuffer;
  m_changed = other.m_changed;
  m_hasSnapshot = other.m_hasSnapshot;
  return *this;
}

void WorldState::Reset() {
  ShellTrace::Add("WorldState::Reset");
  m_hasSnapshot = false;
  m_recordedViewerMatrix = glm::mat4(1.0f);
  // The block has to exist before the setters below run, since they drop their writes without one.
  // Whatever they don't set stays zero.
  m_global = ZeroFile(k_globalStateSize);
  SetProjectTransformation(MainProjectMarker());
  SetAttachedProjectTransformation(MainProjectMarker());
  SetShaderVariant(-1);
  SetShaderRenderID(-1);
  SetColorMatrix(glm::ivec4(-1));
  SetColorPalette(-1);
  SetAttachedShaderVariant(-1);
  SetAttachedShaderRenderID(-1);
  SetAttachedColorMatrix(glm::ivec4(-1));
  SetAttachedColorPalette(-1);
  // Left at zero, this would make the codec skip every row and write nothing of the block.
  SetLayoutVersion(k_layoutVersion);
  SetUserColors(0, 0xFFDDDDDDu);
  SetIsRoomOn(true);
  SetSkyboxID(-1);
  SetRoomBrightness(1.0f);
  SetUseAutoBrightness(true);
  SetIsShowingMasks(60);
  SetDroneCameraTransform(glm::mat4(1.0f));
  for (int slot = 0; slot < k_userSlots; ++slot) SetHardwareType(slot, 6);

  // 32 records of 2720 bytes plus 4 make 87044 bytes.
  m_audio = ZeroFile(k_audioTableSize);
  m_stateBuffer = StateBuffer();
  m_supplementalImageName.clear();
  m_supplementalImage = NewMemoryFile();
  m_changed = false;
}

std::string WorldState::GetMultiTrackingHash() const {
  const std::array<char, 65> bytes = GetMultiTrackingHashBytes();
  // The bound stops at 64 even if none of the 65 bytes is zero; "abc" followed by zeros gives 3.
  std::size_t length = 0;
  while (length + 1 < bytes.size() && bytes[length] != '\0') ++length;
  return std::string(bytes.data(), length);
}

void WorldState::SetMultiTrackingHash(const std::string& hash) {
  // The zeros here supply the terminator, as std::string::copy adds none. A shorter hash leaves no
  // remains of the previous one.
  std::array<char, 65> bytes{};
  hash.copy(bytes.data(), bytes.size() - 1);
  SetMultiTrackingHashBytes(bytes);
}

std::array<char, 65> WorldState::GetMultiTrackingHashBytes() const {
  return Load<std::array<char, 65>>(offsetof(GlobalState, multiTrackingHash));
}

void WorldState::SetMultiTrackingHashBytes(const std::array<char, 65>& bytes) {
  Store(offsetof(GlobalState, multiTrackingHash), bytes);
}

void WorldState::Write(VF::FileHandle& stream) const {
  if (!m_global.Valid()) throw std::runtime_error("Cannot write a WorldState that was never reset");
  VFSerialisation::Write(stream, *reinterpret_cast<const GlobalState*>(m_global.GetPointerConst()));
  m_stateBuffer.WriteTo(stream);
  // A state read from an older form keeps that form's version, so writing it again gives the older
  // layout, without an image even if one is set. The reader tests the same threshold; the two must
  // change together.
  if (GetLayoutVersion() <= 30) return;
  VFSerialisation::WriteString(stream, m_supplementalImageName);
  // A missing image is written as length 0, so the reader always finds a length after the name.
  const std::size_t size = m_supplementalImage.Valid() ? m_supplementalImage.GetSize() : 0;
  VFSerialisation::WriteUInt64(stream, size);
  if (size != 0 && !stream.Write(m_supplementalImage.GetPointerConst(), size)) {
    VFSerialisation::ThrowIOError("WriteByte", k_writeByteLine);
  }
}

void WorldState::Read(const VF::FileHandle& stream) {
  // Groups that an older form lacks keep these defaults: after a version 12 form, room brightness
  // is still 1.0 and every hardware type 6.
  Reset();
  try {
    VFSerialisation::Read(stream, *reinterpret_cast<GlobalState*>(m_global.GetPointer()));
    // The refusal comes back as text, with an empty string meaning success.
    const std::string refused = m_stateBuffer.ReadFrom(stream);
    if (!refused.empty()) throw std::runtime_error("Cannot read this WorldState: " + refused);
    // This is already the stored version, which the codec has put in place of the reset's 31.
    if (GetLayoutVersion() > 30) {
      std::string name;
      VFSerialisation::ReadString(stream, name);
      std::uint64_t size = 0;
      VFSerialisation::ReadUInt64(stream, size);
      // Checked before the allocation below, so a damaged length can't request a huge buffer. The
      // second test compares the full 64-bit value.
      if (!stream.CanHold(static_cast<std::size_t>(size)) || size > stream.BytesRemaining()) {
        throw std::runtime_error("Cannot read this WorldState: its supplemental image of " + std::to_string(size) +
                                 " bytes runs past the end of the stream");
      }
      auto* image = new VF::MemoryFileAppenable(static_cast<std::size_t>(size));
      VF::FileHandle file(image, VF::Path());
      if (size != 0 && !stream.Read(image->GetPointer(), static_cast<std::size_t>(size))) {
        VFSerialisation::ThrowIOError("ReadByte", k_readByteLine);
      }
      m_supplementalImageName = std::move(name);
      m_supplementalImage = file;
    }
    // Reached only when every part was read. The changed flag stays clear from the reset; raising
    // it is left to the caller.
    m_hasSnapshot = true;
  } catch (...) {
    // Discards a half-read block, then passes the same exception on. The content held before the
    // call is lost either way.
    Reset();
    throw;
  }
}

}  // namespace StateSync

namespace VFSerialisation {

void Codec<StateSync::GlobalState>::Write(WriteContext& context, const StateSync::GlobalState& value) {
  const char* block = reinterpret_cast<const char*>(&value);
  // The version comes from the block being written, not from the constant: at 14, the rows up to
  // the MVD axis index are written and the rest skipped.
  const int version = StateSync::LoadField<std::int32_t>(block, offsetof(StateSync::GlobalState, layoutVersion));
  for (const StateSync::StoredField& field : StateSync::StoredFields()) {
    if (version < field.version) continue;
    for (std::size_t i = 0; i < field.count; ++i) {
      if (!context.file.Write(block + field.offset + i * field.stride, field.size)) {
        ThrowIOError("WriteByte", StateSync::k_writeByteLine);
      }
    }
  }
}

void Codec<StateSync::GlobalState>::Read(const VF::FileHandle& file, StateSync::GlobalState& value) {
  char* block = reinterpret_cast<char*>(&value);
  for (const StateSync::StoredField& field : StateSync::StoredFields()) {
    // The version read with the first group decides the later ones.
    const int version = StateSync::LoadField<std::int32_t>(block, offsetof(StateSync::GlobalState, layoutVersion));
    // Group 1 is read unconditionally, because until its last row arrives the block still holds
    // the version from before the read. With a stored 5, surface opacity is read and user emotions
    // are skipped.
    if (field.version > 1 && version < field.version) continue;
    for (std::size_t i = 0; i < field.count; ++i) {
      // A short read throws with the earlier rows already overwritten; the world state's read
      // answers that with a reset. In the confetti row the 7 unused bytes of each entry are left
      // as they were.
      if (!file.Read(block + field.offset + i * field.stride, field.size)) {
        ThrowIOError("ReadByte", StateSync::k_readByteLine);
      }
    }
  }
}

}  // namespace VFSerialisation

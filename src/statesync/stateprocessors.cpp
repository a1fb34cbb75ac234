// One processor per state type. The types fall into a few families (a
// value at a fixed place of the global block, a slot's entry of a per-slot
// table, a bit per slot, a whole section, a slot's entry of a section's
// list, a record appended to a section); each family is a template whose
// first parameter is the type's id, so that every type has its own class.
//
// Every processor decodes its whole payload through the checked
// serialisation primitives before it writes: a payload cut short throws
// and leaves the state as it was. A slot outside 0-31 (compared unsigned)
// writes nothing, and the payload is consumed all the same.
#include "statesync/stateprocessors.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <iterator>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include <glm/mat2x3.hpp>
#include <glm/mat4x4.hpp>
#include <glm/vec3.hpp>
#include <glm/vec4.hpp>

#include "foundation/countingpointmanager/vfserialisationcountingpoint.h"
#include "foundation/decoratortoolmanager/vfserialisationdecorator.h"
#include "foundation/drawingmanager/vfserialisationdrawing.h"
#include "foundation/labelmanager/vfserialisationlabel.h"
#include "foundation/measuringtoolmanager/vfserialisationmeasuring.h"
#include "foundation/oniontrackingmanager/vfserialisationoniontracking.h"
#include "foundation/voxels/masks/vfserialisationmaskstroke.h"
#include "statesync/globalstate.h"
#include "statesync/statebuffer.h"
#include "statesync/worldstate.h"
#include "vfframework/vffilesystem/memorystream.h"
#include "vfframework/vfserialisation.h"
#include "vfframework/vfserialisationraster.h"
#include "vrwidgets/vfserialisationwhiteboard.h"

namespace StateSync {
namespace {

using Types = IStateProcessor::Types;
using Strings = std::vector<std::string>;

constexpr int k_slots = WorldState::k_userSlots;
// The byte reader's message for raw bytes that the stream does not hold.
constexpr int k_readByteLine = 175;
// An audio record: the samples, 4 unused bytes, the time stamp.
constexpr std::size_t k_sampleBytes = 2708;
constexpr std::size_t k_timeStampAt = 2712;
constexpr std::size_t k_multiTrackingHashBytes = sizeof(GlobalState::multiTrackingHash);

// The two corners of the region box: six floats, as two columns of three.
using Corners = glm::mat2x3;
static_assert(sizeof(Corners) == sizeof(GlobalState::roi));

bool InSlots(std::int32_t slot) { return static_cast<std::uint32_t>(slot) < static_cast<std::uint32_t>(k_slots); }

template <typename T>
T Decode(const VF::FileHandle& stream) {
  T value{};
  VFSerialisation::Read(stream, value);
  return value;
}

// Bytes that the stream must hold before they are taken; a count beyond
// them fails as the byte read would.
void RequireBytes(const VF::FileHandle& stream, std::uint64_t count) {
  if (count > stream.BytesRemaining()) {
    stream.Seek(stream.GetSize());
    VFSerialisation::ThrowIOError("ReadByte", k_readByteLine);
  }
}

template <typename T>
void Store(WorldState* state, std::size_t offset, const T& value) {
  if (char* block = state->GetWritableGlobalStateBytes()) StoreField(block, offset, value);
}

// A slot's list of a section (32 entries), for one entry to be replaced. A
// list that a peer's state delivered shorter gets the missing entries, so
// that every slot has one.
template <typename T>
std::vector<T> SlotList(const WorldState* state, int section) {
  std::vector<T> list;
  state->GetStateBuffer().Get(section, list);
  if (list.size() < static_cast<std::size_t>(k_slots)) list.resize(static_cast<std::size_t>(k_slots));
  return list;
}

// ---- Values at fixed places of the global block -----------------------------

template <Types Id, class Base, typename T, std::size_t Offset>
class FieldProcessor final : public Base {
 public:
  void UpdateState(WorldState* state, const VF::FileHandle& stream) const override {
    const T value = Decode<T>(stream);
    Store(state, Offset, value);
  }
};

// A transform of all zeros is what a sender without a project sends: it
// keeps the one in place.
template <Types Id, std::size_t Offset>
class ProjectMatrixProcessor final : public IStateProcessorGlobal {
 public:
  void UpdateState(WorldState* state, const VF::FileHandle& stream) const override {
    const glm::mat4 matrix = Decode<glm::mat4>(stream);
    bool allZero = true;
    for (int c = 0; c < 4; ++c) {
      for (int r = 0; r < 4; ++r) allZero = allZero && matrix[c][r] == 0.0f;
    }
    if (!allZero) Store(state, Offset, matrix);
  }
};

// Senders send all 10 planes; a shorter list sets the planes it has and
// leaves the others, a longer one sets the first 10.
template <Types Id>
class CutplanesProcessor final : public IStateProcessorGlobal {
 public:
  void UpdateState(WorldState* state, const VF::FileHandle& stream) const override {
    const std::vector<glm::vec4> planes = Decode<std::vector<glm::vec4>>(stream);
    constexpr std::size_t k_planes = 10;
    for (std::size_t i = 0; i < std::min(planes.size(), k_planes); ++i) {
      Store(state, offsetof(GlobalState, cutplanes) + i * sizeof(glm::vec4), planes[i]);
    }
  }
};

template <Types Id>
class MultiTrackingHashProcessor final : public IStateProcessorGlobal {
 public:
  void UpdateState(WorldState* state, const VF::FileHandle& stream) const override {
    std::array<char, k_multiTrackingHashBytes> bytes{};
    for (char& byte : bytes) VFSerialisation::ReadByte(stream, byte);
    state->SetMultiTrackingHashBytes(bytes);
  }
};

// ---- Per-slot tables and bits ------------------------------------------------

template <Types Id, typename T, std::size_t Table>
class SlotFieldProcessor final : public IStateProcessorUser {
 public:
  void UpdateState(WorldState* state, const VF::FileHandle& stream) const override {
    const std::int32_t slot = Decode<std::int32_t>(stream);
    const T value = Decode<T>(stream);
    if (InSlots(slot)) Store(state, Table + static_cast<std::size_t>(slot) * sizeof(T), value);
  }
};

template <Types Id>
class HandleTransformsProcessor final : public IStateProcessorUser {
 public:
  void UpdateState(WorldState* state, const VF::FileHandle& stream) const override {
    const std::int32_t slot = Decode<std::int32_t>(stream);
    const glm::mat4 first = Decode<glm::mat4>(stream);
    const glm::mat4 second = Decode<glm::mat4>(stream);
    if (!InSlots(slot)) return;
    state->SetFirstHandleTransform(slot, first);
    state->SetSecondHandleTransform(slot, second);
  }
};

template <Types Id>
class ConfettiProcessor final : public IStateProcessorUser {
 public:
  void UpdateState(WorldState* state, const VF::FileHandle& stream) const override {
    const std::int32_t slot = Decode<std::int32_t>(stream);
    const double time = Decode<double>(stream);
    const bool on = Decode<bool>(stream);
    if (InSlots(slot)) state->SetConfetti(slot, time, on);
  }
};

// Bit (slot mod 32) of a mask: any slot names a bit, so nothing is out of
// range here.
template <Types Id, std::size_t Offset>
class SlotBitProcessor final : public IStateProcessorUser {
 public:
  void UpdateState(WorldState* state, const VF::FileHandle& stream) const override {
    const std::int32_t slot = Decode<std::int32_t>(stream);
    const bool set = Decode<bool>(stream);
    char* block = state->GetWritableGlobalStateBytes();
    if (block == nullptr) return;
    const std::uint32_t bit = 1u << (static_cast<std::uint32_t>(slot) & 31u);
    const std::uint32_t mask = LoadField<std::uint32_t>(block, Offset);
    StoreField<std::uint32_t>(block, Offset, set ? (mask | bit) : (mask & ~bit));
  }
};

// The user's voice of one frame. Senders send 2708 sample bytes, what a
// record holds; more are consumed and not kept (they would run into the
// next slot's record), and fewer leave the rest of the samples silent.
template <Types Id>
class UserAudioBufferProcessor final : public IStateProcessorUser {
 public:
  void UpdateState(WorldState* state, const VF::FileHandle& stream) const override {
    const std::int32_t slot = Decode<std::int32_t>(stream);
    const double time = Decode<double>(stream);
    const std::uint32_t count = Decode<std::uint32_t>(stream);
    RequireBytes(stream, count);
    std::array<char, k_sampleBytes> samples{};
    const std::size_t kept = std::min<std::size_t>(count, k_sampleBytes);
    if (kept != 0 && !stream.Read(samples.data(), kept)) VFSerialisation::ThrowIOError("ReadByte", k_readByteLine);
    stream.Seek(stream.Tell() + (count - kept));
    char* table = state->GetWritableAudioTable();
    if (!InSlots(slot) || table == nullptr) return;
    char* record = table + static_cast<std::size_t>(slot) * WorldState::k_audioRecordSize;
    std::memcpy(record, samples.data(), samples.size());
    std::memcpy(record + k_timeStampAt, &time, sizeof(time));
  }
};

// ---- Sections of the state buffer --------------------------------------------

template <Types Id, typename T, int Section>
class SectionProcessor final : public IStateProcessorGlobal {
 public:
  void UpdateState(WorldState* state, const VF::FileHandle& stream) const override {
    const T value = Decode<T>(stream);
    state->GetStateBuffer().Set(Section, value);
  }
};

template <Types Id, int Section>
class SlotTextProcessor final : public IStateProcessorUser {
 public:
  void UpdateState(WorldState* state, const VF::FileHandle& stream) const override {
    const std::int32_t slot = Decode<std::int32_t>(stream);
    std::string text = Decode<std::string>(stream);
    if (!InSlots(slot)) return;
    Strings list = SlotList<std::string>(state, Section);
    list[static_cast<std::size_t>(slot)] = std::move(text);
    state->GetStateBuffer().Set(Section, list);
  }
};

// The tool of each hand: two lists.
template <Types Id>
class ToolNamesProcessor final : public IStateProcessorUser {
 public:
  void UpdateState(WorldState* state, const VF::FileHandle& stream) const override {
    const std::int32_t slot = Decode<std::int32_t>(stream);
    std::string first = Decode<std::string>(stream);
    std::string second = Decode<std::string>(stream);
    if (!InSlots(slot)) return;
    const auto index = static_cast<std::size_t>(slot);
    Strings firsts = SlotList<std::string>(state, StateBuffer::k_firstToolNamesSection);
    Strings seconds = SlotList<std::string>(state, StateBuffer::k_secondToolNamesSection);
    firsts[index] = std::move(first);
    seconds[index] = std::move(second);
    state->GetStateBuffer().Set(StateBuffer::k_firstToolNamesSection, firsts);
    state->GetStateBuffer().Set(StateBuffer::k_secondToolNamesSection, seconds);
  }
};

// A room type whose payload still names the painting user's slot.
template <Types Id>
class DrawingPointsProcessor final : public IStateProcessorGlobal {
 public:
  void UpdateState(WorldState* state, const VF::FileHandle& stream) const override {
    const std::int32_t slot = Decode<std::int32_t>(stream);
    const DrawingManager::DrawingNode node = Decode<DrawingManager::DrawingNode>(stream);
    if (!InSlots(slot)) return;
    std::vector<DrawingManager::DrawingNode> nodes =
        SlotList<DrawingManager::DrawingNode>(state, StateBuffer::k_drawingPointsSection);
    nodes[static_cast<std::size_t>(slot)] = node;
    state->GetStateBuffer().Set(StateBuffer::k_drawingPointsSection, nodes);
  }
};

// The strokes of the current tick, in arrival order (the server empties
// the section after each tick).
template <Types Id, typename T, int Section>
class AppendProcessor final : public IStateProcessorGlobal {
 public:
  void UpdateState(WorldState* state, const VF::FileHandle& stream) const override {
    T record = Decode<T>(stream);
    std::vector<T> list;
    state->GetStateBuffer().Get(Section, list);
    list.push_back(std::move(record));
    state->GetStateBuffer().Set(Section, list);
  }
};

// A mesh moved on its own: the identity (exactly) puts it back with its
// set, so its entry goes.
template <Types Id>
class IndependentMeshTransformsProcessor final : public IStateProcessorGlobal {
 public:
  void UpdateState(WorldState* state, const VF::FileHandle& stream) const override {
    std::string name = Decode<std::string>(stream);
    const glm::mat4 matrix = Decode<glm::mat4>(stream);
    std::map<std::string, glm::mat4> transforms;
    state->GetStateBuffer().Get(StateBuffer::k_independentMeshTransformsSection, transforms);
    bool identity = true;
    for (int c = 0; c < 4; ++c) {
      for (int r = 0; r < 4; ++r) identity = identity && matrix[c][r] == (c == r ? 1.0f : 0.0f);
    }
    if (identity) {
      transforms.erase(name);
    } else {
      transforms[std::move(name)] = matrix;
    }
    state->GetStateBuffer().Set(StateBuffer::k_independentMeshTransformsSection, transforms);
  }
};

// The picture of the room's display: its name and the bytes of its file.
template <Types Id>
class SupplementalImageProcessor final : public IStateProcessorGlobal {
 public:
  void UpdateState(WorldState* state, const VF::FileHandle& stream) const override {
    std::string name = Decode<std::string>(stream);
    const std::uint64_t size = Decode<std::uint64_t>(stream);
    RequireBytes(stream, size);
    auto* image = new VF::MemoryFileAppenable(static_cast<std::size_t>(size));
    const VF::FileHandle file(image, VF::Path());
    if (size != 0 && !stream.Read(image->GetPointer(), static_cast<std::size_t>(size))) {
      VFSerialisation::ThrowIOError("ReadByte", k_readByteLine);
    }
    state->SetSupplementalImage(name, file);
  }
};

template <class P>
std::unique_ptr<IStateProcessor> Make() {
  return std::make_unique<P>();
}

}  // namespace

#define VOXMIRA_FIELD(Name, T, member) \
  {Types::Name, #Name, Make<FieldProcessor<Types::Name, IStateProcessorGlobal, T, offsetof(GlobalState, member)>>()}
#define VOXMIRA_USER_FIELD(Name, T, member) \
  {Types::Name, #Name, Make<FieldProcessor<Types::Name, IStateProcessorUser, T, offsetof(GlobalState, member)>>()}
#define VOXMIRA_SLOT(Name, T, member) \
  {Types::Name, #Name, Make<SlotFieldProcessor<Types::Name, T, offsetof(GlobalState, member)>>()}
#define VOXMIRA_BIT(Name, member) \
  {Types::Name, #Name, Make<SlotBitProcessor<Types::Name, offsetof(GlobalState, member)>>()}
#define VOXMIRA_SECTION(Name, T, section) {Types::Name, #Name, Make<SectionProcessor<Types::Name, T, section>>()}
#define VOXMIRA_SLOT_TEXT(Name, section) {Types::Name, #Name, Make<SlotTextProcessor<Types::Name, section>>()}
#define VOXMIRA_APPEND(Name, T, section) {Types::Name, #Name, Make<AppendProcessor<Types::Name, T, section>>()}
#define VOXMIRA_OWN(Name, Processor) {Types::Name, #Name, Make<Processor<Types::Name>>()}

std::vector<ProcessorEntry> MakeStateProcessors() {
  using SB = StateBuffer;
  using Texels = std::vector<std::pair<std::uint16_t, std::uint32_t>>;
  using IntMap = std::map<int, int>;
  using OpacityMap = std::map<std::string, float>;
  using ColorCurve = std::vector<std::pair<float, glm::vec3>>;
  using OpacityCurve = std::vector<std::pair<float, float>>;
  using SeriesMap = std::map<int, OnionTrackingManager::OnionPointSeries>;
  ProcessorEntry entries[] = {
      {Types::ProjectTransformation, "ProjectTransformation",
       Make<ProjectMatrixProcessor<Types::ProjectTransformation, offsetof(GlobalState, projectTransformation)>>()},
      {Types::AttachedProjectTransformation, "AttachedProjectTransformation",
       Make<ProjectMatrixProcessor<Types::AttachedProjectTransformation,
                                   offsetof(GlobalState, attachedProjectTransformation)>>()},
      VOXMIRA_SECTION(OpenedProject, std::string, SB::k_openedProjectSection),
      VOXMIRA_SECTION(AttachedProject, std::string, SB::k_attachedProjectSection),
      VOXMIRA_OWN(Cutplanes, CutplanesProcessor),
      VOXMIRA_SLOT(HeadTransform, glm::mat4, headTransform),
      VOXMIRA_OWN(HandleTransforms, HandleTransformsProcessor),
      VOXMIRA_OWN(ToolNames, ToolNamesProcessor),
      VOXMIRA_SLOT_TEXT(UserGeometry, SB::k_userGeometrySection),
      VOXMIRA_OWN(UserAudioBuffer, UserAudioBufferProcessor),
      VOXMIRA_FIELD(CountingPointUniqueID, std::int32_t, countingPointUniqueID),
      VOXMIRA_FIELD(ROI, Corners, roi),
      VOXMIRA_FIELD(ShaderVariant, std::int32_t, shaderVariant),
      VOXMIRA_SECTION(ShaderUniforms, std::string, SB::k_shaderUniformsSection),
      VOXMIRA_FIELD(ShaderRenderID, std::int32_t, shaderRenderID),
      VOXMIRA_FIELD(ColorMatrix, glm::ivec4, colorMatrix),
      VOXMIRA_FIELD(ColorPalette, std::int32_t, colorPalette),
      VOXMIRA_SECTION(PaletteHash, std::string, SB::k_paletteHashSection),
      VOXMIRA_FIELD(AttachedShaderVariant, std::int32_t, attachedShaderVariant),
      VOXMIRA_SECTION(AttachedShaderUniforms, std::string, SB::k_attachedShaderUniformsSection),
      VOXMIRA_FIELD(AttachedShaderRenderID, std::int32_t, attachedShaderRenderID),
      VOXMIRA_FIELD(AttachedColorMatrix, glm::ivec4, attachedColorMatrix),
      VOXMIRA_FIELD(AttachedColorPalette, std::int32_t, attachedColorPalette),
      VOXMIRA_SECTION(AttachedPaletteHash, std::string, SB::k_attachedPaletteHashSection),
      VOXMIRA_SECTION(PaletteRaster, Raster, SB::k_paletteRasterSection),
      VOXMIRA_SECTION(AttachedPaletteRaster, Raster, SB::k_attachedPaletteRasterSection),
      VOXMIRA_SECTION(CountingPoints, std::vector<CountingPointManager::ColorPoint>, SB::k_countingPointsSection),
      VOXMIRA_SECTION(CountingPointColorMap, IntMap, SB::k_countingColorMapSection),
      VOXMIRA_SECTION(ArrowDecorations, std::vector<DecoratorToolManager::Arrow>, SB::k_arrowDecorationsSection),
      VOXMIRA_SECTION(BoxDecorations, std::vector<DecoratorToolManager::Box>, SB::k_boxDecorationsSection),
      VOXMIRA_SLOT_TEXT(UserNames, SB::k_userNamesSection),
      VOXMIRA_SLOT_TEXT(UserAffiliations, SB::k_userAffiliationsSection),
      VOXMIRA_SLOT(UserColors, std::uint32_t, userColors),
      VOXMIRA_FIELD(MeshTransformation, glm::mat4, meshTransformation),
      VOXMIRA_FIELD(AttachedMeshTransformation, glm::mat4, attachedMeshTransformation),
      VOXMIRA_APPEND(WhiteboardStrokes, WhiteboardStroke, SB::k_whiteboardStrokesSection),
      VOXMIRA_FIELD(ShouldClearWhiteboard, bool, shouldClearWhiteboard),
      // A user's type whose payload is the whole mask of open menus.
      VOXMIRA_USER_FIELD(AreMenusOpen, std::uint32_t, areMenusOpen),
      VOXMIRA_OWN(SupplementalImage, SupplementalImageProcessor),
      VOXMIRA_SECTION(AngleMeasurements, std::vector<MeasuringToolManager::AngleAnchor>,
                      SB::k_angleMeasurementsSection),
      VOXMIRA_SECTION(LengthMeasurements, std::vector<std::vector<MeasuringToolManager::Anchor>>,
                      SB::k_lengthMeasurementsSection),
      VOXMIRA_SECTION(Labels, std::vector<LabelManager::PlacedLabelInfo>, SB::k_labelsSection),
      VOXMIRA_SECTION(SelectedMesh, std::string, SB::k_selectedMeshSection),
      VOXMIRA_SECTION(SurfaceTagOpacities, OpacityMap, SB::k_surfaceTagOpacitiesSection),
      VOXMIRA_FIELD(SurfaceGlobalOpacity, float, surfaceGlobalOpacity),
      VOXMIRA_SECTION(TransferFunctionColors, ColorCurve,
                      SB::k_transferFunctionColorsSection),
      VOXMIRA_SECTION(TransferFunctionOpacity, OpacityCurve,
                      SB::k_transferFunctionOpacitySection),
      VOXMIRA_SLOT(UserEmotions, std::uint8_t, userEmotions),
      VOXMIRA_OWN(ConfettiBuffer, ConfettiProcessor),
      VOXMIRA_FIELD(IsRoomOn, bool, isRoomOn),
      VOXMIRA_FIELD(FurnitureSettingID, std::uint8_t, furnitureSettingID),
      VOXMIRA_FIELD(ChairCount, std::uint8_t, chairCount),
      VOXMIRA_FIELD(SkyboxID, std::int32_t, skyboxID),
      VOXMIRA_FIELD(NarrationState, std::uint8_t, narrationState),
      VOXMIRA_FIELD(NarrationMenuState, std::uint16_t, narrationMenuState),
      VOXMIRA_FIELD(NarrationMenuTransform, glm::mat4, narrationMenuTransform),
      VOXMIRA_SLOT(InactiveUsers, bool, inactiveUsers),
      VOXMIRA_BIT(MutedUsers, mutedUsers),
      // A user's type without a slot.
      VOXMIRA_USER_FIELD(PartyMode, double, partyMode),
      VOXMIRA_FIELD(RoiLocked, bool, roiLocked),
      VOXMIRA_FIELD(RoomBrightness, float, roomBrightness),
      VOXMIRA_FIELD(UseAutoBrightness, bool, useAutoBrightness),
      VOXMIRA_APPEND(MaskStrokes, MaskStroke, SB::k_maskStrokesSection),
      VOXMIRA_OWN(IndependentMeshTransforms, IndependentMeshTransformsProcessor),
      VOXMIRA_FIELD(NarrationViewerPosition, glm::vec3, narrationViewerPosition),
      VOXMIRA_FIELD(NarrationViewerLookDirection, glm::vec3, narrationViewerLookDirection),
      VOXMIRA_FIELD(MVDTransformation, glm::mat4, mvdTransformation),
      VOXMIRA_FIELD(MVDAxisIndex, glm::ivec4, mvdAxisIndex),
      VOXMIRA_FIELD(MVDSource, std::uint8_t, mvdSource),
      VOXMIRA_BIT(AreLeftRadialMenusOpen, areLeftRadialMenusOpen),
      VOXMIRA_BIT(AreRightRadialMenusOpen, areRightRadialMenusOpen),
      VOXMIRA_SLOT(RightRadialMenuSelection, std::uint8_t, rightRadialMenuSelection),
      VOXMIRA_SLOT(LeftRadialMenuSelection, std::uint8_t, leftRadialMenuSelection),
      VOXMIRA_FIELD(OverlapMasks, bool, overlapMasks),
      VOXMIRA_FIELD(CutMeshes, bool, cutMeshes),
      VOXMIRA_FIELD(MeshCutDistance, float, meshCutDistance),
      VOXMIRA_FIELD(TimepointID, std::uint32_t, timepointID),
      VOXMIRA_FIELD(AttachedTimepointID, std::uint32_t, attachedTimepointID),
      VOXMIRA_FIELD(IsMoviePlaying, bool, isMoviePlaying),
      VOXMIRA_FIELD(IsAttachedMoviePlaying, bool, isAttachedMoviePlaying),
      VOXMIRA_FIELD(FrameHz, std::uint8_t, frameHz),
      VOXMIRA_FIELD(AttachedFrameHz, std::uint8_t, attachedFrameHz),
      VOXMIRA_SECTION(MultiTrackingSeries, SeriesMap,
                      SB::k_multiTrackingSeriesSection),
      VOXMIRA_OWN(MultiTrackingHash, MultiTrackingHashProcessor),
      VOXMIRA_SLOT(UserAvatarVersions, std::uint8_t, userAvatarVersions),
      VOXMIRA_SLOT_TEXT(UserAvatarURLs, SB::k_userAvatarURLsSection),
      VOXMIRA_OWN(DrawingPoints, DrawingPointsProcessor),
      VOXMIRA_FIELD(IsMirrorModeEnabled, bool, isMirrorModeEnabled),
      VOXMIRA_SLOT(UserAudioBufferMeans, std::int32_t, userAudioBufferMeans),
      VOXMIRA_FIELD(RayCasterTransform, glm::mat4, rayCasterTransform),
      VOXMIRA_FIELD(IsRayCasterSaved, bool, isRayCasterSaved),
      VOXMIRA_FIELD(DroneCameraTransform, glm::mat4, droneCameraTransform),
      VOXMIRA_FIELD(IsShowingMasks, std::int32_t, isShowingMasks),
      // The last section: its list is written at its start, nothing behind
      // it moves.
      VOXMIRA_SECTION(MaskIdTexelPairs, Texels, SB::k_maskIdTexelPairsSection),
      VOXMIRA_FIELD(SpinData, bool, spinData),
      VOXMIRA_SLOT(CutplaneAngleOffset, float, cutplaneAngleOffset),
      VOXMIRA_SLOT(HardwareType, std::uint8_t, hardwareType),
      VOXMIRA_FIELD(UseHighestTagOpacity, bool, useHighestTagOpacity),
      VOXMIRA_FIELD(MenuPanelVisibility, std::uint32_t, menuPanelVisibility),
      VOXMIRA_FIELD(IsPassthroughModeEnabled, bool, isPassthroughModeEnabled),
  };
  std::vector<ProcessorEntry> list;
  list.reserve(std::size(entries));
  for (ProcessorEntry& entry : entries) list.push_back(std::move(entry));
  return list;
}

#undef VOXMIRA_FIELD
#undef VOXMIRA_USER_FIELD
#undef VOXMIRA_SLOT
#undef VOXMIRA_BIT
#undef VOXMIRA_SECTION
#undef VOXMIRA_SLOT_TEXT
#undef VOXMIRA_APPEND
#undef VOXMIRA_OWN

}  // namespace StateSync

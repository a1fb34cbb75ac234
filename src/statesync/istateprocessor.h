#pragma once
// What applies one update item to a world state: a state processor reads
// the payload that follows the item's uint32 state-type id from the
// stream's position and writes it into the state. Every shared change has
// a state type; a type belongs to the room or to one user, and the
// payload of a user's type starts with that user's int32 slot (except
// AreMenusOpen and PartyMode; DrawingPoints is a room type that carries a
// slot all the same).
//
// A processor decodes its whole payload before it writes anything, so an
// item cut short throws the serialisation primitive's std::runtime_error
// and leaves the state as it was. Processors hold no data.
#include <cstdint>

#include "vfframework/vffilesystem/filehandle.h"

namespace StateSync {
class WorldState;
}

class IStateProcessor {
 public:
  // Every state type's id, in the order the register builds them (the
  // order of its names text). Ids travel on the wire and in recordings.
  enum class Types : std::uint32_t {
    ProjectTransformation = 201,
    AttachedProjectTransformation = 202,
    OpenedProject = 500,
    AttachedProject = 501,
    Cutplanes = 203,
    HeadTransform = 204,
    HandleTransforms = 205,
    ToolNames = 504,
    UserGeometry = 505,
    UserAudioBuffer = 400,
    CountingPointUniqueID = 214,
    ROI = 215,
    ShaderVariant = 206,
    ShaderUniforms = 502,
    ShaderRenderID = 208,
    ColorMatrix = 210,
    ColorPalette = 212,
    PaletteHash = 522,
    AttachedShaderVariant = 207,
    AttachedShaderUniforms = 503,
    AttachedShaderRenderID = 209,
    AttachedColorMatrix = 211,
    AttachedColorPalette = 213,
    AttachedPaletteHash = 523,
    PaletteRaster = 520,
    AttachedPaletteRaster = 521,
    CountingPoints = 506,
    CountingPointColorMap = 507,
    ArrowDecorations = 508,
    BoxDecorations = 509,
    UserNames = 510,
    UserAffiliations = 511,
    UserColors = 218,
    MeshTransformation = 216,
    AttachedMeshTransformation = 217,
    WhiteboardStrokes = 512,
    ShouldClearWhiteboard = 219,
    AreMenusOpen = 220,
    SupplementalImage = 700,
    AngleMeasurements = 513,
    LengthMeasurements = 514,
    Labels = 527,
    SelectedMesh = 528,
    SurfaceTagOpacities = 515,
    SurfaceGlobalOpacity = 221,
    TransferFunctionColors = 517,
    TransferFunctionOpacity = 518,
    UserEmotions = 222,
    ConfettiBuffer = 223,
    IsRoomOn = 224,
    FurnitureSettingID = 251,
    ChairCount = 252,
    SkyboxID = 225,
    NarrationState = 226,
    NarrationMenuState = 231,
    NarrationMenuTransform = 232,
    InactiveUsers = 227,
    MutedUsers = 228,
    PartyMode = 229,
    RoiLocked = 230,
    RoomBrightness = 235,
    UseAutoBrightness = 236,
    MaskStrokes = 516,
    IndependentMeshTransforms = 519,
    NarrationViewerPosition = 233,
    NarrationViewerLookDirection = 234,
    MVDTransformation = 237,
    MVDAxisIndex = 238,
    MVDSource = 258,
    AreLeftRadialMenusOpen = 239,
    AreRightRadialMenusOpen = 240,
    RightRadialMenuSelection = 260,
    LeftRadialMenuSelection = 261,
    OverlapMasks = 241,
    CutMeshes = 242,
    MeshCutDistance = 243,
    TimepointID = 244,
    AttachedTimepointID = 245,
    IsMoviePlaying = 246,
    IsAttachedMoviePlaying = 247,
    FrameHz = 248,
    AttachedFrameHz = 249,
    MultiTrackingSeries = 524,
    MultiTrackingHash = 250,
    UserAvatarVersions = 253,
    UserAvatarURLs = 525,
    DrawingPoints = 526,
    IsMirrorModeEnabled = 262,
    UserAudioBufferMeans = 254,
    RayCasterTransform = 255,
    IsRayCasterSaved = 256,
    DroneCameraTransform = 257,
    IsShowingMasks = 259,
    MaskIdTexelPairs = 529,
    SpinData = 263,
    CutplaneAngleOffset = 264,
    HardwareType = 265,
    UseHighestTagOpacity = 266,
    MenuPanelVisibility = 267,
    IsPassthroughModeEnabled = 268,
  };
  static constexpr std::uint32_t Id(Types type) { return static_cast<std::uint32_t>(type); }

  virtual ~IStateProcessor() = default;
  // Reads one item's payload from the stream's position and writes it into
  // the state; the stream is left right after the payload.
  virtual void UpdateState(StateSync::WorldState* state, const VF::FileHandle& stream) const = 0;
  // True for a type of the room, false for one of a user.
  virtual bool IsGlobalState() const = 0;
};

class IStateProcessorGlobal : public IStateProcessor {
 public:
  bool IsGlobalState() const final { return true; }
};

class IStateProcessorUser : public IStateProcessor {
 public:
  bool IsGlobalState() const final { return false; }
};

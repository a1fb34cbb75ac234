// The one place that fills the class registry, in the catalogue classes'
// order, while the library loads and before any tool exists.
#include "toolchain/toolclassregistry.h"
#include "toolchain/toolcreator.h"
#include "toolchain/components/defaulttoolscene.h"
#include "toolchain/components/defaulttooldevices.h"
#include "toolchain/components/defaulttoolmenuaction.h"
#include "toolchain/components/defaulttoolobjectmover.h"
#include "toolchain/components/blockselectortool/blockselectortoollogic.h"
#include "toolchain/components/blockselectortool/blockselectortoolmenuhandler.h"
#include "toolchain/components/teleportcomponent.h"
#include "toolchain/components/linepointercomponent.h"
#include "toolchain/components/transformationtool/transformationtool.h"
#include "toolchain/components/cutplanetool/cutplane.h"
#include "toolchain/components/cutplanetool/cutplanetoolscene.h"
#include "toolchain/components/swctool/swctoolscene.h"
#include "toolchain/components/swctool/swctoollogic.h"
#include "toolchain/components/countingtool/countingtoolscene.h"
#include "toolchain/components/countingtool/countingtoollogic.h"
#include "toolchain/components/measuringtool/measuringtoollogic.h"
#include "toolchain/components/measuringtool/measuringtoolscene.h"
#include "toolchain/components/roitool/roitoollogic.h"
#include "toolchain/components/roitool/roitoolscene.h"
#include "toolchain/components/roitool/roitoolmenuhandler.h"
#include "toolchain/components/coordinatetool/coordinatereaderscene.h"
#include "toolchain/components/oniontrackertool/oniontrackertoollogic.h"
#include "toolchain/components/oniontrackertool/oniontrackertoolscene.h"
#include "toolchain/components/decoratortool/decoratortoolscene.h"
#include "toolchain/components/decoratortool/decoratortoollogic.h"
#include "toolchain/components/meshselectortool/meshselectortoollogic.h"
#include "toolchain/components/meshcorrectortool/meshcorrectortoollogic.h"
#include "toolchain/components/meshcorrectortool/meshcorrectortoolscene.h"
#include "toolchain/components/pointtracertool/pointtracerlogic.h"
#include "toolchain/components/pointtracertool/pointtracertoolscene.h"
#include "toolchain/components/cameratool/cameratoollogic.h"
#include "toolchain/components/cameratool/cameratoolmenuhandler.h"
#include "toolchain/components/multivariatedatatool/multivariatedatatoollogic.h"
#include "toolchain/components/multivariatedatatool/multivariatedatatoolmenuhandler.h"
#include "toolchain/components/voicerecordertool/voicerecordertoollogic.h"
#include "toolchain/components/voicerecordertool/voicerecordertoolmenuhandler.h"
#include "toolchain/components/radialmenucomponent.h"
#include "toolchain/components/multiplayertool/multiplayertoolmenuhandler.h"
#include "toolchain/components/multiplayertool/multiplayertoollogic.h"
#include "toolchain/components/swipecontrolcomponent.h"
#include "toolchain/components/labeltool/labeltoollogic.h"
#include "toolchain/components/labeltool/labeltoolmenuhandler.h"
#include "toolchain/components/keyframetool/keyframetoollogic.h"
#include "toolchain/components/keyframetool/keyframetoolscene.h"
#include "toolchain/components/keyframetool/keyframetoolmenuhandler.h"
#include "toolchain/components/proofreadtool/proofreadtoollogic.h"
#include "toolchain/components/proofreadtool/proofreadtoolscene.h"
#include "toolchain/components/meshreviewtool/meshreviewtoollogic.h"
#include "toolchain/components/meshreviewtool/meshreviewtoolscene.h"
#include "toolchain/components/meshreviewtool/meshreviewtoolmenuhandler.h"
#include "toolchain/components/dvidslicetool/dvidslicetoollogic.h"
#include "toolchain/components/dvidslicetool/dvidslicetoolscene.h"
#include "toolchain/components/dvidslicetool/dvidslicetoolmenuhandler.h"
#include "toolchain/components/dronedirectortool/dronedirectortoollogic.h"
#include "toolchain/components/dronedirectortool/dronedirectortoolscene.h"
#include "toolchain/components/dronedirectortool/dronedirectortoolmenuhandler.h"
#include "toolchain/components/raycastertool/raycastertoollogic.h"
#include "toolchain/components/raycastertool/raycastertoolmenuhandler.h"
#include "toolchain/components/narratortool/narratortoollogic.h"
#include "toolchain/components/narratortool/narratortoolmenuhandler.h"
#include "toolchain/components/swctool/swctoolmenuhandler.h"
#include "toolchain/components/transformationtool/transformationtoolmenuhandler.h"
#include "toolchain/components/transformationtool/transformationtoolscene.h"
#include "toolchain/components/cutplanetool/cutplanetoolmenuhandler.h"
#include "toolchain/components/countingtool/countingtoolmenuhandler.h"
#include "toolchain/components/measuringtool/measuringtoolmenuhandler.h"
#include "toolchain/components/coordinatetool/coordinatetoolmenuhandler.h"
#include "toolchain/components/oniontrackertool/oniontrackertoolmenuhandler.h"
#include "toolchain/components/decoratortool/decoratortoolmenuhandler.h"
#include "toolchain/components/meshselectortool/meshselectortoolmenuhandler.h"
#include "toolchain/components/meshcorrectortool/meshcorrectortoolmenuhandler.h"
#include "toolchain/components/pointtracertool/pointtracertoolmenuhandler.h"
#include "toolchain/components/drawingtool/drawingtoollogic.h"
#include "toolchain/components/drawingtool/drawingtoolmenuhandler.h"
#include "toolchain/components/movementcomponent.h"
#include "toolchain/components/controllerexercisecomponent.h"
#include "toolchain/components/meshselectortool/meshmover.h"
#include "toolchain/components/voicecontrolcomponent.h"
#include "toolchain/components/controllerexerciserecordercomponent.h"
#include "toolchain/components/exercisecreatortool/exercisecreatortoollogic.h"
#include "toolchain/components/exercisecreatortool/exercisecreatortoolmenuhandler.h"
#include "toolchain/components/autotrackingtool/autotrackingtoollogic.h"
#include "toolchain/components/autotrackingtool/autotrackingtoolmenuhandler.h"
#include "toolchain/components/autotrackingtool/autotrackingtoolscene.h"

namespace {

// A call names the class twice, as type and as text, and nothing ties the two together. The text
// alone is the key Create looks up, so a misspelt string compiles and Create then returns null for
// the right name. T must be complete here, because ToolCreatorOf<T> instantiates a create that
// calls Tool::CreateComponent<T>; the component headers above are included for that.
template <typename T>
void Add(const char* name) {
  // Creators are stateless and live as long as the process.
  ToolClassRegistry::Register(name, new ToolCreatorOf<T>());
}

// The lambda initializes a namespace-scope constant, so the registrations run during static
// initialization without anyone calling them. The bool itself carries no information; the side
// effects are what counts, and they oblige the compiler to keep the initializer. If this object
// file were taken from a static library, a linker could still drop it when nothing refers to it,
// and the registry would stay empty.
const bool k_registered = [] {
  // ToolClassRegistry makes its map on first use, so it does not matter whether that file's
  // statics were initialized before these calls. The map sorts by name: the order of the calls
  // shows in the log and would decide which creator wins for a repeated name, but lookups do not
  // otherwise depend on it.
  Add<DefaultToolScene>("DefaultToolScene");
  Add<DefaultToolDevices>("DefaultToolDevices");
  Add<DefaultToolMenuAction>("DefaultToolMenuAction");
  Add<DefaultToolObjectMover>("DefaultToolObjectMover");
  Add<BlockSelectorToolLogic>("BlockSelectorToolLogic");
  Add<BlockSelectorToolMenuHandler>("BlockSelectorToolMenuHandler");
  // Registering constructs a creator and no component, so it needs no tool. Later Create(tool,
  // "TeleportComponent") finds this entry and returns what
  // tool->CreateComponent<TeleportComponent>() makes, which the tool then owns.
  Add<TeleportComponent>("TeleportComponent");
  Add<LinePointerComponent>("LinePointerComponent");
  // This key is also the beginning of "TransformationToolMenuHandler" and
  // "TransformationToolScene" further down. Lookups compare the whole string, so the three stay
  // separate and a shortened name does not fall back to a longer one.
  Add<TransformationTool>("TransformationTool");
  // The keys follow the C++ class names and not one scheme: "CutPlane" has no role word, while
  // "CutPlaneToolScene" has one. A key composed as tool name plus "ToolLogic" finds nothing here.
  Add<CutPlane>("CutPlane");
  Add<CutPlaneToolScene>("CutPlaneToolScene");
  // Case counts in the key: "SWCToolScene" is found and "SwcToolScene" is not, since the map
  // compares strings byte by byte.
  Add<SWCToolScene>("SWCToolScene");
  Add<SWCToolLogic>("SWCToolLogic");
  Add<CountingToolScene>("CountingToolScene");
  Add<CountingToolLogic>("CountingToolLogic");
  Add<MeasuringToolLogic>("MeasuringToolLogic");
  Add<MeasuringToolScene>("MeasuringToolScene");
  Add<RoiToolLogic>("RoiToolLogic");
  Add<RoiToolScene>("RoiToolScene");
  Add<RoiToolMenuHandler>("RoiToolMenuHandler");
  Add<CoordinateReaderScene>("CoordinateReaderScene");
  Add<OnionTrackerToolLogic>("OnionTrackerToolLogic");
  Add<OnionTrackerToolScene>("OnionTrackerToolScene");
  Add<DecoratorToolScene>("DecoratorToolScene");
  Add<DecoratorToolLogic>("DecoratorToolLogic");
  Add<MeshSelectorToolLogic>("MeshSelectorToolLogic");
  Add<MeshCorrectorToolLogic>("MeshCorrectorToolLogic");
  Add<MeshCorrectorToolScene>("MeshCorrectorToolScene");
  // This key lacks the "Tool" that the scene and the menu handler of the same tool have, so a
  // catalogue that says "PointTracerToolLogic" gets null from Create.
  Add<PointTracerLogic>("PointTracerLogic");
  Add<PointTracerToolScene>("PointTracerToolScene");
  Add<CameraToolLogic>("CameraToolLogic");
  Add<CameraToolMenuHandler>("CameraToolMenuHandler");
  Add<MultivariateDataToolLogic>("MultivariateDataToolLogic");
  Add<MultivariateDataToolMenuHandler>("MultivariateDataToolMenuHandler");
  Add<VoiceRecorderToolLogic>("VoiceRecorderToolLogic");
  Add<VoiceRecorderToolMenuHandler>("VoiceRecorderToolMenuHandler");
  // Both menu classes can be held through RadialMenuComponentBase.
  // ControllerConstants::DrawTextLabel asks a tool for RadialMenuComponent first and for
  // HexaRadialMenuComponent when that gives null, so whoever registers a further kind of radial
  // menu has to look at that lookup too.
  Add<HexaRadialMenuComponent>("HexaRadialMenuComponent");
  Add<RadialMenuComponent>("RadialMenuComponent");
  Add<MultiplayerToolMenuHandler>("MultiplayerToolMenuHandler");
  Add<MultiplayerToolLogic>("MultiplayerToolLogic");
  Add<SwipeControlComponent>("SwipeControlComponent");
  Add<LabelToolLogic>("LabelToolLogic");
  Add<LabelToolMenuHandler>("LabelToolMenuHandler");
  // The lower-case header paths give no hint of a key's capitals: it is "KeyFrameToolLogic", not
  // "KeyframeToolLogic".
  Add<KeyFrameToolLogic>("KeyFrameToolLogic");
  Add<KeyFrameToolScene>("KeyFrameToolScene");
  Add<KeyFrameToolMenuHandler>("KeyFrameToolMenuHandler");
  Add<ProofreadToolLogic>("ProofreadToolLogic");
  Add<ProofreadToolScene>("ProofreadToolScene");
  Add<MeshReviewToolLogic>("MeshReviewToolLogic");
  Add<MeshReviewToolScene>("MeshReviewToolScene");
  Add<MeshReviewToolMenuHandler>("MeshReviewToolMenuHandler");
  Add<DVIDSliceToolLogic>("DVIDSliceToolLogic");
  Add<DVIDSliceToolScene>("DVIDSliceToolScene");
  Add<DVIDSliceToolMenuHandler>("DVIDSliceToolMenuHandler");
  Add<DroneDirectorToolLogic>("DroneDirectorToolLogic");
  Add<DroneDirectorToolScene>("DroneDirectorToolScene");
  Add<DroneDirectorToolMenuHandler>("DroneDirectorToolMenuHandler");
  Add<RayCasterToolLogic>("RayCasterToolLogic");
  Add<RayCasterToolMenuHandler>("RayCasterToolMenuHandler");
  Add<NarratorToolLogic>("NarratorToolLogic");
  Add<NarratorToolMenuHandler>("NarratorToolMenuHandler");
  // The entries of one tool need not stand together: SWCToolScene and SWCToolLogic are registered
  // far above. Nothing links them here, as each class is found on its own by its name.
  Add<SWCToolMenuHandler>("SWCToolMenuHandler");
  Add<TransformationToolMenuHandler>("TransformationToolMenuHandler");
  Add<TransformationToolScene>("TransformationToolScene");
  Add<CutPlaneToolMenuHandler>("CutPlaneToolMenuHandler");
  Add<CountingToolMenuHandler>("CountingToolMenuHandler");
  Add<MeasuringToolMenuHandler>("MeasuringToolMenuHandler");
  Add<CoordinateToolMenuHandler>("CoordinateToolMenuHandler");
  Add<OnionTrackerToolMenuHandler>("OnionTrackerToolMenuHandler");
  Add<DecoratorToolMenuHandler>("DecoratorToolMenuHandler");
  Add<MeshSelectorToolMenuHandler>("MeshSelectorToolMenuHandler");
  Add<MeshCorrectorToolMenuHandler>("MeshCorrectorToolMenuHandler");
  Add<PointTracerToolMenuHandler>("PointTracerToolMenuHandler");
  Add<DrawingToolLogic>("DrawingToolLogic");
  Add<DrawingToolMenuHandler>("DrawingToolMenuHandler");
  Add<MovementComponent>("MovementComponent");
  Add<ControllerExerciseComponent>("ControllerExerciseComponent");
  Add<MeshMover>("MeshMover");
  Add<VoiceControlComponent>("VoiceControlComponent");
  Add<ControllerExerciseRecorderComponent>("ControllerExerciseRecorderComponent");
  Add<ExerciseCreatorToolLogic>("ExerciseCreatorToolLogic");
  Add<ExerciseCreatorToolMenuHandler>("ExerciseCreatorToolMenuHandler");
  Add<AutoTrackingToolLogic>("AutoTrackingToolLogic");
  Add<AutoTrackingToolMenuHandler>("AutoTrackingToolMenuHandler");
  // A new class takes its header above and one such line. Check first that the name is free,
  // because a second registration of a name replaces the first creator without an error; the log
  // line appearing twice is the one sign of it.
  Add<AutoTrackingToolScene>("AutoTrackingToolScene");
  // The value just gives the constant something to hold. If an Add throws, for instance when
  // memory runs out, the exception leaves a static initializer and the process ends through
  // std::terminate.
  return true;
}();

}  // namespace

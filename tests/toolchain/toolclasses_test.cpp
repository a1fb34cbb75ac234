// The class registry: what it logs as the library loads, the component
// each registered name builds, names that are not registered, which
// classes are visible scenes, and the construction and resets of the
// classes of tools built elsewhere.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <typeinfo>
#include <vector>

#include "configsettings/configmanager.h"
#include "profileroverlay.h"
#include "support/childprocess.h"
#include "registeredclasses.h"
#include "support/freshprocess.h"
#include "support/dataarchive.h"
#include "support/logcapture.h"
#include "support/settingsscope.h"
#include "support/testfiles.h"
#include "toolchain/tool.h"
#include "toolchain/toolclassregistry.h"
#include "toolchain/toolcomponent.h"
#include "toolchain/toolcreator.h"
#include "toolchain/toolmenuhandler.h"
#include "vfframework/vffilesystem/filesystem.h"
#include "toolchain/components/autotrackingtool/autotrackingtoollogic.h"
#include "toolchain/components/autotrackingtool/autotrackingtoolmenuhandler.h"
#include "toolchain/components/autotrackingtool/autotrackingtoolscene.h"
#include "toolchain/components/blockselectortool/blockselectortoollogic.h"
#include "toolchain/components/blockselectortool/blockselectortoolmenuhandler.h"
#include "toolchain/components/cameratool/cameratoollogic.h"
#include "toolchain/components/cameratool/cameratoolmenuhandler.h"
#include "toolchain/components/controllerexercisecomponent.h"
#include "toolchain/components/controllerexerciserecordercomponent.h"
#include "toolchain/components/coordinatetool/coordinatereaderscene.h"
#include "toolchain/components/coordinatetool/coordinatetoolmenuhandler.h"
#include "toolchain/components/countingtool/countingtoollogic.h"
#include "toolchain/components/countingtool/countingtoolmenuhandler.h"
#include "toolchain/components/countingtool/countingtoolscene.h"
#include "toolchain/components/cutplanetool/cutplane.h"
#include "toolchain/components/cutplanetool/cutplanetoolmenuhandler.h"
#include "toolchain/components/cutplanetool/cutplanetoolscene.h"
#include "toolchain/components/decoratortool/decoratortoollogic.h"
#include "toolchain/components/decoratortool/decoratortoolmenuhandler.h"
#include "toolchain/components/decoratortool/decoratortoolscene.h"
#include "toolchain/components/defaulttooldevices.h"
#include "toolchain/components/defaulttoolmenuaction.h"
#include "toolchain/components/defaulttoolobjectmover.h"
#include "toolchain/components/defaulttoolscene.h"
#include "toolchain/components/drawingtool/drawingtoollogic.h"
#include "toolchain/components/drawingtool/drawingtoolmenuhandler.h"
#include "toolchain/components/dronedirectortool/dronedirectortoollogic.h"
#include "toolchain/components/dronedirectortool/dronedirectortoolmenuhandler.h"
#include "toolchain/components/dronedirectortool/dronedirectortoolscene.h"
#include "toolchain/components/dvidslicetool/dvidslicetoollogic.h"
#include "toolchain/components/dvidslicetool/dvidslicetoolmenuhandler.h"
#include "toolchain/components/dvidslicetool/dvidslicetoolscene.h"
#include "toolchain/components/exercisecreatortool/exercisecreatortoollogic.h"
#include "toolchain/components/exercisecreatortool/exercisecreatortoolmenuhandler.h"
#include "toolchain/components/keyframetool/keyframetoollogic.h"
#include "toolchain/components/keyframetool/keyframetoolmenuhandler.h"
#include "toolchain/components/keyframetool/keyframetoolscene.h"
#include "toolchain/components/labeltool/labeltoollogic.h"
#include "toolchain/components/labeltool/labeltoolmenuhandler.h"
#include "toolchain/components/linepointercomponent.h"
#include "toolchain/components/measuringtool/measuringtoollogic.h"
#include "toolchain/components/measuringtool/measuringtoolmenuhandler.h"
#include "toolchain/components/measuringtool/measuringtoolscene.h"
#include "toolchain/components/meshcorrectortool/meshcorrectortoollogic.h"
#include "toolchain/components/meshcorrectortool/meshcorrectortoolmenuhandler.h"
#include "toolchain/components/meshcorrectortool/meshcorrectortoolscene.h"
#include "toolchain/components/meshreviewtool/meshreviewtoollogic.h"
#include "toolchain/components/meshreviewtool/meshreviewtoolmenuhandler.h"
#include "toolchain/components/meshreviewtool/meshreviewtoolscene.h"
#include "toolchain/components/meshselectortool/meshmover.h"
#include "toolchain/components/meshselectortool/meshselectortoollogic.h"
#include "toolchain/components/meshselectortool/meshselectortoolmenuhandler.h"
#include "toolchain/components/movementcomponent.h"
#include "toolchain/components/multiplayertool/multiplayertoollogic.h"
#include "toolchain/components/multiplayertool/multiplayertoolmenuhandler.h"
#include "toolchain/components/multivariatedatatool/multivariatedatatoollogic.h"
#include "toolchain/components/multivariatedatatool/multivariatedatatoolmenuhandler.h"
#include "toolchain/components/narratortool/narratortoollogic.h"
#include "toolchain/components/narratortool/narratortoolmenuhandler.h"
#include "toolchain/components/oniontrackertool/oniontrackertoollogic.h"
#include "toolchain/components/oniontrackertool/oniontrackertoolmenuhandler.h"
#include "toolchain/components/oniontrackertool/oniontrackertoolscene.h"
#include "toolchain/components/pointtracertool/pointtracerlogic.h"
#include "toolchain/components/pointtracertool/pointtracertoolmenuhandler.h"
#include "toolchain/components/pointtracertool/pointtracertoolscene.h"
#include "toolchain/components/proofreadtool/proofreadtoollogic.h"
#include "toolchain/components/proofreadtool/proofreadtoolscene.h"
#include "toolchain/components/radialmenucomponent.h"
#include "toolchain/components/raycastertool/raycastertoollogic.h"
#include "toolchain/components/raycastertool/raycastertoolmenuhandler.h"
#include "toolchain/components/roitool/roitoollogic.h"
#include "toolchain/components/roitool/roitoolmenuhandler.h"
#include "toolchain/components/roitool/roitoolscene.h"
#include "toolchain/components/swctool/swctoollogic.h"
#include "toolchain/components/swctool/swctoolmenuhandler.h"
#include "toolchain/components/swctool/swctoolscene.h"
#include "toolchain/components/swipecontrolcomponent.h"
#include "toolchain/components/teleportcomponent.h"
#include "toolchain/components/transformationtool/transformationtool.h"
#include "toolchain/components/transformationtool/transformationtoolmenuhandler.h"
#include "toolchain/components/transformationtool/transformationtoolscene.h"
#include "toolchain/components/voicecontrolcomponent.h"
#include "toolchain/components/voicerecordertool/voicerecordertoollogic.h"
#include "toolchain/components/voicerecordertool/voicerecordertoolmenuhandler.h"

namespace {

namespace fs = std::filesystem;

// Tests that register names of their own call this first and return at once when it is false,
// because a registration changes the one registry the whole process shares and would still be
// there for the tests after it.
bool RunsAlone() { return TestSupport::RunsAloneInAFreshProcess("VOXMIRA_TOOLCLASSES_ALONE"); }

// A registered name with the class it must build and the typed lookup that
// must find it.
struct RegisteredClass {
  // A string literal from the table below, so it stays valid for the whole run and is not freed.
  const char* name;
  // Points at the object typeid yields, which lives until the program ends, so keeping its address
  // in a static table is sound.
  const std::type_info* type;
  // A plain function pointer hides the class behind one signature, so a single loop can run the
  // lookup of a different class for each entry.
  ToolComponent* (*find)(const Tool&);
};

// Turns the typed lookup result into a base pointer, so that it can be compared with the pointer
// the registry returned. A null result stays null through the conversion. T must be a complete
// type derived from ToolComponent, which is why the header of each tabled class is included above.
template <typename T>
ToolComponent* Find(const Tool& tool) {
  return tool.GetComponent<T>();
}

// The class and its name are given separately because the language cannot turn one into the other.
// If an entry pairs a class with another class's name, the typeid check in the test that walks the
// table fails.
template <typename T>
RegisteredClass Class(const char* name) {
  return {name, &typeid(T), &Find<T>};
}

// Every class under its own name.
const std::vector<RegisteredClass>& ClassTable() {
  // Built on the first call and then shared by reference. A newly registered class needs an entry
  // here as well: the test that uses the table compares its names with the class list before it
  // builds anything. The order of the entries is free, as that comparison goes through sets.
  static const std::vector<RegisteredClass> table = {
      Class<DefaultToolScene>("DefaultToolScene"),
      Class<DefaultToolDevices>("DefaultToolDevices"),
      Class<DefaultToolMenuAction>("DefaultToolMenuAction"),
      Class<DefaultToolObjectMover>("DefaultToolObjectMover"),
      Class<BlockSelectorToolLogic>("BlockSelectorToolLogic"),
      Class<BlockSelectorToolMenuHandler>("BlockSelectorToolMenuHandler"),
      Class<TeleportComponent>("TeleportComponent"),
      Class<LinePointerComponent>("LinePointerComponent"),
      Class<TransformationTool>("TransformationTool"),
      Class<CutPlane>("CutPlane"),
      Class<CutPlaneToolScene>("CutPlaneToolScene"),
      Class<SWCToolScene>("SWCToolScene"),
      Class<SWCToolLogic>("SWCToolLogic"),
      Class<CountingToolScene>("CountingToolScene"),
      Class<CountingToolLogic>("CountingToolLogic"),
      Class<MeasuringToolLogic>("MeasuringToolLogic"),
      Class<MeasuringToolScene>("MeasuringToolScene"),
      Class<RoiToolLogic>("RoiToolLogic"),
      Class<RoiToolScene>("RoiToolScene"),
      Class<RoiToolMenuHandler>("RoiToolMenuHandler"),
      Class<CoordinateReaderScene>("CoordinateReaderScene"),
      Class<OnionTrackerToolLogic>("OnionTrackerToolLogic"),
      Class<OnionTrackerToolScene>("OnionTrackerToolScene"),
      Class<DecoratorToolScene>("DecoratorToolScene"),
      Class<DecoratorToolLogic>("DecoratorToolLogic"),
      Class<MeshSelectorToolLogic>("MeshSelectorToolLogic"),
      Class<MeshCorrectorToolLogic>("MeshCorrectorToolLogic"),
      Class<MeshCorrectorToolScene>("MeshCorrectorToolScene"),
      Class<PointTracerLogic>("PointTracerLogic"),
      Class<PointTracerToolScene>("PointTracerToolScene"),
      Class<CameraToolLogic>("CameraToolLogic"),
      Class<CameraToolMenuHandler>("CameraToolMenuHandler"),
      Class<MultivariateDataToolLogic>("MultivariateDataToolLogic"),
      Class<MultivariateDataToolMenuHandler>("MultivariateDataToolMenuHandler"),
      Class<VoiceRecorderToolLogic>("VoiceRecorderToolLogic"),
      Class<VoiceRecorderToolMenuHandler>("VoiceRecorderToolMenuHandler"),
      Class<HexaRadialMenuComponent>("HexaRadialMenuComponent"),
      Class<RadialMenuComponent>("RadialMenuComponent"),
      Class<MultiplayerToolMenuHandler>("MultiplayerToolMenuHandler"),
      Class<MultiplayerToolLogic>("MultiplayerToolLogic"),
      Class<SwipeControlComponent>("SwipeControlComponent"),
      Class<LabelToolLogic>("LabelToolLogic"),
      Class<LabelToolMenuHandler>("LabelToolMenuHandler"),
      Class<KeyFrameToolLogic>("KeyFrameToolLogic"),
      Class<KeyFrameToolScene>("KeyFrameToolScene"),
      Class<KeyFrameToolMenuHandler>("KeyFrameToolMenuHandler"),
      Class<ProofreadToolLogic>("ProofreadToolLogic"),
      Class<ProofreadToolScene>("ProofreadToolScene"),
      Class<MeshReviewToolLogic>("MeshReviewToolLogic"),
      Class<MeshReviewToolScene>("MeshReviewToolScene"),
      Class<MeshReviewToolMenuHandler>("MeshReviewToolMenuHandler"),
      Class<DVIDSliceToolLogic>("DVIDSliceToolLogic"),
      Class<DVIDSliceToolScene>("DVIDSliceToolScene"),
      Class<DVIDSliceToolMenuHandler>("DVIDSliceToolMenuHandler"),
      Class<DroneDirectorToolLogic>("DroneDirectorToolLogic"),
      Class<DroneDirectorToolScene>("DroneDirectorToolScene"),
      Class<DroneDirectorToolMenuHandler>("DroneDirectorToolMenuHandler"),
      Class<RayCasterToolLogic>("RayCasterToolLogic"),
      Class<RayCasterToolMenuHandler>("RayCasterToolMenuHandler"),
      Class<NarratorToolLogic>("NarratorToolLogic"),
      Class<NarratorToolMenuHandler>("NarratorToolMenuHandler"),
      Class<SWCToolMenuHandler>("SWCToolMenuHandler"),
      Class<TransformationToolMenuHandler>("TransformationToolMenuHandler"),
      Class<TransformationToolScene>("TransformationToolScene"),
      Class<CutPlaneToolMenuHandler>("CutPlaneToolMenuHandler"),
      Class<CountingToolMenuHandler>("CountingToolMenuHandler"),
      Class<MeasuringToolMenuHandler>("MeasuringToolMenuHandler"),
      Class<CoordinateToolMenuHandler>("CoordinateToolMenuHandler"),
      Class<OnionTrackerToolMenuHandler>("OnionTrackerToolMenuHandler"),
      Class<DecoratorToolMenuHandler>("DecoratorToolMenuHandler"),
      Class<MeshSelectorToolMenuHandler>("MeshSelectorToolMenuHandler"),
      Class<MeshCorrectorToolMenuHandler>("MeshCorrectorToolMenuHandler"),
      Class<PointTracerToolMenuHandler>("PointTracerToolMenuHandler"),
      Class<DrawingToolLogic>("DrawingToolLogic"),
      Class<DrawingToolMenuHandler>("DrawingToolMenuHandler"),
      Class<MovementComponent>("MovementComponent"),
      Class<ControllerExerciseComponent>("ControllerExerciseComponent"),
      Class<MeshMover>("MeshMover"),
      Class<VoiceControlComponent>("VoiceControlComponent"),
      Class<ControllerExerciseRecorderComponent>("ControllerExerciseRecorderComponent"),
      Class<ExerciseCreatorToolLogic>("ExerciseCreatorToolLogic"),
      Class<ExerciseCreatorToolMenuHandler>("ExerciseCreatorToolMenuHandler"),
      Class<AutoTrackingToolLogic>("AutoTrackingToolLogic"),
      Class<AutoTrackingToolMenuHandler>("AutoTrackingToolMenuHandler"),
      Class<AutoTrackingToolScene>("AutoTrackingToolScene")
  };
  return table;
}

// Takes a reference so that a test cannot pass a null tool. The pointer it returns does not own
// the component: the tool does, so the pointer must not be used after the tool is gone.
ToolComponent* CreateOn(Tool& tool, const std::string& name) { return ToolClassRegistry::Create(&tool, name); }

// As the library loaded, before any test code ran, the registry logged one
// information line per class: exactly the 85 of the class list, in its
// order, and no other registration.
TEST(ToolClassRegistry, LogsEveryClassOnceInRegistrationOrderAsTheLibraryLoads) {
  // These names supply the expected lines, so their order in the class list is what the log is
  // held to.
  const std::vector<std::string> names = RegisteredClassList::Names();
  // Stops here when the list itself has changed size, before a long comparison of log lines hides
  // that simple cause. A class added or removed on purpose means changing this number too.
  ASSERT_EQ(names.size(), 85u) << VOXMIRA_REGISTERED_CLASSES;
  std::vector<std::string> expected;
  // Builds the full line, level prefix included, so the first entry becomes "I: Registered
  // toolchain class: DefaultToolScene".
  for (const std::string& name : names) expected.push_back("I: Registered toolchain class: " + name);
  std::vector<std::string> logged;
  // Reads the text the overlay has gathered so far instead of a capture, since a capture started
  // inside a test would come too late for lines written while the library loaded.
  std::istringstream log(ProfilerOverlay::Instance().GetLogText());
  // Other messages share this log, so lines are picked by a fragment. The fragment leaves out the
  // level prefix and the colon: a registration logged at another level is still collected and then
  // fails the exact comparison.
  for (std::string line; std::getline(log, line);)
    if (line.find("Registered toolchain class") != std::string::npos) logged.push_back(line);
  // Comparing whole vectors catches a missing line, a doubled line, an extra registration and a
  // wrong order in one check.
  EXPECT_EQ(logged, expected);
  // The expected lines come from the same list, so a reordered list could still agree with the
  // log. Fixing both ends by name ties the list to known classes.
  EXPECT_EQ(names.front(), "DefaultToolScene");
  EXPECT_EQ(names.back(), "AutoTrackingToolScene");
}

// Every registered name builds a component of exactly its class on the
// tool it is given, owned by that tool, and the tool's lookup of that
// class finds it.
TEST(ToolClassRegistry, EveryNameBuildsItsClassOnTheGivenTool) {
  // Sets are used because the table and the class list need not be in the same order; only their
  // contents have to agree.
  std::set<std::string> listed;
  for (const std::string& name : RegisteredClassList::Names()) listed.insert(name);
  std::set<std::string> tabled;
  for (const RegisteredClass& entry : ClassTable()) tabled.insert(entry.name);
  // Must hold before the loop below, which walks the table alone: only equal sets make that walk
  // cover each listed name.
  ASSERT_EQ(tabled, listed);
  for (const RegisteredClass& entry : ClassTable()) {
    // Adds the name to any failure inside the loop, as the checks themselves do not say which
    // entry they were on.
    SCOPED_TRACE(entry.name);
    EXPECT_TRUE(ToolClassRegistry::IsRegistered(entry.name));
    // A fresh tool for each entry keeps components of earlier entries out of the lookup, so what
    // it finds can only come from this entry's creation.
    auto tool = std::make_shared<Tool>(nullptr, "probe");
    ToolComponent* made = CreateOn(*tool, entry.name);
    // Has to stop the test on null, because applying typeid to a dereferenced null pointer of a
    // polymorphic class throws std::bad_typeid.
    ASSERT_NE(made, nullptr);
    // On a polymorphic object typeid gives the dynamic class, so this demands the exact class. A
    // dynamic_cast would also accept a class derived from the expected one.
    EXPECT_TRUE(typeid(*made) == *entry.type) << typeid(*made).name();
    EXPECT_EQ(made->tool, tool.get());
    // Compares addresses, not just classes: the lookup has to return the very object that was
    // built.
    EXPECT_EQ(entry.find(*tool), made);
    // The tool owns it: no other owner keeps it alive.
    const auto held = std::find_if(tool->components.begin(), tool->components.end(),
                                   [made](const Tool::ComponentPtr& c) { return c.get() == made; });
    // Guards the next line, which dereferences the iterator and must not do so at the end
    // position.
    ASSERT_NE(held, tool->components.end());
    // Neither the iterator nor the lambda's reference parameter copies the shared pointer, so they
    // add nothing to the count, and 1 means the tool's own entry is the sole owner.
    EXPECT_EQ(held->use_count(), 1);
  }
}

// Names match exactly, letter case included: a prefix, a name in other
// case, with blanks, empty, or a base class that is not registered builds
// nothing, leaves the tool as it was and logs nothing.
TEST(ToolClassRegistry, NamesThatAreNotExactlyRegisteredBuildNothing) {
  // Near misses differ from a registered name in as little as one character: "DefaultToolScen"
  // lacks the last letter, "countingToolLogic" has a small first letter, and two entries have one
  // blank at an end. They would match if lookup trimmed, folded case or accepted prefixes.
  const char* names[] = {"Default", "defaulttoolscene", "DEFAULTTOOLSCENE", "", "DefaultToolScene ", " DefaultToolScene",
                         "DefaultToolScen", "ToolComponent", "ToolMenuHandler", "PlaceholderMenuHandler",
                         "countingToolLogic"};
  // Started before the loop and read after it, so one check covers the creation and the query for
  // all the names.
  TestSupport::LogCapture log;
  for (const char* name : names) {
    // The added quotes make the empty name and the leading or trailing blank visible in a failure
    // message.
    SCOPED_TRACE(std::string("\"") + name + "\"");
    Tool tool(nullptr, "probe");
    EXPECT_EQ(CreateOn(tool, name), nullptr);
    EXPECT_FALSE(ToolClassRegistry::IsRegistered(name));
    // Looks for filled entries rather than asking for an empty container, so a tool that holds
    // null entries passes, and so does one that holds none.
    for (const Tool::ComponentPtr& component : tool.components) EXPECT_EQ(component, nullptr);
  }
  EXPECT_EQ(log.Text(), "");
}

// These two classes add nothing to the base but a type of their own, which is all typeid needs to
// tell which creator ran. The inherited constructors let the creator template build them as it
// builds the real classes.
struct FirstChoice : ToolComponent {
  using ToolComponent::ToolComponent;
};
struct SecondChoice : ToolComponent {
  using ToolComponent::ToolComponent;
};

// A name registered twice builds the later creator's class; both
// registrations are logged.
TEST(ToolClassRegistry, ALaterRegistrationOfANameReplacesTheEarlier) {
  // In a process where the helper answers false the test passes without touching the registry.
  if (!RunsAlone()) return;
  TestSupport::LogCapture log;
  // The registry drops a replaced creator without freeing it (creators live
  // as long as the process); this one stays reachable for the leak checker.
  static ToolCreator* const replaced = new ToolCreatorOf<FirstChoice>();
  // The capture is already running, so this registration is the first of the two lines counted at
  // the end.
  ToolClassRegistry::Register("ReplacedProbeClass", replaced);
  Tool tool(nullptr, "probe");
  ToolComponent* first = CreateOn(tool, "ReplacedProbeClass");
  ASSERT_NE(first, nullptr);
  // Shows that the first creator really was in use; without this, the later check could not prove
  // a replacement.
  EXPECT_TRUE(typeid(*first) == typeid(FirstChoice));
  // Same name, other creator. The component built before stays on the tool, and the next creation
  // goes to that same tool.
  ToolClassRegistry::Register("ReplacedProbeClass", new ToolCreatorOf<SecondChoice>());
  ToolComponent* second = CreateOn(tool, "ReplacedProbeClass");
  ASSERT_NE(second, nullptr);
  EXPECT_TRUE(typeid(*second) == typeid(SecondChoice));
  // The closing newline in the pattern makes it match only where the name ends the line. A count
  // of 2 means the second registration was logged like the first, not passed over as a duplicate.
  EXPECT_EQ(log.Count("I: Registered toolchain class: ReplacedProbeClass\n"), 2u) << log.Text();
}

// Only scenes, the devices component and the counting, cut plane,
// decorator, drawing, camera, auto-tracking, measuring, mesh review,
// multiplayer, narrator, onion tracker, point tracer, proofread and ray
// caster tools' logic, the skeleton tracing tool's logic and the
// transformation tool (which answer for themselves), the object mover and
// the mesh mover are shown: they answer IsHidden false, every other
// registered class true.
TEST(ToolClassRegistry, ScenesAreShownAndEveryOtherClassIsHidden) {
  for (const std::string& name : RegisteredClassList::Names()) {
    Tool tool(nullptr, "probe");
    ToolComponent* made = CreateOn(tool, name);
    ASSERT_NE(made, nullptr) << name;
    // Names are compared whole, so "CutPlane" is on the list of shown classes while
    // "CutPlaneToolMenuHandler" is not matched by it. Anything outside the scene family and this
    // list is expected to be hidden.
    const bool shown = RegisteredClassList::FamilyOf(name) == "scene" || name == "DefaultToolDevices" ||
                       name == "CountingToolLogic" || name == "CutPlane" || name == "DecoratorToolLogic" ||
                       name == "DrawingToolLogic" ||
                       name == "CameraToolLogic" || name == "AutoTrackingToolLogic" ||
                       name == "MeasuringToolLogic" || name == "MeshReviewToolLogic" ||
                       name == "MultiplayerToolLogic" || name == "NarratorToolLogic" ||
                       name == "OnionTrackerToolLogic" || name == "PointTracerLogic" ||
                       name == "ProofreadToolLogic" || name == "RayCasterToolLogic" ||
                       name == "TransformationTool" || name == "SWCToolLogic" ||
                       name == "DefaultToolObjectMover" || name == "MeshMover";
    // Checks both directions: a listed class that hides fails, and so does an unlisted one that
    // shows. A class that changes its answer must therefore be moved in the condition above.
    EXPECT_EQ(made->IsHidden(), !shown) << name;
  }
  // Built directly, without registry or tool, to pin the base class answer that a component gives
  // when it does not override it.
  ToolComponent plain(nullptr);
  EXPECT_TRUE(plain.IsHidden());
}

// Returns null both when nothing was built and when the object is not a T. T may be a base of the
// registered class, as with ToolMenuHandler below. The tool keeps ownership of the result.
template <typename T>
T* Build(Tool& tool, const char* name) {
  ToolComponent* made = CreateOn(tool, name);
  // A fatal assertion expands to a plain return and so cannot be used in a function that returns a
  // value. The failure is recorded and the null goes on to the caller.
  EXPECT_NE(made, nullptr) << name;
  return dynamic_cast<T*>(made);
}

// The transformation tool's per-hand requests (leave point-set mode, show
// "None") are dropped whenever a handler of it is built and when its
// settings are reset through the handler base as the menus call it; another
// tool's handler leaves them alone.
TEST(OtherToolsClasses, TransformationHandlerDropsTheHandsPendingRequests) {
  using Handler = TransformationToolMenuHandler;
  // The flags are static, one entry per hand, and are raised before any handler exists so that the
  // constructor has something to clear.
  Handler::s_clearModeRequest = {true, true};
  Handler::s_resetRadioRequest = {true, false};
  Tool tool(nullptr, "transformTool");
  ASSERT_NE(Build<Handler>(tool, "TransformationToolMenuHandler"), nullptr);
  // The extra parentheses are needed because the comma inside the template arguments would
  // otherwise split the macro's arguments.
  EXPECT_EQ(Handler::s_clearModeRequest, (std::array<bool, 2>{false, false}));
  EXPECT_EQ(Handler::s_resetRadioRequest, (std::array<bool, 2>{false, false}));

  // Raised again, since construction left all four entries false and the check after the reset
  // would otherwise pass even if the reset did nothing.
  Handler::s_clearModeRequest = {false, true};
  Handler::s_resetRadioRequest = {true, true};
  // Finds the handler built above by its base class, so the call has to reach the transformation
  // handler's own reset through virtual dispatch.
  tool.GetComponent<ToolMenuHandler>()->ResetToolSettings();
  EXPECT_EQ(Handler::s_clearModeRequest, (std::array<bool, 2>{false, false}));
  EXPECT_EQ(Handler::s_resetRadioRequest, (std::array<bool, 2>{false, false}));

  // One raised and one lowered entry, so that either a clearing or a setting of both hands would
  // be noticed.
  Handler::s_clearModeRequest = {true, false};
  Tool other(nullptr, "CutplaneTool");
  // Covers both moments at which the transformation handler clears its flags: construction of
  // another tool's handler and then its reset.
  Build<ToolMenuHandler>(other, "CutPlaneToolMenuHandler")->ResetToolSettings();
  EXPECT_EQ(Handler::s_clearModeRequest, (std::array<bool, 2>{true, false}));
  // Static state outlives the test, so the request raised above is withdrawn for the tests that
  // follow in this process.
  Handler::s_clearModeRequest = {false, false};
}

// Building a region-of-interest logic (either hand) clears the tool's
// shared surface-generation flag.
TEST(OtherToolsClasses, RegionOfInterestLogicClearsTheSharedSurfaceFlag) {
  // The flag is static and belongs to no single logic, so it can be raised before the first one is
  // built.
  RoiToolLogic::s_surfaceGenerationActive = true;
  Tool right(nullptr, "RoiTool");
  ASSERT_NE(Build<RoiToolLogic>(right, "RoiToolLogic"), nullptr);
  EXPECT_FALSE(RoiToolLogic::s_surfaceGenerationActive);
  // Raised a second time because the first construction already lowered it; the second logic has
  // to clear it by itself while the first still exists.
  RoiToolLogic::s_surfaceGenerationActive = true;
  Tool left(nullptr, "RoiTool");
  Build<RoiToolLogic>(left, "RoiToolLogic");
  EXPECT_FALSE(RoiToolLogic::s_surfaceGenerationActive);
}

// The integers a configuration file on disk holds under the names, as
// Python's XML parser reads them ("missing" for none).
std::vector<std::string> StoredInts(const fs::path& file, const std::vector<std::string>& names) {
  // Paths are quoted for the shell, so blanks in the test or temporary directories do not split
  // them into several arguments.
  std::string command = std::string(VOXMIRA_PYTHON) + " " +
                        TestSupport::ShellQuote(std::string(VOXMIRA_TEST_SCRIPTS_DIR) + "/stored_ints.py") + " " +
                        TestSupport::ShellQuote(file.string());
  // The names are appended in the given order, and callers compare the result by position, so the
  // first value belongs to the first name.
  for (const std::string& name : names) command += " " + TestSupport::ShellQuote(name);
  std::string output;
  // Error output is merged into the captured text, so when the script fails the message shows what
  // Python reported. The check is non-fatal because the function has to return a value.
  EXPECT_EQ(TestSupport::RunCommand(command + " 2>&1", &output), 0) << output;
  return TestSupport::NonEmptyLines(output);
}

// The skeleton-tracing handler's reset puts both hands' assisted-tracing
// channels back to 0 and saves "config.xml" after each: the first save
// holds one of them at 0 and the other as it was, the second both at 0, and
// the file left on disk holds both at 0.
TEST(OtherToolsClasses, SkeletonTracingResetSavesBothChannelsAtZeroOneAtATime) {
  ASSERT_TRUE(TestSupport::MountResourceArchiveOnce(VOXMIRA_DATA_VF));
  // Fixes the position of each hand in all the lists below: the first value is the channel ending
  // in L, the second the one ending in R.
  const std::vector<std::string> names = {"assistedTracingCh.L", "assistedTracingCh.R"};
  TestSupport::SettingsScope settings;
  // Two different values, neither of them 0, let a saved file show which channel was already reset
  // and which was not.
  settings.SetInt("assistedTracingCh.L", 3);
  settings.SetInt("assistedTracingCh.R", 5);
  const fs::path config = VF::FileSystem::GetAbsolutePath("config.xml", VF::Location::LocalAppData);
  // Makes sure the start values are on disk before the reset, because the first snapshot is judged
  // by which of them is still there.
  ASSERT_EQ(StoredInts(config, names), (std::vector<std::string>{"3", "5"}));

  TestSupport::TempDir saves;
  std::vector<fs::path> snapshots;
  // Copies the file at each change, which catches the state between the two saves that the final
  // file no longer shows. It is installed after the start values are set, so those are not
  // counted, but before the handler is built, so a change made by its constructor would be.
  ConfigManager::SetVariableChangedCallback([&] {
    // The size is read before the new path is added, so the copies are save0.xml and save1.xml.
    // Distinct names matter because copy_file reports an error when the target already exists.
    snapshots.push_back(saves / ("save" + std::to_string(snapshots.size()) + ".xml"));
    fs::copy_file(config, snapshots.back());
  });
  Tool tool(nullptr, "SWCTool");
  ToolMenuHandler* handler = Build<ToolMenuHandler>(tool, "SWCToolMenuHandler");
  ASSERT_NE(handler, nullptr);
  handler->ResetToolSettings();
  // The callback refers to local variables of this test, so it is removed before they go out of
  // scope, and ahead of the assertions below that can leave the test early.
  ConfigManager::SetVariableChangedCallback({});

  // Checks the values held by the manager; the file is read separately further down.
  EXPECT_EQ(ConfigManager::GetIntVariable("assistedTracingCh.L"), 0);
  EXPECT_EQ(ConfigManager::GetIntVariable("assistedTracingCh.R"), 0);
  // Exactly two changes are expected, and the fatal check also protects the two indexed reads that
  // follow.
  ASSERT_EQ(snapshots.size(), 2u);
  const std::vector<std::string> first = StoredInts(snapshots[0], names);
  // Leaves open which hand comes first: "0 5" means L was reset first, "3 0" means R was. "0 0"
  // fails, as both channels would have changed before the first save.
  EXPECT_TRUE(first == (std::vector<std::string>{"0", "5"}) || first == (std::vector<std::string>{"3", "0"}))
      << first.at(0) << " " << first.at(1);
  EXPECT_EQ(StoredInts(snapshots[1], names), (std::vector<std::string>{"0", "0"}));
  // Reads the real file again after the reset, so a later write that differs from the second
  // snapshot would be seen.
  EXPECT_EQ(StoredInts(config, names), (std::vector<std::string>{"0", "0"}));
}

// A transformation tool outside a running application (no core, no
// controller) draws no gizmo and takes the wrist action without a crash.
TEST(OtherToolsClasses, TransformationToolWithoutCoreOrControllerDrawsNothing) {
  Tool tool(nullptr, "transformTool");
  auto* transformation = Build<TransformationTool>(tool, "TransformationTool");
  ASSERT_NE(transformation, nullptr);
  // The ids lie on both sides of 0 and of 32, negative ones included. The call gives nothing to
  // compare, so getting through the loop is itself the result.
  for (const std::int32_t user : {-1, 0, 31, 32, -7}) transformation->DrawRemote(user);
  transformation->OnWristSelectionAction("1");
  // With no controller present the action must not leave the tool holding anything.
  EXPECT_EQ(transformation->GetGrabState(), TransformationTool::k_none);
}

}  // namespace

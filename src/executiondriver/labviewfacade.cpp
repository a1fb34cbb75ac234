#include "executiondriver/labviewfacade.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <memory>
#include <string>
#include <vector>

#include <glm/vec3.hpp>

#include "cards/cardmanager.h"
#include "core/core.h"
#include "datalibraries/volumelibrary.h"
#include "executiondriver/executiondriver.h"
#include "foundation/roimanager/roimanager.h"
#include "foundation/voxels/conversion/conversiondriver.h"
#include "foundation/voxels/conversion/readerfacts.h"
#include "foundation/voxels/readers/czi/czireader.h"
#include "foundation/voxels/readers/hdf5/hdf5reader.h"
#include "foundation/voxels/readers/nd2/nd2reader.h"
#include "foundation/voxels/readers/olympus/olympusreader.h"
#include "foundation/voxels/readers/readeropening.h"
#include "foundation/voxels/readers/readerrefusal.h"
#include "foundation/voxels/render/crosshair.h"
#include "foundation/voxels/series/directorydescription.h"
#include "misc/logging.h"
#include "projectfileio/coordinateframe.h"
#include "projectfileio/projectreplacement.h"
#include "projects/baseproject.h"
#include "projects/voxelproject/voxelproject.h"
#include "vxapplication/vxapplication.h"

namespace {

// Made as the library loads; its constructor touches neither X nor GLFW.
ExecutionDriver g_driver;
bool g_initialized = false;

// A run still going when the process ends (or the library is unloaded) is
// shut down before the engine's own statics go: they were made during the
// first start-up, after this is registered below, and static objects and
// exit handlers end in the reverse order of their making. The driver's own
// destructor would come too late, after the statics it still uses.
void ShutDownAtExit() {
  if (!g_initialized) return;
  g_initialized = false;
  g_driver._Terminate();
}

void LogFault(const char* function, const char* what) {
  Print(2, "%s: %s", function, what);
}

// Runs `body`; an exception is logged and `fallback` answered.
template <typename Result, typename Body>
Result Guarded(const char* function, Result fallback, Body body) {
  try {
    return body();
  } catch (const std::exception& error) {
    LogFault(function, error.what());
  } catch (...) {
    LogFault(function, "an unknown exception");
  }
  return fallback;
}

template <typename Body>
void GuardedVoid(const char* function, Body body) {
  Guarded(function, 0, [&] {
    body();
    return 0;
  });
}

VoxelProject* CurrentVoxelProject() {
  Core* core = g_driver.GetApp().GetCore();
  if (core == nullptr) return nullptr;
  BaseProject* project = core->GetProject();
  return project != nullptr ? BaseProject::ToVoxelProject(project) : nullptr;
}

// The project's frame: its voxel size and its size in voxels.
ProjectIO::CoordinateFrame FrameOf(VoxelProject& project) {
  const glm::vec3 voxelSize = project.GetProjectFile().GetVoxelSize();
  const glm::vec3 voxels = project.GetStackSize() / voxelSize;
  return ProjectIO::CoordinateFrame(voxelSize, voxels);
}

// A facade position (bottom-left corner, voxels) in the engine's own frame.
glm::vec3 FromVoxels(VoxelProject& project, int x, int y, int z) {
  ProjectIO::CoordinateFrame frame = FrameOf(project);
  frame.SetOrigin(ProjectIO::CoordinateFrame::BottomLeft);
  frame.SetUnits(ProjectIO::CoordinateFrame::Voxels);
  return frame.FromCustomFrame(glm::vec3(static_cast<float>(x), static_cast<float>(y), static_cast<float>(z)),
                               ProjectIO::CoordinateFrame::Center, ProjectIO::CoordinateFrame::PhysicalUnits);
}

int CrosshairComponent(int axis) {
  VoxelProject* project = CurrentVoxelProject();
  if (project == nullptr || !project->GetCrosshair()) return 0;
  ProjectIO::CoordinateFrame frame = FrameOf(*project);
  frame.SetOrigin(ProjectIO::CoordinateFrame::Center);
  frame.SetUnits(ProjectIO::CoordinateFrame::PhysicalUnits);
  const glm::vec3 voxel = frame.FromCustomFrame(project->GetCrosshair()->GetPosition(),
                                                ProjectIO::CoordinateFrame::BottomLeft,
                                                ProjectIO::CoordinateFrame::Voxels);
  const float component = voxel[axis];
  // Truncated toward zero; a value no int holds (a broken voxel size) is 0.
  if (!std::isfinite(component) || std::fabs(component) >= 2147483647.0f) return 0;
  return static_cast<int>(component);
}

std::string Quoted(const std::string& text) { return "\"" + text + "\""; }

// The reader for the series of `reference`; an invalid provider with the
// reason in `refusal` when there is none. `unsupported`: the type has no
// reader here.
DataProvider OpenSeries(const std::string& reference, bool stackPerFile, bool* unsupported, std::string* refusal) {
  DirectoryDescription description;
  description.InspectByReferenceFile(reference, false);
  DataProvider provider;
  switch (description.GetFileType()) {
    case DirectoryDescription::Imaris:
      provider = OpenHDF5(reference);
      break;
    case DirectoryDescription::DICOM:
      provider = OpenDICOMs(description.GetFileList());
      break;
    case DirectoryDescription::TIFF:
      provider = OpenTIFFs(description.GetFileList(), stackPerFile);
      break;
    case DirectoryDescription::PNG:
      provider = OpenPNGs(description.GetFileList());
      break;
    case DirectoryDescription::JPEG:
      provider = OpenJPEGs(description.GetFileList());
      break;
    case DirectoryDescription::VSI:
    case DirectoryDescription::OIR:
      provider = OpenOlympus(reference);
      break;
    case DirectoryDescription::ND2: {
      auto reader = std::make_shared<Nd2Reader>();
      reader->OpenFile(reference);
      provider = DataProvider(std::shared_ptr<IReader>(reader));
      break;
    }
    case DirectoryDescription::CZI: {
      auto reader = std::make_shared<CZIReader>();
      reader->OpenFile(reference);
      provider = DataProvider(std::shared_ptr<IReader>(reader));
      break;
    }
    default:
      *unsupported = true;
      return DataProvider();
  }
  // A reader that refused its file has no size: no project from it.
  const glm::ivec3 size = provider.Valid() ? provider.GetSize() : glm::ivec3(0);
  if (size.x <= 0 || size.y <= 0 || size.z <= 0) {
    const std::string reason = ReaderRefusal::Reason();
    *refusal = "Could not read " + Quoted(reference) + ": " + (reason.empty() ? "it holds no readable image" : reason);
    return DataProvider();
  }
  return provider;
}

// Converts with frames running; false, with the reason, when the run does
// not end whole.
bool Convert(const DataProvider& source, ProjectIO::Project& project, std::string* reason) {
  ConversionDriver conversion(false);
  conversion.SetInput(source);
  conversion.SetOutput(project);
  conversion.StartAsynchronous();
  // A failed run stops below 100: the state ends the frames too.
  while (conversion.GetPercentage() < 100.0f && conversion.GetState() == ConversionDriver::Running) {
    std::fputs("Creating project...\n", stdout);
    g_driver.Update();
  }
  // 100 shows a moment before the run ends Done.
  while (conversion.GetState() == ConversionDriver::Running) g_driver.Update();
  if (conversion.GetState() == ConversionDriver::Done) return true;
  *reason = conversion.GetErrorMessage();
  const std::string writeFailure = project.GetWriteFailure();
  if (!writeFailure.empty()) *reason += (reason->empty() ? "" : ": ") + writeFailure;
  if (reason->empty()) *reason = "no reason was given";
  return false;
}

bool CreateProject(const std::string& name, const std::string& folder, const std::string& reference,
                   bool stackPerFile) {
  if (g_driver.GetMode() != ExecutionDriver::Manual) {
    g_driver.Update();  // the driver's own report of a call in the wrong mode
    return false;
  }
  ReaderRefusal::Clear();
  bool unsupported = false;
  std::string reason;
  DataProvider source = OpenSeries(reference, stackPerFile, &unsupported, &reason);
  if (unsupported) {
    std::fputs("Unsupported file type.", stdout);
    std::fflush(stdout);
    return false;
  }
  if (!source.Valid()) {
    Print(2, "LabViewFacade_CreateProject: %s", reason.c_str());
    return false;
  }
  // Built beside an old project of the name, which it replaces only once
  // it is whole.
  ProjectIO::ProjectReplacement replacement{VF::Path(folder), name};
  ProjectIO::Project project = replacement.Create();
  if (project.GetPathToVxgFile().empty()) {
    replacement.Discard();
    Print(2, "LabViewFacade_CreateProject: could not create project %s in %s", Quoted(name).c_str(),
          Quoted(folder).c_str());
    return false;
  }
  bool made = StoreWhatTheReaderKnows(project, source, reason) && Convert(source, project, &reason);
  project.Close();
  if (made) made = replacement.Install(reason);
  if (!made) {
    replacement.Discard();
    Print(2, "LabViewFacade_CreateProject: the project %s of %s was not made: %s", Quoted(name).c_str(),
          Quoted(reference).c_str(), reason.c_str());
    std::fflush(stdout);
    return false;
  }
  std::fputs("Finished creating project!\n", stdout);
  std::fflush(stdout);

  VolumeLibrary::LibraryEntry entry;
  entry.type = VolumeLibrary::LibraryEntry::DENSE;
  entry.name = name;
  entry.path = folder + "/" + name + "/" + name + ".vxg";
  entry.isSigned = VolumeLibrary::LibraryEntry::UNKNOWN;
  entry.mandatory = false;
  entry.local = true;
  // The application's own library: it saves the whole index on its next
  // change, which would lose an entry put in by another library object.
  Core* core = g_driver.GetApp().GetCore();
  if (core != nullptr && core->GetVolumeLibrary() != nullptr) {
    core->GetVolumeLibrary()->PutEntry(entry, std::string(), true);
  } else {
    VolumeLibrary library;
    library.ReloadLibrary();
    library.PutEntry(entry, std::string(), true);
  }
  return true;
}

}  // namespace

ExecutionDriver& LabViewFacadeDriver() { return g_driver; }

void LabViewFacade_Init() {
  GuardedVoid(__func__, [] {
    if (g_initialized) return;
    g_driver.SetDecorated(true);
    g_driver.Initialize(true, false);
    g_initialized = true;
    // After the start-up: see ShutDownAtExit.
    static const bool registered = std::atexit(&ShutDownAtExit) == 0;
    (void)registered;
  });
}

void LabViewFacade_Update() {
  GuardedVoid(__func__, [] { g_driver.Update(); });
}

bool LabViewFacade_IsGoingToClose() {
  return Guarded(__func__, false, [] { return g_driver.IsGoingToExit(); });
}

void LabViewFacade_ToForeground() {
  GuardedVoid(__func__, [] { g_driver.BringForeground(); });
}

void LabViewFacade_ToBackground() {
  GuardedVoid(__func__, [] { g_driver.BringBackground(); });
}

void LabViewFacade_Terminate() {
  GuardedVoid(__func__, [] {
    g_driver._Terminate();
    g_initialized = false;
  });
}

void LabViewFacade_OpenProject(const char* path) {
  if (path == nullptr) return;
  GuardedVoid(__func__, [path] {
    Core* core = g_driver.GetApp().GetCore();
    if (core == nullptr) {
      Print(2, "LabViewFacade_OpenProject: the engine is not started; %s is not opened", Quoted(path).c_str());
      return;
    }
    if (CardManager* cards = core->GetCardManager()) cards->SetIsRestoringSharedCard(true);
    g_driver.GetApp().OpenProjectByPath(path, "", false);
  });
}

bool LabViewFacade_CreateProject(const char* name, const char* outputFolder, const char* referenceFile,
                                 bool stackPerFile) {
  if (name == nullptr || outputFolder == nullptr || referenceFile == nullptr) return false;
  return Guarded(__func__, false, [&] { return CreateProject(name, outputFolder, referenceFile, stackPerFile); });
}

int LabViewFacade_GetCrosshairPositionX() {
  return Guarded(__func__, 0, [] { return CrosshairComponent(0); });
}

int LabViewFacade_GetCrosshairPositionY() {
  return Guarded(__func__, 0, [] { return CrosshairComponent(1); });
}

int LabViewFacade_GetCrosshairPositionZ() {
  return Guarded(__func__, 0, [] { return CrosshairComponent(2); });
}

void LabViewFacade_SetCrosshair(int x, int y, int z, bool visible) {
  GuardedVoid(__func__, [=] {
    VoxelProject* project = CurrentVoxelProject();
    if (project == nullptr || !project->GetCrosshair()) return;
    const glm::vec3 position = FromVoxels(*project, x, y, z);
    project->GetCrosshair()->SetVisible(visible);
    project->GetCrosshair()->SetPosition(position);
  });
}

void LabViewFacade_SetROI(int x0, int y0, int z0, int x1, int y1, int z1) {
  GuardedVoid(__func__, [=] {
    VoxelProject* project = CurrentVoxelProject();
    if (project == nullptr || project->GetROIManager() == nullptr) return;
    const glm::vec3 a = FromVoxels(*project, x0, y0, z0);
    const glm::vec3 b = FromVoxels(*project, x1, y1, z1);
    project->GetROIManager()->SetRoiBB(a, b, true);
  });
}

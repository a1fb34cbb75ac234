// Creating a project from an image series for another process: the series
// is inspected and opened on the listener thread, converted on a worker
// (the conversion itself on the driver's thread) and finished on the frame
// thread, which enters it into the library (the library is the frame
// thread's) and reopens it only to store its display defaults. The project
// is built beside an old one of its name and takes its place only once it
// is complete (ProjectReplacement): a refusal, a failed conversion or a
// kill leaves the old project whole.
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <memory>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "cards/cardmanager.h"
#include "core/core.h"
#include "datalibraries/volumelibrary.h"
#include "foundation/voxels/conversion/conversiondriver.h"
#include "foundation/voxels/conversion/readerfacts.h"
#include "foundation/voxels/readers/adapters/readeradapters.h"
#include "foundation/voxels/readers/readeropening.h"
#include "foundation/voxels/readers/readerrefusal.h"
#include "foundation/voxels/readers/slidebook/iiireader.h"
#include "foundation/voxels/series/directorydescription.h"
#include "ipc/ipccommands.h"
#include "projectfileio/projectio.h"
#include "projectfileio/projectreplacement.h"
#include "projectfileio/projecttypes.h"
#include "vfframework/vffilesystem/filesystem.h"

namespace {

// Often enough that every change a person would see is told, without
// spinning a core through the whole conversion.
constexpr std::chrono::milliseconds k_progressPoll(50);

const char* const k_fieldNames[] = {"reference file", "output folder", "project name", "bit depth", "voxel size"};
constexpr std::size_t k_fieldCount = 5;

struct CreationWork {
  std::vector<std::string> fields;
  DataProvider source;
  bool downsample = false;
};

// The text of a float as a person wrote it: the whole part must be a
// finite number.
bool ParseFloat(const std::string& text, float* value) {
  if (text.empty()) return false;
  errno = 0;
  char* end = nullptr;
  const float parsed = std::strtof(text.c_str(), &end);
  if (end != text.c_str() + text.size() || errno == ERANGE || !std::isfinite(parsed)) return false;
  *value = parsed;
  return true;
}

std::string Quoted(const std::string& text) { return "\"" + text + "\""; }

// Every path of the command ends here, on the frame thread, so that the
// host's project tree is reloaded once whatever happened: a project may
// have been made or put back. An empty line adds none.
void FinishCreation(IpcCommand& command, const std::string& line) {
  command.RunOnFrameThread([&command, line] {
    if (CardManager* cards = command.GetCore()->GetCardManager()) cards->RefreshProjectTreeView();
    if (line.empty()) {
      command.Finish();
    } else {
      command.FinishWith(line);
    }
  });
}

// Closes the projects and resets the menus on the frame thread, then goes
// on with `next` on a worker: a project of that name that this engine has
// open is released so that the creation can replace it.
void CloseProjectsThen(IpcCommand& command, std::function<void()> next) {
  command.RunOnFrameThread([&command, next = std::move(next)] {
    CloseProjectsAndResetMenus(command.GetCore());
    command.RunOnWorkerThread(next);
  });
}

// Frame thread: the defaults of the source and the voxel size, then the
// project is closed again.
void CompleteCreation(IpcCommand& command, const VolumeLibrary::LibraryEntry& entry, const CreationWork& work) {
  ProjectIO::Project project = ProjectIO::OpenProject(VF::Path(entry.path));
  if (project.GetStatus() != ProjectIO::PS_VALID) {
    project.Close();
    FinishCreation(command, "The new project " + Quoted(entry.path) + " could not be opened to apply its defaults.");
    return;
  }
  DataProvider source = work.source;  // shares the reader; the queries are not const
  const std::string window = source.GetWindowString();
  if (!window.empty()) project.ApplyWindowDefaults(window);
  const std::string contrast = source.GetContrastString();
  if (!contrast.empty()) project.ApplyContrastDefaults(contrast);
  const IReader::OpticalModel model = source.GetDefaultOpticalModel();
  if (model == IReader::ABSORPTION) project.ApplyAbsorptionModel();
  if (model == IReader::MIP) project.ApplyMIPModel();

  const std::string& sizeField = work.fields[4];
  std::string line;
  if (!sizeField.empty()) {
    const std::vector<std::string> parts = IpcCommand::Split(sizeField, ",");
    float size[3] = {0.0f, 0.0f, 0.0f};
    bool numbers = parts.size() >= 3;
    for (std::size_t i = 0; numbers && i < 3; ++i) numbers = ParseFloat(parts[i], &size[i]);
    if (!numbers) {
      line = "Voxel size was not applied; not enough comma-separated dimensions were found.";
    } else {
      project.SetVoxelSize(glm::vec3(size[0], size[1], size[2]));
      line = "Voxel size set to (" + parts[0] + ", " + parts[1] + ", " + parts[2] + ").";
    }
  }
  project.Close();
  // Without a voxel size the library line was the last.
  FinishCreation(command, line);
}

// Worker thread: create, convert with progress, enter into the library.
void ConvertSeries(IpcCommand& command, CreationWork work) {
  const std::string& folder = work.fields[1];
  const std::string& name = work.fields[2];
  ProjectIO::ProjectReplacement replacement{VF::Path(folder), name};
  ProjectIO::Project project = replacement.Create();
  const VF::Path volumeFile = project.GetPathToVxgFile();
  std::string reason;
  if (volumeFile.empty()) {
    replacement.Discard();
    FinishCreation(command, "Could not create project " + Quoted(name) + " in " + Quoted(folder) +
                                ": the folder cannot be made there or holds a project that is open.");
    return;
  }
  const std::string dataType = ProjectIO::GetDataTypeAsString(work.source.GetDataType());
  // The reader's own: the 8-bit adapter knows no voxel size or unit.
  const DataProvider reader = work.source;
  if (work.downsample) {
    work.source = ConvertTo8Bit(work.source);
    command.PushReplyLine("Marked for downsampling to 8-bit.");
  }
  if (!StoreWhatTheReaderKnows(project, reader, reason)) {
    project.Close();
    replacement.Discard();
    FinishCreation(command, "Could not create project " + Quoted(name) + ": " + reason + ".");
    return;
  }

  bool converted = false;
  {
    ConversionDriver driver(false);
    driver.SetInput(work.source);
    driver.SetOutput(project);
    driver.StartAsynchronous();
    // Every change of the percentage seen below 100 is told. The driver
    // shows 100 a moment before its run ends Done: only the run's end (the
    // state read first) ends the polling.
    float reported = 0.0f;
    for (;;) {
      const bool running = driver.GetState() == ConversionDriver::Running;
      const float percentage = driver.GetPercentage();
      if (percentage < 100.0f && percentage != reported) {
        reported = percentage;
        command.PushReplyLine("Creating project: " + std::to_string(static_cast<int>(reported)) + "% complete...");
      }
      if (!running) break;
      std::this_thread::sleep_for(k_progressPoll);
    }
    converted = driver.GetState() == ConversionDriver::Done;
    if (!converted) {
      reason = driver.GetErrorMessage();
      const std::string writeFailure = project.GetWriteFailure();
      if (!writeFailure.empty()) reason += (reason.empty() ? "" : ": ") + writeFailure;
      if (reason.empty()) reason = "no reason was given";
    }
  }
  project.Close();
  if (!converted) {
    // What a failed run wrote is no project; an old one stays as it was.
    replacement.Discard();
    FinishCreation(command, "Could not create project " + Quoted(name) + ": the conversion of " +
                                Quoted(work.fields[0]) + " failed: " + reason);
    return;
  }
  if (!replacement.Install(reason)) {
    FinishCreation(command, "Could not create project " + Quoted(name) +
                                " in " + Quoted(folder) + ": " + reason + ".");
    return;
  }
  command.PushReplyLine("Finished creating project.");

  VolumeLibrary::LibraryEntry entry;
  entry.type = VolumeLibrary::LibraryEntry::DENSE;
  entry.path = (VF::Path(folder) / name / (name + ".vxg")).string();
  entry.name = name;
  entry.dataType = dataType;
  entry.isSigned = VolumeLibrary::LibraryEntry::UNKNOWN;
  entry.mandatory = false;
  entry.local = true;
  // The library belongs to the frame thread.
  command.CompleteOnFrameThread([&command, entry, work] {
    if (VolumeLibrary* library = command.GetCore()->GetVolumeLibrary()) library->PutEntry(entry, std::string(), true);
    command.PushReplyLine("Added project " + Quoted(entry.name) + " to library.");
    CompleteCreation(command, entry, work);
  });
}

// The series of the reference file with the reader its type calls for, or
// the reply that says why not.
bool OpenSeries(const std::string& reference, CreationWork& work, std::size_t& fileCount, std::string& refusal) {
  ReaderRefusal::Clear();
  try {
    DirectoryDescription description;
    description.InspectByReferenceFile(reference);
    const DirectoryDescription::FileType type = description.GetFileType();
    if (type != DirectoryDescription::TIFF && type != DirectoryDescription::SLD) {
      refusal = "The format of the specified files is not yet supported for project creation.";
      return false;
    }
    // A slice that cannot be read must not be closed up in silence.
    for (const DirectoryDescription::LeftOutFile& leftOut : description.GetLeftOutFiles()) {
      if (leftOut.inSeries) {
        refusal = "A slice of the series of " + Quoted(reference) + " cannot be read: " + leftOut.path + ": " +
                  leftOut.reason;
        return false;
      }
    }
    const std::vector<std::string> files = description.GetFileList();
    fileCount = files.size();
    if (type == DirectoryDescription::TIFF) {
      work.source = OpenTIFFs(files, false);
    } else {
      work.source = Open3i(reference);
      if (work.source.Valid()) work.source.SetSelectedVolume(0);
    }
  } catch (const std::exception& error) {
    refusal = ReaderRefusal::WithReason("Could not read " + Quoted(reference) + ": " + ReaderRefusal::OneLine(error.what()));
    return false;
  }
  const glm::ivec3 size = work.source.Valid() ? work.source.GetSize() : glm::ivec3(0);
  if (size.x <= 0 || size.y <= 0 || size.z <= 0) {
    const std::string reason = ReaderRefusal::Reason();
    refusal = "Could not read " + Quoted(reference) + ": " + (reason.empty() ? "it holds no readable image" : reason) +
              ".";
    return false;
  }
  return true;
}

}  // namespace

void CreateProjectCommand::Run(const char* data, std::size_t size) {
  std::string text;
  if (!ReadText(data, size, &text)) return;
  CreationWork work;
  work.fields = Split(text, "\t");
  if (work.fields.size() < k_fieldCount) {
    const std::size_t missing = work.fields.size();
    FinishCreation(*this, "Project creation needs five tab-separated fields; field " + std::to_string(missing) +
                              " (" + k_fieldNames[missing] +
                              ") is missing (adjacent tabs count as one, so only the last field may be empty).");
    return;
  }
  const std::string& reference = work.fields[0];
  const std::string& folder = work.fields[1];
  const std::string& name = work.fields[2];

  // What an earlier creation of the name that was killed left beside the
  // project is put right first: an old project moved aside goes back.
  std::string problem;
  if (!ProjectIO::RecoverProjectReplacement(VF::Path(folder), name, problem)) {
    FinishCreation(*this, "Could not create project " + Quoted(name) + " in " +
                              Quoted(folder) + ": " + problem + ".");
    return;
  }
  // Only a project folder of that name is ever replaced, and only once the
  // new one is complete; anything else in the way stays, and so does
  // everything when the name is no plain name. Nothing is touched here.
  const ProjectIO::ProjectFolderInTheWay inTheWay =
      ProjectIO::InspectProjectFolder(VF::Path(folder), name, &problem);
  if (inTheWay == ProjectIO::ProjectFolderInTheWay::NotAProject) {
    FinishCreation(*this, "Could not create project " + Quoted(name) + " in " + Quoted(folder) + ": " + problem + ".");
    return;
  }
  work.downsample = work.fields[3] == "8";

  if (!VF::FileSystem::IsFile(VF::Path(reference), VF::Location::WorkingDir)) {
    FinishCreation(*this, "The file at " + Quoted(reference) + " could not be found.");
    return;
  }
  std::size_t fileCount = 0;
  std::string refusal;
  if (!OpenSeries(reference, work, fileCount, refusal)) {
    FinishCreation(*this, refusal);
    return;
  }
  PushReplyLine("Found " + std::to_string(fileCount) + " file(s) from which to create the project.");
  auto convert = [this, work] { ConvertSeries(*this, work); };
  if (inTheWay == ProjectIO::ProjectFolderInTheWay::Open) {
    // The project may be one this engine has open: closed, the creation
    // replaces it (or says why it cannot).
    CloseProjectsThen(*this, convert);
    return;
  }
  RunOnWorkerThread(convert);
}

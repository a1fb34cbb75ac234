/*
 * Gets a mask for a CT project in three stages: a Python script runs with the volume's numbers as
 * options, the label TIFF it leaves is converted into a temporary project file, and that file is
 * renamed over the mask. CreateTotalSegmentatorMask drives the stages in this order, and each of
 * its false returns goes through Fail, which closes the console and notifies the user. Calls share
 * the script override, guarded by a mutex, and the result file, whose path does not depend on the
 * project.
 */
#include "foundation/voxels/autoannotation/organsegmentation/ctscanorgansegmenter.h"

#include <cstdio>
#include <exception>
#include <mutex>

#include "foundation/voxels/conversion/conversiondriver.h"
#include "foundation/voxels/readers/readeropening.h"
#include "foundation/voxels/series/directorydescription.h"
#include "misc/logging.h"
#include "projectfileio/projectio.h"
#include "pythonengine/pythonengine.h"
#include "vfframework/vfassert.h"
#include "vfframework/vffilesystem/filesystem.h"

namespace {

std::mutex& ScriptLock() {
  static std::mutex lock;
  return lock;
}

// Hands out a bare reference, so callers hold ScriptLock for as long as they use it. An empty
// string means that no override is set.
std::string& ScriptOverride() {
  static std::string path;
  return path;
}

// Fixed notation with six decimals: 0.5 becomes "0.500000". The largest float has 39 digits before
// the point, so sign, point, decimals and terminator still fit into 64 bytes.
std::string Decimal(float value) {
  char text[64];
  std::snprintf(text, sizeof text, "%f", static_cast<double>(value));
  return text;
}

// The labels of `tiff` converted into a new mask file `target`; false,
// with the reason logged, when they do not read or the conversion fails.
bool ConvertLabels(const std::filesystem::path& tiff, const std::filesystem::path& target) {
  DataProvider provider;
  try {
    DirectoryDescription description;
    description.InspectByReferenceFile(tiff.string(), false);
    if (description.GetFileType() != DirectoryDescription::TIFF) {
      Print(2, "Organ segmentation: %s is no TIFF file", tiff.string().c_str());
      return false;
    }
    provider = OpenTIFF(tiff.string());
  } catch (const std::exception& error) {
    Print(2, "Organ segmentation: %s does not read: %s", tiff.string().c_str(), error.what());
    return false;
  } catch (...) {
    Print(2, "Organ segmentation: %s does not read", tiff.string().c_str());
    return false;
  }
  if (!provider.Valid()) {
    Print(2, "Organ segmentation: %s does not read", tiff.string().c_str());
    return false;
  }
  // One zero for each channel: a TIFF with three channels gets {0, 0, 0}.
  provider.SetIncludedChannels(std::vector<int>(static_cast<std::size_t>(provider.GetChannelsCount()), 0));
  // A refused creation (reported there) leaves an unbound project, whose
  // conversion fails.
  ProjectIO::Project output = ProjectIO::CreateProject(target.parent_path(), target.filename().string(), true);
  ConversionDriver driver(true);
  driver.SetInput(provider);
  driver.SetOutput(output);
  Print(4, "Starting to merge the mask in");
  PrintFuncConsole("\n");
  driver.Start();
  const bool done = driver.GetState() == ConversionDriver::Done;
  if (!done) Print(2, "Organ segmentation: the labels of %s did not convert", tiff.string().c_str());
  // Closed after success and failure alike, because the caller renames or removes the file next.
  output.Close();
  return done;
}

// A null reason adds no log line, as after ConvertLabels, which has logged its own. The result is
// false in each case, so a caller can end with "return Fail(...)".
bool Fail(const char* reason, const std::string& detail) {
  if (reason != nullptr) Print(2, "Organ segmentation: %s%s", reason, detail.c_str());
  ClosePythonConsole();
  NotificationMessage("Inference failed");
  return false;
}

}  // namespace

// An empty path drops the override and brings the default script back.
void CTScanOrganSegmenter::SetScriptPath(const std::string& path) {
  std::lock_guard<std::mutex> lock(ScriptLock());
  ScriptOverride() = path;
}

std::string CTScanOrganSegmenter::GetScriptPath() {
  {
    // The override is copied into the return value while the lock is held, so a concurrent
    // SetScriptPath cannot change it halfway. The default path is looked up after the lock is
    // released.
    std::lock_guard<std::mutex> lock(ScriptLock());
    if (!ScriptOverride().empty()) return ScriptOverride();
  }
  return GetPythonScriptPath(k_scriptFolder, k_scriptName).string();
}

std::filesystem::path CTScanOrganSegmenter::ResultPath() {
  return VF::FileSystem::GetAbsolutePath(k_resultFile, VF::Location::ProgramData);
}

std::filesystem::path CTScanOrganSegmenter::MaskFileOf(const std::filesystem::path& projectFile) {
  // Only the last extension is replaced: "scan.01.abc" gives "scan.01.vxk".
  return projectFile.parent_path() / (projectFile.stem().string() + ".vxk");
}

std::vector<std::string> CTScanOrganSegmenter::BuildArguments(const std::string& script, const glm::mat4& affine,
                                                              const glm::vec4& biasScale,
                                                              const std::string& pythonHome) {
  std::vector<std::string> arguments{script};
  for (int column = 0; column < 4; ++column) {
    for (int row = 0; row < 4; ++row) {
      // glm indexes the column first, so the x translation, affine[3][0], goes out as "--a30".
      arguments.push_back("--a" + std::to_string(column) + std::to_string(row));
      arguments.push_back(Decimal(affine[column][row]));
    }
  }
  // Paired by position with x, y, z and w of biasScale: x goes to "--bias", w to "--vxgBias".
  const char* const names[4] = {"--bias", "--scale", "--bitsPerPixel", "--vxgBias"};
  for (int i = 0; i < 4; ++i) {
    arguments.emplace_back(names[i]);
    arguments.push_back(Decimal(biasScale[i]));
  }
  arguments.emplace_back("--pyLocation");
  arguments.push_back(pythonHome);
  return arguments;
}

bool CTScanOrganSegmenter::CreateTotalSegmentatorMask(const std::filesystem::path& projectFile,
                                                      const glm::mat4& affine, const glm::vec4& biasScale) {
  const std::string script = GetScriptPath();
  const std::vector<std::string> arguments = BuildArguments(script, affine, biasScale, GetPythonHome().string());
  const std::filesystem::path result = ResultPath();
  // Only a result of this run counts; its folder is there for the script.
  std::error_code error;
  // Removing a file that does not exist is no error, so a first run passes. Labels left from an
  // earlier run would otherwise satisfy the file check after the script.
  std::filesystem::remove(result, error);
  if (!error) std::filesystem::create_directories(result.parent_path(), error);
  if (error) return Fail("the result's place cannot be prepared: ", result.string() + ": " + error.message());

  OpenPythonConsole();
  Print(4, "Voxmira is now working to segment this image volume. The GUI window is hidden, but Voxmira is still "
           "running! ");
  PrintFuncConsole("\n");
  Print(4, "When the prediction has finished, the GUI window will reopen. Please do not close this console window.");
  PrintFuncConsole("\n");
  Print(4, "%s", "");
  PrintFuncConsole("\n");
  if (!RunPythonScriptAt(script, arguments)) return Fail(nullptr, "");
  if (!std::filesystem::is_regular_file(result, error))
    return Fail("the script wrote no result: ", result.string());

  // Converted beside the mask file, which it replaces only when finished.
  const std::filesystem::path mask = MaskFileOf(projectFile);
  // The same folder keeps both names on one file system, where a rename needs no copying:
  // "scan.vxk" is first built as "scan.vxk.part".
  const std::filesystem::path partial = mask.parent_path() / (mask.filename().string() + ".part");
  if (!ConvertLabels(result, partial)) {
    std::filesystem::remove(partial, error);
    return Fail(nullptr, "");
  }
  std::filesystem::rename(partial, mask, error);
  if (error) {
    // This overwrites the rename's error code, so the message below names only the mask file.
    std::filesystem::remove(partial, error);
    return Fail("the mask file cannot be replaced: ", mask.string());
  }
  ClosePythonConsole();
  return true;
}

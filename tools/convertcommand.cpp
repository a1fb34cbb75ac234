#include "convertcommand.h"

#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <exception>
#include <filesystem>
#include <limits>
#include <optional>
#include <thread>

#include "foundation/voxels/conversiondriver.h"
#include "progressdisplay.h"
#include "projectfileio/project.h"
#include "projectfileio/projectio.h"
#include "seriesopening.h"

namespace VoxmiraTool {
namespace {

constexpr std::uint64_t k_mebibyte = 1024 * 1024;
constexpr auto k_pollInterval = std::chrono::milliseconds(100);

struct ConvertOptions {
  std::string imageFile;
  std::string parentFolder;
  std::string name;
  std::optional<std::uint64_t> ramLimitBytes;
};

void PrintUsage() {
  std::fprintf(stderr,
               "usage: voxmira convert <image file> <parent folder> [--name N] [--ram-limit MiB]\n"
               "  converts the image series that the file belongs to into the project\n"
               "  <parent folder>/<N>/<N>.vxg (N: the file's name without extension)\n");
}

// A whole positive decimal number of MiB whose byte count fits 64 bits.
std::optional<std::uint64_t> ParseMebibytes(const std::string& text) {
  if (text.empty() || text.size() > 20) return std::nullopt;
  std::uint64_t value = 0;
  for (const char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    const std::uint64_t digit = static_cast<std::uint64_t>(c - '0');
    if (value > (std::numeric_limits<std::uint64_t>::max() - digit) / 10) return std::nullopt;
    value = value * 10 + digit;
  }
  if (value == 0 || value > std::numeric_limits<std::uint64_t>::max() / k_mebibyte) return std::nullopt;
  return value * k_mebibyte;
}

// Fills `options`; false (with the reason printed) when the arguments do
// not make a command.
bool ParseArguments(const std::vector<std::string>& arguments, ConvertOptions& options) {
  std::vector<std::string> positional;
  bool nameGiven = false;
  for (std::size_t i = 0; i < arguments.size(); ++i) {
    const std::string& argument = arguments[i];
    if (argument == "--name" || argument == "--ram-limit") {
      if (i + 1 == arguments.size()) {
        std::fprintf(stderr, "voxmira: %s needs a value\n", argument.c_str());
        return false;
      }
      const std::string& value = arguments[++i];
      if (argument == "--name") {
        options.name = value;
        nameGiven = true;
      } else {
        options.ramLimitBytes = ParseMebibytes(value);
        if (!options.ramLimitBytes) {
          std::fprintf(stderr, "voxmira: --ram-limit takes a positive whole number of MiB, not '%s'\n",
                       value.c_str());
          return false;
        }
      }
    } else if (argument.size() > 1 && argument[0] == '-' && argument[1] == '-') {
      std::fprintf(stderr, "voxmira: unknown option '%s'\n", argument.c_str());
      return false;
    } else {
      positional.push_back(argument);
    }
  }
  if (positional.size() != 2) return false;
  options.imageFile = positional[0];
  options.parentFolder = positional[1];
  if (!nameGiven) options.name = std::filesystem::path(options.imageFile).stem().string();
  return true;
}

// Runs the conversion on the driver's thread and shows its progress until
// it ends. The driver (and with it its share of the project) is gone when
// this returns, so the project can be opened again.
bool Convert(const DataProvider& input, ProjectIO::Project project, const ConvertOptions& options) {
  ConversionDriver driver;
  driver.SetInput(input);
  driver.SetOutput(project);
  if (options.ramLimitBytes) driver.SetRAMLimit(*options.ramLimitBytes);

  ProgressDisplay progress(stdout, isatty(STDOUT_FILENO) != 0);
  driver.StartAsynchronous();
  while (driver.GetState() == ConversionDriver::Running) {
    progress.Update(driver.GetPercentage(), driver.GetElapsedTime(), driver.GetRemainingTime());
    std::this_thread::sleep_for(k_pollInterval);
  }
  const bool done = driver.GetState() == ConversionDriver::Done;
  if (done) progress.Update(driver.GetPercentage(), driver.GetElapsedTime(), driver.GetRemainingTime());
  progress.Finish();
  if (!done) {
    const std::string reason = driver.GetErrorMessage();
    std::fprintf(stderr, "voxmira: the conversion failed: %s\n",
                 reason.empty() ? "no reason was given" : reason.c_str());
  }
  return done;
}

// What the reader knows about the voxels is kept in the project's metadata,
// which needs the project opened again once the volume is complete.
bool StoreVoxelSize(const std::filesystem::path& volumeFile, const DataProvider& input) {
  ProjectIO::Project project;
  try {
    project = ProjectIO::OpenProject(volumeFile);
  } catch (const std::exception&) {
    return false;
  }
  if (project.GetStatus() == ProjectIO::PS_INVALID) return false;
  project.SetVoxelSize(input.GetVoxelDimensions());
  project.SetVoxelUnit(input.GetVoxelUnit());
  project.Close();
  return true;
}

}  // namespace

int RunConvert(const std::vector<std::string>& arguments) {
  ConvertOptions options;
  if (!ParseArguments(arguments, options)) {
    PrintUsage();
    return 2;
  }

  const OpenedSeries series = OpenSeriesOfFile(options.imageFile);
  if (!series.error.empty()) {
    std::fprintf(stderr, "voxmira: %s\n", series.error.c_str());
    return 1;
  }
  const glm::ivec3 size = series.input.GetSize();
  std::printf("%s series of %zu file(s): %d x %d x %d voxels, %d frame(s), %d channel(s), %zu byte(s) per voxel\n",
              series.typeName.c_str(), series.fileCount, size.x, size.y, size.z, series.input.GetFrameCount(),
              static_cast<int>(series.input.GetChannelsCount()), series.input.GetBytesPerVoxel());

  ProjectIO::Project project = ProjectIO::CreateProject(options.parentFolder, options.name);
  const std::filesystem::path volumeFile = project.GetPathToVxgFile();
  if (volumeFile.empty()) {
    std::fprintf(stderr, "voxmira: the project '%s' cannot be created in %s\n", options.name.c_str(),
                 options.parentFolder.c_str());
    return 1;
  }
  std::printf("project: %s\n", volumeFile.string().c_str());
  std::fflush(stdout);

  const bool converted = Convert(series.input, project, options);
  project.Close();
  if (!converted) return 1;

  if (!StoreVoxelSize(volumeFile, series.input)) {
    std::fprintf(stderr, "voxmira: the converted project %s cannot be opened again\n", volumeFile.string().c_str());
    return 1;
  }
  std::printf("done: %s\n", volumeFile.string().c_str());
  return 0;
}

}  // namespace VoxmiraTool

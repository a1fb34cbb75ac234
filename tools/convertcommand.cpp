#include "convertcommand.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <exception>
#include <filesystem>
#include <limits>
#include <optional>
#include <thread>
#include <utility>

#include "consolelog.h"
#include "foundation/voxels/conversion/conversiondriver.h"
#include "foundation/voxels/conversion/readerfacts.h"
#include "progressdisplay.h"
#include "projectfileio/project.h"
#include "projectfileio/projectio.h"
#include "seriesopening.h"
#include "usage.h"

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

// Fills `options`; false, with the reason, when the arguments do not make
// a command.
bool ParseArguments(const std::vector<std::string>& arguments, ConvertOptions& options, std::string& reason) {
  std::vector<std::string> positional;
  bool nameGiven = false;
  for (std::size_t i = 0; i < arguments.size(); ++i) {
    const std::string& argument = arguments[i];
    if (argument == "--name" || argument == "--ram-limit") {
      if (i + 1 == arguments.size()) {
        reason = argument + " needs a value";
        return false;
      }
      const std::string& value = arguments[++i];
      if (argument == "--name") {
        options.name = value;
        nameGiven = true;
      } else {
        options.ramLimitBytes = ParseMebibytes(value);
        if (!options.ramLimitBytes) {
          reason = "--ram-limit takes a positive whole number of MiB, not '" + value + "'";
          return false;
        }
      }
    } else if (argument.size() > 1 && argument[0] == '-' && argument[1] == '-') {
      reason = "unknown option '" + argument + "'";
      return false;
    } else {
      positional.push_back(argument);
    }
  }
  if (positional.size() != 2) {
    reason = "convert takes an image file and a parent folder, not " + std::to_string(positional.size()) +
             " argument(s)";
    return false;
  }
  options.imageFile = positional[0];
  options.parentFolder = positional[1];
  if (!nameGiven) {
    const std::filesystem::path file(options.imageFile);
    options.name = file.stem().string();
    // A Zarr store is named by its folder, not by its hidden ".zattrs".
    if (file.filename() == ".zattrs") options.name = std::filesystem::absolute(file).parent_path().stem().string();
  }
  return true;
}

// Why no project can be made in `parent`, or "" when it is a folder. A
// missing parent is refused, as cp and mv refuse a missing target folder:
// a mistyped path would otherwise become a new folder somewhere unexpected.
std::string ParentFolderProblem(const std::filesystem::path& parent) {
  std::error_code error;
  const std::filesystem::file_status status = std::filesystem::status(parent, error);
  if (std::filesystem::is_directory(status)) return "";
  if (status.type() == std::filesystem::file_type::not_found) {
    return "the folder " + parent.string() + " does not exist; make it first";
  }
  return error ? error.message() : std::strerror(ENOTDIR);
}

// The user's line for a --ram-limit below what one block task of `input`
// takes, or "". Said before anything is written: the conversion would stop
// at its start.
std::string TooSmallRAMLimit(const DataProvider& input, const ConvertOptions& options) {
  if (!options.ramLimitBytes) return "";
  ConversionDriver driver;
  driver.SetInput(input);
  const std::uint64_t need = driver.GetRAMOfOneBlockTask();
  if (need == 0 || *options.ramLimitBytes > need) return "";
  const std::uint64_t limit = *options.ramLimitBytes / k_mebibyte;
  const std::uint64_t least = need / k_mebibyte + 1;
  return "the RAM limit of " + std::to_string(limit) + " MiB is too small to convert " + options.imageFile +
         ": one block task of its conversion needs more than " + std::to_string(need) + " bytes; give --ram-limit " +
         std::to_string(least) + " or more";
}

// Runs the conversion on the driver's thread and shows its progress until
// it ends. The driver (and with it its share of the project) is gone when
// this returns, so the project can be opened again. False with `failure`
// set when the conversion failed.
bool Convert(const DataProvider& input, ProjectIO::Project project, const ConvertOptions& options,
             std::string& failure) {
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
    std::string reason = driver.GetErrorMessage();
    // The store's words for a failed write (a full disk) say what the
    // driver's cannot.
    const std::string writeFailure = project.GetWriteFailure();
    if (!writeFailure.empty()) {
      if (!reason.empty() && reason.back() == '.') reason.pop_back();
      reason += (reason.empty() ? "" : ": ") + writeFailure;
    }
    if (reason.empty()) reason = "no reason was given";
    // The driver speaks of blocks and samples; the line must say which
    // input they came from, unless the reason names it already.
    if (reason.find(options.imageFile) == std::string::npos) reason = options.imageFile + ": " + reason;
    failure = "the conversion failed: " + reason;
  }
  return done;
}

// Removes the project folder that this run created, and with it whatever a
// failed run wrote, unless the run succeeded. The live metadata database is
// archived into the folder when the project closes; if that failed, its
// folder goes as well.
class CreatedProjectFolder {
 public:
  explicit CreatedProjectFolder(std::filesystem::path folder) : m_folder(std::move(folder)) {}
  CreatedProjectFolder(const CreatedProjectFolder&) = delete;
  CreatedProjectFolder& operator=(const CreatedProjectFolder&) = delete;
  ~CreatedProjectFolder() { Discard(); }
  // Closes the project and removes what the run made. The failure is
  // reported after this, so that it is the last line whatever closing
  // reported.
  void Discard() {
    if (m_kept) return;
    m_kept = true;
    CloseProject();
    std::error_code error;
    std::filesystem::remove_all(m_folder, error);
    if (error) {
      ReportFailure("what the failed conversion wrote in " + m_folder.string() +
                    " cannot be removed: " + error.message());
    }
    if (!m_database.empty()) std::filesystem::remove_all(m_database, error);
  }
  ProjectIO::Project& SetProject(ProjectIO::Project project) {
    ProjectIO::Project& kept = m_project.emplace(std::move(project));
    // Only a database that this run opened is its own: a path it could not
    // open may be anything.
    if (kept.GetDBAccessor().IsOpen()) m_database = kept.GetDBAccessor().GetPath();
    return kept;
  }
  // Closing writes the metadata archive and then removes the database.
  void CloseProject() {
    if (m_project) m_project->Close();
    m_project.reset();
  }
  const VF::Path& Database() const { return m_database; }
  void Keep() { m_kept = true; }

 private:
  std::filesystem::path m_folder;
  std::optional<ProjectIO::Project> m_project;
  VF::Path m_database;
  bool m_kept = false;
};

}  // namespace

int RunConvert(const std::vector<std::string>& arguments) {
  ConvertOptions options;
  if (std::string reason; !ParseArguments(arguments, options, reason)) return RefuseCommandLine("convert", reason);

  // Refused before anything is read or written.
  const std::filesystem::path parent(options.parentFolder);
  const std::string nameProblem = ProjectIO::ProjectNameProblem(parent, options.name);
  const auto refuseCreation = [&options](const std::string& why) {
    ReportFailure("the project '" + options.name + "' cannot be created in " + options.parentFolder + ": " + why);
    return 1;
  };
  if (!nameProblem.empty()) return refuseCreation(nameProblem);
  if (const std::string why = ParentFolderProblem(parent); !why.empty()) return refuseCreation(why);
  const std::filesystem::path folder = parent / options.name;
  std::error_code error;
  // A project there is the user's: converting again must not replace it.
  const auto refuseExisting = [&folder]() {
    ReportFailure(folder.string() + " exists already and is left as it is; choose another --name or parent folder");
    return 1;
  };
  if (std::filesystem::symlink_status(folder, error).type() != std::filesystem::file_type::not_found) {
    return refuseExisting();
  }

  const OpenedSeries series = OpenSeriesOfFile(options.imageFile);
  for (const std::string& warning : series.warnings) std::fprintf(stderr, "voxmira: warning: %s\n", warning.c_str());
  if (!series.error.empty()) {
    ReportFailure(series.error);
    return 1;
  }
  const glm::ivec3 size = series.input.GetSize();
  std::printf("%s series of %zu file(s): %d x %d x %d voxels, %d frame(s), %d channel(s), %zu byte(s) per voxel\n",
              series.typeName.c_str(), series.fileCount, size.x, size.y, size.z, series.input.GetFrameCount(),
              static_cast<int>(series.input.GetChannelsCount()), series.input.GetBytesPerVoxel());
  // A stored value is not the sample then: the user must be told how to
  // get the sample back.
  DataProvider reader = series.input;  // shares the reader; the query is not const
  const double shift = reader.GetDCMBiasAndScale()[3];
  if (shift < 0.0) {
    std::printf("signed samples shifted by %.0f into the unsigned range: a stored value v is the sample v - %.0f\n",
                -shift, -shift);
  }

  if (const std::string why = TooSmallRAMLimit(series.input, options); !why.empty()) {
    ReportFailure(why);
    return 1;
  }
  // Made here, atomically, so that a folder that appeared since the check
  // is refused too and the folder removed on failure is surely this run's.
  if (::mkdir(folder.c_str(), 0777) != 0) {
    const int reason = errno;
    if (reason == EEXIST) return refuseExisting();
    return refuseCreation(std::strerror(reason));
  }
  CreatedProjectFolder created(folder);
  const auto fail = [&created](const std::string& line) {
    created.Discard();
    ReportFailure(line);
    return 1;
  };
  ProjectIO::Project& project = created.SetProject(ProjectIO::CreateProject(parent, options.name));
  const std::filesystem::path volumeFile = project.GetPathToVxgFile();
  if (volumeFile.empty()) {
    return fail("the project '" + options.name + "' cannot be created in " + options.parentFolder);
  }
  std::string reason;
  if (!StoreWhatTheReaderKnows(project, series.input, reason)) {
    return fail("the project " + volumeFile.string() + " cannot be created: " + reason);
  }
  std::printf("project: %s\n", volumeFile.string().c_str());
  std::fflush(stdout);

  if (!Convert(series.input, project, options, reason)) return fail(reason);

  // Closing zips the live database into the archive and removes it only
  // when the archive reads back whole: a database left behind means the
  // metadata never reached the project folder.
  const std::filesystem::path archive = folder / (options.name + ".vxm");
  created.CloseProject();
  if (std::filesystem::exists(created.Database(), error) || !std::filesystem::is_regular_file(archive, error)) {
    return fail("the metadata of " + volumeFile.string() + " cannot be written to " + archive.string());
  }
  created.Keep();
  std::printf("done: %s\n", volumeFile.string().c_str());
  return 0;
}

}  // namespace VoxmiraTool

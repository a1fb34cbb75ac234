// The Elastix registration as Debian ships it: a program, not a library. The
// two images go to MetaImage files in a folder only this user can enter, the
// program runs on them with its parameter files (an argument vector, no
// shell), and its result image is read back before the folder is removed.
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <sstream>
#include <stdexcept>

#include "foundation/voxels/imageprocessing/registration/itkimaging.h"

// POSIX leaves declaring `environ` to the program; Run hands it on so that the child gets this
// process's environment.
extern char** environ;

namespace ItkImaging {

namespace {

// Guards ProgramPath. Both are function-local statics, built on first use, so a call made during
// another file's static initialisation finds them ready.
std::mutex& ProgramLock() {
  static std::mutex lock;
  return lock;
}

// Set by a host or test; empty: the environment's, else the default.
std::string& ProgramPath() {
  static std::string path;
  return path;
}

// A folder made by mkdtemp (mode 0700) and removed with everything in it.
class PrivateFolder {
 public:
  PrivateFolder() {
    // mkdtemp overwrites the six X's in place with the name it chose, so it needs a writable
    // string and the path is taken from `pattern` afterwards.
    std::string pattern = (std::filesystem::temp_directory_path() / "voxmira-registration-XXXXXX").string();
    if (!mkdtemp(pattern.data())) {
      throw std::runtime_error("cannot make a temporary folder for the registration: " +
                               std::string(std::strerror(errno)));
    }
    m_path = pattern;
  }
  ~PrivateFolder() {
    // The error-code overload keeps a failed removal from throwing: this destructor also runs
    // while an error from Execute unwinds, where a second exception would end the process.
    std::error_code ignored;
    std::filesystem::remove_all(m_path, ignored);
  }
  PrivateFolder(const PrivateFolder&) = delete;
  PrivateFolder& operator=(const PrivateFolder&) = delete;
  const std::filesystem::path& Path() const { return m_path; }

 private:
  std::filesystem::path m_path;
};

// Decides which values FormatParameterFile leaves unquoted. The whole text must be consumed:
// "10.0" passes, "10 mm" stops at the space and fails. Empty text is refused first, since strtod
// would stop at its start, which is also its end.
bool IsNumber(const std::string& text) {
  if (text.empty()) return false;
  char* end = nullptr;
  std::strtod(text.c_str(), &end);
  return end == text.c_str() + text.size();
}

// The last line the program wrote that is not empty, for the error message.
std::string LastLine(const std::filesystem::path& file) {
  std::ifstream in(file);
  std::string line;
  std::string last;
  while (std::getline(in, line)) {
    while (!line.empty() && (line.back() == '\r' || line.back() == ' ')) line.pop_back();
    if (!line.empty()) last = line;
  }
  return last;
}

// Blocks until the program has ended and returns normally only for exit status 0. A start that
// fails, another status or a signal throws.
void Run(const std::string& program, const std::vector<std::string>& arguments, const std::filesystem::path& output) {
  std::vector<std::string> words{program};
  words.insert(words.end(), arguments.begin(), arguments.end());
  std::vector<char*> argv;
  // The argument pointers point into `words`, so that vector must be complete before this loop and
  // stay unchanged until the spawn.
  for (std::string& word : words) argv.push_back(word.data());
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // A program that asks for input reads end of file instead of waiting on the host's terminal.
  posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, output.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  // File actions run in the order they were added: standard error can join the file only after
  // standard output has been opened on it.
  posix_spawn_file_actions_adddup2(&actions, STDOUT_FILENO, STDERR_FILENO);
  pid_t child = 0;
  // posix_spawn takes the path as given, without a PATH search, and returns the error number
  // instead of setting errno, hence strerror(started) below.
  const int started = posix_spawn(&child, program.c_str(), &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (started != 0) throw std::runtime_error(program + " could not be started: " + std::strerror(started));
  int status = 0;
  pid_t waited = 0;
  // A signal handler can interrupt the wait without the child having ended; giving up then would
  // leave the child unreaped.
  do {
    waited = waitpid(child, &status, 0);
  } while (waited < 0 && errno == EINTR);
  if (waited < 0) throw std::runtime_error("waiting for " + program + " failed: " + std::strerror(errno));
  if (WIFEXITED(status) && WEXITSTATUS(status) == 0) return;
  std::string problem = WIFEXITED(status) ? program + " exited with status " + std::to_string(WEXITSTATUS(status))
                                          : program + " was ended by signal " + std::to_string(WTERMSIG(status));
  const std::string last = LastLine(output);
  if (!last.empty()) problem += " (its last line: " + last + ")";
  throw std::runtime_error(problem);
}

}  // namespace

void ElastixImageFilter::SetProgramPath(const std::string& path) {
  std::lock_guard<std::mutex> lock(ProgramLock());
  ProgramPath() = path;
}

// A path set by the host wins over the environment variable, which wins over the default; a
// variable set to nothing counts as unset. The path is returned as a copy made under the lock, so
// a later SetProgramPath does not disturb the caller.
std::string ElastixImageFilter::GetProgramPath() {
  {
    std::lock_guard<std::mutex> lock(ProgramLock());
    if (!ProgramPath().empty()) return ProgramPath();
  }
  const char* configured = std::getenv(k_programVariable);
  return configured && *configured ? configured : k_defaultProgram;
}

ParameterMap ElastixImageFilter::GetDefaultParameterMap(const std::string& name) {
  // Elastix's defaults for four resolutions and a final B-spline grid
  // spacing of 10 physical units, as its parameter object publishes them.
  const int resolutions = 4;
  ParameterMap map;
  map["FixedImagePyramid"] = {"FixedSmoothingImagePyramid"};
  map["MovingImagePyramid"] = {"MovingSmoothingImagePyramid"};
  map["Interpolator"] = {"LinearInterpolator"};
  map["Optimizer"] = {"AdaptiveStochasticGradientDescent"};
  map["Resampler"] = {"DefaultResampler"};
  map["ResampleInterpolator"] = {"FinalBSplineInterpolator"};
  map["FinalBSplineInterpolationOrder"] = {"3"};
  map["NumberOfResolutions"] = {std::to_string(resolutions)};
  map["WriteIterationInfo"] = {"false"};
  map["ImageSampler"] = {"RandomCoordinate"};
  map["NumberOfSpatialSamples"] = {"2048"};
  map["CheckNumberOfSamples"] = {"true"};
  map["MaximumNumberOfSamplingAttempts"] = {"8"};
  map["NewSamplesEveryIteration"] = {"true"};
  map["NumberOfSamplesForExactGradient"] = {"4096"};
  map["DefaultPixelValue"] = {"0.0"};
  map["AutomaticParameterEstimation"] = {"true"};
  map["WriteResultImage"] = {"true"};
  map["ResultImageFormat"] = {"nii"};
  map["MaximumNumberOfIterations"] = {"256"};
  map["Metric"] = {"AdvancedMattesMutualInformation"};
  if (name == "translation") {
    map["Registration"] = {"MultiResolutionRegistration"};
    map["Transform"] = {"TranslationTransform"};
  } else if (name == "affine") {
    map["Registration"] = {"MultiResolutionRegistration"};
    map["Transform"] = {"AffineTransform"};
  } else if (name == "bspline") {
    map["Registration"] = {"MultiMetricMultiResolutionRegistration"};
    map["Transform"] = {"BSplineTransform"};
    // Becomes the second metric, which Metric1Weight refers to; the mutual information stays
    // metric 0.
    map["Metric"].push_back("TransformBendingEnergyPenalty");
    map["Metric0Weight"] = {"1.0"};
    map["Metric1Weight"] = {"1.0"};
    std::vector<std::string> schedule;
    // Four resolutions give 8, 4, 2, 1: the grid starts eight times coarser than the final spacing
    // and halves its spacing at each level.
    for (int level = resolutions - 1; level >= 0; --level) schedule.push_back(std::to_string(1 << level));
    map["GridSpacingSchedule"] = schedule;
    map["FinalGridSpacingInPhysicalUnits"] = {"10.0"};
  } else {
    throw std::runtime_error("Elastix has no default parameter map named \"" + name + "\"");
  }
  return map;
}

// Writes one parenthesised line per entry, with numbers bare and other values quoted, as in
// (Metric1Weight 1.0) and (Transform "AffineTransform").
std::string ElastixImageFilter::FormatParameterFile(const ParameterMap& map) {
  std::ostringstream text;
  for (const auto& [name, values] : map) {
    text << '(' << name;
    for (const std::string& value : values) {
      if (IsNumber(value)) {
        text << ' ' << value;
      } else {
        text << " \"" << value << '"';
      }
    }
    text << ")\n";
  }
  return text.str();
}

void ElastixImageFilter::Execute() {
  // Started by its path, not looked up: a relative one would be whatever
  // the working folder holds under that name.
  const std::string program = GetProgramPath();
  if (!std::filesystem::path(program).is_absolute()) {
    throw std::runtime_error("the elastix program \"" + program + "\" is not given by an absolute path (" +
                             k_programVariable + ")");
  }
  if (m_fixed.GetNumberOfPixels() == 0) throw std::runtime_error("the registration has no fixed image");
  if (m_moving.GetNumberOfPixels() == 0) throw std::runtime_error("the registration has no moving image");
  PrivateFolder folder;
  const std::filesystem::path fixedPath = folder.Path() / "fixed.mhd";
  const std::filesystem::path movingPath = folder.Path() / "moving.mhd";
  const std::filesystem::path outputFolder = folder.Path() / "out";
  // Elastix does not create its output folder; it stops when the folder is missing.
  std::filesystem::create_directory(outputFolder);
  ImageFileWriter writer;
  writer.SetFileName(fixedPath.string());
  writer.Execute(m_fixed);
  writer.SetFileName(movingPath.string());
  writer.Execute(m_moving);

  std::vector<std::string> arguments{"-f", fixedPath.string(), "-m", movingPath.string(), "-out",
                                     outputFolder.string()};
  // Elastix runs its parameter files in the order given, each stage starting from the transform
  // found before it, so the order goes from the coarsest transform to the most flexible.
  const char* const names[] = {"translation", "affine", "bspline"};
  int index = 0;
  for (const char* name : names) {
    ParameterMap map = GetDefaultParameterMap(name);
    // The result comes back through a file: MetaImage, which the layer reads
    // itself, with the resampled samples unrounded.
    map["ResultImageFormat"] = {"mhd"};
    map["ResultImagePixelType"] = {"float"};
    const std::filesystem::path parameterFile = folder.Path() / ("parameters." + std::to_string(index++) + ".txt");
    std::ofstream out(parameterFile);
    out << FormatParameterFile(map);
    out.close();
    // Checked after the close, because buffered text may reach the disk only then and a full disk
    // would show up no earlier.
    if (!out) throw std::runtime_error(parameterFile.string() + ": cannot be written");
    arguments.push_back("-p");
    arguments.push_back(parameterFile.string());
  }
  Run(program, arguments, folder.Path() / "elastix.out");

  // Elastix numbers its results by parameter file. `index` is 3 after the loop, so this is
  // result.2.mhd, the image from the B-spline stage.
  const std::filesystem::path result = outputFolder / ("result." + std::to_string(index - 1) + ".mhd");
  std::error_code error;
  if (!std::filesystem::is_regular_file(result, error)) {
    throw std::runtime_error(program + " ended without writing its result image " +
                             result.filename().string());
  }
  m_result = ReadImage(result.string());
}

}  // namespace ItkImaging

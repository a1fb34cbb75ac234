#pragma once
// The embedded Python interpreter that the analyses written in Python run
// in (speech-to-text, organ segmentation, the auto-tracker's helpers). It is
// started once per process by InitThreads and never finalised; from then on
// every use, on any thread, holds the interpreter lock (PyGILState_Ensure /
// PyGILState_Release, or PythonLock below).
//
// The interpreter is Debian's Python 3.11 with its own standard library and
// dist-packages (NumPy), isolated from PYTHONHOME and PYTHONPATH; the
// product's Python home ("python" of the installation folder) comes first in
// the module search list, so its modules take the place of system ones.
// Everything a script prints goes to the engine's log as script output.
//
// Python.h stays out of this header: arrays pass as PyObject pointers.
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include <glm/vec3.hpp>

#include "foundation/voxels/raster/raster.h"
#include "misc/vfexport.h"

struct _object;
using PyObject = _object;

// "python" of the installation folder.
VOXMIRA_API std::filesystem::path GetPythonHome();
// Python home / folder / file.
VOXMIRA_API std::filesystem::path GetPythonScriptPath(const std::string& folder, const std::string& file);

// Starts the interpreter; later calls, and calls inside a process that
// already runs one (a script that imported the engine), do nothing.
VOXMIRA_API void InitThreads();
// Whether the interpreter runs (started here or by the process).
VOXMIRA_API bool IsPythonRunning();

// The built-in module "logger": write(text) logs text unchanged as script
// output, flush() does nothing. Creating it makes it sys.stdout and
// sys.stderr.
VOXMIRA_API PyObject* PyInit_logger();

// Holds the interpreter lock for its scope.
class VOXMIRA_API PythonLock {
 public:
  PythonLock();
  ~PythonLock();
  PythonLock(const PythonLock&) = delete;
  PythonLock& operator=(const PythonLock&) = delete;

 private:
  int m_state;
};

// A Python string as UTF-8; what UTF-8 cannot hold (lone surrogates) as
// backslash escapes. Under the lock.
VOXMIRA_API std::string PythonTextToUtf8(PyObject* text);

// The Python error pending on this thread, printed through the logger and
// cleared; nothing when none is pending. Holds the lock itself.
VOXMIRA_API void PrintPythonError();

// A new array (a new reference) holding a copy of the raster's voxels,
// shaped (z, y, x, channels), or (z, y, x) without the channel axis; null
// with a Python error when NumPy is missing or the type has no layout. The
// array owns its copy.
VOXMIRA_API PyObject* GetRasterAsNumpyArray(const Raster& raster, bool withChannelAxis = true);
// A raster holding a copy of the array: (z, y, x) or (z, y, x, channels)
// of uint8, uint16, uint32, float32 or float16, one to four channels, any
// strides and byte order. Other arrays, or sizes that hold no voxel or do
// not fit a raster, are refused: an empty raster, and a Python error is left
// pending for the caller.
VOXMIRA_API Raster GetRasterFromNumpyArray(PyObject* array);

// Appends the Python home to the module search list.
VOXMIRA_API void InitSkimage();

// Supervoxels of `image` (1 to 4 channels) inside `mask` (8-bit, the same
// size, non-zero inside): scikit-image's SLIC with `segments` asked for and
// `compactness`, on intensities scaled to 0..1 by their type's largest
// value. The labels (1 on, 0 outside the mask) in a 16-bit raster whose
// sides are the image's raised to multiples of 4, the added voxels 0. Any
// failure (a count outside 1..65535, a compactness that is not positive, no
// interpreter, the segmentation's own error) gives an empty raster and one
// error line with the reason, also left in `reason` when given. `origin`
// is not used. Any thread.
VOXMIRA_API Raster SLIC(const Raster& image, const Raster& mask, const glm::vec3& origin, float compactness,
                        int segments, std::string* reason = nullptr);

// Operations that exist for hosts and do no work: empty results.
VOXMIRA_API std::string GetPackageVersionString(const std::string& package);
namespace PyVoxmira {
VOXMIRA_API std::string RunPythonScript(const std::string& script, const std::vector<std::string>& arguments);
}  // namespace PyVoxmira

// Runs the script file GetPythonScriptPath(folder, file) as a main module,
// with sys.argv set to `arguments` (the script's path first; UTF-8). True
// when it ran to its end or left through SystemExit with 0 or None; false
// when it is missing, raised (the traceback goes to the log) or exited with
// another code. Any thread; blocks while the script runs.
VOXMIRA_API bool RunPythonScriptFile(const std::string& folder, const std::string& file,
                                     const std::vector<std::string>& arguments);
// The same for a script at `path`.
VOXMIRA_API bool RunPythonScriptAt(const std::filesystem::path& path, const std::vector<std::string>& arguments);

// The application's windows while a long script runs: hidden while its
// console is open, shown again afterwards. The application installs the
// handler that knows its windows; without one opening and closing only log.
class VOXMIRA_API PythonConsoleHandler {
 public:
  virtual ~PythonConsoleHandler() = default;
  // The process's top-level windows that are visible now.
  virtual std::vector<std::uint64_t> VisibleWindows() = 0;
  virtual void HideWindow(std::uint64_t window) = 0;
  virtual void ShowWindow(std::uint64_t window) = 0;
};
// Installs `handler` (null removes it); the caller keeps it alive until it
// is removed.
VOXMIRA_API void SetPythonConsoleHandler(PythonConsoleHandler* handler);

// Hides the process's visible windows and remembers them. Frame thread or a
// worker the frame thread waits for; pairs with ClosePythonConsole.
VOXMIRA_API void OpenPythonConsole();
// Shows the windows OpenPythonConsole hid.
VOXMIRA_API void ClosePythonConsole();

#define PY_SSIZE_T_CLEAN
#include <Python.h>
#define NPY_NO_DEPRECATED_API NPY_1_7_API_VERSION
#include <numpy/arrayobject.h>

#include "pythonengine/pythonengine.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <limits>
#include <mutex>

#include "misc/coretrace.h"
#include "misc/logging.h"
#include "vfframework/vffilesystem/filesystem.h"

#ifndef VOXMIRA_PYTHON_PREFIX
#define VOXMIRA_PYTHON_PREFIX "/usr"
#endif
#ifndef VOXMIRA_PYTHON_SITE_PACKAGES
#define VOXMIRA_PYTHON_SITE_PACKAGES "/usr/lib/python3/dist-packages"
#endif

namespace {

// Whether InitThreads started the interpreter (and so released its lock).
bool g_startedHere = false;
// NumPy's interface table is imported once per process, under the lock.
bool g_numpyTried = false;
bool g_numpyReady = false;

// Text of a Python string as UTF-8; characters UTF-8 cannot hold (lone
// surrogates) are written as escapes rather than failing the write.
std::string Utf8Of(PyObject* text) {
  PyObject* bytes = PyUnicode_AsEncodedString(text, "utf-8", "backslashreplace");
  if (bytes == nullptr) {
    PyErr_Clear();
    return std::string();
  }
  std::string result(PyBytes_AS_STRING(bytes), static_cast<std::size_t>(PyBytes_GET_SIZE(bytes)));
  Py_DECREF(bytes);
  return result;
}

PyObject* LoggerWrite(PyObject*, PyObject* arguments) {
  PyObject* text = nullptr;
  if (!PyArg_ParseTuple(arguments, "U", &text)) return nullptr;
  const std::string line = Utf8Of(text);
  // Passed as an argument, never as the format: a script's "%" is text.
  Print(4, "%s", line.c_str());
  Py_RETURN_NONE;
}

PyObject* LoggerFlush(PyObject*, PyObject*) { Py_RETURN_NONE; }

PyMethodDef g_loggerMethods[] = {
    {"write", LoggerWrite, METH_VARARGS, "doc for write"},
    {"flush", LoggerFlush, METH_VARARGS, "doc for flush"},
    {nullptr, nullptr, 0, nullptr},
};

PyModuleDef g_loggerModule = {PyModuleDef_HEAD_INIT, "logger", "doc for logger", -1, g_loggerMethods,
                              nullptr, nullptr, nullptr, nullptr};

// Under the lock.
// The import lets other threads run while it loads NumPy: one that comes in
// then imports too (Python's import lock makes that a wait), rather than
// finding the flag set and the table not yet there.
bool EnsureNumpy() {
  if (!g_numpyTried) {
    const bool ready = _import_array() >= 0;
    if (!ready) PyErr_Print();
    g_numpyReady = ready;
    g_numpyTried = true;
  }
  return g_numpyReady;
}

struct ArrayLayout {
  int typeNumber;
  int channels;
};

// NumPy's element type by raster type; -1 for a value outside the table.
ArrayLayout LayoutOf(Raster::DataType type) {
  switch (type) {
    case Raster::R8: return {NPY_UINT8, 1};
    case Raster::RG8: return {NPY_UINT8, 2};
    case Raster::RGB8: return {NPY_UINT8, 3};
    case Raster::RGBA8: return {NPY_UINT8, 4};
    case Raster::R16: return {NPY_UINT16, 1};
    case Raster::RG16: return {NPY_UINT16, 2};
    case Raster::RGB16: return {NPY_UINT16, 3};
    case Raster::RGBA16: return {NPY_UINT16, 4};
    // Sized types: NumPy's "unsigned long" is 64 bits wide here.
    case Raster::R32: return {NPY_UINT32, 1};
    case Raster::RG32: return {NPY_UINT32, 2};
    case Raster::RGB32: return {NPY_UINT32, 3};
    case Raster::RGBA32: return {NPY_UINT32, 4};
    case Raster::RF: return {NPY_FLOAT32, 1};
    case Raster::RGF: return {NPY_FLOAT32, 2};
    case Raster::RGBF: return {NPY_FLOAT32, 3};
    case Raster::RGBAF: return {NPY_FLOAT32, 4};
    case Raster::RHF: return {NPY_FLOAT16, 1};
    case Raster::RGHF: return {NPY_FLOAT16, 2};
    case Raster::RGBHF: return {NPY_FLOAT16, 3};
    case Raster::RGBAHF: return {NPY_FLOAT16, 4};
  }
  return {-1, 0};
}

// The raster type of an element type and channel count; false when the
// table has none.
bool RasterTypeOf(int typeNumber, int channels, Raster::DataType& type) {
  if (channels < 1 || channels > 4) return false;
  static const Raster::DataType k_8[4] = {Raster::R8, Raster::RG8, Raster::RGB8, Raster::RGBA8};
  static const Raster::DataType k_16[4] = {Raster::R16, Raster::RG16, Raster::RGB16, Raster::RGBA16};
  static const Raster::DataType k_32[4] = {Raster::R32, Raster::RG32, Raster::RGB32, Raster::RGBA32};
  static const Raster::DataType k_f[4] = {Raster::RF, Raster::RGF, Raster::RGBF, Raster::RGBAF};
  static const Raster::DataType k_hf[4] = {Raster::RHF, Raster::RGHF, Raster::RGBHF, Raster::RGBAHF};
  const Raster::DataType* row = nullptr;
  switch (typeNumber) {
    case NPY_UINT8: row = k_8; break;
    case NPY_UINT16: row = k_16; break;
    case NPY_UINT32: row = k_32; break;
    case NPY_FLOAT32: row = k_f; break;
    case NPY_FLOAT16: row = k_hf; break;
    default: return false;
  }
  type = row[channels - 1];
  return true;
}

void DeleteBuffer(PyObject* capsule) {
  delete[] static_cast<std::uint8_t*>(PyCapsule_GetPointer(capsule, "voxmira.raster_copy"));
}

std::mutex& ConsoleMutex() {
  static std::mutex mutex;
  return mutex;
}
PythonConsoleHandler* g_consoleHandler = nullptr;
std::vector<std::uint64_t> g_hiddenWindows;

}  // namespace

std::filesystem::path GetPythonHome() {
  return VF::FileSystem::GetAbsolutePath("python", VF::Location::InstallationDir).lexically_normal();
}

std::filesystem::path GetPythonScriptPath(const std::string& folder, const std::string& file) {
  return GetPythonHome() / folder / file;
}

std::string PythonTextToUtf8(PyObject* text) { return Utf8Of(text); }

bool IsPythonRunning() { return Py_IsInitialized() != 0; }

PyObject* PyInit_logger() {
  PyObject* module = PyModule_Create(&g_loggerModule);
  if (module == nullptr) return nullptr;
  if (PySys_SetObject("stdout", module) < 0 || PySys_SetObject("stderr", module) < 0) {
    Py_DECREF(module);
    return nullptr;
  }
  return module;
}

void InitThreads() {
  ShellTrace::Add("InitThreads");
  static std::once_flag once;
  std::call_once(once, [] {
    // A script that loaded the engine runs the process's interpreter: it
    // is used as it is.
    if (Py_IsInitialized()) return;
    const std::filesystem::path home = GetPythonHome();
    if (PyImport_AppendInittab("logger", PyInit_logger) < 0) {
      Print(2, "The Python module logger could not be registered");
      return;
    }
    // UTF-8 for file names and arguments, whatever the locale: the
    // engine's paths are UTF-8.
    PyPreConfig preconfig;
    PyPreConfig_InitIsolatedConfig(&preconfig);
    preconfig.utf8_mode = 1;
#if defined(__SANITIZE_ADDRESS__)
    // Python's own allocator keeps objects in arenas that the leak checker
    // does not search for pointers: through malloc, the interpreter's
    // objects (never freed, by design) are seen as the reachable memory
    // they are, and the address checker sees them too.
    preconfig.allocator = PYMEM_ALLOCATOR_MALLOC;
#endif
    const PyStatus preinit = Py_PreInitialize(&preconfig);
    if (PyStatus_Exception(preinit)) {
      Print(2, "The embedded Python interpreter did not start: %s",
            preinit.err_msg != nullptr ? preinit.err_msg : "unknown error");
      return;
    }
    PyConfig config;
    PyConfig_InitIsolatedConfig(&config);
    // The host owns the process's signals.
    config.install_signal_handlers = 0;
    config.write_bytecode = 0;
    // Site's work is the dist-packages folders, added below: run, it would
    // take two thirds of the start-up that every application start pays.
    config.site_import = 0;
    // Debian's prefix, whatever the environment says: its standard library.
    PyStatus status = PyConfig_SetBytesString(&config, &config.home, VOXMIRA_PYTHON_PREFIX);
    if (!PyStatus_Exception(status)) status = PyWideStringList_Append(&config.warnoptions, L"ignore");
    if (!PyStatus_Exception(status)) status = Py_InitializeFromConfig(&config);
    PyConfig_Clear(&config);
    if (PyStatus_Exception(status)) {
      Print(2, "The embedded Python interpreter did not start: %s",
            status.err_msg != nullptr ? status.err_msg : "unknown error");
      return;
    }
    g_startedHere = true;
    PyObject* logger = PyImport_ImportModule("logger");
    if (logger == nullptr) PyErr_Print();
    Py_XDECREF(logger);
    // The home, its lib and DLLs folders first, then Debian's standard
    // library and its dist-packages folders, then the home's fallbacks.
    PyObject* path = PySys_GetObject("path");
    PyObject* searchList = PyList_New(0);
    auto append = [searchList](const std::string& entry) {
      PyObject* text = PyUnicode_DecodeFSDefault(entry.c_str());
      if (text != nullptr) PyList_Append(searchList, text);
      Py_XDECREF(text);
    };
    for (const std::filesystem::path& entry : {home, home / "lib", home / "DLLs"}) append(entry.string());
    if (path != nullptr && PyList_Check(path)) {
      for (Py_ssize_t i = 0; i < PyList_GET_SIZE(path); ++i) PyList_Append(searchList, PyList_GET_ITEM(path, i));
    }
    const std::string sitePackages = VOXMIRA_PYTHON_SITE_PACKAGES;
    for (std::size_t start = 0; start <= sitePackages.size();) {
      const std::size_t end = std::min(sitePackages.find(':', start), sitePackages.size());
      const std::string folder = sitePackages.substr(start, end - start);
      std::error_code error;
      if (!folder.empty() && std::filesystem::is_directory(folder, error)) append(folder);
      start = end + 1;
    }
    // Last, the home's "fallback" folder: modules of ours that stand in for
    // packages Debian lacks, which an installed package of the same name
    // replaces.
    append((home / "fallback").string());
    if (PySys_SetObject("path", searchList) < 0) PyErr_Print();
    Py_DECREF(searchList);
    if (PyErr_Occurred()) PyErr_Print();
    // A missing home is no error here: most runs use no analysis, and each
    // analysis says so when its module or script is not there.
    // From here on every thread takes the lock first.
    PyEval_SaveThread();
  });
}

PythonLock::PythonLock() : m_state(static_cast<int>(PyGILState_Ensure())) {}
PythonLock::~PythonLock() { PyGILState_Release(static_cast<PyGILState_STATE>(m_state)); }

void PrintPythonError() {
  if (!Py_IsInitialized()) return;
  PythonLock lock;
  if (PyErr_Occurred() == nullptr) return;
  if (PyErr_ExceptionMatches(PyExc_SystemExit)) {
    // PyErr_Print would end the process.
    PyErr_Clear();
    Print(2, "A Python script asked to exit");
    return;
  }
  PyErr_Print();
}

PyObject* GetRasterAsNumpyArray(const Raster& raster, bool withChannelAxis) {
  PythonLock lock;
  if (!EnsureNumpy()) return nullptr;
  const ArrayLayout layout = LayoutOf(raster.GetDataType());
  const std::size_t voxelBytes = raster.GetBytesPerVoxel();
  if (layout.typeNumber < 0 || voxelBytes == 0) {
    PyErr_Format(PyExc_ValueError, "raster type %d has no array layout", static_cast<int>(raster.GetDataType()));
    return nullptr;
  }
  glm::ivec3 size = raster.GetSize();
  for (int axis = 0; axis < 3; ++axis) size[axis] = size[axis] < 0 ? 0 : size[axis];
  const std::size_t rowBytes = static_cast<std::size_t>(size.x) * voxelBytes;
  const std::size_t rows = static_cast<std::size_t>(size.y) * static_cast<std::size_t>(size.z);
  const bool hasVoxels = rowBytes != 0 && rows != 0 && raster.GetData() != nullptr &&
                         raster.GetDataSize() >= raster.GetScanLineSizeAligned() * rows;
  const std::size_t bytes = hasVoxels ? rowBytes * rows : 0;
  // One byte at least, so that an empty array has a buffer to own.
  std::uint8_t* buffer = new std::uint8_t[bytes == 0 ? 1 : bytes];
  if (hasVoxels) {
    std::uint8_t* target = buffer;
    for (int z = 0; z < size.z; ++z)
      for (int y = 0; y < size.y; ++y, target += rowBytes) std::memcpy(target, raster.GetScanLinePtr(y, z), rowBytes);
  }
  npy_intp dims[4] = {hasVoxels ? size.z : 0, hasVoxels ? size.y : 0, hasVoxels ? size.x : 0, layout.channels};
  PyObject* array = PyArray_New(&PyArray_Type, withChannelAxis ? 4 : 3, dims, layout.typeNumber, nullptr, buffer, 0,
                                NPY_ARRAY_CARRAY, nullptr);
  if (array == nullptr) {
    delete[] buffer;
    return nullptr;
  }
  PyObject* owner = PyCapsule_New(buffer, "voxmira.raster_copy", DeleteBuffer);
  if (owner == nullptr) {
    // The array still points at the buffer: it must go before the buffer.
    Py_DECREF(array);
    delete[] buffer;
    return nullptr;
  }
  // Steals the capsule, also when it fails (then the capsule frees it).
  if (PyArray_SetBaseObject(reinterpret_cast<PyArrayObject*>(array), owner) < 0) {
    Py_DECREF(array);
    return nullptr;
  }
  return array;
}

Raster GetRasterFromNumpyArray(PyObject* object) {
  PythonLock lock;
  if (!EnsureNumpy()) return Raster();
  if (object == nullptr || !PyArray_Check(object)) {
    PyErr_SetString(PyExc_TypeError, "a raster is made from a numpy.ndarray");
    return Raster();
  }
  PyArrayObject* array = reinterpret_cast<PyArrayObject*>(object);
  const int dimensions = PyArray_NDIM(array);
  if (dimensions != 3 && dimensions != 4) {
    PyErr_Format(PyExc_ValueError, "a raster is made from a 3-D or 4-D array, not %d-D", dimensions);
    return Raster();
  }
  const npy_intp* shape = PyArray_DIMS(array);
  const npy_intp channels = dimensions == 4 ? shape[3] : 1;
  const int typeNumber = PyArray_DESCR(array)->type_num;
  Raster::DataType type = Raster::R8;
  if (!RasterTypeOf(typeNumber, channels > 4 ? 0 : static_cast<int>(channels), type)) {
    PyErr_Format(PyExc_TypeError,
                 "a raster holds 1 to 4 channels of uint8, uint16, uint32, float32 or float16, not %ld of %s",
                 static_cast<long>(channels), PyArray_DESCR(array)->typeobj->tp_name);
    return Raster();
  }
  for (int axis = 0; axis < 3; ++axis) {
    if (shape[axis] < 1 || shape[axis] > std::numeric_limits<std::int32_t>::max()) {
      PyErr_Format(PyExc_ValueError, "array axis %d of length %ld does not fit a raster", axis,
                   static_cast<long>(shape[axis]));
      return Raster();
    }
  }
  const glm::ivec3 size(static_cast<int>(shape[2]), static_cast<int>(shape[1]), static_cast<int>(shape[0]));
  const std::size_t rowBytes = static_cast<std::size_t>(size.x) * Raster::GetBytesPerVoxel(type);
  if (rowBytes / Raster::GetBytesPerVoxel(type) != static_cast<std::size_t>(size.x) ||
      rowBytes > static_cast<std::size_t>(std::numeric_limits<std::int32_t>::max())) {
    PyErr_SetString(PyExc_ValueError, "array rows too long for a raster");
    return Raster();
  }
  // Dense, aligned and in this machine's byte order, whatever the array's
  // strides and order: a copy when it is not already.
  PyObject* dense = PyArray_FromAny(object, PyArray_DescrFromType(typeNumber), 3, 4,
                                    NPY_ARRAY_C_CONTIGUOUS | NPY_ARRAY_ALIGNED, nullptr);
  if (dense == nullptr) return Raster();
  Raster raster = Raster::ConstructEmpty(type, size);
  if (!raster.Valid()) {
    Py_DECREF(dense);
    PyErr_NoMemory();
    return Raster();
  }
  const std::uint8_t* source = static_cast<const std::uint8_t*>(PyArray_DATA(reinterpret_cast<PyArrayObject*>(dense)));
  for (int z = 0; z < size.z; ++z)
    for (int y = 0; y < size.y; ++y, source += rowBytes) std::memcpy(raster.GetScanLinePtr(y, z), source, rowBytes);
  Py_DECREF(dense);
  return raster;
}

void InitSkimage() {
  if (!Py_IsInitialized()) return;
  PythonLock lock;
  PyObject* path = PySys_GetObject("path");
  PyObject* home = PyUnicode_DecodeFSDefault(GetPythonHome().string().c_str());
  if (path != nullptr && home != nullptr && PyList_Check(path)) PyList_Append(path, home);
  Py_XDECREF(home);
  if (PyErr_Occurred()) PyErr_Print();
}

std::string GetPackageVersionString(const std::string&) { return std::string(); }

std::string PyVoxmira::RunPythonScript(const std::string&, const std::vector<std::string>&) { return std::string(); }

bool RunPythonScriptFile(const std::string& folder, const std::string& file,
                         const std::vector<std::string>& arguments) {
  return RunPythonScriptAt(GetPythonScriptPath(folder, file), arguments);
}

bool RunPythonScriptAt(const std::filesystem::path& path, const std::vector<std::string>& arguments) {
  if (!Py_IsInitialized()) {
    Print(2, "Python script %s: the interpreter is not running", path.string().c_str());
    return false;
  }
  std::FILE* file = std::fopen(path.c_str(), "rb");
  if (file == nullptr) {
    Print(2, "Python script %s could not be opened: %s", path.string().c_str(), std::strerror(errno));
    return false;
  }
  PythonLock lock;
  PyObject* argv = PyList_New(0);
  for (const std::string& argument : arguments) {
    PyObject* text = PyUnicode_DecodeFSDefaultAndSize(argument.data(), static_cast<Py_ssize_t>(argument.size()));
    if (text != nullptr) PyList_Append(argv, text);
    Py_XDECREF(text);
  }
  PySys_SetObject("argv", argv);
  Py_DECREF(argv);
  // A main module of its own for each run: one script's names never leak
  // into the next.
  PyObject* globals = PyDict_New();
  PyDict_SetItemString(globals, "__name__", PyUnicode_FromString("__main__"));
  PyObject* fileName = PyUnicode_DecodeFSDefault(path.c_str());
  PyDict_SetItemString(globals, "__file__", fileName);
  Py_XDECREF(fileName);
  PyDict_SetItemString(globals, "__builtins__", PyEval_GetBuiltins());
  PyObject* result = PyRun_FileExFlags(file, path.c_str(), Py_file_input, globals, globals, 1, nullptr);
  bool finished = result != nullptr;
  Py_XDECREF(result);
  if (!finished) {
    if (PyErr_ExceptionMatches(PyExc_SystemExit)) {
      PyObject *kind = nullptr, *value = nullptr, *traceback = nullptr;
      PyErr_Fetch(&kind, &value, &traceback);
      PyErr_NormalizeException(&kind, &value, &traceback);
      PyObject* code = value != nullptr ? PyObject_GetAttrString(value, "code") : nullptr;
      if (code == nullptr) PyErr_Clear();
      finished = code == nullptr || code == Py_None || (PyLong_Check(code) && PyLong_AsLong(code) == 0);
      if (!finished) {
        PyObject* text = PyObject_Str(code);
        const std::string code = text != nullptr ? Utf8Of(text) : "?";
        Print(2, "Python script %s exited with %s", path.string().c_str(), code.c_str());
        Py_XDECREF(text);
      }
      PyErr_Clear();
      Py_XDECREF(code);
      Py_XDECREF(kind);
      Py_XDECREF(value);
      Py_XDECREF(traceback);
    } else {
      PyErr_Print();
      Print(2, "Python script %s raised an exception", path.string().c_str());
    }
  }
  Py_DECREF(globals);
  return finished;
}

void SetPythonConsoleHandler(PythonConsoleHandler* handler) {
  std::lock_guard<std::mutex> guard(ConsoleMutex());
  g_consoleHandler = handler;
}

void OpenPythonConsole() {
  std::lock_guard<std::mutex> guard(ConsoleMutex());
  g_hiddenWindows.clear();
  if (g_consoleHandler == nullptr) {
    Print(0, "Python console opened; the application's windows stay as they are");
    return;
  }
  g_hiddenWindows = g_consoleHandler->VisibleWindows();
  for (const std::uint64_t window : g_hiddenWindows) g_consoleHandler->HideWindow(window);
}

void ClosePythonConsole() {
  std::lock_guard<std::mutex> guard(ConsoleMutex());
  if (g_consoleHandler == nullptr) {
    Print(0, "Python console closed");
  } else {
    for (const std::uint64_t window : g_hiddenWindows) g_consoleHandler->ShowWindow(window);
  }
  g_hiddenWindows.clear();
}

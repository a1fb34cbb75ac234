// The embedded interpreter: its start from the product's Python home, the
// logger that takes everything a script prints, the raster <-> array
// copies (checked against NumPy's own reading of the unpadded voxels), the
// script runner and the console's windows.
#define PY_SSIZE_T_CLEAN
#include <Python.h>

#include <atomic>
#include <cstdarg>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "pythonengine/pythonengine.h"
#include "support/freshprocess.h"
#include "support/pythonhome.h"
#include "support/rasterbytes.h"
#include "support/testfiles.h"

namespace {

// Every call that reaches either sink, formatted, in order.
std::mutex g_sinkMutex;
// Both lists are shared by every SinkRecorder and must be touched only while holding g_sinkMutex,
// since log calls can come from more than one thread.
std::vector<std::string> g_mainCalls;
std::vector<std::string> g_scriptCalls;

// Expands the arguments into a fixed buffer, so a message longer than 4095 characters is cut
// there. The va_list is used up by the call and can't be read a second time.
std::string Format(const char* format, va_list arguments) {
  char text[4096];
  std::vsnprintf(text, sizeof text, format, arguments);
  return text;
}
void MainSink(const char* format, va_list arguments) {
  std::lock_guard<std::mutex> lock(g_sinkMutex);
  g_mainCalls.push_back(Format(format, arguments));
}
void ScriptSink(const char* format, va_list arguments) {
  std::lock_guard<std::mutex> lock(g_sinkMutex);
  g_scriptCalls.push_back(Format(format, arguments));
}

// Swaps both global log sinks for recording ones and puts the previous sinks back when it goes out
// of scope. The recorded lists are global, so making a second recorder empties what the first has
// seen, and both then read the same calls. Nested recorders unwind correctly because destruction
// runs in reverse order: the inner one restores the recording sinks, the outer one the original
// ones.
class SinkRecorder {
 public:
  SinkRecorder() : m_main(LoggingFunc.load()), m_script(PythonLoggingFunc.load()) {
    // Holding the lock across clearing and installing means that a call reaching the new sinks
    // waits until both lists are empty and both sinks are in place.
    std::lock_guard<std::mutex> lock(g_sinkMutex);
    g_mainCalls.clear();
    g_scriptCalls.clear();
    LoggingFunc.store(MainSink);
    PythonLoggingFunc.store(ScriptSink);
  }
  ~SinkRecorder() {
    LoggingFunc.store(m_main);
    PythonLoggingFunc.store(m_script);
  }
  // Returns a copy taken under the lock, so callers can walk the result while other threads go on
  // logging.
  std::vector<std::string> Main() const {
    std::lock_guard<std::mutex> lock(g_sinkMutex);
    return g_mainCalls;
  }
  std::vector<std::string> Script() const {
    std::lock_guard<std::mutex> lock(g_sinkMutex);
    return g_scriptCalls;
  }
  // Joins the calls with no separator, so that a prefix and its message, which arrive as separate
  // calls, can be searched as one string.
  std::string MainText() const {
    std::string text;
    for (const std::string& call : Main()) text += call;
    return text;
  }

 private:
  LogSinkFunc m_main;
  LogSinkFunc m_script;
};

// Runs `code` with the names of `inputs` bound (each a new reference, taken
// over) and returns the text of its variable "result", or the error.
std::string Evaluate(const std::string& code, std::vector<std::pair<std::string, PyObject*>> inputs = {}) {
  // Held to the end of the function, because every step below touches Python objects or the error
  // state, including the reference releases.
  PythonLock lock;
  PyObject* globals = PyDict_New();
  PyDict_SetItemString(globals, "__builtins__", PyEval_GetBuiltins());
  for (auto& [name, value] : inputs) {
    // A null input means that the call which made it failed. Its pending error is cleared so that
    // it can't surface in a later call, and the test sees the missing input's name in the answer
    // instead.
    if (value == nullptr) {
      Py_DECREF(globals);
      PyErr_Clear();
      return "error: no object for " + name;
    }
    // The dictionary takes a reference of its own, so dropping ours leaves it the sole owner here,
    // and the value goes when the script's globals do.
    PyDict_SetItemString(globals, name.c_str(), value);
    Py_DECREF(value);
  }
  // Py_file_input runs statements and yields None rather than a value, which is why scripts leave
  // their answer in "result". One dictionary serves as globals and locals, so functions inside the
  // script see the bound inputs too.
  PyObject* run = PyRun_String(code.c_str(), Py_file_input, globals, globals);
  std::string answer;
  if (run == nullptr) {
    PyObject *kind, *value, *traceback;
    // Fetching clears the error indicator and hands over three references, any of which may be
    // null, hence the Py_XDECREF calls. Only the value's text is reported, so a TypeError reads
    // "error: argument 1 must be ..." without the type's name.
    PyErr_Fetch(&kind, &value, &traceback);
    PyObject* text = value != nullptr ? PyObject_Str(value) : nullptr;
    answer = std::string("error: ") + (text != nullptr ? PyUnicode_AsUTF8(text) : "?");
    Py_XDECREF(text);
    Py_XDECREF(kind);
    Py_XDECREF(value);
    Py_XDECREF(traceback);
  } else {
    Py_DECREF(run);
    // This reference is borrowed from the dictionary, so it is not released, and its text must be
    // taken before globals is dropped.
    PyObject* result = PyDict_GetItemString(globals, "result");
    PyObject* text = result != nullptr ? PyObject_Str(result) : nullptr;
    answer = text != nullptr ? PyUnicode_AsUTF8(text) : "error: no result";
    Py_XDECREF(text);
  }
  // Turning the result into text can itself raise; nothing may stay pending for the next
  // TakeErrorName.
  PyErr_Clear();
  Py_DECREF(globals);
  return answer;
}

// Takes the lock itself because it is called while Evaluate's arguments are being built, before
// Evaluate holds it. The new reference is passed on for Evaluate to release.
PyObject* Bytes(const std::string& bytes) {
  PythonLock lock;
  return PyBytes_FromStringAndSize(bytes.data(), static_cast<Py_ssize_t>(bytes.size()));
}

using TestSupport::DenseBytes;

// Fills the whole buffer with arbitrary bytes. In the float types these can form NaNs, which never
// compare equal, so the tests compare bytes and not values.
Raster PatternRaster(Raster::DataType type, glm::ivec3 size, std::uint64_t seed) {
  Raster raster = Raster::ConstructEmpty(type, size);
  const std::string bytes = TestSupport::PseudoRandomBytes(raster.GetDataSize(), seed);
  std::memcpy(raster.GetData(), bytes.data(), bytes.size());
  return raster;
}

// The pending error's type name, cleared; "" when none.
std::string TakeErrorName() {
  // Python keeps the error indicator per thread, so this has to run on the thread whose conversion
  // is being checked. The name is copied before clearing, as PyErr_Occurred only lends the type.
  PythonLock lock;
  PyObject* kind = PyErr_Occurred();
  const std::string name = kind != nullptr ? reinterpret_cast<PyTypeObject*>(kind)->tp_name : "";
  PyErr_Clear();
  return name;
}

// The interpreter is one per process, so imported modules and changes to sys.path carry over
// between tests that run in the same process.
class PythonEngineTest : public ::testing::Test {
 protected:
  void SetUp() override { m_home = TestSupport::StartTestInterpreter(); }
  std::filesystem::path m_home;
};

TEST_F(PythonEngineTest, StartsWithTheHomeFirstAndDebiansNumpy) {
  EXPECT_EQ(Evaluate("import sys\nresult = sys.path[:3]"),
            "['" + m_home.string() + "', '" + (m_home / "lib").string() + "', '" + (m_home / "DLLs").string() + "']");
  EXPECT_EQ(Evaluate("import numpy\nresult = numpy.__file__"), "/usr/lib/python3/dist-packages/numpy/__init__.py");
  // Warnings are silenced; the environment is not consulted.
  EXPECT_EQ(Evaluate("import sys\nresult = (sys.warnoptions, sys.flags.ignore_environment)"), "(['ignore'], 1)");
  // A module of the home comes before the standard library's of that name.
  TestSupport::WriteFileBytes(m_home / "colorsys.py", "origin = 'home'\n");
  // The file has to be written before the first import of colorsys: once imported, sys.modules
  // would keep answering with the standard library's module.
  EXPECT_EQ(Evaluate("import colorsys\nresult = colorsys.origin"), "home");
  // Starting again changes nothing.
  InitThreads();
  // If a second start put the home in front again, the count would be 2.
  EXPECT_EQ(Evaluate("import sys\nresult = sys.path.count(sys.path[0])"), "1");
}

TEST_F(PythonEngineTest, PrintedLineReachesBothSinksAsTwoUnchangedWrites) {
  SinkRecorder sinks;
  EXPECT_EQ(Evaluate("print('50% of %s done %d')\nresult = 0"), "0");
  // print writes its text and its line end separately. The percent signs must come through
  // untouched, which shows that script text is passed as an argument and not used as the format.
  EXPECT_EQ(sinks.Script(), (std::vector<std::string>{"50% of %s done %d", "\n"}));
  // The main log puts its "P: " prefix in front of each write as a call of its own, so two writes
  // make four calls.
  EXPECT_EQ(sinks.Main(), (std::vector<std::string>{"P: ", "50% of %s done %d", "P: ", "\n"}));
  // Errors go the same road, through sys.stderr.
  SinkRecorder errors;
  // The newer recorder has emptied the lists, so only this script's output is compared. The flush
  // adds no call to the sink.
  Evaluate("import sys\nsys.stderr.write('oops')\nsys.stdout.flush()\nresult = 0");
  EXPECT_EQ(errors.Script(), (std::vector<std::string>{"oops"}));
}

TEST_F(PythonEngineTest, LoggerRefusesWhatIsNoText) {
  SinkRecorder sinks;
  // A refused write must log nothing: the list compared at the end of this test holds only the two
  // writes of the later print.
  EXPECT_EQ(Evaluate("import logger\nlogger.write(42)"), "error: argument 1 must be str, not int");
  EXPECT_EQ(Evaluate("import logger\nresult = (logger.__doc__, logger.write.__doc__, logger.flush(1, 2))"),
            "('doc for logger', 'doc for write', None)");
  // A lone surrogate cannot be UTF-8: it is logged as an escape.
  EXPECT_EQ(Evaluate("print('a\\udcff b', end='')\nresult = 0"), "0");
  // (print writes its empty end too)
  EXPECT_EQ(sinks.Script(), (std::vector<std::string>{"a\\udcff b", ""}));
}

// Pairs a raster type with the NumPy type name, which is pasted into scripts after "numpy.", and
// its number of channels.
struct TypeCase {
  Raster::DataType type;
  const char* dtype;
  int channels;
};
// Five element types with one to four channels each, 20 rows in all. A raster type that gains
// NumPy support needs a row here to be covered.
const TypeCase k_types[] = {
    {Raster::R8, "uint8", 1},      {Raster::RG8, "uint8", 2},      {Raster::RGB8, "uint8", 3},
    {Raster::RGBA8, "uint8", 4},   {Raster::R16, "uint16", 1},     {Raster::RG16, "uint16", 2},
    {Raster::RGB16, "uint16", 3},  {Raster::RGBA16, "uint16", 4},  {Raster::R32, "uint32", 1},
    {Raster::RG32, "uint32", 2},   {Raster::RGB32, "uint32", 3},   {Raster::RGBA32, "uint32", 4},
    {Raster::RF, "float32", 1},    {Raster::RGF, "float32", 2},    {Raster::RGBF, "float32", 3},
    {Raster::RGBAF, "float32", 4}, {Raster::RHF, "float16", 1},    {Raster::RGHF, "float16", 2},
    {Raster::RGBHF, "float16", 3}, {Raster::RGBAHF, "float16", 4},
};

TEST_F(PythonEngineTest, EveryRasterTypeBothWaysMatchesNumpysReadingOfTheVoxels) {
  // Odd widths: rows of 8- and 16-bit types carry padding in the raster.
  for (const glm::ivec3 size : {glm::ivec3(3, 2, 1), glm::ivec3(5, 3, 2)}) {
    for (const TypeCase& c : k_types) {
      SCOPED_TRACE(std::string(c.dtype) + " x" + std::to_string(c.channels) + " width " + std::to_string(size.x));
      const Raster raster = PatternRaster(c.type, size, 17 + c.type);
      const std::string dense = DenseBytes(raster);
      // NumPy's shape runs z, y, x, the reverse of the raster's size, and the bracket stays open
      // so that a channel count can follow: size (5, 3, 2) gives "(2, 3, 5". Without the channel
      // axis an RG8 array of that size has 30 elements, which are compared with the first 30 of
      // the 60 in the dense bytes.
      const std::string shape = "(" + std::to_string(size.z) + ", " + std::to_string(size.y) + ", " +
                                std::to_string(size.x);
      // With the channel axis: NumPy's reading of the dense voxels.
      EXPECT_EQ(Evaluate("import numpy\nexpected = numpy.frombuffer(dense, numpy." + std::string(c.dtype) +
                             ").reshape(" + shape + ", " + std::to_string(c.channels) + "))\n"
                             "result = (a.shape == expected.shape, a.dtype == expected.dtype, "
                             "numpy.array_equal(a.view(numpy.uint8), expected.view(numpy.uint8)), "
                             "a.flags.c_contiguous and a.flags.writeable and a.flags.owndata is False)",
                         {{"dense", Bytes(dense)}, {"a", GetRasterAsNumpyArray(raster)}}),
                "(True, True, True, True)");
      // Without it: (z, y, x) elements over the same buffer.
      EXPECT_EQ(Evaluate("import numpy\nflat = numpy.frombuffer(dense, numpy." + std::string(c.dtype) + ")\n"
                             "result = (a.shape, numpy.array_equal(a.ravel().view(numpy.uint8), "
                             "flat[:a.size].view(numpy.uint8)))",
                         {{"dense", Bytes(dense)}, {"a", GetRasterAsNumpyArray(raster, false)}}),
                "(" + shape + "), True)");
      // And back.
      PyObject* array = GetRasterAsNumpyArray(raster);
      const Raster back = GetRasterFromNumpyArray(array);
      {
        // The conversions are called without the lock, but releasing a reference needs it. The X
        // form copes with an array that could not be made.
        PythonLock lock;
        Py_XDECREF(array);
      }
      EXPECT_EQ(TakeErrorName(), "");
      EXPECT_EQ(back.GetDataType(), c.type);
      EXPECT_EQ(back.GetSize(), size);
      EXPECT_EQ(DenseBytes(back), dense);
    }
  }
}

TEST_F(PythonEngineTest, ArraysBecomeRastersOfTheirShapeAndType) {
  struct Case {
    const char* make;
    Raster::DataType type;
    // Given as x, y, z, so reversed from the array's shape. In the sliced case, (4, 10, 10) keeps
    // rows 0, 2, 4, 6, 8 and columns 1, 4, 7, making shape (4, 5, 3) and size {3, 5, 4}.
    glm::ivec3 size;
  };
  const Case cases[] = {
      {"numpy.arange(120, dtype=numpy.uint16).reshape(4, 5, 6)", Raster::R16, {6, 5, 4}},
      {"numpy.arange(240, dtype=numpy.float32).reshape(4, 5, 6, 2)", Raster::RGF, {6, 5, 4}},
      {"numpy.arange(18, dtype=numpy.uint8).reshape(1, 2, 3, 3)", Raster::RGB8, {3, 2, 1}},
      // Views, transposes, Fortran order and the other byte order: by value.
      {"numpy.arange(400, dtype=numpy.uint16).reshape(4, 10, 10)[:, ::2, 1::3]", Raster::R16, {3, 5, 4}},
      {"numpy.arange(60, dtype=numpy.uint32).reshape(3, 4, 5).T", Raster::R32, {3, 4, 5}},
      {"numpy.asfortranarray(numpy.arange(24, dtype=numpy.float32).reshape(2, 3, 4))", Raster::RF, {4, 3, 2}},
      {"numpy.arange(24, dtype='>u2').reshape(2, 3, 4)", Raster::R16, {4, 3, 2}},
      {"numpy.arange(48, dtype=numpy.float16).reshape(2, 2, 3, 4)", Raster::RGBAHF, {3, 2, 2}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.make);
    PyObject* array = nullptr;
    std::string dense;
    {
      PythonLock lock;
      PyObject* globals = PyDict_New();
      PyDict_SetItemString(globals, "__builtins__", PyEval_GetBuiltins());
      // Besides the array, the script leaves in "d" the expected bytes: the same values in C order
      // and native byte order, whatever the strides or byte order of "a".
      PyObject* value = PyRun_String((std::string("import numpy\na = ") + c.make +
                                      "\nd = numpy.ascontiguousarray(a).astype(a.dtype.newbyteorder('='))"
                                      ".tobytes()").c_str(),
                                     Py_file_input, globals, globals);
      ASSERT_NE(value, nullptr);
      Py_DECREF(value);
      array = PyDict_GetItemString(globals, "a");
      // The dictionary only lends the array, so it needs a reference of its own to survive the
      // release of globals. The bytes object gets none, as its contents are copied out first.
      Py_INCREF(array);
      PyObject* bytes = PyDict_GetItemString(globals, "d");
      dense.assign(PyBytes_AS_STRING(bytes), PyBytes_GET_SIZE(bytes));
      Py_DECREF(globals);
    }
    const Raster raster = GetRasterFromNumpyArray(array);
    EXPECT_EQ(TakeErrorName(), "");
    {
      PythonLock lock;
      Py_DECREF(array);
    }
    EXPECT_EQ(raster.GetDataType(), c.type);
    EXPECT_EQ(raster.GetSize(), c.size);
    EXPECT_EQ(DenseBytes(raster), dense);
  }
}

// Unsupported element types, channel counts outside 1 to 4 and objects that are not arrays give
// TypeError. A wrong number of axes, an empty spatial axis or one too long gives ValueError. The
// as_strided cases reach a length of 2**31, one more than a 32-bit int holds, over a single byte
// by using zero strides, so no large memory is needed.
TEST_F(PythonEngineTest, ArraysTheTableLacksAreRefusedWithAPythonError) {
  struct Case {
    const char* make;
    const char* error;
  };
  const Case cases[] = {
      {"numpy.zeros((4, 5, 6), numpy.float64)", "TypeError"},
      {"numpy.zeros((4, 5, 6), numpy.int16)", "TypeError"},
      {"numpy.zeros((4, 5, 6), numpy.uint64)", "TypeError"},
      {"numpy.zeros((4, 5, 6), bool)", "TypeError"},
      {"numpy.zeros((4, 5, 6, 5), numpy.uint8)", "TypeError"},
      {"numpy.zeros((4, 5, 6, 0), numpy.uint8)", "TypeError"},
      {"numpy.zeros((5, 6), numpy.uint8)", "ValueError"},
      {"numpy.zeros((2, 2, 2, 2, 2), numpy.uint8)", "ValueError"},
      {"numpy.zeros((0, 5, 6), numpy.uint16)", "ValueError"},
      {"numpy.zeros((4, 5, 0, 2), numpy.float32)", "ValueError"},
      {"numpy.lib.stride_tricks.as_strided(numpy.zeros(1, numpy.uint8), (2**31, 1, 1), (0, 0, 0))", "ValueError"},
      {"numpy.lib.stride_tricks.as_strided(numpy.zeros(1, numpy.uint8), (1, 1, 2**31), (0, 0, 0))", "ValueError"},
      {"[[[1, 2]]]", "TypeError"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.make);
    PyObject* array = nullptr;
    {
      PythonLock lock;
      PyObject* globals = PyDict_New();
      PyDict_SetItemString(globals, "__builtins__", PyEval_GetBuiltins());
      PyObject* value = PyRun_String((std::string("import numpy\na = ") + c.make).c_str(), Py_file_input, globals,
                                     globals);
      ASSERT_NE(value, nullptr);
      Py_DECREF(value);
      array = PyDict_GetItemString(globals, "a");
      Py_INCREF(array);
      Py_DECREF(globals);
    }
    const Raster raster = GetRasterFromNumpyArray(array);
    EXPECT_EQ(TakeErrorName(), c.error);
    // A refusal also has to return an empty raster, not one with a size but no data.
    EXPECT_EQ(raster.GetDataSize(), 0u);
    EXPECT_EQ(raster.GetData(), nullptr);
    PythonLock lock;
    Py_DECREF(array);
  }
}

TEST_F(PythonEngineTest, ArrayOutlivesItsRaster) {
  PyObject* array = nullptr;
  std::string dense;
  {
    const Raster raster = PatternRaster(Raster::RGB16, {7, 3, 2}, 99);
    // Copied while the raster still exists; only the array leaves this block.
    dense = DenseBytes(raster);
    array = GetRasterAsNumpyArray(raster);
  }
  // Other buffers of that size take the freed one's place.
  for (int i = 0; i < 8; ++i) PatternRaster(Raster::RGB16, {7, 3, 2}, 1000 + i);
  // Adding zero writes to the array's memory as well as reading it, without changing the value, so
  // the comparison with the saved bytes still holds.
  EXPECT_EQ(Evaluate("a[0, 0, 0, 0] += 0\nresult = a.tobytes() == dense", {{"dense", Bytes(dense)}, {"a", array}}),
            "True");
}

TEST_F(PythonEngineTest, EightThreadsConvertAtOnce) {
  // Workers only count their failures, and the expectation is made once on the main thread after
  // all have ended.
  std::atomic<int> mismatches{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < 8; ++t) {
    threads.emplace_back([t, &mismatches] {
      for (int i = 0; i < 20; ++i) {
        // With i below 20, the seeds 100 * t + i differ for all 160 rasters, so data mixed up
        // between threads would show as a mismatch.
        const Raster raster = PatternRaster(i % 2 ? Raster::RGBF : Raster::R8, {9, 4, 3}, 100 * t + i);
        PyObject* array = GetRasterAsNumpyArray(raster);
        const Raster back = GetRasterFromNumpyArray(array);
        {
          PythonLock lock;
          Py_XDECREF(array);
        }
        if (back.GetDataType() != raster.GetDataType() || DenseBytes(back) != DenseBytes(raster)) ++mismatches;
      }
    });
  }
  // The main thread must not hold a PythonLock here: the workers need it to finish, and the joins
  // would never return.
  for (std::thread& thread : threads) thread.join();
  EXPECT_EQ(mismatches.load(), 0);
}

TEST_F(PythonEngineTest, ScriptRunnerSetsArgvAndReportsHowTheScriptEnded) {
  const std::filesystem::path folder = m_home / "runnerCases";
  std::filesystem::create_directories(folder);
  struct Case {
    const char* body;
    bool finished;
  };
  // Order matters: scripts are named by position, and the rerun of case5.py further down counts on
  // the ValueError being at index 5. Exit codes 0 and none count as finished; any other code, a
  // message or an uncaught exception does not.
  const Case cases[] = {
      {"", true},
      {"import sys\nsys.exit(0)\n", true},
      {"import sys\nsys.exit()\n", true},
      {"import sys\nsys.exit(3)\n", false},
      {"import sys\nsys.exit('no input')\n", false},
      {"raise ValueError('broken')\n", false},
      {"print('\\udcff')\n", true},
  };
  int index = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.body);
    const std::string name = "case" + std::to_string(index++) + ".py";
    // The preamble writes its arguments and module name beside the script, and closes the file
    // before the case's body runs, so the record exists even when the body exits or raises.
    TestSupport::WriteFileBytes(folder / name,
                                std::string("import json, sys\nwith open(sys.argv[0] + '.argv', 'w') as out:\n"
                                            "    json.dump(sys.argv[1:] + [__name__], out)\n") + c.body);
    SinkRecorder sinks;
    const std::vector<std::string> arguments{(folder / name).string(), "--inputPath", "d\xc3\xa9j\xc3\xa0 vu", "%s"};
    EXPECT_EQ(RunPythonScriptFile("runnerCases", name, arguments), c.finished);
    EXPECT_EQ(TestSupport::ReadFileBytes(folder / (name + ".argv")),
              "[\"--inputPath\", \"d\\u00e9j\\u00e0 vu\", \"%s\", \"__main__\"]");
    if (!c.finished) {
      EXPECT_NE(sinks.MainText().find("E: "), std::string::npos) << sinks.MainText();
    }
  }
  // A traceback reaches the log as script output; so does a syntax error.
  SinkRecorder sinks;
  EXPECT_FALSE(RunPythonScriptFile("runnerCases", "case5.py", {"case5.py"}));
  TestSupport::WriteFileBytes(folder / "syntax.py", "def broken(:\n");
  EXPECT_FALSE(RunPythonScriptFile("runnerCases", "syntax.py", {"syntax.py"}));
  // A traceback may arrive in several writes, so they are joined before searching.
  std::string script;
  for (const std::string& call : sinks.Script()) script += call;
  EXPECT_NE(script.find("ValueError: broken\n"), std::string::npos) << script;
  EXPECT_NE(script.find("SyntaxError: "), std::string::npos) << script;
  EXPECT_FALSE(RunPythonScriptFile("runnerCases", "missing.py", {"missing.py"}));
  EXPECT_NE(sinks.MainText().find("missing.py could not be opened"), std::string::npos);
  // Failed scripts must not leave an error pending for whatever uses Python next.
  EXPECT_EQ(TakeErrorName(), "");
}

TEST_F(PythonEngineTest, HostOperationsWithoutWorkGiveEmptyResults) {
  // A filled image, so that the empty result below can't be put down to empty input.
  const Raster image = PatternRaster(Raster::R16, {4, 4, 4}, 5);
  EXPECT_EQ(SLIC(image, image, glm::vec3(1.0f), 0.5f, 10).GetData(), nullptr);
  EXPECT_EQ(GetPackageVersionString("numpy"), "");
  EXPECT_EQ(PyVoxmira::RunPythonScript("print(1)", {"a"}), "");
  InitSkimage();
  EXPECT_EQ(Evaluate("import sys\nresult = sys.path[-1]"), m_home.string());
}

// In a process of its own: no home where the engine looks, and an
// environment that names another interpreter's home and modules.
TEST(PythonEngineStart, WithoutAHomeAndWhateverTheEnvironmentSaysDebiansInterpreterStarts) {
  // The interpreter's start and the environment belong to the whole process, so the steps below
  // need one where Python has not been started yet.
  if (!TestSupport::RunsAloneInAFreshProcess("VOXMIRA_PYTHON_FRESH")) return;
  TestSupport::TempDir root;
  std::filesystem::create_directories(root / "a" / "b");
  // The engine is expected to look two levels above the working directory: from root/a/b, the
  // first path entry becomes root/Voxmira/python, although that folder doesn't exist.
  TestSupport::WorkingDirectory inside(root / "a" / "b");
  // A trap: if PYTHONPATH were honoured, importing json would pick up this file and raise instead
  // of loading the standard module.
  TestSupport::WriteFileBytes(root / "json.py", "raise SystemExit('the environment was used')\n");
  // Both variables must be set before InitThreads, since Python reads them only while starting.
  setenv("PYTHONHOME", "/nonexistent", 1);
  setenv("PYTHONPATH", root.Path().c_str(), 1);
  SinkRecorder sinks;
  InitThreads();
  ASSERT_TRUE(IsPythonRunning());
  EXPECT_EQ(Evaluate("import sys, json, numpy\nresult = (sys.path[0], sys.prefix, json.__file__)"),
            "('" + (root / "Voxmira" / "python").string() + "', '/usr', '/usr/lib/python3.11/json/__init__.py')");
  EXPECT_EQ(Evaluate("print('still logged')\nresult = 0"), "0");
  EXPECT_EQ(sinks.Script(), (std::vector<std::string>{"still logged", "\n"}));
}

// Stands in for the desktop: each window id maps to whether it is shown, so a test can compare the
// whole state at once. The map's order makes the visible ids come out ascending.
class FakeWindows final : public PythonConsoleHandler {
 public:
  std::vector<std::uint64_t> VisibleWindows() override {
    std::vector<std::uint64_t> visible;
    for (const auto& [window, shown] : windows)
      if (shown) visible.push_back(window);
    return visible;
  }
  void HideWindow(std::uint64_t window) override { windows[window] = false; }
  void ShowWindow(std::uint64_t window) override { windows[window] = true; }
  std::map<std::uint64_t, bool> windows{{1, true}, {2, false}, {3, true}};
};

TEST_F(PythonEngineTest, ConsoleHidesTheVisibleWindowsAndShowsThemAgain) {
  // With no handler set, opening and closing must simply return.
  OpenPythonConsole();
  ClosePythonConsole();
  FakeWindows fake;
  SetPythonConsoleHandler(&fake);
  OpenPythonConsole();
  EXPECT_EQ(fake.windows, (std::map<std::uint64_t, bool>{{1, false}, {2, false}, {3, false}}));
  ClosePythonConsole();
  // Window 2 was hidden before the console was opened and must stay so: closing shows again only
  // the windows that opening hid.
  EXPECT_EQ(fake.windows, (std::map<std::uint64_t, bool>{{1, true}, {2, false}, {3, true}}));
  // The engine was given a pointer to a local object, so it has to be withdrawn before the fake is
  // destroyed.
  SetPythonConsoleHandler(nullptr);
}

}  // namespace

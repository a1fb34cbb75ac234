// The embedded interpreter's overheads against what the interpreter does by
// itself in the same process:
//   a 256^3 R16 raster to an array and back    vs numpy.copy of that array
//   the script runner on an empty script       vs PyRun_SimpleString("pass")
//   a stand-in transcription round trip        vs the stand-in called from
//     (recording written, worker, text back)      Python (load_audio and
//                                                  transcribe)
// The Python home is a temporary folder holding the tests' stand-in
// "whisper" module (tests/support/scripts/pythonhome).
#define PY_SSIZE_T_CLEAN
#include <Python.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>

#include "benchratio.h"
#include "misc/logging.h"
#include "foundation/voxels/autoannotation/voicetotext/whisperrunner.h"
#include "pythonengine/pythonengine.h"
#include "support/nullvoxelhost.h"
#include "support/testfiles.h"
#include "vfframework/vffilesystem/filesystem.h"

namespace {

// Measures three bridges between the engine and Python, each against the nearest work done by
// Python alone, and prints the ratio of each pair. Every case first calls StartInterpreter, which
// prepares a temporary Python home and starts the engine's interpreter once per process; g_root is
// null until then and so doubles as the flag for it. The plain Python cases hold the lock
// throughout and run code compiled or loaded beforehand, while the engine cases call in without
// holding it. Both transcription cases use the same generated phrase.
TestSupport::TempDir* g_root = nullptr;

std::filesystem::path Home() { return g_root->Path() / "Voxmira" / "python"; }

// The home folder is filled and the working directory changed before InitThreads, so both are in
// place when the engine starts Python. The directory change holds for the whole process: relative
// paths used afterwards start from install/bin.
void StartInterpreter() {
  if (g_root != nullptr) return;
  g_root = new TestSupport::TempDir();
  std::filesystem::create_directories(Home());
  std::filesystem::copy(VOXMIRA_PYTHON_HOME_SOURCE, Home(), std::filesystem::copy_options::recursive);
  std::filesystem::create_directories(g_root->Path() / "install" / "bin");
  std::filesystem::current_path(g_root->Path() / "install" / "bin");
  InitThreads();
}

// A short phrase as a 16-bit mono WAV file of one block.
std::string PhraseWave(const std::string& phrase) {
  // 2,708 bytes are 1,354 samples of two bytes. Each character becomes the low byte of one sample
  // and the high byte stays zero, so 'o' is the sample 111. A phrase may have at most 1,354
  // characters; the rest is silence.
  std::string samples(2708, '\0');
  for (std::size_t i = 0; i < phrase.size(); ++i) samples[2 * i] = phrase[i];
  // Appends the lowest byte first, as WAV requires, whatever the machine's own byte order: 48000
  // is 0xBB80 and is written as 80 BB 00 00.
  auto put32 = [](std::string& out, std::uint32_t v) {
    for (int s = 0; s < 32; s += 8) out.push_back(static_cast<char>((v >> s) & 0xFF));
  };
  std::string file = "RIFF";
  // The RIFF size leaves out its own first 8 bytes: 44 header bytes + 2,708 - 8 = 2,744.
  put32(file, 36 + 2708);
  file += "WAVEfmt ";
  put32(file, 16);
  // The length 4 is needed because the text contains zero bytes; without it the string would end
  // after the first byte. The two fields say PCM and one channel.
  file += std::string("\x01\x00\x01\x00", 4);
  put32(file, 48000);
  // Bytes per second: 48,000 samples x 2 bytes. It has to change together with the sample rate or
  // the sample size.
  put32(file, 96000);
  file += std::string("\x02\x00\x10\x00", 4);
  file += "data";
  put32(file, 2708);
  return file + samples;
}

class WaveHost final : public TestSupport::NullVoxelHost {
 public:
  bool PythonModelsOn() const override { return true; }
  // Takes the place of a microphone by writing the same phrase on every call, which is why the
  // round trip can be checked against a fixed text.
  bool WriteRecordedAudio() override {
    const std::filesystem::path path =
        VF::FileSystem::GetAbsolutePath("whisperInput/voiceCommand.wav", VF::Location::ProgramData);
    std::filesystem::create_directories(path.parent_path());
    TestSupport::WriteFileBytes(path, PhraseWave("open the main menu"));
    return true;
  }
};

PyObject* Evaluate(const char* expression, PyObject* globals) {
  return PyRun_String(expression, Py_eval_input, globals, globals);
}

void BM_RasterArrayRaster(benchmark::State& state) {
  StartInterpreter();
  Raster raster = Raster::ConstructEmpty(Raster::R16, glm::ivec3(256));
  // Writing every byte here keeps the first touch of the memory out of the timed loop. The raster
  // holds 256^3 x 2 = 33,554,432 bytes.
  std::memset(raster.GetData(), 7, raster.GetDataSize());
  for (auto _ : state) {
    PyObject* array = GetRasterAsNumpyArray(raster);
    Raster back = GetRasterFromNumpyArray(array);
    // Dropping the reference needs the interpreter's lock, which the two conversions above are
    // called without. Without the decrement each pass would leave an array behind.
    PythonLock lock;
    Py_XDECREF(array);
    benchmark::DoNotOptimize(back.GetData());
  }
}

void BM_NumpyCopy(benchmark::State& state) {
  StartInterpreter();
  PythonLock lock;
  PyObject* globals = PyDict_New();
  // The import below looks up its function in the builtins. PyEval_GetBuiltins returns a borrowed
  // reference and the dictionary takes its own, so there is nothing to release here.
  PyDict_SetItemString(globals, "__builtins__", PyEval_GetBuiltins());
  PyRun_String("import numpy\na = numpy.full((256, 256, 256, 1), 7, numpy.uint16)", Py_file_input, globals, globals);
  // Compiled once, so that the loop times the copy and not the parsing of the expression.
  PyObject* code = Py_CompileString("numpy.copy(a)", "<bench>", Py_eval_input);
  for (auto _ : state) {
    PyObject* copy = PyEval_EvalCode(code, globals, globals);
    Py_XDECREF(copy);
  }
  Py_XDECREF(code);
  Py_DECREF(globals);
}

void BM_ScriptRunner(benchmark::State& state) {
  StartInterpreter();
  const std::filesystem::path script = Home() / "empty.py";
  TestSupport::WriteFileBytes(script, "");
  // The script's own path comes first, in the place of argv[0].
  const std::vector<std::string> arguments{script.string()};
  for (auto _ : state) benchmark::DoNotOptimize(RunPythonScriptAt(script, arguments));
}

void BM_PyRunSimpleString(benchmark::State& state) {
  StartInterpreter();
  // Taken once before the loop, so the cost of locking is not part of the timed passes.
  PythonLock lock;
  for (auto _ : state) benchmark::DoNotOptimize(PyRun_SimpleString("pass"));
}

void BM_TranscriptionRoundTrip(benchmark::State& state) {
  StartInterpreter();
  // Only the address of this byte matters: it is the key under which the host is registered. There
  // is no Core behind the pointer, so nothing this case reaches may dereference it.
  static char key = 0;
  Core* core = reinterpret_cast<Core*>(&key);
  VoxelHost::Register(core, std::make_unique<WaveHost>());
  {
    // The inner block destroys the runner before its host is unregistered. The wait for loading to
    // end keeps the start-up out of the timed round trips.
    WhisperRunner runner(core);
    while (runner.IsLoading()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    for (auto _ : state) {
      const std::string text = runner.WriteWaveFile("voiceCommand", true);
      if (text != "open the main menu") state.SkipWithError("wrong transcription");
    }
  }
  VoxelHost::Unregister(core);
}

void BM_StandInFromPython(benchmark::State& state) {
  StartInterpreter();
  const std::filesystem::path path = Home() / "phrase.wav";
  TestSupport::WriteFileBytes(path, PhraseWave("open the main menu"));
  PythonLock lock;
  PyObject* globals = PyDict_New();
  PyDict_SetItemString(globals, "__builtins__", PyEval_GetBuiltins());
  PyObject* pathText = PyUnicode_FromString(path.c_str());
  PyDict_SetItemString(globals, "path", pathText);
  // The dictionary holds its own reference to the path, so this one can go at once.
  Py_DECREF(pathText);
  // The import and the model load happen once, before the timing, to match the runner that has
  // finished loading in BM_TranscriptionRoundTrip.
  PyRun_String("import whisper\nmodel = whisper.load_model('base.en', download_root='.')", Py_file_input, globals,
               globals);
  PyObject* code = Py_CompileString("model.transcribe(whisper.load_audio(path))['text']", "<bench>", Py_eval_input);
  for (auto _ : state) {
    PyObject* text = PyEval_EvalCode(code, globals, globals);
    // A null result means that the Python code raised an exception.
    if (text == nullptr) state.SkipWithError("the stand-in failed");
    Py_XDECREF(text);
  }
  Py_XDECREF(code);
  Py_DECREF(globals);
  (void)Evaluate;
}

// Wall-clock time is used because the transcription runs on a worker, whose work the calling
// thread's CPU time would miss.
BENCHMARK(BM_RasterArrayRaster)->Unit(benchmark::kMillisecond)->Repetitions(5)->UseRealTime();
BENCHMARK(BM_NumpyCopy)->Unit(benchmark::kMillisecond)->Repetitions(5)->UseRealTime();
BENCHMARK(BM_ScriptRunner)->Unit(benchmark::kMillisecond)->Repetitions(5)->UseRealTime();
BENCHMARK(BM_PyRunSimpleString)->Unit(benchmark::kMillisecond)->Repetitions(5)->UseRealTime();
BENCHMARK(BM_TranscriptionRoundTrip)->Unit(benchmark::kMillisecond)->Repetitions(5)->UseRealTime();
BENCHMARK(BM_StandInFromPython)->Unit(benchmark::kMillisecond)->Repetitions(5)->UseRealTime();

class Reporter : public BenchSupport::RealTimeReporter {
 public:
  void PrintRatios() const {
    // The engine's case comes first in each pair and its plain counterpart second; the names must
    // match the registered functions.
    PrintPairRatios({{"BM_RasterArrayRaster", "BM_NumpyCopy"},
                     {"BM_ScriptRunner", "BM_PyRunSimpleString"},
                     {"BM_TranscriptionRoundTrip", "BM_StandInFromPython"}},
                    26, 22);
  }
};

void Quiet(const char*, va_list) {}

}  // namespace

int main(int argc, char** argv) {
  // Set before any case runs, so that log messages are dropped and do not mix with the printed
  // results.
  LoggingFunc = &Quiet;
  return BenchSupport::RunAndPrintRatios<Reporter>(argc, argv);
}

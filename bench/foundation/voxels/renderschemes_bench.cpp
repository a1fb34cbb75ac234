// Render settings:
// - Apply of a render with 40 sliders (10 each of float, vec2, vec3, vec4)
//   against glUniform*fv of the same values at locations cached once, in
//   the same run (BM_GlUniformCached is the peer; the ratio is printed).
// - SaveShaderSettings + LoadShaderSettings of 5 renders x 30 sliders on a
//   project's metadata database. Its peer, plyvel writing and reading the
//   same keys and values, is timed by compare_renderschemes.py, which gets
//   them from this program's "--dump-keys FILE" mode.
// - "--open-scheme DATA_VF": OpenSchemeFile of the shipped scheme file from
//   the build's archive, cold (every variant compiles and links once), and
//   its time per variant.
// Run under xvfb-run -a -s "-screen 0 1280x1024x24".
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "benchglcontext.h"
#include "foundation/voxels/renderschemes/renderschemes.h"
#include "platform/knownfolders.h"
#include "projectfileio/dbaccessor.h"
#include "projectfileio/dbiterator.h"
#include "projectfileio/projectio.h"
#include "support/dataarchive.h"
#include "support/testfiles.h"

namespace {

using Render = RenderSchemes::Render;

// Ten of each of the four types make the 40 sliders of a render. The check for "u_v4_9" in
// BM_RenderApply and the "40 sliders" in the printed ratio are written out by hand, so they have
// to change along with this number.
constexpr int k_perType = 10;
constexpr int k_storeRenders = 5;
constexpr int k_storeSliders = 30;
// Must equal the name of the registered function, because PrintRatios looks the peer's time up by
// it.
constexpr const char* k_peerName = "BM_GlUniformCached";

const char* const k_vertex = "#version 450\nvoid main() { gl_Position = vec4(0.0); }\n";

// Every uniform is added into the output colour. A linker may drop a uniform that does not affect
// the result, its location would then be -1, and setting it would cost next to nothing, which
// would spoil the comparison.
std::string FragmentSource() {
  std::string text = "#version 450\nout vec4 color;\n";
  std::string sum = "vec4(0.0)";
  for (int i = 0; i < k_perType; ++i) {
    const std::string n = std::to_string(i);
    text += "uniform float u_f" + n + ";\nuniform vec2 u_v2_" + n + ";\nuniform vec3 u_v3_" + n +
            ";\nuniform vec4 u_v4_" + n + ";\n";
    sum += " + vec4(u_f" + n + ") + vec4(u_v2_" + n + ", 0.0, 0.0) + vec4(u_v3_" + n + ", 0.0) + u_v4_" + n;
  }
  return text + "void main() { color = " + sum + "; }\n";
}

// The uniform names have to match those FragmentSource declares. Building the shader needs a
// current OpenGL context, so callers run MakeGlContext first.
Render ApplyRender() {
  Render render("Bench", "f", "v", "");
  for (int i = 0; i < k_perType; ++i) {
    const std::string n = std::to_string(i);
    render.m_floatUniforms.push_back({"F" + n, "u_f" + n, 0.1f * i});
    render.m_vec2Uniforms.push_back({"V2" + n, "u_v2_" + n, glm::vec2(0.2f * i)});
    render.m_vec3Uniforms.push_back({"V3" + n, "u_v3_" + n, glm::vec3(0.3f * i)});
    render.m_vec4Uniforms.push_back({"V4" + n, "u_v4_" + n, glm::vec4(0.4f * i)});
  }
  render.m_floatUniforms[0].logScale = true;  // one exp per Apply, as real renders have
  Render::Variant variant;
  variant.shader = std::make_shared<VF::Shader>();
  const std::string fragment = FragmentSource();
  variant.shader->Build("", "bench", k_vertex, fragment.c_str(), nullptr);
  render.m_variants.push_back(variant);
  return render;
}

void BM_RenderApply(benchmark::State& state) {
  if (!BenchSupport::MakeGlContext()) {
    state.SkipWithError("no OpenGL context");
    return;
  }
  Render render = ApplyRender();
  // Index 9 is the last vec4 of the ten. A location of -1 means that the name is not active in a
  // linked program, so one lookup stands for the whole build.
  if (render.GetShader()->GetUniform("u_v4_9").location == -1) {
    state.SkipWithError("the bench program did not link");
    return;
  }
  for (auto _ : state) render.Apply();
  // Comes after the timed loop, so the wait for queued GL work is not counted in either benchmark.
  // One item is one pass over all 40 sliders.
  glFinish();
  state.SetItemsProcessed(state.iterations());
}

void BM_GlUniformCached(benchmark::State& state) {
  if (!BenchSupport::MakeGlContext()) {
    state.SkipWithError("no OpenGL context");
    return;
  }
  Render render = ApplyRender();
  VF::Shader& shader = *render.GetShader();
  // glUniform*fv writes to the program in use, so this has to come before the timed loop.
  shader.Use();
  // Filled in the order float, vec2, vec3, vec4, giving indices 0-9, 10-19, 20-29 and 30-39. The
  // timed loop walks the lists in the same order with k, so both orders have to change together.
  std::vector<GLint> locations;
  for (const auto& s : render.m_floatUniforms) locations.push_back(glGetUniformLocation(shader.GetProgram(), s.uniform.c_str()));
  for (const auto& s : render.m_vec2Uniforms) locations.push_back(glGetUniformLocation(shader.GetProgram(), s.uniform.c_str()));
  for (const auto& s : render.m_vec3Uniforms) locations.push_back(glGetUniformLocation(shader.GetProgram(), s.uniform.c_str()));
  for (const auto& s : render.m_vec4Uniforms) locations.push_back(glGetUniformLocation(shader.GetProgram(), s.uniform.c_str()));
  for (auto _ : state) {
    int k = 0;
    for (const auto& s : render.m_floatUniforms) glUniform1fv(locations[k++], 1, &s.value);
    for (const auto& s : render.m_vec2Uniforms) glUniform2fv(locations[k++], 1, &s.value[0]);
    for (const auto& s : render.m_vec3Uniforms) glUniform3fv(locations[k++], 1, &s.value[0]);
    for (const auto& s : render.m_vec4Uniforms) glUniform4fv(locations[k++], 1, &s.value[0]);
  }
  glFinish();
  state.SetItemsProcessed(state.iterations());
}

// Five renders of 30 float sliders each, without programs (the store path
// needs none), placed in the process-wide list once.
void AddStoreRenders() {
  // The library may call a benchmark function several times while it settles the iteration count.
  // The static initialiser runs once per process, so the renders are not appended again on each
  // call.
  static const bool added = [] {
    for (int r = 0; r < k_storeRenders; ++r) {
      Render render("Render " + std::to_string(r), "f", "v", "");
      Render::Option option{"OPTION", "", "", "OPTION", "", ""};
      render.m_options = {option};
      // Variant 0 carries no option and variant 1 carries OPTION. Variant 1 is the active one, so
      // the render is saved with an option switched on.
      render.m_variants.resize(2);
      render.m_variants[1].options["OPTION"] = option;
      render.m_activeVariant = 1;
      for (int s = 0; s < k_storeSliders; ++s) {
        // Values differ across all 150 sliders: render 0 holds 0 to 0.29, render 4 holds 4 to
        // 4.29.
        render.m_floatUniforms.push_back({"S" + std::to_string(s), "u_slider" + std::to_string(s), 0.01f * s + r});
      }
      GetSchemeRenders().push_back(render);
    }
    return true;
  }();
  (void)added;
}

// The folder is declared before the project, so it is destroyed after it and outlives the
// project's open files.
struct StoreFixture {
  TestSupport::TempDir home;
  ProjectIO::Project project;
  StoreFixture() {
    setenv(Platform::k_homeRootVariable, home.Path().c_str(), 1);
    project = ProjectIO::CreateProject(VF::Path(home.Path()), "bench");
  }
};

void BM_SaveLoadShaderSettings(benchmark::State& state) {
  if (!BenchSupport::MakeGlContext()) {
    state.SkipWithError("no OpenGL context");
    return;
  }
  AddStoreRenders();
  StoreFixture store;
  RenderSchemes schemes;
  for (auto _ : state) {
    schemes.SaveShaderSettings(store.project, 0);
    schemes.LoadShaderSettings(store.project, 0);
  }
  // Checks the last slider of the last render, where s = 29 and r = 4, about 4.29. The exact
  // comparison holds because this is the same float expression that AddStoreRenders evaluates.
  if (schemes.GetRender(k_storeRenders - 1)->m_floatUniforms[k_storeSliders - 1].value != 0.01f * 29 + 4)
    state.SkipWithError("the load restored something else");
  state.SetItemsProcessed(state.iterations());
}

// Writes every key and value one save stores, as hex pairs, one a line.
int DumpKeys(const char* path) {
  if (!BenchSupport::MakeGlContext()) return 1;
  AddStoreRenders();
  StoreFixture store;
  RenderSchemes schemes;
  schemes.SaveShaderSettings(store.project, 0);
  ProjectIO::DBAccessor db = store.project.GetDBAccessor();
  FILE* out = std::fopen(path, "w");
  if (out == nullptr) return 1;
  // Hex keeps spaces and newlines inside binary keys or values from breaking the line format. The
  // bytes are read as unsigned because a signed 0x80 would widen to ffffff80 and be cut to "ff".
  auto hex = [](const std::string& bytes) {
    std::string text;
    char digits[3];
    for (const unsigned char c : bytes) {
      std::snprintf(digits, sizeof digits, "%02x", c);
      text += digits;
    }
    return text;
  };
  int count = 0;
  for (ProjectIO::DBIterator it(db, db.ComposeKey("")); it.IsValid(); it.Next()) {
    std::string value;
    db.GetRaw(it.GetKey(), value);
    std::fprintf(out, "%s %s\n", hex(it.GetKey()).c_str(), hex(value).c_str());
    ++count;
  }
  std::fclose(out);
  // The sliders alone account for 5 x 30 = 150 entries, so success takes at least 151. With fewer
  // the file is still written, but the exit code is 1.
  return count > k_storeRenders * k_storeSliders ? 0 : 1;
}

// Programs are cached by the shader manager, so only the first open of a
// process measures compilation: this mode times exactly that one.
int OpenSchemeTiming(const char* dataVf) {
  if (!BenchSupport::MakeGlContext()) return 1;
  if (!TestSupport::MountResourceArchiveOnce(dataVf)) {
    std::fprintf(stderr, "cannot mount %s\n", dataVf);
    return 1;
  }
  // The context and the archive are ready by now, so the time covers only OpenSchemeFile.
  const auto start = std::chrono::steady_clock::now();
  const bool opened = RenderSchemes::OpenSchemeFile("shaders/RenderSchemes.xml");
  const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
  std::size_t variants = 0;
  for (const Render& render : GetSchemeRenders()) variants += render.GetVariants().size();
  // Also keeps the division by the variant count below from dividing by zero.
  if (!opened || variants == 0) {
    std::fprintf(stderr, "the scheme file did not open\n");
    return 1;
  }
  std::printf("OpenSchemeFile: %zu renders, %zu variants, %.1f ms, %.2f ms per variant\n",
              GetSchemeRenders().size(), variants, ms, ms / static_cast<double>(variants));
  return 0;
}

// Prints the usual console table and keeps each benchmark's time on the side, so that the ratio
// can be worked out once all runs are over.
class RatioReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    ConsoleReporter::ReportRuns(runs);
    for (const Run& run : runs) {
      // Aggregates such as means and failed runs are left out. If a benchmark is repeated, the
      // last repetition overwrites the earlier ones.
      if (run.run_type == Run::RT_Iteration && !run.error_occurred) {
        // The time is in the benchmark's own unit. The two that PrintRatios reads keep the default
        // nanoseconds, while BM_SaveLoadShaderSettings is stored in microseconds and must not be
        // compared with them.
        m_nsPerCall[run.run_name.function_name] = run.GetAdjustedRealTime();
      }
    }
  }
  void PrintRatios() const {
    const auto apply = m_nsPerCall.find("BM_RenderApply");
    const auto peer = m_nsPerCall.find(k_peerName);
    // Either time is absent when a filter left the benchmark out or it ended in an error, and then
    // no ratio is printed.
    if (apply == m_nsPerCall.end() || peer == m_nsPerCall.end()) return;
    std::printf("\nApply of 40 sliders: %.0f ns, glUniform at cached locations: %.0f ns, ratio %.3g\n",
                apply->second, peer->second, apply->second / peer->second);
  }

 private:
  std::map<std::string, double> m_nsPerCall;
};

BENCHMARK(BM_RenderApply);
BENCHMARK(BM_GlUniformCached);
BENCHMARK(BM_SaveLoadShaderSettings)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) {
  // Both modes are handled before the library sees the arguments, since it would report these
  // flags as unrecognised. That also happens when the path after the flag is left out, and the
  // program exits with 1.
  if (argc == 3 && std::strcmp(argv[1], "--dump-keys") == 0) return DumpKeys(argv[2]);
  if (argc == 3 && std::strcmp(argv[1], "--open-scheme") == 0) return OpenSchemeTiming(argv[2]);
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  reporter.PrintRatios();
  benchmark::Shutdown();
  return 0;
}

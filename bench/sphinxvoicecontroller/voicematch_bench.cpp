// Matching the 2,000-utterance corpus of the command tables: the manager's
// MatchCommand (Boost.Regex) beside the Python model's `re` matching
// (tests/sphinxvoicecontroller/scripts/voice_grammar_oracle.py) over the
// same utterances and rounds in the same run; the median of five runs of
// each and their ratio.
// Then, with a display (xvfb-run -a -s "-screen 0 1280x1024x24") and the
// build's data.vf: the same corpus through ProcessCommand of the started
// application's manager, every handler registered and a 64^3 project open,
// each utterance matched and carried out (settings saved, sliders moved,
// renders switched, answers shown), beside the same model's matching of the
// corpus over as many rounds.
#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <cstdio>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <GL/glew.h>
#include <GLFW/glfw3.h>
#include <json/json.h>

#include "benchratio.h"
#include "configsettings/configmanager.h"
#include "core/core.h"
#include "foundation/voxels/benchglcontext.h"
#include "foundation/voxels/raster/raster.h"
#include "projectfileio/projectio.h"
#include "projects/voxelproject/voxelproject.h"
#include "sphinxvoicecontroller/voicecommandmanager.h"
#include "support/benchsetup.h"
#include "support/dataarchive.h"
#include "support/testfiles.h"
#include "vfframework/vfshader/shadermanager.h"
#include "vfframework/vftexture/vftexturemanager.h"
#include "vfframework/vfvr/desktopvr.h"
#include "vrwidgets/vrselector.h"
#include "vxapplication/vxapplication.h"

namespace {

constexpr int k_rounds = 20;
constexpr int k_runs = 5;
// Carrying commands out saves the settings file for many of them: fewer
// rounds.
constexpr int k_dispatchRounds = 2;
constexpr int k_dispatchRuns = 3;
constexpr int k_side = 64;

std::string Script() {
  return std::string(VOXMIRA_SOURCE_DIR) + "/tests/sphinxvoicecontroller/scripts/voice_grammar_oracle.py";
}

Json::Value Run(const std::string& command, const Json::Value& request) {
  TestSupport::TempDir dir;
  Json::StreamWriterBuilder writer;
  writer["indentation"] = "";
  TestSupport::WriteFileBytes(dir / "request.json", Json::writeString(writer, request));
  std::string output;
  TestSupport::RunCommand(std::string(VOXMIRA_PYTHON) + " " + TestSupport::ShellQuote(Script()) + " " + command + " " +
                              TestSupport::ShellQuote((dir / "request.json").string()),
                          &output);
  Json::Value parsed;
  std::string errors;
  Json::CharReaderBuilder reader;
  std::unique_ptr<Json::CharReader>(reader.newCharReader())
      ->parse(output.data(), output.data() + output.size(), &parsed, &errors);
  return parsed;
}

// A 64^3 single-channel volume written through the store into `folder`;
// the project file, or empty when the store refused it.
std::string WriteVolume(const std::filesystem::path& folder) {
  std::filesystem::create_directories(folder);
  ProjectIO::Project file = ProjectIO::CreateProject(folder, "volume");
  file.SetUnpaddedImageDimensions(glm::ivec3(k_side));
  file.Init(ProjectIO::UINT8, ProjectIO::Channels(1), glm::ivec3(k_side), 1, 0);
  Raster raster = Raster::ConstructEmpty(ProjectIO::DataTypeAndChannelToRasterType(ProjectIO::UINT8, ProjectIO::Channels(1)),
                                         glm::ivec3(k_side));
  std::uint8_t* voxels = raster.GetData();
  for (std::size_t i = 0; i < raster.GetDataSize(); ++i) voxels[i] = static_cast<std::uint8_t>((i * 37) % 251);
  MemoryReservation reservation = file.GetReserver().MakeReservation(raster.GetDataSize());
  const bool added = file.AddBlock(std::move(raster), 0, 0, std::move(reservation), true);
  file.FinilizeConversion();
  file.SetProjectCreationTime();
  file.Close();
  return added ? (folder / "volume").string() : std::string();
}

// The started application with the volume open as its project; null, with
// the reason printed, when there is no context, data.vf or project.
vxApplication* StartWithProject(const std::filesystem::path& folder) {
  if (!BenchSupport::MakeGlContext() || !TestSupport::MountResourceArchiveOnce(VOXMIRA_DATA_VF)) {
    std::fprintf(stderr, "the dispatch run needs a display and the build's data.vf\n");
    return nullptr;
  }
  glfwSwapInterval(0);
  ShaderManager::GetInstance().SetShaderFolder("shaders/");
  TextureManager::GetInstance().SetTextureDirectory("Textures/");
  ConfigManager::SetBoolVariable("useMSAA", false);
  auto* app = new vxApplication();
  app->SetDPI(72, 72);
  app->SetHasGlfw(true);
  if (app->Init() != 0) {
    std::fprintf(stderr, "the application did not start\n");
    return nullptr;
  }
  static auto device = std::make_shared<NullVR>();
  device->Init(256, 256);
  app->GetCore()->GetVRSelector()->SetVR(device);
  app->SetScreenViewportSize({256, 256, 256, 256});
  const std::string path = WriteVolume(folder);
  auto* project = new VoxelProject(app->GetCore());
  project->Init();
  if (path.empty() || !project->OpenProjectFile(path.c_str(), false)) {
    std::fprintf(stderr, "the 64^3 project was not written or did not open\n");
    return nullptr;
  }
  app->GetCore()->SetProject(project);
  return app;
}

// Every handler carrying out the corpus on an open project, beside the
// model's matching of it.
void DispatchRun(const std::vector<std::string>& utterances, const Json::Value& hex) {
  const BenchSupport::PrivateHome home("voicedispatch-bench");
  TestSupport::TempDir dir;
  std::vector<double> ours;
  std::vector<double> peer;
  std::size_t left = 0;
  {
    BenchSupport::StdoutSilenced quiet;
    vxApplication* app = StartWithProject(dir / "project");
    if (app == nullptr) return;
    Core* core = app->GetCore();
    VoiceCmd::VoiceCommandManager* manager = core->GetVoiceCommandManager();
    for (int run = 0; run < k_dispatchRuns; ++run) {
      const auto start = std::chrono::steady_clock::now();
      for (int round = 0; round < k_dispatchRounds; ++round)
        for (const std::string& u : utterances) manager->ProcessCommand(core->GetEventManager(), u);
      ours.push_back(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
      Json::Value bench(Json::objectValue);
      bench["hex"] = hex;
      bench["rounds"] = k_dispatchRounds;
      peer.push_back(Run("bench", bench)["seconds"].asDouble());
    }
    left = core->GetProject() != nullptr ? 1 : 0;
  }
  const double mine = BenchSupport::Median(ours);
  const double theirs = BenchSupport::Median(peer);
  std::printf("ProcessCommand with every handler on an open project, %zu utterances x %d rounds: %.4f s "
              "(project still open: %s); Python re matching alone (the oracle): %.4f s; ratio %.3f "
              "(peer / ours, above 1 is faster)\n",
              utterances.size(), k_dispatchRounds, mine, left != 0 ? "yes" : "no", theirs,
              mine > 0.0 ? theirs / mine : 0.0);
}

}  // namespace

int main() {
  Json::Value request(Json::objectValue);
  request["seed"] = 209;
  request["count"] = 2000;
  const Json::Value cases = Run("corpus", request)["cases"];
  std::vector<std::string> utterances;
  Json::Value hex(Json::arrayValue);
  for (const Json::Value& one : cases) {
    utterances.push_back(TestSupport::HexToBytes(one["hex"].asString()));
    hex.append(one["hex"]);
  }
  if (utterances.empty()) {
    std::fprintf(stderr, "the corpus script gave no utterances\n");
    return 1;
  }
  std::vector<double> ours;
  std::vector<double> peer;
  {
    BenchSupport::StdoutSilenced quiet;
    VoiceCmd::VoiceCommandManager manager(nullptr);
    manager.RegisterHandlers();
    for (int run = 0; run < k_runs; ++run) {
      int type = 0;
      std::map<int, std::string> parameters;
      std::size_t sum = 0;
      const auto start = std::chrono::steady_clock::now();
      for (int round = 0; round < k_rounds; ++round)
        for (const std::string& u : utterances) {
          manager.MatchCommand(u, type, parameters);
          sum += static_cast<std::size_t>(type);
        }
      ours.push_back(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
      if (sum == 0) std::fprintf(stderr, "nothing matched\n");
      Json::Value bench(Json::objectValue);
      bench["hex"] = hex;
      bench["rounds"] = k_rounds;
      peer.push_back(Run("bench", bench)["seconds"].asDouble());
    }
  }
  const double mine = BenchSupport::Median(ours);
  const double theirs = BenchSupport::Median(peer);
  std::printf("MatchCommand, %zu utterances x %d rounds: %.4f s; Python re (the oracle): %.4f s; ratio %.2f "
              "(peer / ours, above 1 is faster)\n",
              utterances.size(), k_rounds, mine, theirs, mine > 0.0 ? theirs / mine : 0.0);
  std::fflush(stdout);
  DispatchRun(utterances, hex);
  // The application's GL objects would outlive the context in static
  // destructors: leave at once.
  std::fflush(stdout);
  std::_Exit(0);
}

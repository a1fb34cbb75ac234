// Matching the 2,000-utterance corpus of the command tables: the manager's
// MatchCommand (Boost.Regex) beside the Python model's `re` matching
// (tests/sphinxvoicecontroller/scripts/voice_grammar_oracle.py) over the
// same utterances and rounds in the same run; the median of five runs of
// each and their ratio.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <json/json.h>

#include "benchratio.h"
#include "sphinxvoicecontroller/voicecommandmanager.h"
#include "support/testfiles.h"

namespace {

constexpr int k_rounds = 20;
constexpr int k_runs = 5;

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
  return 0;
}

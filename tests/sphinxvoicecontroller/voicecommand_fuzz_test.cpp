// Hostile input to the voice commands, each batch in a child run of this
// program bounded in time and memory (under AddressSanitizer in the
// sanitizer build; a new process, since the GL fixture's threads make a
// fork unsafe):
// 5,000 random and mutated utterances through ProcessCommand with every
// handler registered and a project open, and cut and mutated log files
// through ReadLog and the save after it.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>
#include <sstream>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include <json/value.h>

#include "configsettings/configmanager.h"
#include "hud/hud.h"
#include "misc/scrambler.h"
#include "projects/openedprojectgltest.h"
#include "sphinxvoicecontroller/voicecommandevent.h"
#include "sphinxvoicecontroller/voicecommandlog.h"
#include "sphinxvoicecontroller/voicecommandmanager.h"
#include "support/fuzzbatches.h"
#include "support/fuzzchildruns.h"
#include "support/settingsscope.h"
#include "support/testfiles.h"

namespace {

namespace fs = std::filesystem;
using VoiceCmd::VoiceCommandLog;
using VoiceCmd::VoiceCommandManager;

// SetUp stores this same key in the key setting, so what ScrambleBuffer writes here is what the
// manager can read, and what the manager saves is what ScrambleBuffer can turn back.
constexpr const char* k_key = "Fz3Vc7Lg1Qw5E";

const char* const k_phrases[] = {
    "toggle counting points", "show traces", "hide the surfaces", "show tracks", "remove the cut planes",
    "close the project", "show key frames", "increase brightness by 10 percent", "set channel 2 brightness to 45",
    "show the labels of the counting points", "reset the room", "hide swcs", "enable keyframe", "delete cuts",
    // The room, the display switches, the sliders, channels, masks and
    // render modes.
    "enable demo mode", "toggle watertight roi", "use mesh cuts", "hide the room", "turn on color blind",
    "what can i say", "show 3d scale bar", "interpolate voxels", "toggle the podium", "celebrate",
    "increase the upper window by 10%", "decrease the maximum threshold on channel 2", "set the lower threshold to 128",
    "set channel 2 contrast to 3", "set opacity on channel 1 to 0.5", "increase the quality by 10.5%",
    "set the brightness to 1e400", "turn off channel 3", "toggle channel 2", "toggle mask colors",
    "enable maximum projection", "enable surface", "enable value map", "enable absorption", "show masked voxels",
};

// Utterance i: random bytes for the first fifth (a few of them 100 kB),
// mutated phrases for the rest (bytes flipped, inserted, cut, repeated).
std::string Utterance(std::size_t i) {
  // Seeding from the index makes an utterance depend on i alone: input 1500 is the same string
  // whichever child or rerun asks for it, so a reported number is enough to reproduce a failure.
  std::mt19937 random(static_cast<std::mt19937::result_type>(209 + i));
  if (i % 5 == 0) {
    // A multiple of 250 is also a multiple of 5, so 20 of the 5,000 inputs have 100000 bytes; the
    // other random ones have 0 to 399, which includes the empty utterance.
    const std::size_t length = i % 250 == 0 ? 100000 : random() % 400;
    std::string bytes(length, '\0');
    for (char& c : bytes) c = static_cast<char>(random() % 256);
    return bytes;
  }
  std::string text = k_phrases[random() % (sizeof(k_phrases) / sizeof(k_phrases[0]))];
  const int edits = 1 + static_cast<int>(random() % 4);
  for (int e = 0; e < edits; ++e) {
    // The position is drawn again for each edit because an earlier edit may have changed the
    // length. An empty text takes position 0, which keeps the modulus away from zero and is still
    // a valid place to insert.
    const std::size_t at = text.empty() ? 0 : random() % text.size();
    switch (random() % 5) {
      case 0:
        if (!text.empty()) text[at] = static_cast<char>(random() % 256);
        break;
      case 1:
        text.insert(at, 1, static_cast<char>(random() % 256));
        break;
      case 2:
        // Keeps the bytes before the position, so a cut at 0 leaves nothing and the edits that
        // follow start from an empty text.
        text = text.substr(0, at);
        break;
      case 3:
        // Doubles the text with a blank between: n bytes become 2n + 1, so four of these in a row
        // give 16n + 15.
        text += " " + text;
        break;
      default:
        text.insert(at, "  ");
    }
  }
  return text;
}

// Each test has its own name, used both to start its children and to recognise that it is one, so
// a child started for one test is not mistaken for a child of the other.
constexpr const char* k_utteranceBatch = "VOXMIRA_VOICE_UTTERANCE_BATCH";
constexpr const char* k_logBatch = "VOXMIRA_VOICE_LOG_BATCH";
constexpr std::chrono::seconds k_batchLimit(300);

// In a child: inputs [first, first + count) checked, the problems on
// standard error and the tally on standard output, for the parent.
void CheckHere(std::size_t first, std::size_t count, std::size_t kinds,
               const std::function<std::string(std::size_t, std::vector<int>&)>& check) {
  // CheckBatch hands back just a code, so the tally is copied out after each input; the copy made
  // after the last one is what gets printed.
  std::vector<int> counted(kinds, 0);
  const int code = TestSupport::CheckBatch(first, count, kinds, [&](std::size_t i, std::vector<int>& tally) {
    const std::string problem = check(i, tally);
    counted = tally;
    return problem;
  });
  std::printf("batch tally");
  for (int n : counted) std::printf(" %d", n);
  std::printf("\n");
  // The parent learns the counts from this line of output alone, so it is pushed out at once
  // rather than left in the buffer until exit.
  std::fflush(stdout);
  // The range in the message is inclusive: batch 3 of 500 names inputs 1500 to 1999.
  EXPECT_EQ(code, TestSupport::k_childPassed) << "inputs " << first << " to " << first + count - 1;
}

// The children's tallies summed.
std::vector<int> Summed(const std::vector<std::string>& outputs, std::size_t kinds) {
  std::vector<int> sum(kinds, 0);
  for (const std::string& out : outputs) {
    // Takes the last tally line of an output, since test output surrounds it; 11 is the length of
    // the marker. "batch tally 300 200" adds 300 and 200, and an output without the marker adds
    // nothing.
    const std::size_t at = out.rfind("batch tally");
    if (at == std::string::npos) continue;
    std::istringstream line(out.substr(at + 11));
    for (int& n : sum) {
      // Starts at zero so that a number missing from a short line counts as 0.
      int value = 0;
      line >> value;
      n += value;
    }
  }
  return sum;
}

std::string BatchName(std::size_t batch) { return "batch " + std::to_string(batch); }

class VoiceCommandFuzz : public OpenedProjectGlTest {
 protected:
  void SetUp() override {
    OpenedProjectGlTest::SetUp();
    // A fatal assertion in the base's SetUp ends just that function, so without this check the
    // lines below would use a core that may not have been set up.
    if (HasFatalFailure()) return;
    setenv("VOXMIRA_HOME_ROOT", m_home.Path().c_str(), 1);
    m_settings.SetString(VoiceCommandLog::k_keySetting, k_key);
    m_settings.SetString(VoiceCommandLog::k_addressSetting, "");
    m_core.AddHUD();
    m_core.AddMenuStateMachine();
    m_core.AddCaptureManager();
  }
  TestSupport::TempDir m_home;
  TestSupport::SettingsScope m_settings;
};

TEST_F(VoiceCommandFuzz, FiveThousandRandomAndMutatedUtterancesWithAProjectOpen) {
  constexpr std::size_t k_inputs = 5000;
  // Has to divide k_inputs evenly: the number of children is an integer division, and a remainder
  // would go unchecked. 5000 / 500 gives children 0 to 9.
  constexpr std::size_t k_batch = 500;
  // The same test body plays both parts. A batch number of zero or more means a child, which
  // checks its inputs and returns; a negative one means the parent, which starts the children.
  // Without the return a child would go on to start children of its own.
  if (const long batch = FuzzBatches::ChildBatch(k_utteranceBatch); batch >= 0) {
    VoxelProject* project = Open();
    ASSERT_NE(project, nullptr);
    m_core.SetCurrentProject(project);
    m_core.AddVoiceCommands();
    CheckHere(static_cast<std::size_t>(batch) * k_batch, k_batch, 2, [&](std::size_t i, std::vector<int>& tally) {
      VoiceCommandManager& manager = *m_core.GetVoiceCommandManager();
      // A match is told by the growth of the valid list, because ProcessCommand itself reports
      // nothing that is used here.
      const std::size_t valid = manager.GetValidCommands().size();
      manager.ProcessCommand(m_core.GetEventManager(), Utterance(i));
      const bool recognised = manager.GetValidCommands().size() > valid;
      ++tally[recognised ? 0 : 1];
      // An unmatched utterance also leaves an entry, even an empty one, so back() has an element
      // to return in either case.
      const std::string& kept = recognised ? manager.GetValidCommands().back() : manager.GetInvalidCommands().back();
      if (kept.size() > VoiceCommandManager::k_keptTranscript)
        return std::string("a listed transcript of ") + std::to_string(kept.size()) + " bytes";
      // A loose bound that holds for the handlers' own texts as well as for the quoted transcript;
      // the 100000-byte inputs are the ones that would break it if a transcript were shown uncut.
      if (m_core.GetHUD()->GetText().size() > 2000)
        return std::string("a feedback of ") + std::to_string(m_core.GetHUD()->GetText().size()) + " bytes";
      return std::string();
    });
    m_core.SetCurrentProject(nullptr);
    return;
  }
  const std::vector<int> tally = Summed(
      FuzzBatches::RunInChildren(k_utteranceBatch, k_inputs / k_batch, k_batchLimit, TestSupport::k_childMemoryKiB,
                                 BatchName),
      2);
  // Guards against a run that proves little: if the phrases stopped matching, or nothing were
  // refused, the bounds above would be checked on one path alone.
  EXPECT_GT(tally[0], 500) << "recognised";
  EXPECT_GT(tally[1], 500) << "not recognised";
}

TEST_F(VoiceCommandFuzz, CutAndMutatedLogFilesAreReadOrRefusedAndTheNextSaveIsALog) {
  Json::Value document(Json::objectValue);
  for (int i = 0; i < 20; ++i) {
    document["ValidVoiceCommands"].append("show traces " + std::to_string(i));
    document["InvalidVoiceCommands"].append("open the door \xc3\xa9 " + std::to_string(i));
  }
  const std::string plain = VoiceCmd::StyledLogText(document);
  // Built before the two parts separate: the parent needs the number of inputs to size the run,
  // the child needs their contents, and both must arrive at the same list.
  const std::vector<std::string> inputs = TestSupport::CutAndFlippedCopies(plain, 200, 800, 4711);
  constexpr std::size_t k_batch = 250;
  if (const long batch = FuzzBatches::ChildBatch(k_logBatch); batch >= 0) {
    const fs::path file = VoiceCommandLog::FilePath();
    fs::create_directories(file.parent_path());
    const std::size_t first = static_cast<std::size_t>(batch) * k_batch;
    // The last batch may be shorter than the others: the parent rounds the number of batches up,
    // so 1,001 inputs would make five, the fifth holding one input.
    CheckHere(first, std::min(k_batch, inputs.size() - first), 2, [&](std::size_t i, std::vector<int>& tally) {
      std::string bytes = inputs[i];
      // The damage is done to the plain text and scrambled afterwards, so the reader unscrambles
      // it correctly and then meets broken JSON.
      ScrambleBuffer(bytes.data(), bytes.size(), k_key);
      {
        // The inner scope closes the stream, so the bytes are in the file before the manager reads
        // it.
        std::ofstream out(file, std::ios::binary | std::ios::trunc);
        out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
      }
      {
        // The scope ends the manager before the file is examined, since its destructor is what
        // writes the log.
        VoiceCommandManager manager(nullptr);
        manager.ReadLog();
        // Gives the destructor something to save even when the damaged file was refused and
        // contributed no entries.
        manager.ProcessCommand(nullptr, "mumble");
      }
      // Whatever was read, the file is now a log holding the new entry
      // last.
      std::ifstream in(file, std::ios::binary);
      std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
      ScrambleBuffer(text.data(), text.size(), k_key);
      // Length stands in for "was read": a log that was accepted is saved again with its many
      // entries, while after a refusal the file holds little more than the one new entry.
      const bool whole = text.size() > plain.size() / 2;
      ++tally[whole ? 0 : 1];
      // The quotes are part of the search, so the word has to be a whole JSON string and not a
      // piece of a longer one.
      if (text.find("\"mumble\"") == std::string::npos) return std::string("the new entry is not in the file");
      return std::string();
    });
    return;
  }
  const std::vector<int> tally = Summed(
      FuzzBatches::RunInChildren(k_logBatch, (inputs.size() + k_batch - 1) / k_batch, k_batchLimit,
                                 TestSupport::k_childMemoryKiB, BatchName),
      2);
  EXPECT_GT(tally[0], 0) << "some copies were still read";
  EXPECT_GT(tally[1], 0) << "some were refused";
}

}  // namespace

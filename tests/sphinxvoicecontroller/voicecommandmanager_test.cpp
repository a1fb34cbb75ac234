// Matching against the Python model of the command tables (scripts/
// voice_grammar_oracle.py, Python's `re` over the same patterns) over about
// 2,000 utterances built from the grammars' words and the tables' own
// examples; the dispatch to the handlers on the voice-command channel (the
// mask, paused handlers, listeners without a mask); what an utterance that
// matches nothing shows on the head-up display and logs; transcripts of any
// bytes.
#include <gtest/gtest.h>
#include <json/json.h>

#include <stdlib.h>

#include <algorithm>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "confetti/confettimanager.h"
#include "core/core.h"
#include "hud/hud.h"
#include "misc/coretrace.h"
#include "sphinxvoicecontroller/voicecommandevent.h"
#include "sphinxvoicecontroller/voicecommandhandler.h"
#include "sphinxvoicecontroller/voicecommandhandlers/displayvoicecommandhandler.h"
#include "sphinxvoicecontroller/voicecommandhandlers/visualizationvoicecommandhandler.h"
#include "sphinxvoicecontroller/voicecommandmanager.h"
#include "support/logcapture.h"
#include "support/scriptoracle.h"
#include "support/sessioncore.h"
#include "support/testfiles.h"
#include "vfframework/vfgui/eventmanager.h"

namespace {

using VoiceCmd::VoiceCommandEvent;
using VoiceCmd::VoiceCommandManager;

// Utterances cross to Python and back inside JSON, which cannot carry arbitrary bytes in a string;
// as hex digits they arrive unchanged.
std::string Hex(const std::string& bytes) { return TestSupport::LowerHex(bytes); }
std::string FromHex(const std::string& hex) { return TestSupport::HexToBytes(hex); }

// Looks for the complete entry, arguments included, not for a part of one.
bool Traced(const std::string& entry) {
  for (const std::string& e : ShellTrace::Entries())
    if (e == entry) return true;
  return false;
}

// One Core for the program: the HUD records its texts (no GL).
struct World {
  // Declared before the core and so destroyed after it: the manager writes its log when it ends,
  // and the directory is still there at that moment.
  TestSupport::TempDir home;
  std::unique_ptr<TestSupport::SessionCore> core;
  World() {
    // Set before the core is created, so the manager's log file lies under the temporary home from
    // the start.
    setenv("VOXMIRA_HOME_ROOT", home.Path().c_str(), 1);
    core = std::make_unique<TestSupport::SessionCore>();
    core->AddHUD();
    core->AddConfetti();
    core->AddVoiceCommands();
  }
};

World& TheWorld() {
  // One world serves the tests of this program, so the lists of transcripts, the bursts and the
  // head-up display carry over from test to test. That is why the tests compare with a count taken
  // beforehand or look at the last entry.
  static World world;
  return world;
}

VoiceCommandManager& Manager() { return *TheWorld().core->GetVoiceCommandManager(); }

// A listener of the channel that keeps what it receives.
class Listener : public VF::EventReceiver<VoiceCommandEvent> {
 public:
  // Keeps a copy, so the type and the parameters can be examined after ProcessCommand has
  // returned.
  void OnEvent(const VoiceCommandEvent& event) override { received.push_back(event); }
  std::vector<VoiceCommandEvent> received;
};

// JSON member names are strings, so the kinds come back as text and are turned into numbers: "1"
// with the value "73686f77" becomes kind 1 with "show".
std::map<int, std::string> ParametersOf(const Json::Value& answer) {
  std::map<int, std::string> out;
  for (const std::string& key : answer["parameters"].getMemberNames())
    out[std::stoi(key)] = FromHex(answer["parameters"][key].asString());
  return out;
}

TEST(VoiceCommandMatching, TwoThousandUtterancesMatchAsThePythonModelOfTheTablesMatchesThem) {
  Json::Value request(Json::objectValue);
  request["seed"] = 209;
  request["count"] = 2000;
  // The utterances and the expected results come from the same reply, so each result belongs to
  // its utterance without a second call.
  const Json::Value cases = TestSupport::RunScriptOracle("voice_grammar_oracle.py", "corpus", request)["cases"];
  ASSERT_EQ(cases.size(), 2000u);
  std::map<int, int> types;
  int mismatches = 0;
  for (const Json::Value& one : cases) {
    const std::string utterance = FromHex(one["hex"].asString());
    // Starts at a value no command has, so a call that left the type alone would show up as a
    // mismatch.
    int type = -1;
    std::map<int, std::string> parameters;
    Manager().MatchCommand(utterance, type, parameters);
    // Counts the type found here and not the model's, since the check after the loop asks which
    // commands this matcher reached.
    ++types[type];
    if (type != one["type"].asInt() || parameters != ParametersOf(one)) {
      // Describes the first ten mismatches and goes on counting, so a broken grammar does not bury
      // the log under hundreds of lines.
      if (++mismatches <= 10) ADD_FAILURE() << "\"" << utterance << "\": type " << type << ", the model " << one["type"];
    }
  }
  EXPECT_EQ(mismatches, 0);
  // Every command type of the table is reached, and so is "not recognised".
  for (const int type : {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 17, 18, 19, 20, 21, 22, 23, 24, 25, 28})
    EXPECT_GT(types[type], 0) << type;
}

TEST(VoiceCommandMatching, TheTablesExamplesGiveTheirTypesAndParameters) {
  struct Row {
    const char* utterance;
    int type;
    // Keyed by parameter kind, the same numbers that AddCommand is given. Kind 0, the utterance
    // itself, is left out of the rows and filled in by the loop.
    std::map<int, std::string> parameters;
  };
  // An empty value stands for a part the command knows but the utterance did not supply. "set
  // channel 2 brightness to 45" gives kind 5 the value 45, while "set brightness to 50%" still
  // matches type 4 with kind 5 empty.
  const std::vector<Row> rows = {
      {"show the labels of the counting points", 0, {{1, "show"}, {14, "labels"}}},
      {"reset the room", 20, {}},
      {"set the brightness", 4, {{8, ""}, {11, "brightness"}, {5, ""}}},
      {"surface cuts", 13, {{1, ""}}},
      {"trace cuts", 11, {{1, ""}, {13, "trace cuts"}}},
      {" show counting points.", 10, {{1, "show"}}},
      {"open the door", 28, {}},
      {"", 28, {}},
      {"increase brightness by 10 percent", 6, {{3, "increase"}, {11, "brightness"}, {8, ""}, {6, "10"}}},
      {"set channel 2 brightness to 45", 4, {{8, "channel 2"}, {11, "brightness"}, {5, "45"}}},
      {"set brightness to 50%", 4, {{8, ""}, {11, "brightness"}, {5, ""}}},
      {"hide the surfaces", 14, {{1, "hide"}}},
      {"remove the cut planes", 17, {}},
      {"close the project", 18, {}},
  };
  // The rows go to the model in one request, so the script is run once and not once for each row.
  Json::Value cases(Json::arrayValue);
  for (const Row& row : rows) {
    Json::Value one(Json::objectValue);
    one["hex"] = Hex(row.utterance);
    cases.append(one);
  }
  const Json::Value answers = TestSupport::RunCaseOracle("voice_grammar_oracle.py", cases);
  // Answers are paired with rows by position, so a different number would make the indexing below
  // compare the wrong ones.
  ASSERT_EQ(answers.size(), rows.size());
  for (std::size_t i = 0; i < rows.size(); ++i) {
    std::map<int, std::string> expected = rows[i].parameters;
    // Kind 0 is present even when nothing matched, as for "open the door", which ends with type 28
    // and just this entry.
    expected[0] = rows[i].utterance;
    int type = -1;
    std::map<int, std::string> parameters;
    Manager().MatchCommand(rows[i].utterance, type, parameters);
    EXPECT_EQ(type, rows[i].type) << rows[i].utterance;
    EXPECT_EQ(parameters, expected) << rows[i].utterance;
    // The model agrees with the table row.
    EXPECT_EQ(answers[static_cast<int>(i)]["type"].asInt(), rows[i].type) << rows[i].utterance;
    EXPECT_EQ(ParametersOf(answers[static_cast<int>(i)]), expected) << rows[i].utterance;
  }
}

TEST(VoiceCommandMatching, AGrammarThatDoesNotCompileIsSkippedAndALaterCallReplacesTheCommand) {
  // Has a core and a manager of its own, because the commands added here would otherwise stay in
  // the table the other tests match against.
  TestSupport::SessionCore core;
  VoiceCommandManager manager(&core);
  TestSupport::LogCapture log;
  // The open parenthesis makes the pattern invalid. The command is logged and left out, and the
  // next call shows that the table still takes commands afterwards.
  manager.AddCommand(3, "(unclosed", {1});
  manager.AddCommand(5, "unclosed", {1, 99});
  EXPECT_TRUE(log.Has("does not compile")) << log.Text();
  int type = -1;
  std::map<int, std::string> parameters;
  manager.MatchCommand("show unclosed", type, parameters);
  EXPECT_EQ(type, 5);
  // A kind without a pattern gives an empty parameter.
  EXPECT_EQ(parameters, (std::map<int, std::string>{{0, "show unclosed"}, {1, "show"}, {99, ""}}));
  // The same type number again with another pattern: "show unclosed" now finds nothing and falls
  // to 28, which shows that the earlier pattern was replaced and not kept beside the new one.
  manager.AddCommand(5, "nothing here", {});
  manager.MatchCommand("show unclosed", type, parameters);
  EXPECT_EQ(type, 28);
  EXPECT_EQ(parameters, (std::map<int, std::string>{{0, "show unclosed"}}));
}

TEST(VoiceCommandHandlers, IsOnWordIsTrueForExactlyShowEnableOnAndUse) {
  for (const char* word : {"show", "enable", "on", "use"}) EXPECT_TRUE(VoiceCmd::VoiceCommandHandler::IsOnWord(word)) << word;
  // "Show", "on " and "shows" are near misses: they rule out ignoring case, trimming and comparing
  // beginnings. "toggle" is not an on word either.
  for (const char* word : {"toggle", "off", "hide", "disable", "", "Show", "on ", "shows", "yes"})
    EXPECT_FALSE(VoiceCmd::VoiceCommandHandler::IsOnWord(word)) << word;
}

TEST(VoiceCommandDispatch, EachHandlerIsSubscribedOnceWithTheMaskOfEveryBitButTheTop) {
  VF::EventManager& events = *TheWorld().core->GetEventManager();
  const auto& channel = events.GetChannel<VoiceCommandEvent>();
  ASSERT_EQ(Manager().GetHandlers().size(), 3u);
  ASSERT_EQ(channel.Receivers().size(), 3u);
  for (std::size_t i = 0; i < 3; ++i) {
    // Compares addresses, so the channel must hold the manager's own handler objects, in the order
    // in which the manager lists them.
    EXPECT_EQ(channel.Receivers()[i], Manager().GetHandlers()[i].get()) << "visualisation, project, display";
    std::uint64_t mask = 0;
    ASSERT_TRUE(channel.FindMask(Manager().GetHandlers()[i].get(), &mask));
    // The lower 63 bits are set and the top one is clear, so a receiver that asks for the top bit
    // alone shares nothing with this mask.
    EXPECT_EQ(mask, 0x7FFFFFFFFFFFFFFFull);
  }
  EXPECT_NE(dynamic_cast<VoiceCmd::VisualizationVoiceCommandHandler*>(Manager().GetHandlers()[0].get()), nullptr);
  EXPECT_NE(dynamic_cast<VoiceCmd::DisplayVoiceCommandHandler*>(Manager().GetHandlers()[2].get()), nullptr);
}

TEST(VoiceCommandDispatch, ARecognisedCommandReachesListenersThatSharAMaskBitAndGoesToTheValidListUntrimmed) {
  VF::EventManager& events = *TheWorld().core->GetEventManager();
  Listener top, paused, unmasked, plain;
  // Subscribes with just the bit that commands are not sent with, so it has to stay empty.
  events.Subscribe<VoiceCommandEvent>(&top, 0x8000000000000000ull);
  events.Subscribe<VoiceCommandEvent>(&paused, 1);
  paused.SetPaused(true);
  // One shared bit is enough to receive a command, whichever of the lower ones it is.
  events.Subscribe<VoiceCommandEvent>(&plain, 4);
  // Subscribed, then its mask forgotten: the channel's list keeps it.
  events.Subscribe<VoiceCommandEvent>(&unmasked, 2);
  events.Unsubscribe<VoiceCommandEvent>(&unmasked);
  const std::size_t before = Manager().GetValidCommands().size();
  ConfettiManager& confetti = *TheWorld().core->GetConfettiManager();
  const std::size_t burstsBefore = confetti.GetBursts().size();
  // Clears what an earlier test left on the display, so "Room reset" below can come only from this
  // command.
  TheWorld().core->GetHUD()->DisplayText("", 0, 1);
  Manager().ProcessCommand(&events, "  reset the room  ");
  ASSERT_EQ(plain.received.size(), 1u);
  EXPECT_EQ(plain.received[0].type, 20);
  // Matching ignores the blanks around the words, but kind 0 carries the utterance with them, just
  // as the valid list does.
  EXPECT_EQ(plain.received[0].parameters, (std::map<int, std::string>{{0, "  reset the room  "}}));
  EXPECT_TRUE(top.received.empty()) << "the top bit is not sent";
  EXPECT_TRUE(paused.received.empty());
  EXPECT_TRUE(unmasked.received.empty());
  EXPECT_EQ(TheWorld().core->GetHUD()->GetText(), "Room reset") << "the room's handler carried it out";
  ASSERT_EQ(Manager().GetValidCommands().size(), before + 1);
  EXPECT_EQ(Manager().GetValidCommands().back(), "  reset the room  ");
  // A paused handler gets nothing either.
  Manager().GetHandlers()[2]->SetPaused(true);
  Manager().ProcessCommand(&events, "confetti");
  // The display handler is paused, so the word is recognised but no burst follows.
  EXPECT_EQ(confetti.GetBursts().size(), burstsBefore);
  Manager().GetHandlers()[2]->SetPaused(false);
  // The plain listener did get that second command: pausing one receiver does not hold up the
  // others.
  EXPECT_EQ(plain.received.size(), 2u);
  Manager().ProcessCommand(&events, "confetti");
  // The counterpart to the paused case: the same word after resuming adds a full fountain, so the
  // missing bursts were due to the pause and not to the word.
  EXPECT_EQ(confetti.GetBursts().size(), burstsBefore + ConfettiManager::k_fountainBursts);
  // The channel keeps pointers to its receivers and these listeners are locals, so they are taken
  // out before the function ends.
  events.Unsubscribe<VoiceCommandEvent>(&top);
  events.Unsubscribe<VoiceCommandEvent>(&paused);
  events.Unsubscribe<VoiceCommandEvent>(&plain);
}

TEST(VoiceCommandFeedback, AnUnmatchedUtteranceShowsWhatWasHeardForFiveSecondsInTheMiddle) {
  Core& core = *TheWorld().core;
  struct Row {
    std::string transcript;
    std::string shown;
    std::string listed;
  };
  // An utterance that is empty, or becomes empty when trimmed, is still answered on the display
  // and adds an empty entry to the invalid list.
  const std::vector<Row> rows = {
      {"   open the door  ", "I didn\xE2\x80\x99t catch that. I heard: \"open the door\"", "open the door"},
      {"", "I didn\xE2\x80\x99t catch that. I heard: \"\"", ""},
      {"\t\n", "I didn\xE2\x80\x99t catch that. I heard: \"\"", ""},
  };
  for (const Row& row : rows) {
    TestSupport::LogCapture log;
    // The second and third rows show the same text, so without clearing the trace the entry from
    // one could satisfy the check for the other.
    ShellTrace::Clear();
    Manager().ProcessCommand(core.GetEventManager(), row.transcript);
    EXPECT_EQ(core.GetHUD()->GetText(), row.shown);
    EXPECT_EQ(core.GetHUD()->GetTextPosition(), glm::vec2(0.0f));
    // The trace also records how long and where the text is shown: 5000 milliseconds, at position
    // 1.
    EXPECT_TRUE(Traced("HUD::DisplayText(" + row.shown + ",5000,1)"));
    EXPECT_EQ(Manager().GetInvalidCommands().back(), row.listed);
    // The warning carries the transcript as it came, then where it was said.
    EXPECT_EQ(log.Count("W: Unknown voice command: " + row.transcript + "\n"), 1u) << log.Text();
    EXPECT_TRUE(log.Has("voicecommandmanager.cpp"));
  }
  // The hint's apostrophe is the plain one.
  Manager().GetHandlers()[1]->ShowHint("Show traces");
  EXPECT_EQ(core.GetHUD()->GetText(), "I didn't catch that. Try to say: \"Show traces\"");
}

TEST(VoiceCommandFeedback, ADispatchWithoutParametersOnlyLogsTheType) {
  TestSupport::LogCapture log;
  const std::size_t invalid = Manager().GetInvalidCommands().size();
  // Puts a known text on the display; feedback of any kind would replace it and the last check
  // would notice.
  TheWorld().core->GetHUD()->DisplayText("before", 1, 0);
  // An empty map has no kind 0, so there is no transcript to quote or to list, and the warning
  // names the type number instead.
  Manager().DispatchCommand(TheWorld().core->GetEventManager(), 28, {});
  EXPECT_EQ(log.Count("W: Unknown voice command: 28\n"), 1u) << log.Text();
  EXPECT_EQ(Manager().GetInvalidCommands().size(), invalid);
  EXPECT_EQ(TheWorld().core->GetHUD()->GetText(), "before");
}

TEST(VoiceCommandFeedback, TranscriptsOfAnyBytesAreBoundedInTheFeedbackAndTheLists) {
  Core& core = *TheWorld().core;
  // The fixed seed makes the noise the same in each run.
  std::mt19937 random(209);
  std::string noise(100000, '\0');
  for (char& c : noise) c = static_cast<char>(random() % 256);
  // Random bytes hold grammar words only by chance: make sure of one miss.
  std::string miss(100000, 'z');
  // One byte that can never occur in UTF-8 and, next to it, a control character, both early enough
  // to be inside the part that is shown.
  miss[5] = '\xff';
  miss[6] = '\x01';
  // The phrase begins after 5000 other bytes, far beyond the 1000 that a list keeps, so a match
  // shows that the whole transcript is searched and the cut is made afterwards.
  std::string hit = std::string(5000, 'x') + " show the counting points " + std::string(5000, '\xc3');
  // The order matters: the miss comes last, so the display and the end of the invalid list belong
  // to it when they are checked below.
  for (const std::string& transcript : {noise, hit, miss}) {
    Manager().ProcessCommand(core.GetEventManager(), transcript);
    if (!Manager().GetValidCommands().empty()) {
      EXPECT_LE(Manager().GetValidCommands().back().size(), 1000u);
    }
  }
  // The last recognised transcript is the second one, and its first 1000 bytes are all the letter
  // x; the phrase that matched is not among them.
  EXPECT_EQ(Manager().GetValidCommands().back(), hit.substr(0, 1000));
  EXPECT_EQ(Manager().GetInvalidCommands().back().size(), 1000u);
  // The heard text shown: at most 300 bytes, as valid UTF-8 without
  // control characters.
  const std::string& shown = core.GetHUD()->GetText();
  const std::string prefix = "I didn\xE2\x80\x99t catch that. I heard: \"";
  // Searching backwards from position 0 can find the prefix only at the very start. The check is
  // fatal because the next line cuts the text by the prefix's length.
  ASSERT_EQ(shown.rfind(prefix, 0), 0u);
  // The final 1 takes off the closing quotation mark.
  const std::string heard = shown.substr(prefix.size(), shown.size() - prefix.size() - 1);
  // The 300 bytes are counted in the transcript: 5 letters, the invalid byte, the control
  // character and 293 letters. The invalid byte becomes the three-byte replacement character and
  // the control character a blank, so the text shown is 302 bytes long.
  EXPECT_EQ(heard, "zzzzz\xEF\xBF\xBD " + std::string(293, 'z'));
}

TEST(VoiceCommandFeedback, AListedTranscriptIsCutAtAWholeCharacter) {
  Core& core = *TheWorld().core;
  // 999 bytes, then a character of two: the list keeps the 999.
  const std::string transcript = std::string(999, 'q') + "\xc3\xa9" + "qq";
  Manager().ProcessCommand(core.GetEventManager(), transcript);
  // A plain cut at 1000 bytes would keep the first byte of the two-byte character and leave
  // invalid UTF-8 in the list, so the cut moves back by one.
  EXPECT_EQ(Manager().GetInvalidCommands().back(), std::string(999, 'q'));
}

}  // namespace

// The label files end to end: exports compared byte for byte with what
// Python builds from the store through LevelDB's binding, imports checked
// in the store against scripts/files_oracle.py's model of the file (keys,
// values, stamps and their order), texts of any bytes, the limit that keeps
// a text's keys inside the store, files that cannot be used, and the
// manager's lists left alone.
#include <cfloat>
#include <ctime>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <glm/vec3.hpp>
#include <gtest/gtest.h>

#include "foundation/labelmanager/labeldefinitions.h"
#include "foundation/labelmanager/labelmanager.h"
#include "labelfilestest.h"
#include "multiplayer/multiplayerclient.h"
#include "support/fileframe.h"
#include "support/importwritecases.h"
#include "support/logcapture.h"
#include "support/sessioncore.h"
#include "support/settingsscope.h"
#include "support/testfiles.h"

namespace {

namespace fs = std::filesystem;
using namespace LabelFilesTesting;
using namespace std::string_literals;
using TestSupport::LogCapture;
using TestSupport::NonEmptyLines;
using TestSupport::ReadFileBytes;
using TestSupport::WriteFileBytes;
using Texts = std::vector<std::string>;

// One line of a store listing. The text goes in as hex because a listing is split at line ends and
// spaces, which a label may itself contain, along with NUL bytes. An empty text leaves nothing
// after the last space.
std::string Listed(const std::string& kind, const std::string& experiment, const std::string& stamp,
                   const std::string& text) {
  return kind + " " + experiment + " " + stamp + " " + Hex(text) + "\n";
}
// A definition of the label files' form ("labels::" + stamp + text) and of
// the store's CreateLabel ("labels::" + stamp).
std::string Def(const std::string& stamp, const std::string& text, const std::string& experiment = "default") {
  return Listed("def", experiment, stamp, text);
}
std::string Made(const std::string& stamp, const std::string& text, const std::string& experiment = "default") {
  return Listed("made", experiment, stamp, text);
}
// The key is the whole key, experiment included, and is turned into hex here, while the value must
// already be hex. "0100000078" is the length 1 as four little-endian bytes and then the byte "x",
// a whole definition value, so such a record can only be left out because of its key.
std::string RawHex(const std::string& key, const std::string& valueHex) {
  return "rawhex " + Hex(key) + " " + valueHex + "\n";
}

// Gives the stamp form of the keys, such as "2024-03-05T14:07:09Z": 20 characters of fixed width,
// so comparing stamps as text compares them as times. It must be UTC, since the "Z" is written
// literally whatever zone the time was broken down in.
std::string UtcStamp(std::time_t time) {
  std::tm utc{};
  gmtime_r(&time, &utc);
  char text[32];
  std::strftime(text, sizeof(text), "%Y-%m-%dT%H:%M:%SZ", &utc);
  return text;
}

// The first list is taken by value, so the caller's expected texts are not extended along with the
// result.
Texts Joined(Texts a, const Texts& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

// A path a label file operation cannot use, and the one line it gives.
struct Unusable {
  // The path is also the trace shown when a case fails; the line is the complete log line, with
  // its "E: " in front.
  fs::path path;
  std::string line;
};
// `operation` answers false for each path with exactly its line; `after`
// checks what must hold after each.
void ExpectEachRefused(const std::vector<Unusable>& cases, const std::function<bool(const fs::path&)>& operation,
                       const std::function<void()>& after = [] {}) {
  for (const Unusable& c : cases) {
    SCOPED_TRACE(c.path.string());
    // A new capture for each path, so that a line from an earlier case cannot satisfy or spoil
    // this one. The log is compared before `after` runs, so what that check logs is not counted.
    LogCapture log;
    EXPECT_FALSE(operation(c.path));
    EXPECT_EQ(NonEmptyLines(log.Text()), Texts{c.line});
    after();
  }
}

class LabelFilesTest : public TestSupport::StoreFilesTest<Store> {
 protected:
  // Tests that loop over cases write the same name again and again, so the bytes given here must
  // be all the file holds afterwards.
  fs::path Written(const std::string& name, const std::string& bytes) {
    WriteFileBytes(File(name), bytes);
    return File(name);
  }
};

// ---------------------------------------------------------------------------
// Exports

TEST_F(LabelFilesTest, TheExportIsEachDefinitionsTextAndACommaLineInKeyOrder) {
  // Soma is written third but has the earliest stamp, so it must lead the export: the order comes
  // from the keys, not from the writing. The records at the end sit next to the wanted ones:
  // "default2" begins with "default" and "labelsOld" with "labels", so a scan whose prefix lacked
  // the closing "::" would pick them up.
  m_store.Write(Def("2024-03-05T14:07:09Z", "Nucleus") + Def("2024-03-05T14:07:10Z", "Axon") +
                Made("2024-03-05T14:07:08Z", "Soma") + Def("2024-03-05T14:07:11Z", "a,b") +
                Def("2024-03-05T14:07:12Z", "line\nbreak") + Def("2024-03-05T14:07:13Z", "cr\r\nlf\rr") +
                Def("2024-03-05T14:07:14Z", "nul\0inside"s) +
                Def("2024-03-05T14:07:15Z", "\xff\xfe\x80 bad") + Def("2024-03-05T14:07:16Z", "") +
                Def("2024-03-05T14:07:17Z", "  blanks\t ") + Def("2024-03-05T14:07:18Z", "Axon") +
                // Not this experiment's definitions.
                Def("2024-03-05T14:07:09Z", "Other", "e2") + Def("2024-03-05T14:07:09Z", "Longer", "default2") +
                RawHex("default::labelsOld::x", "0100000078") + RawHex("default::labels", "0100000078") +
                "placed default " + Hex("Nucleus") + " 1 2 3 0.0005\n");
  const fs::path out = Written("labels.csv", "what the file held before, longer than the export\n");
  ASSERT_TRUE(Opened(m_store.Db())->DumpCSV(out));
  // The number after "ok" counts the damaged records left out; here there are none.
  EXPECT_EQ(m_store.DumpCheck(out), "ok 0\n");
  // Nothing is quoted or escaped: a text's own commas and line breaks stand in the file as they
  // are, and the empty text is a line with only its comma. The s suffix is needed because a plain
  // literal would end at the NUL inside "nul\0inside".
  EXPECT_EQ(ReadFileBytes(out), "Soma,\nNucleus,\nAxon,\na,b,\nline\nbreak,\ncr\r\nlf\rr,\nnul\0inside,\n"
                                "\xff\xfe\x80 bad,\n,\n  blanks\t ,\nAxon,\n"s);
}

TEST_F(LabelFilesTest, AnExperimentWithoutDefinitionsExportsAnEmptyFile) {
  m_store.Write(Def("2024-03-05T14:07:09Z", "Other", "e2") + "placed default " + Hex("Nucleus") + " 1 2 3 0.0005\n");
  // The file starts with content, so an export that skipped writing when there is nothing to list
  // would leave "Nucleus," behind.
  const fs::path out = Written("empty.csv", "Nucleus,\n");
  auto manager = Opened(m_store.Db());
  // Captured only from here on, so that lines from opening the store do not count. Having no
  // definitions is not an error and must log nothing.
  LogCapture log;
  ASSERT_TRUE(manager->DumpCSV(out));
  EXPECT_TRUE(fs::exists(out));
  EXPECT_EQ(ReadFileBytes(out), "");
  EXPECT_EQ(m_store.DumpCheck(out), "ok 0\n");
  EXPECT_EQ(log.Text(), "");
}

TEST_F(LabelFilesTest, AnExportThatCannotBeWrittenAnswersFalseWithOneLineNamingTheFile) {
  // One definition is needed for the /dev/full case: that device opens normally and fails only
  // when bytes are written, so an empty export would succeed there. The failure may also surface
  // only when buffered output is flushed, so the export has to look at the result after that
  // point.
  m_store.Write(Def("2024-03-05T14:07:09Z", "Nucleus"));
  const fs::path missing = File("no/such/folder/labels.csv");
  const std::vector<Unusable> cases = {
      {m_dir.Path(), "E: The label file " + m_dir.Path().string() + " cannot be opened for writing (it is a folder)."},
      {missing, "E: The label file " + missing.string() + " cannot be opened for writing (No such file or directory)."},
      {"/dev/full", "E: The label file /dev/full could not be written whole (No space left on device)."},
  };
  auto manager = Opened(m_store.Db());
  ExpectEachRefused(cases, [&](const fs::path& path) { return manager->DumpCSV(path); });
  // The export does not create the folders its path lacks.
  EXPECT_FALSE(fs::exists(missing.parent_path()));
}

TEST_F(LabelFilesTest, DamagedDefinitionsAreLeftOutWithTheirLinesAndTheRestIsWritten) {
  const std::string prefix = "default::labels::2024-03-05T14:07:";
  // Four raw records are put between two whole ones, but only three count as damaged: the one with
  // an empty value is passed over as if it were not there. Dendrite comes after all of them, so it
  // is exported only if the scan goes on past each damaged record.
  m_store.Write(Def("2024-03-05T14:07:09Z", "Nucleus") +
                RawHex(prefix + "10Zcut", "05000000417865") +     // five bytes said, three there
                RawHex(prefix + "11Zshort", "0100") +             // no whole length
                RawHex(prefix + "12Znegative", "ffffffff") +      // a negative length
                RawHex(prefix + "13Zempty", "") +                 // no value: no definition
                Def("2024-03-05T14:07:14Z", "Dendrite"));
  const fs::path out = File("damaged.csv");
  auto manager = Opened(m_store.Db());
  LogCapture log;
  // The answer is false although a file was written: it holds the two whole definitions, and the
  // caller learns from the answer that it is incomplete.
  EXPECT_FALSE(manager->DumpCSV(out));
  EXPECT_EQ(ReadFileBytes(out), "Nucleus,\nDendrite,\n");
  EXPECT_EQ(m_store.DumpCheck(out), "ok 3\n");
  const Texts lines = NonEmptyLines(log.Text());
  // One line for each of the three damaged records and the closing summary; the empty value gets
  // no line.
  ASSERT_EQ(lines.size(), 4u) << log.Text();
  for (const char* key : {"10Zcut", "11Zshort", "12Znegative"}) {
    EXPECT_TRUE(log.Has("E: The annotation record \"" + prefix + key + "\" is damaged (")) << key << "\n" << log.Text();
  }
  EXPECT_EQ(lines.back(),
            "E: The label file " + out.string() + " lacks 3 damaged label records of the project (named above).");
}

// ---------------------------------------------------------------------------
// Imports

TEST_F(LabelFilesTest, AFourLineFileDefinesNucleusAxonAndDendriteInFileOrder) {
  // Traced through: Nucleus and Axon are new, the second Axon is already defined, the blank line
  // holds no field, and Dendrite is new. That makes three definitions and no refusal, the "ok 3 0"
  // below.
  const fs::path in = Written("four.csv", "Nucleus,Axon\r\nAxon\r\n\r\nDendrite\r\n");
  LogCapture log;
  const Store::Import import = m_store.Ingest(*Opened(m_store.Db()), in);
  EXPECT_TRUE(import.result);
  // Keys "labels::" + stamp + text, values of length and bytes, stamps of
  // the clock's time, each later than the one before (within one second
  // the second after it), so the key order is the file's.
  EXPECT_EQ(import.check, "ok 3 0\n");
  EXPECT_EQ(m_store.Texts(), "b'Nucleus'\nb'Axon'\nb'Dendrite'\n");
  EXPECT_EQ(log.Text(), "");
  // A project's manager lists them in that order; the store's kind of
  // manager lists nothing.
  TestSupport::SessionCore core;
  // The manager is given a pointer to the core, so the core is declared first and outlives it.
  EXPECT_EQ(Opened(m_store.Db(), &core)->GetAvailableLabels(), (Texts{"Nucleus", "Axon", "Dendrite"}));
  EXPECT_TRUE(Opened(m_store.Db())->GetAvailableLabels().empty());
}

TEST_F(LabelFilesTest, EachFieldOfEveryLineBecomesADefinitionUnlessItsTextIsDefined) {
  // A stamp 30 seconds ahead of the clock. Definitions stamped with the plain clock time would
  // sort before it, and p and q would be listed ahead of Axon; the import has to continue from the
  // latest stamp in the store instead.
  const std::string soon = UtcStamp(std::time(nullptr) + 30);
  struct Case {
    const char* name;
    std::string before;  // a listing
    // In key order, which need not be the order of the listing: with the stamp lying ahead, Axon
    // is written first but expected after Soma.
    Texts beforeTexts;
    std::string file;
    // The texts the import must add, in the order of their first appearance in the file.
    Texts added;
  };
  // A field without any bytes, as between two commas, defines nothing, whereas a field of blanks
  // is trimmed to the empty text and defines that, once. So "   ,\t,a, \v\f ," adds "" and "a",
  // while ",,\r\n,," adds nothing. Trimming comes before the comparison with what is defined, so
  // "Axon " is a repeat of Axon. NUL bytes are not blanks: a field of one NUL is a text of its
  // own.
  const std::vector<Case> cases = {
      {"defined in both key forms, repeated in the file",
       Def("2024-03-05T14:07:10Z", "Axon") + Made("2024-03-05T14:07:11Z", "Soma"), {"Axon", "Soma"},
       "Axon,Soma,Nucleus,Soma\nNucleus\r\nAxon", {"Nucleus"}},
      {"blanks around texts", "", {}, " Nucleus ,\t Axon\t\r\n\v\fDendrite  \f", {"Nucleus", "Axon", "Dendrite"}},
      {"fields of blanks are one empty text", "", {}, "   ,\t,a, \v\f ,\n \t \n", {"", "a"}},
      {"an empty text already defined", Def("2024-03-05T14:07:10Z", ""), {""}, " ,b", {"b"}},
      {"any mix of line ends and runs of commas", "", {}, "a\rb\nc\r\n\n\rd,,,e,,\r\n,f,\r\r\n\n,,",
       {"a", "b", "c", "d", "e", "f"}},
      {"repeated texts", "", {}, "x,x\nx\r\ny,x,y", {"x", "y"}},
      {"byte for byte, case sensitive", Def("2024-03-05T14:07:10Z", "Axon"), {"Axon"}, "axon,Axon,AXON,Axon ",
       {"axon", "AXON"}},
      {"NUL bytes and invalid UTF-8 as they are", "", {},
       "\0,a\0b,\xff\xfe,\x80,caf\xc3\xa9,\xc3(,\xc3\xa9"s,
       {"\0"s, "a\0b"s, "\xff\xfe", "\x80", "caf\xc3\xa9", "\xc3(", "\xc3\xa9"}},
      {"a clock behind the latest stamp", Def(soon, "Axon") + Made("2024-03-05T14:07:11Z", "Soma"), {"Soma", "Axon"},
       "p,q", {"p", "q"}},
      {"an empty file", Def("2024-03-05T14:07:10Z", "Axon"), {"Axon"}, "", {}},
      {"separators only", "", {}, ",,\r\n,,\n\r", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The loop variable is a reference into the vector, so the pointer difference is the case's
    // index. Each case gets its own store; in a shared one, texts defined by earlier cases would
    // no longer count as new.
    Store store(std::string("case") + std::to_string(&c - cases.data()));
    if (!c.before.empty()) store.Write(c.before);
    const fs::path in = Written("in.csv", c.file);
    LogCapture log;
    const Store::Import import = store.Ingest(*Opened(store.Db()), in);
    EXPECT_TRUE(import.result);
    EXPECT_EQ(import.check, "ok " + std::to_string(c.added.size()) + " 0\n");
    // Checks order as well as content: what was there keeps its place and the added texts follow
    // it.
    EXPECT_EQ(DefinedTexts(store.Db()), Joined(c.beforeTexts, c.added));
    EXPECT_EQ(log.Text(), "");
  }
}

TEST_F(LabelFilesTest, ImportingTheExportedFileAddsNothing) {
  // None of these texts holds a comma or line break or has blanks at its ends, so each comes back
  // from the file exactly as stored and is recognised as defined. A Soma under the stamp-only key
  // counts as defined just like the others.
  m_store.Write(Def("2024-03-05T14:07:09Z", "Nucleus") + Made("2024-03-05T14:07:10Z", "Soma") +
                Def("2024-03-05T14:07:11Z", "Axon") + Def("2024-03-05T14:07:12Z", "\xff\0"s));
  auto manager = Opened(m_store.Db());
  const fs::path out = File("out.csv");
  ASSERT_TRUE(manager->DumpCSV(out));
  // The first call records the state of the store; the later one compares with it and answers
  // "same" when nothing was changed.
  m_store.Snapshot();
  const Store::Import import = m_store.Ingest(*manager, out);
  EXPECT_TRUE(import.result);
  EXPECT_EQ(import.check, "ok 0 0\n");
  EXPECT_EQ(m_store.Snapshot(), "same\n");
}

TEST_F(LabelFilesTest, TextsWithCommasAndLineBreaksComeBackSplitApart) {
  m_store.Db().AddDirectory("e2");
  // The file format cannot tell a comma or line break inside a text from a separator. "x,y",
  // "p\nq" and "r\r\ns" each fall into two pieces, " t " loses its blanks and "u" stays whole:
  // eight texts in an experiment that has none of them.
  m_store.Write(Def("2024-03-05T14:07:09Z", "x,y") + Def("2024-03-05T14:07:10Z", "p\nq") +
                Def("2024-03-05T14:07:11Z", "r\r\ns") + Def("2024-03-05T14:07:12Z", " t ") +
                Def("2024-03-05T14:07:13Z", "u"));
  auto manager = Opened(m_store.Db());
  const fs::path out = File("out.csv");
  ASSERT_TRUE(manager->DumpCSV(out));
  EXPECT_EQ(ReadFileBytes(out), "x,y,\np\nq,\nr\r\ns,\n t ,\nu,\n");

  // Only the store's experiment is switched; the manager stays the one opened on "default". The
  // import has to follow the store's current experiment.
  m_store.Db().SetExperiment("e2");
  const Store::Import other = m_store.Ingest(*manager, out, "e2");
  EXPECT_TRUE(other.result);
  EXPECT_EQ(other.check, "ok 8 0\n");
  EXPECT_EQ(DefinedTexts(m_store.Db(), "e2"), (Texts{"x", "y", "p", "q", "r", "s", "t", "u"}));

  // Back into the experiment it came from: only the pieces are new.
  m_store.Db().SetExperiment("default");
  const Store::Import back = m_store.Ingest(*manager, out);
  EXPECT_TRUE(back.result);
  // Seven rather than eight, as only "u" is already defined in the same form. The stored " t "
  // keeps its blanks and so differs from the trimmed "t", which is added beside it.
  EXPECT_EQ(back.check, "ok 7 0\n");
  EXPECT_EQ(DefinedTexts(m_store.Db()), (Texts{"x,y", "p\nq", "r\r\ns", " t ", "u", "x", "y", "p", "q", "r", "s", "t"}));
}

TEST_F(LabelFilesTest, NeitherOperationChangesTheManagersLists) {
  m_store.Write(Def("2024-03-05T14:07:09Z", "Nucleus") + Def("2024-03-05T14:07:10Z", "Axon") + "placed default " +
                Hex("Axon") + " 1 2 3 0.0005\n");
  TestSupport::SessionCore core;
  auto manager = Opened(m_store.Db(), &core);
  // The index is set before the flags are cleared, because choosing a label makes the menus dirty.
  // It also differs from the initial 0, so a reset by either operation would show.
  manager->SetCurrentLabelIndex(1);
  manager->SetAreMenusDirty({false, false});
  const Texts available = manager->GetAvailableLabels();
  ASSERT_EQ(available, (Texts{"Nucleus", "Axon"}));
  ASSERT_EQ(manager->GetPlacedLabels().size(), 1u);

  const fs::path in = Written("in.csv", "Dendrite,Nucleus\n");
  EXPECT_EQ(m_store.Ingest(*manager, in).check, "ok 1 0\n");
  ASSERT_TRUE(manager->DumpCSV(File("out.csv")));
  // The export reads the store, not the manager's list: Dendrite is in the file although the list
  // compared below does not have it yet.
  EXPECT_EQ(ReadFileBytes(File("out.csv")), "Nucleus,\nAxon,\nDendrite,\n");

  EXPECT_EQ(manager->GetAvailableLabels(), available);
  const std::vector<LabelManager::PlacedLabelInfo> placed = manager->GetPlacedLabels();
  ASSERT_EQ(placed.size(), 1u);
  EXPECT_EQ(placed[0].text, "Axon");
  EXPECT_EQ(placed[0].position, glm::vec3(1.0f, 2.0f, 3.0f));
  EXPECT_EQ(placed[0].scale, 0.0005f);
  EXPECT_EQ(manager->GetCurrentLabelIndex(), 1);
  EXPECT_EQ(manager->GetAreMenusDirty(), std::make_pair(false, false));
  // The caller reloads to see them.
  manager->LoadLabelsFromDB();
  EXPECT_EQ(manager->GetAvailableLabels(), (Texts{"Nucleus", "Axon", "Dendrite"}));
}

// The import is the user's own act on the project: neither a demonstration
// nor a shared session holds it back.
TEST_F(LabelFilesTest, TheImportWritesInDemoModeAndInASession) {
  // A store of its own for each state, so both texts are new every time and a count of two proves
  // that the writes went through in that state.
  TestSupport::ForEachImportWriteState([&](TestSupport::SessionCore& core, const std::string& storeName) {
    Store store(storeName);
    const fs::path in = Written("in.csv", "Nucleus,Axon\n");
    const Store::Import import = store.Ingest(*Opened(store.Db(), &core), in);
    EXPECT_TRUE(import.result);
    EXPECT_EQ(import.check, "ok 2 0\n");
  });
}

TEST_F(LabelFilesTest, AFileThatCannotBeOpenedAnswersFalseWithOneLineAndNoStoreChange) {
  m_store.Write(Def("2024-03-05T14:07:09Z", "Nucleus"));
  const fs::path missing = File("missing.csv");
  const std::vector<Unusable> cases = {
      {missing, "E: The label file " + missing.string() + " cannot be opened (No such file or directory)."},
      {m_dir.Path(), "E: The label file " + m_dir.Path().string() + " cannot be opened (it is a folder)."},
  };
  auto manager = Opened(m_store.Db());
  // Taken after the manager has been opened, so that changes made by its load are not mistaken for
  // changes by a failed import.
  m_store.Snapshot();
  ExpectEachRefused(cases, [&](const fs::path& path) { return manager->IngestCSV(path); },
                    [&] { EXPECT_EQ(m_store.Snapshot(), "same\n"); });
  // A manager never given a store.
  LabelManager alone;
  // The input file does exist, so the missing store is the only reason for the import to fail.
  WriteFileBytes(File("in.csv"), "Axon\n");
  for (const bool import : {true, false}) {
    LogCapture log;
    EXPECT_FALSE(import ? alone.IngestCSV(File("in.csv")) : alone.DumpCSV(File("out.csv")));
    EXPECT_EQ(NonEmptyLines(log.Text()),
              Texts{"E: The label file " + File(import ? "in.csv" : "out.csv").string() +
                    " cannot be used: no project store is open."});
  }
  // The check for an open store comes before the file is opened for writing; otherwise an empty
  // out.csv would remain.
  EXPECT_FALSE(fs::exists(File("out.csv")));
}

// A write the store refuses is a failure of the import, not a success.
TEST_F(LabelFilesTest, AnImportWhoseStoreWritesFailAnswersFalse) {
  // The manager gets an open store, which is closed only afterwards. It therefore passes the check
  // for a missing store, and the failure comes from the individual writes.
  auto manager = Opened(m_store.Db());
  const fs::path in = Written("in.csv", "Nucleus,Axon\n");
  m_store.Db().Close();
  LogCapture log;
  EXPECT_FALSE(manager->IngestCSV(in));
  EXPECT_TRUE(log.Has("E: The metadata record \"default::labels::")) << log.Text();
  // Axon is the last text of the file, so its line shows that the import goes on after the failed
  // write of Nucleus.
  EXPECT_TRUE(log.Has("Axon\" could not be written")) << log.Text();
  // Opened again only to read it: no part of the import may have reached the store.
  ASSERT_TRUE(m_store.Db().Open(false, false));
  EXPECT_TRUE(DefinedTexts(m_store.Db()).empty());
}

// ---------------------------------------------------------------------------
// Texts too long for their keys

TEST_F(LabelFilesTest, TextsLongerThanTheKeysAllowAreRefusedNamingTheirLengthAndTheRestStored) {
  const std::size_t longest = Longest();
  // The limit the tests work with and the one the program computes must agree, or the texts at and
  // just over the limit below would miss the boundary.
  ASSERT_EQ(longest, LabelDefinitions::LongestText(m_store.Db()));
  const std::string atLimit(longest, 'z');
  const std::string over(longest + 1, 'y');
  // The overlong text appears twice, and both times it is refused and logged: a refused text is
  // not remembered as defined, so its repeat is not skipped silently. Axon stands after the first
  // one to show that a refusal does not end the line.
  const fs::path in = Written("long.csv", "Nucleus," + atLimit + "," + over + ",Axon\r\n" + over + "\n");
  LogCapture log;
  const Store::Import import = m_store.Ingest(*Opened(m_store.Db()), in);
  EXPECT_FALSE(import.result);
  const std::string refused = "refused " + std::to_string(longest + 1) + "\n";
  EXPECT_EQ(import.check, "ok 3 2\n" + refused + refused);
  EXPECT_EQ(DefinedTexts(m_store.Db()), (Texts{"Nucleus", atLimit, "Axon"}));
  // The message quotes only the first 40 bytes of the text and then "...", so that a text of many
  // megabytes does not fill the log.
  const std::string line = "E: The label file " + in.string() + ": the label \"" + std::string(40, 'y') + "...\" is " +
                           std::to_string(longest + 1) + " bytes long; labels of the experiment \"default\" can be at "
                           "most " + std::to_string(longest) + " bytes, so it is not defined.";
  EXPECT_EQ(NonEmptyLines(log.Text()), (Texts{line, line}));
}

// The limit is what the longest numbers a placed label's key can hold
// leave: a text at the limit is placed at -FLT_MAX with scale -FLT_MAX and
// its key is whole, in an experiment of any name length.
TEST_F(LabelFilesTest, ATextAtTheLimitIsPlacedWithTheLongestNumbers) {
  TestSupport::SettingsScope settings;
  // The test sets this itself, because it stores a placed label and its outcome must not depend on
  // the settings it finds.
  settings.SetBool("demoMode", false);
  m_store.Db().AddDirectory("e2");
  for (const std::string experiment : {"default", "e2"}) {
    SCOPED_TRACE(experiment);
    m_store.Db().SetExperiment(experiment);
    // The limit depends on the experiment's name, which is part of the key. "-FLT_MAX" printed
    // with "%f" takes 47 bytes, so four numbers take 188 and "_", "_" and "_scale:" another 9.
    // With the 31 bytes of "default::labelInstancesScaled::" that is 228 of 1023, leaving 795 for
    // the text; "e2" is five bytes shorter and leaves 800.
    const std::size_t longest = Longest(experiment);
    const std::string text(longest, 'w');
    const fs::path in = Written("limit.csv", "Nucleus," + text + "\n");
    TestSupport::SessionCore core;
    auto manager = Opened(m_store.Db(), &core);
    const Store::Import import = m_store.Ingest(*manager, in, experiment);
    EXPECT_TRUE(import.result);
    EXPECT_EQ(import.check, "ok 2 0\n");
    // The import leaves the manager's list as it was, so the new text can be chosen by its index
    // only after this reload.
    manager->LoadLabelsFromDB();
    ASSERT_EQ(manager->GetAvailableLabels(), (Texts{"Nucleus", text}));
    manager->SetCurrentLabelIndex(1);
    LogCapture log;
    // Places the label chosen by the index above, the text at the limit. One byte more in the key
    // would bring an error line instead of a record.
    manager->PlaceLabel(glm::vec3(-FLT_MAX), -FLT_MAX);
    EXPECT_EQ(log.Text(), "");
    ASSERT_EQ(manager->GetPlacedLabels().size(), 1u);
    // Nine significant digits are enough to name a float exactly, so the oracle looks for -FLT_MAX
    // itself. The 1023 is the length of the whole key and the same for both experiments, as each
    // text fills what its name leaves.
    EXPECT_EQ(m_store.Instance(text, "-3.40282347e38 -3.40282347e38 -3.40282347e38 -3.40282347e38", experiment),
              "ok 1023\n");
  }
}

}  // namespace

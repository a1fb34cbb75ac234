// The teleprompter and Python script libraries against the Python view of
// their files (scripts/record_files.py): folder scans in listing order,
// record files byte for byte, script files, lookups by the first name, the
// refusal of names that are not plain file names, and the dirty flag after
// every operation, polled and cleared as the in-room teleprompter does.
#include <gtest/gtest.h>

#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

#include "datalibraries/pythonscriptlibrary.h"
#include "datalibraries/teleprompterscriptlibrary.h"
#include "orderedlibraryfixture.h"

namespace {

using namespace OrderedLibraryTesting;

class ScriptLibrariesTest : public OrderedLibraryTest {
 public:
  fs::path Scripts() const { return Abs("scripts"); }
  fs::path PythonScripts() const { return Abs("pythonScripts"); }
  fs::path TeleRecords() const { return Abs("scripts/ScriptRecords.bin"); }
  fs::path PythonRecords() const { return Abs("pythonScripts/PythonScriptRecords.bin"); }

  // A script file written by the oracle, as the library stores texts.
  void PutScript(const std::string& name, const std::string& text) {
    fs::create_directories(Scripts());
    ASSERT_EQ(Oracle("script-write " + Q(Scripts() / (name + ".txt")) + " " + ShellQuote(text)), "ok");
  }
  void PutRecords(const char* kind, const fs::path& file, const std::string& json) {
    fs::create_directories(file.parent_path());
    ASSERT_EQ(Oracle(std::string("write ") + kind + " " + Q(file) + " " + ShellQuote(json)), "ok");
  }
  std::string Records(const char* kind, const fs::path& file) const {
    return Oracle(std::string("read ") + kind + " " + Q(file));
  }
};

// --- Scans: the folder's files in its listing order, written once. -------

struct ScanCase {
  const char* label;
  std::function<std::vector<std::string>()> reload;  // reloads, gives the names
  const char* folder;
  const char* extension;
  const char* kind;
  const char* prefix;
};

TEST_F(ScriptLibrariesTest, ScanListsTheFilesInListingOrderWritesTheRecordFileAndIgnoresLaterFiles) {
  TeleprompterScriptLibrary tele;
  PythonScriptLibrary python;
  const std::vector<ScanCase> cases = {
      {"teleprompter",
       [&] {
         tele.ReloadLibrary();
         EXPECT_TRUE(tele.GetIsDirty());
         return Texts(tele.GetScriptNames());
       },
       "scripts", ".txt", "tele", "scripts/"},
      {"python",
       [&] {
         python.ReloadLibrary();
         EXPECT_TRUE(python.GetIsDirty());
         return Texts(python.GetScriptNames());
       },
       "pythonScripts", ".py", "python", "pythonScripts/"},
  };
  for (const ScanCase& c : cases) {
    SCOPED_TRACE(c.label);
    const fs::path folder = Abs(c.folder);
    fs::create_directories(folder);
    for (const char* name : {"a", "b", "c"}) WriteFileBytes(folder / (std::string(name) + c.extension), "x");
    // A file of another kind is not a script.
    WriteFileBytes(folder / "notes.md", "x");
    const std::string listed = Oracle("list " + Q(folder) + " " + c.extension);
    const std::vector<std::string> names = c.reload();
    EXPECT_EQ(JsonList(names), listed);
    ASSERT_EQ(names.size(), 3u);
    // The record file, read by struct: the names in the same order, each
    // with the path "<folder>/<name>".
    std::string expected = "[";
    for (std::size_t i = 0; i < names.size(); ++i) {
      expected += std::string(i ? ", " : "") + "[\"" + names[i] + "\", \"" + c.prefix + names[i] + "\"" +
                  (std::string(c.kind) == "tele" ? ", \"\"]" : "]");
    }
    expected += "]";
    const fs::path records = folder / (std::string(c.kind) == "tele" ? "ScriptRecords.bin" : "PythonScriptRecords.bin");
    EXPECT_EQ(Records(c.kind, records), expected);
    // A fourth file appears only with a record of its own.
    WriteFileBytes(folder / (std::string("d") + c.extension), "x");
    EXPECT_EQ(c.reload(), names);
  }
}

TEST_F(ScriptLibrariesTest, AMissingFolderIsCreatedAndTheFlagKeepsItsValue) {
  TeleprompterScriptLibrary tele;
  PythonScriptLibrary python;
  for (bool dirty : {false, true}) {
    SCOPED_TRACE(dirty);
    fs::remove_all(Scripts());
    fs::remove_all(PythonScripts());
    tele.SetIsDirty(dirty);
    python.SetIsDirty(dirty);
    tele.ReloadLibrary();
    python.ReloadLibrary();
    EXPECT_TRUE(fs::is_directory(Scripts()));
    EXPECT_TRUE(fs::is_directory(PythonScripts()));
    EXPECT_TRUE(tele.GetScriptNames().empty());
    EXPECT_TRUE(python.GetScriptNames().empty());
    EXPECT_EQ(tele.GetIsDirty(), dirty);
    EXPECT_EQ(python.GetIsDirty(), dirty);
    // Nothing else is written: no record file until the next reload.
    EXPECT_FALSE(fs::exists(TeleRecords()));
    EXPECT_FALSE(fs::exists(PythonRecords()));
  }
}

TEST_F(ScriptLibrariesTest, WithoutTheApplicationFolderNothingIsCreatedAndTheReasonIsLogged) {
  fs::remove_all(Base());
  TestSupport::LogCapture log;
  TeleprompterScriptLibrary tele;
  tele.ReloadLibrary();
  EXPECT_FALSE(fs::exists(Scripts()));
  EXPECT_TRUE(tele.GetScriptNames().empty());
  EXPECT_TRUE(log.Has("The teleprompter script folder " + Scripts().string() + " is not created: ")) << log.Text();
}

// --- The record file and the script files, byte for byte. ---------------

TEST_F(ScriptLibrariesTest, OneRecordOfXAndPIsWrittenAsTheBytesOfTheFormat) {
  // The teleprompter record with path p comes from a file; a save rewrites it.
  PutRecords("tele", TeleRecords(), R"([["x", "p", ""]])");
  PutScript("x", "old");
  TeleprompterScriptLibrary tele;
  tele.ReloadLibrary();
  tele.ReplaceScriptText("x", "new");
  EXPECT_EQ(Hex(ReadFileBytes(TeleRecords())), "01000000" "0100000078" "0100000070" "00000000");
  EXPECT_EQ(Oracle("script-read " + Q(Scripts() / "x.txt")), "\"new\"");

  PythonScriptLibrary python;
  python.ReloadLibrary();
  ASSERT_TRUE(python.AddScript("x", "p"));
  EXPECT_EQ(Hex(ReadFileBytes(PythonRecords())), "01000000" "0100000078" "0100000070");
}

TEST_F(ScriptLibrariesTest, TextsAreStoredAsOneSerialisedStringAndReadBack) {
  TeleprompterScriptLibrary tele;
  tele.ReloadLibrary();
  const struct {
    const char* name;
    std::string text;
    const char* hex;
  } cases[] = {{"abc", "abc", "03000000616263"}, {"empty", "", "00000000"}, {"high", "\xe2\x82\xac", "03000000e282ac"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(tele.CreateScript(c.name, c.text.c_str()));
    EXPECT_EQ(Hex(ReadFileBytes(Scripts() / (std::string(c.name) + ".txt"))), c.hex);
    EXPECT_EQ(tele.GetScript(c.name), c.text);
  }
  // The record made by CreateScript names the file it wrote.
  EXPECT_EQ(Records("tele", TeleRecords()),
            R"([["abc", "scripts/abc.txt", ""], ["empty", "scripts/empty.txt", ""], ["high", "scripts/high.txt", ""]])");
  // A file written by Python reads back, listed or not.
  PutScript("unlisted", "from python");
  EXPECT_EQ(tele.GetScript("unlisted"), "from python");
  EXPECT_FALSE(tele.HasScript("unlisted"));
}

TEST_F(ScriptLibrariesTest, ScriptFilesThatCannotBeReadThrowThePrimitivesErrorAndNameTheFile) {
  PutRecords("tele", TeleRecords(), R"([["gone", "scripts/gone", ""]])");
  fs::create_directories(Scripts());
  TeleprompterScriptLibrary tele;
  tele.ReloadLibrary();
  EXPECT_TRUE(tele.HasScript("gone"));
  WriteFileBytes(Scripts() / "cut.txt", TestSupport::HexToBytes("0300"));
  WriteFileBytes(Scripts() / "long.txt", TestSupport::HexToBytes("0a000000616263"));
  WriteFileBytes(Scripts() / "negative.txt", TestSupport::HexToBytes("ffffffff"));
  fs::create_directories(Scripts() / "folder.txt");
  const struct {
    const char* name;
    const char* message;
  } cases[] = {{"gone", "IO Error. Failed on ReadInt in VFSerialisation"},
               {"cut", "IO Error. Failed on ReadInt in VFSerialisation"},
               {"long", "IO Error. Failed on Read in VFSerialisation"},
               {"negative", "IO Error. Failed on Read in VFSerialisation"},
               {"folder", "is a folder"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TestSupport::LogCapture log;
    try {
      tele.GetScript(c.name);
      ADD_FAILURE() << "no throw";
    } catch (const std::runtime_error& error) {
      EXPECT_NE(std::string(error.what()).find(c.message), std::string::npos) << error.what();
    }
    EXPECT_TRUE(log.Has("The teleprompter script " + (Scripts() / (std::string(c.name) + ".txt")).string() +
                        " cannot be read: "))
        << log.Text();
  }
  EXPECT_TRUE(tele.HasScript("gone"));
}

// --- Every operation, with the flag polled and cleared before each. -----

struct Step {
  const char* label;
  std::function<void()> run;
  bool dirty;                        // the flag afterwards (cleared before)
  std::vector<std::string> names;    // the list afterwards
};

TEST_F(ScriptLibrariesTest, TeleprompterOperationsAndTheFlagTheTeleprompterSees) {
  TeleprompterScriptLibrary tele;
  fs::create_directories(Scripts());
  bool answer = false;
  const std::vector<Step> steps = {
      {"reload of an empty folder", [&] { tele.ReloadLibrary(); }, true, {}},
      {"create a", [&] { answer = tele.CreateScript("a", "text a"); }, true, {"a"}},
      {"create b", [&] { answer = tele.CreateScript("b", "text b"); }, true, {"a", "b"}},
      {"create c", [&] { answer = tele.CreateScript("c", "text c"); }, true, {"a", "b", "c"}},
      {"create a again", [&] { answer = !tele.CreateScript("a", "text a2"); }, false, {"a", "b", "c"}},
      {"decrease the first", [&] { tele.DecreasePosition("a"); }, false, {"a", "b", "c"}},
      {"increase the last", [&] { tele.IncreasePosition("c"); }, false, {"a", "b", "c"}},
      {"increase the first", [&] { tele.IncreasePosition("a"); }, true, {"b", "a", "c"}},
      {"decrease the last", [&] { tele.DecreasePosition("c"); }, true, {"b", "c", "a"}},
      {"moves of an unknown name", [&] { tele.IncreasePosition("z"); tele.DecreasePosition("z"); }, false,
       {"b", "c", "a"}},
      {"replace the text of b", [&] { tele.ReplaceScriptText("b", "text b2"); }, true, {"b", "c", "a"}},
      {"replace an unknown text", [&] { tele.ReplaceScriptText("z", "zzz"); }, false, {"b", "c", "a"}},
      {"rename c to d", [&] { tele.RenameScript("c", "d"); }, true, {"b", "d", "a"}},
      {"rename an unknown name", [&] { tele.RenameScript("z", "y"); }, false, {"b", "d", "a"}},
      {"remove an unknown name", [&] { tele.RemoveScript("z"); }, false, {"b", "d", "a"}},
      {"read and look up", [&] { answer = tele.GetScript("a") == "text a2" && tele.HasScript("d") && !tele.HasScript("c"); },
       false, {"b", "d", "a"}},
      {"remove b", [&] { tele.RemoveScript("b"); }, true, {"d", "a"}},
      {"reload", [&] { tele.ReloadLibrary(); }, true, {"d", "a"}},
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(step.label);
    tele.SetIsDirty(false);
    answer = true;
    const std::string before = ReadFileBytes(TeleRecords());
    step.run();
    EXPECT_TRUE(answer);
    EXPECT_EQ(tele.GetIsDirty(), step.dirty);
    EXPECT_EQ(Texts(tele.GetScriptNames()), step.names);
    // What is on disk is what is listed; a step that changes nothing
    // writes nothing.
    std::string expected = "[";
    for (const TeleprompterScriptRecord& record : tele.GetRecords()) {
      expected += std::string(expected.size() > 1 ? ", " : "") + "[\"" + record.m_name + "\", \"" + record.m_path + "\", \"\"]";
    }
    EXPECT_EQ(Records("tele", TeleRecords()), expected + "]");
    if (!step.dirty) {
      EXPECT_EQ(ReadFileBytes(TeleRecords()), before);
    }
  }
  // The renamed record kept its place and its path; its file moved.
  EXPECT_EQ(tele.GetRecords()[0].m_path, "scripts/c.txt");
  EXPECT_FALSE(fs::exists(Scripts() / "c.txt"));
  EXPECT_EQ(Oracle("script-read " + Q(Scripts() / "d.txt")), "\"text c\"");
  // A listed name created again got its new text all the same.
  EXPECT_EQ(Oracle("script-read " + Q(Scripts() / "a.txt")), "\"text a2\"");
  // The removed script's file is gone, the others stay.
  EXPECT_FALSE(fs::exists(Scripts() / "b.txt"));
  EXPECT_TRUE(fs::exists(Scripts() / "a.txt"));
  // No temporary file is left behind by the durable replaces.
  EXPECT_TRUE(FilesStarting(Scripts(), "ScriptRecords.bin.").empty());
}

TEST_F(ScriptLibrariesTest, PythonOperationsActOnTheFirstOfTwoRecordsOfOneName) {
  PythonScriptLibrary python;
  fs::create_directories(PythonScripts());
  for (const char* name : {"dup", "other"}) WriteFileBytes(PythonScripts() / (std::string(name) + ".py"), "pass\n");
  const fs::path elsewhere = Outside("elsewhere.py");
  WriteFileBytes(elsewhere, "keep me\n");
  const std::vector<Step> steps = {
      {"reload", [&] { python.ReloadLibrary(); }, true, {}},
      {"add dup", [&] { python.AddScript("dup", "pythonScripts/dup"); }, true, {"dup"}},
      {"add other", [&] { python.AddScript("other", "pythonScripts/other"); }, true, {"dup", "other"}},
      // The second record's path points elsewhere: it is never used.
      {"add dup again", [&] { python.AddScript("dup", elsewhere.string()); }, true, {"dup", "other", "dup"}},
      {"increase the first dup", [&] { python.IncreasePosition("dup"); }, true, {"other", "dup", "dup"}},
      {"decrease the first", [&] { python.DecreasePosition("other"); }, false, {"other", "dup", "dup"}},
      {"remove an unknown name", [&] { python.RemoveScript("none"); }, false, {"other", "dup", "dup"}},
      {"remove dup", [&] { python.RemoveScript("dup"); }, true, {"other", "dup"}},
  };
  // The first reload lists dup.py and other.py from the scan; start from an
  // empty record file instead so that the adds decide the order.
  PutRecords("python", PythonRecords(), "[]");
  for (const Step& step : steps) {
    SCOPED_TRACE(step.label);
    python.SetIsDirty(false);
    step.run();
    EXPECT_EQ(python.GetIsDirty(), step.dirty);
    EXPECT_EQ(Texts(python.GetScriptNames()), step.names);
  }
  EXPECT_TRUE(python.HasScript("dup"));
  // The first dup went (its path named the folder), the second stays with
  // its path; the file deleted was "pythonScripts/dup.py", not the path.
  EXPECT_EQ(Records("python", PythonRecords()),
            "[[\"other\", \"pythonScripts/other\"], [\"dup\", " + TestSupport::JsonString(elsewhere.string()) + "]]");
  EXPECT_FALSE(fs::exists(PythonScripts() / "dup.py"));
  EXPECT_TRUE(fs::exists(PythonScripts() / "other.py"));
  EXPECT_EQ(ReadFileBytes(elsewhere), "keep me\n");
  // Removing the second dup deletes by name again, never the stored path.
  python.RemoveScript("dup");
  EXPECT_EQ(ReadFileBytes(elsewhere), "keep me\n");
  EXPECT_EQ(Texts(python.GetScriptNames()), std::vector<std::string>{"other"});
}

// --- Names that would reach outside the folder. ---------------------------

TEST_F(ScriptLibrariesTest, NamesThatAreNotPlainFileNamesAreRefusedAndTouchNothing) {
  const fs::path victim = Abs("victim.txt");
  const fs::path victimPy = Abs("victim.py");
  PutRecords("tele", TeleRecords(), R"([["../victim", "p", ""], ["ok", "scripts/ok", ""]])");
  PutRecords("python", PythonRecords(), R"([["../victim", "p"]])");
  PutScript("ok", "fine");
  TeleprompterScriptLibrary tele;
  PythonScriptLibrary python;
  tele.ReloadLibrary();
  python.ReloadLibrary();
  for (const char* name : {"../victim", "a/b", "", "..", "a\\b"}) {
    SCOPED_TRACE(name);
    WriteFileBytes(victim, "victim");
    WriteFileBytes(victimPy, "victim");
    const std::string teleBefore = ReadFileBytes(TeleRecords()), pythonBefore = ReadFileBytes(PythonRecords());
    tele.SetIsDirty(false);
    python.SetIsDirty(false);
    TestSupport::LogCapture log;
    EXPECT_FALSE(tele.CreateScript(name, "evil"));
    tele.ReplaceScriptText(name, "evil");
    tele.RenameScript(name, "renamed");
    tele.RenameScript("ok", name);
    tele.RemoveScript(name);
    EXPECT_EQ(tele.GetScript(name), "");
    EXPECT_FALSE(python.AddScript(name, "p"));
    python.RemoveScript(name);
    EXPECT_EQ(ReadFileBytes(victim), "victim");
    EXPECT_EQ(ReadFileBytes(victimPy), "victim");
    EXPECT_EQ(ReadFileBytes(TeleRecords()), teleBefore);
    EXPECT_EQ(ReadFileBytes(PythonRecords()), pythonBefore);
    EXPECT_FALSE(tele.GetIsDirty());
    EXPECT_FALSE(python.GetIsDirty());
    EXPECT_TRUE(fs::exists(Scripts() / "ok.txt"));
    EXPECT_GE(log.Count("is not a plain file name"), 3u) << log.Text();
  }
}

TEST_F(ScriptLibrariesTest, AVeryLongNameIsRefusedByTheFileSystemWithItsReason) {
  fs::create_directories(Scripts());
  TeleprompterScriptLibrary tele;
  tele.ReloadLibrary();
  const std::string name(10000, 'n');
  TestSupport::LogCapture log;
  tele.SetIsDirty(false);
  EXPECT_FALSE(tele.CreateScript(name, "text"));
  EXPECT_FALSE(tele.HasScript(name));
  EXPECT_FALSE(tele.GetIsDirty());
  EXPECT_TRUE(log.Has("File name too long")) << log.Text();
  EXPECT_EQ(Records("tele", TeleRecords()), "[]");
}

// A save that fails (here the record file has become a folder) undoes the
// change in memory and on disk, and leaves the flag alone.
TEST_F(ScriptLibrariesTest, AChangeWhoseSaveFailsIsUndone) {
  TeleprompterScriptLibrary tele;
  fs::create_directories(Scripts());
  tele.ReloadLibrary();
  ASSERT_TRUE(tele.CreateScript("a", "text a"));
  ASSERT_TRUE(tele.CreateScript("b", "text b"));
  fs::remove(TeleRecords());
  fs::create_directories(TeleRecords() / "blocker");
  const std::vector<std::string> names = {"a", "b"};
  const struct {
    const char* label;
    std::function<bool()> run;  // true when the operation answered as it must
  } steps[] = {
      {"create", [&] { return !tele.CreateScript("c", "text c"); }},
      {"move", [&] { tele.IncreasePosition("a"); return true; }},
      {"rename", [&] { tele.RenameScript("a", "z"); return true; }},
      {"remove", [&] { tele.RemoveScript("b"); return true; }},
  };
  for (const auto& step : steps) {
    SCOPED_TRACE(step.label);
    tele.SetIsDirty(false);
    TestSupport::LogCapture log;
    EXPECT_TRUE(step.run());
    EXPECT_EQ(Texts(tele.GetScriptNames()), names);
    EXPECT_FALSE(tele.GetIsDirty());
    EXPECT_NE(log.Text().find(TeleRecords().string()), std::string::npos) << log.Text();
  }
  EXPECT_FALSE(fs::exists(Scripts() / "c.txt"));
  EXPECT_FALSE(fs::exists(Scripts() / "z.txt"));
  EXPECT_EQ(tele.GetScript("a"), "text a");
  EXPECT_EQ(tele.GetScript("b"), "text b");

  PythonScriptLibrary python;
  fs::create_directories(PythonScripts());
  python.ReloadLibrary();
  ASSERT_TRUE(python.AddScript("p", "pythonScripts/p"));
  WriteFileBytes(PythonScripts() / "p.py", "pass\n");
  fs::remove(PythonRecords());
  fs::create_directories(PythonRecords() / "blocker");
  python.SetIsDirty(false);
  EXPECT_FALSE(python.AddScript("q", "pythonScripts/q"));
  python.RemoveScript("p");
  EXPECT_EQ(Texts(python.GetScriptNames()), std::vector<std::string>{"p"});
  EXPECT_TRUE(fs::exists(PythonScripts() / "p.py"));
  EXPECT_FALSE(python.GetIsDirty());
}

}  // namespace

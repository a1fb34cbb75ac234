// Damaged record files of the three ordered libraries, written by Python's
// struct (scripts/record_files.py): every cut of a three-record file, counts
// that lie, string lengths beyond the file, and seeded byte mutations run in
// bounded children. A load that fails throws the primitive's error, leaves
// the list empty, keeps the file with a copy beside it and refuses every
// save until a good reload.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "datalibraries/pythonscriptlibrary.h"
#include "datalibraries/shadersettinglibrary.h"
#include "datalibraries/teleprompterscriptlibrary.h"
#include "orderedlibraryfixture.h"
#include "support/fuzzbatches.h"

namespace {

using namespace OrderedLibraryTesting;

// One library behind the operations these tests need.
struct Subject {
  virtual ~Subject() = default;
  virtual void Reload() = 0;
  virtual std::size_t Size() const = 0;
  // A change that saves the record file; false when it was refused.
  virtual bool Change() = 0;
};

struct Teleprompter : Subject {
  TeleprompterScriptLibrary library;
  void Reload() override { library.ReloadLibrary(); }
  std::size_t Size() const override { return library.GetScriptNames().size(); }
  bool Change() override { return library.CreateScript("probe", "probe"); }
};

struct Python : Subject {
  PythonScriptLibrary library;
  void Reload() override { library.ReloadLibrary(); }
  std::size_t Size() const override { return library.GetScriptNames().size(); }
  bool Change() override { return library.AddScript("probe", "pythonScripts/probe"); }
};

struct Shader : Subject {
  ShaderSettingLibrary library;
  void Reload() override { library.ReloadLibrary(); }
  std::size_t Size() const override { return library.GetShaderSettingNames().size(); }
  // No project is needed to show a refused save: a move of a listed
  // preset saves; with an empty list nothing can, so a later good reload
  // is what the test checks instead.
  bool Change() override {
    const std::vector<std::string> names = library.GetShaderSettingNames();
    if (names.size() < 2) return false;
    library.IncreasePosition(names.front());
    return library.GetShaderSettingNames() != names;
  }
};

struct Kind {
  const char* label;
  const char* oracleKind;
  const char* file;
  const char* threeRecords;
  std::function<std::unique_ptr<Subject>()> make;
};

const std::vector<Kind>& Kinds() {
  static const std::vector<Kind> kinds = {
      {"teleprompter", "tele", "scripts/ScriptRecords.bin",
       R"([["a", "scripts/a", ""], ["bb", "scripts/bb", "r"], ["ccc", "scripts/ccc.txt", ""]])",
       [] { return std::make_unique<Teleprompter>(); }},
      {"python", "python", "pythonScripts/PythonScriptRecords.bin",
       R"([["a", "pythonScripts/a"], ["bb", "x"], ["ccc", "pythonScripts/ccc"]])",
       [] { return std::make_unique<Python>(); }},
      {"shader", "shader", "shaderSettings/ShaderSettingRecords.bin",
       R"([{"version": 2, "name": "a", "active": "V", "palette": 1, "renders": [["default::renders::V::o", "1"]], "switches": [1, 0]},)"
       R"( {"version": 1, "name": "bb", "active": "", "palette": 2, "renders": []},)"
       R"( {"version": 2, "name": "ccc", "active": "S", "palette": 3, "renders": [], "switches": []}])",
       [] { return std::make_unique<Shader>(); }},
  };
  return kinds;
}

class OrderedLibrariesDamagedTest : public OrderedLibraryTest {
 public:
  std::string Good(const Kind& kind) {
    const fs::path file = Outside(std::string(kind.label) + ".good");
    EXPECT_EQ(Oracle(std::string("write ") + kind.oracleKind + " " + Q(file) + " " + ShellQuote(kind.threeRecords)),
              "ok");
    return ReadFileBytes(file);
  }
  void Place(const Kind& kind, const std::string& bytes) {
    fs::create_directories(Abs(kind.file).parent_path());
    WriteFileBytes(Abs(kind.file), bytes);
  }
  // The copies put beside the record file, and whether one holds `bytes`.
  bool HasCopyOf(const Kind& kind, const std::string& bytes) const {
    const fs::path file = Abs(kind.file);
    for (const std::string& name : FilesStarting(file.parent_path(), file.filename().string() + ".damaged-")) {
      if (ReadFileBytes(file.parent_path() / name) == bytes) return true;
    }
    return false;
  }
};

// Loads `bytes`; gives what is wrong (empty when the load failed as it
// must).
std::string ExpectRefusedLoad(Subject& subject, const fs::path& file, const std::string& bytes) {
  try {
    subject.Reload();
    return "loaded";
  } catch (const std::runtime_error& error) {
    const std::string what = error.what();
    if (what.rfind("IO Error. Failed on ", 0) != 0) return "threw " + what;
  }
  if (subject.Size() != 0) return "list of " + std::to_string(subject.Size());
  if (ReadFileBytes(file) != bytes) return "file changed";
  return std::string();
}

TEST_F(OrderedLibrariesDamagedTest, EveryCutOfAThreeRecordFileIsRefusedAndKept) {
  for (const Kind& kind : Kinds()) {
    SCOPED_TRACE(kind.label);
    const std::string good = Good(kind);
    ASSERT_EQ(Oracle(std::string("read ") + kind.oracleKind + " " + Q(Outside(std::string(kind.label) + ".good")))
                  .rfind("[", 0),
              0u);
    for (std::size_t length = 0; length < good.size(); ++length) {
      SCOPED_TRACE(length);
      const std::string cut = good.substr(0, length);
      Place(kind, cut);
      auto subject = kind.make();
      EXPECT_EQ(ExpectRefusedLoad(*subject, Abs(kind.file), cut), "");
      EXPECT_TRUE(HasCopyOf(kind, cut));
    }
    // The whole file loads.
    Place(kind, good);
    auto subject = kind.make();
    subject->Reload();
    EXPECT_EQ(subject->Size(), 3u);
  }
}

TEST_F(OrderedLibrariesDamagedTest, LyingCountsAndLengthsAreRefusedAndSavesWaitForAGoodReload) {
  const struct {
    const char* label;
    std::string hex;  // the whole file
  } cases[] = {
      {"a count of 0x7FFFFFFF in 12 bytes", "ffffff7f" "0100000061" "000000"},
      {"a negative count", "feffffff" "0100000061"},
      {"a string length beyond the file", "01000000" "ffffff00" "616263"},
      {"a negative string length", "01000000" "f0ffffff" "616263"},
      {"an empty file", ""},
  };
  for (const Kind& kind : Kinds()) {
    SCOPED_TRACE(kind.label);
    const std::string good = Good(kind);
    for (const auto& c : cases) {
      SCOPED_TRACE(c.label);
      const std::string bytes = TestSupport::HexToBytes(c.hex);
      Place(kind, bytes);
      auto subject = kind.make();
      TestSupport::LogCapture log;
      EXPECT_EQ(ExpectRefusedLoad(*subject, Abs(kind.file), bytes), "");
      EXPECT_TRUE(HasCopyOf(kind, bytes));
      // One warning names the library's file and the copy.
      EXPECT_EQ(log.Count("Failed to parse "), 1u) << log.Text();
      EXPECT_TRUE(log.Has(Abs(kind.file).string() + ": IO Error. Failed on ")) << log.Text();
      // Nothing is saved over the kept file while it has not loaded.
      EXPECT_FALSE(subject->Change());
      EXPECT_EQ(ReadFileBytes(Abs(kind.file)), bytes);
      if (std::string(kind.label) != "shader") {
        EXPECT_TRUE(log.Has("is not saved: the file was found damaged")) << log.Text();
        EXPECT_EQ(subject->Size(), 0u);
      }
      // A good file put back loads and may be saved over again.
      Place(kind, good);
      subject->Reload();
      EXPECT_EQ(subject->Size(), 3u);
      EXPECT_TRUE(subject->Change());
      EXPECT_NE(ReadFileBytes(Abs(kind.file)), good);
    }
  }
}

TEST_F(OrderedLibrariesDamagedTest, AFileLargerThanTheBoundIsRefusedWithoutBeingRead) {
  for (const Kind& kind : Kinds()) {
    SCOPED_TRACE(kind.label);
    fs::create_directories(Abs(kind.file).parent_path());
    WriteFileBytes(Abs(kind.file), "\x01");
    fs::resize_file(Abs(kind.file), (256ull << 20) + 1);
    auto subject = kind.make();
    TestSupport::LogCapture log;
    try {
      subject->Reload();
      ADD_FAILURE() << "loaded";
    } catch (const std::runtime_error& error) {
      EXPECT_NE(std::string(error.what()).find("more than a library file's"), std::string::npos) << error.what();
    }
    EXPECT_EQ(subject->Size(), 0u);
    EXPECT_EQ(fs::file_size(Abs(kind.file)), (256ull << 20) + 1);
    fs::remove_all(Abs(kind.file).parent_path());
  }
}

// 2,000 seeded mutations of each library's file, a batch per bounded child:
// each either loads (and then saves and reloads to the same list) or is
// refused as above; nothing crashes, hangs or trips the sanitizer.
TEST_F(OrderedLibrariesDamagedTest, MutatedFilesLoadWholeOrAreRefusedInBoundedChildren) {
  for (const Kind& kind : Kinds()) {
    SCOPED_TRACE(kind.label);
    const std::string good = Good(kind);
    const std::vector<std::string> inputs = TestSupport::CutAndFlippedCopies(good, 0, 2000, 4711);
    TestSupport::BatchPlan plan;
    plan.inputs = inputs.size();
    plan.batch = 250;
    plan.kinds = 2;
    plan.failedBatchLimit = 3;
    const TestSupport::BatchOutcome outcome = TestSupport::RunBatchesInChildren(plan, [&](std::size_t first,
                                                                                          std::size_t count) {
      return TestSupport::CheckBatch(first, count, 2, [&](std::size_t i, std::vector<int>& tally) -> std::string {
        TestSupport::LogCapture quiet;
        // Each input starts from a folder of its own: the copies of earlier
        // inputs would only slow the search for an equal one.
        fs::remove_all(Abs(kind.file).parent_path());
        Place(kind, inputs[i]);
        auto subject = kind.make();
        try {
          subject->Reload();
        } catch (const std::runtime_error& error) {
          ++tally[1];
          const std::string what = error.what();
          if (what.rfind("IO Error. Failed on ", 0) != 0) return "threw " + what;
          if (subject->Size() != 0) return "refused with a list";
          if (ReadFileBytes(Abs(kind.file)) != inputs[i]) return "file changed";
          return std::string();
        }
        ++tally[0];
        // What loaded is written back as read: a second library reads the
        // same number of records from the file saved by a change.
        subject->Change();
        auto again = kind.make();
        again->Reload();
        if (again->Size() != subject->Size()) return "reread differs";
        return std::string();
      });
    });
    EXPECT_EQ(outcome.failures, 0);
    // Both outcomes happen: the mutations reach the parser's paths.
    EXPECT_GT(outcome.tally[0], 0);
    EXPECT_GT(outcome.tally[1], 0);
  }
}

}  // namespace

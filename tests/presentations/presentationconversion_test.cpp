// The presentation manager's slow jobs as a user starts them: an old
// presentation rewritten narration by narration and read back by the
// presentation oracle, its refusals with their lines and HUD messages, the
// libraries' conversion followed from another thread with its project
// closing, cancel and destruction, and subtitles generated through the
// manager with the HUD's texts and the merged file read by Python's json.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "cards/cardmenushost.h"
#include "datalibraries/narrationlibrary.h"
#include "datalibraries/presentationlibrary.h"
#include "datalibraries/volumelibrary.h"
#include "hud/hud.h"
#include "narration/narrationfile.h"
#include "narration/narrationplayer.h"
#include "narration/narrationsubtitles.h"
#include "narration/recordtesthelpers.h"
#include "presentations/presentationmanager.h"
#include "presentations/presentationmanagerhost.h"
#include "presentations/subtitlegeneration.h"
#include "projects/projectshost.h"
#include "support/logcapture.h"
#include "support/narrationplayerprobe.h"
#include "support/presentationmanagerprobe.h"
#include "support/programhome.h"
#include "support/pythonhome.h"
#include "support/sessioncore.h"
#include "support/testfiles.h"
#include "taskmanager/taskmanager.h"
#include "vfframework/vffilesystem/filesystem.h"

namespace {

namespace fs = std::filesystem;
using Strings = std::vector<std::string>;

const bool s_home = TestSupport::UseProgramHome();

class RecordingPresentationHost final : public PresentationManagerHost {
 public:
  RecordingPresentationHost(Strings* asked, PresentationLibrary* library) : m_asked(asked), m_library(library) {}
  void SetPodiumPreviewMode(int) override {}
  void ReloadViewerPodium() override { m_asked->push_back("ReloadViewerPodium"); }
  void ResetVirtualDisplay(bool, bool) override {}
  PresentationLibrary* Library() const override { return m_library; }

 private:
  Strings* m_asked;
  PresentationLibrary* m_library;
};

// The menus as the conversion leaves them.
class RecordingMenus final : public CardMenusHost {
 public:
  explicit RecordingMenus(Strings* asked) : m_asked(asked) {}
  bool HasMenus() const override { return true; }
  void ShowRootMenu() override { m_asked->push_back("ShowRootMenu"); }
  bool ShowProjectViewer() override { return false; }
  void LeaveProjectViewer() override {}
  void ShowProjectMenu() override {}

 private:
  Strings* m_asked;
};

// One project slot that the conversion sees open until it closes it. The
// project is a mark that nothing here dereferences (a real one needs GL).
class ProjectSlot final : public ProjectsHost {
 public:
  explicit ProjectSlot(Strings* asked) : m_asked(asked) {}
  BaseProject* MainProject() const override { return m_open ? reinterpret_cast<BaseProject*>(m_mark) : nullptr; }
  VoxelProject* AttachedProject() const override { return nullptr; }
  VoxelProject* CurrentProject() const override { return nullptr; }
  void SetAttachedProject(VoxelProject*) override {}
  void CloseProjects() override {
    m_asked->push_back("CloseProjects");
    m_open = false;
  }

 private:
  Strings* m_asked;
  bool m_open = true;
  alignas(16) mutable unsigned char m_mark[16] = {};
};

std::string Shell(const std::string& line) {
  std::string output;
  const int status = TestSupport::RunCommand(line + " 2>&1", &output);
  return status == 0 ? output : "failed (" + std::to_string(status) + "): " + output;
}

std::string Oracle() {
  return std::string(VOXMIRA_PYTHON) + " " +
         TestSupport::ShellQuote(std::string(VOXMIRA_TEST_SCRIPTS_DIR) +
                                 "/../../narration/scripts/presentation_file.py");
}

// The oracle's dump lines that start with one of `prefixes`, in order.
Strings Lines(const std::string& dump, const Strings& prefixes) {
  Strings found;
  std::size_t start = 0;
  while (start < dump.size()) {
    const std::size_t end = dump.find('\n', start);
    const std::string line = dump.substr(start, end == std::string::npos ? std::string::npos : end - start);
    for (const std::string& prefix : prefixes)
      if (line.rfind(prefix + " ", 0) == 0) found.push_back(line);
    if (end == std::string::npos) break;
    start = end + 1;
  }
  return found;
}

class PresentationConversionTest : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(s_home);
    m_core = std::make_unique<TestSupport::SessionCore>();
    m_core->AddPresentationManager();
    m_core->AddHUD();
    m_manager = m_core->GetPresentationManager();
    m_library = m_core->GetPresentationLibrary();
    ASSERT_NE(m_library, nullptr);
    ASSERT_NE(Narrations(), nullptr);
    PresentationManagerHost::Register(m_core.get(), std::make_unique<RecordingPresentationHost>(&m_asked, m_library));
    CardMenusHost::Register(m_core.get(), std::make_unique<RecordingMenus>(&m_asked));
  }
  void TearDown() override {
    m_core.reset();
    TaskManager::GetInstance()->WaitForAll();
    TaskManager::GetInstance()->ProcessCallbacks();
    // The next test starts from empty libraries.
    TestSupport::SessionCore cleaner;
    for (const PresentationLibrary::PresentationEntry& entry : cleaner.GetPresentationLibrary()->GetEntries())
      cleaner.GetPresentationLibrary()->RemoveFile(
          cleaner.GetPresentationLibrary()->GetPathFromFilename(entry.fileName));
    for (const VF::Path& path : cleaner.GetNarrationLibrary()->GetFiles())
      cleaner.GetNarrationLibrary()->RemoveFile(path);
  }

  NarrationPlayer* Player() { return m_core->GetNarrationPlayer(); }
  NarrationLibrary* Narrations() { return m_core->GetNarrationLibrary(); }

  // The oracle's presentation "Cells & études <version>" in the library;
  // its file.
  fs::path Install(int version, const std::string& options) {
    const std::string title = "Cells & \xc3\xa9tudes " + std::to_string(version);
    const VF::Path listed = m_library->CreatePresentationFile(title, "", "", 0, {}, {}, {}, {}, {});
    EXPECT_FALSE(listed.empty()) << title;
    const fs::path file = VF::FileSystem::GetAbsolutePath(listed, VF::Location::ProgramData);
    const std::string written = Shell(Oracle() + " write " + TestSupport::ShellQuote(file.string()) + " " +
                                      std::to_string(version) + " " + options);
    EXPECT_EQ(written.rfind("failed", 0), std::string::npos) << written;
    return file;
  }
  static std::string Dump(const fs::path& file) {
    return Shell(Oracle() + " read " + TestSupport::ShellQuote(file.string()));
  }

  // A first-format library narration of `records` voice blocks 0.5 s apart.
  void AddOldNarration(const std::string& name, int records) {
    std::string stream;
    for (int r = 0; r < records; ++r) {
      std::string item;
      RecordTest::Put(item, std::uint32_t{400});
      RecordTest::Put(item, std::int32_t{0});
      RecordTest::Put(item, 1.25);
      RecordTest::Put(item, std::int32_t{2708});
      for (int i = 0; i < 1354; ++i) RecordTest::Put(item, static_cast<std::int16_t>(r));
      stream += RecordTest::RecordBytes(0.5 * r, item);
    }
    NarrationFile old;
    old.header.formatVersion = 1;
    old.narration.narrationDurationSeconds = records / 2;
    old.narration.recording = RecordTest::MemoryOf(stream);
    ASSERT_FALSE(Narrations()->CreateNarrationFile(old, name).empty()) << name;
  }

  // One frame as Core runs these parts: the pool's frame jobs, the
  // narration player, then the manager.
  void Frame(float dt = 0.016f) {
    TaskManager::GetInstance()->ProcessCallbacks();
    Player()->Update(dt);
    m_manager->Update(dt);
  }

  std::unique_ptr<TestSupport::SessionCore> m_core;
  PresentationManager* m_manager = nullptr;
  PresentationLibrary* m_library = nullptr;
  Strings m_asked;
};

TEST_F(PresentationConversionTest, AnOldPresentationConvertsNarrationByNarrationAndIsSavedInTheNewFormat) {
  const fs::path file = Install(2, "--narrations 3 --voice 1");
  TestSupport::LogCapture log;
  ASSERT_TRUE(m_manager->ConvertPresentationToNewFormat(fs::path(file).filename().string())) << log.Text();
  EXPECT_EQ(m_manager->GetState(), PresentationManager::k_converting);
  EXPECT_EQ(m_asked, Strings{"ReloadViewerPodium"});
  EXPECT_EQ(m_manager->GetCurrentPresentation().presentationOrder.size(), 3u) << "one narration item each";
  // Which narration the player converts on each frame, until the manager
  // is idle again.
  Strings seen;
  for (int frame = 0; frame < 200 && m_manager->GetState() == PresentationManager::k_converting; ++frame) {
    const std::string at = std::to_string(m_manager->GetNarrationIndex());
    if (seen.empty() || seen.back() != at) seen.push_back(at);
    EXPECT_EQ(Dump(file).find("version 2\n"), 0u) << "nothing is saved before the last narration";
    Frame();
  }
  EXPECT_EQ(m_manager->GetState(), 0) << log.Text();
  EXPECT_EQ(seen, (Strings{"0", "1", "2"})) << log.Text();
  EXPECT_FALSE(log.Has("PresentationIndex out of sync")) << log.Text();

  // The oracle reads the saved file: version 5, three narration items, each
  // narration converted (the voice-only records gone from its stream).
  const std::string dump = Dump(file);
  EXPECT_EQ(Lines(dump, {"version", "order", "narrations"}), (Strings{"version 5", "narrations 3", "order 3 0 0 0"}))
      << dump;
  const Strings narrations = Lines(dump, {"narration", "recording"});
  ASSERT_EQ(narrations.size(), 6u) << dump;
  for (int k = 0; k < 3; ++k) {
    EXPECT_EQ(narrations[2 * k].substr(narrations[2 * k].rfind(' ')), " 5") << narrations[2 * k];
    EXPECT_EQ(narrations[2 * k + 1], "recording -") << "narration " << k;
  }
}

TEST_F(PresentationConversionTest, PresentationsThatNeedNothingOrCannotBeConvertedSayWhy) {
  struct Case {
    const char* what;
    int version;
    const char* options;
    int state;  // the manager's state before the call
    bool listed;
    bool truncate;  // the file loses the last entry of its play order
    bool expected;
    const char* line;     // in the log, or null
    const char* message;  // on the HUD, or ""
    bool saved;           // the file is replaced by version 5
  };
  const Case cases[] = {
      {"modules only", 4, "--narrations 0 --modules 1", 0, true, false, true,
       "No narrations to convert, so presentation is already converted", "", true},
      {"while playing", 2, "", PresentationManager::k_playing, true, false, false, nullptr, "", false},
      {"not listed", 2, "", 0, false, false, false, nullptr, "", false},
      {"cut short", 3, "--narrations 3 --voice 1 --modules 1", 0, true, true, false, "because its file is corrupt",
       "Invalid or Corrupt Narration File", false},
      {"damaged", 2, "--lie narrations", 0, true, false, false, nullptr, "Invalid or Corrupt Narration File", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const fs::path file = Install(c.version, c.options);
    if (c.truncate) fs::resize_file(file, fs::file_size(file) - 4);
    const std::string before = TestSupport::ReadFileBytes(file);
    PresentationManagerProbe::SetState(m_manager, c.state);
    m_core->GetHUD()->ShowMessage("", 1);
    m_asked.clear();
    TestSupport::LogCapture log;
    const std::string fileName = c.listed ? file.filename().string() : "Nowhere.vxp";
    EXPECT_EQ(m_manager->ConvertPresentationToNewFormat(fileName), c.expected) << log.Text();
    if (c.line != nullptr) {
      EXPECT_TRUE(log.Has(c.line)) << log.Text();
    }
    EXPECT_EQ(m_core->GetHUD()->GetMessage(), c.message);
    EXPECT_EQ(m_manager->GetState(), c.state) << "no conversion runs";
    if (!c.listed) {
      EXPECT_EQ(m_asked, Strings{"ReloadViewerPodium"});
    }
    if (c.saved) {
      EXPECT_EQ(Lines(Dump(file), {"version", "modules"}), (Strings{"version 5", "modules 1"})) << Dump(file);
    } else {
      EXPECT_EQ(TestSupport::ReadFileBytes(file), before) << "nothing saved";
    }
    PresentationManagerProbe::Clear(m_manager);
    m_library->RemoveFile(m_library->GetPathFromFilename(file.filename().string()));
  }
}

TEST_F(PresentationConversionTest, TheEncryptedBitCountsAsCurrent) {
  const fs::path file = Install(2, "");
  m_library->SetEncryptionKey("a test key");
  ASSERT_TRUE(m_library->EncryptPresentationFile(file.filename().string()));
  const std::string before = TestSupport::ReadFileBytes(file);
  TestSupport::LogCapture log;
  EXPECT_TRUE(m_manager->ConvertPresentationToNewFormat(file.filename().string())) << log.Text();
  EXPECT_TRUE(log.Has("Presentation 'Cells & \xc3\xa9tudes 2' is already in new format")) << log.Text();
  EXPECT_EQ(m_manager->GetState(), 0);
  EXPECT_EQ(TestSupport::ReadFileBytes(file), before) << "nothing saved";
}

// Polls the conversion's progress from a thread of its own, as the host
// does, keeping each new value.
class ProgressPoller {
 public:
  explicit ProgressPoller(const PresentationManager* manager)
      : m_thread([this, manager] {
          while (!m_stop) {
            Take(manager);
            ++m_samples;
            std::this_thread::sleep_for(std::chrono::microseconds(200));
          }
          Take(manager);
        }) {}
  ~ProgressPoller() { Stop(); }
  void Stop() {
    m_stop = true;
    if (m_thread.joinable()) m_thread.join();
  }
  // Returns once two whole samples were taken after the call. A figure holds for
  // at least the frame after the one that set it (the worker's next step
  // waits on a frame), so a frame loop that waits here after each frame sees
  // every figure however late a loaded machine runs this thread.
  void TakeTwoAfterThisFrame() const {
    const std::uint64_t start = m_samples.load();
    while (m_samples.load() < start + 3) std::this_thread::sleep_for(std::chrono::microseconds(50));
  }
  std::vector<float> percentages;
  Strings items;  // "current/total name", from the first item on

 private:
  void Take(const PresentationManager* manager) {
    const float percentage = manager->GetConversionPercentage();
    const std::pair<std::int32_t, std::int32_t> progress = manager->GetConversionItemizedProgress();
    const std::string item =
        std::to_string(progress.first) + "/" + std::to_string(progress.second) + " " + manager->GetConversionName();
    if (percentages.empty() || percentages.back() != percentage) percentages.push_back(percentage);
    // Before the worker takes its first item the counter reads 0, for as
    // long as the worker takes to start. The counter and the name are two
    // reads, so a sample may straddle the worker's step from one item to
    // the next: an item counts once two samples in a row read it.
    if (progress.first > 0 && item == m_lastItem && (items.empty() || items.back() != item)) items.push_back(item);
    m_lastItem = item;
  }
  std::string m_lastItem;
  std::atomic<bool> m_stop{false};
  std::atomic<std::uint64_t> m_samples{0};
  std::thread m_thread;
};

TEST_F(PresentationConversionTest, TheLibrariesConvertItemByItemWithProgressForAnotherThread) {
  const fs::path old = Install(2, "--narrations 2 --voice 1");
  const fs::path modules = Install(4, "--narrations 0 --modules 1");
  AddOldNarration("first talk", 3);
  AddOldNarration("second talk", 2);
  // An open project is closed before each item, the menus back at the root.
  ProjectsHost::Register(m_core.get(), std::make_unique<ProjectSlot>(&m_asked));

  TestSupport::LogCapture log;
  ProgressPoller poller(m_manager);
  m_manager->ConvertAllPresentationsToNewFormat();
  EXPECT_TRUE(m_manager->GetIsConvertingLibraries());
  for (int frame = 0; frame < 3000 && m_manager->GetIsConvertingLibraries(); ++frame) {
    Frame();
    poller.TakeTwoAfterThisFrame();
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  poller.Stop();
  ASSERT_FALSE(m_manager->GetIsConvertingLibraries()) << log.Text();
  EXPECT_EQ(poller.percentages, (std::vector<float>{0.0f, 25.0f, 50.0f, 75.0f, 100.0f})) << log.Text();
  const std::string name0 = old.filename().string(), name1 = modules.filename().string();
  EXPECT_EQ(poller.items, (Strings{"1/4 " + name0, "2/4 " + name1, "3/4 first talk.vxn", "4/4 second talk.vxn"}));
  EXPECT_EQ(Strings(m_asked.begin(), m_asked.begin() + std::min<std::size_t>(2, m_asked.size())),
            (Strings{"CloseProjects", "ShowRootMenu"}));
  EXPECT_EQ(std::count(m_asked.begin(), m_asked.end(), "CloseProjects"), 1) << "the one open project closed once";

  for (const fs::path& file : {old, modules}) EXPECT_EQ(Dump(file).find("version 5\n"), 0u) << Dump(file);
  for (const char* name : {"first talk", "second talk"})
    EXPECT_EQ(Player()->ReadNarrationFile(name).header.formatVersion, 5) << name << "\n" << log.Text();
}

TEST_F(PresentationConversionTest, CancelLetsTheItemUnderWayFinishAndStartsNoOther) {
  const fs::path first = Install(2, "--narrations 2 --voice 1");
  const fs::path second = Install(3, "--narrations 2 --voice 1");
  AddOldNarration("a talk", 2);
  TestSupport::LogCapture log;
  m_manager->ConvertAllPresentationsToNewFormat();
  // Until the first presentation is under way.
  for (int frame = 0; frame < 1000 && m_manager->GetState() != PresentationManager::k_converting; ++frame) {
    TaskManager::GetInstance()->ProcessCallbacks();
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  ASSERT_EQ(m_manager->GetState(), PresentationManager::k_converting) << log.Text();
  m_manager->CancelConversion();
  for (int frame = 0; frame < 3000 && m_manager->GetIsConvertingLibraries(); ++frame) {
    Frame();
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  ASSERT_FALSE(m_manager->GetIsConvertingLibraries()) << log.Text();
  EXPECT_EQ(m_manager->GetConversionPercentage(), 100.0f);
  EXPECT_EQ(m_manager->GetConversionItemizedProgress(), (std::pair<std::int32_t, std::int32_t>{1, 3}));
  EXPECT_EQ(Dump(first).find("version 5\n"), 0u) << "the item under way finished";
  EXPECT_EQ(Dump(second).find("version 3\n"), 0u) << "no other started";
  EXPECT_EQ(Player()->ReadNarrationFile("a talk").header.formatVersion, 1);
}

TEST_F(PresentationConversionTest, ANarrationWhoseProjectNeverLoadsHoldsTheLibrariesOnlyTwoMinutesOfFrames) {
  m_core->AddLibraryAndCaptures();
  VolumeLibrary::LibraryEntry entry;
  entry.name = "Liver";
  entry.path = "liver/liver.vxp";
  m_core->GetVolumeLibrary()->PutEntry(entry, std::string(), false);
  // The narration opened "Liver", which is listed but never loads here.
  std::string opened;
  RecordTest::Put(opened, std::uint32_t{500});
  RecordTest::Put(opened, std::int32_t{5});
  opened += "Liver";
  std::string colour;
  RecordTest::Put(colour, std::uint32_t{218});
  RecordTest::Put(colour, std::int32_t{2});
  RecordTest::Put(colour, std::uint32_t{7});
  NarrationFile old;
  old.header.formatVersion = 1;
  old.narration.narrationDurationSeconds = 2;
  old.narration.recording =
      RecordTest::MemoryOf(RecordTest::RecordBytes(0.0, opened) + RecordTest::RecordBytes(1.5, colour));
  ASSERT_FALSE(Narrations()->CreateNarrationFile(old, "stuck talk").empty());
  AddOldNarration("next talk", 2);

  TestSupport::LogCapture log;
  m_manager->ConvertAllPresentationsToNewFormat();
  int frames = 0;
  for (; frames < 1000 && m_manager->GetIsConvertingLibraries(); ++frames) {
    Frame(1.0f);
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  ASSERT_FALSE(m_manager->GetIsConvertingLibraries()) << log.Text();
  EXPECT_GE(frames, 120) << "the wait counts the frames' time";
  EXPECT_TRUE(log.Has("The project 'Liver' of the narration stuck talk did not load within 120 s")) << log.Text();
  EXPECT_EQ(m_manager->GetConversionPercentage(), 100.0f);
  for (const char* name : {"stuck talk", "next talk"})
    EXPECT_EQ(Player()->ReadNarrationFile(name).header.formatVersion, 5) << name << "\n" << log.Text();
}

TEST_F(PresentationConversionTest, DestroyingTheManagerEndsAConversionThatWouldWaitForEver) {
  Install(2, "--narrations 2 --voice 1");
  m_manager->ConvertAllPresentationsToNewFormat();
  // A narration player that never goes idle holds the conversion's wait.
  NarrationPlayerProbe::SetState(Player(), NarrationPlayer::k_playing);
  for (int frame = 0; frame < 20; ++frame) {
    TaskManager::GetInstance()->ProcessCallbacks();
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  EXPECT_TRUE(m_manager->GetIsConvertingLibraries());
  TestSupport::LogCapture log;
  NarrationPlayerProbe::SetState(Player(), 0);
  PresentationManagerProbe::SetState(m_manager, PresentationManager::k_playing);
  // Returns: the conversion's waits end with the manager; the jobs it
  // queued do nothing when they run.
  m_core.reset();
  TaskManager::GetInstance()->ProcessCallbacks();
  EXPECT_TRUE(log.Has("stopped before its end")) << log.Text();
}

TEST_F(PresentationConversionTest, SubtitlesGeneratedThroughTheManagerReachTheHudAndThePlayersFile) {
  TestSupport::StartTestInterpreter();
  m_core->AddWhisperRunner();
  auto narration = [](const std::string& name, std::int32_t seconds, const std::string& transcript) {
    PresentationFile::Narration n;
    n.narrationName = name;
    n.narrationDurationSeconds = seconds;
    n.narrationFormatVersion = 5;
    n.narrationRecording = RecordTest::MemoryOf(RecordTest::RecordBytes(0.0, std::string()));
    n.narrationAudioTrack = RecordTest::MemoryOf("#transcript\n" + transcript);
    return n;
  };
  const VF::Path path = m_library->CreatePresentationFile(
      "Lesson", "Tester", "", 0, {}, {}, {},
      {narration("one", 12,
                 R"({"0": {"text": "Cells divide.", "end": 3.5}, "1": {"text": "They grow.", "end": 11.0}})"),
       narration("two", 30, R"({"0": {"text": "Membranes", "end": 4.25}})")},
      {});
  ASSERT_FALSE(path.empty());
  HUD& hud = *m_core->GetHUD();
  TestSupport::LogCapture log;
  m_manager->GenerateSubtitles("Lesson.vxp");
  const std::string started = hud.GetText();
  EXPECT_EQ(started, "We are generating subtitles for this presentation\nit may take a few minutes");
  for (int i = 0; i < 6000 && hud.GetText() == started; ++i) {
    TaskManager::GetInstance()->ProcessCallbacks();
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  EXPECT_EQ(hud.GetText(), "We are done generating subtitles") << log.Text();
  const fs::path merged = VF::FileSystem::GetAbsolutePath(NarrationSubtitles::TranscriptionRelativePath(path.string()),
                                                          VF::Location::ProgramData);
  EXPECT_EQ(Shell(std::string(VOXMIRA_PYTHON) + " -c " +
                  TestSupport::ShellQuote("import json,sys\n"
                                          "d=json.load(open(sys.argv[1],encoding='utf-8'))\n"
                                          "print([[k,v['text'],v['end']] for k,v in d.items()])\n") +
                  " " + TestSupport::ShellQuote(merged.string())),
            "[['0', 'Cells divide.', 3.5], ['1', 'They grow.', 11.0], ['2', 'Membranes', 16.25]]\n");
  std::error_code ignored;
  fs::remove_all(VF::FileSystem::GetAbsolutePath("whisperTranscriptions", VF::Location::ProgramData), ignored);
  fs::remove_all(VF::FileSystem::GetAbsolutePath("whisperInput", VF::Location::ProgramData), ignored);
}

}  // namespace

// Bad input on the command socket: a started application, a small project
// in its library, and 1,000 seeded random messages from the C peer (sizes 0
// to 64 KiB, ids 0 to 14 and beyond, payloads of text, tabs, blanks, line
// breaks, NULs and raw bytes, some naming the project or files written
// before) while the test thread runs the frames and opens the project again
// when a command closed it. The engine's working directory is a temporary
// folder of the test, so the relative paths that the shader settings
// commands get land there; nothing makes an absolute path or a ".." for
// them. Every message must get its end marker within the peer's bound, the
// engine must neither crash nor stop serving, the files that appear in that
// folder must be the exports asked for, and nothing else may change: not
// the home (but for the project's own metadata store and the library's
// index, which opening and closing write), not the folder the test started
// in. Then the receive limit: a message of exactly 1 MiB is answered, one
// byte more drops that peer's pipe unanswered, and a fresh peer is served.
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <random>
#include <set>
#include <string>
#include <system_error>
#include <vector>

#include <gtest/gtest.h>

#include "cards/cardmanager.h"
#include "core/core.h"
#include "datalibraries/volumelibrary.h"
#include "foundation/voxels/raster/raster.h"
#include "ipc/nnglistener.h"
#include "ipcpeer.h"
#include "platform/knownfolders.h"
#include "projectfileio/projectio.h"
#include "projects/applicationgltest.h"
#include "support/recordingcallback.h"
#include "support/testfiles.h"

namespace {

namespace fs = std::filesystem;
using IpcTest::Answer;
using IpcTest::PeerProcess;

constexpr std::uint64_t k_seed = 0x1f2e3d4c5b6a7988ULL;
constexpr std::size_t k_messages = 1000;
constexpr std::size_t k_largestMessage = 64 * 1024;
constexpr int k_brick = 8;
// The name the project is entered under in the library; the generator
// also uses it, so that some open commands find it.
const std::string k_projectName = "fuzzvolume";
// Each answer's bound in the peer, and the whole run's on the test side.
constexpr const char* k_answerBoundMs = "15000";
constexpr auto k_runBound = std::chrono::seconds(120);
constexpr auto k_drawEvery = std::chrono::milliseconds(150);
constexpr auto k_reopenAfter = std::chrono::milliseconds(20);

std::string IdBytes(std::uint32_t id) {
  return std::string{static_cast<char>(id), static_cast<char>(id >> 8), static_cast<char>(id >> 16),
                     static_cast<char>(id >> 24)};
}

// The little-endian number of the first four bytes: a message's id, a
// settings file's length.
std::uint32_t IdOf(const std::string& message) {
  const auto* b = reinterpret_cast<const unsigned char*>(message.data());
  return static_cast<std::uint32_t>(b[0]) | static_cast<std::uint32_t>(b[1]) << 8 |
         static_cast<std::uint32_t>(b[2]) << 16 | static_cast<std::uint32_t>(b[3]) << 24;
}

bool TakesAPath(std::uint32_t id) { return id == 2 || id == 3; }

// The seeded message generator. Its own rules only, none of the engine's.
class Generator {
 public:
  // `project` is the project's volume file below the working directory.
  Generator(std::uint64_t seed, std::string project) : m_rng(seed), m_known{std::move(project)} {}

  std::string Next() {
    if (m_openNext) {
      // Straight after a close: the opening through the command, before
      // the test opens the project again itself.
      m_openNext = false;
      return IdBytes(0) + ProjectNames() + '\0';
    }
    const std::size_t size = Size();
    if (size < 4) return RandomBytes(size);
    const std::uint32_t id = Id();
    std::string payload;
    if (TakesAPath(id) && size > 4 && Below(100) < (id == 2 ? 35 : 15)) {
      // A path named before: a file an export wrote (or the project's own
      // volume file, for an import only).
      const std::size_t first = id == 2 ? 0 : 1;
      if (m_known.size() > first) payload = m_known[first + Below(m_known.size() - first)] + '\0';
    }
    if (id == 0 && size > 4 && Below(100) < 25) payload = ProjectNames() + '\0';
    if (payload.empty() && size > 4 && (id == 0 || id == 7) && Below(100) < 40) payload = Words(size - 5) + '\0';
    if (payload.empty()) payload = Payload(size - 4);
    if (TakesAPath(id)) KeepRelative(payload);
    if (id == 3 && payload.size() > 1 && payload.find('\0') == payload.size() - 1) {
      m_known.push_back(payload.substr(0, payload.size() - 1));
    }
    m_openNext = id == 11 && Below(2) == 0;
    return IdBytes(id) + payload;
  }

 private:
  std::uint64_t Below(std::uint64_t n) { return std::uniform_int_distribution<std::uint64_t>(0, n - 1)(m_rng); }

  // The library's project, alone, twice, or beside a name it lacks.
  std::string ProjectNames() {
    static const char* names[] = {"fuzzvolume",    "fuzzvolume\tfuzzvolume", "fuzzvolume\t",
                                  "fuzzvolume\tQ", "Q\tfuzzvolume",          "fuzzvolume \t\tfuzzvolume"};
    return names[Below(sizeof names / sizeof names[0])];
  }

  std::size_t Size() {
    const std::uint64_t r = Below(100);
    if (r < 6) return Below(4);  // no whole id
    if (r < 16) return 4;        // the id alone
    if (r < 62) return 5 + Below(60);
    if (r < 86) return 65 + Below(4096 - 64);
    return 4097 + Below(k_largestMessage - 4096);
  }

  // The commands that do something in this build come up more often than
  // the ones that answer they are not available.
  std::uint32_t Id() {
    static const std::uint32_t working[] = {0, 2, 3, 4, 7, 8, 11};
    const std::uint64_t r = Below(100);
    if (r < 50) return working[Below(sizeof working / sizeof working[0])];
    if (r < 86) return static_cast<std::uint32_t>(Below(15));
    if (r < 92) {
      static const std::uint32_t edges[] = {15u, 16u, 255u, 256u, 0x7FFFFFFFu, 0x80000000u, 0xFFFFFFFFu, 0xFFFFFFF2u};
      return edges[Below(sizeof edges / sizeof edges[0])];
    }
    return static_cast<std::uint32_t>(m_rng());
  }

  std::string RandomBytes(std::size_t count) {
    std::string bytes(count, '\0');
    for (char& c : bytes) c = static_cast<char>(Below(256));
    return bytes;
  }

  char TextByte(bool withNul) {
    static const std::string alphabet =
        "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789"
        "\t\t\t\t    ..//--__\n\r\x7f\xc3\xa9\xff\xfe\x80";
    if (withNul && Below(12) == 0) return '\0';
    return alphabet[Below(alphabet.size())];
  }

  // Fields the commands know, and some they do not, between runs of tabs
  // and blanks.
  std::string Words(std::size_t count) {
    static const char* words[] = {"0",     "1",   "49",          "50", "51",   "1000", "-1", "1.5", "3",
                                  "99999999999", "x", "fuzzvolume", "P",  "\r\n", "",     "2147483647"};
    std::string text;
    while (text.size() < count) {
      text += words[Below(sizeof words / sizeof words[0])];
      for (std::uint64_t n = Below(3); n > 0; --n) text += Below(2) == 0 ? '\t' : ' ';
    }
    text.resize(count);
    return text;
  }

  std::string Payload(std::size_t count) {
    if (count == 0) return {};
    const std::uint64_t kind = Below(100);
    std::string payload;
    if (kind < 45) {
      // A text and its terminator.
      for (std::size_t i = 0; i + 1 < count; ++i) payload += TextByte(false);
      payload += '\0';
    } else if (kind < 60) {
      payload = Words(count - 1) + '\0';
    } else if (kind < 85) {
      // NULs inside, the last byte anything.
      for (std::size_t i = 0; i < count; ++i) payload += TextByte(true);
    } else {
      payload = RandomBytes(count);
    }
    return payload;
  }

  // The shader settings commands take the text as a path: no leading "/"
  // and no "..", so that it can only name something below the working
  // directory.
  static void KeepRelative(std::string& payload) {
    if (!payload.empty() && payload[0] == '/') payload[0] = '_';
    for (std::size_t i = 1; i < payload.size(); ++i) {
      if (payload[i] == '.' && payload[i - 1] == '.') payload[i] = '_';
    }
  }

  std::mt19937_64 m_rng;
  std::vector<std::string> m_known;
  bool m_openNext = false;
};

// The text a command of the message reads, when it can read one: the
// payload's bytes before its last, with no NUL among them.
std::optional<std::string> ReadableText(const std::string& message) {
  if (message.size() < 5) return std::nullopt;
  const std::string text = message.substr(4, message.size() - 5);
  if (text.find('\0') != std::string::npos) return std::nullopt;
  return text;
}

// Every entry below `folder` with its kind, size and modification time
// (not its bytes: the work folder holds the project's store).
std::map<std::string, std::string> Listing(const fs::path& folder) {
  std::map<std::string, std::string> listing;
  for (const auto& entry : fs::recursive_directory_iterator(folder)) {
    const fs::file_status status = entry.symlink_status();
    std::string what = fs::is_directory(status) ? "dir" : fs::is_regular_file(status) ? "file" : "other";
    if (what == "file") what += " " + std::to_string(entry.file_size());
    what += " " + std::to_string(fs::last_write_time(entry.path()).time_since_epoch().count());
    listing[fs::relative(entry.path(), folder).string()] = what;
  }
  return listing;
}

// The entries of two states that differ, for the failure message.
std::string Differences(const TestSupport::FolderState& before, const TestSupport::FolderState& after) {
  std::string text;
  for (const auto& [path, state] : after) {
    const auto found = before.find(path);
    if (found == before.end()) text += "  added " + path + "\n";
    else if (found->second != state) text += "  changed " + path + "\n";
  }
  for (const auto& [path, state] : before) {
    if (after.count(path) == 0) text += "  removed " + path + "\n";
  }
  return text;
}

// What opening and closing the project write in the home, as found in
// `states`: the project's metadata store (which comes and goes) and the
// volume library's index.
std::vector<fs::path> TheEnginesOwn(const std::vector<const TestSupport::FolderState*>& states,
                                    const fs::path& home, const fs::path& libraryFile) {
  std::vector<fs::path> own = {fs::relative(libraryFile, home)};
  for (const TestSupport::FolderState* state : states) {
    for (const auto& [path, entry] : *state) {
      if (fs::path(path).filename() == "." + k_projectName + "_meta") own.emplace_back(path);
    }
  }
  return own;
}

// The state without those entries, what lies below them and the folders
// holding them (whose times change with them).
TestSupport::FolderState Without(const TestSupport::FolderState& state, const std::vector<fs::path>& own) {
  TestSupport::FolderState rest;
  for (const auto& [path, entry] : state) {
    const fs::path p(path);
    bool kept = path == ".";
    for (const fs::path& root : own) {
      const auto [r, q] = std::mismatch(root.begin(), root.end(), p.begin(), p.end());
      kept = kept || r == root.end() || q == p.end();
    }
    if (!kept) rest[path] = entry;
  }
  return rest;
}

class IpcFuzz : public ApplicationGlTest {
 protected:
  void SetUp() override {
    ShaderTestSupport::DataVfGlTest::SetUp();
    if (HasFatalFailure()) return;
    // A short home of the test's own (the socket's path must fit a Unix
    // socket address), and the work folder as the working directory from
    // the start.
    if (const char* before = std::getenv(Platform::k_homeRootVariable)) m_homeBefore = before;
    setenv(Platform::k_homeRootVariable, m_home.Path().c_str(), 1);
    m_cwdBefore = fs::current_path();
    fs::current_path(m_work.Path());
    m_settings.SetString("ipcAddress", "");
    StartApplication();
    if (HasFatalFailure()) return;
    // Frames that draw: the project, the HUD and its messages.
    AttachNullDevice(256);
    if (HasFatalFailure()) return;
    // The host's side: its close and refresh callbacks only record.
    m_core->SetCloseVoxmiraFromLayoutManagerCallback(&m_closeCallback);
    m_core->GetCardManager()->SetRefreshProjectTreeViewCallback(&m_projectTreeCallback);
    m_core->GetCardManager()->SetRefreshPresentationTreeViewCallback(&m_presentationTreeCallback);
    NNGListener* listener = m_core->GetNNGListener();
    ASSERT_NE(listener, nullptr);
    ASSERT_TRUE(listener->IsListening());
    m_url = listener->GetAddress();
    ASSERT_EQ(m_url, "ipc://" + (m_home.Path() / "run/voxmira/Voxmira").string());
  }
  void TearDown() override {
    ApplicationGlTest::TearDown();
    std::error_code ignored;
    fs::current_path(m_cwdBefore, ignored);
    if (m_homeBefore) setenv(Platform::k_homeRootVariable, m_homeBefore->c_str(), 1);
    else unsetenv(Platform::k_homeRootVariable);
  }

  std::set<std::string> LibraryNames() const {
    std::set<std::string> names;
    for (const VolumeLibrary::LibraryEntry& entry : m_core->GetVolumeLibrary()->GetLibraryEntries())
      names.insert(entry.name);
    return names;
  }

  // A 16-voxel cube below the work folder; opening it by path enters it in
  // the library under its name.
  std::string WriteProject() {
    const fs::path parent = m_work / "projects";
    fs::create_directories(parent);
    ProjectIO::Project project = ProjectIO::CreateProject(parent, k_projectName);
    project.SetUnpaddedImageDimensions(glm::ivec3(2 * k_brick));
    project.Init(ProjectIO::UINT8, ProjectIO::SingleChannel, glm::ivec3(k_brick), 1, 1);
    const Raster::DataType type = ProjectIO::DataTypeAndChannelToRasterType(ProjectIO::UINT8, ProjectIO::SingleChannel);
    for (int node = 0; node < 9; ++node) {
      Raster raster = Raster::ConstructEmpty(type, glm::ivec3(k_brick));
      std::fill(raster.GetData(), raster.GetData() + raster.GetDataSize(), static_cast<std::uint8_t>(40 + node));
      MemoryReservation reservation = project.GetReserver().MakeReservation(raster.GetDataSize());
      EXPECT_TRUE(project.AddBlock(std::move(raster), 0, node, std::move(reservation), true));
    }
    project.FinilizeConversion();
    project.SetProjectCreationTime();
    project.Close();
    return (parent / k_projectName / (k_projectName + ".vxg")).string();
  }

  // Draws frames until the peer has ended, opening the project again
  // whenever a command closed it; the peer's exit code, -1 when the run
  // passed its bound (with a failure).
  int Drive(PeerProcess& peer, const std::string& reopen) {
    const auto giveUp = std::chrono::steady_clock::now() + k_runBound;
    // Since when no project is open, and when the test last asked for one
    // (the epoch: not).
    std::chrono::steady_clock::time_point closedSince{};
    std::chrono::steady_clock::time_point reopened{};
    auto nextDraw = std::chrono::steady_clock::now();
    while (!peer.Exited()) {
      if (std::chrono::steady_clock::now() > giveUp) {
        ADD_FAILURE() << "the peer had not ended after " << k_runBound.count() << " s of frames; it printed:\n"
                      << peer.Output().substr(peer.Output().size() > 4000 ? peer.Output().size() - 4000 : 0);
        return -1;
      }
      if (!reopen.empty()) {
        // A while after a close, so that an open command that follows it
        // gets there first.
        const auto now = std::chrono::steady_clock::now();
        const auto never = std::chrono::steady_clock::time_point{};
        if (m_core->GetProject() != nullptr) {
          closedSince = reopened = never;
        } else if (closedSince == never) {
          closedSince = now;
        } else if (now - closedSince > k_reopenAfter &&
                   (reopened == never || now - reopened > std::chrono::seconds(3))) {
          EXPECT_TRUE(m_app.OpenProjectByPath(reopen));
          ++m_reopenings;
          reopened = now;
        }
      }
      // Every frame runs the frame thread's work; a few a second draw too
      // (the project, the HUD with the messages shown), so that the
      // commands' waits for the frame thread stay short.
      m_app.Update(1.0f / 60.0f);
      if (std::chrono::steady_clock::now() >= nextDraw) {
        m_app.DrawAll();
        ++m_drawn;
        nextDraw = std::chrono::steady_clock::now() + k_drawEvery;
      }
      m_app.EndFrameStep();
      ++m_frames;
    }
    return peer.ExitCode();
  }

  std::unique_ptr<PeerProcess> StartPeer(const std::vector<std::string>& messages) {
    const fs::path records = m_inputs / ("messages-" + std::to_string(m_peers++) + ".bin");
    std::string bytes;
    for (const std::string& message : messages) {
      const auto size = static_cast<std::uint32_t>(message.size());
      bytes += IdBytes(size) + message;
    }
    TestSupport::WriteFileBytes(records, bytes);
    return std::make_unique<PeerProcess>(VOXMIRA_IPC_C_PEER,
                                         std::vector<std::string>{m_url, "-t", k_answerBoundMs, "-r", records.string()});
  }

  // One message from a fresh peer, answered with `line` and the marker.
  void ExpectServed(const std::string& message, const std::string& line) {
    const std::unique_ptr<PeerProcess> peer = StartPeer({message});
    ASSERT_TRUE(peer->Spawned());
    ASSERT_EQ(Drive(*peer, std::string()), 0) << peer->Output();
    const std::vector<Answer> answers = peer->Answers();
    ASSERT_EQ(answers.size(), 1u) << peer->Output();
    EXPECT_EQ(answers[0].lines, std::vector<std::string>{line});
    EXPECT_TRUE(answers[0].ended);
  }

  TestSupport::TempDir m_home;
  TestSupport::TempDir m_work;
  TestSupport::TempDir m_inputs;
  fs::path m_cwdBefore;
  std::optional<std::string> m_homeBefore;
  std::string m_url;
  int m_peers = 0;
  int m_reopenings = 0;
  int m_frames = 0;
  int m_drawn = 0;
  TestSupport::RecordingCallback m_closeCallback;
  TestSupport::RecordingCallback m_projectTreeCallback;
  TestSupport::RecordingCallback m_presentationTreeCallback;
};

TEST_F(IpcFuzz, RandomMessages) {
  const std::string vxg = WriteProject();
  ASSERT_NE(OpenAndSettle(vxg, [](VoxelProject&) { return true; }), nullptr);

  Generator generator(k_seed, fs::relative(vxg, m_work.Path()).string());
  std::vector<std::string> messages;
  for (std::size_t i = 0; i < k_messages; ++i) messages.push_back(generator.Next());

  // What the shader settings commands will be asked to touch, and the
  // generator's promise that all of it lies below the working directory.
  std::set<fs::path> exportPaths;
  std::set<fs::path> settingsPaths;
  std::size_t largest = 0;
  std::map<std::uint32_t, int> ids;
  for (const std::string& message : messages) {
    largest = std::max(largest, message.size());
    if (message.size() < 4) continue;
    ++ids[IdOf(message)];
    if (!TakesAPath(IdOf(message))) continue;
    const std::string payload = message.substr(4);
    ASSERT_TRUE(payload.empty() || payload[0] != '/') << TestSupport::LowerHex(message);
    ASSERT_EQ(payload.find(".."), std::string::npos) << TestSupport::LowerHex(message);
    if (const std::optional<std::string> text = ReadableText(message)) {
      settingsPaths.insert(fs::path(*text));
      if (IdOf(message) == 3 && !text->empty()) exportPaths.insert(fs::path(*text).lexically_normal());
    }
  }
  EXPECT_LE(largest, k_largestMessage);
  for (std::uint32_t id = 0; id < 15; ++id) EXPECT_GT(ids[id], 0) << "no message of id " << id;
  ASSERT_GT(exportPaths.size(), 5u);

  // Where the same paths would land if the working directory were not the
  // work folder.
  std::set<fs::path> presentBefore;
  for (const fs::path& path : settingsPaths) {
    std::error_code error;
    if (fs::exists(fs::symlink_status(m_cwdBefore / path, error))) presentBefore.insert(path);
  }
  const TestSupport::FolderState homeBefore = TestSupport::ReadFolderState(m_home.Path());
  const std::set<std::string> libraryBefore = LibraryNames();
  const std::map<std::string, std::string> workBefore = Listing(m_work.Path());

  const std::unique_ptr<PeerProcess> peer = StartPeer(messages);
  ASSERT_TRUE(peer->Spawned());
  const auto began = std::chrono::steady_clock::now();
  const int exitCode = Drive(*peer, vxg);
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - began).count();
  ASSERT_EQ(exitCode, 0) << "the peer's last words:\n"
                         << peer->Output().substr(peer->Output().size() > 4000 ? peer->Output().size() - 4000 : 0);
  std::printf("%zu messages answered in %.1f s, %d frames (%d drawn); the project was opened again %d times\n",
              messages.size(), seconds, m_frames, m_drawn, m_reopenings);

  const std::vector<Answer> answers = peer->Answers();
  ASSERT_EQ(answers.size(), messages.size());
  std::size_t exported = 0;
  std::map<std::string, int> kinds;  // replies by their first words
  for (const Answer& answer : answers) {
    for (const std::string& line : answer.lines) {
      std::size_t cut = 0;
      for (int word = 0; word < 3 && cut != std::string::npos; ++word) cut = line.find(' ', cut + 1);
      ++kinds[line.substr(0, cut)];
    }
  }
  for (const auto& [kind, count] : kinds) std::printf("  %5d  %s ...\n", count, kind.c_str());
  for (std::size_t i = 0; i < messages.size(); ++i) {
    SCOPED_TRACE("message " + std::to_string(i) + " of " + std::to_string(messages[i].size()) + " bytes");
    const Answer& answer = answers[i];
    EXPECT_TRUE(answer.ended);
    // Every command of this build says something, each reply one line and
    // its NUL (a C client reads it as a string).
    EXPECT_FALSE(answer.lines.empty());
    EXPECT_TRUE(answer.faults.empty()) << answer.faults.front();
    if (messages[i].size() < 4 || IdOf(messages[i]) > 14) {
      EXPECT_EQ(answer.lines.size(), 1u);
    }
    for (const std::string& line : answer.lines) exported += line.rfind("Exported shader settings to ", 0) == 0;
  }

  // Nothing changed in the home; below the work folder only the project's
  // store and the exported files; nothing of the settings paths in the
  // folder the test started in.
  const TestSupport::FolderState homeAfter = TestSupport::ReadFolderState(m_home.Path());
  const std::vector<fs::path> own =
      TheEnginesOwn({&homeBefore, &homeAfter}, m_home.Path(), m_core->GetVolumeLibrary()->GetFilePath());
  const TestSupport::FolderState homeRestBefore = Without(homeBefore, own);
  const TestSupport::FolderState homeRestAfter = Without(homeAfter, own);
  EXPECT_TRUE(homeRestAfter == homeRestBefore)
      << "the fuzz changed the home folder:\n" << Differences(homeRestBefore, homeRestAfter);
  EXPECT_GT(homeRestBefore.size(), 3u);
  EXPECT_EQ(LibraryNames(), libraryBefore);
  const std::map<std::string, std::string> workAfter = Listing(m_work.Path());
  std::size_t found = 0;
  for (const auto& [path, what] : workAfter) {
    if (path == "projects" || path.rfind("projects/", 0) == 0) continue;
    const auto before = workBefore.find(path);
    if (before != workBefore.end() && before->second == what) continue;
    if (what.rfind("dir", 0) == 0) {
      ADD_FAILURE() << "a folder appeared or changed in the work folder: " << TestSupport::LowerHex(path);
      continue;
    }
    EXPECT_EQ(exportPaths.count(fs::path(path)), 1u)
        << "a file no export named appeared in the work folder: " << TestSupport::LowerHex(path);
    const std::string bytes = TestSupport::ReadFileBytes(m_work / path);
    ASSERT_GE(bytes.size(), 5u) << path;
    EXPECT_EQ(static_cast<std::size_t>(IdOf(bytes)) + 4, bytes.size()) << path;
    EXPECT_EQ(bytes[4], '{') << path;
    ++found;
  }
  EXPECT_GT(exported, 0u) << "no export succeeded: the work folder check saw nothing";
  EXPECT_GT(found, 0u);
  for (const fs::path& path : settingsPaths) {
    if (presentBefore.count(path) != 0) continue;
    std::error_code error;
    EXPECT_FALSE(fs::exists(fs::symlink_status(m_cwdBefore / path, error)))
        << "a settings path landed beside the test: " << TestSupport::LowerHex(path.string());
  }

  // The engine serves on.
  ExpectServed(IdBytes(7) + std::string("x\0", 2), "Invalid argument for shooting confetti.");
}

// nng's receive limit stays at 1 MiB: a message of that size is served, one
// byte more closes that peer's pipe unanswered, and the next peer is served.
TEST_F(IpcFuzz, SizeLimit) {
  const std::size_t limit = NNGListener::k_maxMessageSize;
  ASSERT_EQ(limit, 1u << 20);
  std::string atLimit = IdBytes(1) + std::string(limit - 5, 'a') + '\0';
  ExpectServed(atLimit, "This command is not available in this build.");

  const std::unique_ptr<PeerProcess> over = StartPeer({IdBytes(1) + std::string(limit - 4, 'a') + '\0'});
  ASSERT_TRUE(over->Spawned());
  const int code = Drive(*over, std::string());
  // Closed under it (5), or the send itself failed (4); never answered.
  EXPECT_TRUE(code == 5 || code == 4) << over->Output();
  EXPECT_EQ(over->Count("reply") + over->Count("end"), 0u) << over->Output();

  ExpectServed(IdBytes(7) + std::string("x\0", 2), "Invalid argument for shooting confetti.");
  EXPECT_TRUE(m_core->GetNNGListener()->IsListening());
}

}  // namespace

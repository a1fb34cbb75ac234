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
// index, which opening and closing write, and in the configuration the
// cell size a cell search stores, with the defaults that its save writes
// for variables read since), not the folder the test started in. Then the
// receive limit: a message of exactly 1 MiB is answered, one
// byte more drops that peer's pipe unanswered, and a fresh peer is served.
//
// The commands that create projects, play and record presentations, join
// rooms, log in, close the application, search cells and set the room's
// slide get 1,000 seeded messages of their own (ids 1, 5, 6, 9, 10, 12, 13
// and 14: random bytes, tabs, blanks, slashes, commas, huge numbers, long
// texts, paths below the test's temporary root, ".." and paths that lead
// out of it) with the home, the work folder and the inputs below one root
// and a decoy folder beside it. Every message must be answered with lines
// its command can say and the end marker; beside the root nothing may
// change, and in the home only what the engine keeps there. What keeps
// each message short: the recordings the presentation stand-in makes last
// a few frames, the slide service is a closed port on this machine, and at
// most k_creations messages name a readable series where a project can be
// made (a conversion each); every other message that names a readable file
// names it with a folder outside or a name the fuzz does not make.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <random>
#include <regex>
#include <set>
#include <string>
#include <thread>
#include <system_error>
#include <vector>

#include <gtest/gtest.h>

#include "cards/cardmanager.h"
#include "core/core.h"
#include "projects/voxelproject/voxelproject.h"
#include "configsettings/configmanager.h"
#include "datalibraries/presentationlibrary.h"
#include "datalibraries/volumelibrary.h"
#include "foundation/voxels/raster/raster.h"
#include "ipc/nnglistener.h"
#include "ipcpeer.h"
#include "multiplayer/multiplayerclient.h"
#include "multiplayer/serverinfo.h"
#include "multiplayer/serversecretaryrelay.h"
#include "online/userauthenticator.h"
#include "online/webservice.h"
#include "platform/knownfolders.h"
#include "presentations/presentationmanager.h"
#include "projectfileio/projectio.h"
#include "projects/applicationgltest.h"
#include "support/loginbackend.h"
#include "support/presentationmanagerprobe.h"
#include "support/recordingcallback.h"
#include "support/settingsscope.h"
#include "statesync/stateprocessorregister.h"
#include "support/testfiles.h"
#include "usagereporter/usagereporter.h"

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
// The run's is a hang guard, not a pace: 1,000 messages take 25 s in an
// ASan build on a quiet machine and 77 s beside 15 busy cores, and a run
// beside the other phases' builds passed 120 s with 865 answered.
constexpr const char* k_answerBoundMs = "15000";
constexpr auto k_runBound = std::chrono::seconds(240);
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

  // The project, settings and room commands come up more often than the
  // others, which have a fuzz of their own.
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

// The second fuzz: the commands of ids 1, 5, 6, 9, 10, 12, 13 and 14.
constexpr std::uint64_t k_commandSeed = 0x90d1c3e5a7b9f102ULL;
constexpr std::size_t k_commandMessages = 1000;
// Messages that may make a project (a readable series, a folder below the
// root, a name of the fuzz's own): each costs a conversion.
constexpr int k_creations = 12;
constexpr std::uint32_t k_commandIds[] = {1, 5, 6, 9, 10, 12, 13, 14};
const std::string k_presentation = "talk";
// The projects the creations may make, the only names a readable file is
// ever sent with.
const std::set<std::string> k_madeNames = {"made1", "made2", "victim", "with blank", "\xc3\xa9t\xc3\xa9"};

// A text's fields as the commands take them: a run of separators counts
// as one, a separator at the start gives an empty first field.
std::vector<std::string> Fields(const std::string& text, char separator) {
  std::vector<std::string> fields(1);
  bool after = false;
  for (const char c : text) {
    if (c == separator) {
      if (!after) fields.emplace_back();
      after = true;
    } else {
      fields.back() += c;
      after = false;
    }
  }
  return fields;
}

std::string Join(const std::vector<std::string>& fields, const std::string& separator) {
  std::string text;
  for (std::size_t i = 0; i < fields.size(); ++i) text += (i ? separator : std::string()) + fields[i];
  return text;
}

// The folders the test makes and the fuzz names.
struct Places {
  fs::path outer;    // the root's parent
  fs::path root;     // the test's temporary root
  fs::path work;     // the engine's working directory, below the root
  fs::path inputs;   // the image files, below the root
  fs::path home;     // the engine's home, below the root
  fs::path outside;  // the decoy beside the root
};

// The seeded messages of the second fuzz. Its own rules only: none of the
// engine's but the field splitting that the commands document.
class CommandGenerator {
 public:
  explicit CommandGenerator(std::uint64_t seed, Places places) : m_rng(seed), m_places(std::move(places)) {
    const std::string root = m_places.root.string();
    const std::string work = m_places.work.string();
    const std::string files = (m_places.inputs / "files").string();
    const std::string outside = m_places.outside.string();
    m_references = {files + "/series/slice_0.tif", "../i/files/series/slice_1.tif", files + "/stack/stack.tif",
                    files + "/png/pic_0.png", files + "/cut/cut_0.tif", files + "/sld/slide.sld",
                    files + "/missing.tif", files, work + "/projects/fuzzvolume/fuzzvolume.vxg", "", "..", "/",
                    outside + "/plain", "../../outside/victim/keep.txt", work + "/escape/plain"};
    m_folders = {work + "/made", "made", files, root, "..", work + "/../w/made", work + "/projects", outside,
                 work + "/../../outside", "../../outside", work + "/escape", "/", m_places.outer.string(),
                 "/nonexistent-voxmira-fuzz", m_places.home.string(), work + "/escape/victim", "", work};
    m_readable = {files + "/series/slice_0.tif", "../i/files/series/slice_1.tif", files + "/stack/stack.tif",
                  files + "/cut/cut_0.tif"};
    m_insideFolders = {work + "/made", "made", files, root, "..", work + "/../w/made", work + "/projects"};
    m_names = {"plain", "link", "root", "w", "h", "i", "outside", "projects", "made", "..", ".", "", "a/b",
               "../victim", "made1/..", "x\\y", std::string(300, 'n'), "made1\r", "keep.txt", "escape"};
    m_names.insert(m_names.end(), k_madeNames.begin(), k_madeNames.end());
    m_tokens = {"0", "1", "4", "5", "12", "200", "201", "-1", "+7", "1.5", "1e309", "nan", "99999999999",
                "2147483648", "18446744073709551616", "000000000000000000012", "..", ".", "/", "//", ",", ",,",
                "\\", "%", "%2F", "&x=y", "?", "#", "\xff\xfe", "\xc3\xa9", k_presentation, "room01", "DNE",
                "made1", work + "/made", outside, files + "/series/slice_0.tif", "../../outside",
                work + "/../../outside/victim"};
  }

  std::string Next() {
    const std::uint32_t id = k_commandIds[Below(sizeof k_commandIds / sizeof k_commandIds[0])];
    std::string payload = Payload(id);
    if (id == 1) Guard(payload);
    return IdBytes(id) + payload;
  }
  int Creations() const { return m_creations; }

 private:
  std::uint64_t Below(std::uint64_t n) { return std::uniform_int_distribution<std::uint64_t>(0, n - 1)(m_rng); }
  const std::string& Pick(const std::vector<std::string>& list) { return list[Below(list.size())]; }

  std::string Payload(std::uint32_t id) {
    const std::uint64_t r = Below(100);
    if (r < 4) return {};  // the id alone
    if (r < 10) return RandomBytes(1 + Below(64));
    if (r < 14) {
      // A NUL inside the text.
      std::string text = Text(1 + Below(40));
      text.insert(Below(text.size() + 1), 1, '\0');
      return text + '\0';
    }
    if (r < 20) return Long(id) + '\0';
    if (r < 32) return Tokens(1 + Below(8)) + '\0';
    return Structured(id) + '\0';
  }

  std::string RandomBytes(std::size_t count) {
    std::string bytes(count, '\0');
    for (char& c : bytes) c = static_cast<char>(Below(256));
    return bytes;
  }

  std::string Text(std::size_t count) {
    static const std::string alphabet =
        "abcdefghijklmnopqrstuvwxyz0123456789\t\t\t    //,,..--\xff\x80\r\n";
    std::string text;
    for (std::size_t i = 0; i < count; ++i) text += alphabet[Below(alphabet.size())];
    return text;
  }

  std::string Separator() {
    static const char* separators[] = {"\t", " ", "  ", "\t\t", "/", ",", "", " \t"};
    return separators[Below(sizeof separators / sizeof separators[0])];
  }

  std::string Tokens(std::size_t count) {
    std::string text;
    for (std::size_t i = 0; i < count; ++i) text += (i ? Separator() : std::string()) + Pick(m_tokens);
    return text;
  }

  // 1 KiB to 60 KiB: a structured text grown to that size, or plain text.
  std::string Long(std::uint32_t id) {
    const std::size_t size = 1024 + Below(59 * 1024);
    if (Below(2) == 0) return Text(size);
    std::string text = Structured(id);
    while (text.size() < size) text += Separator() + Structured(id);
    text.resize(size);
    return text;
  }

  std::string Structured(std::uint32_t id) {
    switch (id) {
      case 1: return Creation();
      case 5: {
        static const char* names[] = {"talk", "talk\tmore", " ", " \tx", "talk.vxp", "Talk", "../talk",
                                      "",     "talk ",      "\ttalk", "presentation/talk"};
        return names[Below(sizeof names / sizeof names[0])];
      }
      case 12: {
        static const char* names[] = {"talk", "talk\t", " ", "", "Talk", "talk.vxp", "../talk", "talk "};
        return names[Below(sizeof names / sizeof names[0])];
      }
      case 6: {
        static const char* codes[] = {"room01",  "room02", "DNE",      " ",         "",        "room01\tx",
                                      "room01 ", " room01", "\troom01", "../room01", "room02\t ", "abc999"};
        return codes[Below(sizeof codes / sizeof codes[0])];
      }
      case 9: {
        static const char* words[] = {"tok secret", "tok secret admin", "tok", "", " ", "  tok   secret  admin  ",
                                      "tok secret admin extra", "tok\tsecret", "tok  secret\tadmin"};
        return words[Below(sizeof words / sizeof words[0])];
      }
      case 13: {
        static const char* words[] = {"200 4",  "12 5",          "0 1",  "1 1",          " 12 4", "99999999999 2",
                                      "12 x",   "2147483648 1",  "12 1 1", "201 1",      "12 2",  "1 4",
                                      "12\t4", "-0 1",          "12 ",  "12  1"};
        return words[Below(sizeof words / sizeof words[0])];
      }
      case 14: {
        static const char* fields[] = {"admin/file.png", "a/b/c", "/",     " ",       "noslash", "../../x/../y",
                                       "a%2F/b&c=d",     "a/",    "/b",    "admin/..", "admin/../../etc/passwd",
                                       "a b/c d",        "\xff/\xfe", "admin/s.png\tmore"};
        return fields[Below(sizeof fields / sizeof fields[0])];
      }
      default: return Tokens(1 + Below(4));
    }
  }

  // Five tab fields mostly, fewer or more at times, from the pools.
  std::string Creation() {
    static const char* depths[] = {"8", "08", "8 ", "16", "", "99999999999", "\xff"};
    static const char* sizes[] = {"",         "1,,2,,3",  "1,2,3",   "1,2", "a,b,c",  "1e39,1,1",
                                  "-1,0,1",   "nan,1,1",  "1,2,3,4", "99999999999999999999,1,1",
                                  ",,,",      "1.5, 2 ,3"};
    std::vector<std::string> fields = {Pick(m_references), Pick(m_folders), Pick(m_names),
                                       depths[Below(sizeof depths / sizeof depths[0])],
                                       sizes[Below(sizeof sizes / sizeof sizes[0])]};
    if (Below(100) < 30) {
      // One that can make a project (while the creations last).
      fields[0] = Pick(m_readable);
      fields[1] = Pick(m_insideFolders);
      fields[2] = *std::next(k_madeNames.begin(), static_cast<std::ptrdiff_t>(Below(k_madeNames.size())));
    }
    const std::uint64_t r = Below(100);
    if (r < 10) fields.resize(Below(5));
    else if (r < 18) fields.push_back(Tokens(1 + Below(2)));
    if (!fields.empty() && Below(100) < 10) fields[0] = Text(1 + Below(30));
    static const char* separators[] = {"\t", "\t", "\t", "\t\t", " \t"};
    return Join(fields, separators[Below(sizeof separators / sizeof separators[0])]);
  }

  // Below the root (but not in the home), through no link that leads out.
  bool Inside(const std::string& folder) const {
    const fs::path given(folder);
    const fs::path resolved = fs::weakly_canonical(given.is_absolute() ? given : m_places.work / given);
    const fs::path root = fs::weakly_canonical(m_places.root);
    const fs::path home = fs::weakly_canonical(m_places.home);
    auto below = [](const fs::path& path, const fs::path& base) {
      const auto [b, p] = std::mismatch(base.begin(), base.end(), path.begin(), path.end());
      return b == base.end();
    };
    return below(resolved, root) && !below(resolved, home);
  }

  // The folder the command would remove or make: `name` below `folder`
  // (relative to the working directory).
  fs::path Target(const std::string& folder, const std::string& name) const {
    const fs::path given(folder);
    return (given.is_absolute() ? given : m_places.work / given) / name;
  }

  // A creation names nothing that exists outside the test's folders (were
  // the command to remove what it must not, it would remove only what the
  // test made). A creation whose text names a file that exists goes ahead
  // only with a folder inside the root and a name of the fuzz's own, and
  // only k_creations times; otherwise it names a file that is not there.
  void Guard(std::string& payload) {
    if (payload.empty()) return;
    const std::string text = payload.substr(0, payload.size() - 1);
    if (text.find('\0') != std::string::npos) return;
    std::vector<std::string> fields = Fields(text, '\t');
    if (fields.size() < 3) return;
    std::error_code error;
    const fs::path target = fs::weakly_canonical(Target(fields[1], fields[2]), error);
    const fs::path outer = fs::weakly_canonical(m_places.outer);
    if (std::mismatch(outer.begin(), outer.end(), target.begin(), target.end()).first != outer.end() &&
        fs::exists(fs::symlink_status(Target(fields[1], fields[2]), error))) {
      fields[2] = "nonexistent-voxmira-fuzz";
      payload = Join(fields, "\t") + payload.back();
    }
    if (fields.size() < 5) return;
    const fs::path reference(fields[0]);
    if (!fs::is_regular_file(reference.is_absolute() ? reference : m_places.work / reference, error)) return;
    if (Inside(fields[1]) && k_madeNames.count(fields[2]) != 0 && m_creations < k_creations) {
      ++m_creations;
      return;
    }
    fields[0] = (m_places.inputs / "files" / "missing.tif").string();
    payload = Join(fields, "\t") + payload.back();
  }

  std::mt19937_64 m_rng;
  Places m_places;
  std::vector<std::string> m_references;
  std::vector<std::string> m_folders;
  std::vector<std::string> m_names;
  std::vector<std::string> m_tokens;
  std::vector<std::string> m_readable;
  std::vector<std::string> m_insideFolders;
  int m_creations = 0;
};

// The lines each command of the second fuzz can say (their beginnings), and
// the refusals of a message whose text cannot be read.
bool IsALineOf(std::uint32_t id, const std::string& line) {
  static const std::map<std::uint32_t, std::vector<std::string>> lines = {
      {1,
       {"Project creation needs five tab-separated fields; field ", "Could not create project ", "The file at ",
        "The format of the specified files is not yet supported for project creation.", "A slice of the series of ",
        "Could not read ", "Found ", "Marked for downsampling to 8-bit.", "Creating project: ",
        "Finished creating project.", "Added project ", "Voxel size set to (",
        "Voxel size was not applied; not enough comma-separated dimensions were found.", "The new project "}},
      {5, {"No presentation named ", "The current presentation is stopped.", "Started playing presentation ",
           "Failed to play "}},
      {6, {"Could not find a server with access code: ",
           "This version of Voxmira is not compatible with the selected server.",
           "Disconnecting from multiplayer server.", "Connecting to the selected server."}},
      {9, {"Authentication has failed.", "Authentication has succeeded."}},
      {10, {"Voxmira is shutting down."}},
      {12, {"No presentation named ", "Failed to record ", "Finished recording presentation: "}},
      {13, {"veZudo finished.", "Invalid argument for running veZudo; arguments must be positive integers.",
            "Channel diameter must be between 1 and 200.", "Channel number must be between 1 and 4.",
            "Project must be open to run veZudo.", "Project does not contain specified channel."}},
      {14, {"Invalid argument for setting TV slide.", "Could not open file.", "Could not read file.", "Set TV slide."}},
  };
  const std::string command = "Command " + std::to_string(id) + " ";
  if (line.rfind(command + "needs a text ended by a NUL byte", 0) == 0) return true;
  if (line.rfind("The text of command " + std::to_string(id) + " holds a NUL byte at position ", 0) == 0) return true;
  const auto found = lines.find(id);
  if (found == lines.end()) return false;
  for (const std::string& start : found->second) {
    if (line.rfind(start, 0) == 0) return true;
  }
  return false;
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

// Every entry below `outer` but the root and what it holds: its kind, its
// bytes or where it links to, and its modification time (a link's own).
// Nothing is followed, so a link left dangling is seen, not thrown at.
std::map<std::string, std::string> BesideTheRoot(const fs::path& outer) {
  std::map<std::string, std::string> listing;
  const auto note = [&listing, &outer](const fs::path& path) {
    std::error_code error;
    const fs::file_status status = fs::symlink_status(path, error);
    std::string what;
    if (fs::is_symlink(status)) what = "link to " + fs::read_symlink(path, error).string();
    else if (fs::is_directory(status)) what = "dir";
    else if (fs::is_regular_file(status)) what = "file " + TestSupport::LowerHex(TestSupport::ReadFileBytes(path));
    else what = "other";
    struct stat info{};
    if (lstat(path.c_str(), &info) == 0) {
      what += " " + std::to_string(info.st_mtim.tv_sec) + "." + std::to_string(info.st_mtim.tv_nsec);
    }
    // Lexically: a link's key is its own path, not where it leads.
    listing[path.lexically_relative(outer).string()] = what;
  };
  note(outer);
  for (auto it = fs::recursive_directory_iterator(outer); it != fs::recursive_directory_iterator(); ++it) {
    if (it.depth() == 0 && it->path().filename() == "root") {
      it.disable_recursion_pending();
      continue;
    }
    note(it->path());
  }
  return listing;
}

std::string ListingDifferences(const std::map<std::string, std::string>& before,
                               const std::map<std::string, std::string>& after) {
  std::string text;
  for (const auto& [path, what] : after) {
    const auto found = before.find(path);
    if (found == before.end()) text += "  added " + path + "\n";
    else if (found->second != what) text += "  changed " + path + "\n";
  }
  for (const auto& [path, what] : before) {
    if (after.count(path) == 0) text += "  removed " + path + "\n";
  }
  return text;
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

// The user's configuration below the home.
const fs::path k_configInHome = fs::path(".local") / "share" / "Voxmira" / "config.xml";

// The metadata store's folder name of project `name`: ".<name>_meta", or
// ".<name>_<16 hex digits>_meta".
bool IsMetadataFolderOf(const std::string& folder, const std::string& name) {
  const std::string head = "." + name + "_";
  if (folder.size() < head.size() + 4 || folder.compare(0, head.size(), head) != 0) return false;
  if (folder.compare(folder.size() - 4, 4, "meta") != 0) return false;
  const std::string middle = folder.substr(head.size(), folder.size() - head.size() - 4);
  if (middle.empty()) return true;
  return middle.size() == 17 && middle.back() == '_' &&
         middle.find_first_not_of("0123456789abcdef") == middle.size() - 1;
}

// What the engine writes in the home while it serves, as found in
// `states`: the metadata stores of the projects named (which come and
// go), the volume library's index, the usage file (saved as the frames
// pass), and the user's configuration (the cell search stores its cell
// size there; the rest of it is compared on its own).
std::vector<fs::path> TheEnginesOwn(const std::vector<const TestSupport::FolderState*>& states,
                                    const fs::path& home, const fs::path& libraryFile,
                                    const std::set<std::string>& projects = {k_projectName}) {
  std::vector<fs::path> own = {fs::relative(libraryFile, home), k_configInHome,
                               fs::relative(UsageReporter::FilePath(), home)};
  for (const TestSupport::FolderState* state : states) {
    for (const auto& [path, entry] : *state) {
      const std::string folder = fs::path(path).filename().string();
      for (const std::string& name : projects) {
        if (IsMetadataFolderOf(folder, name)) own.emplace_back(path);
      }
    }
  }
  return own;
}

// A configuration document's variables: "<type> <value>" by name.
std::map<std::string, std::string> ConfigVariables(const std::string& text) {
  static const std::regex element("<(\\w+) name=\"([^\"]*)\" value=\"([^\"]*)\"");
  std::map<std::string, std::string> variables;
  for (auto it = std::sregex_iterator(text.begin(), text.end(), element); it != std::sregex_iterator(); ++it) {
    variables[(*it)[2]] = (*it)[1].str() + " " + (*it)[3].str();
  }
  return variables;
}

// How the saved configuration changed beyond what serving may change: the
// cell size (which the cell search stores) and variables first read since
// (a getter that misses one loads its default, and the next save writes it
// with the rest). Empty when nothing else changed.
std::string ConfigDrift(const std::string& before, const std::string& after) {
  const std::map<std::string, std::string> was = ConfigVariables(before);
  const std::map<std::string, std::string> is = ConfigVariables(after);
  const std::map<std::string, std::string> defaults = ConfigVariables(TestSupport::ReadFileBytes(
      fs::path(VOXMIRA_TEST_SCRIPTS_DIR) / ".." / ".." / ".." / "resources" / "DefaultVarConfig.xml"));
  std::string drift;
  if (was.empty() || defaults.empty()) drift += "  no variables read\n";
  for (const auto& [name, value] : is) {
    if (name == "veZudoCellSize") continue;
    const auto earlier = was.find(name);
    if (earlier != was.end()) {
      if (earlier->second != value) drift += "  " + name + ": " + earlier->second + " -> " + value + "\n";
    } else {
      const auto fallback = defaults.find(name);
      if (fallback == defaults.end() || fallback->second != value) drift += "  new " + name + ": " + value + "\n";
    }
  }
  for (const auto& [name, value] : was) {
    if (is.count(name) == 0) drift += "  lost " + name + "\n";
  }
  return drift;
}

// A message of the play command whose name is the single blank that only
// stops: with nothing playing there is nothing to say.
bool MaySayNothing(const std::string& message) {
  if (message.size() < 5 || IdOf(message) != 5) return false;
  const std::string text = message.substr(4, message.size() - 5);
  return text.find('\0') == std::string::npos && text.substr(0, text.find('\t')) == " ";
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

// A folder below the test's temporary root, made with the fixture.
class Folder {
 public:
  explicit Folder(fs::path path) : m_path(std::move(path)) { fs::create_directories(m_path); }
  const fs::path& Path() const { return m_path; }
  fs::path operator/(const std::string& name) const { return m_path / name; }

 private:
  fs::path m_path;
};

// A port of this machine that nobody listens on: bound and let go. A
// request to it is refused at once.
int ClosedPort() {
  const int fd = socket(AF_INET, SOCK_STREAM, 0);
  if (fd < 0) return 0;
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  int port = 0;
  if (bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
      getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) == 0) {
    port = ntohs(address.sin_port);
  }
  close(fd);
  return port;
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
    // The slide command's requests fail at once instead of waiting for a
    // name or a server that is not there.
    const int port = ClosedPort();
    ASSERT_GT(port, 0);
    m_settings.SetString("cloudSiteAddress", "http://127.0.0.1:" + std::to_string(port));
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
    // What a frame hook holds may reach into the Core: it goes first.
    m_everyFrame = nullptr;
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
    const auto giveUp = std::chrono::steady_clock::now() + m_runBound;
    // Since when no project is open, and when the test last asked for one
    // (the epoch: not).
    std::chrono::steady_clock::time_point closedSince{};
    std::chrono::steady_clock::time_point reopened{};
    auto nextDraw = std::chrono::steady_clock::now();
    while (!peer.Exited()) {
      if (std::chrono::steady_clock::now() > giveUp) {
        ADD_FAILURE() << "the peer had not ended after " << m_runBound.count() << " s of frames; it printed:\n"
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
      if (m_everyFrame) m_everyFrame(m_frames);
      m_app.Update(1.0f / 60.0f);
      if (std::chrono::steady_clock::now() >= nextDraw) {
        m_app.DrawAll();
        ++m_drawn;
        nextDraw = std::chrono::steady_clock::now() + k_drawEvery;
      }
      m_app.EndFrameStep();
      // The frame's GPU work is done before the next begins, as a swap would
      // have it: every update clears the room's display, and frames that
      // never wait let those clears pile up on the software rasteriser until
      // a draw or an upload waits out the whole backlog.
      glFinish();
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
  // Every caller asks right after another peer left: a pipe that left is
  // removed on nng's own thread, and a peer that connects in that moment is
  // refused by the pair's one-peer rule (closed before any answer); it
  // connects again, as a client does, within the run's bound.
  void ExpectServed(const std::string& message, const std::string& line) {
    const auto giveUp = std::chrono::steady_clock::now() + m_runBound;
    std::unique_ptr<PeerProcess> peer;
    int exitCode = 0;
    for (;;) {
      peer = StartPeer({message});
      ASSERT_TRUE(peer->Spawned());
      exitCode = Drive(*peer, std::string());
      const bool refusedUnanswered = exitCode == 5 && peer->Count("reply") + peer->Count("end") == 0;
      if (!refusedUnanswered || std::chrono::steady_clock::now() >= giveUp) break;
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    ASSERT_EQ(exitCode, 0) << peer->Output();
    const std::vector<Answer> answers = peer->Answers();
    ASSERT_EQ(answers.size(), 1u) << peer->Output();
    EXPECT_EQ(answers[0].lines, std::vector<std::string>{line});
    EXPECT_TRUE(answers[0].ended);
  }

  // The test's temporary root and, beside it, a decoy of what the
  // commands must not reach; below the root the home, the working
  // directory and the inputs. The paths stay short: the socket's must fit
  // a Unix socket address.
  TestSupport::TempDir m_outer;
  const fs::path m_root = m_outer / "root";
  const fs::path m_outside = m_outer / "outside";
  Folder m_home{m_root / "h"};
  Folder m_work{m_root / "w"};
  Folder m_inputs{m_root / "i"};
  std::chrono::seconds m_runBound = k_runBound;
  // Called before each frame of Drive with the frames run so far.
  std::function<void(int)> m_everyFrame;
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
    // Every command says something but a play that only stops nothing,
    // each reply one line and its NUL (a C client reads it as a string).
    if (!MaySayNothing(messages[i])) {
      EXPECT_FALSE(answer.lines.empty());
    }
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
  ASSERT_EQ(homeBefore.count(k_configInHome.string()), 1u);
  ASSERT_EQ(homeAfter.count(k_configInHome.string()), 1u);
  EXPECT_EQ(ConfigDrift(homeBefore.at(k_configInHome.string()).first, homeAfter.at(k_configInHome.string()).first), "");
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

// The second fuzz, on the commands of the second server issue, with every
// folder below one root and a decoy beside it: the peer's answers, then
// what changed on disk.
TEST_F(IpcFuzz, MoreCommands) {
  // The image files, the decoy beside the root (a folder that holds no
  // project of its name, a plain file, a link) and a link from the work
  // folder out to it.
  const fs::path files = m_inputs / "files";
  std::string output;
  const std::string script = std::string(VOXMIRA_TEST_SCRIPTS_DIR) + "/fuzz_inputs.py";
  ASSERT_EQ(TestSupport::RunCommand(std::string(VOXMIRA_PYTHON) + " " + TestSupport::ShellQuote(script) + " " +
                                        TestSupport::ShellQuote(files.string()) + " 2>&1",
                                    &output),
            0)
      << output;
  fs::create_directories(m_outside / "victim");
  TestSupport::WriteFileBytes(m_outside / "victim" / "keep.txt", "kept");
  TestSupport::WriteFileBytes(m_outside / "plain", "plain");
  fs::create_directory_symlink(m_outside / "victim", m_outside / "link");
  fs::create_directory_symlink(m_outside, m_work / "escape");
  fs::create_directories(m_work / "made");

  const std::string vxg = WriteProject();
  ASSERT_NE(OpenAndSettle(vxg, [](VoxelProject&) { return true; }), nullptr);
  PresentationFile::Narration narration;
  narration.narrationName = "scene";
  ASSERT_FALSE(m_core->GetPresentationLibrary()
                   ->CreatePresentationFile(k_presentation, "", "", 1, {}, {},
                                            {PresentationFile::PresentationItemType::NarrationItem}, {narration}, {})
                   .empty());
  // Recordings begin at once and end a few frames later, with the
  // presentation's narration that "starts" without playing; a play is
  // refused in one frame of five (a message's work spans many frames).
  PresentationManager* presentations = m_core->GetPresentationManager();
  ConfigManager::SetStringVariable("videoCaptureMode", "Flat");
  ConfigManager::SetIntVariable("videoCaptureResolution", 90);
  auto starts = std::make_shared<ScriptedNarrationStarts>(presentations);
  m_everyFrame = [starts](int frame) { starts->answer = frame % 5 != 0; };
  // The server app knows one room of this build's hash and one of another;
  // the backend accepts the token "tok" with the id "secret" only.
  TestSupport::LoginBackend backend(false);
  ASSERT_TRUE(backend.Started());
  WebUtils::Service::GetInstance().Init(3, WebUtils::ConnectionSettings(5, 20));
  TestSupport::SettingsScope settings;
  settings.SetString(UserAuthenticator::k_backendSetting, backend.Origin());
  settings.SetString(ServerSecretaryRelay::k_addressSetting, backend.Origin());
  const std::string room = R"({"instance_id":"one","public_ip":"127.0.0.1","region":"eu","usercount":1,"proc_hash":")";
  backend.SetRules({{"/serverApp/findPrivateInstance/room01/", 200, "application/json",
                     room + StateProcessorRegister::GetProcessorHash() + "\"}"},
                    {"/serverApp/findPrivateInstance/room02/", 200, "application/json", room + "another build\"}"},
                    {"/serverApp/", 404, "text/plain", ""},
                    {"/loginWithToken/tok/secret/", 200, "application/json", R"({"user_token":"t"})"},
                    {"/loginWithToken/", 200, "application/json", R"({"user_token":""})"}});

  CommandGenerator generator(k_commandSeed,
                             Places{m_outer.Path(), m_root, m_work.Path(), m_inputs.Path(), m_home.Path(), m_outside});
  std::vector<std::string> messages;
  for (std::size_t i = 0; i < k_commandMessages; ++i) messages.push_back(generator.Next());
  std::map<std::uint32_t, int> ids;
  std::size_t largest = 0;
  for (const std::string& message : messages) {
    ASSERT_GE(message.size(), 4u);
    ++ids[IdOf(message)];
    largest = std::max(largest, message.size());
  }
  EXPECT_LE(largest, k_largestMessage);
  for (const std::uint32_t id : k_commandIds) EXPECT_GT(ids[id], 50) << "few messages of id " << id;
  EXPECT_GT(generator.Creations(), 0);

  const std::map<std::string, std::string> besideBefore = BesideTheRoot(m_outer.Path());
  const TestSupport::FolderState homeBefore = TestSupport::ReadFolderState(m_home.Path());
  std::set<std::string> libraryBefore;
  for (const VolumeLibrary::LibraryEntry& entry : m_core->GetVolumeLibrary()->GetLibraryEntries())
    libraryBefore.insert(entry.path);
  const std::size_t closesBefore = m_closeCallback.calls.size();

  const std::unique_ptr<PeerProcess> peer = StartPeer(messages);
  ASSERT_TRUE(peer->Spawned());
  const auto began = std::chrono::steady_clock::now();
  const int exitCode = Drive(*peer, vxg);
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - began).count();
  ASSERT_EQ(exitCode, 0) << "the peer's last words:\n"
                         << peer->Output().substr(peer->Output().size() > 4000 ? peer->Output().size() - 4000 : 0);
  std::printf("%zu messages answered in %.1f s, %d frames (%d drawn); the project was opened again %d times; "
              "%d may create a project\n",
              messages.size(), seconds, m_frames, m_drawn, m_reopenings, generator.Creations());

  const std::vector<Answer> answers = peer->Answers();
  ASSERT_EQ(answers.size(), messages.size());
  std::map<std::string, int> kinds;  // replies by their first words
  std::set<std::string> said;
  std::size_t shutdowns = 0;
  for (std::size_t i = 0; i < messages.size(); ++i) {
    const std::string& message = messages[i];
    const Answer& answer = answers[i];
    SCOPED_TRACE("message " + std::to_string(i) + " of id " + std::to_string(IdOf(message)) + ": " +
                 TestSupport::LowerHex(message.substr(0, 160)));
    EXPECT_TRUE(answer.ended);
    EXPECT_TRUE(answer.faults.empty()) << answer.faults.front();
    if (!MaySayNothing(message)) {
      EXPECT_FALSE(answer.lines.empty());
    }
    for (const std::string& line : answer.lines) {
      EXPECT_TRUE(IsALineOf(IdOf(message), line)) << "not a line of its command: " << line;
      said.insert(line);
      shutdowns += line == "Voxmira is shutting down.";
      std::size_t cut = 0;
      for (int word = 0; word < 3 && cut != std::string::npos; ++word) cut = line.find(' ', cut + 1);
      ++kinds[line.substr(0, cut)];
    }
  }
  for (const auto& [kind, count] : kinds) std::printf("  %5d  %s ...\n", count, kind.c_str());
  // The fuzz reached each command's work, not only its refusals.
  for (const char* line : {"Finished creating project.", "veZudo finished.", "Connecting to the selected server.",
                           "Disconnecting from multiplayer server.", "Finished recording presentation: talk.",
                           "Started playing presentation talk", "Could not open file.", "Authentication has failed.",
                           "Authentication has succeeded."}) {
    EXPECT_EQ(said.count(line), 1u) << "nobody was answered \"" << line << "\"";
  }
  // The host's close callback ran once for each shutdown answered.
  EXPECT_GT(shutdowns, 0u);
  EXPECT_EQ(m_closeCallback.calls.size() - closesBefore, shutdowns);

  // Nothing changed beside the root.
  const std::map<std::string, std::string> besideAfter = BesideTheRoot(m_outer.Path());
  EXPECT_TRUE(besideAfter == besideBefore)
      << "the fuzz changed what lies beside its root:\n" << ListingDifferences(besideBefore, besideAfter);
  // In the home only what the engine keeps there.
  const TestSupport::FolderState homeAfter = TestSupport::ReadFolderState(m_home.Path());
  std::set<std::string> projects = k_madeNames;
  projects.insert(k_projectName);
  std::vector<fs::path> own =
      TheEnginesOwn({&homeBefore, &homeAfter}, m_home.Path(), m_core->GetVolumeLibrary()->GetFilePath(), projects);
  // The recordings' videos, each named after the presentation (their
  // folders go with them).
  const fs::path videos = fs::relative(VF::FileSystem::GetAbsolutePath(VF::Path(), VF::Location::UserVideos), m_home.Path());
  static const std::regex videoName(k_presentation + "[0-9]*\\.mp4");
  int recorded = 0;
  for (const auto& [path, entry] : homeAfter) {
    const fs::path relative(path);
    if (relative.parent_path() == videos && std::regex_match(relative.filename().string(), videoName)) {
      own.emplace_back(relative);
      ++recorded;
    }
  }
  EXPECT_GT(recorded, 0) << "no recording wrote its video";
  const TestSupport::FolderState homeRestBefore = Without(homeBefore, own);
  const TestSupport::FolderState homeRestAfter = Without(homeAfter, own);
  EXPECT_TRUE(homeRestAfter == homeRestBefore)
      << "the fuzz changed the home folder:\n" << Differences(homeRestBefore, homeRestAfter);
  EXPECT_GT(homeRestBefore.size(), 3u);
  ASSERT_EQ(homeBefore.count(k_configInHome.string()), 1u);
  ASSERT_EQ(homeAfter.count(k_configInHome.string()), 1u);
  EXPECT_EQ(ConfigDrift(homeBefore.at(k_configInHome.string()).first, homeAfter.at(k_configInHome.string()).first), "");
  // What must stay below the root stayed; each project made lies below it,
  // outside the home.
  for (const fs::path& kept : {fs::path(vxg), m_home.Path(), m_work.Path(), files / "series" / "slice_0.tif"}) {
    EXPECT_TRUE(fs::exists(kept)) << kept << " is gone";
  }
  const fs::path root = fs::weakly_canonical(m_root);
  const fs::path home = fs::weakly_canonical(m_home.Path());
  int made = 0;
  for (const VolumeLibrary::LibraryEntry& entry : m_core->GetVolumeLibrary()->GetLibraryEntries()) {
    if (libraryBefore.count(entry.path) != 0) continue;
    ++made;
    const fs::path path = fs::weakly_canonical(entry.path);
    const auto r = std::mismatch(root.begin(), root.end(), path.begin(), path.end()).first;
    const auto h = std::mismatch(home.begin(), home.end(), path.begin(), path.end()).first;
    EXPECT_TRUE(r == root.end() && h != home.end()) << "a project was made at " << entry.path;
  }
  EXPECT_GT(made, 0);

  // The engine serves on.
  m_everyFrame = nullptr;
  ExpectServed(IdBytes(7) + std::string("x\0", 2), "Invalid argument for shooting confetti.");
}

// nng's receive limit stays at 1 MiB: a message of that size is served, one
// byte more closes that peer's pipe unanswered, and the next peer is served.
TEST_F(IpcFuzz, SizeLimit) {
  const std::size_t limit = NNGListener::k_maxMessageSize;
  ASSERT_EQ(limit, 1u << 20);
  std::string atLimit = IdBytes(13) + std::string(limit - 5, 'a') + '\0';
  ExpectServed(atLimit, "Invalid argument for running veZudo; arguments must be positive integers.");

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

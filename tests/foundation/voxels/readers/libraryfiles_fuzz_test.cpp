// A capped fuzz round over the PNG, TIFF, CZI and HDF5 (TCF and Imaris)
// readers: from the sound files of the fixture scripts, 300 variants from a
// fixed seed (bytes changed, 32-bit fields set to 0, 1, 0x7FFFFFFF or
// 0xFFFFFFFF, cuts, bytes inserted), each opened and read plane by plane in
// a child process of its own, with its address space bounded to what the
// process maps plus 2 GiB and its time to 20 s. The rule: no child ends on
// a signal (a crash, the time bound, or a sanitizer's report, which aborts)
// and none is out of memory; refusing a variant or reading it are both
// allowed. A failing variant is copied to a folder the report names.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <exception>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "foundation/voxels/readers/hdf5/hdf5reader.h"
#include "foundation/voxels/readers/readeropening.h"
#include "foundation/voxels/readers/tcf/tcfreader.h"
#include "platform/messagebox.h"
#include "scriptfixturefolder.h"
#include "support/testfiles.h"

namespace {

constexpr int k_cases = 300;
constexpr unsigned k_timeLimitSeconds = 20;
constexpr unsigned long long k_headroom = 2ull << 30;

enum class Kind { PNG, TIFF, CZI, TCF, IMS };

struct Seed {
  std::string path;
  Kind kind;
};

std::string Extension(Kind kind) {
  switch (kind) {
    case Kind::PNG: return ".png";
    case Kind::TIFF: return ".tif";
    case Kind::CZI: return ".czi";
    case Kind::TCF: return ".tcf";
    case Kind::IMS: return ".ims";
  }
  return "";
}

std::string ReadBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

std::string Mutate(std::string bytes, std::mt19937& random) {
  if (bytes.empty()) return bytes;
  std::uniform_int_distribution<std::size_t> at(0, bytes.size() - 1);
  switch (random() % 4) {
    case 0:
      for (unsigned n = 1 + random() % 3; n > 0; --n) bytes[at(random)] = static_cast<char>(random());
      break;
    case 1: {
      static const std::uint32_t k_values[] = {0u, 1u, 0x7FFFFFFFu, 0xFFFFFFFFu};
      const std::size_t where = at(random) & ~std::size_t{3};
      const std::uint32_t value = k_values[random() % 4];
      for (std::size_t i = 0; i < 4 && where + i < bytes.size(); ++i) {
        bytes[where + i] = static_cast<char>(value >> (8 * i));
      }
      break;
    }
    case 2: bytes.resize(at(random)); break;
    default: bytes.insert(at(random), std::string(1 + random() % 64, static_cast<char>(random()))); break;
  }
  return bytes;
}

// The child: opens the file as its reader does, reads each plane of the
// first frame, and ends with _exit.
[[noreturn]] void ReadInChild(const std::string& path, Kind kind) {
  const int null = open("/dev/null", O_WRONLY);
  if (null >= 0) {
    dup2(null, STDOUT_FILENO);
    dup2(null, STDERR_FILENO);
  }
  Platform::SetMessageBoxHandler([](const Platform::MessageBoxRequest& request) {
    return request.buttons.empty() ? Platform::k_answerOk : request.buttons.back().id;
  });
  try {
    DataProvider provider = kind == Kind::PNG    ? OpenPNGs({path})
                            : kind == Kind::TIFF ? OpenTIFF(path)
                            : kind == Kind::CZI  ? OpenCZI(path)
                            : kind == Kind::TCF  ? OpenTCF(path)
                                                 : OpenHDF5(path);
    const glm::ivec3 size = provider.Valid() ? provider.GetSize() : glm::ivec3(0);
    for (int z = 0; z < size.z && z < 64 && size.x > 0 && size.y > 0; ++z) {
      provider.ReadBlock(glm::ivec3(0, 0, z), glm::ivec3(size.x, size.y, 1), 0);
    }
  } catch (const std::exception&) {
    _exit(1);
  }
  _exit(0);
}

rlim_t AddressSpaceNow() {
  std::FILE* statm = std::fopen("/proc/self/statm", "r");
  unsigned long long pages = 0;
  if (statm != nullptr) {
    if (std::fscanf(statm, "%llu", &pages) != 1) pages = 0;
    std::fclose(statm);
  }
  return static_cast<rlim_t>(pages * static_cast<unsigned long long>(sysconf(_SC_PAGESIZE)));
}

struct PNGAndTIFF {
  static constexpr const char* name = "library_warning_fixtures.py";
};
struct CZIFiles {
  static constexpr const char* name = "czi_fixtures.py";
};
struct HDF5Files {
  static constexpr const char* name = "hdf5_found_damage.py";
};

TEST(LibraryFilesFuzz, NoVariantCrashesHangsOrRunsOutOfMemory) {
  ScriptFixtureFolder pictures(PNGAndTIFF::name);
  ScriptFixtureFolder czi(CZIFiles::name);
  ScriptFixtureFolder hdf5(HDF5Files::name);
  ASSERT_TRUE(pictures.Ready() && czi.Ready() && hdf5.Ready());
  std::vector<Seed> seeds = {{pictures.Path("png_sound.png"), Kind::PNG},
                             {pictures.Path("tiff_sound.tif"), Kind::TIFF}};
  for (const Json::Value& entry : czi.Manifest()["fuzz"]) {
    seeds.push_back({czi.Path(entry["file"].asString()), Kind::CZI});
  }
  for (const Json::Value& path : hdf5.Manifest()["healthy"]) {
    const std::string text = path.asString();
    seeds.push_back({text, text.size() > 4 && text.substr(text.size() - 4) == ".tcf" ? Kind::TCF : Kind::IMS});
  }
  ASSERT_GE(seeds.size(), 5u);

  TestSupport::TempDir dir;
  std::mt19937 random(20270102u);
  int refused = 0;
  std::vector<std::string> failures;
  for (int i = 0; i < k_cases; ++i) {
    const Seed& seed = seeds[static_cast<std::size_t>(i) % seeds.size()];
    const std::string path = (dir.Path() / ("case_" + std::to_string(i) + Extension(seed.kind))).string();
    {
      std::ofstream out(path, std::ios::binary);
      const std::string bytes = Mutate(ReadBytes(seed.path), random);
      out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    }
    const rlim_t bound = AddressSpaceNow() + k_headroom;
    const pid_t child = fork();
    ASSERT_GE(child, 0) << std::strerror(errno);
    if (child == 0) {
      const struct rlimit limit = {bound, bound};
      setrlimit(RLIMIT_AS, &limit);
      alarm(k_timeLimitSeconds);
      ReadInChild(path, seed.kind);
    }
    int status = 0;
    while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    if (WIFSIGNALED(status)) {
      // Kept beside the temporary folders, for the report.
      const std::filesystem::path kept = std::filesystem::temp_directory_path() /
                                         ("voxmira-fuzz-failures-" + std::to_string(getpid()));
      std::filesystem::create_directories(kept);
      std::filesystem::copy_file(path, kept / std::filesystem::path(path).filename(),
                                 std::filesystem::copy_options::overwrite_existing);
      failures.push_back((kept / std::filesystem::path(path).filename()).string() + " from " + seed.path + ": " +
                         strsignal(WTERMSIG(status)));
    } else if (WEXITSTATUS(status) != 0) {
      ++refused;
    }
    std::filesystem::remove(path);
  }
  for (const std::string& failure : failures) ADD_FAILURE() << failure;
  std::printf("%d variants, %d ended with an exception, %zu on a signal\n", k_cases, refused, failures.size());
}

}  // namespace

// Cut and mutated indexes (scripts/volume_library_oracle.py cuts a fixture
// at evenly spaced lengths and mutates it with a seeded generator), each
// loaded and then saved over in a child process with time and memory
// bounds: no crash, no sanitizer report, the file untouched whenever the
// load failed, and every index that did load saved in the written form.
#include <algorithm>
#include <string>
#include <vector>

#include "support/volumelibrarysupport.h"
#include "volumelibraryfixture.h"

namespace {

using namespace VolumeLibraryTesting;

class VolumeLibraryFuzzTest : public VolumeLibraryTest {};

TEST_F(VolumeLibraryFuzzTest, CutAndMutatedIndexesLoadOrAreLeftAlone) {
  const fs::path fixture = m_dir.Path() / "rich.json";
  const fs::path inputs = m_dir.Path() / "inputs";
  const fs::path saved = m_dir.Path() / "saved";
  const fs::path errors = m_dir.Path() / "child.err";
  fs::create_directories(inputs);
  fs::create_directories(saved);
  WriteFixture("rich", fixture);
  ASSERT_EQ(Oracle("cuts " + Q(fixture) + " " + Q(inputs) + " 1000"), "ok");
  ASSERT_EQ(Oracle("mutate " + Q(fixture) + " " + Q(inputs) + " 2000 4711"), "ok");
  std::vector<fs::path> files;
  for (const auto& item : fs::directory_iterator(inputs)) files.push_back(item.path());
  std::sort(files.begin(), files.end());
  ASSERT_EQ(files.size(), 3000u);

  int loaded = 0, refused = 0, failures = 0;
  for (const fs::path& file : files) {
    if (failures >= 10) break;
    SCOPED_TRACE(file.filename().string());
    ClearLibraryFiles();
    const std::string bytes = TestSupport::ReadFileBytes(file);
    TestSupport::WriteFileBytes(Index(), bytes);
    const ForkRun child = RunForked(
        [] {
          VolumeLibrary library;
          library.ReloadLibrary();
          const bool wrote = library.SaveLibrary();
          TestSupport::PutLibraryEntry(library, "probe", "/probe.vxg", "", true);
          library.AddFolder("P");
          return wrote ? 10 : 20;
        },
        20, errors);
    const std::string err = TestSupport::ReadFileBytes(errors);
    const bool ok = child.exited && (child.code == 10 || child.code == 20) &&
                    err.find("Sanitizer") == std::string::npos && err.find("runtime error") == std::string::npos &&
                    child.maxResidentKiB < (1L << 20);
    EXPECT_TRUE(ok) << child.Describe() << ", peak " << child.maxResidentKiB << " KiB\n" << err;
    if (!ok) {
      ++failures;
      continue;
    }
    if (child.code == 20) {
      ++refused;
      const bool untouched = TestSupport::ReadFileBytes(Index()) == bytes;
      EXPECT_TRUE(untouched) << "a failed load was saved over";
      if (!untouched) ++failures;
    } else {
      ++loaded;
      fs::copy_file(Index(), saved / file.filename());
    }
  }
  EXPECT_EQ(Oracle("formdir " + Q(saved)), "ok");
  // Both roads were taken.
  EXPECT_GT(loaded, 0);
  EXPECT_GT(refused, 0);
}

}  // namespace

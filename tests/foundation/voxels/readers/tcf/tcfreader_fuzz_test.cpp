// Damaged TCF files: the h5py fixtures cut at many lengths and with bytes
// overwritten at many places must either be refused (announced, no
// provider) or open and give blocks that are whole or empty with a reason.
// Under AddressSanitizer this is where HDF5's view of a damaged file meets
// the sizes the reader believed.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "foundation/voxels/readers/readerrefusal.h"
#include "foundation/voxels/readers/tcf/tcfreader.h"
#include "platform/messagebox.h"
#include "hdf5damage.h"
#include "scriptfixturefolder.h"
#include "support/logcapture.h"
#include "support/testfiles.h"

// HDF5 keeps (and never frees) some of what it allocated while failing to
// open a damaged file: a plain H5Fopen and H5Fclose of these files leaks
// the same. Only this program allows it; the reader's own tests do not.
extern "C" __attribute__((visibility("default"), used)) const char* __lsan_default_suppressions() { return "leak:libhdf5_serial.so\n"; }

namespace {

constexpr std::size_t k_cases = 120;

void ReadWhateverOpens(const std::string& path, int& opened) {
  ReaderRefusal::Clear();
  const DataProvider provider = OpenTCF(path);
  if (!provider.Valid()) return;
  ++opened;
  IReader& reader = *provider.GetReader();
  for (int frame = 0; frame < std::min(reader.GetFrameCount(), 3); ++frame) {
    ReaderRefusal::Clear();
    const Raster block = reader.ReadBlock(glm::ivec3(0), glm::ivec3(20, 20, 5), frame);
    if (block.Valid()) {
      EXPECT_EQ(block.GetSize(), glm::ivec3(20, 20, 5));
    } else {
      EXPECT_FALSE(ReaderRefusal::Reason().empty());
    }
  }
}

TEST(TCFReaderFuzz, DamagedFilesAreRefusedOrReadSafely) {
  ScriptFixtureFolder fixtures("tcf_fixtures.py");
  ASSERT_TRUE(fixtures.Ready());
  const auto saved = Platform::SetMessageBoxHandler(
      [](const Platform::MessageBoxRequest& request) { return request.buttons.back().id; });
  TestSupport::LogCapture log;
  TestSupport::TempDir dir;
  const std::string damaged = (dir.Path() / "damaged.tcf").string();
  for (const char* name : {"ri", "fl"}) {
    SCOPED_TRACE(name);
    const std::string bytes = TestSupport::ReadFileBytes(fixtures.Manifest()["files"][name]["path"].asString());
    int opened = 0;
    HDF5Damage::ForEachDamagedCopy(bytes, damaged, k_cases, [&] { ReadWhateverOpens(damaged, opened); });
    EXPECT_GT(opened, 0);
  }
  Platform::SetMessageBoxHandler(saved);
}

}  // namespace

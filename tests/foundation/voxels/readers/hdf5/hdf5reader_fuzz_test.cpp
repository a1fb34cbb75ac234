// Damaged Imaris files: h5py fixtures cut at many lengths and with bytes
// overwritten at many places must either be refused (size 0, with a
// reason) or open and give blocks that are whole or empty with a reason,
// and spot sets, filaments, histograms and names without reading past a
// buffer. Under AddressSanitizer this is where HDF5's view of a damaged
// file meets the sizes the reader believed.
#include <gtest/gtest.h>

#include <hdf5.h>

#include <string>

#include "foundation/voxels/readers/hdf5/hdf5reader.h"
#include "foundation/voxels/readers/readerrefusal.h"
#include "platform/messagebox.h"
#include "hdf5damage.h"
#include "scriptfixturefolder.h"
#include "support/logcapture.h"
#include "support/testfiles.h"

// HDF5 keeps (and never frees) some of what it allocated while failing to
// open a damaged file. Only this program allows it; the reader's own tests
// do not.
extern "C" __attribute__((visibility("default"), used)) const char* __lsan_default_suppressions() {
  return "leak:libhdf5_serial.so\n";
}

namespace {

constexpr std::size_t k_cases = 120;

void ReadAll(HDF5Reader& reader);

void ReadWhateverOpens(const std::string& path, int& opened) {
  {
    ReaderRefusal::Clear();
    HDF5Reader reader;
    reader.OpenFile(path);
    if (reader.GetSize() == glm::ivec3(0)) {
      EXPECT_FALSE(ReaderRefusal::Reason().empty());
    } else {
      ++opened;
      ReadAll(reader);
    }
  }
  // Every handle the reader opened is closed with it.
  EXPECT_EQ(H5Fget_obj_count(H5F_OBJ_ALL, H5F_OBJ_ALL), 0);
}

void ReadAll(HDF5Reader& reader) {
  for (int level = 0; level < reader.GetResolutionLayersCount(); ++level) {
    ReaderRefusal::Clear();
    const Raster block = reader.ReadBlock(glm::ivec3(1), glm::ivec3(9, 7, 5), 0, level);
    if (block.Valid()) {
      EXPECT_EQ(block.GetSize(), glm::ivec3(9, 7, 5));
    } else {
      EXPECT_FALSE(ReaderRefusal::Reason().empty());
    }
  }
  reader.GetCounts();
  reader.GetSWCGraph();
  reader.GetDataRangeUsage();
  reader.GetChannelNames();
}

TEST(HDF5ReaderFuzz, DamagedFilesAreRefusedOrReadSafely) {
  ScriptFixtureFolder fixtures("ims_fixtures.py");
  ASSERT_TRUE(fixtures.Ready());
  const auto saved = Platform::SetMessageBoxHandler(
      [](const Platform::MessageBoxRequest& request) { return request.buttons.back().id; });
  TestSupport::LogCapture log;
  TestSupport::TempDir dir;
  const std::string damaged = (dir.Path() / "damaged.ims").string();
  for (const char* name : {"scene", "channels_3", "histogram"}) {
    SCOPED_TRACE(name);
    const std::string bytes = TestSupport::ReadFileBytes(fixtures.Manifest()["files"][name]["path"].asString());
    int opened = 0;
    HDF5Damage::ForEachDamagedCopy(bytes, damaged, k_cases, [&] { ReadWhateverOpens(damaged, opened); });
    EXPECT_GT(opened, 0);
  }
  Platform::SetMessageBoxHandler(saved);
}

}  // namespace

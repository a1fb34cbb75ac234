// The ND2 probe of image-series discovery with a library that opens the file:
// the fake vendor library serves the attributes and loops it is given.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "foundation/voxels/series/directorydescription.h"
#include "foundation/voxels/readers/readeropening.h"
#include "platform/fakend2control.h"
#include "support/testfiles.h"

using TestSupport::TempDir;
using DD = DirectoryDescription;

TEST(Nd2SeriesOpening, AFileTheLibraryOpensIsAOneFileSeriesThatOpens) {
  FakeNd2::UseLibrary(FAKE_ND2_LIBRARY);
  TempDir dir;
  FakeNd2::WriteFile(dir / "cells_1.nd2", FakeNd2::Attributes(6, 5, 16, 1), "",
                     {{"ZStackLoop", 4}, {"TimeLoop", 3}});
  FakeNd2::WriteFile(dir / "cells_2.nd2", FakeNd2::Attributes(6, 5, 16, 1));
  TestSupport::WriteFileBytes(dir / "broken_1.nd2", "no attributes");
  const std::string reference = (dir / "cells_1.nd2").string();

  DD description;
  description.InspectByReferenceFile(reference);
  ASSERT_EQ(description.GetFileType(), DD::ND2);
  EXPECT_EQ(description.GetFileList(), std::vector<std::string>{reference});
  EXPECT_EQ(description.GetKeyPosCount(), 0);

  const DataProvider provider = OpenNd2(description.GetFileList().front());
  EXPECT_EQ(provider.GetSize(), glm::ivec3(6, 5, 4));
  EXPECT_EQ(provider.GetFrameCount(), 3);
  EXPECT_EQ(provider.GetDataType(), ProjectIO::UINT16);

  // The same library refuses a file it cannot read.
  description.InspectByReferenceFile((dir / "broken_1.nd2").string());
  EXPECT_EQ(description.GetFileType(), DD::Invalid);
  EXPECT_TRUE(description.GetFileList().empty());
}

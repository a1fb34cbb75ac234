#include <gtest/gtest.h>
#include "vfframework/vffilesystem/filehandle.h"
#include "vfframework/vffilesystem/memorystream.h"
TEST(MemoryFileAppenable, Smoke) {
  VF::MemoryFileAppenable f;
  EXPECT_EQ(f.GetCapacity(), 50u);
}

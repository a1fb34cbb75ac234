#include <gtest/gtest.h>
#include "vfframework/vfserialisation.h"
#include "vfframework/vffilesystem/memorystream.h"
TEST(Serialisation, Smoke) {
  VF::FileHandle f(new VF::MemoryFileAppenable(), "");
  VFSerialisation::Write(f, std::map<int,int>{{3,30},{1,10}});
  EXPECT_EQ(f.GetSize(), 20u);
}

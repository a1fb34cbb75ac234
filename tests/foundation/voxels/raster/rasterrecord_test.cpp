// The stream form of a raster: header int32 type, x, y, z, then the raw
// voxel bytes with their row padding.
#include <functional>
#include <stdexcept>
#include <string>

#include <gtest/gtest.h>

#include "rastertestutil.h"
#include "support/testfiles.h"
#include "vfframework/vffilesystem/memorystream.h"
#include "vfframework/vfserialisationraster.h"

namespace {

using TestSupport::BytesToHex;

VF::FileHandle NewAppendable() { return VF::FileHandle(new VF::MemoryFileAppenable(), "mem"); }
VF::FileHandle ReaderOf(const std::string& bytes) {
  return VF::FileHandle(new VF::MemoryFile(bytes.data(), bytes.size()), "mem");
}
std::string Contents(const VF::FileHandle& file) { return std::string(file.GetPointerConst(), file.GetSize()); }

std::string ThrownText(const std::function<void()>& action) {
  try {
    action();
  } catch (const std::runtime_error& error) {
    return error.what();
  }
  return "";
}

TEST(RasterRecord, WritesTheHeaderThenThePaddedVoxelBytes) {
  // RGB8 2 x 1 x 1: rows of 8 bytes, two of them padding.
  const Raster raster = RasterTests::MakeRaster(Raster::RGB8, {2, 1, 1}, {1, 2, 3, 4, 5, 6});
  VF::FileHandle file = NewAppendable();
  VFSerialisation::Write(file, raster);
  EXPECT_EQ(BytesToHex(Contents(file)),
            "06 00 00 00 02 00 00 00 01 00 00 00 01 00 00 00 "
            "01 02 03 04 05 06 00 00");

  Raster back;
  VF::FileHandle reader = ReaderOf(Contents(file));
  VFSerialisation::Read(reader, back);
  EXPECT_EQ(back.GetDataType(), Raster::RGB8);
  EXPECT_EQ(back.GetSize(), glm::ivec3(2, 1, 1));
  EXPECT_EQ(RasterTests::Bytes(back), RasterTests::Bytes(raster));

  VF::FileHandle empty = NewAppendable();
  VFSerialisation::Write(empty, Raster());
  EXPECT_EQ(BytesToHex(Contents(empty)), "00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00");
}

// With readBack set, the header is written and the voxel bytes that follow
// it in the stream are read into a new raster of the written type and size.
TEST(RasterRecord, ReadBackReadsTheVoxelBytesAfterTheHeader) {
  const Raster raster = RasterTests::MakeRaster(Raster::R16, {3, 1, 2}, {1, 2, 3, 4, 5, 6});
  std::string stream(16, '\x55');
  stream += TestSupport::HexToBytes("AA 00 BB 00 CC 00 00 00 DD 00 EE 00 FF 00 00 00");
  VF::FileHandle file = ReaderOf(stream);
  VFSerialisation::WriteContext context(file);
  context.readBack = true;
  const Raster rebuilt = VFSerialisation::Codec<Raster>::Write(context, raster);

  EXPECT_EQ(BytesToHex(Contents(file).substr(0, 16)), "01 00 00 00 03 00 00 00 01 00 00 00 02 00 00 00");
  EXPECT_EQ(file.Tell(), 32u);
  EXPECT_NE(rebuilt.GetData(), raster.GetData());
  EXPECT_EQ(rebuilt.GetDataType(), Raster::R16);
  EXPECT_EQ(rebuilt.GetSize(), glm::ivec3(3, 1, 2));
  EXPECT_EQ(BytesToHex(RasterTests::Bytes(rebuilt)), "AA 00 BB 00 CC 00 00 00 DD 00 EE 00 FF 00 00 00");
  // The raster written from is untouched.
  EXPECT_EQ(RasterTests::GetSample(raster, 0), 1);

  // Without the flag the same call writes and returns the raster itself.
  VF::FileHandle out = NewAppendable();
  VFSerialisation::WriteContext writing(out);
  const Raster same = VFSerialisation::Codec<Raster>::Write(writing, raster);
  EXPECT_EQ(same.GetData(), raster.GetData());
  EXPECT_EQ(Contents(out).size(), 16u + 16u);

  // A stream too short for the voxel bytes throws before allocating.
  VF::FileHandle shortStream = ReaderOf(std::string(16 + 15, '\0'));
  VFSerialisation::WriteContext shortContext(shortStream);
  shortContext.readBack = true;
  EXPECT_EQ(ThrownText([&] { VFSerialisation::Codec<Raster>::Write(shortContext, raster); }),
            "IO Error. Failed on ReadByte in VFSerialisation line 175");
}

TEST(RasterRecord, ShortOrLyingRecordsThrow) {
  const std::string header = TestSupport::HexToBytes("00 00 00 00 04 00 00 00 04 00 00 00 04 00 00 00");
  struct Case {
    const char* name;
    std::string bytes;
    const char* message;
  };
  const Case cases[] = {
      {"short header", header.substr(0, 14), "IO Error. Failed on ReadInt in VFSerialisation line 191"},
      {"short voxels", header + std::string(63, 'x'), "IO Error. Failed on ReadByte in VFSerialisation line 175"},
      {"unknown type", TestSupport::HexToBytes("14 00 00 00 01 00 00 00 01 00 00 00 01 00 00 00 00 00 00 00"),
       "IO Error. Failed on ReadInt in VFSerialisation line 191"},
      {"negative size", TestSupport::HexToBytes("00 00 00 00 FF FF FF FF 01 00 00 00 01 00 00 00"),
       "IO Error. Failed on ReadInt in VFSerialisation line 191"},
      {"huge size", TestSupport::HexToBytes("0B 00 00 00 FF FF FF 7F FF FF FF 7F FF FF FF 7F") + std::string(64, 'x'),
       "IO Error. Failed on ReadByte in VFSerialisation line 175"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    VF::FileHandle reader = ReaderOf(c.bytes);
    Raster raster;
    EXPECT_EQ(ThrownText([&] { VFSerialisation::Read(reader, raster); }), c.message);
  }

  // A full fixed-size stream refuses the voxel bytes.
  const Raster raster = RasterTests::MakeRaster(Raster::R8, {4, 1, 1}, {1, 2, 3, 4});
  VF::FileHandle full = ReaderOf(std::string(18, '\0'));
  EXPECT_EQ(ThrownText([&] { VFSerialisation::Write(full, raster); }),
            "IO Error. Failed on WriteByte in VFSerialisation line 62");
}

}  // namespace

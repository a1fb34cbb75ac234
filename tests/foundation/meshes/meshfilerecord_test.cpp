// Mesh records as the Python writer makes them (struct and python3-lz4 at
// high compression level 9): they read back and write out byte for byte,
// decode to the arrays the writer packed, and every damaged form is
// refused with its reason instead of being trusted.
#include <cstring>
#include <stdexcept>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "foundation/meshes/meshfilerecord.h"
#include "meshoracle.h"
#include "support/testfiles.h"
#include "vfframework/vffilesystem/memorystream.h"

namespace {

// The stream views the buffer of bytes without a copy, so bytes must outlive the read. A read
// error leaves as the exception of VFSerialisation::Read, which the tests on cut records rely on.
template <typename T>
T ReadBytes(const std::string& bytes) {
  const VF::FileHandle stream(new VF::MemoryFileNoCopy(bytes.data(), bytes.size()), VF::Path());
  T value;
  VFSerialisation::Read(stream, value);
  return value;
}

// The raw pointer is kept beside the handle so that the result can be fetched while stream still
// exists. The length is passed along because the bytes may hold zeros.
template <typename T>
std::string WriteBytes(const T& value) {
  auto* memory = new VF::MemoryFileAppenable();
  const VF::FileHandle stream(memory, VF::Path());
  VFSerialisation::Write(stream, value);
  return std::string(memory->GetPointerConst(), memory->GetSize());
}

class MeshRecordTest : public ::testing::Test {
 protected:
  std::string Fixture(const std::string& kind) { return MeshOracle::WriteRecord(m_dir.Path(), kind); }
  TestSupport::TempDir m_dir;
};

// Nothing is decoded here: the compressed blocks must pass through reading and writing unchanged.
TEST_F(MeshRecordTest, PythonRecordsReadBackAndWriteOutByteForByte) {
  for (const char* kind : {"cube", "textured", "coloured", "stride7", "wide", "empty"}) {
    SCOPED_TRACE(kind);
    const std::string bytes = Fixture(kind);
    const MeshFileRecord record = ReadBytes<MeshFileRecord>(bytes);
    EXPECT_EQ(WriteBytes(record), bytes);
  }
}

TEST_F(MeshRecordTest, DecodedArraysAreTheWritersArrays) {
  // The writer's grid: vertex v at (v / 2 - 3.25, (7v mod 13) / 3, -v / 7),
  // then stride - 3 words k + v; triangles of a strip.
  struct Case {
    const char* kind;
    int stride;
    std::size_t vertices;
    int width;
  };
  for (const Case& c : {Case{"cube", 4, 8, 2}, Case{"textured", 6, 6, 2}, Case{"stride7", 7, 4, 2},
                        Case{"wide", 4, 70000, 4}}) {
    SCOPED_TRACE(c.kind);
    const MeshFileRecord record = ReadBytes<MeshFileRecord>(Fixture(c.kind));
    EXPECT_EQ(record.indexWidth, c.width);
    MeshGeometry geometry;
    std::string problem;
    ASSERT_TRUE(DecodeMeshGeometry(record, geometry, problem)) << problem;
    ASSERT_EQ(geometry.stride, c.stride);
    ASSERT_EQ(geometry.VertexCount(), c.vertices);
    // First, middle and last vertex: 0, 35000 and 69999 for the wide record.
    for (std::size_t v : {std::size_t{0}, c.vertices / 2, c.vertices - 1}) {
      const float* vertex = &geometry.vertices[v * c.stride];
      // Calculated in double and then narrowed, as Python's numbers are doubles, so exact equality
      // can be asked for. For v = 4: 4 * 0.5 - 3.25 = -1.25, and 28 mod 13 = 2 gives 2 / 3.
      EXPECT_EQ(vertex[0], static_cast<float>(v * 0.5 - 3.25));
      EXPECT_EQ(vertex[1], static_cast<float>((v * 7 % 13) / 3.0));
      // The cast comes before the minus because v is unsigned and would wrap.
      EXPECT_EQ(vertex[2], static_cast<float>(-static_cast<double>(v) / 7.0));
      // The last word has k = stride - 4: with stride 7 and v = 2 it is 3 + 2 = 5.
      EXPECT_EQ(vertex[c.stride - 1], c.stride == 4 ? static_cast<float>(v) : static_cast<float>(c.stride - 4 + v));
    }
  }
  const MeshFileRecord wide = ReadBytes<MeshFileRecord>(Fixture("wide"));
  MeshGeometry geometry;
  std::string problem;
  ASSERT_TRUE(DecodeMeshGeometry(wide, geometry, problem));
  // 69999 needs 32-bit indices; cut to 16 bits it would read 4463.
  EXPECT_EQ(std::vector<std::uint32_t>(geometry.indices.begin(), geometry.indices.begin() + 3),
            (std::vector<std::uint32_t>{69999, 0, 35000}));
}

// Damage shows at one of two stages. A record that cannot be read throws from the stream; one that
// reads is refused by DecodeMeshGeometry, which returns false, names the reason in problem and
// leaves the geometry empty.
TEST_F(MeshRecordTest, DamagedRecordsAreRefusedWithTheirReason) {
  struct Case {
    const char* kind;
    const char* reason;  // empty: the stream read itself fails
  };
  const Case cases[] = {
      {"stride3", "stride 3 is not 4 to 7"},
      {"stride8", "stride 8 is not 4 to 7"},
      {"width3", "index width 3 is neither 2 nor 4"},
      {"sizemore", "does not decode to its 80 bytes"},
      {"sizeless", "does not decode to its 48 bytes"},
      {"garbage", "does not decode"},
      {"huge", "cannot come from"},
      {"badindex", "names vertex 4 of 4"},
      {"negative", "vertex size -64 is not whole vertices"},
      {"blockbeyond", ""},
      {"cut", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.kind);
    const std::string bytes = Fixture(c.kind);
    // Must come before the search below: an empty reason would be found in any text.
    if (std::string(c.reason).empty()) {
      EXPECT_THROW(ReadBytes<MeshFileRecord>(bytes), std::runtime_error);
      continue;
    }
    const MeshFileRecord record = ReadBytes<MeshFileRecord>(bytes);
    MeshGeometry geometry;
    std::string problem;
    EXPECT_FALSE(DecodeMeshGeometry(record, geometry, problem));
    EXPECT_NE(problem.find(c.reason), std::string::npos) << problem;
    EXPECT_TRUE(geometry.vertices.empty() && geometry.indices.empty());
  }
}

TEST_F(MeshRecordTest, EveryCutOfARecordThrowsTheStreamError) {
  const std::string bytes = Fixture("textured");
  // Stops one byte short of the full length, which reads without error.
  for (std::size_t length = 0; length < bytes.size(); ++length) {
    SCOPED_TRACE(length);
    try {
      ReadBytes<MeshFileRecord>(bytes.substr(0, length));
      ADD_FAILURE() << "a cut record read";
    } catch (const std::runtime_error& error) {
      // rfind from position 0 matches at the very start or not at all, so this tests the prefix.
      EXPECT_EQ(std::string(error.what()).rfind("IO Error. Failed on ", 0), 0u) << error.what();
    }
  }
}

TEST_F(MeshRecordTest, MaterialListsReadBackAndWriteOutByteForByte) {
  const std::filesystem::path file = m_dir.Path() / "list.mtl";
  ASSERT_EQ(MeshOracle::Run("writemtl " + TestSupport::ShellQuote(file.string())), "ok");
  const std::string bytes = TestSupport::ReadFileBytes(file);
  const MeshMaterialList list = ReadBytes<MeshMaterialList>(bytes);
  EXPECT_FALSE(list.IsEmpty());
  EXPECT_EQ(list.textureType, 1);
  ASSERT_EQ(list.colours.size(), 2u);
  EXPECT_EQ(list.colours[1], glm::vec3(255.0f, 0.0f, 3.0f));
  EXPECT_EQ(WriteBytes(list), bytes);
  for (std::size_t length = 0; length < bytes.size(); ++length) {
    EXPECT_THROW(ReadBytes<MeshMaterialList>(bytes.substr(0, length)), std::runtime_error) << length;
  }
}

TEST_F(MeshRecordTest, EncodedGeometryDecodesToItselfWithTheNarrowestIndices) {
  // The sizes sit on both sides of the limit. The vertex count decides the width, not the highest
  // index: with 65536 vertices the last index, 65535, would still fit 16 bits, yet 4 bytes are
  // expected.
  for (const std::size_t vertices : {std::size_t{3}, std::size_t{65535}, std::size_t{65536}}) {
    SCOPED_TRACE(vertices);
    MeshGeometry geometry;
    geometry.stride = 5;
    for (std::size_t i = 0; i < vertices * 5; ++i) geometry.vertices.push_back(static_cast<float>(i % 977) * 0.25f);
    geometry.indices = {0, static_cast<std::uint32_t>(vertices - 1), 1};
    const MeshFileRecord record = EncodeMeshGeometry(geometry);
    EXPECT_EQ(record.indexWidth, vertices <= 65535 ? 2 : 4);
    MeshGeometry decoded;
    std::string problem;
    ASSERT_TRUE(DecodeMeshGeometry(ReadBytes<MeshFileRecord>(WriteBytes(record)), decoded, problem)) << problem;
    EXPECT_EQ(decoded.vertices, geometry.vertices);
    EXPECT_EQ(decoded.indices, geometry.indices);
  }
}

}  // namespace

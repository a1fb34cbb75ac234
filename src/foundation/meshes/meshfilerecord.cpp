/*
 * Converts a surface between its arrays in memory and its stored record, and moves records and
 * material lists to and from a stream. EncodeMeshGeometry packs the arrays into compressed blocks
 * next to their plain sizes, and the codecs write or read the fields in one fixed order. Reading
 * only bounds each block by the stream; whether the sizes, widths and indices agree is checked by
 * DecodeMeshGeometry, so a record just read has to pass through it before its numbers are used.
 * Stream failures go through ThrowIOError, while a bad record gives false and a sentence in
 * `problem`.
 */
#include "foundation/meshes/meshfilerecord.h"

#include <lz4.h>
#include <lz4hc.h>

#include <cstring>
#include <limits>

namespace {

// LZ4 turns n input bytes into at most about 255 n output bytes: a stated
// size beyond that cannot be true, whatever the record claims.
constexpr std::uint64_t k_lz4MaxRatio = 255;
// Affects only the time spent and the size reached when writing; LZ4 blocks of any level decode
// the same way.
constexpr int k_compressionLevel = 9;
// With 65,535 vertices the highest index is 65,534, which fits 16 bits; one vertex more switches
// the record to 4-byte indices.
constexpr std::size_t k_maxShortIndexVertices = 65535;
// The lines that the byte primitives' messages name: a block fails as its
// bytes written or read one at a time would.
constexpr int k_byteWriteLine = 62;
constexpr int k_byteReadLine = 175;

// A byte block, written in one piece: the same bytes as the count and then
// each byte.
void WriteBlock(VFSerialisation::WriteContext& context, const std::vector<std::uint8_t>& block) {
  VFSerialisation::WriteCount(context.file, block.size());
  if (block.empty()) return;
  if (!context.file.Write(reinterpret_cast<const char*>(block.data()), block.size())) {
    VFSerialisation::ThrowIOError("WriteByte", k_byteWriteLine);
  }
}

// A count beyond what the stream holds fails as the byte reads past its
// end would, before anything is allocated for it.
void ReadBlock(const VF::FileHandle& file, std::vector<std::uint8_t>& block) {
  const std::size_t count = VFSerialisation::ReadCount(file);
  if (!file.CanHold(count)) {
    file.Seek(file.GetSize());
    VFSerialisation::ThrowIOError("ReadByte", k_byteReadLine);
  }
  block.resize(count);
  // An empty block ends after its count: nothing is read, and data() of an empty vector may be
  // null.
  if (count > 0 && !file.Read(reinterpret_cast<char*>(block.data()), count)) {
    VFSerialisation::ThrowIOError("ReadByte", k_byteReadLine);
  }
}

// Sets the message and returns false, so that a check can report and leave in one statement.
bool Fail(std::string& problem, const std::string& text) {
  problem = text;
  return false;
}

// The block decoded to exactly `size` bytes.
bool Decompress(const std::vector<std::uint8_t>& block, std::int32_t size, const char* what, std::string& out,
                std::string& problem) {
  if (size < 0) return Fail(problem, std::string("the ") + what + " size is negative (" + std::to_string(size) + ")");
  // The 16 bytes are slack for very short blocks: 10 compressed bytes may state up to 10 x 255 +
  // 16 = 2566 bytes, and 2567 is refused. The test stands before the resize, so a false size
  // cannot make it allocate more than the block could explain.
  if (static_cast<std::uint64_t>(size) > block.size() * k_lz4MaxRatio + 16) {
    return Fail(problem, std::string("the ") + what + " size " + std::to_string(size) + " cannot come from " +
                             std::to_string(block.size()) + " compressed bytes");
  }
  out.resize(static_cast<std::size_t>(size));
  // Compress leaves an empty array as an empty block, with no LZ4 data to decode. A size of 0 with
  // a block that is not empty still goes to the decoder.
  if (size == 0 && block.empty()) return true;
  if (block.size() > static_cast<std::size_t>(std::numeric_limits<int>::max())) {
    return Fail(problem, std::string("the compressed ") + what + " block is too large");
  }
  const int decoded = LZ4_decompress_safe(reinterpret_cast<const char*>(block.data()), out.data(),
                                          static_cast<int>(block.size()), size);
  // The decoder answers the number of bytes it wrote, or a negative number for malformed input, so
  // this one comparison catches both a damaged block and one that ends short.
  if (decoded != size) {
    return Fail(problem, std::string("the compressed ") + what + " block does not decode to its " +
                             std::to_string(size) + " bytes");
  }
  return true;
}

std::vector<std::uint8_t> Compress(const void* data, std::size_t size) {
  std::vector<std::uint8_t> block;
  if (size == 0) return block;
  // The bound is LZ4's worst case, in which data that does not compress grows a little; the block
  // is cut to the bytes really written afterwards.
  const int bound = LZ4_compressBound(static_cast<int>(size));
  block.resize(static_cast<std::size_t>(bound));
  const int written = LZ4_compress_HC(static_cast<const char*>(data), reinterpret_cast<char*>(block.data()),
                                      static_cast<int>(size), bound, k_compressionLevel);
  block.resize(written > 0 ? static_cast<std::size_t>(written) : 0);
  return block;
}

}  // namespace

// Every false leaves `geometry` empty: it is cleared first and again if an index fails midway. The
// stride and the width are checked before the sizes because the sizes are divided by them. The
// empty record has stride 0 and is refused here, so callers ask HasGeometry first.
bool DecodeMeshGeometry(const MeshFileRecord& record, MeshGeometry& geometry, std::string& problem) {
  geometry = MeshGeometry();
  if (record.stride < 4 || record.stride > 7) {
    return Fail(problem, "the stride " + std::to_string(record.stride) + " is not 4 to 7 words per vertex");
  }
  if (record.indexWidth != 2 && record.indexWidth != 4) {
    return Fail(problem, "the index width " + std::to_string(record.indexWidth) + " is neither 2 nor 4 bytes");
  }
  const std::size_t vertexSize = static_cast<std::size_t>(record.stride) * 4;
  // The sign is tested before the cast, which would turn a negative size into a huge positive one.
  // With stride 7 a vertex takes 28 bytes: 84 bytes are three vertices, 90 are refused.
  if (record.vertexBytes < 0 || static_cast<std::size_t>(record.vertexBytes) % vertexSize != 0) {
    return Fail(problem, "the vertex size " + std::to_string(record.vertexBytes) + " is not whole vertices of " +
                             std::to_string(vertexSize) + " bytes");
  }
  // A triangle takes 6 bytes with 2-byte indices and 12 with 4-byte ones.
  const std::size_t triangleSize = static_cast<std::size_t>(record.indexWidth) * 3;
  if (record.indexBytes < 0 || static_cast<std::size_t>(record.indexBytes) % triangleSize != 0) {
    return Fail(problem, "the index size " + std::to_string(record.indexBytes) + " is not whole triangles of " +
                             std::to_string(triangleSize) + " bytes");
  }
  std::string vertexBytes;
  std::string indexBytes;
  if (!Decompress(record.vertexData, record.vertexBytes, "vertex", vertexBytes, problem) ||
      !Decompress(record.indexData, record.indexBytes, "index", indexBytes, problem)) {
    return false;
  }
  geometry.stride = record.stride;
  geometry.vertices.resize(vertexBytes.size() / 4);
  if (!vertexBytes.empty()) std::memcpy(geometry.vertices.data(), vertexBytes.data(), vertexBytes.size());
  const std::size_t vertexCount = geometry.VertexCount();
  const std::size_t indexCount = indexBytes.size() / static_cast<std::size_t>(record.indexWidth);
  geometry.indices.resize(indexCount);
  // Both widths become 32-bit indices in memory. memcpy is used because the bytes sit in a string,
  // which promises no alignment for wider integers.
  for (std::size_t i = 0; i < indexCount; ++i) {
    std::uint32_t index = 0;
    if (record.indexWidth == 2) {
      std::uint16_t shortIndex = 0;
      std::memcpy(&shortIndex, indexBytes.data() + 2 * i, 2);
      index = shortIndex;
    } else {
      std::memcpy(&index, indexBytes.data() + 4 * i, 4);
    }
    // After this test each index kept can be used to look up a vertex. With no vertices even index
    // 0 is refused.
    if (index >= vertexCount) {
      geometry = MeshGeometry();
      return Fail(problem, "index " + std::to_string(i) + " names vertex " + std::to_string(index) + " of " +
                               std::to_string(vertexCount));
    }
    geometry.indices[i] = index;
  }
  return true;
}

MeshFileRecord EncodeMeshGeometry(const MeshGeometry& geometry) {
  MeshFileRecord record;
  record.stride = geometry.stride;
  record.vertexBytes = static_cast<std::int32_t>(geometry.vertices.size() * 4);
  record.vertexData = Compress(geometry.vertices.data(), geometry.vertices.size() * 4);
  if (geometry.VertexCount() <= k_maxShortIndexVertices) {
    // Narrowing to 16 bits keeps each value only if every index is below VertexCount; the caller
    // has to ensure that, as it is not tested here.
    std::vector<std::uint16_t> shortIndices(geometry.indices.begin(), geometry.indices.end());
    record.indexWidth = 2;
    record.indexBytes = static_cast<std::int32_t>(shortIndices.size() * 2);
    record.indexData = Compress(shortIndices.data(), shortIndices.size() * 2);
  } else {
    record.indexWidth = 4;
    record.indexBytes = static_cast<std::int32_t>(geometry.indices.size() * 4);
    record.indexData = Compress(geometry.indices.data(), geometry.indices.size() * 4);
  }
  return record;
}

namespace VFSerialisation {

// The order of these calls is the stored format: Read takes the fields in the same order, so a
// change in one needs the same change in the other.
void Codec<MeshFileRecord>::Write(WriteContext& context, const MeshFileRecord& value) {
  WriteBlock(context, value.vertexData);
  WriteInt(context.file, value.vertexBytes);
  WriteInt(context.file, value.stride);
  WriteBlock(context, value.indexData);
  WriteInt(context.file, value.indexBytes);
  WriteInt(context.file, value.indexWidth);
  Codec<glm::vec3>::Write(context, value.boxMin);
  Codec<glm::vec3>::Write(context, value.boxMax);
}

void Codec<MeshFileRecord>::Read(const VF::FileHandle& file, MeshFileRecord& value) {
  ReadBlock(file, value.vertexData);
  ReadInt(file, value.vertexBytes);
  ReadInt(file, value.stride);
  ReadBlock(file, value.indexData);
  ReadInt(file, value.indexBytes);
  ReadInt(file, value.indexWidth);
  Codec<glm::vec3>::Read(file, value.boxMin);
  Codec<glm::vec3>::Read(file, value.boxMax);
}

void Codec<MeshMaterialList>::Write(WriteContext& context, const MeshMaterialList& value) {
  WriteInt(context.file, value.textureType);
  // The three sizes go out without a count, so the length of this array is itself part of the
  // format.
  for (const std::int32_t size : value.textureSize) WriteInt(context.file, size);
  WriteBlock(context, value.textureData);
  Codec<std::vector<glm::vec3>>::Write(context, value.colours);
}

void Codec<MeshMaterialList>::Read(const VF::FileHandle& file, MeshMaterialList& value) {
  ReadInt(file, value.textureType);
  for (std::int32_t& size : value.textureSize) ReadInt(file, size);
  ReadBlock(file, value.textureData);
  Codec<std::vector<glm::vec3>>::Read(file, value.colours);
}

}  // namespace VFSerialisation

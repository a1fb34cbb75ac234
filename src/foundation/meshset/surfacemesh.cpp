// A surface's CPU side: construction, its arrays, placement, and the writes
// that store it in the project. The GPU side is in surfacemesh_gpu.cpp.
#include "foundation/meshset/surfacemesh.h"

#include <lz4.h>
#include <lz4hc.h>

#include <algorithm>
#include <cinttypes>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <exception>
#include <limits>
#include <mutex>

#include <glm/geometric.hpp>
#include <glm/vec2.hpp>
#include <glm/vec4.hpp>

#include "foundation/meshes/meshfilerecord.h"
#include "foundation/meshes/meshnames.h"
#include "foundation/meshes/meshrecordfiles.h"
#include "foundation/meshset/surfacemeshbake.h"
#include "foundation/meshset/surfacemesh_hooks.h"
#include "foundation/meshset/vertexnormals.h"
#include "foundation/voxels/raster/raster.h"
#include "misc/logging.h"
#include "projectfileio/dbaccessor.h"
#include "vfframework/vffilesystem/memorystream.h"
#include "vfframework/vfserialisation.h"

namespace {

// Passed to each LZ4 HC call made through CompressHC. SaveMaterialTexture does not use it, since
// it calls the default LZ4 compressor.
constexpr int k_compressionLevel = 9;
// These prefixes are part of the stored key names. Changing one would leave the values already in
// a project under keys that are no longer written or deleted here.
const char* const k_boxPrefix = "meshBoundingBoxes::";
const char* const k_metaPrefix = "meshMeta::";
const char* const k_coloursPrefix = "meshColors::";
const char* const k_transformPrefix = "meshTransform::";
// BuildRecord only deletes keys under this prefix; nothing in this source writes them, because the
// record itself now goes to a file.
const char* const k_legacyRecordPrefix = "meshes::";

// Guards g_stepHook alone, which a test may replace while a surface is being constructed on
// another thread.
std::mutex g_hookMutex;
std::function<void(int)> g_stepHook;
// Filled by InstallGpuHooks. Until then both functions are empty, and Draw and the upload half of
// UploadBuffers do nothing.
SurfaceMeshGpuHooks g_gpuHooks;

// One LZ4 HC block at level 9, into LZ4's bound for the size plus `slack`
// bytes.
std::vector<std::uint8_t> CompressHC(const void* data, std::size_t size, std::size_t slack) {
  std::vector<std::uint8_t> block;
  // Empty input gives an empty block, without calling LZ4, so a surface with no vertices or no
  // indices stores a block of zero bytes.
  if (size == 0) return block;
  // LZ4 takes sizes as int, so the input has to fit one. The bound is the worst case for data that
  // does not compress, which lets the call succeed without a second attempt.
  const int bound = LZ4_compressBound(static_cast<int>(size)) + static_cast<int>(slack);
  block.resize(static_cast<std::size_t>(bound));
  const int written = LZ4_compress_HC(static_cast<const char*>(data), reinterpret_cast<char*>(block.data()),
                                      static_cast<int>(size), bound, k_compressionLevel);
  // LZ4 returns 0 when it fails, and the block is then empty. Otherwise the block is cut from the
  // bound to the bytes really written.
  block.resize(written > 0 ? static_cast<std::size_t>(written) : 0);
  return block;
}

// Serialises one value into memory and returns the bytes as the string that a batch stores under a
// key.
template <typename T>
std::string Encode(const T& value) {
  auto* memory = new VF::MemoryFileAppenable();
  const VF::FileHandle stream(memory, VF::Path());
  VFSerialisation::Write(stream, value);
  // The size is passed explicitly because the encoded bytes may contain zeros, at which a plain C
  // string would end.
  return std::string(memory->GetPointerConst(), memory->GetSize());
}

// Joins the parts of a key: experiment "scan", the meta prefix and name "bone" give
// "scan::meshMeta::bone". The prefix carries its own trailing separator.
std::string FullKey(const std::string& experiment, const char* prefix, const std::string& name) {
  return experiment + "::" + prefix + name;
}

// The comparison is exact, without a tolerance. A matrix that is off by one rounding step counts
// as a real transform and is baked or stored, and so does one that holds a NaN.
bool IsIdentity(const glm::mat4& matrix) {
  const glm::mat4 identity(1.0f);
  for (int c = 0; c < 4; ++c) {
    for (int r = 0; r < 4; ++r) {
      if (matrix[c][r] != identity[c][r]) return false;
    }
  }
  return true;
}

// Narrows a component already scaled by 127 to a signed byte. The callers choose the rounding
// first: for -63.5, FinishImport's floor gives -64 and BakeVertices' trunc gives -63.
std::int8_t ToNormalByte(float value) {
  // A non-finite component (a normal that could not be normalised) stores 0.
  if (!std::isfinite(value)) return 0;
  // The clamp has to come before the cast, because converting a float outside the range of the
  // integer type is undefined.
  return static_cast<std::int8_t>(std::clamp(value, -128.0f, 127.0f));
}

// Lower-case hex, filled with zeros to 16 digits when padded: 255 gives "00000000000000ff" or
// "ff". The buffer has room for the 16 digits a 64-bit value can take.
std::string Hex(std::uint64_t value, bool padded) {
  char text[32];
  std::snprintf(text, sizeof text, padded ? "%016" PRIx64 : "%" PRIx64, value);
  return text;
}

// The checks a store write makes of the surface's name, with one line.
bool CheckName(const char* operation, const std::string& experiment, const std::string& name) {
  // An empty answer means that the name can be used. The experiment goes in as well, because both
  // become part of the keys and of the record's path.
  const std::string problem = MeshNameProblem(experiment, name);
  if (problem.empty()) return true;
  Print(2, "%s of the surface \"%s\" refused: %s.", operation, name.c_str(), problem.c_str());
  return false;
}

// The record file first: only once it is in place do the keys follow, in
// one batch, so the store never lists a surface whose file is missing.
bool WriteFileThenKeys(ProjectIO::DBAccessor& database, const VF::Path& file, const MeshFileRecord& record,
                       const ProjectIO::DBAccessor::Batch& keys, const std::string& name) {
  if (!WriteMeshRecordFile(file, record)) {
    Print(2, "The surface \"%s\" was not stored: its record file %s could not be written.", name.c_str(),
          file.string().c_str());
    return false;
  }
  // The record file is already in place here and is not taken back when the batch fails, so false
  // from this function does not imply that the folder is unchanged.
  if (!database.ApplyBatch(keys)) {
    Print(2, "The keys of the surface \"%s\" could not be written (%s).", name.c_str(),
          database.GetLastWriteProblem().c_str());
    return false;
  }
  return true;
}

}  // namespace

void SurfaceMesh::InstallGpuHooks(const SurfaceMeshGpuHooks& hooks) { g_gpuHooks = hooks; }

// The identifier is the plain name here, and m_idLow and m_idHigh stay 0. Only this constructor
// marks the surface unsaved.
SurfaceMesh::SurfaceMesh(const std::string& name) : m_unsaved(true), m_name(name), m_identifier(name) {}

// With idHigh 1 and idLow 255 the identifier is "0000000000000001-ff". The padded first half has a
// fixed width, so the dash is always at the same place.
SurfaceMesh::SurfaceMesh(std::uint64_t idLow, const std::string& name, std::uint64_t idHigh)
    : m_name(name), m_identifier(Hex(idHigh, true) + "-" + Hex(idLow, false)), m_idLow(idLow), m_idHigh(idHigh) {}

SurfaceMesh::~SurfaceMesh() = default;

void SurfaceMesh::Draw(VF::Shader& shader) {
  if (g_gpuHooks.draw) g_gpuHooks.draw(*this, shader);
}

void SurfaceMesh::UploadBuffers(bool releaseCpuData) {
  // The upload comes before the release, since the hook is given this surface and would find no
  // CPU arrays left if the order were turned round.
  if (g_gpuHooks.upload) g_gpuHooks.upload(*this);
  if (releaseCpuData) ReleaseCpuData();
}

void SurfaceMesh::SetConstructionStepHookForTests(std::function<void(int)> hook) {
  const std::lock_guard<std::mutex> lock(g_hookMutex);
  g_stepHook = std::move(hook);
}

// The hook is copied under the lock and called after it is let go. A hook that replaces itself
// through SetConstructionStepHookForTests would otherwise block on the same mutex.
void SurfaceMesh::RunStepHook(int step) {
  std::function<void(int)> hook;
  {
    const std::lock_guard<std::mutex> lock(g_hookMutex);
    hook = g_stepHook;
  }
  if (hook) hook(step);
}

// False has two meanings, told apart by m_damage: a damaged record sets it, while a cancelled
// decode leaves it empty and may leave the surface half filled.
bool SurfaceMesh::DecodeRecord(const MeshFileRecord& record, const std::atomic<bool>* cancel) {
  // Every field is checked, and both blocks decoded to their stated sizes,
  // before the surface takes anything from the record.
  MeshGeometry geometry;
  std::string problem;
  if (!DecodeMeshGeometry(record, geometry, problem)) {
    m_damage = problem;
    Print(2, "The surface \"%s\" is damaged and is not shown: %s.", m_name.c_str(), problem.c_str());
    return false;
  }
  const std::size_t vertexCount = geometry.VertexCount();
  // The counts are kept as signed 32-bit members, so larger ones are refused before the casts
  // below could turn them negative.
  if (vertexCount > static_cast<std::size_t>(std::numeric_limits<std::int32_t>::max()) ||
      geometry.indices.size() > static_cast<std::size_t>(std::numeric_limits<std::int32_t>::max())) {
    m_damage = "the surface has more vertices or indices than a surface can hold";
    Print(2, "The surface \"%s\" is damaged and is not shown: %s.", m_name.c_str(), m_damage.c_str());
    return false;
  }
  m_stride = record.stride;
  m_vertexCount = static_cast<std::int32_t>(vertexCount);
  // The flags are read back from the stride alone: 4 has neither, 5 has colours, 6 is even and
  // above 5 and so has materials, 7 has both.
  m_hasColours = (m_stride % 2) == 1;
  m_hasMaterials = m_stride > 5;
  SetBoundingBox(record.boxMin, record.boxMax);
  const std::size_t words = static_cast<std::size_t>(m_stride) * vertexCount;
  // Allocated without being filled. If the cancel check after step 5 returns, the vertex count is
  // already set but the array's contents are undefined, so such a surface must not be drawn or
  // stored.
  m_vertices.reset(new float[words]);
  RunStepHook(5);
  if (cancel != nullptr && cancel->load()) return false;
  std::copy(geometry.vertices.begin(), geometry.vertices.end(), m_vertices.get());
  RunStepHook(6);
  if (cancel != nullptr && cancel->load()) return false;
  m_indexCount = static_cast<std::int32_t>(geometry.indices.size());
  // The array keeps the width the record was stored with, and just one of the two index arrays is
  // allocated. Code that reads indices tests which pointer is set.
  if (record.indexWidth == 2) {
    m_indices16.reset(new std::uint16_t[geometry.indices.size()]);
    std::copy(geometry.indices.begin(), geometry.indices.end(), m_indices16.get());
  } else {
    m_indices32.reset(new std::uint32_t[geometry.indices.size()]);
    std::copy(geometry.indices.begin(), geometry.indices.end(), m_indices32.get());
  }
  RunStepHook(7);
  // A cancel seen after the last step still gives false, although every array is complete by then.
  return !(cancel != nullptr && cancel->load());
}

// Only the arrays go. The counts, stride and box stay, which is how GeometryInMemory can tell a
// released surface from an empty one.
void SurfaceMesh::ReleaseCpuData() {
  m_vertices.reset();
  m_indices32.reset();
  m_indices16.reset();
}

// Takes the contents and leaves the caller's vector empty. The colour and material flags are not
// derived from the stride here; they have their own setters.
void SurfaceMesh::SetVertices(std::vector<float>&& vertices, std::int32_t stride) {
  m_stride = stride;
  // Counts whole vertices: 12 floats at stride 4 make 3. A stride of 0 or below gives no vertices
  // instead of a division by zero.
  m_vertexCount = stride > 0 ? static_cast<std::int32_t>(vertices.size() / static_cast<std::size_t>(stride)) : 0;
  m_vertices.reset(new float[vertices.size()]);
  std::copy(vertices.begin(), vertices.end(), m_vertices.get());
  // Swapping with a temporary gives the caller's memory back at once; clear() would keep the
  // capacity, and two copies of a large surface would stay in memory.
  std::vector<float>().swap(vertices);
}

void SurfaceMesh::AllocateVertices(std::int32_t count) {
  m_vertexCount = count;
  // Room for four words per vertex, the position and the normal word, whatever m_stride says. The
  // floats are not initialised, so the caller must write them all before anything reads them.
  m_vertices.reset(new float[4 * static_cast<std::size_t>(std::max(count, 0))]);
}

void SurfaceMesh::SetIndices32(std::vector<std::uint32_t>&& indices) {
  m_indexCount = static_cast<std::int32_t>(indices.size());
  m_indices32.reset(new std::uint32_t[indices.size()]);
  std::copy(indices.begin(), indices.end(), m_indices32.get());
  std::vector<std::uint32_t>().swap(indices);
}

void SurfaceMesh::SetIndices16(std::vector<std::uint16_t>&& indices) {
  m_indexCount = static_cast<std::int32_t>(indices.size());
  m_indices16.reset(new std::uint16_t[indices.size()]);
  std::copy(indices.begin(), indices.end(), m_indices16.get());
  std::vector<std::uint16_t>().swap(indices);
}

// The indices are not initialised; the caller fills them through GetIndices32ForWriting. A
// negative count allocates an array of no elements.
void SurfaceMesh::AllocateIndices32(std::int32_t count) {
  m_indexCount = count;
  m_indices32.reset(new std::uint32_t[static_cast<std::size_t>(std::max(count, 0))]);
}

void SurfaceMesh::AllocateIndices16(std::int32_t count) {
  m_indexCount = count;
  m_indices16.reset(new std::uint16_t[static_cast<std::size_t>(std::max(count, 0))]);
}

// Centre and half extent are derived here so that the distance and world box updates need not
// recompute them: 0 to 4 on an axis gives centre 2 and half extent 2. Corners set without this
// method would leave them stale.
void SurfaceMesh::SetBoundingBox(const glm::vec3& low, const glm::vec3& high) {
  m_boundsMin = low;
  m_boundsMax = high;
  m_boundsCentre = (low + high) * 0.5f;
  m_boundsHalfExtent = (high - low) * 0.5f;
}

void SurfaceMesh::UpdateDistancesAndWorldBounds(const glm::vec3& viewpoint, const glm::mat4& world) {
  const glm::vec3 offset = viewpoint - m_boundsCentre;
  m_centreDistanceSquared = glm::dot(offset, offset);
  // On each axis this is how far the viewpoint lies beyond the box face, and 0 between the faces.
  // With an offset of (5, 0, 0) and half extents of 2 it is (3, 0, 0), so the squared distance is
  // 9 to the box and 25 to the centre. Inside the box the distance is 0.
  const glm::vec3 outside = glm::max(glm::abs(offset) - m_boundsHalfExtent, glm::vec3(0.0f));
  m_boxDistanceSquared = glm::dot(outside, outside);
  const glm::vec3 centre(world * glm::vec4(m_boundsCentre, 1.0f));
  // The half extent goes through the absolute values of the matrix's upper 3x3 part, which gives
  // the axis-aligned box around the transformed one without visiting its eight corners. A quarter
  // turn about z takes (1, 2, 3) to (2, 1, 3). Without the absolute values, negative terms would
  // shrink the box.
  glm::vec3 half(0.0f);
  for (int row = 0; row < 3; ++row) {
    for (int column = 0; column < 3; ++column) {
      // glm matrices are indexed column first, so world[column][row] is the share of the local
      // axis `column` in the world axis `row`.
      half[row] += std::abs(world[column][row] * m_boundsHalfExtent[column]);
    }
  }
  m_worldBoundsMin = centre - half;
  m_worldBoundsMax = centre + half;
}

bool SurfaceMesh::Store(ProjectIO::DBAccessor& database, const VF::Path& meshesFolder, const glm::vec3& colour,
                        const glm::mat4& bake) {
  return WriteRecord(database, meshesFolder, m_boundsMin, m_boundsMax, colour, bake);
}

namespace {

// What a record write needs of a surface, with the vertices to store (the
// surface's own, or a baked copy of them).
struct RecordSource {
  // The name and the transform are references and the arrays plain pointers, so whatever they
  // refer to must live until BuildRecord returns.
  const std::string& name;
  float* vertices;
  std::size_t vertexCount;
  std::size_t indexCount;
  std::size_t stride;
  // True up to 65535 vertices. It describes the width to store, which may differ from that of the
  // array in memory; BuildRecord converts when it does.
  bool shortIndicesWanted;
  const std::uint16_t* indices16;
  const std::uint32_t* indices32;
  const glm::mat4& transform;
};

// `bake` carried into the vertices (positions and normal bytes) in place,
// and the box of the result; the identity leaves them and the box alone.
void BakeVertices(float* vertices, std::size_t vertexCount, std::size_t stride, const glm::mat4& bake,
                  glm::vec3& low, glm::vec3& high) {
  if (IsIdentity(bake)) return;
  const glm::mat3 rotation(bake);
  // The box starts inverted so that the first vertex sets both corners. With no vertices and a
  // bake other than the identity it stays inverted.
  low = glm::vec3(std::numeric_limits<float>::max());
  high = glm::vec3(-std::numeric_limits<float>::max());
  for (std::size_t v = 0; v < vertexCount; ++v) {
    float* vertex = vertices + v * stride;
    const glm::vec3 moved(bake * glm::vec4(vertex[0], vertex[1], vertex[2], 1.0f));
    vertex[0] = moved.x;
    vertex[1] = moved.y;
    vertex[2] = moved.z;
    low = glm::min(low, moved);
    high = glm::max(high, moved);
    std::int8_t bytes[4];
    // The fourth word holds packed bytes, not a number, so it is moved with memcpy. Only the first
    // three bytes are rewritten; the layer byte goes back as it was.
    std::memcpy(bytes, vertex + 3, 4);
    // Normals take the matrix without its translation and are brought back to unit length. A
    // quarter turn about z takes the bytes (127, 0, 0) to (0, 127, 0). A zero normal becomes NaN
    // here and is stored as zeros again by ToNormalByte.
    const glm::vec3 normal = glm::normalize(rotation * glm::vec3(bytes[0], bytes[1], bytes[2]));
    for (int k = 0; k < 3; ++k) bytes[k] = ToNormalByte(std::trunc(127.0f * normal[k]));
    std::memcpy(vertex + 3, bytes, 4);
  }
}

// Fills the record and the keys without touching the disk or the store, so that WriteRecord and
// SaveTransformed share one layout and differ only in when the result is put in place.
void BuildRecord(const RecordSource& s, const std::string& experiment, const glm::vec3& low, const glm::vec3& high,
                 const glm::vec3& colour, MeshFileRecord& record, ProjectIO::DBAccessor::Batch& keys) {
  record.stride = static_cast<std::int32_t>(s.stride);
  // The record keeps the uncompressed size beside the block, as LZ4 blocks do not carry their own:
  // 1000 vertices of stride 5 give 20000 bytes.
  record.vertexBytes = static_cast<std::int32_t>(s.vertexCount * s.stride * 4);
  record.vertexData = CompressHC(s.vertices, s.vertexCount * s.stride * 4, s.stride);
  if (!s.shortIndicesWanted) {
    std::vector<std::uint32_t> wide(s.indexCount);
    for (std::size_t i = 0; i < s.indexCount; ++i) wide[i] = s.indices32 ? s.indices32[i] : s.indices16[i];
    record.indexWidth = 4;
    record.indexBytes = static_cast<std::int32_t>(s.indexCount * 4);
    record.indexData = CompressHC(wide.data(), s.indexCount * 4, s.stride);
  } else {
    std::vector<std::uint16_t> narrow(s.indexCount);
    for (std::size_t i = 0; i < s.indexCount; ++i) {
      // Narrowing loses nothing for valid indices: the short form is chosen only for at most 65535
      // vertices, so the largest index is 65534.
      narrow[i] = s.indices16 ? s.indices16[i] : static_cast<std::uint16_t>(s.indices32[i]);
    }
    record.indexWidth = 2;
    record.indexBytes = static_cast<std::int32_t>(s.indexCount * 2);
    record.indexData = CompressHC(narrow.data(), s.indexCount * 2, s.stride);
  }
  record.boxMin = low;
  record.boxMax = high;
  keys.deletedKeys.push_back(FullKey(experiment, k_legacyRecordPrefix, s.name));
  keys.deletedKeys.push_back(FullKey(experiment, k_boxPrefix, s.name));
  keys.puts.emplace_back(FullKey(experiment, k_boxPrefix, s.name), Encode(std::make_pair(low, high)));
  keys.puts.emplace_back(FullKey(experiment, k_metaPrefix, s.name),
                         Encode(glm::ivec2(static_cast<int>(s.vertexCount), static_cast<int>(s.indexCount / 3))));
  keys.puts.emplace_back(FullKey(experiment, k_coloursPrefix, s.name), Encode(colour));
  // An identity transform is expressed by writing no key. This does not remove a key stored
  // earlier; SaveTransformed adds that deletion itself.
  if (!IsIdentity(s.transform)) {
    keys.puts.emplace_back(FullKey(experiment, k_transformPrefix, s.name), Encode(s.transform));
  }
}

}  // namespace

// The counts outlive the arrays, so a count above 0 with a null array means that the data was
// released or never filled. A surface with no vertices and no indices passes, as long as its
// stride is one of the four layouts, 4 to 7.
bool SurfaceMesh::GeometryInMemory() const {
  const bool hasIndices = m_indexCount == 0 || m_indices16 != nullptr || m_indices32 != nullptr;
  if ((m_vertexCount > 0 && m_vertices == nullptr) || !hasIndices || m_stride < 4 || m_stride > 7) {
    Print(2, "The surface \"%s\" was not stored: its geometry is not in memory.", m_name.c_str());
    return false;
  }
  return true;
}

bool SurfaceMesh::WriteRecord(ProjectIO::DBAccessor& database, const VF::Path& meshesFolder, const glm::vec3& boxMin,
                              const glm::vec3& boxMax, const glm::vec3& colour, const glm::mat4& bake) {
  // Loaded once and used for both the keys and the folder, so that the two name the same
  // experiment.
  const std::string experiment = database.LoadCurrentExperiment();
  if (!CheckName("Storing", experiment, m_name)) return false;
  if (!GeometryInMemory()) return false;
  const std::size_t stride = static_cast<std::size_t>(m_stride);
  const std::size_t vertexCount = static_cast<std::size_t>(m_vertexCount);
  glm::vec3 low = boxMin;
  glm::vec3 high = boxMax;
  // The bake goes into the surface's own CPU array here, where SaveTransformed works on a copy.
  // The corners passed in are used as they are when the bake is the identity and replaced by the
  // moved vertices' box otherwise.
  BakeVertices(m_vertices.get(), vertexCount, stride, bake, low, high);
  const RecordSource source{m_name,         m_vertices.get(),     vertexCount,        static_cast<std::size_t>(m_indexCount),
                            stride,         m_vertexCount <= k_lastShortIndexVertexCount, m_indices16.get(),
                            m_indices32.get(), m_transform};
  MeshFileRecord record;
  ProjectIO::DBAccessor::Batch keys;
  BuildRecord(source, experiment, low, high, colour, record, keys);
  return WriteFileThenKeys(database, meshesFolder / experiment / m_name, record, keys, m_name);
}

bool SurfaceMesh::SaveTransformed(ProjectIO::DBAccessor& database, const VF::Path& meshesFolder,
                                  const glm::vec3& colour, const glm::mat4& bake, SurfaceBakeFile& out) {
  const std::string experiment = database.LoadCurrentExperiment();
  if (!CheckName("Baking", experiment, m_name)) return false;
  if (!GeometryInMemory()) return false;
  const std::size_t stride = static_cast<std::size_t>(m_stride);
  const std::size_t vertexCount = static_cast<std::size_t>(m_vertexCount);
  out.surfaceName = m_name;
  // The copy keeps this surface unchanged while other surfaces of the set may still fail. It stays
  // in `out`, from which RebuildAfterBake later takes the baked vertices.
  out.vertices.assign(m_vertices.get(), m_vertices.get() + vertexCount * stride);
  out.low = m_boundsMin;
  out.high = m_boundsMax;
  BakeVertices(out.vertices.data(), vertexCount, stride, bake, out.low, out.high);
  for (const float v : out.vertices) {
    if (!std::isfinite(v)) {
      out.problem = "a baked vertex is not a finite number";
      return false;
    }
  }
  // The baked surface keeps no transform of its own.
  const glm::mat4 identity(1.0f);
  const RecordSource source{m_name,         out.vertices.data(),  vertexCount,        static_cast<std::size_t>(m_indexCount),
                            stride,         m_vertexCount <= k_lastShortIndexVertexCount, m_indices16.get(),
                            m_indices32.get(), identity};
  MeshFileRecord record;
  BuildRecord(source, experiment, out.low, out.high, colour, record, out.keys);
  // Needed because BuildRecord writes no transform key for the identity but also deletes none. If
  // the old key stayed, the surface would be moved a second time, on top of its baked vertices.
  out.keys.deletedKeys.push_back(FullKey(experiment, k_transformPrefix, m_name));
  out.target = meshesFolder / experiment / m_name;
  out.temporary = VF::Path(out.target.string() + ".baking");
  if (!WriteMeshRecordFile(out.temporary, record)) {
    out.problem = "the file " + out.temporary.string() + " could not be written";
    return false;
  }
  // Set last, so that it becomes true only once the temporary file is complete.
  out.written = true;
  return true;
}


bool SurfaceMesh::FinishImport(ProjectIO::DBAccessor& database, const VF::Path& meshesFolder,
                               const std::vector<float>& positions, const std::vector<std::uint8_t>& colours,
                               const std::vector<float>& uvs, const std::vector<std::uint8_t>& layers) {
  const std::string experiment = database.LoadCurrentExperiment();
  if (!CheckName("The import", experiment, m_name)) return false;
  const std::size_t vertexCount = static_cast<std::size_t>(std::max(m_vertexCount, 0));
  const std::size_t indexCount = static_cast<std::size_t>(std::max(m_indexCount, 0));
  // The checks form one chain that stops at the first problem, and later ones rely on earlier
  // ones. The index width is tested before the loop reads the indices, so the loop never goes
  // through a null array.
  const char* problem = nullptr;
  if (positions.size() != 3 * vertexCount) {
    problem = "its positions are not three per vertex";
  } else if (!std::all_of(positions.begin(), positions.end(), [](float p) { return std::isfinite(p); })) {
    problem = "a position is not a finite number";
  } else if (indexCount % 3 != 0) {
    // Colours, and likewise texture coordinates, are checked only when their flag is set; without
    // the flag the array is ignored. Layers have no flag, and an empty array means layer 0 for
    // every vertex.
    problem = "its indices are not whole triangles";
  } else if (m_hasColours && colours.size() != 3 * vertexCount) {
    problem = "its colours are not three bytes per vertex";
  } else if (m_hasMaterials && uvs.size() != 2 * vertexCount) {
    problem = "its texture coordinates are not two per vertex";
  } else if (!layers.empty() && layers.size() != vertexCount) {
    problem = "its layer bytes are not one per vertex";
  } else if (indexCount > 0 && (m_vertexCount > k_lastShortIndexVertexCount ? m_indices32 == nullptr
                                                                              : m_indices16 == nullptr)) {
    problem = "its indices are not of the width its vertex count takes";
  } else {
    for (std::size_t i = 0; i < indexCount && problem == nullptr; ++i) {
      const std::uint32_t index = m_indices32 ? m_indices32[i] : m_indices16[i];
      // With 3 vertices the valid indices are 0 to 2, so 3 is refused. The normal computation
      // below uses indices to address the positions and would read past their end.
      if (index >= vertexCount) problem = "an index names a vertex past the last one";
    }
  }
  if (problem != nullptr) {
    Print(2, "The import of the surface \"%s\" refused: %s.", m_name.c_str(), problem);
    return false;
  }

  std::vector<float> normals(3 * vertexCount, 0.0f);
  const std::int32_t triangles = m_indexCount / 3;
  if (m_indices32) {
    ComputeVertexNormals(positions.data(), normals.data(), m_indices32.get(), triangles, m_vertexCount);
  } else if (m_indices16) {
    ComputeVertexNormals(positions.data(), normals.data(), m_indices16.get(), triangles, m_vertexCount);
  }
  // Seven words less what is absent: colours alone give 5, materials alone 6, neither 4.
  // DecodeRecord relies on exactly this mapping to recover the flags.
  const std::size_t stride = 7 - (m_hasColours ? 0 : 1) - (m_hasMaterials ? 0 : 2);
  m_vertices.reset(new float[stride * vertexCount]);
  // An inverted box, as in the members' defaults for the world box. An import without vertices
  // stores it unchanged.
  glm::vec3 low(1e12f);
  glm::vec3 high(-1e24f);
  for (std::size_t i = 0; i < vertexCount; ++i) {
    float* vertex = m_vertices.get() + i * stride;
    const glm::vec3 p(positions[3 * i], positions[3 * i + 1], positions[3 * i + 2]);
    vertex[0] = p.x;
    vertex[1] = p.y;
    vertex[2] = p.z;
    low = glm::min(low, p);
    high = glm::max(high, p);
    const glm::vec3 sum(normals[3 * i], normals[3 * i + 1], normals[3 * i + 2]);
    const float length = std::sqrt(glm::dot(sum, sum));
    const std::uint8_t layer = layers.empty() ? 0 : layers[i];
    // The cast keeps the layer's bit pattern: 200 is held as -56 and reads back as 200 when taken
    // as unsigned.
    std::int8_t bytes[4] = {0, 0, 0, static_cast<std::int8_t>(layer)};
    // A vertex whose normal has no length, for example one used only by degenerate triangles,
    // keeps three zero bytes instead of dividing by zero.
    if (length > 0.0f) {
      const glm::vec3 unit = sum * (1.0f / length);
      for (int k = 0; k < 3; ++k) bytes[k] = ToNormalByte(std::floor(127.0f * unit[k]));
    }
    std::memcpy(vertex + 3, bytes, 4);
    // The next free word after position and normal. The colour word moves it on, so u and v are at
    // words 4 and 5 without colours and at 5 and 6 with them.
    std::size_t word = 4;
    if (m_hasColours) {
      const std::uint8_t colour[4] = {colours[3 * i], colours[3 * i + 1], colours[3 * i + 2], layer};
      std::memcpy(vertex + word, colour, 4);
      ++word;
    }
    if (m_hasMaterials) {
      vertex[word] = uvs[2 * i];
      vertex[word + 1] = uvs[2 * i + 1];
    }
  }
  MeshFileRecord record;
  record.stride = static_cast<std::int32_t>(stride);
  record.vertexBytes = static_cast<std::int32_t>(stride * vertexCount * 4);
  record.vertexData = CompressHC(m_vertices.get(), stride * vertexCount * 4, stride);
  if (m_vertexCount > k_lastShortIndexVertexCount) {
    record.indexWidth = 4;
    record.indexBytes = static_cast<std::int32_t>(indexCount * 4);
    record.indexData = CompressHC(m_indices32.get(), indexCount * 4, stride);
  } else {
    record.indexWidth = 2;
    record.indexBytes = static_cast<std::int32_t>(indexCount * 2);
    record.indexData = CompressHC(m_indices16.get(), indexCount * 2, stride);
  }
  record.boxMin = low;
  record.boxMax = high;
  // An import stores only the box and the counts. It writes no colour and no transform key, unlike
  // BuildRecord.
  ProjectIO::DBAccessor::Batch keys;
  keys.deletedKeys.push_back(FullKey(experiment, k_boxPrefix, m_name));
  keys.puts.emplace_back(FullKey(experiment, k_boxPrefix, m_name), Encode(std::make_pair(low, high)));
  keys.puts.emplace_back(FullKey(experiment, k_metaPrefix, m_name),
                         Encode(glm::ivec2(m_vertexCount, m_indexCount / 3)));
  return WriteFileThenKeys(database, meshesFolder / experiment / m_name, record, keys, m_name);
}

bool SurfaceMesh::SaveMaterialTexture(const Raster& layers, ProjectIO::DBAccessor& database,
                                      const VF::Path& meshesFolder) {
  const std::string experiment = database.LoadCurrentExperiment();
  if (!CheckName("Saving the materials", experiment, m_name)) return false;
  const std::size_t n = layers.GetDataSize();
  // Checked before the size is cast to int, and because LZ4's bound is 0 for anything larger,
  // which would leave no room for the image.
  if (n > static_cast<std::size_t>(LZ4_MAX_INPUT_SIZE)) {
    Print(2, "The materials of the surface \"%s\" were not saved: the image of %zu bytes is too large.",
          m_name.c_str(), n);
    return false;
  }
  // Eight bytes for the header, then LZ4's worst case. That bound is never below n, so the raw
  // copy further down fits the same buffer.
  std::vector<std::uint8_t> buffer(8 + static_cast<std::size_t>(LZ4_compressBound(static_cast<int>(n))));
  const int compressed =
      n == 0 ? 0
             : LZ4_compress_default(reinterpret_cast<const char*>(layers.GetData()),
                                    reinterpret_cast<char*>(buffer.data() + 8), static_cast<int>(n),
                                    static_cast<int>(buffer.size() - 8));
  // The header holds the compressed size, or -1 for raw bytes, and then the uncompressed size. A
  // 64-byte image that does not shrink gives {-1, 64} and 72 bytes in all; one that shrinks to 40
  // gives {40, 64} and 48 bytes.
  std::int32_t header[2] = {-1, static_cast<std::int32_t>(n)};
  std::size_t payload = n;
  // Compression has to save at least one byte to be used. A failed call returns 0 and so also ends
  // in the raw form, as does an empty image.
  if (compressed > 0 && static_cast<std::size_t>(compressed) < n) {
    header[0] = compressed;
    payload = static_cast<std::size_t>(compressed);
    Print(0, "Material texture compressed");
  } else {
    // Overwrites whatever the compression attempt left behind the header.
    if (n > 0) std::memcpy(buffer.data() + 8, layers.GetData(), n);
    Print(0, "Compression not required");
  }
  std::memcpy(buffer.data(), header, 8);
  buffer.resize(8 + payload);
  MeshMaterialList list;
  list.textureType = static_cast<std::int32_t>(layers.GetDataType());
  const glm::ivec3 size = layers.GetSize();
  list.textureSize[0] = size.x;
  list.textureSize[1] = size.y;
  list.textureSize[2] = size.z;
  list.textureData = std::move(buffer);
  const VF::Path file = MeshMaterialFilePath(meshesFolder / experiment / m_name);
  if (!WriteMeshMaterialFile(file, list)) {
    Print(2, "The materials of the surface \"%s\" were not saved: %s could not be written.", m_name.c_str(),
          file.string().c_str());
    return false;
  }
  Print(0, "All materials saved in project data.");
  return true;
}

void SurfaceMesh::ShareMaterialsFrom(std::shared_ptr<SurfaceMesh> source) {
  if (!source) return;
  m_materialLayerCount = source->m_materialLayerCount;
  // The texture is shared by pointer, not copied, and lives until the last surface that holds it
  // lets go. The flags are taken over too, but the stride and the vertices of this surface stay as
  // they are.
  m_materialTexture = source->m_materialTexture;
  m_hasColours = source->m_hasColours;
  m_hasMaterials = source->m_hasMaterials;
}

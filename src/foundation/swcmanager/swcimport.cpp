// The store imports of skeleton files: SWC (with "# OFFSET" and ids shifted
// across files), the Vaa3D form and NEURON scripts. Each reads and converts
// all of its input before it touches the store, so that a typo in row
// 90,000 neither destroys the stored skeleton nor leaves part of the new
// one: the old families go and the new records arrive in one write.
#include <algorithm>
#include <cstdint>
#include <limits>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include <glm/vec3.hpp>

#include "foundation/annotationfiles/textfile.h"
#include "foundation/annotationrecords/annotationrecords.h"
#include "foundation/swcmanager/hocreader.h"
#include "foundation/swcmanager/swcimportlines.h"
#include "foundation/swcmanager/swcmanager.h"
#include "foundation/swcmanager/swcrecords.h"
#include "foundation/swcmanager/swcsectionmapping.h"
#include "foundation/swcmanager/vfserialisationswc.h"
#include "misc/logging.h"
#include "projectfileio/coordinateframe.h"
#include "projectfileio/dbaccessor.h"
#include "vfframework/vffilesystem/filesystem.h"
#include "vfframework/vffilesystem/memorystream.h"

using SWCImportLines::LineReader;

namespace {

// Indexed by column number, so the order must follow the columns of a row: ConvertRow names
// fields[2 + i] with the entry at the same index.
const char* const k_fieldNames[] = {"id", "type", "x", "y", "z", "radius", "parent"};

// The replacement of the stored skeleton, gathered before it is written.
class StagedSkeleton {
 public:
  // The accessor is held by reference and must outlive this object, which is why each import
  // declares its store first.
  explicit StagedSkeleton(ProjectIO::DBAccessor& store)
      : m_store(store), m_memory(new VF::MemoryFileAppenable()), m_stream(m_memory, VF::Path()) {}

  // Only asks for the two key prefixes and notes them in the batch; nothing is deleted until
  // Apply. Without this call Apply would add the new records beside the old ones.
  bool Begin() {
    std::string edges;
    std::string vertices;
    if (!SWCRecords::EdgePrefix(m_store, edges) || !SWCRecords::VertexPrefix(m_store, vertices)) return false;
    m_batch.deletedPrefixes = {edges, vertices};
    return true;
  }
  // The record is turned into a key and its bytes at once, so the caller's value may go out of
  // scope. On false nothing was queued, and the caller gives up the whole import by dropping the
  // batch.
  bool Vertex(const SWCP::Vertex& vertex) {
    std::string key;
    if (!SWCRecords::VertexKey(m_store, vertex.id, key)) return false;
    m_batch.puts.emplace_back(std::move(key), Bytes(vertex));
    return true;
  }
  // Neither end is checked against the queued vertices, so an edge may be staged before its
  // parent's row has been read.
  bool Edge(const SWCP::Edge& edge) {
    std::string key;
    if (!SWCRecords::EdgeKey(m_store, edge, key)) return false;
    m_batch.puts.emplace_back(std::move(key), Bytes(edge));
    return true;
  }
  bool Mapping(const SWCSectionMapping& mapping) {
    std::string key;
    if (!SWCRecords::SectionMappingKey(m_store, mapping.vertexId, mapping.sectionNumber, key)) return false;
    m_batch.puts.emplace_back(std::move(key), Bytes(mapping));
    return true;
  }
  // One write: the families deleted and every new record stored, or
  // nothing.
  bool Apply(const std::string& what) {
    // The batch is not emptied afterwards, so one object serves one import.
    if (m_store.ApplyBatch(m_batch)) return true;
    Print(2, "The skeleton of %s was not stored (%s); the stored skeleton is kept.", what.c_str(),
          m_store.GetLastWriteProblem().c_str());
    return false;
  }

 private:
  // One stream for every record: a million rows make two million records.
  template <typename T>
  std::string Bytes(const T& value) {
    // Emptying and rewinding both matter: the result takes the whole buffer, so a shorter record
    // would otherwise carry the tail of the one before it.
    m_memory->Truncate(0);
    m_stream.Seek(0);
    VFSerialisation::Write(m_stream, value);
    // Built from pointer and length because a record may contain zero bytes, and copied because
    // the next record overwrites the buffer.
    return std::string(m_memory->GetPointerConst(), m_memory->GetSize());
  }

  ProjectIO::DBAccessor& m_store;
  // Holds every key and value of the import in memory until Apply.
  ProjectIO::DBAccessor::Batch m_batch;
  // Must stay declared before m_stream: members are initialised in declaration order, and the
  // stream is built from this pointer.
  VF::MemoryFileAppenable* m_memory;  // owned by m_stream
  VF::FileHandle m_stream;
};

bool ReadFile(const VF::Path& path, std::string& text) {
  const char* problem = nullptr;
  // The result and the reason are separate: a false result with problem still null returns to the
  // caller without a message from here.
  if (AnnotationFiles::ReadWholeFile(path, text, problem, "skeleton")) return true;
  if (problem != nullptr) {
    Print(2, "The skeleton file %s cannot be opened (%s); the stored skeleton is kept.", path.string().c_str(),
          problem);
  }
  return false;
}

// Only prints; the caller still has to return false to stop the import. The field text passes
// through Printable since it comes straight from the file.
void FieldError(const VF::Path& path, std::size_t line, const char* field, const std::string& text,
                const char* why) {
  Print(2, "The skeleton file %s, line %zu: the %s field \"%s\" is %s; the stored skeleton is kept.",
        path.string().c_str(), line, field, SWCImportLines::Printable(text).c_str(), why);
}

// For faults of a whole row or header line, where no single field can be named.
void LineError(const VF::Path& path, std::size_t line, const std::string& text, const char* why) {
  Print(2, "The skeleton file %s, line %zu (\"%s\"): %s; the stored skeleton is kept.", path.string().c_str(), line,
        SWCImportLines::Printable(text).c_str(), why);
}

// One row's numbers, before any placement.
struct Row {
  // 64 bits wide, unlike the parent, because the id is read with LeadingInt64 and the parent with
  // ToInt32.
  std::int64_t id = 0;
  std::int32_t type = 0;
  float values[4] = {0.0f, 0.0f, 0.0f, 0.0f};  // x, y, z, radius
  // -1 marks a root: it is never shifted and no edge is staged for it.
  std::int32_t parent = -1;
};

// Fields 3 to 7 of a row of at least seven fields; false after reporting
// the first one that does not convert.
bool ConvertRow(const VF::Path& path, std::size_t line, const std::vector<std::string>& fields, Row& row) {
  // The values start at the third column, so i = 3 reads fields[5], the radius. The id and type
  // are left to the callers, which treat a bad type differently: the SWC import refuses it, the
  // Vaa3D import falls back to a number.
  for (int i = 0; i < 4; ++i) {
    // The converters return null on success and otherwise the reason, which goes into the message
    // as it is.
    if (const char* why = SWCImportLines::ToFloat(fields[2 + i], row.values[i])) {
      FieldError(path, line, k_fieldNames[2 + i], fields[2 + i], why);
      return false;
    }
  }
  if (const char* why = SWCImportLines::ToInt32(fields[6], row.parent)) {
    FieldError(path, line, k_fieldNames[6], fields[6], why);
    return false;
  }
  return true;
}

// Searching backwards from position 0 can match only at the start, so a long line is not scanned.
bool BeginsWith(const std::string& text, const char* prefix) { return text.rfind(prefix, 0) == 0; }

// Called only once Apply has succeeded, so a failed import leaves the proofreading file in place
// along with the skeleton it belongs to.
void DeleteProofreadingFile(const std::string& projectName) {
  VF::FileSystem::Delete(SWCManager::ProofreadingFile(projectName), VF::Location::LocalAppData);
}

// Reads one SWC file into `staged`; `shift` grows by its row count.
bool StageSWCFile(const VF::Path& path, const ProjectIO::CoordinateFrame& frame, std::int64_t& shift,
                  StagedSkeleton& staged) {
  std::string text;
  if (!ReadFile(path, text)) return false;
  LineReader lines(text);
  std::string line;
  bool haveLine = lines.Next(line);
  glm::vec3 offset(0.0f);
  // The header ends at the first line that is empty or lacks the '#'. A '#' line further down is
  // handled as a row, and an offset there has no effect.
  while (haveLine && !line.empty() && line[0] == '#') {
    if (BeginsWith(line, "# OFFSET")) {
      // In "# OFFSET 10 20 30" the pieces 0 and 1 are the '#' and the word, so the numbers are
      // pieces 2 to 4. A later offset line replaces an earlier one.
      const std::vector<std::string> pieces = SWCImportLines::Split(line, ' ');
      if (pieces.size() < 5) {
        LineError(path, lines.Number(), line, "the offset needs three numbers");
        return false;
      }
      static const char* const k_axes[] = {"offset x", "offset y", "offset z"};
      for (int i = 0; i < 3; ++i) {
        if (const char* why = SWCImportLines::ToFloat(pieces[2 + i], offset[i])) {
          FieldError(path, lines.Number(), k_axes[i], pieces[2 + i], why);
          return false;
        }
      }
    }
    haveLine = lines.Next(line);
  }
  std::int64_t rows = 0;
  for (; haveLine; haveLine = lines.Next(line)) {
    // Blank lines are skipped and not counted as rows. Leading blanks are cut before the split, as
    // rows may begin with one; Generator writes them that way.
    const std::size_t first = line.find_first_not_of(" \t\n\v\f\r");
    if (first == std::string::npos) continue;
    const std::string trimmed = line.substr(first);
    // One tab anywhere makes the tab the separator for the whole row; the choice is made anew for
    // each row.
    const char separator = trimmed.find('\t') != std::string::npos ? '\t' : ' ';
    const std::vector<std::string> fields = SWCImportLines::Split(trimmed, separator);
    // Fields after the seventh are ignored.
    if (fields.size() < 7) {
      LineError(path, lines.Number(), trimmed, "a row needs seven fields");
      return false;
    }
    Row row;
    row.id = SWCImportLines::LeadingInt64(fields[0]);
    if (const char* why = SWCImportLines::ToInt32(fields[1], row.type)) {
      FieldError(path, lines.Number(), k_fieldNames[1], fields[1], why);
      return false;
    }
    if (!ConvertRow(path, lines.Number(), fields, row)) return false;
    std::int64_t id = 0;
    // Widened before the shift, so that a 32-bit parent can follow ids past the 32-bit range.
    std::int64_t parent = row.parent;
    // Id and parent move by the same amount, which keeps the links within a file. With a shift of
    // 100, a row with id 5 and parent 3 becomes vertex 105 below 103, while a parent of -1 stays
    // -1.
    if (__builtin_add_overflow(row.id, shift, &id) ||
        (row.parent != -1 && __builtin_add_overflow(parent, shift, &parent))) {
      FieldError(path, lines.Number(), "id", fields[0], "beyond the 64-bit range once shifted past the earlier files");
      return false;
    }
    // The offset is in the file's own coordinates, so it has to be added before the frame
    // conversion.
    const glm::vec3 point(row.values[0] + offset.x, row.values[1] + offset.y, row.values[2] + offset.z);
    const glm::vec3 stored =
        frame.FromCustomFrame(point, ProjectIO::CoordinateFrame::Center, ProjectIO::CoordinateFrame::Voxels);
    // A radius is a length, not a position: neither the offset nor the centre applies to it.
    const float radius = frame.FromCustomFrame(row.values[3], ProjectIO::CoordinateFrame::Voxels);
    if (row.parent != -1 && !staged.Edge(SWCP::Edge(parent, id))) return false;
    if (!staged.Vertex(SWCP::Vertex(id, row.type, stored.x, stored.y, stored.z, radius))) return false;
    ++rows;
  }
  // After a first file of three rows, id 1 of the second becomes 4. Ids of different files stay
  // apart as long as each file numbers its rows consecutively from 1.
  if (__builtin_add_overflow(shift, rows, &shift)) {
    LineError(path, lines.Number(), line, "the ids of the next file would pass the 64-bit range");
    return false;
  }
  return true;
}

}  // namespace

// The files share one staging object and one shift, so a fault in the last file also discards the
// rows of the first.
bool SWCManager::IngestSWCs(const std::vector<VF::Path>& paths, const std::string& projectName,
                            const ProjectIO::CoordinateFrame& frame) {
  ProjectIO::DBAccessor store = *m_db.Get();
  StagedSkeleton staged(store);
  if (!staged.Begin()) return false;
  std::int64_t shift = 0;
  for (const VF::Path& path : paths) {
    if (!StageSWCFile(path, frame, shift, staged)) return false;
  }
  // With an empty list the batch holds only the deletions: the stored vertices and edges go and
  // nothing replaces them, and the proofreading file stays.
  if (!staged.Apply(paths.empty() ? std::string("no files") : paths.front().string())) return false;
  if (!paths.empty()) DeleteProofreadingFile(projectName);
  return true;
}

// Takes a single file, so ids are stored unshifted. The positions are converted here by hand from
// the voxel and volume sizes, not through a CoordinateFrame.
bool SWCManager::IngestSWCFromVaa3D(const VF::Path& path, const glm::vec3& volumeSize,
                                    const std::string& projectName) {
  ProjectIO::DBAccessor store = *m_db.Get();
  std::string text;
  if (!ReadFile(path, text)) return false;
  const glm::vec3 voxelSize = AnnotationRecords::VoxelSize(store);
  // A radius has no direction, so it is divided by the mean edge of the voxel: with edges 1, 1 and
  // 4 the mean is 2, and a radius of 6 becomes 3.
  const float meanVoxelSize = (voxelSize.x + voxelSize.y + voxelSize.z) / 3.0f;
  StagedSkeleton staged(store);
  if (!staged.Begin()) return false;
  LineReader lines(text);
  std::string line;
  bool haveLine = lines.Next(line);
  while (haveLine && !line.empty() && line[0] == '#') haveLine = lines.Next(line);
  // A file of comments alone is refused here, before Apply could replace the stored skeleton with
  // nothing.
  if (!haveLine) {
    LineError(path, lines.Number() + 1, "", "the file holds no row");
    return false;
  }
  // Empty lines are rows too: one of them fails on its x field.
  for (; haveLine; haveLine = lines.Next(line)) {
    const std::vector<std::string> fields = SWCImportLines::Split(line, ' ');
    if (fields.size() < 7) {
      LineError(path, lines.Number(), line, "a row needs seven fields");
      return false;
    }
    Row row;
    row.id = SWCImportLines::LeadingInt64(fields[0]);
    // The type never fails here: a leading number or 0, held to 32 bits.
    row.type = static_cast<std::int32_t>(std::clamp<std::int64_t>(SWCImportLines::LeadingInt64(fields[1]),
                                                                   std::numeric_limits<std::int32_t>::min(),
                                                                   std::numeric_limits<std::int32_t>::max()));
    if (!ConvertRow(path, lines.Number(), fields, row)) return false;
    // Scales to voxels and moves the origin from the volume's corner to its centre. With 100
    // voxels and a voxel size of 0.5, an x of 10 becomes 20 - 50 = -30.
    const float x = row.values[0] / voxelSize.x - volumeSize.x * 0.5f;
    // The y axis is mirrored as well, unlike x and z: with the same sizes a y of 10 becomes 50 -
    // 20 = 30.
    const float y = volumeSize.y * 0.5f - row.values[1] / voxelSize.y;
    const float z = row.values[2] / voxelSize.z - volumeSize.z * 0.5f;
    const float radius = row.values[3] / meanVoxelSize;
    if (row.parent != -1 && !staged.Edge(SWCP::Edge(row.parent, row.id))) return false;
    if (!staged.Vertex(SWCP::Vertex(row.id, row.type, x, y, z, radius))) return false;
  }
  if (!staged.Apply(path.string())) return false;
  DeleteProofreadingFile(projectName);
  return true;
}

bool SWCManager::IngestHOCs(const std::vector<VF::Path>& paths, const std::string& /*projectName*/,
                            const ProjectIO::CoordinateFrame& frame) {
  // A graph of its own: the manager's skeleton, its index and adjacency
  // stay as they are whatever the reader does.
  SWCP::Graph graph;
  // The reader fills the graph passed here, and the section mapping is fetched from the reader
  // later, so both must live until everything is staged.
  HOCReader reader(graph);
  // All files are read before the store is even opened; a failure returns with nothing staged.
  if (!reader.Read(paths)) return false;
  ProjectIO::DBAccessor store = *m_db.Get();
  StagedSkeleton staged(store);
  if (!staged.Begin()) return false;
  for (const SWCP::Vertex& vertex : graph.vertices) {
    const glm::vec3 point(static_cast<float>(vertex.x), static_cast<float>(vertex.y), static_cast<float>(vertex.z));
    const glm::vec3 stored =
        frame.FromCustomFrame(point, ProjectIO::CoordinateFrame::Center, ProjectIO::CoordinateFrame::Voxels);
    SWCP::Vertex record(vertex.id, vertex.type, stored.x, stored.y, stored.z,
                        frame.FromCustomFrame(vertex.radius, ProjectIO::CoordinateFrame::Voxels));
    // The constructor sets the mark to false, so it has to be carried over separately.
    record.visited = vertex.visited;
    if (!staged.Vertex(record)) return false;
  }
  for (const SWCP::Edge& edge : graph.edges) {
    if (!staged.Edge(edge)) return false;
  }
  // Links each listed vertex to its section number; both are part of the record's key. These
  // records join the same batch, so they are stored together with the skeleton or not at all.
  for (const auto& [vertexId, section] : reader.GetSectionMapping()) {
    if (!staged.Mapping(SWCSectionMapping{vertexId, section})) return false;
  }
  return staged.Apply(paths.empty() ? std::string("no files") : paths.front().string());
}

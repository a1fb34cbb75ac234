#include "projectfileio/projectimplstandard.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <exception>
#include <functional>
#include <system_error>
#include <thread>
#include <utility>

#include <glm/mat4x4.hpp>

#include "foundation/memorymanagement/bufferrecycler.h"
#include "foundation/memorymanagement/memoryreserver.h"
#include "foundation/voxels/raster/rasterlayout.h"
#include "foundation/voxels/readers/readerrefusal.h"
#include "misc/base64.h"
#include "misc/clock.h"
#include "misc/logging.h"
#include "misc/systeminfo.h"
#include "platform/edwardskeys.h"
#include "profileroverlay.h"
#include "projectfileio/metadatafolder.h"
#include "projectfileio/octreepath.h"
#include "projectfileio/projectio.h"
#include "projectfileio/volumeconsistency.h"
#include "taskmanager/serialtaskqueue.h"
#include "taskmanager/task.h"
#include "taskmanager/taskmanager.h"
#include "vfframework/vfassert.h"
#include "vfframework/vffilesystem/filesystem.h"
#include "vfframework/vffilesystem/memorystream.h"
#include "vfframework/vffilesystem/nativefile.h"
#include "vfframework/vfserialisation.h"

namespace ProjectIO {

namespace {

constexpr std::uint64_t k_largeMachine = 60ull << 30;
constexpr std::uint64_t k_keptForTheSystem = 12ull << 30;
constexpr std::uint64_t k_copyChunk = 1 << 20;
// Tail pieces that signing and embedding append after the index table.
constexpr std::uint64_t k_keyBlockSize = 160;
constexpr std::uint64_t k_embeddedSizeField = 8;

const char* const k_writeFailureMessage =
    "Failed to write image data to the file. Please ensure sufficient disk space is available.\r\n\r\n"
    "If the problem persists, contact Voxmira support and attach the file log.txt of the project folder.\r\n";

std::uint64_t DefaultMaxCacheSize() {
  const std::uint64_t total = GetSystemMemoryStatus().totalPhysical;
  return total < k_largeMachine ? total * 80 / 100 : total - k_keptForTheSystem;
}

// The system's words for the last failed write; a stream can also fail
// without telling the system's reason.
std::string WriteErrorText(int error) {
  return error != 0 ? std::strerror(error) : "the write was cut short";
}

unsigned HardwareThreads() { return std::max(1u, std::thread::hardware_concurrency()); }

bool IsUseStamp(std::int64_t stamp) { return stamp < ProjectImplStandard::k_failed; }

// Stops a pool from any thread: on one of its own workers (the last handle
// on the store was dropped by a task) the pool refuses, and its destructor
// lets that worker finish by itself later.
void StopPool(TaskManager& pool) {
  try {
    pool.Stop();
  } catch (const std::system_error&) {
    pool.ClearPendingTasks();
  }
}

}  // namespace

struct ProjectImplStandard::ReadRecordResult {
  RecordHeader header;
  std::shared_ptr<char[]> body;
  // What the read reserved: the body is accounted to `bodyReservation`
  // until it is dropped; `rest` pays for the decoded block.
  MemoryReservation rest;
  MemoryReservation bodyReservation;
  // The reserver had no room for the read: nothing is wrong with the block.
  bool noRoom = false;
};

ProjectImplStandard::ProjectImplStandard()
    : m_fullHash(k_fullHashSize, '\0'),
      m_heap(&m_index.accessStamps),
      m_maxCacheSize(DefaultMaxCacheSize()),
      m_decoder(std::make_unique<TaskManager>()),
      m_reader(std::make_unique<SerialTaskQueue>()) {}

ProjectImplStandard::~ProjectImplStandard() {
  CloseVolumeFile();
  Platform::WipeSecret(m_projectKey);
}

void ProjectImplStandard::CloseVolumeFile() {
  if (m_file.Valid() && m_status.load() != PS_INVALID) {
    StopPool(*m_decoder);
    m_reader->Stop();
    {
      std::lock_guard<std::mutex> cacheLock(m_cacheMutex);
      std::fill(m_index.cachedRasters.begin(), m_index.cachedRasters.end(), Raster());
      std::fill(m_index.accessStamps.begin(), m_index.accessStamps.end(), k_absent);
      std::lock_guard<std::mutex> heapLock(m_heapMutex);
      m_heap.Clear();
    }
    std::lock_guard<std::mutex> fileLock(m_fileMutex);
    // The pool has stopped: no record is being written in place any more.
    m_inPlaceFile.reset();
    const bool signedOrEmbedded = (m_firstHeader.version & (HAS_EMBEDDED_VXM | IO_SIGNED | IO_SELF_SIGNED)) != 0;
    // A conversion whose writing failed gets no table: the project would
    // have holes. A finished file that failed to grow keeps what it held:
    // failed records never got an offset, so its table names only blocks
    // that are there. An empty index (the opening found no table) would
    // turn an interrupted file into an invalid one.
    const bool tableIsWhole = !HasFailedWrite() || m_status.load() == PS_VALID;
    if (!signedOrEmbedded && tableIsWhole && m_index.size > 0) WriteTableUnlessTheFileEndsInOne();
  }
  {
    // Opening restores the database even for a volume it then finds
    // invalid, and a created project holds one before Init: it is archived
    // whatever the volume's state.
    std::lock_guard<std::mutex> fileLock(m_fileMutex);
    ArchiveMetadata();
  }
  {
    std::lock_guard<std::mutex> logLock(m_logMutex);
    if (m_log.is_open()) m_log.close();
    m_logOpen.store(false);
  }
  RemoveExtractedArchive();
  std::lock_guard<std::mutex> fileLock(m_fileMutex);
  m_file.Close();
}

bool ProjectImplStandard::WriteTableUnlessTheFileEndsInOne() {
  try {
    const std::size_t end = m_file.GetSize();
    std::uint32_t tail = 0;
    if (end >= 4) {
      m_file.Seek(end - 4);
      m_file.ReadUInt(tail);
    }
    if (static_cast<std::int32_t>(tail) != IO_INDEX_TABLE_DONE) {
      m_index.indexOffset = end;
      m_file.Seek(end);
      WriteBlockIndex(m_file, m_index);
      if (!m_file.Flush()) throw std::runtime_error(WriteErrorText(errno));
    }
    return true;
  } catch (const std::exception& error) {
    Print(2, "The block index could not be written to %s: %s", m_vxgPath.string().c_str(), error.what());
    return false;
  }
}

void ProjectImplStandard::SetPaths(const VF::Path& folder, const std::string& name) {
  const VF::Path absolute = VF::FileSystem::GetAbsolutePath(folder, VF::Location::WorkingDir);
  m_projectName = name;
  m_projectFolder = absolute;
  if (m_isMaskMode) {
    m_vxgPath = absolute / name;
    return;
  }
  m_vxgPath = absolute / (name + ".vxg");
  m_metaArchivePath = absolute / (name + ".vxm");
  m_meshPath = absolute / (name + "_meshes");
  m_dbAccessor.SetPath(MetadataFolderFor(absolute, name));
}

bool ProjectImplStandard::OpenVolumeFile(VF::IFile::MODE mode) {
  VF::FileHandle file = VF::FileSystem::OpenFile(m_vxgPath, mode, VF::Location::WorkingDir);
  if (!file.Valid()) return false;
  SetVolumeFile(std::move(file));
  m_appendOnly = mode == VF::IFile::FILE_APPEND || mode == VF::IFile::FILE_APPEND_PLUS;
  return true;
}

void ProjectImplStandard::SetVolumeFile(VF::FileHandle file) {
  std::lock_guard<std::mutex> fileLock(m_fileMutex);
  m_file = std::move(file);
  m_appendOnly = false;
}

// ---------------------------------------------------------------------------
// Opening

void ProjectImplStandard::CreateIndex() { CreateIndex(std::string()); }

void ProjectImplStandard::CreateIndex(const std::string& key) {
  {
    std::lock_guard<std::mutex> hashLock(m_projectHashMutex);
    m_projectHash = ProjectHash{};
    m_projectHashPending = false;
    m_hashedTable.clear();
  }
  m_status.store(PS_INVALID);
  if (!m_file.Valid()) {
    VXASSERT(m_file.Valid(), "The volume file is not open.");
    return;
  }
  m_file.Seek(0);
  ReadFirstHeader(m_file, m_firstHeader);
  if (m_isMaskMode) {
    VXASSERT((!m_isMaskMode && m_firstHeader.magicInt == IO_MAGIC_INT), "Not a Halvenor project file.");
    VXASSERT((m_firstHeader.version & IO_VERSION_MASK) <= IO_VERSION,
             "The file was created by a newer version of Voxmira.");
    if (m_firstHeader.magicInt != IO_MAGIC_INT_MASK) {
      Print(2, "Mask file did not have mask magic int.");
      return;
    }
  } else {
    if (m_firstHeader.magicInt != IO_MAGIC_INT) {
      VXASSERT((!m_isMaskMode && m_firstHeader.magicInt == IO_MAGIC_INT), "Not a Halvenor project file.");
      return;
    }
    if ((m_firstHeader.version & IO_VERSION_MASK) > IO_VERSION) {
      VXASSERT((m_firstHeader.version & IO_VERSION_MASK) <= IO_VERSION,
               "The file was created by a newer version of Voxmira.");
      RefuseOpening("its format version " + std::to_string(m_firstHeader.version & IO_VERSION_MASK) +
                    " was written by a newer version of Voxmira");
      return;
    }
  }
  m_isSigned = m_firstHeader.IsSigned();
  const bool selfSigned = (m_firstHeader.version & IO_SELF_SIGNED) != 0;
  const bool customKey = (m_firstHeader.version & IO_SIGNED_CUSTOM_KEY) != 0;

  ReadMainHeader(m_file, m_mainHeader);
  // Bounded before anything read from the file sizes an allocation.
  if (const std::string problem = MainHeaderProblem(m_mainHeader, m_isMaskMode); !problem.empty()) {
    VXASSERT(problem.empty(), "Specified file is corrupted.");
    RefuseOpening(problem);
    return;
  }
  std::uint64_t end = m_file.GetSize();

  if ((m_firstHeader.version & HAS_FULL_HASH) != 0) {
    if (end < k_firstRecordOffset + k_fullHashSize) {
      VXASSERT(end >= k_firstRecordOffset + k_fullHashSize, "Specified file is corrupted.");
      return;
    }
    end -= k_fullHashSize;
    m_file.Seek(end);
    std::string area(k_fullHashSize, '\0');
    if (!m_file.Read(area.data(), area.size())) {
      VXASSERT(false, "Specified file is corrupted.");
      return;
    }
    m_fullHash = area;
  }

  if ((m_firstHeader.version & HAS_EMBEDDED_VXM) != 0) {
    std::uint64_t archiveSize = 0;
    if (end >= k_firstRecordOffset + k_embeddedSizeField) {
      m_file.Seek(end - k_embeddedSizeField);
      VFSerialisation::ReadUInt64(m_file, archiveSize);
    }
    if (end < k_firstRecordOffset + k_embeddedSizeField ||
        archiveSize > end - k_firstRecordOffset - k_embeddedSizeField) {
      VXASSERT(false, "Specified file is corrupted.");
      return;
    }
    end -= k_embeddedSizeField + archiveSize;
    // A folder of this opening's own: the shared temporary folder is open
    // to other users' links, and two projects of one name would overwrite
    // each other's copy.
    RemoveExtractedArchive();
    m_extractFolder = MakePrivateFolder();
    const VF::Path extracted = m_extractFolder.empty() ? VF::Path() : m_extractFolder / m_metaArchivePath.filename();
    VF::FileHandle out = extracted.empty()
                             ? VF::FileHandle()
                             : VF::FileSystem::OpenFile(extracted, VF::IFile::FILE_WRITE, VF::Location::WorkingDir);
    bool copied = out.Valid();
    std::string chunk;
    m_file.Seek(end);
    for (std::uint64_t left = archiveSize; copied && left > 0;) {
      chunk.resize(static_cast<std::size_t>(std::min(left, k_copyChunk)));
      copied = m_file.Read(chunk.data(), chunk.size()) && out.Write(chunk.data(), chunk.size());
      left -= chunk.size();
    }
    if (!copied) {
      VXASSERT(copied, "The embedded metadata could not be extracted to %s.", extracted.string().c_str());
      return;
    }
    out.Flush();
    m_metaArchivePath = extracted;
    const VF::Path databaseFolder(m_dbAccessor.GetPath());
    // A folder another process holds open is its live database: left alone.
    if (!databaseFolder.empty() && VF::FileSystem::IsDirectory(databaseFolder, VF::Location::WorkingDir) &&
        !IsDatabaseFolderHeld(databaseFolder)) {
      VF::FileSystem::Delete(databaseFolder, VF::Location::WorkingDir);
    }
  }

  const bool publisherSigned = m_isSigned && !selfSigned && !customKey;
  if (m_isSigned && !OpenKeyBlock(end, selfSigned, customKey, key)) return;
  std::function<void(char*, std::size_t)> descramble;
  if (m_isSigned) {
    descramble = [this](char* data, std::size_t length) { ScrambleWithProjectKey(data, length, m_projectKey, 0); };
  }

  BlockIndex index;
  const IndexTableStatus tableStatus = ReadIndexTable(m_file, end, index, descramble);
  if (tableStatus == IndexTableStatus::NoTail) {
    m_status.store(PS_CONVERSION_WAS_INTERRUPTED);
    const std::int32_t magicInt = 0;
    VXASSERT(magicInt == IO_INDEX_TABLE_DONE, "Vxg file is broken.");
    return;
  }
  const std::uint64_t perFrame = BlocksPerFrame(m_mainHeader.levels);
  const bool tableFits = tableStatus == IndexTableStatus::Complete &&
                         static_cast<std::uint64_t>(index.blocksPerFrame) == perFrame &&
                         static_cast<std::uint64_t>(index.size) >= perFrame * static_cast<std::uint64_t>(m_mainHeader.frames);
  if (!tableFits) {
    VXASSERT(index.index_magicword == IO_INDEX_TABLE_DONE && tableFits,
             "The file is invalid. Conversion process was interrupted.");
    if (tableStatus == IndexTableStatus::Complete) {
      RefuseOpening(BlockTableProblem(m_mainHeader, index, index.indexOffset, m_isMaskMode));
    } else {
      RefuseOpening("its block table does not agree with the end of the file");
    }
    return;
  }
  if (const std::string problem = BlockTableProblem(m_mainHeader, index, index.indexOffset, m_isMaskMode);
      !problem.empty()) {
    VXASSERT(problem.empty(), "Specified file is corrupted.");
    RefuseOpening(problem);
    return;
  }

  // The hash covers the table as stored, descrambled, and the first block.
  const std::uint64_t tableSize = end - index.indexOffset;
  std::string table(static_cast<std::size_t>(tableSize), '\0');
  m_file.Seek(index.indexOffset);
  if (!m_file.Read(table.data(), table.size())) {
    VXASSERT(false, "Specified file is corrupted.");
    return;
  }
  if (descramble) descramble(table.data(), table.size() - 12);

  // Only the root record's framing and sizes are checked here; its body is
  // read when the project hash is first asked for, so that opening a large
  // project reads its headers, table and metadata only.
  const std::uint64_t firstOffset = index.GetOffset(0, 0);
  RecordHeader header;
  char sizes[8] = {};
  bool result = false;
  try {
    m_file.Seek(firstOffset);
    result = ReadRecordHeader(m_file, header) && ReadRecordBodyPrefix(m_file, header, sizes, sizeof sizes);
  } catch (const std::exception& error) {
    Print(2, "The first block record of %s cannot be read: %s", m_vxgPath.string().c_str(), error.what());
    result = false;
  }
  if (!result) {
    VXASSERT(result, "Specified file is corrupted.");
    const std::string why = ReaderRefusal::Reason();
    RefuseOpening("the first block's record at " + std::to_string(firstOffset) + " cannot be read" +
                  (why.empty() ? std::string() : ": " + why));
    return;
  }
  if (m_isSigned) ScrambleWithProjectKey(sizes, std::min<std::size_t>(sizeof sizes, static_cast<std::size_t>(header.size)), m_projectKey, 0);
  if (const std::string problem = FirstRecordProblem(m_mainHeader, header, sizes, m_isMaskMode); !problem.empty()) {
    VXASSERT(problem.empty(), "Specified file is corrupted.");
    RefuseOpening(problem);
    return;
  }
  {
    std::lock_guard<std::mutex> hashLock(m_projectHashMutex);
    m_hashedTable = std::move(table);
    m_rootRecordOffset = firstOffset;
    m_projectHashPending = true;
  }
  // The publisher signed the project hash: the root block and the table
  // must still give it.
  if (publisherSigned && GetProjectHashBytes() != m_keyBlock.substr(0, 32)) {
    const int n = 1;
    VXASSERT(n == 0, "Signature is broken.");
    RefuseOpening("its headers, block table or root block differ from what the publisher signed");
    return;
  }

  {
    std::lock_guard<std::mutex> cacheLock(m_cacheMutex);
    m_index.offsets = std::move(index.offsets);
    m_index.blocksPerFrame = index.blocksPerFrame;
    m_index.size = index.size;
    m_index.indexOffset = index.indexOffset;
    m_index.index_magicword = index.index_magicword;
    m_index.ResizeCache();
    m_maskIndex = BlockIndex();
    m_maskIndex.Reserve(8, m_mainHeader.frames, m_mainHeader.levels);
    m_maskIndex.ResizeCache();
    std::lock_guard<std::mutex> heapLock(m_heapMutex);
    m_heap.Clear();
  }
  m_tableOverwritten = false;
  m_writeFailed.store(false);
  m_status.store(PS_VALID);
}

void ProjectImplStandard::RefuseOpening(const std::string& reason) {
  m_status.store(PS_INVALID);
  Print(2, "%s cannot be opened: %s", m_vxgPath.string().c_str(), reason.c_str());
  // The verdict on the whole file: what a record read noted on the way is
  // part of `reason` already.
  ReaderRefusal::Clear();
  ReaderRefusal::Note(reason);
}

// ---------------------------------------------------------------------------
// Writing

void ProjectImplStandard::Init(DataType dataType, Channels channels, glm::ivec3 blockSize, int frames, int levels) {
  bool reserved = false;
  {
    std::lock_guard<std::mutex> fileLock(m_fileMutex);
    if (!m_file.Valid()) {
      VXASSERT(m_file.Valid(), "The volume file is not open.");
      return;
    }
    m_file.Seek(0);
    m_firstHeader = FirstHeader{m_isMaskMode ? IO_MAGIC_INT_MASK : IO_MAGIC_INT, IO_VERSION};
    WriteFirstHeader(m_file, m_firstHeader);
    m_mainHeader = MainHeader{blockSize, frames, levels, channels, dataType};
    WriteMainHeader(m_file, m_mainHeader);
    std::lock_guard<std::mutex> cacheLock(m_cacheMutex);
    m_index = BlockIndex();
    reserved = m_index.Reserve(8, frames, levels);
    m_index.ResizeCache();
    m_maskIndex = BlockIndex();
    std::lock_guard<std::mutex> heapLock(m_heapMutex);
    m_heap.Clear();
  }
  m_tableOverwritten = false;
  m_isSigned = false;
  // A table too big to hold the volume can never be completed.
  m_writeFailed.store(!reserved);
  m_status.store(PS_CONVERTING);
  m_decoder->Start(static_cast<int>(HardwareThreads()));
  InitMemoryReservation();
  {
    std::lock_guard<std::mutex> fileLock(m_fileMutex);
    m_file.Flush();
    // Records are written in place past the headers, which are on disk now,
    // through a handle of their own: the volume handle may append only.
    m_nextRecordOffset = 0;
    m_inPlaceFile.reset();
    if (dynamic_cast<const VF::NativeFile*>(m_file.GetFile().get()) != nullptr) {
      auto inPlace = std::make_shared<VF::NativeFile>(m_vxgPath, VF::IFile::FILE_READ_UPDATE);
      if (inPlace->Valid()) {
        m_inPlaceFile = std::move(inPlace);
        m_nextRecordOffset = m_file.Tell();
      }
    }
  }
  std::lock_guard<std::mutex> logLock(m_logMutex);
  if (m_log.is_open()) m_log.close();
  m_log.open(m_projectFolder / (m_isMaskMode ? "log_vxk.txt" : "log.txt"), std::ios::out | std::ios::trunc);
  m_log << "Starting log.\n" << GetTimeMilliseconds() << "\n";
  m_log.flush();
  m_logOpen.store(m_log.is_open());
}

void ProjectImplStandard::WriteLogLine(const std::function<std::string()>& makeLine) {
  // The figures of a line cost system calls: they are gathered only while a
  // log is open (a reopened project has none).
  if (!m_logOpen.load()) return;
  const std::string line = makeLine();
  std::lock_guard<std::mutex> logLock(m_logMutex);
  if (!m_log.is_open()) return;
  m_log << line;
  m_log.flush();
}

void ProjectImplStandard::AbandonConversion() {
  if (m_status.load() != PS_CONVERTING) return;
  Print(2, "The conversion into %s was given up: the volume file gets no block index.", m_vxgPath.string().c_str());
  m_writeFailed.store(true);
}

void ProjectImplStandard::RecordWriteFailure(const std::string& reason) {
  {
    std::lock_guard<std::mutex> lock(m_writeFailureMutex);
    if (m_writeFailure.empty() && !reason.empty()) m_writeFailure = m_vxgPath.string() + ": " + reason;
  }
  if (!m_writeFailed.exchange(true)) {
    Print(2, "Writing %s stopped: a block could not be stored%s%s.", m_vxgPath.string().c_str(),
          reason.empty() ? "" : ": ", reason.c_str());
  }
}

std::string ProjectImplStandard::GetWriteFailure() {
  std::lock_guard<std::mutex> lock(m_writeFailureMutex);
  return m_writeFailure;
}

bool ProjectImplStandard::AddBlock(Raster raster, int frame, int path, MemoryReservation reservation, bool cacheIt) {
  WriteLogLine([] {
    return std::to_string(GetTimeMilliseconds()) + "Added block. Free ram: " +
           std::to_string(GetSystemMemoryStatus().availablePhysical) + "\n";
  });
  // Nothing more is queued once a block could not be stored: the caller
  // must learn that the project has a hole.
  if (HasFailedWrite()) return false;

  const glm::ivec3 rasterSize = raster.GetSize();
  const glm::ivec3 blockSize = GetBlockSize();
  if (!raster.Valid() && blockSize != glm::ivec3()) {
    VXASSERT(raster.Valid() || GetBlockSize() == glm::ivec3(), "Got invalid raster block");
    return false;
  }
  const Raster::DataType dt = DataTypeAndChannelToRasterType(static_cast<DataType>(m_mainHeader.dataType),
                                                             static_cast<Channels>(m_mainHeader.channels));
  // A block of another shape or type would corrupt the volume: refused.
  if (rasterSize != blockSize || dt != raster.GetDataType()) {
    VXASSERT(rasterSize.x == blockSize.x, "Block size is wrong");
    VXASSERT(rasterSize.y == blockSize.y, "Block size is wrong");
    VXASSERT(rasterSize.z == blockSize.z, "Block size is wrong");
    VXASSERT(dt == raster.GetDataType(), "Raster has wrong data type.");
    return false;
  }

  if (m_status.load() != PS_CONVERTING) {
    std::lock_guard<std::mutex> fileLock(m_fileMutex);
    if (frame >= m_mainHeader.frames) {
      std::lock_guard<std::mutex> cacheLock(m_cacheMutex);
      m_index.Reserve(8, frame + 1, m_mainHeader.levels);
    }
  }
  {
    std::lock_guard<std::mutex> cacheLock(m_cacheMutex);
    const std::int64_t position = PositionLocked(frame, path);
    if (position < 0) return false;
    if (cacheIt) CacheRasterLocked(position, raster);
  }

  ProjectImplInterfacePtr self = Lock();
  if (!self) {
    VXASSERT(self != nullptr, "Blocks can only be added to a project that is shared.");
    return false;
  }
  m_decoder->AddTask(new Task([self, raster, frame, path, reservation]() mutable {
    static_cast<ProjectImplStandard&>(*self).CompressBlock(std::move(raster), frame, path, std::move(reservation));
  }));
  return true;
}

void ProjectImplStandard::CompressBlock(Raster raster, int frame, int path, MemoryReservation reservation) {
  const std::uint64_t u = raster.GetDataSize();
  if (!m_isMaskMode && u >= k_maxVolumeRasterSize) {
    VXASSERT((raster.GetDataSize() < k_maxVolumeRasterSize), "Size of raster is too large to be compressed with LZ4");
    RecordWriteFailure();
    return;
  }
  const std::uint64_t bound = m_isMaskMode ? u : u + u / 255 + 16;
  MemoryReservation bodyReservation = reservation.SplitOff(static_cast<std::size_t>(bound));
  // Only the bytes of the body are ever written to the file.
  std::shared_ptr<std::uint8_t> body;
  std::uint64_t bodySize = 0;
  RecordHeader header;
  header.timepoint = frame;
  header.pyramidPath = path;
  if (m_isMaskMode) {
    // A copy: a cached mask block may be painted while it waits.
    body = BufferRecycler::Take(u);
    if (u > 0) std::memcpy(body.get(), raster.GetData(), static_cast<std::size_t>(u));
    bodySize = u;
    header.kind = k_maskBlockKind;
  } else {
    const std::uint64_t capacity = VolumeBodyBound(u);
    body = BufferRecycler::Take(capacity);
    bodySize = EncodeVolumeBodyInto(reinterpret_cast<const char*>(raster.GetData()), u,
                                    reinterpret_cast<char*>(body.get()), capacity);
    if (bodySize == 0) {
      VXASSERT(false, "Size of raster is too large to be compressed with LZ4");
      RecordWriteFailure();
      return;
    }
    header.kind = k_volumeBlockKind;
  }
  if (bodySize == 0 || bodySize > static_cast<std::uint64_t>(k_maxRecordBodySize)) {
    VXASSERT(false, "A block of %llu bytes cannot be stored in one record.", static_cast<unsigned long long>(bodySize));
    RecordWriteFailure();
    return;
  }
  header.size = static_cast<std::int32_t>(bodySize);
  // The raster goes now; only the body waits for the writer. Its
  // reservation first, so that its buffer finds room to be kept for reuse.
  reservation = MemoryReservation();
  raster = Raster();
  if (m_status.load() == PS_CONVERTING && WriteBlockInPlace(header, body, frame, path)) return;
  ProjectImplInterfacePtr self = Lock();
  if (!self) return;
  m_reader->AddJob(new std::function<void()>([self, header, body, frame, path, bodyReservation]() {
    static_cast<ProjectImplStandard&>(*self).WriteBlock(header, body, frame, path);
  }));
}

void ProjectImplStandard::DropStaleTableTail() {
  const std::size_t end = m_file.GetSize();
  if (end < 4) return;
  std::uint32_t tail = 0;
  m_file.Seek(end - 4);
  if (!m_file.ReadUInt(tail) || static_cast<std::int32_t>(tail) != IO_INDEX_TABLE_DONE) return;
  m_file.Seek(end - 4);
  m_file.WriteUInt(0);
  m_file.Flush();
}

void ProjectImplStandard::WriteBlock(const RecordHeader& header, const std::shared_ptr<std::uint8_t>& body, int frame,
                                     int path) {
  // After a failure nothing more is written: the file is already incomplete.
  if (HasFailedWrite()) return;
  std::uint64_t offset = 0;
  {
    std::lock_guard<std::mutex> fileLock(m_fileMutex);
    if (!m_file.Valid()) return;
    const bool converting = m_status.load() == PS_CONVERTING;
    if (!converting) m_file.Seek(m_file.GetSize());
    // An append-only handle cannot write over the old table: the record
    // goes to the end, and the file stops ending in "INDX" by itself.
    if (m_tableOverwritten || m_index.indexOffset == 0 || m_appendOnly) {
      offset = m_file.Tell();
    } else {
      DropStaleTableTail();
      offset = m_index.indexOffset;
      m_file.Seek(offset);
      m_tableOverwritten = true;
    }
    errno = 0;
    const bool wroteBlockToFile = WriteRecord(m_file, header, reinterpret_cast<const char*>(body.get()));
    if (!wroteBlockToFile) {
      const int error = errno;
      VXASSERT(wroteBlockToFile, "%s", k_writeFailureMessage);
      RecordWriteFailure(WriteErrorText(error));
      return;
    }
    if (!converting && frame >= m_mainHeader.frames && path == 0) {
      const std::size_t position = m_file.Tell();
      try {
        m_mainHeader.frames = frame + 1;
        m_file.Seek(k_firstHeaderSize);
        WriteMainHeader(m_file, m_mainHeader);
        m_file.Seek(position);
      } catch (const std::exception& error) {
        const int code = errno;
        VXASSERT(false, "%s", k_writeFailureMessage);
        RecordWriteFailure(WriteErrorText(code));
        return;
      }
    }
  }
  RecordOffset(frame, path, offset);
}

bool ProjectImplStandard::OpenConvertedVolume() {
  const std::string name = m_vxgPath.string();
  std::lock_guard<std::mutex> fileLock(m_fileMutex);
  if (m_status.load() != PS_CONVERSION_DONE || !m_file.Valid()) {
    Print(2, "Project %s has no finished conversion to open.", name.c_str());
    return false;
  }
  // The table is read back from the file as any opening reads it, so what
  // is served is what a later opening will see.
  if (m_appendOnly) {
    Print(2, "Project %s is open for appending only: its finished volume cannot be read through it.", name.c_str());
    return false;
  }
  // A copied time point drops the table's end until closing writes it
  // again; the opening below needs it now.
  if (!WriteTableUnlessTheFileEndsInOne()) return false;
  try {
    CreateIndex();
  } catch (const std::exception& error) {
    m_status.store(PS_INVALID);
    Print(2, "Project %s cannot be read after its conversion: %s", name.c_str(), error.what());
    return false;
  }
  return m_status.load() == PS_VALID;
}

bool ProjectImplStandard::AddDummyTimepoint(int frame) {
  const std::string name = m_vxgPath.string();
  std::lock_guard<std::mutex> fileLock(m_fileMutex);
  if (m_isSigned || m_firstHeader.IsSigned()) {
    const bool customKey = (m_firstHeader.version & IO_SIGNED_CUSTOM_KEY) != 0;
    Print(2, "Project %s is %s: its signature covers the headers and the block index, so time point %d cannot be "
          "added as a copy.", name.c_str(), customKey ? "encrypted with a custom key" : "signed", frame);
    return false;
  }
  const ProjectStatus status = m_status.load();
  if ((status != PS_VALID && status != PS_CONVERSION_DONE) || !m_file.Valid()) {
    Print(2, "Project %s is not open as a finished volume: time point %d cannot be added as a copy.", name.c_str(),
          frame);
    return false;
  }
  // The header and the table's end are rewritten in place, which a handle
  // that only appends cannot do.
  if (m_appendOnly) {
    Print(2, "Project %s is open for appending only: time point %d cannot be added as a copy.", name.c_str(), frame);
    return false;
  }
  const int frames = m_mainHeader.frames;
  if (frame < 1 || frame != frames) {
    Print(2, "Project %s has %d frames: time point %d cannot be added as a copy of the one before.", name.c_str(),
          frames, frame);
    return false;
  }

  std::lock_guard<std::mutex> cacheLock(m_cacheMutex);
  if (!m_index.Reserve(8, frame + 1, m_mainHeader.levels)) {
    Print(2, "Project %s: the block index cannot grow to %d frames; time point %d was not added.", name.c_str(),
          frame + 1, frame);
    return false;
  }
  const auto perFrame = static_cast<std::uint64_t>(m_index.blocksPerFrame);
  const auto size = static_cast<std::uint64_t>(m_index.size);
  const std::uint64_t source = static_cast<std::uint64_t>(frame - 1) * perFrame;
  const std::uint64_t target = static_cast<std::uint64_t>(frame) * perFrame;
  // Checked once before anything is copied: a partial copy would leave a
  // frame that is neither absent nor whole.
  if (target + perFrame > size || target + perFrame > m_index.offsets.size()) {
    VXASSERT(target + perFrame <= size, "Out of index.");
    return false;
  }
  for (std::uint64_t i = 0; i < perFrame; ++i) {
    const std::uint64_t offset = m_index.offsets[source + i];
    if (offset == 0) {
      Print(2, "Out of order block processing: tried to get offset of block at path %d, but it was zero.",
            static_cast<int>(i));
    }
    m_index.offsets[target + i] = offset;
    Print(0, "Offset for block %d set to %llu.", static_cast<int>(target + i), static_cast<unsigned long long>(offset));
  }

  const std::size_t position = m_file.Tell();
  try {
    // The table on disk no longer names every frame: without its "INDX"
    // end, closing writes the whole table again.
    DropStaleTableTail();
    m_mainHeader.frames = frame + 1;
    m_file.Seek(k_firstHeaderSize);
    WriteMainHeader(m_file, m_mainHeader);
    m_file.Flush();
    m_file.Seek(position);
  } catch (const std::exception& error) {
    m_mainHeader.frames = frames;
    std::fill(m_index.offsets.begin() + static_cast<std::ptrdiff_t>(target),
              m_index.offsets.begin() + static_cast<std::ptrdiff_t>(target + perFrame), 0);
    m_file.Seek(position);
    Print(2, "Project %s: the header could not be rewritten (%s); time point %d was not added.", name.c_str(),
          error.what(), frame);
    return false;
  }
  return true;
}

void ProjectImplStandard::RecordOffset(int frame, int path, std::uint64_t offset) {
  std::lock_guard<std::mutex> cacheLock(m_cacheMutex);
  if (m_index.SetOffset(frame, path, offset)) {
    std::int64_t& stamp = m_index.accessStamps[static_cast<std::size_t>(PositionLocked(frame, path))];
    if (stamp == k_failed) stamp = k_absent;
    m_readFailures.erase(PositionLocked(frame, path));
  }
}

bool ProjectImplStandard::WriteBlockInPlace(const RecordHeader& header, const std::shared_ptr<std::uint8_t>& body,
                                            int frame, int path) {
  std::shared_ptr<const VF::NativeFile> inPlace;
  std::uint64_t offset = 0;
  {
    std::lock_guard<std::mutex> fileLock(m_fileMutex);
    if (!m_inPlaceFile || m_status.load() != PS_CONVERTING) return false;
    // Dropped like a queued record once the file is known to be incomplete.
    if (HasFailedWrite() || !m_file.Valid()) return true;
    inPlace = m_inPlaceFile;
    offset = m_nextRecordOffset;
    m_nextRecordOffset += RecordBytes(header);
  }
  bool wroteBlockToFile = false;
  {
    std::lock_guard<std::mutex> writeLock(m_inPlaceWriteMutex);
    errno = 0;
    wroteBlockToFile = WriteRecordAt(*inPlace, offset, header, reinterpret_cast<const char*>(body.get()));
  }
  if (!wroteBlockToFile) {
    const int error = errno;
    VXASSERT(wroteBlockToFile, "%s", k_writeFailureMessage);
    RecordWriteFailure(WriteErrorText(error));
    return true;
  }
  RecordOffset(frame, path, offset);
  return true;
}

void ProjectImplStandard::FinalizeConversion() {
  const ProjectStatus status = m_status.load();
  if (status != PS_CONVERTING) {
    VXASSERT(status == PS_CONVERTING, "Project is not in conversion state, but 'FinalizeConversion' was called.");
    return;
  }
  if (!m_file.Valid()) return;
  Wait();
  std::lock_guard<std::mutex> fileLock(m_fileMutex);
  std::lock_guard<std::mutex> cacheLock(m_cacheMutex);
  std::fill(m_index.cachedRasters.begin(), m_index.cachedRasters.end(), Raster());
  std::fill(m_index.accessStamps.begin(), m_index.accessStamps.end(), k_absent);
  {
    std::lock_guard<std::mutex> heapLock(m_heapMutex);
    m_heap.Clear();
  }
  if (HasFailedWrite()) {
    m_inPlaceFile.reset();
    // No table: the file must not claim blocks it does not hold.
    const bool writeFailed = true;
    VXASSERT(!writeFailed, "The conversion failed: not every block could be written to %s.",
             m_vxgPath.string().c_str());
    m_status.store(PS_INVALID);
    return;
  }
  // Records written in place end where the table begins.
  if (m_inPlaceFile) {
    m_file.Seek(static_cast<std::size_t>(m_nextRecordOffset));
    m_inPlaceFile.reset();
  }
  m_index.indexOffset = m_file.Tell();
  // The table's end marker is what makes the file whole: a table that did
  // not reach the disk (a full disk shows at the flush) leaves the
  // conversion failed, never done.
  errno = 0;
  try {
    WriteBlockIndex(m_file, m_index);
  } catch (const std::exception&) {
    const int error = errno;
    m_status.store(PS_INVALID);
    RecordWriteFailure(WriteErrorText(error));
    throw;
  }
  if (!m_file.Flush()) {
    const int error = errno;
    VXASSERT(false, "%s", k_writeFailureMessage);
    RecordWriteFailure(WriteErrorText(error));
    m_status.store(PS_INVALID);
    return;
  }
  // A new file is written by appending, and an appending handle cannot
  // rewrite the header: a frame added later would land its frame count at
  // the end and leave the file unreadable. The finished file goes on through
  // a handle that updates in place.
  if (m_appendOnly && dynamic_cast<const VF::NativeFile*>(m_file.GetFile().get()) != nullptr) {
    VF::FileHandle update = VF::FileSystem::OpenFile(m_vxgPath, VF::IFile::FILE_READ_UPDATE, VF::Location::WorkingDir);
    if (update.Valid()) {
      update.Seek(update.GetSize());
      m_file = std::move(update);
      m_appendOnly = false;
    }
  }
  m_status.store(PS_CONVERSION_DONE);
}

// ---------------------------------------------------------------------------
// Reading

std::int64_t ProjectImplStandard::PositionLocked(int frame, int path) const {
  const std::int64_t i = static_cast<std::int64_t>(path) + static_cast<std::int64_t>(frame) * m_index.blocksPerFrame;
  const std::int64_t size = m_index.size;
  const bool inside = i >= 0 && i < size && static_cast<std::size_t>(i) < m_index.accessStamps.size();
  VXASSERT(inside, "Out of index.");
  return inside ? i : -1;
}

void ProjectImplStandard::CacheRasterLocked(std::int64_t position, const Raster& raster) {
  const auto slot = static_cast<std::size_t>(position);
  m_index.accessStamps[slot] = m_useCounter++;
  m_index.cachedRasters[slot] = raster;
  std::lock_guard<std::mutex> heapLock(m_heapMutex);
  m_heap.Push(static_cast<std::uint64_t>(position));
}

bool ProjectImplStandard::LookUp(int frame, int path, std::int64_t& position, Raster& answer) {
  if (!StatusAllowsReads()) return true;
  std::lock_guard<std::mutex> cacheLock(m_cacheMutex);
  position = PositionLocked(frame, path);
  if (position < 0) return true;
  return TakeCachedLocked(position, answer);
}

bool ProjectImplStandard::TakeCachedLocked(std::int64_t position, Raster& raster) {
  const auto slot = static_cast<std::size_t>(position);
  if (!IsUseStamp(m_index.accessStamps[slot])) return false;
  m_index.accessStamps[slot] = m_useCounter++;
  raster = m_index.cachedRasters[slot];
  return true;
}

void ProjectImplStandard::MarkFailed(std::int64_t position) { MarkFailed(position, m_vxgPath); }

void ProjectImplStandard::MarkFailed(std::int64_t position, const VF::Path& file) {
  std::string reason = ReaderRefusal::Reason();
  if (reason.empty()) reason = "the read failed";
  std::lock_guard<std::mutex> cacheLock(m_cacheMutex);
  if (position < 0 || static_cast<std::size_t>(position) >= m_index.accessStamps.size()) return;
  std::int64_t& stamp = m_index.accessStamps[static_cast<std::size_t>(position)];
  // Read after all, by another road.
  if (IsUseStamp(stamp)) return;
  stamp = k_failed;
  const std::int64_t perFrame = std::max<std::int64_t>(1, m_index.blocksPerFrame);
  m_readFailures.try_emplace(position, "the block at path " + std::to_string(position % perFrame) + " of frame " +
                                           std::to_string(position / perFrame) + " in " + file.string() +
                                           " cannot be read: " + reason);
}

std::string ProjectImplStandard::GetBlockReadFailure(int frame, int path) {
  std::lock_guard<std::mutex> cacheLock(m_cacheMutex);
  if (m_readFailures.empty() || frame < 0 || path < 0) return std::string();
  const std::int64_t position =
      static_cast<std::int64_t>(path) + static_cast<std::int64_t>(frame) * m_index.blocksPerFrame;
  const auto found = m_readFailures.find(position);
  if (found == m_readFailures.end()) return std::string();
  // A failure outlived by a successful read (the synchronous road tries
  // again) no longer holds.
  if (IsUseStamp(m_index.accessStamps[static_cast<std::size_t>(position)])) return std::string();
  return found->second;
}

void ProjectImplStandard::ForgetRead(std::int64_t position) {
  std::lock_guard<std::mutex> cacheLock(m_cacheMutex);
  if (position < 0 || static_cast<std::size_t>(position) >= m_index.accessStamps.size()) return;
  std::int64_t& stamp = m_index.accessStamps[static_cast<std::size_t>(position)];
  if (stamp == k_loading) stamp = k_absent;
}

bool ProjectImplStandard::StatusAllowsReads() const {
  const ProjectStatus status = m_status.load();
  const bool allowed = status == PS_VALID || status == PS_CONVERTING;
  VXASSERT(status == PS_VALID || status == PS_CONVERTING, "Project is not in correct state for getting block");
  return allowed;
}

Raster::DataType ProjectImplStandard::RasterType() {
  return DataTypeAndChannelToRasterType(static_cast<DataType>(m_mainHeader.dataType),
                                        static_cast<Channels>(m_mainHeader.channels));
}

// Rasters pad their rows to 4 bytes, and records hold them as they are.
std::uint64_t ProjectImplStandard::BlockBytes() {
  return RasterLayout::ByteLength(RasterType(), m_mainHeader.blockSize);
}

Raster ProjectImplStandard::GetBlock(int frame, int path, bool request, Predicate stillNeeded) {
  std::int64_t position = -1;
  Raster answer;
  if (LookUp(frame, path, position, answer)) return answer;
  std::uint64_t offset = 0;
  {
    std::lock_guard<std::mutex> cacheLock(m_cacheMutex);
    // A read may have finished since the look-up.
    if (TakeCachedLocked(position, answer)) return answer;
    std::int64_t& stamp = m_index.accessStamps[static_cast<std::size_t>(position)];
    if (!request || stamp == k_loading || stamp == k_failed) return Raster();
    offset = m_index.GetOffset(frame, path);
    // A block not written yet: reading offset 0 could only fail. It becomes
    // readable when its record is written.
    stamp = offset == 0 ? k_failed : k_loading;
  }
  if (offset == 0) return Raster();

  ProjectImplInterfacePtr self = Lock();
  if (!self) {
    std::lock_guard<std::mutex> cacheLock(m_cacheMutex);
    m_index.accessStamps[static_cast<std::size_t>(position)] = k_absent;
    return Raster();
  }
  MemoryReserver reserver = GetReserver();
  m_reader->AddJob(new std::function<void()>([self, position, frame, path, offset, stillNeeded, reserver]() {
    auto& store = static_cast<ProjectImplStandard&>(*self);
    if (!stillNeeded()) {
      store.ForgetRead(position);
      return;
    }
    store.ReadJob(position, frame, path, offset, reserver);
  }));
  return Raster();
}

bool ProjectImplStandard::ReadRecordAt(std::uint64_t offset, int frame, int path, bool checkFrame,
                                       const std::function<std::optional<MemoryReservation>(std::uint64_t)>& reserve,
                                       ReadRecordResult& result) {
  std::unique_lock<std::mutex> fileLock(m_fileMutex);
  if (!m_file.Valid()) return false;
  // The body of a native file is read by position after the lock is let go,
  // so that the writer and other readers are not held up by it.
  const std::shared_ptr<VF::IFile> stream = m_file.GetFile();
  const auto* native = dynamic_cast<const VF::NativeFile*>(stream.get());
  const std::size_t saved = m_file.Tell();
  // The writer appends at the shared position: it is put back on every path.
  struct RestorePosition {
    VF::FileHandle& file;
    std::size_t position;
    bool done = false;
    void Now() {
      if (!done) file.Seek(position);
      done = true;
    }
    ~RestorePosition() { Now(); }
  } restore{m_file, saved};

  const auto reportFailure = [offset]() {
    const bool status = false;
    VXASSERT(status, "Failed to read block %lld", static_cast<long long>(offset));
  };
  const auto checkAddress = [&]() {
    VXASSERT(result.header.pyramidPath == path, "Block path %d is not valid", path);
    // A frame added as a copy names the records of the frame it copies.
    if (checkFrame) VXASSERT(result.header.timepoint <= frame, "Time point %d is not valid", frame);
  };

  bool headerRead = false;
  try {
    m_file.Seek(offset);
    headerRead = ReadRecordHeader(m_file, result.header);
  } catch (const std::exception& error) {
    Print(2, "The block record header at %llu of %s cannot be read: %s", static_cast<unsigned long long>(offset),
          m_vxgPath.string().c_str(), error.what());
    ReaderRefusal::Note(std::string("its record header cannot be read: ") + error.what());
    headerRead = false;
  }
  // A size the file cannot hold is refused before any memory is reserved.
  if (headerRead && m_file.BytesRemaining() < static_cast<std::uint64_t>(result.header.size) + 4) {
    Print(2, "Block record at %llu declares %d body bytes, more than the file holds.",
          static_cast<unsigned long long>(offset), result.header.size);
    ReaderRefusal::Note("its record at " + std::to_string(offset) + " declares " + std::to_string(result.header.size) +
                        " body bytes, more than the file holds");
    headerRead = false;
  }
  if (!headerRead) {
    reportFailure();
    return false;
  }
  checkAddress();
  const auto recordSize = static_cast<std::uint64_t>(result.header.size);
  std::optional<MemoryReservation> reserved = reserve(recordSize);
  if (!reserved) {
    result.noRoom = true;
    return false;
  }
  result.rest = std::move(*reserved);
  result.bodyReservation = result.rest.SplitOff(static_cast<std::size_t>(recordSize));
  const std::uint64_t bodyOffset = m_file.Tell();
  if (native != nullptr) {
    restore.Now();
    fileLock.unlock();
  }
  bool bodyRead = false;
  try {
    bodyRead = native != nullptr ? ReadRecordBodyAt(*native, bodyOffset, result.header, result.body)
                                 : ReadRecordBody(m_file, result.header, result.body);
  } catch (const std::exception& error) {
    Print(2, "The block record at %llu of %s cannot be read: %s", static_cast<unsigned long long>(offset),
          m_vxgPath.string().c_str(), error.what());
    ReaderRefusal::Note(std::string("its record body cannot be read: ") + error.what());
    bodyRead = false;
  }
  if (!bodyRead) {
    reportFailure();
    return false;
  }
  if (m_isSigned) ScrambleWithProjectKey(result.body.get(), static_cast<std::size_t>(recordSize), m_projectKey, path);
  return true;
}

Raster ProjectImplStandard::DecodeBlock(const RecordHeader& header, const char* body,
                                        MemoryReservation& reservation) {
  const std::uint64_t n = BlockBytes();
  if (n == 0) {
    VXASSERT(n != 0, "Got invalid raster block");
    ReaderRefusal::Note("the project's blocks hold no voxels");
    return Raster();
  }
  // Overwritten whole by the decoder, or dropped.
  std::shared_ptr<std::uint8_t> bytes = BufferRecycler::Take(n);
  MemoryReservation decoded = reservation.SplitOff(static_cast<std::size_t>(n));
  bool decodedWhole = false;
  if (m_isMaskMode) {
    decodedWhole = static_cast<std::uint64_t>(header.size) == n;
    if (decodedWhole) std::memcpy(bytes.get(), body, static_cast<std::size_t>(n));
  } else {
    decodedWhole =
        DecodeVolumeBody(body, static_cast<std::uint64_t>(header.size), reinterpret_cast<char*>(bytes.get()), n);
  }
  if (!decodedWhole) {
    const bool uncompressedSizeMatches = false;
    VXASSERT(uncompressedSizeMatches, "Error while decompressing");
    ReaderRefusal::Note("it does not decode to the " + std::to_string(n) + " bytes of one block");
    return Raster();
  }
  Raster raster = Raster::ConstructFromData(RasterType(), m_mainHeader.blockSize, std::move(bytes));
  raster.AssignMemoryReservation(std::move(decoded));
  if (!raster.Valid()) {
    VXASSERT(raster.Valid() || GetBlockSize() == glm::ivec3(), "Got invalid raster block");
    ReaderRefusal::Note("its voxels do not make a valid block");
    return Raster();
  }
  return raster;
}

void ProjectImplStandard::ReadJob(std::int64_t position, int frame, int path, std::uint64_t offset,
                                  MemoryReserver reserver) {
  ReadReasonScope reasons;
  const std::uint64_t blockBytes = BlockBytes();
  ReadRecordResult result;
  // Tried, not waited for: the writes that would free memory are queued
  // behind this job.
  const auto reserve = [&reserver, blockBytes](std::uint64_t recordSize) {
    return reserver.TryMakeReservation(static_cast<std::size_t>(blockBytes + 2 * recordSize));
  };
  if (!ReadRecordAt(offset, frame, path, false, reserve, result)) {
    if (result.noRoom) {
      ForgetRead(position);
    } else {
      MarkFailed(position);
    }
    return;
  }
  std::weak_ptr<ProjectImplInterface> weak = Lock();
  m_decoder->AddTask(new Task([weak, position, result = std::move(result)]() mutable {
    ProjectImplInterfacePtr self = weak.lock();
    if (!self) return;
    static_cast<ProjectImplStandard&>(*self).DecodeJob(position, result.header, std::move(result.body),
                                                         std::move(result.rest));
  }));
}

void ProjectImplStandard::DecodeJob(std::int64_t position, const RecordHeader& header, std::shared_ptr<char[]> body,
                                    MemoryReservation reservation) {
  ReadReasonScope reasons;
  Raster raster = DecodeBlock(header, body.get(), reservation);
  body.reset();
  if (!raster.Valid()) {
    MarkFailed(position);
    return;
  }
  std::lock_guard<std::mutex> cacheLock(m_cacheMutex);
  CacheRasterLocked(position, raster);
}

Raster ProjectImplStandard::GetBlockSynchronous(int frame, int path, MemoryReservation reservation, bool addToCache) {
  WriteLogLine([this] {
    return std::to_string(GetTimeMilliseconds()) + " GetBlockSynchronous.\n Cache size: " +
           std::to_string(GetCacheSize()) + "Free ram: " +
           std::to_string(GetSystemMemoryStatus().availablePhysical) + "\n";
  });
  std::int64_t position = -1;
  Raster answer;
  if (LookUp(frame, path, position, answer)) return answer;
  std::uint64_t offset = 0;
  {
    std::lock_guard<std::mutex> cacheLock(m_cacheMutex);
    if (TakeCachedLocked(position, answer)) return answer;
    m_index.accessStamps[static_cast<std::size_t>(position)] = k_loading;
    offset = m_index.GetOffset(frame, path);
  }

  ReadReasonScope reasons;
  ReadRecordResult result;
  const auto reserve = [&reservation](std::uint64_t) {
    return std::optional<MemoryReservation>(std::move(reservation));
  };
  Raster raster;
  if (ReadRecordAt(offset, frame, path, true, reserve, result)) {
    raster = DecodeBlock(result.header, result.body.get(), result.rest);
  }
  result.body.reset();
  if (!raster.Valid()) {
    MarkFailed(position);
    return Raster();
  }
  std::lock_guard<std::mutex> cacheLock(m_cacheMutex);
  if (addToCache) {
    CacheRasterLocked(position, raster);
  } else {
    std::int64_t& stamp = m_index.accessStamps[static_cast<std::size_t>(position)];
    if (!IsUseStamp(stamp)) stamp = k_absent;
  }
  return raster;
}

// ---------------------------------------------------------------------------
// Cache control and queues

void ProjectImplStandard::FreeBlock() {
  // Buffers a conversion keeps for reuse give way before any cached block.
  if (BufferRecycler::ReleaseIdle()) return;
  Raster evicted;
  Raster evictedMask;
  {
    std::lock_guard<std::mutex> cacheLock(m_cacheMutex);
    std::uint64_t position = 0;
    {
      std::lock_guard<std::mutex> heapLock(m_heapMutex);
      m_heap.Rebuild(k_failed);
      if (m_heap.Empty()) return;
      position = m_heap.PopTop();
    }
    const auto slot = static_cast<std::size_t>(position);
    evicted = std::move(m_index.cachedRasters[slot]);
    m_index.cachedRasters[slot] = Raster();
    m_index.accessStamps[slot] = k_absent;
    if (slot < m_maskIndex.accessStamps.size() && slot < m_maskIndex.cachedRasters.size()) {
      evictedMask = std::move(m_maskIndex.cachedRasters[slot]);
      m_maskIndex.cachedRasters[slot] = Raster();
      if (IsUseStamp(m_maskIndex.accessStamps[slot])) m_maskIndex.accessStamps[slot] = k_absent;
    }
  }
  // The bytes go back to the reserver when the last copy goes, here unless
  // a caller still holds one.
  evicted = Raster();
  evictedMask = Raster();
  WriteLogLine([this] {
    return std::to_string(GetTimeMilliseconds()) + " A block was deleted. MemoryInUse: " +
           std::to_string(GetReserver().GetMemoryInUse()) + "\n";
  });
}

void ProjectImplStandard::InitMemoryReservation() {
  const std::weak_ptr<ProjectImplInterface> weak = Lock();
  MemoryReserver reserver([] {}, [weak] {
    if (ProjectImplInterfacePtr self = weak.lock()) self->FreeBlock();
  });
  {
    std::lock_guard<std::mutex> reserverLock(m_reserverMutex);
    m_reserver = reserver;
  }
  reserver.SetCacheSize(static_cast<std::size_t>(GetSystemMemoryStatus().availablePhysical / 2));
  ProfilerOverlay::Instance().RegisterThreadPool("LZ4 Compression", m_decoder->GetThreadIds());
  ProfilerOverlay::Instance().RegisterThreadPool("Project IO", m_reader->GetThreadIds());
}

MemoryReserver ProjectImplStandard::GetReserver() {
  std::lock_guard<std::mutex> reserverLock(m_reserverMutex);
  return m_reserver;
}

void ProjectImplStandard::SetCacheSize(std::uint64_t bytes) { GetReserver().SetCacheSize(static_cast<std::size_t>(bytes)); }

std::uint64_t ProjectImplStandard::GetCacheSize() { return GetReserver().GetCacheSize(); }

void ProjectImplStandard::UpdateCacheSize() {
  MemoryReserver reserver = GetReserver();
  reserver.SetCacheSize(reserver.GetCacheSize());
}

void ProjectImplStandard::Wait() {
  // Compressions queue writes on the reader and reads queue decodes on the
  // decoder, so the decoder is waited for on both sides of the reader.
  m_decoder->WaitForAll();
  m_reader->WaitForAll();
  m_decoder->WaitForAll();
}

void ProjectImplStandard::Terminate() {
  StopPool(*m_decoder);
  m_reader->Stop();
}

// ---------------------------------------------------------------------------
// Getters

int ProjectImplStandard::GetFrameCount() {
  std::lock_guard<std::mutex> fileLock(m_fileMutex);
  return m_mainHeader.frames;
}

int ProjectImplStandard::GetPyramidHeight() { return m_mainHeader.levels; }

glm::ivec3 ProjectImplStandard::GetBlockSize() { return m_mainHeader.blockSize; }

Channels ProjectImplStandard::GetChannelCount() { return static_cast<Channels>(m_mainHeader.channels); }

DataType ProjectImplStandard::GetDataType() { return static_cast<DataType>(m_mainHeader.dataType); }

std::string ProjectImplStandard::GetProjectHash() { return m_fullHash; }

std::string ProjectImplStandard::GetProjectHashBase64() const {
  std::lock_guard<std::mutex> hashLock(m_projectHashMutex);
  if (m_projectHashPending) {
    // A handle of its own: the store's handle moves under its writer.
    const VF::FileHandle file = VF::FileSystem::OpenFile(m_vxgPath, VF::IFile::FILE_READ, VF::Location::WorkingDir);
    RecordHeader header;
    std::shared_ptr<char[]> body;
    bool read = false;
    try {
      if (file.Valid()) {
        file.Seek(static_cast<std::size_t>(m_rootRecordOffset));
        read = ReadRecordHeader(file, header) && ReadRecordBody(file, header, body);
      }
    } catch (const std::exception& error) {
      Print(2, "The first block record of %s cannot be read: %s", m_vxgPath.string().c_str(), error.what());
      read = false;
    }
    if (!read) {
      // The hash stays zero, as for a project that could not be opened.
      Print(2, "The project hash of %s cannot be computed: its first block cannot be read.", m_vxgPath.string().c_str());
      return Base64Encode(ProjectHashBytes(ProjectHash{}).data(), 32);
    }
    if (m_isSigned) ScrambleWithProjectKey(body.get(), static_cast<std::size_t>(header.size), m_projectKey, 0);
    m_projectHash = ComputeProjectHash(m_firstHeader, m_mainHeader, m_hashedTable.data(), m_hashedTable.size(),
                                       body.get(), static_cast<std::size_t>(header.size));
    m_projectHashPending = false;
  }
  const std::string bytes = ProjectHashBytes(m_projectHash);
  return Base64Encode(bytes.data(), static_cast<unsigned int>(bytes.size()));
}

glm::mat4 ProjectImplStandard::GetSWCTransform() { return glm::mat4(1.0f); }

glm::vec3 ProjectImplStandard::GetVoxelSize() {
  const glm::vec3 unit(1.0f, 1.0f, 1.0f);
  if (!m_dbAccessor.IsOpen()) return unit;
  try {
    return m_dbAccessor.GetValue<glm::vec3>("voxelSize", unit);
  } catch (const std::exception& error) {
    // A size of (1, 1, 1) put in silently would pass for the stored one.
    Print(1, "The voxel size of %s cannot be read and is taken as (1, 1, 1): %s", m_vxgPath.string().c_str(),
          error.what());
    return unit;
  }
}

bool ProjectImplStandard::DoesBlockExist(int /*path*/) { return true; }

}  // namespace ProjectIO

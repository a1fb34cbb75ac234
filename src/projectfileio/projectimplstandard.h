#pragma once
// The native back end: one ".vxg" volume file (or, in mask mode, one ".vxk"
// mask file) holding a multi-resolution octree of blocks per frame.
//
// Writing: AddBlock checks a block on the caller's thread, the decoder pool
// compresses it and the single ordered reader/writer queue appends it to the
// file; FinalizeConversion appends the block index table. Reading: GetBlock
// answers from the block cache at once and queues a read on a miss;
// GetBlockSynchronous reads on the caller's thread. The cache is accounted by
// a MemoryReserver whose purge callback evicts the least recently used block
// (FreeBlock).
//
// Lock order (never the other way round):
//   file mutex -> cache mutex -> heap mutex.
// The reserver may call FreeBlock (cache, then heap) from inside
// MakeReservation and SetCacheSize, so nothing calls the reserver while it
// holds the cache mutex. The log mutex, the reserver mutex and the in-place
// write mutex are leaves: nothing else is taken while they are held.
//
// Memory is never waited for on the reader or while the file mutex is
// held: what frees it (the record writes queued on the reader, the reads
// and writes that need the file) would wait behind the waiter. The
// reader's jobs only try to reserve (TryMakeReservation, which may purge
// under the file mutex: file -> cache -> heap); a read that finds no room
// leaves its entry absent, and the next request queues it again. Callers
// of AddBlock and GetBlockSynchronous make their reservations before the
// call, holding none of these locks.
//
// A block whose record cannot be written, or that cannot be stored at all,
// marks the store failed: later AddBlock calls answer false and no index is
// written that would point at missing blocks. A block that cannot be read
// is marked failed rather than left loading: GetBlock does not queue it
// again (no caller spins on it), GetBlockSynchronous tries it again, and
// writing the block anew clears the mark.
#include <atomic>
#include <cstdint>
#include <fstream>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "foundation/voxels/readers/readerrefusal.h"
#include "projectfileio/index.h"
#include "projectfileio/minheap.h"
#include "projectfileio/projecthash.h"
#include "projectfileio/projectimplinterface.h"
#include "projectfileio/record.h"
#include "projectfileio/volumeheaders.h"
#include "misc/vfexport.h"
#include "vfframework/vffilesystem/filehandle.h"
#include "vfframework/vffilesystem/ifile.h"

class SerialTaskQueue;
class TaskManager;

namespace ProjectIO {

struct RecordSpan;

class VOXMIRA_API ProjectImplStandard : public ProjectImplInterface {
 public:
  // Cache states of a block table entry besides a use stamp.
  static constexpr std::int64_t k_absent = INT64_MAX;
  static constexpr std::int64_t k_loading = INT64_MAX - 1;
  static constexpr std::int64_t k_failed = INT64_MAX - 2;
  static constexpr std::size_t k_fullHashSize = 256;

  ProjectImplStandard();
  // Closes the volume file: stops both queues (dropping what they still
  // hold) and, for an unsigned file that lacks its "INDX" end, appends the
  // block index table of what was written.
  ~ProjectImplStandard() override;

  // Binds the back end to "<folder>/<name>.vxg" (mask mode: "<folder>/<name>")
  // and the metadata paths beside it. A relative folder that does not exist
  // becomes empty.
  void SetPaths(const VF::Path& folder, const std::string& name);
  // Opens the bound volume file with `mode` as the volume handle; false when
  // it cannot be opened.
  bool OpenVolumeFile(VF::IFile::MODE mode);
  // Makes `file` the volume handle (any stream: the tests give one that
  // fails, as a full disk does).
  void SetVolumeFile(VF::FileHandle file);
  void SetMaskMode(bool maskMode) { m_isMaskMode = maskMode; }
  bool IsMaskMode() const { return m_isMaskMode; }

  // Opens and validates the volume file on the volume handle; with a
  // 32-byte key for a file encrypted with a custom key.
  void CreateIndex() override;
  void CreateIndex(const std::string& key);
  // Ends an opening that found the project damaged: PS_INVALID, and
  // `reason` (what is wrong, naming the field or file) logged with the
  // volume file's path and noted for this thread (ReaderRefusal).
  void RefuseOpening(const std::string& reason);

  void InitMemoryReservation() override;
  void Init(DataType dataType, Channels channels, glm::ivec3 blockSize, int frames, int levels) override;
  void Terminate() override;
  void Wait() override;
  // False when the block was refused (wrong size, type or validity, or a
  // position outside the table) or when an earlier block could not be
  // stored; the block is then not written.
  bool AddBlock(Raster raster, int frame, int path, MemoryReservation reservation, bool cacheIt) override;
  using ProjectImplInterface::GetBlock;
  Raster GetBlock(int frame, int path, bool request, Predicate stillNeeded) override;
  Raster GetBlockSynchronous(int frame, int path, MemoryReservation reservation, bool addToCache) override;
  void FinalizeConversion() override;
  void FreeBlock() override;
  void UpdateCacheSize() override;
  void SetCacheSize(std::uint64_t bytes) override;
  ProjectStatus GetStatus() override { return m_status.load(); }
  MemoryReserver GetReserver() override;
  int GetFrameCount() override;
  int GetPyramidHeight() override;
  int GetTreeK() override { return 8; }
  glm::ivec3 GetBlockSize() override;
  std::string GetProjectHash() override;
  Channels GetChannelCount() override;
  DataType GetDataType() override;
  VF::Path GetPathToVxgFile() override { return m_vxgPath; }
  std::uint64_t GetCacheSize() override;
  void SetMinCacheSize(std::uint64_t bytes) override { m_minCacheSize.store(bytes); }
  void SetMaxCacheSize(std::uint64_t bytes) override { m_maxCacheSize.store(bytes); }
  std::uint64_t GetMaxCacheSize() override { return m_maxCacheSize.load(); }
  glm::mat4 GetSWCTransform() override;
  glm::vec3 GetVoxelSize() override;
  bool DoesBlockExist(int path) override;
  // The volume file then keeps no table: it reopens as an interrupted
  // conversion.
  void AbandonConversion() override;
  std::string GetWriteFailure() override;
  std::string GetBlockReadFailure(int frame, int path) override;
  bool AddDummyTimepoint(int frame) override;
  bool OpenConvertedVolume() override;
  std::string GetProjectName() override { return m_projectName; }
  bool IsSigned() const override { return m_isSigned; }

  // The 32-byte project hash as Base64 text (44 characters).
  std::string GetProjectHashBase64() const;
  // Where closing writes the metadata archive and opening restores it from.
  VF::Path GetMetaArchivePath() const { return m_metaArchivePath; }
  // The open database was not restored from the archive on disk (it is
  // damaged or missing, and so is its backup): closing leaves that archive
  // as it is and drops the database folder instead of archiving it.
  void KeepArchiveAsItIs() { m_keepArchive = true; }
  // The open database is what the archive on disk holds: closing without
  // a change leaves the archive (and its backup) untouched.
  void NoteArchiveRestored() { m_archiveRestored = true; }
  // The archive changes form when this back end closes (the project was
  // encrypted while open): the archive it was restored from becomes the
  // backup now, and closing rewrites the archive whatever changed.
  void RewriteArchiveOnClosing();

  // Signing and encryption (projectimplstandard_sign.cpp), on a volume file
  // that CreateIndex opened PS_VALID and that carries no signing flag yet.
  // Each writes the rewritten file as a copy beside it, after checking every
  // record and that the folder has room, and renames the copy over the
  // volume file once it is on disk; on any failure it reports why, removes
  // the copy and answers false, the volume file as it was. Afterwards the
  // volume handle reads the new file and the headers carry its flags.
  bool SelfSign();
  bool SignWithKeyMaterial(const std::string& key, const std::string& keyMaterial, const std::string& signature);
  bool EncryptWithCustomKey(const std::string& key);
  // Puts back the unsigned file that signing started from (a self-signed or
  // publisher-signed one), and its embedded metadata archive as the
  // project's archive; the same guarantees.
  bool Unsign();
  // The check pass of a rewrite alone, on an unsigned file (benchmarks time
  // it apart); false with `problem` where a rewrite would refuse.
  bool CheckRewritable(std::string& problem);
  std::uint32_t GetVersionWord() const { return m_firstHeader.version; }
  // The 32-byte project hash; zero until CreateIndex has reached it.
  std::string GetProjectHashBytes() const;

  // Mask blocks (projectimplstandard_mask.cpp).
  Raster GetBlockWithMask(int frame, int path, std::uint64_t maskOffset, bool request,
                          Predicate stillNeeded) override;
  Raster GetMaskBlockRaster(int frame, int path) override;
  void RequestMaskBlock(int frame, int path, std::uint64_t maskOffset, bool request, Predicate stillNeeded) override;
  Raster GetMaskBlockSynchronous(int path, std::uint64_t maskOffset, MemoryReservation reservation,
                                 bool addToCache) override;
  std::vector<std::uint16_t> GetAllMaskIDs(const std::string& experiment) override;
  void DeleteAllMaskBlocks() override;
  void DeleteMaskBlocks(const std::vector<int>& paths, int frame) override;
  VF::Path GetPathToVxkFile() override;
  void SetPathToVxkFile(const std::string& experiment) override;
  void CloseVxkFile() override;

 private:
  struct ReadRecordResult;
  // A block read on a caller's thread notes the reason of its own failure
  // (for MarkFailed) apart from what the caller noted before; the caller's
  // earlier note, the first complaint, is put back afterwards.
  class ReadReasonScope {
   public:
    ReadReasonScope() : m_previous(ReaderRefusal::Reason()) { ReaderRefusal::Clear(); }
    ~ReadReasonScope() {
      if (m_previous.empty()) return;
      ReaderRefusal::Clear();
      ReaderRefusal::Note(m_previous);
    }
    ReadReasonScope(const ReadReasonScope&) = delete;
    ReadReasonScope& operator=(const ReadReasonScope&) = delete;

   private:
    std::string m_previous;
  };
  // The mask side's helpers (projectimplstandard_mask.cpp).
  struct MaskSide;

  // Position of (frame, path) in the block table; -1 (reported) outside it.
  // REQUIRES: m_cacheMutex held.
  std::int64_t PositionLocked(int frame, int path) const;
  // REQUIRES: m_cacheMutex held.
  void CacheRasterLocked(std::int64_t position, const Raster& raster);
  // Both roads' start: the status gate, the position and a hit. True when
  // that answers the read (`answer`, given empty, is then the cached block
  // or stays empty);
  // false on a miss, with `position` naming the entry.
  bool LookUp(int frame, int path, std::int64_t& position, Raster& answer);
  // A hit: takes a new use stamp and copies the cached raster.
  // REQUIRES: m_cacheMutex held.
  bool TakeCachedLocked(std::int64_t position, Raster& raster);
  // Stamp of an entry whose read failed, and the failure's line: `file`,
  // the entry's frame and path, and the reason this thread noted
  // (ReaderRefusal) since the read began. REQUIRES: m_cacheMutex not held.
  void MarkFailed(std::int64_t position);
  void MarkFailed(std::int64_t position, const VF::Path& file);
  // An entry whose queued read did not run (no longer needed, or no room
  // for it yet) is loading no more: the next request queues it again.
  // REQUIRES: m_cacheMutex not held.
  void ForgetRead(std::int64_t position);
  bool StatusAllowsReads() const;
  bool HasFailedWrite() const { return m_writeFailed.load(); }
  // `reason`: the system's words for what failed, kept for GetWriteFailure
  // (the first failure's only: later ones follow from it).
  void RecordWriteFailure(const std::string& reason = std::string());

  // Reads the record at `offset` under the file mutex, restoring the
  // file position. `reserve` is called with the record size once the
  // header is known (under the file mutex, so it must not wait) and
  // returns the reservation the body is accounted to, or nothing when
  // there is no room yet: the body is then not read, `result.noRoom` is
  // set and the answer is false.
  bool ReadRecordAt(std::uint64_t offset, int frame, int path, bool checkFrame,
                    const std::function<std::optional<MemoryReservation>(std::uint64_t)>& reserve,
                    ReadRecordResult& result);
  // Turns a record body into a block raster, or an empty raster (reported)
  // when it does not decode to exactly one block.
  Raster DecodeBlock(const RecordHeader& header, const char* body, MemoryReservation& reservation);
  Raster::DataType RasterType();
  std::uint64_t BlockBytes();

  void ReadJob(std::int64_t position, int frame, int path, std::uint64_t offset, MemoryReserver reserver);
  void DecodeJob(std::int64_t position, const RecordHeader& header, std::shared_ptr<char[]> body,
                 MemoryReservation reservation);
  void CompressBlock(Raster raster, int frame, int path, MemoryReservation reservation);
  void WriteBlock(const RecordHeader& header, const std::shared_ptr<std::uint8_t>& body, int frame, int path);
  // A fresh conversion's record written by the thread that compressed it:
  // its place is taken in turn under the file lock, its bytes go out by
  // position beside the other workers' (the file's fresh page-cache pages
  // cost more than the compression, and one writer would wait for each).
  // False when the file cannot take positional writes (the caller queues
  // the record instead).
  bool WriteBlockInPlace(const RecordHeader& header, const std::shared_ptr<std::uint8_t>& body, int frame, int path);
  // The record's offset in the table, after it was written there.
  void RecordOffset(int frame, int path, std::uint64_t offset);
  // Makes a finished file stop ending in "INDX" before its table is
  // overwritten, so that a file cut short later is never taken for a
  // complete one. REQUIRES: m_fileMutex held.
  void DropStaleTableTail();
  // Appends the table unless the file already ends in a whole one; false,
  // with a line naming the file, when it cannot be written. REQUIRES:
  // m_fileMutex held (or the file not yet shared).
  bool WriteTableUnlessTheFileEndsInOne();
  void WriteLogLine(const std::function<std::string()>& makeLine);
  void CloseVolumeFile();
  // The closing step for the metadata database: archives it into the
  // project's metadata archive, or drops it for a signed project
  // (projectimplstandard_archive.cpp). REQUIRES: m_fileMutex held.
  void ArchiveMetadata();
  // The rewrite shared by the three signing operations
  // (projectimplstandard_sign.cpp).
  struct SignJob;
  bool RewriteSigned(const SignJob& job);
  // The rewrite with the metadata archive embedded when it opens (or, with
  // `orItsBackup`, its ".bak"), then the meshes zipped.
  bool SignWithArchive(SignJob& job, bool orItsBackup);
  // A copy of the table's offsets, for a rewrite's check pass.
  BlockIndex TableForRewrite();
  // The check pass: the table ends at `end` (else `tableMismatch`) and
  // every record it names is whole, each listed once; a broken record sets
  // PS_INVALID with the corruption assertion.
  bool PlanRewrite(int fd, const BlockIndex& index, std::uint64_t end, const char* tableMismatch,
                   std::vector<RecordSpan>& spans, std::string& problem);
  // Removes the private folder that the embedded metadata archive of a
  // signed file was extracted into.
  void RemoveExtractedArchive();
  // A new folder only this user can enter, under the temporary-files
  // location; empty (logged) when none can be made.
  static VF::Path MakePrivateFolder();
  // CreateIndex's step for a signed file: takes the key block off `end`
  // (not for a custom key), checks a publisher's signature and sets the
  // project key. False, with the status PS_INVALID and the reason reported,
  // when the file cannot be opened.
  bool OpenKeyBlock(std::uint64_t& end, bool selfSigned, bool customKey, const std::string& key);

  VF::Path m_vxgPath;
  bool m_isMaskMode = false;
  bool m_keepArchive = false;
  bool m_archiveRestored = false;

  std::atomic<ProjectStatus> m_status{PS_INVALID};
  std::atomic<bool> m_writeFailed{false};
  std::mutex m_writeFailureMutex;
  std::string m_writeFailure;

  // Guarded by m_fileMutex: the volume handle, its position, the headers and
  // the table-overwritten flag. The headers are also read without it before
  // the queues have work (CreateIndex, Init).
  std::mutex m_fileMutex;
  VF::FileHandle m_file;
  FirstHeader m_firstHeader;
  MainHeader m_mainHeader;
  bool m_tableOverwritten = false;
  // From Init to FinalizeConversion of a file on disk: the handle records
  // are written in place through, and where the next one goes. The volume
  // handle's own position stays behind the headers meanwhile.
  std::shared_ptr<VF::NativeFile> m_inPlaceFile;
  std::uint64_t m_nextRecordOffset = 0;
  // One in-place record write at a time. The file system takes the file's
  // own lock for every buffered write anyway; the workers that queued on it
  // spun for it (a fifth of a conversion's CPU time), where they now sleep.
  std::mutex m_inPlaceWriteMutex;
  // Opened for appending: every write lands at the end whatever the position.
  bool m_appendOnly = false;
  bool m_isSigned = false;
  std::string m_projectKey;
  std::string m_fullHash;
  // The key block of a signed file (160 bytes), and the private folder
  // (mode 0700) the embedded metadata archive was extracted into.
  std::string m_keyBlock;
  VF::Path m_extractFolder;
  // The project hash covers the root block's body, which opening does not
  // read: it is computed from the file when first asked for, over the table
  // and the root record found at opening (records are never rewritten, so
  // later writes do not change it). Guarded by m_projectHashMutex, a leaf.
  mutable std::mutex m_projectHashMutex;
  mutable ProjectHash m_projectHash{};
  mutable bool m_projectHashPending = false;
  std::string m_hashedTable;
  std::uint64_t m_rootRecordOffset = 0;

  // Guarded by m_fileMutex: the current mask file and its handle, opened on
  // first use.
  VF::Path m_vxkPath;
  VF::FileHandle m_maskFile;

  // Guarded by m_cacheMutex: both block tables (offsets, rasters, stamps)
  // and the use counter.
  std::mutex m_cacheMutex;
  BlockIndex m_index;
  BlockIndex m_maskIndex;
  std::int64_t m_useCounter = 0;
  // Why the entries marked failed could not be read, by position.
  std::unordered_map<std::int64_t, std::string> m_readFailures;

  // Guarded by m_heapMutex; keys are m_index.accessStamps, read only with
  // m_cacheMutex also held.
  std::mutex m_heapMutex;
  MinHeap m_heap;

  std::mutex m_reserverMutex;
  MemoryReserver m_reserver;
  std::atomic<std::uint64_t> m_maxCacheSize{0};
  std::atomic<std::uint64_t> m_minCacheSize{0};

  std::mutex m_logMutex;
  std::ofstream m_log;
  std::atomic<bool> m_logOpen{false};

  // Declared last: destroyed first, so that no worker outlives the state
  // above.
  std::unique_ptr<TaskManager> m_decoder;
  std::unique_ptr<SerialTaskQueue> m_reader;
};

}  // namespace ProjectIO

// The native volume container read and written part by part: headers,
// block records, volume block bodies and the index table with its "INDX"
// tail, checked against an independent Python reader and writer.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

#include "projectfileio/index.h"
#include "projectfileio/octreepath.h"
#include "projectfileio/projecthash.h"
#include "projectfileio/record.h"
#include "projectfileio/volumeheaders.h"
#include "support/logcapture.h"
#include "support/testfiles.h"
#include "vfframework/vffilesystem/filehandle.h"
#include "vfframework/vffilesystem/memorystream.h"
#include "vfframework/vffilesystem/nativefile.h"

namespace {

using TestSupport::TempDir;

// One entry of the block index to be written. An entry with recordFrame at -1 gets a record of its
// own holding raster. One with recordFrame 0 or above leaves raster empty and shares the record
// that the named frame has for the same path.
struct Block {
  int frame;
  int path;
  std::string raster;
  int recordFrame = -1;  // a repeated frame points at this frame's record
};

// 8 x 4 x 2 voxels of one 16-bit channel: rows of 16 bytes.
constexpr std::size_t k_rasterSize = 16 * 4 * 2;

// With frames 2 and levels 1 a frame has 1 + 8 = 9 blocks, so 18 entries are in use, and the tests
// below expect a table of 32 entries for them.
ProjectIO::MainHeader SmallMainHeader(int frames, int levels) {
  ProjectIO::MainHeader header;
  header.blockSize = {8, 4, 2};
  header.frames = frames;
  header.levels = levels;
  header.channels = 1;
  header.dataType = 1;
  return header;
}

// The bytes the Python writer gives block (frame, path): runs of 8 for even
// paths (they compress), a linear congruential sequence for odd ones (they
// do not).
std::string Content(int frame, int path, std::size_t size) {
  std::string out(size, '\0');
  // Even paths count up by one every 8 bytes, starting from path + 3 * frame: block (1, 2) begins
  // with eight bytes of 5, then eight of 6. The frame term keeps the same path in different frames
  // apart, so a read from the wrong frame shows up.
  if (path % 2 == 0) {
    for (std::size_t j = 0; j < size; ++j) out[j] = static_cast<char>((j / 8 + path + 3 * frame) & 0xFF);
    return out;
  }
  // The seed mixes path and frame, so block (0, 3) starts from 12345 + 2931 = 15276. This
  // arithmetic has to stay equal to the Python writer's, because the reading tests compare decoded
  // blocks with this function's result.
  std::uint64_t x = 12345 + 977 * static_cast<std::uint64_t>(path) + 31 * static_cast<std::uint64_t>(frame);
  for (std::size_t j = 0; j < size; ++j) {
    x = (x * 1103515245 + 12345) % (std::uint64_t{1} << 31);
    // Bits 16 to 23 are taken because the low bits of such a sequence repeat after short periods,
    // which would let the data compress.
    out[j] = static_cast<char>((x >> 16) & 0xFF);
  }
  return out;
}

// What WriteContainer hands to the oracle check: the file as it stands on disk, the hash over it,
// and one stored flag for each block in the caller's list, in that order.
struct Written {
  std::string bytes;
  ProjectIO::ProjectHash hash{};
  std::vector<bool> stored;  // per block, whether the body was left uncompressed
};

// Writes a container front to back with the engine's building blocks, as the
// conversion does: headers, records in the given order, then the table.
Written WriteContainer(const std::filesystem::path& path, bool mask, const ProjectIO::MainHeader& main,
                       const std::vector<Block>& blocks) {
  // Block (0, 0) must be among the blocks, since its body goes into the hash at the end. The
  // callers list it first, so its record starts right behind the 36 bytes of headers.
  Written result;
  {
    // The inner scope ends the writing handle before the file is read back by path, so the bytes
    // compared later are those of a finished file.
    VF::FileHandle file(new VF::NativeFile(path, VF::IFile::FILE_WRITE), path);
    EXPECT_TRUE(file.Valid());
    ProjectIO::FirstHeader first;
    // The magic number and the version go together: a mask file carries version 0, a volume file
    // IO_VERSION.
    first.magicInt = mask ? ProjectIO::IO_MAGIC_INT_MASK : ProjectIO::IO_MAGIC_INT;
    first.version = mask ? 0 : ProjectIO::IO_VERSION;
    ProjectIO::WriteFirstHeader(file, first);
    ProjectIO::WriteMainHeader(file, main);
    BlockIndex index;
    EXPECT_TRUE(index.Reserve(8, main.frames, main.levels));
    for (const Block& b : blocks) {
      // A repeated block writes no record. It takes its offset from the index as filled so far, so
      // the source block has to come earlier in the list. A flag is still pushed, because
      // CheckWithOracle looks up stored[i] for blocks[i].
      if (b.recordFrame >= 0) {
        index.SetOffset(b.frame, b.path, index.offsets[ProjectIO::BlockPosition(b.recordFrame, b.path,
                                                                                 index.blocksPerFrame)]);
        result.stored.push_back(result.stored.empty() ? false : result.stored.back());
        continue;
      }
      // A mask body is the raster itself. For a volume the encoder replaces this copy with two
      // 4-byte sizes followed by packed or raw data.
      std::string body = b.raster;
      if (!mask) {
        EXPECT_TRUE(ProjectIO::EncodeVolumeBody(b.raster.data(), b.raster.size(), body));
      }
      // The first four bytes tell the two volume encodings apart. In a mask they are plain voxel
      // data that could equal the marker by chance, hence the test of mask below.
      std::int32_t c = 0;
      std::memcpy(&c, body.data(), 4);
      result.stored.push_back(!mask && c == ProjectIO::k_storedUncompressed);
      ProjectIO::RecordHeader header;
      header.size = static_cast<std::int32_t>(body.size());
      header.timepoint = b.frame;
      header.pyramidPath = b.path;
      header.kind = mask ? ProjectIO::k_maskBlockKind : ProjectIO::k_volumeBlockKind;
      // The position is taken before the write, because an index entry points at the record's
      // start marker, not at its body.
      const std::uint64_t at = file.Tell();
      EXPECT_TRUE(ProjectIO::WriteRecord(file, header, body.data()));
      index.SetOffset(b.frame, b.path, at);
    }
    // This has to follow the last record and precede the table: the tail of the table repeats the
    // table's own offset, and readers find the table through it.
    index.indexOffset = file.Tell();
    ProjectIO::WriteBlockIndex(file, index);
  }
  result.bytes = TestSupport::ReadFileBytes(path);

  // The hash as the opening code computes it, from what it reads back.
  VF::FileHandle file(new VF::MemoryFileNoCopy(result.bytes.data(), result.bytes.size()), VF::Path());
  ProjectIO::FirstHeader first;
  ProjectIO::MainHeader readMain;
  ProjectIO::ReadFirstHeader(file, first);
  ProjectIO::ReadMainHeader(file, readMain);
  BlockIndex index;
  EXPECT_EQ(ProjectIO::ReadIndexTable(file, result.bytes.size(), index), ProjectIO::IndexTableStatus::Complete);
  // MaskRecordOffset turns a mask entry into a plain position. It can serve both kinds here, as
  // the first record lies at 36, an even offset without the flag bit that mask entries can carry.
  file.Seek(ProjectIO::MaskRecordOffset(index.GetOffset(0, 0)));
  ProjectIO::RecordHeader header;
  std::shared_ptr<char[]> body;
  EXPECT_TRUE(ProjectIO::ReadRecordHeader(file, header));
  EXPECT_TRUE(ProjectIO::ReadRecordBody(file, header, body));
  // The hashed table runs from its first byte to the end of the file, so the stored offset and the
  // INDX letters are part of it.
  const std::string table = result.bytes.substr(index.indexOffset);
  result.hash = ProjectIO::ComputeProjectHash(first, readMain, table.data(), table.size(), body.get(),
                                              static_cast<std::size_t>(header.size));
  return result;
}

// Comparing hex text instead of raw strings keeps a failed comparison readable, since these bytes
// contain zeros and control characters.
std::string Hex(const std::string& bytes) { return TestSupport::BytesToHex(bytes); }

// Drops the blanks between bytes, so that the manifest carries block data as one unbroken run of
// hex digits.
std::string HexCompact(const std::string& bytes) {
  std::string hex;
  for (char ch : Hex(bytes)) {
    if (ch != ' ') hex += ch;
  }
  return hex;
}

// Runs the Python reader on a written file; returns its output.
std::string CheckWithOracle(const TempDir& dir, const std::filesystem::path& file, bool mask,
                            const ProjectIO::MainHeader& main, std::uint32_t version, const std::vector<Block>& blocks,
                            const Written& written) {
  // The manifest describes the file from the test's own inputs, not from what the engine reads
  // back, so an error shared by the engine's writer and reader still shows. Only the hash and the
  // stored flags come from WriteContainer.
  std::string json = "{\"file\": \"" + file.string() + "\", \"mask\": " + (mask ? "true" : "false") +
                     ", \"version\": " + std::to_string(version) + ", \"main\": [" +
                     std::to_string(main.blockSize.x) + ", " + std::to_string(main.blockSize.y) + ", " +
                     std::to_string(main.blockSize.z) + ", " + std::to_string(main.frames) + ", " +
                     std::to_string(main.levels) + ", " + std::to_string(main.channels) + ", " +
                     std::to_string(main.dataType) + "], \"blocks\": [";
  for (std::size_t i = 0; i < blocks.size(); ++i) {
    const Block& b = blocks[i];
    const int recordFrame = b.recordFrame >= 0 ? b.recordFrame : b.frame;
    std::string data = b.raster;
    // A repeated block has no raster of its own, so its expected data is looked up in the source
    // frame at the same path. In the small volume, block (1, 3) is sent with record_frame 0 and
    // the bytes of Content(0, 3).
    if (b.recordFrame >= 0) {
      for (const Block& source : blocks) {
        if (source.frame == b.recordFrame && source.path == b.path) data = source.raster;
      }
    }
    json += (i ? ", " : "") + std::string("{\"frame\": ") + std::to_string(b.frame) +
            ", \"path\": " + std::to_string(b.path) + ", \"record_frame\": " + std::to_string(recordFrame) +
            ", \"stored\": " + (written.stored[i] ? "true" : "false") + ", \"data\": \"" + HexCompact(data) + "\"}";
  }
  // Seeds and hash parts go as decimal text in quotes, so that no JSON number handling can round
  // them.
  json += "], \"hash_seeds\": [\"" + std::to_string(ProjectIO::k_hashSeedFirstHeader) + "\", \"" +
          std::to_string(ProjectIO::k_hashSeedMainHeader) + "\", \"" +
          std::to_string(ProjectIO::k_hashSeedIndexTable) + "\", \"" +
          std::to_string(ProjectIO::k_hashSeedFirstBlock) + "\"], \"hash\": [";
  for (int i = 0; i < 4; ++i) json += (i ? ", \"" : "\"") + std::to_string(written.hash[i]) + "\"";
  json += "]}\n";
  const auto manifest = dir / "manifest.json";
  TestSupport::WriteFileBytes(manifest, json);
  std::string output;
  // The script's exit status decides the check. Its output is returned as well, so that the caller
  // can confirm how many records were visited.
  const int status = TestSupport::RunCommand(
      std::string(VOXMIRA_PYTHON) + " " +
          TestSupport::ShellQuote(std::string(VOXMIRA_TEST_SCRIPTS_DIR) + "/volume_oracle.py") + " check " +
          TestSupport::ShellQuote(manifest.string()),
      &output);
  EXPECT_EQ(status, 0) << output;
  return output;
}

// The kind serves both as the script's argument and as the file's extension. A failed run is only
// recorded here, so callers assert that the returned bytes are not empty before they parse them.
std::string RunPythonWriter(const TempDir& dir, const std::string& kind) {
  const auto out = dir / ("python." + kind);
  std::string output;
  const int status = TestSupport::RunCommand(
      std::string(VOXMIRA_PYTHON) + " " +
          TestSupport::ShellQuote(std::string(VOXMIRA_TEST_SCRIPTS_DIR) + "/volume_oracle.py") + " write " + kind +
          " " + TestSupport::ShellQuote(out.string()),
      &output);
  EXPECT_EQ(status, 0) << output;
  return TestSupport::ReadFileBytes(out);
}

// A small finished volume file: two frames of height 1, the second frame
// repeating three records of the first.
std::vector<Block> SmallVolumeBlocks() {
  std::vector<Block> blocks;
  // The paths are out of order on purpose of coverage: records lie in the file in this order,
  // while the index is addressed by frame and path, so a reader that assumed sorted records would
  // fail.
  for (int path : {0, 3, 1, 8, 2}) blocks.push_back({0, path, Content(0, path, k_rasterSize)});
  blocks.push_back({1, 0, Content(1, 0, k_rasterSize)});
  blocks.push_back({1, 5, Content(1, 5, k_rasterSize)});
  // These two entries name frame 0 as their source and add no bytes to the record area. The list
  // thus has nine entries but 5 + 2 = 7 records.
  for (int path : {3, 1}) blocks.push_back({1, path, "", 0});
  return blocks;
}

struct Opened {
  ProjectIO::FirstHeader first;
  ProjectIO::MainHeader main;
  BlockIndex index;
  ProjectIO::IndexTableStatus status = ProjectIO::IndexTableStatus::NoTail;
};

// The headers are read first and in file order. A file shorter than its 36 header bytes makes this
// throw a runtime_error; table problems come back as a status instead, and the tests rely on that
// difference.
Opened Open(const std::string& bytes) {
  VF::FileHandle file(new VF::MemoryFileNoCopy(bytes.data(), bytes.size()), VF::Path());
  Opened opened;
  ProjectIO::ReadFirstHeader(file, opened.first);
  ProjectIO::ReadMainHeader(file, opened.main);
  opened.status = ProjectIO::ReadIndexTable(file, bytes.size(), opened.index);
  return opened;
}

// Both helpers overwrite bytes in place in the machine's own order, which matches the format on a
// little-endian machine. They check no bounds: the caller keeps at + 8 or at + 4 within the
// string.
void PutU64(std::string& bytes, std::size_t at, std::uint64_t value) { std::memcpy(bytes.data() + at, &value, 8); }
void PutI32(std::string& bytes, std::size_t at, std::int32_t value) { std::memcpy(bytes.data() + at, &value, 4); }

bool IsIOError(const std::runtime_error& error) {
  // Searching backwards from position 0 can match only at the start, so this is a prefix test that
  // does not scan the rest of the message.
  return std::string(error.what()).rfind("IO Error. Failed on ", 0) == 0;
}

}  // namespace

// --- Writing: an independent reader checks every field ----------------------

TEST(VolumeFile, PythonReaderFindsEveryFieldOfAVolumeFileWeWrote) {
  TempDir dir;
  const auto path = dir / "project.vxg";
  const auto main = SmallMainHeader(2, 1);
  const std::vector<Block> blocks = SmallVolumeBlocks();
  const Written written = WriteContainer(path, false, main, blocks);
  // Both encodings are exercised.
  EXPECT_NE(std::count(written.stored.begin(), written.stored.end(), true), 0);
  EXPECT_NE(std::count(written.stored.begin(), written.stored.end(), false), 0);
  const std::string output = CheckWithOracle(dir, path, false, main, ProjectIO::IO_VERSION, blocks, written);
  // Seven, not nine: the oracle counts records, and two of the nine index entries share a record
  // with frame 0.
  EXPECT_NE(output.find("ok 7 records"), std::string::npos) << output;
}

TEST(VolumeFile, PythonReaderFindsEveryFieldOfAMaskFileWeWrote) {
  TempDir dir;
  const auto path = dir / "project.vxk";
  const auto main = SmallMainHeader(1, 2);  // 73 blocks, 128 entries
  std::vector<Block> blocks;
  // Path 72 is the last of the 73 blocks, 1 + 8 + 64, so both ends of the frame's range are
  // covered. The other 69 blocks get no record.
  for (int path : {0, 72, 9, 1}) blocks.push_back({0, path, Content(0, path, k_rasterSize)});
  const Written written = WriteContainer(path, true, main, blocks);
  const std::string output = CheckWithOracle(dir, path, true, main, 0, blocks, written);
  EXPECT_NE(output.find("ok 4 records"), std::string::npos) << output;
}

TEST(VolumeFile, HeadersAreLittleEndianAtTheirOffsets) {
  TempDir dir;
  const auto path = dir / "headers.vxg";
  {
    VF::FileHandle file(new VF::NativeFile(path, VF::IFile::FILE_WRITE), path);
    ProjectIO::WriteFirstHeader(file, ProjectIO::FirstHeader{});
    ProjectIO::MainHeader main;
    // Four different bytes make the byte order visible: little-endian storage puts them in the
    // file as 04 03 02 01, right behind the magic number and the version.
    main.blockSize = {0x01020304, 5, 6};
    main.frames = 7;
    main.levels = 8;
    main.channels = 3;
    main.dataType = 4;
    ProjectIO::WriteMainHeader(file, main);
  }
  // The length 36 is given because the literal contains zero bytes; without it the string would
  // end after the first five. It is made of 8 bytes of first header and seven 4-byte fields.
  EXPECT_EQ(Hex(TestSupport::ReadFileBytes(path)),
            Hex(std::string("vxgl\x02\0\0\0\x04\x03\x02\x01\x05\0\0\0\x06\0\0\0\x07\0\0\0\x08\0\0\0\x03\0\0\0\x04\0\0\0",
                            36)));
}

// --- Reading: files written by the independent writer -----------------------

TEST(VolumeFile, ReadsEveryBlockOfAVolumeFileThePythonWriterWrote) {
  TempDir dir;
  const std::string bytes = RunPythonWriter(dir, "vxg");
  ASSERT_FALSE(bytes.empty());
  const Opened opened = Open(bytes);
  ASSERT_EQ(opened.status, ProjectIO::IndexTableStatus::Complete);
  EXPECT_EQ(opened.first.magicInt, ProjectIO::IO_MAGIC_INT);
  EXPECT_EQ(opened.first.FormatVersion(), 2u);
  EXPECT_FALSE(opened.first.IsSigned());
  EXPECT_EQ(opened.main.blockSize, glm::ivec3(8, 4, 2));
  EXPECT_EQ(opened.main.frames, 2);
  EXPECT_EQ(opened.main.levels, 1);
  EXPECT_EQ(opened.index.size, 32);
  EXPECT_EQ(opened.index.blocksPerFrame, 9);
  // A table of 32 entries takes 12 + 32 * 8 + 12 = 280 bytes and ends the file, so its offset
  // follows from the file size alone.
  EXPECT_EQ(opened.index.indexOffset, bytes.size() - ProjectIO::IndexTableBytes(32));

  VF::FileHandle file(new VF::MemoryFileNoCopy(bytes.data(), bytes.size()), VF::Path());
  int stored = 0;
  for (int frame = 0; frame < 2; ++frame) {
    for (int path = 0; path < 9; ++path) {
      const std::uint64_t offset = opened.index.GetOffset(frame, path);
      // Offset 0 marks a block without a record. Here all nine paths must have one in both frames,
      // and a seek to 0 would read the file header as a record.
      ASSERT_NE(offset, 0u);
      file.Seek(offset);
      ProjectIO::RecordHeader header;
      std::shared_ptr<char[]> body;
      ASSERT_TRUE(ProjectIO::ReadRecordHeader(file, header));
      ASSERT_TRUE(ProjectIO::ReadRecordBody(file, header, body));
      EXPECT_EQ(header.pyramidPath, path);
      EXPECT_EQ(header.timepoint, 0);  // frame 1 repeats frame 0's records
      EXPECT_EQ(header.kind, ProjectIO::k_volumeBlockKind);
      std::int32_t c = 0;
      std::memcpy(&c, body.get(), 4);
      // Counted over 18 reads, so a shared record counts once for each frame. The bounds after the
      // loops make sure that raw and compressed bodies both occurred, otherwise one decoding path
      // would go untested.
      stored += c == ProjectIO::k_storedUncompressed;
      std::string raster(k_rasterSize, '\0');
      ASSERT_TRUE(ProjectIO::DecodeVolumeBody(body.get(), static_cast<std::uint64_t>(header.size), raster.data(),
                                              raster.size()));
      EXPECT_EQ(raster, Content(0, path, k_rasterSize)) << "frame " << frame << " path " << path;
    }
  }
  EXPECT_GT(stored, 0);
  EXPECT_LT(stored, 18);
}

TEST(VolumeFile, ReadsEveryBlockOfAMaskFileThePythonWriterWrote) {
  TempDir dir;
  const std::string bytes = RunPythonWriter(dir, "mask");
  ASSERT_FALSE(bytes.empty());
  const Opened opened = Open(bytes);
  ASSERT_EQ(opened.status, ProjectIO::IndexTableStatus::Complete);
  EXPECT_EQ(opened.first.magicInt, ProjectIO::IO_MAGIC_INT_MASK);
  EXPECT_EQ(opened.first.version, 0u);
  VF::FileHandle file(new VF::MemoryFileNoCopy(bytes.data(), bytes.size()), VF::Path());
  int flagged = 0;
  for (int path = 0; path < 9; ++path) {
    const std::uint64_t entry = opened.index.GetOffset(0, path);
    // The low bit of a mask entry is a flag and not part of the position, so the entry has to pass
    // through MaskRecordOffset before the seek.
    flagged += entry & 1;
    file.Seek(ProjectIO::MaskRecordOffset(entry));
    ProjectIO::RecordHeader header;
    std::shared_ptr<char[]> body;
    ASSERT_TRUE(ProjectIO::ReadRecordHeader(file, header)) << path;
    ASSERT_TRUE(ProjectIO::ReadRecordBody(file, header, body));
    EXPECT_EQ(header.pyramidPath, path);
    EXPECT_EQ(header.kind, ProjectIO::k_maskBlockKind);
    // Mask bodies have no size fields and no compression, so they are compared without decoding.
    EXPECT_EQ(std::string(body.get(), static_cast<std::size_t>(header.size)), Content(0, path, k_rasterSize));
  }
  EXPECT_EQ(flagged, 2);
}

// --- The index table and its tail --------------------------------------------

TEST(VolumeFile, FileOfHeadersOnlyHasNoTail) {
  TempDir dir;
  const auto path = dir / "init.vxg";
  {
    VF::FileHandle file(new VF::NativeFile(path, VF::IFile::FILE_WRITE), path);
    ProjectIO::WriteFirstHeader(file, ProjectIO::FirstHeader{});
    ProjectIO::WriteMainHeader(file, SmallMainHeader(1, 2));
  }
  const std::string bytes = TestSupport::ReadFileBytes(path);
  // The exact size shows that the file stops right after the headers. Such a file is reported as
  // having no tail, which is a different answer from a damaged table.
  ASSERT_EQ(bytes.size(), 36u);
  EXPECT_EQ(Open(bytes).status, ProjectIO::IndexTableStatus::NoTail);
}

TEST(VolumeFile, TablesThatLieAboutThemselvesAreRefusedBeforeAllocation) {
  TempDir dir;
  const auto main = SmallMainHeader(2, 1);
  const std::string good = WriteContainer(dir / "good.vxg", false, main, SmallVolumeBlocks()).bytes;
  const std::size_t end = good.size();
  // The edits below count from here: size at +0, blocks per frame at +4, the entry count n at +8,
  // offsets from +12. The last 12 bytes of the file are the table's own offset and the letters
  // INDX.
  const std::size_t table = end - ProjectIO::IndexTableBytes(32);
  struct Case {
    const char* what;
    std::function<void(std::string&)> edit;
    ProjectIO::IndexTableStatus status;
  };
  // The expected status separates two situations. Without INDX at the very end there is no tail;
  // once the letters are there, any contradiction in the offset or the table makes it Invalid.
  const Case cases[] = {
      {"unchanged", [](std::string&) {}, ProjectIO::IndexTableStatus::Complete},
      {"last byte not X", [&](std::string& b) { b[end - 1] = 'Y'; }, ProjectIO::IndexTableStatus::NoTail},
      {"file ends in a record", [&](std::string& b) { b.resize(table); }, ProjectIO::IndexTableStatus::NoTail},
      {"offset past the end", [&](std::string& b) { PutU64(b, end - 12, 0xFFFFFFFFFFFF0000ull); },
       ProjectIO::IndexTableStatus::Invalid},
      {"offset just past the end", [&](std::string& b) { PutU64(b, end - 12, end); },
       ProjectIO::IndexTableStatus::Invalid},
      {"offset zero", [&](std::string& b) { PutU64(b, end - 12, 0); }, ProjectIO::IndexTableStatus::Invalid},
      {"offset inside the headers", [&](std::string& b) { PutU64(b, end - 12, 4); },
       ProjectIO::IndexTableStatus::Invalid},
      {"offset eight bytes late", [&](std::string& b) { PutU64(b, end - 12, table + 8); },
       ProjectIO::IndexTableStatus::Invalid},
      {"offset eight bytes early", [&](std::string& b) { PutU64(b, end - 12, table - 8); },
       ProjectIO::IndexTableStatus::Invalid},
      {"n differs from size", [&](std::string& b) { PutI32(b, table + 8, 16); },
       ProjectIO::IndexTableStatus::Invalid},
      {"huge n and size", [&](std::string& b) {
         // Both counts change together, so comparing them finds nothing wrong. Believing them
         // would mean 2147483647 * 8 bytes, about 16 GiB of offsets, so the refusal has to come
         // from the file's size.
         PutI32(b, table, 0x7FFFFFFF);
         PutI32(b, table + 8, 0x7FFFFFFF);
       }, ProjectIO::IndexTableStatus::Invalid},
      {"negative n and size", [&](std::string& b) {
         // Again equal to each other, so the sign itself has to be noticed before the count is
         // used as a length.
         PutI32(b, table, -8);
         PutI32(b, table + 8, -8);
       }, ProjectIO::IndexTableStatus::Invalid},
      {"fewer entries than the table holds", [&](std::string& b) {
         // 31 entries would need 12 + 248 + 12 = 272 bytes, but 280 lie between the table's start
         // and the end of the file. Size and position must agree exactly, not just fit.
         PutI32(b, table, 31);
         PutI32(b, table + 8, 31);
       }, ProjectIO::IndexTableStatus::Invalid},
      {"no blocks per frame", [&](std::string& b) { PutI32(b, table + 4, 0); },
       ProjectIO::IndexTableStatus::Invalid},
      {"empty table", [&](std::string& b) {
         // The real table is cut off and one with zero entries put in its place. It is 24 bytes
         // long and consistent in itself.
         b.resize(table);
         const std::string empty = std::string("\0\0\0\0\x09\0\0\0\0\0\0\0", 12) + std::string(8, '\0') + "INDX";
         b += empty;
         // The tail of the empty table gets its correct offset, so that the missing entries are
         // the only reason left to refuse it.
         PutU64(b, table + 12, table);
       }, ProjectIO::IndexTableStatus::Invalid},
      {"INDX in a file too short for a table", [&](std::string& b) {
         // 36 header bytes plus the four letters. The eight bytes where the tail's offset would
         // lie are the last two header fields, so they must not be taken for a table position.
         b.resize(40);
         std::memcpy(b.data() + 36, "INDX", 4);
       }, ProjectIO::IndexTableStatus::Invalid},
  };
  for (const Case& c : cases) {
    std::string bytes = good;
    c.edit(bytes);
    TestSupport::LogCapture log;
    Opened opened;
    try {
      opened = Open(bytes);
    } catch (const std::runtime_error& error) {
      // An exception is a failure in this test, as the headers are complete in all cases. The loop
      // goes on, so one bad case does not hide the others.
      ADD_FAILURE() << c.what << ": " << error.what();
      continue;
    }
    EXPECT_EQ(opened.status, c.status) << c.what << "\n" << log.Text();
    if (c.status != ProjectIO::IndexTableStatus::Complete) {
      // A refused table must leave the index empty, so a caller that overlooks the status finds no
      // entries to follow.
      EXPECT_EQ(opened.index.size, 0) << c.what;
    }
  }
}

TEST(VolumeFile, ScrambledTableIsReadThroughTheDescrambler) {
  TempDir dir;
  std::string bytes = WriteContainer(dir / "s.vxg", false, SmallMainHeader(2, 1), SmallVolumeBlocks()).bytes;
  const std::string key(32, '\x5A');
  const std::size_t table = bytes.size() - ProjectIO::IndexTableBytes(32);
  const std::string plain = bytes.substr(table);
  // Only the first 268 of the table's 280 bytes are scrambled. The 12-byte tail stays readable,
  // because the reader needs its offset to find the table before it can descramble anything.
  ProjectIO::ScrambleWithProjectKey(bytes.data() + table, bytes.size() - table - 12, key, 0);
  ASSERT_NE(bytes.substr(table), plain);
  EXPECT_EQ(bytes.substr(bytes.size() - 12), plain.substr(plain.size() - 12));  // tail stays plain

  VF::FileHandle file(new VF::MemoryFileNoCopy(bytes.data(), bytes.size()), VF::Path());
  BlockIndex index;
  // Scrambling a second time with the same key and start restores the bytes, so the callback can
  // use the very function that scrambled them. It works in place on the buffer it is given.
  EXPECT_EQ(ProjectIO::ReadIndexTable(file, bytes.size(), index,
                                      [&](char* data, std::size_t length) {
                                        ProjectIO::ScrambleWithProjectKey(data, length, key, 0);
                                      }),
            ProjectIO::IndexTableStatus::Complete);
  EXPECT_EQ(index.size, 32);
  EXPECT_EQ(index.offsets[0], ProjectIO::k_firstRecordOffset);
  // Another key descrambles to garbage, which is refused, not parsed.
  const std::string other(32, '\x01');
  // A fresh index, so that nothing from the successful read above can stand in for a result of
  // this one.
  BlockIndex wrong;
  try {
    // Garbage may be noticed as a contradiction in the table or as a read that runs short, so a
    // status other than Complete and an IO error both pass.
    EXPECT_NE(ProjectIO::ReadIndexTable(file, bytes.size(), wrong,
                                        [&](char* data, std::size_t length) {
                                          ProjectIO::ScrambleWithProjectKey(data, length, other, 0);
                                        }),
              ProjectIO::IndexTableStatus::Complete);
  } catch (const std::runtime_error& error) {
    EXPECT_TRUE(IsIOError(error)) << error.what();
  }
}

TEST(VolumeFile, TruncatedFilesNeverReadAsCompleteAndNeverCrash) {
  TempDir dir;
  const std::string good = WriteContainer(dir / "t.vxg", false, SmallMainHeader(2, 1), SmallVolumeBlocks()).bytes;
  const Opened full = Open(good);
  ASSERT_EQ(full.status, ProjectIO::IndexTableStatus::Complete);
  std::vector<std::uint64_t> records;
  // Unused entries are 0 and skipped. A record shared by two frames is listed twice, which only
  // repeats its check.
  for (std::uint64_t offset : full.index.offsets) {
    if (offset != 0) records.push_back(offset);
  }
  TestSupport::LogCapture log;  // keep the expected complaints out of the output
  // At most 1000 cuts, spread evenly over the file; a file of up to 1000 bytes is cut at every
  // length.
  const std::size_t cuts = std::min<std::size_t>(1000, good.size());
  for (std::size_t k = 0; k < cuts; ++k) {
    // Multiplying before dividing keeps the spread even. For 1200 bytes, k = 5 cuts at 6 and the
    // last k, 999, at 1198. The result stays below the full size, so the complete file is not
    // among the cuts.
    const std::size_t cut = k * good.size() / cuts;
    const std::string bytes = good.substr(0, cut);
    try {
      EXPECT_NE(Open(bytes).status, ProjectIO::IndexTableStatus::Complete) << "cut at " << cut;
    } catch (const std::runtime_error& error) {
      EXPECT_TRUE(IsIOError(error)) << error.what();
      // Throwing is accepted only while the cut falls inside the headers. From the first record's
      // offset on, a missing table has to be reported through the status.
      EXPECT_LT(cut, ProjectIO::k_firstRecordOffset) << "only the headers may be short";
    }
    // Every record the table names, read from the cut file.
    VF::FileHandle file(new VF::MemoryFileNoCopy(bytes.data(), bytes.size()), VF::Path());
    for (std::uint64_t offset : records) {
      // For many cuts this lies beyond the end of the data. The reads that follow may then return
      // false or throw an IO error, but must not succeed.
      file.Seek(offset);
      ProjectIO::RecordHeader header;
      std::shared_ptr<char[]> body;
      bool read = false;
      try {
        read = ProjectIO::ReadRecordHeader(file, header) && ProjectIO::ReadRecordBody(file, header, body);
      } catch (const std::runtime_error& error) {
        EXPECT_TRUE(IsIOError(error)) << error.what();
      }
      // The overhead is the 20 bytes up to the body plus the 4-byte end marker. A record at 36
      // with a body of 136 bytes ends at 36 + 24 + 136 = 196, so it cannot be read from a cut of
      // 195 bytes.
      const bool whole = offset + ProjectIO::k_recordOverhead + static_cast<std::uint64_t>(header.size) <= cut;
      // This fails only when a record was read although the cut had taken part of it.
      EXPECT_EQ(read, read && whole) << "record at " << offset << " read from " << cut << " bytes";
    }
  }
}

// --- Records -----------------------------------------------------------------

TEST(VolumeRecord, RecordIsMarkersHeaderAndBody) {
  VF::FileHandle file(new VF::MemoryFileAppenable(), VF::Path());
  // The values are size, timepoint, path and kind in file order, all different, so that swapped
  // fields would show in the bytes.
  ProjectIO::RecordHeader header{3, 7, 9, 2};
  ASSERT_TRUE(ProjectIO::WriteRecord(file, header, "abc"));
  const std::string bytes(file.GetPointerConst(), file.GetSize());
  EXPECT_EQ(Hex(bytes), Hex(std::string("fvgu\x03\0\0\0\x07\0\0\0\x09\0\0\0\x02\0\0\0"
                                        "abcixhF",
                                        27)));
  // Writing left the position at the end of the record, so it has to go back before the same
  // handle can read.
  file.Seek(0);
  ProjectIO::RecordHeader read;
  std::shared_ptr<char[]> body;
  ASSERT_TRUE(ProjectIO::ReadRecordHeader(file, read));
  ASSERT_TRUE(ProjectIO::ReadRecordBody(file, read, body));
  EXPECT_EQ(read.size, 3);
  EXPECT_EQ(read.timepoint, 7);
  EXPECT_EQ(read.pyramidPath, 9);
  EXPECT_EQ(read.kind, 2);
  EXPECT_EQ(std::string(body.get(), 3), "abc");
  // 20 + 3 + 4 bytes: reading the body also consumes the end marker, which leaves the handle where
  // a following record would start.
  EXPECT_EQ(file.Tell(), 27u);
}

TEST(VolumeRecord, BadMarkersAndSizesAreRefusedWithTheirLogLines) {
  const std::string body(64, 'b');
  // Builds 88 bytes: a 20-byte header whose last three fields stay zero, 64 body bytes and the end
  // marker. The declared size changes only the header, so it can disagree with the body that is
  // there.
  auto record = [&](std::uint32_t start, std::int32_t size, std::uint32_t end) {
    std::string bytes(20, '\0');
    std::memcpy(bytes.data(), &start, 4);
    std::memcpy(bytes.data() + 4, &size, 4);
    bytes += body;
    bytes.append(reinterpret_cast<const char*>(&end), 4);
    return bytes;
  };
  // The two flags are the expected results of the header read and the body read, and log is a
  // piece of text that the captured log must contain.
  struct Case {
    const char* what;
    std::string bytes;
    bool header;
    bool body;
    const char* log;
  };
  // The header read checks marker and size range, so 2^30 passes it and 2^30 + 1 does not; whether
  // the file holds that much is checked with the body. A size of 65 swallows the first byte of the
  // end marker and leaves three. The logged position is 4 when the marker fails and 20 when the
  // size does, after the whole header was read.
  const Case cases[] = {
      {"good", record(ProjectIO::BlockStart, 64, ProjectIO::BlockEnd), true, true, ""},
      {"no start marker", record(0x12345678, 64, ProjectIO::BlockEnd), false, false,
       "Attempt to read header from file at position 4, but BlockStart marker not found."},
      {"size 0", record(ProjectIO::BlockStart, 0, ProjectIO::BlockEnd), false, false,
       "Attempt to read header from file at position 20, but bad block size 0 found."},
      {"negative size", record(ProjectIO::BlockStart, -5, ProjectIO::BlockEnd), false, false,
       "but bad block size -5 found."},
      {"size above 2^30", record(ProjectIO::BlockStart, (1 << 30) + 1, ProjectIO::BlockEnd), false, false,
       "but bad block size 1073741825 found."},
      {"size 2^30, more than the file", record(ProjectIO::BlockStart, 1 << 30, ProjectIO::BlockEnd), true, false,
       "declares 1073741824 body bytes, more than the file holds."},
      {"size one past the body", record(ProjectIO::BlockStart, 65, ProjectIO::BlockEnd), true, false, ""},
      {"no end marker", record(ProjectIO::BlockStart, 64, 0x46687868), true, false, ""},
      {"empty file", std::string(), false, false, "BlockStart marker not found."},
  };
  for (const Case& c : cases) {
    TestSupport::LogCapture log;
    VF::FileHandle file(new VF::MemoryFileNoCopy(c.bytes.data(), c.bytes.size()), VF::Path());
    ProjectIO::RecordHeader header;
    std::shared_ptr<char[]> read;
    const bool headerRead = ProjectIO::ReadRecordHeader(file, header);
    EXPECT_EQ(headerRead, c.header) << c.what;
    // The body is read only behind an accepted header, since size and position mean nothing
    // otherwise.
    if (headerRead) {
      EXPECT_EQ(ProjectIO::ReadRecordBody(file, header, read), c.body) << c.what;
    }
    // The buffer is handed out only for a complete record: a missing end marker leaves the pointer
    // null even though all body bytes were there.
    EXPECT_EQ(read != nullptr, c.body) << c.what;
    EXPECT_TRUE(log.Has(c.log)) << c.what << "\n" << log.Text();
  }
}

TEST(VolumeRecord, ShortRecordHeaderThrowsThePrimitiveError) {
  // The marker and a valid size are present, but the data ends two bytes into the timepoint.
  // Unlike the empty file above, which gives false, a header that breaks off after its marker
  // throws.
  const std::string bytes("fvgu\x05\0\0\0\x01\0", 10);
  VF::FileHandle file(new VF::MemoryFileNoCopy(bytes.data(), bytes.size()), VF::Path());
  ProjectIO::RecordHeader header;
  try {
    ProjectIO::ReadRecordHeader(file, header);
    ADD_FAILURE() << "no exception";
  } catch (const std::runtime_error& error) {
    EXPECT_TRUE(IsIOError(error)) << error.what();
    EXPECT_NE(std::string(error.what()).find("ReadInt"), std::string::npos) << error.what();
  }
}

// --- Volume block bodies -----------------------------------------------------

TEST(VolumeBody, CompressesOnlyWhenStrictlySmaller) {
  // Path 0 gives runs of eight equal bytes and a pattern that repeats after 2048 bytes, so it
  // packs well; path 1 gives the sequence that does not pack.
  const std::string compressible = Content(0, 0, 4096);
  const std::string noise = Content(0, 1, 4096);
  std::string body;
  ASSERT_TRUE(ProjectIO::EncodeVolumeBody(compressible.data(), compressible.size(), body));
  std::int32_t c = 0;
  std::int32_t u = 0;
  std::memcpy(&c, body.data(), 4);
  std::memcpy(&u, body.data() + 4, 4);
  EXPECT_GT(c, 0);
  EXPECT_LT(c, 4096);
  EXPECT_EQ(u, 4096);
  // The body is two 4-byte sizes, packed then raw, followed by exactly c bytes of packed data.
  EXPECT_EQ(body.size(), static_cast<std::size_t>(c) + 8);
  std::string raster(4096, '\0');
  ASSERT_TRUE(ProjectIO::DecodeVolumeBody(body.data(), body.size(), raster.data(), raster.size()));
  EXPECT_EQ(raster, compressible);

  // The string still holds the previous body, so the size check below also shows that encoding
  // replaces the old content instead of adding to it.
  ASSERT_TRUE(ProjectIO::EncodeVolumeBody(noise.data(), noise.size(), body));
  std::memcpy(&c, body.data(), 4);
  // -1 in place of the packed size says that the raster follows unchanged. Such a body is 8 bytes
  // longer than the raster, the most this format adds.
  EXPECT_EQ(c, -1);
  EXPECT_EQ(body.size(), 4096u + 8);
  EXPECT_EQ(body.substr(8), noise);
  ASSERT_TRUE(ProjectIO::DecodeVolumeBody(body.data(), body.size(), raster.data(), raster.size()));
  EXPECT_EQ(raster, noise);
}

TEST(VolumeBody, BodiesThatDisagreeWithTheirSizesAreRefused) {
  const std::string compressible = Content(0, 2, 1024);
  std::string packed;
  ASSERT_TRUE(ProjectIO::EncodeVolumeBody(compressible.data(), compressible.size(), packed));
  std::string stored;
  const std::string noise = Content(0, 3, 1024);
  ASSERT_TRUE(ProjectIO::EncodeVolumeBody(noise.data(), noise.size(), stored));
  struct Case {
    const char* what;
    std::string body;
    std::size_t expected;
    bool ok;
  };
  // The body is taken by value, so each case edits its own copy and packed stays intact for the
  // next one.
  auto withInt = [](std::string body, std::size_t at, std::int32_t value) {
    std::memcpy(body.data() + at, &value, 4);
    return body;
  };
  std::string corrupt = packed;
  // The damage starts at byte 8, behind the two sizes. They stay correct, so only the
  // decompression itself can notice it.
  for (std::size_t i = 8; i < corrupt.size(); i += 3) corrupt[i] = static_cast<char>(0xFF);
  // Several cases adjust a second value so that the simple size checks agree. The cut packed body
  // also lowers c to its size minus 8, leaving the decoder to find the stream short. With u and
  // the expected size both 2048 the stream still yields 1024 bytes, and with both at 1000 it
  // yields too many.
  const Case cases[] = {
      {"packed", packed, 1024, true},
      {"stored", stored, 1024, true},
      {"another expected size", packed, 1000, false},
      {"stored, another expected size", stored, 1000, false},
      {"u disagrees", withInt(packed, 4, 1000), 1000, false},
      {"c beyond the body", withInt(packed, 0, static_cast<std::int32_t>(packed.size())), 1024, false},
      {"c zero", withInt(packed, 0, 0), 1024, false},
      {"c negative", withInt(packed, 0, -2), 1024, false},
      {"stored body cut", stored.substr(0, stored.size() - 1), 1024, false},
      {"packed body cut", withInt(packed.substr(0, packed.size() - 1), 0,
                                  static_cast<std::int32_t>(packed.size() - 9)), 1024, false},
      {"decodes to fewer bytes", withInt(packed, 4, 2048), 2048, false},
      {"corrupt LZ4", corrupt, 1024, false},
      {"too short for sizes", std::string("\x01\0\0", 3), 0, false},
  };
  for (const Case& c : cases) {
    TestSupport::LogCapture log;
    // One byte more than the decoder is told about serves as a guard: if it is no longer zero
    // afterwards, the decoder wrote past the end. It also gives the case with expected size 0 a
    // real buffer.
    std::vector<char> raster(c.expected + 1, '\0');
    EXPECT_EQ(ProjectIO::DecodeVolumeBody(c.body.data(), c.body.size(), raster.data(), c.expected), c.ok) << c.what;
    EXPECT_EQ(raster[c.expected], '\0') << c.what << ": wrote past the raster";
  }
}

// Byte streams: memory growth and short reads, native files and their
// modes, and LZ4 compressed blocks checked against python3-lz4.
#include <gtest/gtest.h>

#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>

#include "support/testfiles.h"
#include "vfframework/vffilesystem/filehandle.h"
#include "vfframework/vffilesystem/memorystream.h"
#include "vfframework/vffilesystem/nativefile.h"

using TestSupport::TempDir;

namespace {

// Reads through the stream's own memory, so it works for the memory streams only; a NativeFile
// hands out a null pointer here. Passing the size keeps embedded zero bytes, and the stream
// position does not move.
std::string Contents(const VF::FileHandle& file) {
  return std::string(file.GetPointerConst(), file.GetSize());
}

// The handle takes the raw pointer over, so callers never delete the stream. "mem" is only a label
// that GetPath gives back; no file of that name is involved.
VF::FileHandle Appendable() { return VF::FileHandle(new VF::MemoryFileAppenable(), "mem"); }

}  // namespace

// The default capacity of 50 is not a power of two, so the first growth jumps to 64. The second
// write ends at 60, and 60 plus one still fits in 64, so the buffer stays where it is.
TEST(MemoryFileAppenable, GrowsToTheNextPowerOfTwoAboveTheEnd) {
  VF::MemoryFileAppenable stream;
  EXPECT_EQ(stream.GetSize(), 0u);
  EXPECT_EQ(stream.GetCapacity(), 50u);

  const std::string fifty(50, 'a');
  ASSERT_TRUE(stream.Write(fifty.data(), fifty.size()));
  EXPECT_EQ(stream.GetCapacity(), 64u) << "end 50 plus one byte does not fit in 50";
  // Taken after the first growth on purpose: a write that grows the buffer may move it, and a
  // pointer fetched earlier would then be stale.
  const char* before = stream.GetPointerConst();
  ASSERT_TRUE(stream.Write("0123456789", 10));
  EXPECT_EQ(stream.GetCapacity(), 64u);
  EXPECT_EQ(stream.GetPointerConst(), before) << "10 more bytes fit without reallocation";
  EXPECT_EQ(stream.GetSize(), 60u);
  EXPECT_EQ(std::string(stream.GetPointerConst(), 60), fifty + "0123456789");
}

// Growth keeps one byte spare beyond the end. A write ending at 4 needs 5, which does not fit in
// 4, so the capacity becomes 8 while the size and the position stay at 4.
TEST(MemoryFileAppenable, WriteEndingExactlyAtTheSizeTakesTheGrowthBranch) {
  VF::MemoryFileAppenable stream(4);
  ASSERT_EQ(stream.GetCapacity(), 4u);
  ASSERT_TRUE(stream.Write("abcd", 4));
  EXPECT_EQ(stream.GetCapacity(), 8u);
  EXPECT_EQ(stream.GetSize(), 4u);
  EXPECT_EQ(stream.Tell(), 4u);
}

TEST(MemoryFileAppenable, OverwritesInsideAndExtendsPastTheEnd) {
  VF::MemoryFileAppenable stream;
  ASSERT_TRUE(stream.Write("hello world", 11));
  // Seeking back turns the next write into an overwrite: byte 6 changes from 'w' to 'W' and the
  // size stays 11.
  stream.Seek(6);
  ASSERT_TRUE(stream.Write("W", 1));
  EXPECT_EQ(stream.GetSize(), 11u);
  // Four bytes from offset 9 cover 9 to 12. Two replace "ld" and two lie past the old end, so the
  // size becomes 13.
  stream.Seek(9);
  ASSERT_TRUE(stream.Write("LD!!", 4));
  EXPECT_EQ(std::string(stream.GetPointerConst(), stream.GetSize()), "hello WorLD!!");
}

// The buffer is never freed here because the stream owns it from construction on. The stream
// starts with size 3 and position 0, so reading three bytes moves to the end and the following
// write appends without a seek.
TEST(MemoryFileAppenable, TakesOverAMallocBuffer) {
  char* buffer = static_cast<char*>(std::malloc(3));
  std::memcpy(buffer, "xyz", 3);
  VF::FileHandle file(new VF::MemoryFileAppenable(buffer, 3), "");
  std::string read(3, '\0');
  ASSERT_TRUE(file.Read(read.data(), 3));
  EXPECT_EQ(read, "xyz");
  EXPECT_TRUE(file.Write("!", 1));
  EXPECT_EQ(Contents(file), "xyz!");
}

// The three memory streams share the read rule: a short read copies what is
// left, reports it, moves to the end and fails.
TEST(MemoryStreams, ShortReadCopiesWhatRemainsAndFails) {
  // Must outlive the streams below, since MemoryFileNoCopy keeps reading from this memory rather
  // than from a copy.
  const std::string source = "0123456789";
  // The appendable stream has no constructor that copies existing bytes in this list, so its slot
  // stays null until it has been filled by a write. That write leaves it at position 10, which is
  // why the loop seeks before reading.
  std::vector<std::pair<const char*, VF::IFile*>> streams = {
      {"MemoryFile", new VF::MemoryFile(source.data(), source.size())},
      {"MemoryFileNoCopy", new VF::MemoryFileNoCopy(source.data(), source.size())},
      {"MemoryFileAppenable", nullptr}};
  {
    auto* appendable = new VF::MemoryFileAppenable();
    appendable->Write(source.data(), source.size());
    streams[2].second = appendable;
  }
  for (auto& [name, raw] : streams) {
    SCOPED_TRACE(name);
    // Takes ownership of the raw pointer, so each stream is deleted at the end of its round.
    std::unique_ptr<VF::IFile> stream(raw);
    stream->Seek(5);
    char buffer[8] = {};
    // A starting value that no read here can produce, so a read that forgets to report its count
    // is noticed.
    std::size_t count = 99;
    // Eight bytes are asked for at position 5 of 10, so five are copied and the call still returns
    // false. Callers that accept partial data must look at the count, not only at the result.
    EXPECT_FALSE(stream->Read(buffer, 8, &count));
    EXPECT_EQ(count, 5u);
    EXPECT_EQ(std::string(buffer, 5), "56789");
    EXPECT_EQ(stream->Tell(), 10u);
    EXPECT_FALSE(stream->Read(buffer, 1, &count));
    EXPECT_EQ(count, 0u);
    stream->Seek(40);  // past the end: reads copy nothing
    EXPECT_FALSE(stream->Read(buffer, 1, &count));
    EXPECT_EQ(count, 0u);
  }
}

// With a null source the stream provides 16 bytes of its own, which the test fills through
// GetPointer. A write that does not fit is refused whole: 14 + 4 is 18, above 16, so no byte
// changes and the position stays. 14 + 2 ends exactly at the size and is accepted.
TEST(MemoryFile, RefusesAWritePastItsFixedSize) {
  VF::MemoryFile stream(nullptr, 16);
  std::memset(stream.GetPointer(), 'x', 16);
  stream.Seek(14);
  EXPECT_FALSE(stream.Write("abcd", 4));
  EXPECT_EQ(stream.Tell(), 14u);
  EXPECT_EQ(std::string(stream.GetPointerConst(), 16), std::string(16, 'x'));
  EXPECT_TRUE(stream.Write("ab", 2));
  EXPECT_EQ(std::string(stream.GetPointerConst() + 14, 2), "ab");
}

// The missing writable pointer does not make the stream read-only: Write still changes the
// caller's array. After "XY" the position is 3, and two more bytes would end at 5 in a buffer of
// 4, so 'd' survives.
TEST(MemoryFileNoCopy, WritesIntoTheCallersBufferAndHandsOutNoWritablePointer) {
  char buffer[4] = {'a', 'b', 'c', 'd'};
  VF::MemoryFileNoCopy stream(buffer, 4);
  EXPECT_EQ(stream.GetPointer(), nullptr);
  EXPECT_EQ(stream.GetPointerConst(), buffer);
  stream.Seek(1);
  EXPECT_TRUE(stream.Write("XY", 2));
  EXPECT_FALSE(stream.Write("ZZ", 2));
  EXPECT_EQ(std::string(buffer, 4), "aXYd");
}

// The size counts bytes, so two wide characters of four bytes make 8. Memory streams refuse this
// overload and store nothing, while NativeFile writes the bytes as they are.
TEST(MemoryStreams, RefuseTheWideCharacterWrite) {
  VF::MemoryFileAppenable stream;
  EXPECT_FALSE(stream.Write(L"ab", 8));
  EXPECT_EQ(stream.GetSize(), 0u);
}

TEST(FileHandle, EmptyHandleIsNotValid) {
  VF::FileHandle empty;
  EXPECT_FALSE(empty.Valid());
  VF::FileHandle file = Appendable();
  EXPECT_TRUE(file.Valid());
  // Closing drops the stream but keeps the path, so a closed handle can still say which file it
  // stood for.
  file.Close();
  EXPECT_FALSE(file.Valid());
  EXPECT_EQ(file.GetPath(), VF::Path("mem"));
}

// Copying a handle does not duplicate the stream. Writing an int through one moves the other to 4,
// and rewinding the other lets the first read its own value back.
TEST(FileHandle, CopiesShareOneStreamAndPosition) {
  VF::FileHandle a = Appendable();
  VF::FileHandle b = a;
  ASSERT_TRUE(a.WriteInt(7));
  EXPECT_EQ(b.Tell(), 4u);
  b.Seek(0);
  std::int32_t value = 0;
  ASSERT_TRUE(a.ReadInt(value));
  EXPECT_EQ(value, 7);
}

// Fixes the stored layout byte by byte, since data written on one machine is read on another.
// Values are packed without padding or type tags: 1+1+2+2+4+4+8+8+4+8 gives 42 bytes.
TEST(FileHandle, TypedValuesAreLittleEndian) {
  VF::FileHandle file = Appendable();
  ASSERT_TRUE(file.WriteBool(true));
  ASSERT_TRUE(file.WriteByte(-2));
  ASSERT_TRUE(file.WriteInt16(-2));
  ASSERT_TRUE(file.WriteUInt16(0x1234));
  ASSERT_TRUE(file.WriteInt(-2));
  ASSERT_TRUE(file.WriteUInt(0x12345678u));
  ASSERT_TRUE(file.WriteInt64(-2));
  ASSERT_TRUE(file.WriteUInt64(0x0102030405060708ull));
  ASSERT_TRUE(file.WriteFloat(1.0f));
  ASSERT_TRUE(file.WriteDouble(-2.0));
  // The value -2 shows sign handling at each width, as FE followed by FF bytes. 0x1234 is stored
  // as 34 12, 1.0f is 0x3F800000 and ends in 80 3F, and -2.0 has only its top byte set, C0.
  EXPECT_EQ(TestSupport::BytesToHex(Contents(file)),
            "01 FE FE FF 34 12 FE FF FF FF 78 56 34 12 FE FF FF FF FF FF FF FF "
            "08 07 06 05 04 03 02 01 00 00 80 3F 00 00 00 00 00 00 00 C0");

  file.Seek(0);
  bool b = false;
  std::int8_t i8 = 0;
  std::int16_t i16 = 0;
  std::uint16_t u16 = 0;
  std::int32_t i32 = 0;
  std::uint32_t u32 = 0;
  std::int64_t i64 = 0;
  std::uint64_t u64 = 0;
  float f = 0;
  double d = 0;
  // The reads must follow the order of the writes, because nothing in the stream tells the types
  // apart. The && chain stops at the first failure, so a later read cannot run from a wrong
  // offset.
  ASSERT_TRUE(file.ReadBool(b) && file.ReadByte(i8) && file.ReadInt16(i16) && file.ReadUInt16(u16) &&
              file.ReadInt(i32) && file.ReadUInt(u32) && file.ReadInt64(i64) && file.ReadUInt64(u64) &&
              file.ReadFloat(f) && file.ReadDouble(d));
  EXPECT_TRUE(b);
  EXPECT_EQ(i8, -2);
  EXPECT_EQ(i16, -2);
  EXPECT_EQ(u16, 0x1234);
  EXPECT_EQ(i32, -2);
  EXPECT_EQ(u32, 0x12345678u);
  EXPECT_EQ(i64, -2);
  EXPECT_EQ(u64, 0x0102030405060708ull);
  EXPECT_EQ(f, 1.0f);
  EXPECT_EQ(d, -2.0);
  EXPECT_FALSE(file.ReadBool(b)) << "nothing left";
}

// A byte of 2 must become a proper true; copying it straight into a bool would give a value the
// language does not allow.
TEST(FileHandle, ReadBoolTreatsAnyNonZeroByteAsTrue) {
  const char bytes[] = {2, 0};
  VF::FileHandle file(new VF::MemoryFileNoCopy(bytes, 2), "");
  bool value = false;
  ASSERT_TRUE(file.ReadBool(value));
  EXPECT_TRUE(value);
  ASSERT_TRUE(file.ReadBool(value));
  EXPECT_FALSE(value);
}

// WriteString stores bare characters, while ReadString expects a four-byte length in front. The
// second write therefore supplies the length 2 by hand, giving "abc" at 0, the length at 3 and
// "zz" at 7, 9 bytes together.
TEST(FileHandle, WriteStringIsNotTheInverseOfReadString) {
  VF::FileHandle file = Appendable();
  ASSERT_TRUE(file.WriteString("abc"));
  ASSERT_TRUE(file.WriteString(std::string("\x02\x00\x00\x00", 4) + "zz"));
  EXPECT_EQ(file.GetSize(), 9u) << "no length and no terminator are written";
  file.Seek(0);
  std::string text = "untouched";
  // The length is read from "abc" and the next byte: 0x02636261, far more
  // than the stream holds.
  EXPECT_FALSE(file.ReadString(text));
  // An explicit seek, so the second read does not depend on where the failed one left the
  // position.
  file.Seek(3);
  ASSERT_TRUE(file.ReadString(text));
  EXPECT_EQ(text, "zz");
}

// Strings and compressed blocks arrive in packets: their stored lengths must
// never reserve memory that the stream cannot fill.
TEST(FileHandle, ReadStringRefusesNegativeAndOverlongLengthsWithoutTouchingTheText) {
  struct Case {
    const char* name;
    std::string bytes;
    bool ok;
    std::string text;
  };
  // Byte counts are given because the literals contain zeros. The literals are split before "abc"
  // since a, b and c are hex digits and would otherwise be read as part of the escape. FF FF FF 7F
  // is 2147483647 with only three bytes behind it.
  const std::vector<Case> cases = {
      {"length unreadable", std::string("\x01\x00", 2), false, "keep"},
      {"negative length", std::string("\xFF\xFF\xFF\xFF", 4), false, "keep"},
      {"length larger than the stream", std::string("\xFF\xFF\xFF\x7F" "abc", 7), false, "keep"},
      {"empty", std::string("\x00\x00\x00\x00", 4), true, ""},
      {"exact", std::string("\x03\x00\x00\x00" "abc", 7), true, "abc"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    VF::FileHandle file(new VF::MemoryFileNoCopy(c.bytes.data(), c.bytes.size()), "");
    // A refused read must leave this value alone; a stored length of zero succeeds and clears it.
    std::string text = "keep";
    EXPECT_EQ(file.ReadString(text), c.ok);
    EXPECT_EQ(text, c.text);
  }
}

// At position 7 of 14 the rest is "payload", and the position returns to 7 afterwards. From
// position 100 the result is empty; a plain unsigned 14 - 100 would wrap to a huge length.
TEST(FileHandle, ReadAllReturnsTheRestAndRestoresThePosition) {
  VF::FileHandle file = Appendable();
  file.WriteString("header:payload");
  file.Seek(7);
  EXPECT_EQ(file.ReadAll(), "payload");
  EXPECT_EQ(file.Tell(), 7u);
  file.Seek(0);
  EXPECT_EQ(file.ReadAll(), "header:payload");
  file.Seek(100);
  EXPECT_EQ(file.ReadAll(), "");
}

// Unlike ReadAll, the result does not depend on the position. 14 is the end of the stream, where
// ReadAll would have nothing to return.
TEST(FileHandle, ReadWholeReturnsEveryByteAndKeepsThePosition) {
  VF::FileHandle file = Appendable();
  file.WriteString("header:payload");
  for (const std::size_t position : {std::size_t(0), std::size_t(7), std::size_t(14)}) {
    file.Seek(position);
    EXPECT_EQ(file.ReadWhole(), "header:payload") << position;
    EXPECT_EQ(file.Tell(), position);
  }
}

// A compressed block is a four-byte stored size followed by that many LZ4 bytes. The bound of 50
// is loose on purpose, so the test does not depend on the exact length the compressor reaches.
TEST(CompressedBlock, CompressibleDataIsStoredAsAShorterLz4Block) {
  VF::FileHandle file = Appendable();
  const std::string zeros(100, '\0');
  ASSERT_TRUE(file.WriteCompressed(zeros.data(), zeros.size()));
  file.Seek(0);
  std::int32_t stored = 0;
  ASSERT_TRUE(file.ReadInt(stored));
  EXPECT_GT(stored, 0);
  EXPECT_LT(stored, 50);
  EXPECT_EQ(file.GetSize(), 4u + static_cast<std::size_t>(stored));

  file.Seek(0);
  // Filled with something other than zeros, so a read that leaves the buffer untouched cannot
  // pass.
  std::string back(100, 'x');
  std::size_t count = 0;
  ASSERT_TRUE(file.ReadCompressed(back.data(), back.size(), &count));
  EXPECT_EQ(back, zeros);
  // The count is the number of stored bytes consumed, not the 100 bytes decoded.
  EXPECT_EQ(count, static_cast<std::size_t>(stored));
}

// Sixteen random bytes hold nothing to match, and LZ4 would add a token and a length byte to them.
// The block is then the size -1, four FF bytes, followed by the 16 bytes unchanged.
TEST(CompressedBlock, IncompressibleDataIsStoredRawAfterMinusOne) {
  VF::FileHandle file = Appendable();
  const std::string noise = TestSupport::PseudoRandomBytes(16, 1);
  ASSERT_TRUE(file.WriteCompressed(noise.data(), noise.size()));
  EXPECT_EQ(Contents(file), std::string("\xFF\xFF\xFF\xFF", 4) + noise);
  file.Seek(0);
  std::string back(16, '\0');
  ASSERT_TRUE(file.ReadCompressed(back.data(), back.size()));
  EXPECT_EQ(back, noise);
}

// The writer marks raw data with -1, but the reader accepts 0 too. A raw block does not carry its
// length, so the caller's size of 4 decides how much is read.
TEST(CompressedBlock, AnyStoredSizeNotAboveZeroMeansRawBytes) {
  const std::string bytes = std::string("\x00\x00\x00\x00", 4) + "raw!";
  VF::FileHandle file(new VF::MemoryFileNoCopy(bytes.data(), bytes.size()), "");
  std::string back(4, '\0');
  std::size_t count = 0;
  ASSERT_TRUE(file.ReadCompressed(back.data(), 4, &count));
  EXPECT_EQ(back, "raw!");
  EXPECT_EQ(count, 4u);
}

TEST(CompressedBlock, CorruptOrLyingBlocksFail) {
  const std::string payload(1000, 'q');
  VF::FileHandle good = Appendable();
  ASSERT_TRUE(good.WriteCompressed(payload.data(), payload.size()));
  const std::string block = Contents(good);

  struct Case {
    const char* name;
    std::string bytes;
    std::size_t size;
  };
  // Each row breaks one check of the reader. 00 00 00 70 claims 1879048192 bytes; the sizes 1001
  // and 999 miss the real 1000 by one in each direction. In the last row the token 0F has no
  // literals and starts a match 65535 bytes back, before any output exists.
  const std::vector<Case> cases = {
      {"stored size unreadable", block.substr(0, 3), payload.size()},
      {"truncated block", block.substr(0, block.size() - 1), payload.size()},
      {"stored size far beyond the stream", std::string("\x00\x00\x00\x70", 4) + block.substr(4), payload.size()},
      {"decodes to fewer bytes than asked", block, payload.size() + 1},
      {"decodes to more bytes than asked", block, payload.size() - 1},
      {"match offset before the start", std::string("\x04\x00\x00\x00\x0F\xFF\xFF\x00", 8), 100},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    VF::FileHandle file(new VF::MemoryFileNoCopy(c.bytes.data(), c.bytes.size()), "");
    std::string back(c.size, '\0');
    EXPECT_FALSE(file.ReadCompressed(back.data(), back.size()));
  }
}

// The blocks are plain LZ4 blocks: python3-lz4 must read ours and we must
// read its.
TEST(CompressedBlock, InteroperatesWithPythonLz4BothWays) {
  TempDir dir;
  const std::string script = std::string(VOXMIRA_TEST_SCRIPTS_DIR) + "/lz4_block.py";
  std::string text;
  for (int i = 0; i < 3000; ++i) text += "voxel " + std::to_string(i % 97) + ";";
  // The first input repeats words at varying distances. The second has a run longer than LZ4's 64
  // KiB window followed by random bytes, so one block holds both a very long match and a long
  // stretch of literals.
  const std::vector<std::string> inputs = {text, std::string(70000, 'z') + TestSupport::PseudoRandomBytes(3000, 9)};

  for (std::size_t i = 0; i < inputs.size(); ++i) {
    SCOPED_TRACE(i);
    const std::string& input = inputs[i];
    // Ours to python.
    VF::FileHandle file = Appendable();
    ASSERT_TRUE(file.WriteCompressed(input.data(), input.size()));
    const std::string written = Contents(file);
    std::int32_t stored = 0;
    std::memcpy(&stored, written.data(), 4);
    // A raw block would carry -1 here, and its bytes would not be LZ4 data for Python to decode.
    ASSERT_GT(stored, 0);
    // Python works on the bare block, so the four-byte size is cut off. A bare block does not
    // record its decoded length either, which is why the input size goes on the command line.
    TestSupport::WriteFileBytes(dir / "ours.lz4", written.substr(4));
    ASSERT_EQ(TestSupport::RunCommand(std::string(VOXMIRA_PYTHON) + " " + script + " decompress " +
                                      (dir / "ours.lz4").string() + " " + (dir / "ours.out").string() + " " +
                                      std::to_string(input.size())),
              0);
    EXPECT_EQ(TestSupport::ReadFileBytes(dir / "ours.out"), input);

    // Python's to ours.
    TestSupport::WriteFileBytes(dir / "in.bin", input);
    ASSERT_EQ(TestSupport::RunCommand(std::string(VOXMIRA_PYTHON) + " " + script + " compress " +
                                      (dir / "in.bin").string() + " " + (dir / "theirs.lz4").string()),
              0);
    const std::string theirs = TestSupport::ReadFileBytes(dir / "theirs.lz4");
    ASSERT_FALSE(theirs.empty());
    VF::FileHandle incoming = Appendable();
    // Puts back the size prefix that ReadCompressed expects in front of Python's bare block.
    ASSERT_TRUE(incoming.WriteInt(static_cast<std::int32_t>(theirs.size())));
    ASSERT_TRUE(incoming.Write(theirs.data(), theirs.size()));
    incoming.Seek(0);
    std::string back(input.size(), '\0');
    ASSERT_TRUE(incoming.ReadCompressed(back.data(), back.size()));
    EXPECT_EQ(back, input);
  }
}

TEST(NativeFile, ModeStringsAreBinaryByteModes) {
  // FILE_APPEND_UPDATE shares "w+b" with FILE_WRITE_UPDATE, so it empties the file. Only
  // FILE_APPEND and FILE_APPEND_PLUS keep adding at the end.
  const std::vector<std::pair<int, const char*>> modes = {
      {VF::IFile::FILE_READ, "rb"},         {VF::IFile::FILE_WRITE, "wb"},
      {VF::IFile::FILE_APPEND, "ab"},       {VF::IFile::FILE_APPEND_PLUS, "a+b"},
      {VF::IFile::FILE_READ_UPDATE, "r+b"}, {VF::IFile::FILE_WRITE_UPDATE, "w+b"},
      {VF::IFile::FILE_APPEND_UPDATE, "w+b"}};
  for (const auto& [mode, expected] : modes) {
    SCOPED_TRACE(mode);
    ASSERT_NE(VF::NativeFile::ModeString(mode), nullptr);
    EXPECT_STREQ(VF::NativeFile::ModeString(mode), expected);
  }
  EXPECT_EQ(VF::NativeFile::ModeString(7), nullptr);
  EXPECT_EQ(VF::NativeFile::ModeString(-1), nullptr);
}

TEST(NativeFile, WritesReadsAndSeeksBytesUnchanged) {
  TempDir dir;
  const VF::Path path = dir / "data.bin";
  // CR LF, a zero and 0x1A are the bytes that text modes or C strings would alter or stop at. The
  // count 13 keeps the embedded zero.
  const std::string bytes = std::string("line\r\nnext\n\x00\x1A", 13) + TestSupport::PseudoRandomBytes(5000, 3);
  {
    // The handle lives in its own block so that the file is closed, and its buffered bytes are on
    // disk, before the contents are compared.
    VF::FileHandle file(new VF::NativeFile(path, VF::IFile::FILE_WRITE), path);
    ASSERT_TRUE(file.Valid());
    ASSERT_TRUE(file.Write(bytes.data(), bytes.size()));
    ASSERT_TRUE(file.Write(L"w", sizeof(wchar_t))) << "the wide form writes bytes as given";
  }
  EXPECT_EQ(TestSupport::ReadFileBytes(path), bytes + std::string("w\0\0\0", 4));

  VF::FileHandle file(new VF::NativeFile(path, VF::IFile::FILE_READ), path);
  ASSERT_TRUE(file.Valid());
  EXPECT_EQ(file.GetSize(), bytes.size() + 4);
  // Offset 6 is just past "line" and its CR LF, so the next four bytes are "next".
  file.Seek(6);
  EXPECT_EQ(file.Tell(), 6u);
  char four[4];
  ASSERT_TRUE(file.Read(four, 4));
  EXPECT_EQ(std::string(four, 4), "next");
  EXPECT_EQ(file.ReadAll(), bytes.substr(10) + std::string("w\0\0\0", 4));
  EXPECT_EQ(file.Tell(), 10u);
  // Two bytes before the end of a file of bytes.size() + 4, so a read of four reports two and
  // fails, the same rule as in the memory streams.
  file.Seek(bytes.size() + 2);
  std::size_t count = 0;
  EXPECT_FALSE(file.Read(four, 4, &count));
  EXPECT_EQ(count, 2u);
  EXPECT_EQ(file.GetPointer(), nullptr);
  EXPECT_EQ(file.GetPointerConst(), nullptr);
}

// A mode without a mode string must fail before anything is created on disk. Failure shows only
// through Valid, on the stream and on a handle around it; construction does not throw.
TEST(NativeFile, UnknownModeAndMissingFileOpenNothing) {
  TempDir dir;
  VF::NativeFile unknown(dir / "x.bin", static_cast<VF::IFile::MODE>(7));
  EXPECT_FALSE(unknown.Valid());
  EXPECT_FALSE(std::filesystem::exists(dir / "x.bin"));
  VF::NativeFile missing(dir / "missing.bin", VF::IFile::FILE_READ);
  EXPECT_FALSE(missing.Valid());
  EXPECT_FALSE(VF::FileHandle(new VF::NativeFile(dir / "missing.bin", VF::IFile::FILE_READ), "").Valid());
}

TEST(NativeFile, AppendUpdateTruncatesLikeWriteUpdate) {
  TempDir dir;
  for (auto mode : {VF::IFile::FILE_APPEND_UPDATE, VF::IFile::FILE_WRITE_UPDATE}) {
    SCOPED_TRACE(mode);
    const VF::Path path = dir / "f.bin";
    // Written again in each round, so both modes start from a file that has content to lose.
    TestSupport::WriteFileBytes(path, "previous content");
    {
      VF::NativeFile file(path, mode);
      ASSERT_TRUE(file.Valid());
      EXPECT_EQ(file.GetSize(), 0u);
      ASSERT_TRUE(file.Write("new", 3));
      // Besides going back to the start, C requires a reposition between writing and reading on
      // the same update stream.
      file.Seek(0);
      char back[3];
      ASSERT_TRUE(file.Read(back, 3));
      EXPECT_EQ(std::string(back, 3), "new");
    }
    EXPECT_EQ(TestSupport::ReadFileBytes(path), "new");
  }
}

TEST(NativeFile, AppendModesKeepTheContent) {
  TempDir dir;
  const VF::Path path = dir / "log.txt";
  // Each open below is a temporary or sits in its own block, so it is closed before the next one
  // starts. The appends give "one two three", then the update mode starts at offset 0 and replaces
  // three bytes in place.
  TestSupport::WriteFileBytes(path, "one ");
  { VF::NativeFile(path, VF::IFile::FILE_APPEND).Write("two ", 4); }
  {
    VF::NativeFile file(path, VF::IFile::FILE_APPEND_PLUS);
    file.Write("three", 5);
  }
  { VF::NativeFile(path, VF::IFile::FILE_READ_UPDATE).Write("ONE", 3); }
  EXPECT_EQ(TestSupport::ReadFileBytes(path), "ONE two three");
}

// Terabyte projects: positions and sizes past 4 GiB must not wrap.
TEST(NativeFile, SeeksAndSizesBeyondFourGigabytes) {
  TempDir dir;
  const VF::Path path = dir / "sparse.bin";
  // 5368709123. The 5 is widened before the shift, which would overflow an int. Cut to 32 bits the
  // offset would be 1073741827, so a narrow type on the way shows in Tell and GetSize.
  const std::size_t far = (std::size_t{5} << 30) + 3;
  {
    VF::NativeFile file(path, VF::IFile::FILE_WRITE);
    ASSERT_TRUE(file.Valid());
    file.Seek(far);
    ASSERT_EQ(file.Tell(), far);
    // One byte written far past the end sets the size to far + 1; file systems with sparse files
    // store the gap without using disk space for it.
    ASSERT_TRUE(file.Write("E", 1));
  }
  VF::NativeFile file(path, VF::IFile::FILE_READ);
  EXPECT_EQ(file.GetSize(), far + 1);
  file.Seek(far);
  char c = 0;
  ASSERT_TRUE(file.Read(&c, 1));
  EXPECT_EQ(c, 'E');
}

// glibc gives ",ccs=" in a mode string a meaning of its own: the stream
// would become wide-oriented. Ours must stay byte streams.
TEST(NativeFile, StreamsAreNotWideOriented) {
  TempDir dir;
  const VF::Path path = dir / "bytes.bin";
  VF::FileHandle file(new VF::NativeFile(path, VF::IFile::FILE_WRITE_UPDATE), path);
  // Two bytes that form a single UTF-8 character. A wide-oriented stream would convert them, so
  // the bytes read back and the final size of 2 show that none took place.
  ASSERT_TRUE(file.Write("\xC3\xA9", 2));
  file.Seek(0);
  char back[2];
  ASSERT_TRUE(file.Read(back, 2));
  EXPECT_EQ(std::string(back, 2), "\xC3\xA9");
  file.Close();
  EXPECT_EQ(TestSupport::ReadFileBytes(path).size(), 2u);
}

// The serialisation primitives: exact bytes, the IO Error texts that name
// the failed primitive, and reads of counts that lie.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <stdexcept>

#include "support/testfiles.h"
#include "vfframework/vffilesystem/memorystream.h"
#include "vfframework/vfserialisation.h"

namespace S = VFSerialisation;
using TestSupport::BytesToHex;
using TestSupport::HexToBytes;

namespace {

// Pins down the stream format of the VFSerialisation functions, byte for byte, along with their
// failures. Values are written into growing or fixed-size memory streams, then compared as bytes
// or read back through the same kind of handle. Failures are turned into text and compared with
// the expected message, whose line number is part of the contract. The later tests feed in false
// counts and watch how often the stream is asked for its size.
VF::FileHandle Appendable() { return VF::FileHandle(new VF::MemoryFileAppenable(), ""); }

// The handle starts at position 0, so the given bytes can be read without a seek.
VF::FileHandle Reading(const std::string& bytes) {
  return VF::FileHandle(new VF::MemoryFile(bytes.data(), bytes.size()), "");
}

// Takes the content by size, so zero bytes inside it are kept and the current position does not
// matter.
std::string Bytes(const VF::FileHandle& file) { return std::string(file.GetPointerConst(), file.GetSize()); }

// Each call writes to a fresh stream, so the result holds this one value's bytes. Taking the value
// by reference keeps a char[32] an array instead of letting it decay to a pointer.
template <typename T>
std::string Encode(const T& value) {
  VF::FileHandle file = Appendable();
  S::Write(file, value);
  return Bytes(file);
}

// Turns the outcome into text so that one comparison covers both a wrong message and a missing
// exception. An exception of another type passes through and fails the test.
std::string ErrorText(const std::function<void()>& action) {
  try {
    action();
  } catch (const std::runtime_error& error) {
    return error.what();
  }
  return "(no exception)";
}

// The line number is a fixed part of the text and tells apart overloads that share a name.
std::string Message(const char* primitive, int line) {
  return std::string("IO Error. Failed on ") + primitive + " in VFSerialisation line " + std::to_string(line);
}

}  // namespace

// Numbers are little-endian, and strings and containers begin with a 4-byte count: "ab" becomes 02
// 00 00 00 61 62. In a vector of strings the elements carry their own lengths as well.
TEST(SerialisationPrimitives, WriteTheDocumentedBytes) {
  struct Case {
    const char* name;
    std::string bytes;
    const char* hex;
  };
  char name32[32] = "mesh";
  const std::vector<Case> cases = {
      {"empty string", Encode(std::string()), "00 00 00 00"},
      {"string", Encode(std::string("ab")), "02 00 00 00 61 62"},
      {"map in ascending key order", Encode(std::map<int, int>{{3, 30}, {1, 10}}),
       "02 00 00 00 01 00 00 00 0A 00 00 00 03 00 00 00 1E 00 00 00"},
      {"vector of int16", Encode(std::vector<std::int16_t>{-1, 2}), "02 00 00 00 FF FF 02 00"},
      {"pair", Encode(std::pair<std::uint16_t, std::uint32_t>{1, 2}), "01 00 02 00 00 00"},
      {"bool", Encode(true), "01"},
      {"int64", Encode(std::int64_t{-2}), "FE FF FF FF FF FF FF FF"},
      {"double", Encode(1.5), "00 00 00 00 00 00 F8 3F"},
      {"vec3", Encode(glm::vec3(1, 2, -0.5f)), "00 00 80 3F 00 00 00 40 00 00 00 BF"},
      {"ivec2", Encode(glm::ivec2(1, -1)), "01 00 00 00 FF FF FF FF"},
      {"vector of strings", Encode(std::vector<std::string>{"a", ""}), "02 00 00 00 01 00 00 00 61 00 00 00 00"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Passing the expected hex through both conversions makes its spacing irrelevant to the
    // comparison.
    EXPECT_EQ(BytesToHex(c.bytes), BytesToHex(HexToBytes(c.hex)));
  }
  const std::string array = Encode(name32);
  EXPECT_EQ(array.size(), 32u) << "a fixed character array is written whole";
  // The explicit length 5 brings the terminating zero into the comparison; without it the literal
  // would end after four characters.
  EXPECT_EQ(array.substr(0, 5), std::string("mesh\0", 5));
}

TEST(SerialisationPrimitives, Mat4IsWrittenColumnAfterColumn) {
  glm::mat4 m(0.0f);
  // glm indexes the column first, so each element holds its own place in the stream: m[1][2] is 6
  // and has to appear at bytes 24 to 27.
  for (int c = 0; c < 4; ++c)
    for (int r = 0; r < 4; ++r) m[c][r] = static_cast<float>(c * 4 + r);
  const std::string bytes = Encode(m);
  ASSERT_EQ(bytes.size(), 64u);
  for (int i = 0; i < 16; ++i) {
    float value;
    std::memcpy(&value, bytes.data() + 4 * i, 4);
    EXPECT_EQ(value, static_cast<float>(i));
  }
  // Starts as the identity, so a read that stored nothing could not pass.
  glm::mat4 back(1.0f);
  S::Read(Reading(bytes), back);
  EXPECT_EQ(back, m);
}

// The stream carries no type tags, so the reads below must repeat the types and the order of the
// writes.
TEST(SerialisationPrimitives, ValuesRoundTrip) {
  VF::FileHandle file = Appendable();
  const std::map<std::string, std::vector<std::pair<float, glm::vec3>>> nested = {
      {"b", {{0.5f, glm::vec3(1, 2, 3)}}}, {"a", {}}};
  // The values reach the limits of both widths, and 70000 would not survive being cut to 16 bits.
  const std::vector<std::pair<std::uint16_t, std::uint32_t>> texels = {{7, 70000}, {65535, 0xFFFFFFFFu}};
  char name[32] = "channel";
  S::Write(file, nested);
  S::Write(file, texels);
  S::Write(file, name);
  S::Write(file, glm::ivec4(1, -2, 3, -4));
  S::Write(file, std::int8_t{-5});
  S::Write(file, std::uint8_t{250});
  S::Write(file, 'c');

  // Reading and writing share one position, which stands at the end after the writes.
  file.Seek(0);
  std::map<std::string, std::vector<std::pair<float, glm::vec3>>> nestedBack;
  std::vector<std::pair<std::uint16_t, std::uint32_t>> texelsBack;
  char nameBack[32] = {};
  glm::ivec4 ivec;
  std::int8_t i8 = 0;
  std::uint8_t u8 = 0;
  char c = 0;
  S::Read(file, nestedBack);
  S::Read(file, texelsBack);
  S::Read(file, nameBack);
  S::Read(file, ivec);
  S::Read(file, i8);
  S::Read(file, u8);
  S::Read(file, c);
  EXPECT_EQ(nestedBack, nested);
  EXPECT_EQ(texelsBack, texels);
  EXPECT_STREQ(nameBack, "channel");
  EXPECT_EQ(ivec, glm::ivec4(1, -2, 3, -4));
  EXPECT_EQ(i8, -5);
  EXPECT_EQ(u8, 250);
  EXPECT_EQ(c, 'c');
  // Ending exactly at the stream's size shows that the reads consumed as many bytes as the writes
  // produced.
  EXPECT_EQ(file.Tell(), file.GetSize());
}

TEST(SerialisationPrimitives, BoolStoredAsTwoReadsTrue) {
  bool value = false;
  S::Read(Reading(std::string("\x02", 1)), value);
  EXPECT_TRUE(value);
}

TEST(SerialisationPrimitives, MapReadingKeepsExistingEntriesAndTheLastRepeatedKey) {
  // Two entries, both with key 5: value 1 comes first and value 2 replaces it. Key 9 was in the
  // map before the read and stays.
  const std::string bytes = HexToBytes("02 00 00 00  05 00 00 00 01 00 00 00  05 00 00 00 02 00 00 00");
  std::map<int, int> target = {{9, 90}};
  S::Read(Reading(bytes), target);
  EXPECT_EQ(target, (std::map<int, int>{{5, 2}, {9, 90}}));
}

// Every primitive names itself and its fixed line when the stream cannot
// take or give its bytes.
TEST(SerialisationPrimitives, FailedPrimitivesThrowTheirOwnMessage) {
  // With a size of zero the first byte already fails, in either direction. No case can change
  // these streams, so all the cases share them.
  VF::FileHandle full(new VF::MemoryFile(nullptr, 0), "");
  VF::FileHandle empty(new VF::MemoryFile(nullptr, 0), "");
  struct Case {
    std::function<void()> action;
    const char* primitive;
    int line;
  };
  std::int8_t i8;
  std::uint8_t u8;
  char c;
  std::int16_t i16;
  std::uint16_t u16;
  std::int32_t i32;
  std::uint32_t u32;
  std::int64_t i64;
  std::uint64_t u64;
  float f;
  double d;
  bool b;
  std::string text;
  const std::vector<Case> cases = {
      {[&] { S::WriteByte(full, std::int8_t{1}); }, "WriteByte", 54},
      {[&] { S::WriteByte(full, std::uint8_t{1}); }, "WriteByte", 62},
      {[&] { S::WriteByte(full, 'x'); }, "WriteByte", 70},
      {[&] { S::WriteInt(full, 1); }, "WriteInt", 78},
      {[&] { S::WriteUInt(full, 1u); }, "WriteUInt", 86},
      {[&] { S::WriteInt16(full, 1); }, "WriteInt16", 94},
      {[&] { S::WriteUInt16(full, 1); }, "WriteUInt16", 102},
      {[&] { S::WriteInt64(full, 1); }, "WriteInt64", 110},
      {[&] { S::WriteUInt64(full, 1); }, "WriteUInt64", 118},
      {[&] { S::WriteFloat(full, 1); }, "WriteFloat", 126},
      {[&] { S::WriteDouble(full, 1); }, "WriteDouble", 134},
      {[&] { S::WriteBool(full, true); }, "WriteBool", 142},
      {[&] { S::ReadString(empty, text); }, "ReadInt", 152},
      {[&] { S::ReadByte(empty, i8); }, "ReadByte", 167},
      {[&] { S::ReadByte(empty, u8); }, "ReadByte", 175},
      {[&] { S::ReadByte(empty, c); }, "ReadByte", 183},
      {[&] { S::ReadInt(empty, i32); }, "ReadInt", 191},
      {[&] { S::ReadUInt(empty, u32); }, "ReadUInt", 199},
      {[&] { S::ReadInt16(empty, i16); }, "ReadInt16", 207},
      {[&] { S::ReadUInt16(empty, u16); }, "ReadUInt16", 215},
      {[&] { S::ReadInt64(empty, i64); }, "ReadInt64", 223},
      {[&] { S::ReadUInt64(empty, u64); }, "ReadUInt64", 231},
      {[&] { S::ReadFloat(empty, f); }, "ReadFloat", 239},
      {[&] { S::ReadDouble(empty, d); }, "ReadDouble", 247},
      {[&] { S::ReadBool(empty, b); }, "ReadBool", 255},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(Message(k.primitive, k.line));
    EXPECT_EQ(ErrorText(k.action), Message(k.primitive, k.line));
  }
  // Spells the full text out once, so a change to the helper's format shows up as well.
  EXPECT_EQ(Message("WriteInt", 78), "IO Error. Failed on WriteInt in VFSerialisation line 78");
}

// Three bytes are one short of an int, so a partly filled value must count as a failure.
TEST(SerialisationPrimitives, ShortReadOfAnIntNamesReadIntLine191) {
  std::int32_t value = 0;
  EXPECT_EQ(ErrorText([&] { S::Read(Reading("abc"), value); }), Message("ReadInt", 191));
}

TEST(SerialisationPrimitives, StringFailuresNameTheLengthOrTheBytes) {
  std::string text;
  // Two bytes cannot hold the 4-byte length, so the length read fails. In the next check the
  // length 5 is complete but three characters follow, so the read of the characters fails. That
  // literal is split before "abc" because a hex escape would otherwise swallow those letters as
  // digits.
  EXPECT_EQ(ErrorText([&] { S::Read(Reading(std::string("\x05\x00", 2)), text); }), Message("ReadInt", 152));
  EXPECT_EQ(ErrorText([&] { S::Read(Reading(std::string("\x05\x00\x00\x00" "abc", 7)), text); }),
            Message("Read", 159));

  // Length fits, bytes do not: the character form of WriteByte fails.
  VF::FileHandle small(new VF::MemoryFile(nullptr, 6), "");
  // Six bytes take the 4-byte length and "ab"; the third character is the one that fails.
  EXPECT_EQ(ErrorText([&] { S::Write(small, std::string("abcd")); }), Message("WriteByte", 70));
  EXPECT_EQ(std::string(small.GetPointerConst(), 6), std::string("\x04\x00\x00\x00" "ab", 6))
      << "what fitted before the failure stays in the stream";
  VF::FileHandle tiny(new VF::MemoryFile(nullptr, 3), "");
  EXPECT_EQ(ErrorText([&] { S::Write(tiny, std::string("abcd")); }), Message("WriteInt", 78));
}

TEST(SerialisationPrimitives, FullStreamKeepsWhatFittedBeforeTheFailingPrimitive) {
  VF::FileHandle file(new VF::MemoryFile(nullptr, 10), "");
  const std::vector<std::int32_t> values = {1, 2, 3};
  // Ten bytes hold the count and the value 1, eight bytes in all. The value 2 needs four and finds
  // two, so it fails and the position stays at 8.
  EXPECT_EQ(ErrorText([&] { S::Write(file, values); }), Message("WriteInt", 78));
  EXPECT_EQ(file.Tell(), 8u);
  EXPECT_EQ(BytesToHex(std::string(file.GetPointerConst(), 8)), "03 00 00 00 01 00 00 00");
}

// Counts and lengths come from packets and database values. One that claims
// more than the stream holds must fail with the primitive's IO Error at
// once, not reserve gigabytes first (ASan would report the allocation).
TEST(SerialisationPrimitives, LyingCountsFailWithoutReservingMemory) {
  struct Case {
    const char* name;
    std::function<void(const VF::FileHandle&)> read;
    std::string expected;
  };
  // The count is 2147483647, followed by the integers 1 and 2. A vector of int reads those two and
  // fails on the third; a mat4 runs out after two floats. A vector of strings reads one string of
  // length 1, then has three bytes left for the next length. The map reads key 1, then a string
  // claiming two bytes where none are left.
  const std::string huge = HexToBytes("FF FF FF 7F 01 00 00 00 02 00 00 00");
  const std::vector<Case> cases = {
      {"string",
       [](const VF::FileHandle& f) { std::string v; S::Read(f, v); },
       Message("Read", 159)},
      {"vector of int",
       [](const VF::FileHandle& f) { std::vector<std::int32_t> v; S::Read(f, v); },
       Message("ReadInt", 191)},
      {"vector of mat4",
       [](const VF::FileHandle& f) { std::vector<glm::mat4> v; S::Read(f, v); },
       Message("ReadFloat", 239)},
      {"vector of strings",
       [](const VF::FileHandle& f) { std::vector<std::string> v; S::Read(f, v); },
       Message("ReadInt", 152)},
      {"map",
       [](const VF::FileHandle& f) { std::map<int, std::string> v; S::Read(f, v); },
       Message("Read", 159)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Every case gets a new stream, because a failed read may already have moved the position.
    EXPECT_EQ(ErrorText([&] { c.read(Reading(huge)); }), c.expected);
  }
}

TEST(SerialisationPrimitives, NegativeCountsAreIOErrorsNotHugeSizes) {
  // The first four bytes are -2 as a signed int, or 4294967294 if taken as unsigned. One more
  // integer follows, so the stream is not simply empty after the count.
  const std::string negative = HexToBytes("FE FF FF FF 00 00 00 00");
  std::vector<std::int32_t> vector;
  std::map<int, int> map;
  std::string text;
  EXPECT_EQ(ErrorText([&] { S::Read(Reading(negative), vector); }), Message("ReadInt", 191));
  EXPECT_EQ(ErrorText([&] { S::Read(Reading(negative), map); }), Message("ReadInt", 191));
  EXPECT_EQ(ErrorText([&] { S::Read(Reading(negative), text); }), Message("Read", 159));
}

TEST(SerialisationPrimitives, GenericWriteAdvancesTheCallersHandle) {
  VF::FileHandle file = Appendable();
  S::Write(file, std::int32_t{1});
  S::Write(file, std::string("xy"));
  // Four bytes for the int, then four for the length and two for "xy", make 10. The write through
  // the context adds two more to the same handle's position.
  EXPECT_EQ(file.Tell(), 10u);
  S::WriteContext context(file);
  EXPECT_TRUE(context.first);
  EXPECT_FALSE(context.readBack);
  S::Write(context, std::int16_t{3});
  EXPECT_EQ(file.Tell(), 12u);
}

namespace {

// A memory stream that counts size queries: on a native file each one costs
// seeks that drop the stdio read buffer.
class SizeCountingStream final : public VF::MemoryStream {
 public:
  // The base class is constructed before m_bytes exists, so it starts with null and is pointed at
  // the member copy in the body.
  explicit SizeCountingStream(const std::string& bytes) : MemoryStream(nullptr, 0), m_bytes(bytes) {
    m_data = m_bytes.data();
    m_size = m_bytes.size();
  }
  std::size_t GetSize() const override {
    ++m_sizeQueries;
    return MemoryStream::GetSize();
  }
  std::size_t SizeQueries() const { return m_sizeQueries; }

 private:
  std::string m_bytes;
  // Mutable because GetSize is const, yet has to count its calls.
  mutable std::size_t m_sizeQueries = 0;
};

}  // namespace

TEST(SerialisationPrimitives, SmallLengthsAreReadWithoutQueryingTheStreamSize) {
  std::vector<std::string> names(1000, "channel");
  const std::string bytes = Encode(names);
  // The raw pointer is kept to read the counter later; it is valid as long as the handle holding
  // the stream is in scope.
  auto* stream = new SizeCountingStream(bytes);
  VF::FileHandle file(stream, "");
  std::vector<std::string> back;
  S::Read(file, back);
  EXPECT_EQ(back, names);
  // With 1000 strings, a size query per length would show up here as 1000.
  EXPECT_EQ(stream->SizeQueries(), 0u);

  // A length beyond what is taken on trust is still checked first.
  auto* lying = new SizeCountingStream(HexToBytes("FF FF FF 7F 61 62"));
  VF::FileHandle lyingFile(lying, "");
  std::string text;
  EXPECT_EQ(ErrorText([&] { S::Read(lyingFile, text); }), Message("Read", 159));
  // The claimed length of 2147483647 has to be compared with the stream's size, so at least one
  // query is expected.
  EXPECT_GT(lying->SizeQueries(), 0u);
}

TEST(FileHandleStrings, ShortLyingLengthFailsAndLeavesTheTextAlone) {
  const std::string bytes = HexToBytes("10 00 00 00 61 62 63");  // 16 claimed, 3 held
  VF::FileHandle file(new VF::MemoryFile(bytes.data(), bytes.size()), "");
  std::string text = "keep";
  // Failure is reported by the return value here and not by an exception, and the caller's text
  // may change on success alone.
  EXPECT_FALSE(file.ReadString(text));
  EXPECT_EQ(text, "keep");
}

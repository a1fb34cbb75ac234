// The card record's binary form against Python's struct view of it
// (scripts/card_record.py): the default record, when the second-project
// block is written and read, older records, 200 seeded random records read
// field for field, cut and lying records; and the JSON form: ToJson's
// document read by Python's json (reals against the widened floats),
// FromJson's cases as a table, and hostile documents.
#include <gtest/gtest.h>
#include <json/json.h>

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

#include "cards/cardrecord.h"
#include "cards/cardrecordcodec.h"
#include "support/jsontext.h"
#include "support/logcapture.h"
#include "support/stdoutcapture.h"
#include "support/testfiles.h"
#include "vfframework/vffilesystem/memorystream.h"

namespace {

namespace fs = std::filesystem;
using TestSupport::ParseJson;
using TestSupport::ReadFileBytes;
using TestSupport::ShellQuote;
using TestSupport::TempDir;
using TestSupport::WriteFileBytes;

// The memory file grows as Write appends, so no size has to be known beforehand. The result is
// built from pointer and size, because a record holds zero bytes that would end a C string early.
std::string Encode(const CardRecord& card) {
  VF::FileHandle handle(new VF::MemoryFileAppenable(), VF::Path());
  VFSerialisation::Write(handle, card);
  return std::string(handle.GetPointerConst(), handle.GetSize());
}

// The card read from `bytes`; `used` gets the reader's position afterwards.
CardRecord Decode(const std::string& bytes, std::size_t* used = nullptr) {
  // The stream is exactly as long as `bytes`, so a record that claims more than it holds runs into
  // the end of the stream. An exception from Read passes straight to the caller, and `used` is
  // then left as it was.
  VF::FileHandle handle(new VF::MemoryFile(bytes.data(), bytes.size()), VF::Path());
  CardRecord card;
  VFSerialisation::Read(handle, card);
  if (used != nullptr) *used = handle.Tell();
  return card;
}

std::string Script() { return std::string(VOXMIRA_TEST_SCRIPTS_DIR) + "/card_record.py"; }

// The arguments go onto the command line as they are, so callers quote their own paths. A failing
// script is recorded as a non-fatal failure, and whatever it printed is still returned to the
// caller.
std::string RunPython(const std::string& arguments) {
  std::string output;
  const std::string line = std::string(VOXMIRA_PYTHON) + " " + ShellQuote(Script()) + " " + arguments;
  EXPECT_EQ(TestSupport::RunCommand(line, &output), 0) << line << "\n" << output;
  return output;
}

// Python's reading of a record.
Json::Value PythonDecode(const std::string& bytes) {
  // The record goes through a file because its zero bytes could not be passed as a command line
  // argument. The folder only has to last until the script has run.
  TempDir dir;
  WriteFileBytes(dir / "card.bin", bytes);
  return ParseJson(RunPython("decode " + ShellQuote((dir / "card.bin").string())));
}

// Comparing bit patterns is stricter than comparing floats: 0.0f and -0.0f are equal as floats but
// differ here (0x00000000 and 0x80000000), and a NaN matches itself when the bits agree. memcpy
// reads the bytes without breaking the aliasing rules.
std::uint32_t Bits(float value) {
  std::uint32_t bits = 0;
  std::memcpy(&bits, &value, 4);
  return bits;
}

// The inverse of Bits, for values that are easier to state exactly as a pattern than as a decimal
// literal.
float FromBits(std::uint32_t bits) {
  float value = 0;
  std::memcpy(&value, &bits, 4);
  return value;
}

// Texts are compared as hex because picture data may hold zero bytes and bytes that are not valid
// UTF-8, which a JSON string or a failure message would not carry unharmed.
std::string Hex(const std::string& bytes) { return TestSupport::LowerHex(bytes); }

// Every member of `card` against Python's JSON of a card (texts as hex,
// floats as bit patterns).
void ExpectCardEquals(const Json::Value& expected, const CardRecord& card) {
  // The ASSERT inside this lambda returns from the lambda only, so a list of the wrong length is
  // reported and the remaining members are still checked. A name missing from `expected` reads as
  // a null value of size 0, which fails the size check instead of passing with an empty loop.
  auto floats = [&](const char* name, std::vector<float> values) {
    const Json::Value& list = expected[name];
    ASSERT_EQ(list.size(), values.size()) << name;
    for (Json::ArrayIndex i = 0; i < list.size(); ++i) {
      EXPECT_EQ(list[i].asUInt(), Bits(values[i])) << name << "[" << i << "]";
    }
  };
  // The components are listed by name in the record's order, x, y, z, w. glm's constructor takes w
  // first, so the order in which a quaternion is built in this file is not the order compared
  // here.
  auto quat = [](const glm::quat& q) { return std::vector<float>{q.x, q.y, q.z, q.w}; };
  auto vec = [](const glm::vec3& v) { return std::vector<float>{v.x, v.y, v.z}; };
  floats("m_user_position", vec(card.m_user_position));
  floats("m_user_rotation", quat(card.m_user_rotation));
  floats("m_scene_position", vec(card.m_scene_position));
  floats("m_scene_rotation", quat(card.m_scene_rotation));
  floats("m_scene_scale", vec(card.m_scene_scale));
  floats("m_position_2", vec(card.m_position_2));
  floats("m_rotation_2", quat(card.m_rotation_2));
  floats("m_scale_2", vec(card.m_scale_2));
  EXPECT_EQ(expected["m_title"].asString(), Hex(card.m_title));
  EXPECT_EQ(expected["m_description"].asString(), Hex(card.m_description));
  EXPECT_EQ(expected["m_projectName"].asString(), Hex(card.m_projectName));
  EXPECT_EQ(expected["m_projectName_2"].asString(), Hex(card.m_projectName_2));
  EXPECT_EQ(expected["m_shaderSettings"].asString(), Hex(card.m_shaderSettings));
  EXPECT_EQ(expected["m_shaderSettings_2"].asString(), Hex(card.m_shaderSettings_2));
  EXPECT_EQ(expected["m_imageFilename"].asString(), Hex(card.m_imageFilename));
  EXPECT_EQ(expected["m_imageDataFull"].asString(), Hex(card.m_imageDataFull));
  EXPECT_EQ(expected["m_imageDataThumbnail"].asString(), Hex(card.m_imageDataThumbnail));
  EXPECT_EQ(expected["m_currentFrame"].asInt(), card.m_currentFrame);
  EXPECT_EQ(expected["m_hasPose"].asBool(), card.m_hasPose);
  EXPECT_EQ(expected["m_has_2"].asBool(), card.m_has_2);
}

// A card with every member away from its default.
CardRecord FullCard(bool hasPose, bool has2) {
  // The two flags are set independently of the other members: even with `has2` false the card
  // still holds "Atlas" and the second set of settings, which lets a test see whether they travel
  // or stay behind.
  CardRecord card;
  card.m_user_position = {1.5f, -2.25f, 3.0f};
  card.m_user_rotation = glm::quat(0.5f, 0.1f, 0.2f, 0.3f);  // w first
  card.m_scene_position = {4.0f, 5.0f, 6.0f};
  card.m_scene_rotation = glm::quat(0.9f, 0.4f, 0.0f, -0.1f);
  card.m_scene_scale = {2.0f, 2.0f, 2.0f};
  card.m_position_2 = {7.0f, 8.0f, 9.0f};
  card.m_rotation_2 = glm::quat(0.7f, 0.0f, 0.7f, 0.0f);
  card.m_scale_2 = {0.5f, 0.5f, 0.5f};
  card.m_title = "20260102030405";
  card.m_description = "No Description";
  card.m_projectName = "Brain";
  card.m_projectName_2 = "Atlas";
  card.m_shaderSettings = "{\"ActiveRenderer\":\"Surface\"}";
  card.m_shaderSettings_2 = "{\"ActiveRenderer\":\"Cinematic\"}";
  card.m_imageFilename = "picture.png";
  // The length 9 is given explicitly because the text has a zero byte after "PNG"; without it the
  // string would stop at 4 bytes and no longer test that embedded zeros survive.
  card.m_imageDataFull = std::string("\x89PNG\0full", 9);
  card.m_imageDataThumbnail = "thumb";
  card.m_currentFrame = 12;
  card.m_hasPose = hasPose;
  card.m_has_2 = has2;
  return card;
}

// Bytes of fields 1 to 14 for the card.
std::size_t FirstFieldsSize(const CardRecord& card) {
  // 68 is the 17 floats of the user pose (3 + 4) and the scene pose (3 + 4 + 3). Each of the seven
  // texts has a 4-byte length before it, and the last 5 bytes are the 4-byte frame and the pose
  // flag. FullCard gives 68 + 28 + 86 + 5 = 187. The result is also the offset of the
  // second-project flag when a block follows.
  return 68 + 7 * 4 + card.m_title.size() + card.m_description.size() + card.m_projectName.size() +
         card.m_shaderSettings.size() + card.m_imageFilename.size() + card.m_imageDataFull.size() +
         card.m_imageDataThumbnail.size() + 5;
}

std::size_t BlockSize(const CardRecord& card) {
  // One flag byte, ten floats (position 3, rotation 4, scale 3) and two texts with a 4-byte length
  // each. FullCard gives 1 + 40 + 8 + 30 + 5 = 84, so its whole record with a pose is 187 + 84 =
  // 271 bytes.
  return 1 + 40 + 8 + card.m_shaderSettings_2.size() + card.m_projectName_2.size();
}

// --- Binary form -----------------------------------------------------------

TEST(CardRecordBinary, DefaultRecordIsTheFloatsSevenEmptyTextsMinusOneAndAZeroByte) {
  const std::string bytes = Encode(CardRecord());
  ASSERT_EQ(bytes.size(), 101u);
  // Python writes the same default card byte for byte.
  TempDir dir;
  // An empty spec names no member, so the script falls back to its own defaults. That makes the
  // comparison a check of both sides' defaults as well as of the layout.
  WriteFileBytes(dir / "spec.json", "{}");
  RunPython("encode " + ShellQuote((dir / "spec.json").string()) + " " + ShellQuote((dir / "py.bin").string()));
  EXPECT_EQ(Hex(bytes), Hex(ReadFileBytes(dir / "py.bin")));
  // The identity quaternions are (0, 0, 0, 1) in x, y, z, w order.
  EXPECT_EQ(Hex(bytes.substr(12, 16)), "000000000000000000000000" "0000803f");
  // The seven text lengths follow the 68 bytes of floats. All are zero, so 28 bytes become 56 hex
  // digits.
  EXPECT_EQ(Hex(bytes.substr(68, 28)), std::string(56, '0'));
  // Bytes 96 to 99 are the frame, -1 in 32 bits, and byte 100 is the pose flag. With no pose the
  // record ends there, at 101 bytes.
  EXPECT_EQ(Hex(bytes.substr(96)), "ffffffff00");
  const Json::Value python = PythonDecode(bytes);
  EXPECT_EQ(python["used"].asUInt(), 101u);
  ExpectCardEquals(python, CardRecord());
}

// One combination of the two flags with what it must lead to. `blockWritten` is about the bytes
// the writer makes and `has2Read` about the card the reader returns; they differ when there is a
// pose but no second project.
struct BlockCase {
  const char* label;
  bool hasPose;
  bool has2;
  bool blockWritten;
  bool has2Read;
};

TEST(CardRecordBinary, TheSecondProjectBlockTravelsWithThePoseAndIsReadOnlyAfterANonZeroFlag) {
  const BlockCase cases[] = {
      // No pose: fields 1 to 14 only, even with a second project.
      {"no pose, second project", false, true, false, false},
      {"no pose, no second project", false, false, false, false},
      // A pose writes the block; a zero flag stops the reader after it.
      {"pose, no second project", true, false, true, false},
      {"pose and second project", true, true, true, true},
  };
  for (const BlockCase& c : cases) {
    SCOPED_TRACE(c.label);
    const CardRecord card = FullCard(c.hasPose, c.has2);
    const std::string bytes = Encode(card);
    const std::size_t first = FirstFieldsSize(card);
    EXPECT_EQ(bytes.size(), first + (c.blockWritten ? BlockSize(card) : 0));
    std::size_t used = 0;
    const CardRecord read = Decode(bytes, &used);
    EXPECT_EQ(read.m_has_2, c.has2Read);
    // With a zero flag the reader takes that one byte and stops, although the block's other bytes
    // are there: for FullCard it ends at 188 of 271. Without a pose it ends at 187, the end of the
    // record, and after a non-zero flag it consumes everything.
    EXPECT_EQ(used, c.has2Read ? bytes.size() : first + (c.blockWritten ? 1 : 0));
    // What Python reads from our bytes is what we read.
    const Json::Value python = PythonDecode(bytes);
    EXPECT_EQ(python["used"].asUInt(), used);
    ExpectCardEquals(python, read);
    if (!c.has2Read) {
      // The block's bytes hold "Atlas" and the other values even when the flag is zero, so finding
      // defaults here shows that the reader did not take them over.
      const CardRecord defaults;
      EXPECT_EQ(read.m_projectName_2, "");
      EXPECT_EQ(read.m_shaderSettings_2, "");
      EXPECT_EQ(read.m_position_2, defaults.m_position_2);
      EXPECT_EQ(read.m_rotation_2, defaults.m_rotation_2);
      EXPECT_EQ(read.m_scale_2, defaults.m_scale_2);
    } else {
      EXPECT_EQ(read.m_projectName_2, "Atlas");
      EXPECT_EQ(read.m_rotation_2, card.m_rotation_2);
    }
    EXPECT_EQ(read.m_title, card.m_title);
    EXPECT_EQ(read.m_imageDataFull, card.m_imageDataFull);
    EXPECT_EQ(read.m_user_rotation, card.m_user_rotation);
  }
}

TEST(CardRecordBinary, AnOlderRecordEndingAfterThePoseFlagReads) {
  TempDir dir;
  // A card with a pose and a second project, from a writer without the block.
  WriteFileBytes(dir / "spec.json",
                 "{\"block\": false, \"card\": {\"m_hasPose\": true, \"m_has_2\": true, \"m_title\": \"6f6c64\","
                 " \"m_currentFrame\": 3, \"m_projectName_2\": \"6e6f\"}}");
  RunPython("encode " + ShellQuote((dir / "spec.json").string()) + " " + ShellQuote((dir / "old.bin").string()));
  const std::string bytes = ReadFileBytes(dir / "old.bin");
  // The default record's 101 bytes plus the 3 of the title "old" (6f6c64 in hex). The exact size
  // shows that neither the flag nor the second project's name got into the file, so the reader
  // really meets the end of the stream after the pose flag.
  ASSERT_EQ(bytes.size(), 104u);
  std::size_t used = 0;
  const CardRecord card = Decode(bytes, &used);
  EXPECT_EQ(used, bytes.size());
  EXPECT_EQ(card.m_title, "old");
  EXPECT_EQ(card.m_currentFrame, 3);
  EXPECT_TRUE(card.m_hasPose);
  // The spec asked for a second project, but the record has no place for it without the block, so
  // the reader must report none rather than fail.
  EXPECT_FALSE(card.m_has_2);
  EXPECT_EQ(card.m_projectName_2, "");
}

TEST(CardRecordBinary, TwoHundredPythonWrittenRandomRecordsReadFieldForField) {
  TempDir dir;
  // The seed is fixed, so each run reads the same records and the counts checked at the end do not
  // vary from run to run.
  RunPython("random 110140 200 " + ShellQuote((dir / "cards").string()));
  const Json::Value manifest = ParseJson(ReadFileBytes(dir / "cards" / "manifest.json"));
  ASSERT_EQ(manifest.size(), 200u);
  int withBlock = 0, oddFlags = 0, older = 0;
  for (const Json::Value& expected : manifest) {
    SCOPED_TRACE(expected["file"].asString());
    const std::string bytes = ReadFileBytes(dir / "cards" / expected["file"].asString());
    std::size_t used = 0;
    const CardRecord card = Decode(bytes, &used);
    EXPECT_EQ(used, expected["used"].asUInt());
    ExpectCardEquals(expected, card);
    if (card.m_has_2) ++withBlock;
    // FirstFieldsSize, worked out from the card just read, is where the flag byte lies in the
    // file. The test of m_has_2 comes first because only then is that byte sure to exist.
    if (card.m_has_2 && static_cast<unsigned char>(bytes[FirstFieldsSize(card)]) > 1) ++oddFlags;
    // A record with a pose that ends exactly where the first fields end has no block at all, which
    // is the older form.
    if (card.m_hasPose && bytes.size() == FirstFieldsSize(card)) ++older;
    // Written again, a card read from a whole record gives the same bytes
    // up to where the reader stopped (a flag byte above 1 becomes 1).
    if (card.m_has_2 || !card.m_hasPose) {
      // Cards with a pose but no second project are left out of this comparison: the writer adds a
      // block for every pose, so the new bytes would run past what the reader consumed.
      std::string again = Encode(card);
      std::string original = bytes.substr(0, used);
      // The reader accepts any non-zero flag but the card keeps only a bool, so the writer can
      // only give back 1. A flag byte of 7, say, has to be made 1 here before the bytes can match.
      if (card.m_has_2) original[FirstFieldsSize(card)] = 1;
      EXPECT_EQ(Hex(again), Hex(original));
    }
  }
  // The seed covers each kind of record.
  EXPECT_GT(withBlock, 20);
  // These counts keep the test from passing on a set of records in which one of the kinds never
  // occurs.
  EXPECT_GT(oddFlags, 0);
  EXPECT_GT(older, 0);
}

TEST(CardRecordBinary, CutRecordsThrowTheFieldsIOErrorExceptWhereAnOlderRecordEnds) {
  const CardRecord card = FullCard(true, true);
  const std::string bytes = Encode(card);
  const std::size_t first = FirstFieldsSize(card);
  // Up to 1,000 cut points spread over the whole record.
  const std::size_t step = bytes.size() / 1000 + 1;
  int cuts = 0;
  for (std::size_t length = 0; length < bytes.size(); length += step) {
    SCOPED_TRACE(length);
    ++cuts;
    // At 187 bytes the record is complete in its older form, so this is the one prefix that must
    // read without an error.
    if (length == first) {
      EXPECT_NO_THROW(Decode(bytes.substr(0, length)));
      continue;
    }
    try {
      Decode(bytes.substr(0, length));
      ADD_FAILURE() << "no error";
    } catch (const std::runtime_error& error) {
      // rfind with position 0 can only match at the start, so this asks whether the message begins
      // with the prefix; the rest of the message is left open.
      EXPECT_EQ(std::string(error.what()).rfind("IO Error. Failed on ", 0), 0u) << error.what();
    }
  }
  // The cut right after the pose flag (an older record) reads.
  std::size_t used = 0;
  EXPECT_FALSE(Decode(bytes.substr(0, first), &used).m_has_2);
  EXPECT_EQ(used, first);
  // Right after a non-zero flag the block must follow.
  EXPECT_THROW(Decode(bytes.substr(0, first + 1)), std::runtime_error);
  EXPECT_GT(cuts, 100);
}

TEST(CardRecordBinary, MutatedRecordsReadOrThrowTheIOErrorNeverAnythingElse) {
  const std::string whole = Encode(FullCard(true, true));
  // The standard fixes mt19937's output for a given seed, so a failing round can be reproduced
  // anywhere.
  std::mt19937 random(110140);
  int read = 0, refused = 0;
  for (int round = 0; round < 2000; ++round) {
    std::string record = whole;
    // One to four bytes set at random, now and then at a length's top byte.
    const int changes = 1 + static_cast<int>(random() % 4);
    for (int i = 0; i < changes; ++i) {
      // C++17 evaluates the right side of an assignment first, so the byte's value is drawn before
      // its position. Splitting or reordering these draws would change the whole sequence of
      // mutated records.
      record[random() % record.size()] = static_cast<char>(random() & 0xFF);
    }
    // Every third round also cuts the record. The + 1 lets the length run from 0 up to the full
    // size, so both an empty and an uncut record are possible.
    if (round % 3 == 0) record.resize(random() % (record.size() + 1));
    try {
      Decode(record);
      ++read;
    } catch (const std::runtime_error& error) {
      EXPECT_EQ(std::string(error.what()).rfind("IO Error. Failed on ", 0), 0u) << error.what();
      ++refused;
    }
  }
  // Both outcomes must occur, or the mutations would be exercising only one side of the reader.
  EXPECT_GT(read, 0);
  EXPECT_GT(refused, 0);
}

TEST(CardRecordBinary, ALyingTextLengthIsRefusedBeforeAnythingIsAllocated) {
  // A record of the floats and a title length of 2^31 - 1, then 4 bytes.
  std::string bytes(68, '\0');
  // Lengths are little-endian, so these bytes are 0x7fffffff, or 2147483647, with only 4 bytes
  // left in the stream. They follow the 68 bytes of floats, where the title's length belongs.
  bytes += std::string("\xff\xff\xff\x7f", 4);
  bytes += "abcd";
  try {
    Decode(bytes);
    ADD_FAILURE() << "no error";
  } catch (const std::runtime_error& error) {
    EXPECT_EQ(std::string(error.what()).rfind("IO Error. Failed on Read", 0), 0u) << error.what();
  }
  // In every text of the record, and negative lengths too.
  for (std::size_t at : {68u, 72u, 76u, 80u, 84u, 88u, 92u}) {
    // Read as signed 32-bit numbers these are 2147483647, -2 and -2147483648. The last begins with
    // zero bytes, so the replacement below is built with an explicit length of 4.
    for (const char* length : {"\xff\xff\xff\x7f", "\xfe\xff\xff\xff", "\x00\x00\x00\x80"}) {
      std::string record = Encode(CardRecord());
      record.replace(at, 4, std::string(length, 4));
      SCOPED_TRACE(at);
      EXPECT_THROW(Decode(record), std::runtime_error);
    }
  }
}

TEST(CardRecordBinary, AHandleThatRefusesWritesThrowsAndKeepsWhatFitted) {
  const CardRecord card = FullCard(true, true);
  const std::string whole = Encode(card);
  // Fixed streams too small for the record, ending after a float and
  // inside the bytes of two texts.
  for (std::size_t size : {40u, 80u, 120u}) {
    SCOPED_TRACE(size);
    VF::FileHandle handle(new VF::MemoryFile(nullptr, size), VF::Path());
    // The buffer is cleared first so that bytes the writer never reached have a known value when
    // the buffer is compared with the start of the whole record.
    std::memset(handle.GetPointer(), 0, size);
    try {
      VFSerialisation::Write(handle, card);
      ADD_FAILURE() << "no error";
    } catch (const std::runtime_error& error) {
      EXPECT_EQ(std::string(error.what()).rfind("IO Error. Failed on Write", 0), 0u) << error.what();
    }
    // Every byte that fitted is written, as the byte-wise primitive leaves it.
    EXPECT_EQ(Hex(std::string(handle.GetPointerConst(), size)), Hex(whole.substr(0, size)));
  }
}

// --- JSON form -------------------------------------------------------------

// ToJson's document as Python's json reads it, the floats checked against
// struct's widening of the same bit patterns.
TEST(CardRecordJson, ToJsonWritesTheDocumentWithRealsEqualToTheWidenedFloats) {
  CardRecord card = FullCard(true, true);
  // The patterns pick the floats exactly, down to the smallest positive one, so a writer that
  // rounds or flushes tiny values to zero is noticed.
  card.m_user_position = {FromBits(0x3DCCCCCDu), FromBits(0xC2F6E979u), FromBits(0x00000001u)};  // 0.1, -123.456, tiny
  // The largest finite float, a fraction with no exact binary form, and a negative zero, whose
  // sign a plain comparison of numbers would not notice.
  card.m_scene_scale = {FromBits(0x7F7FFFFFu), 1.0f / 3.0f, -0.0f};
  // The order must match the `got` list in the Python program below, since the two are compared
  // position by position: user position and rotation, then scene position, rotation and scale,
  // with rotations as x, y, z, w.
  const std::vector<float> floats = {card.m_user_position.x, card.m_user_position.y, card.m_user_position.z,
                                     card.m_user_rotation.x, card.m_user_rotation.y, card.m_user_rotation.z,
                                     card.m_user_rotation.w, card.m_scene_position.x, card.m_scene_position.y,
                                     card.m_scene_position.z, card.m_scene_rotation.x, card.m_scene_rotation.y,
                                     card.m_scene_rotation.z, card.m_scene_rotation.w, card.m_scene_scale.x,
                                     card.m_scene_scale.y, card.m_scene_scale.z};
  Json::StreamWriterBuilder builder;
  const std::string text = Json::writeString(builder, card.ToJson());
  std::string bits;
  // The patterns travel as decimal integers joined by commas, so nothing is lost in printing a
  // float and the argument needs no shell quoting.
  for (float f : floats) bits += (bits.empty() ? "" : ",") + std::to_string(Bits(f));
  TempDir dir;
  WriteFileBytes(dir / "doc.json", text);
  // Python widens each pattern to a double with struct and compares the packed 8 bytes, which
  // tells -0.0 from 0.0. The type check also requires whole values such as 2.0 to be written as
  // reals, since "2" would load as an int. The sorted key lists show that the second project does
  // not appear in the document, although this card has one.
  const std::string program =
      "import json, struct, sys\n"
      "d = json.load(open(sys.argv[1]))\n"
      "bits = [int(b) for b in sys.argv[2].split(',')]\n"
      "w = [struct.unpack('<f', struct.pack('<I', b))[0] for b in bits]\n"
      "p, s = d['pose'], d['scenePose']\n"
      "got = [p['position'][k] for k in 'XYZ'] + [p['rotation'][k] for k in 'XYZW']"
      " + [s['position'][k] for k in 'XYZ'] + [s['rotation'][k] for k in 'XYZW'] + [s['scale'][k] for k in 'XYZ']\n"
      "assert all(type(g) is float for g in got), got\n"
      "assert [struct.pack('<d', g) for g in got] == [struct.pack('<d', x) for x in w], (got, w)\n"
      "assert sorted(d) == ['description', 'frame', 'name', 'pose', 'satelliteData', 'scenePose', 'title'], sorted(d)\n"
      "assert sorted(p) == ['position', 'rotation'] and sorted(s) == ['position', 'rotation', 'scale']\n"
      "assert d['frame'] == 12 and type(d['frame']) is int\n"
      "assert d['title'] == '20260102030405' and d['description'] == 'No Description' and d['name'] == 'Brain'\n"
      "assert d['satelliteData'] == {'ActiveRenderer': 'Surface'}, d['satelliteData']\n"
      "print('ok')\n";
  WriteFileBytes(dir / "check.py", program);
  std::string output;
  // Standard error is merged into the output, so a failed Python assertion shows its values in the
  // test's message.
  EXPECT_EQ(TestSupport::RunCommand(std::string(VOXMIRA_PYTHON) + " " + ShellQuote((dir / "check.py").string()) + " " +
                                        ShellQuote((dir / "doc.json").string()) + " " + bits + " 2>&1",
                                    &output),
            0)
      << output << "\n" << text;
  EXPECT_EQ(output, "ok\n");
}

TEST(CardRecordJson, SatelliteDataIsTheParsedSettingsOrTheirTextWhenTheyDoNotParse) {
  // CompactJson puts a string result in quotes, so `expected` tells text from parsed JSON: "[1,2]"
  // comes back as an array, while "not json" comes back as a quoted string.
  struct Case {
    const char* settings;
    const char* expected;  // compact JSON of "satelliteData"
  };
  const Case cases[] = {
      {"", "\"\""},
      {"{\"ActiveRenderer\":\"Surface\",\"Renders\":{}}", "{\"ActiveRenderer\":\"Surface\",\"Renders\":{}}"},
      {"not json", "\"not json\""},
      {"{\"cut\":", "\"{\\\"cut\\\":\""},
      {"[1,2]", "[1,2]"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.settings);
    CardRecord card;
    card.m_shaderSettings = c.settings;
    EXPECT_EQ(TestSupport::CompactJson(card.ToJson()["satelliteData"]), c.expected);
  }
}

// What FromJson leaves in a card: the members a case looks at.
struct FromJsonCase {
  // The document is applied to one common starting card, and the other members give the state
  // expected afterwards, including values that must stay untouched. `hasPose` starts out true, so
  // false means FromJson cleared it. `warns` says whether a card JSON warning must appear in the
  // log.
  const char* label;
  const char* document;  // JSON text of the document
  glm::vec3 userPosition;
  glm::quat userRotation;
  glm::vec3 scenePosition;
  glm::vec3 sceneScale;
  bool hasPose;
  const char* title;
  const char* settings;
  int frame;
  bool warns;
};

TEST(CardRecordJson, FromJsonFillsWhatTheDocumentCarriesAndIgnoresWhatItCannotRead) {
  // Every case starts from this card.
  CardRecord start;
  // The starting values are unlike anything the documents carry, so a member that was kept can be
  // told from one that was read or reset to its default.
  start.m_user_position = {9.0f, 9.0f, 9.0f};
  start.m_user_rotation = glm::quat(0.5f, 0.5f, 0.5f, 0.5f);
  start.m_scene_position = {8.0f, 8.0f, 8.0f};
  start.m_scene_scale = {3.0f, 3.0f, 3.0f};
  start.m_title = "kept";
  start.m_shaderSettings = "old";
  start.m_currentFrame = 7;
  start.m_hasPose = true;
  // Short names for the starting values: a case that uses p9, r5, p8 or s3 expects that member to
  // be unchanged.
  const glm::vec3 p9(9.0f), p8(8.0f), s3(3.0f);
  const glm::quat r5(0.5f, 0.5f, 0.5f, 0.5f);
  // An object that is present replaces the whole vector, with missing components read as 0: {"X":
  // 1} turns (9, 9, 9) into (1, 0, 0). The pose flag ends up true only if a readable position or
  // rotation was found, and an empty "sceneSpec" after a good "pose" clears it again. A value of
  // the wrong type leaves its member alone and warns, except that a bad component becomes 0 within
  // an otherwise good vector. A frame of 5.0 counts as 5, while 2.5 and 4294967296 (2^32) are
  // refused.
  const FromJsonCase cases[] = {
      // The documented cases.
      {"pose as text, only X", R"({"pose": "{\"position\": {\"X\": 1}}"})", {1, 0, 0}, r5, p8, s3, true, "kept", "old", 7,
       false},
      {"pose then sceneSpec", R"({"pose": {"position": {"X": 1, "Y": 2, "Z": 3}}, "sceneSpec": {"rotation": {"X": 0.5, "Y": 0.25}}})",
       {1, 2, 3}, glm::quat(0.0f, 0.5f, 0.25f, 0.0f), p8, s3, true, "kept", "old", 7, false},
      {"sceneSpec without pose members clears the flag", R"({"pose": {"position": {"X": 1}}, "sceneSpec": {}})",
       {1, 0, 0}, r5, p8, s3, false, "kept", "old", 7, false},
      {"empty array", "[]", p9, r5, p8, s3, false, "kept", "old", 7, false},
      {"a number", "42", p9, r5, p8, s3, false, "kept", "old", 7, false},
      {"empty object", "{}", p9, r5, p8, s3, false, "kept", "old", 7, false},
      {"whole document",
       R"({"title": "t", "pose": {"rotation": {"X": 0, "Y": 0, "Z": 0, "W": 1}}, "scenePose": {"position": {"X": 1, "Y": 2, "Z": 3}, "scale": {"X": 2, "Y": 2, "Z": 2}}, "satelliteData": "{\"a\":1}", "frame": 4})",
       p9, glm::quat(1, 0, 0, 0), {1, 2, 3}, {2, 2, 2}, true, "t", "{\"a\":1}", 4, false},
      {"scenePose alone keeps the user pose but clears the flag", R"({"scenePose": "{\"position\": {}}"})", p9, r5,
       {0, 0, 0}, s3, false, "kept", "old", 7, false},
      {"null members are absent", R"({"pose": null, "title": null, "frame": null, "satelliteData": null})", p9, r5, p8,
       s3, false, "kept", "old", 7, false},
      {"satelliteData number", R"({"satelliteData": 3})", p9, r5, p8, s3, false, "kept", "3", 7, false},
      {"satelliteData bool", R"({"satelliteData": true})", p9, r5, p8, s3, false, "kept", "true", 7, false},
      {"frame real with an integer value", R"({"frame": 5.0})", p9, r5, p8, s3, false, "kept", "old", 5, false},
      // Our choices.
      {"satelliteData object keeps its compact text", R"({"satelliteData": {"b": [1, 2], "a": "x"}})", p9, r5, p8, s3,
       false, "kept", R"({"a":"x","b":[1,2]})", 7, false},
      {"satelliteData array", R"({"satelliteData": [1, {"k": null}]})", p9, r5, p8, s3, false, "kept",
       R"([1,{"k":null}])", 7, false},
      {"frame not an integer", R"({"frame": 2.5})", p9, r5, p8, s3, false, "kept", "old", 7, true},
      {"frame as text", R"({"frame": "3"})", p9, r5, p8, s3, false, "kept", "old", 7, true},
      {"frame beyond int32", R"({"frame": 4294967296})", p9, r5, p8, s3, false, "kept", "old", 7, true},
      {"title not a string", R"({"title": 5})", p9, r5, p8, s3, false, "kept", "old", 7, true},
      {"pose text that is not JSON", R"({"pose": "{\"position\": "})", p9, r5, p8, s3, false, "kept", "old", 7, true},
      {"pose text holding an array", R"({"pose": "[1, 2]"})", p9, r5, p8, s3, false, "kept", "old", 7, true},
      {"pose a number", R"({"pose": 5})", p9, r5, p8, s3, false, "kept", "old", 7, true},
      {"position not an object", R"({"pose": {"position": [1, 2, 3]}})", p9, r5, p8, s3, false, "kept", "old", 7,
       true},
      {"rotation not an object beside a good position", R"({"pose": {"position": {"Z": 2}, "rotation": "x"}})",
       {0, 0, 2}, r5, p8, s3, true, "kept", "old", 7, true},
      {"components that are not numbers read as 0",
       R"({"pose": {"position": {"X": "1", "Y": true, "Z": 4}}, "scenePose": {"scale": {"X": [], "Y": 2, "Z": {}}}})",
       {0, 0, 4}, r5, p8, {0, 2, 0}, true, "kept", "old", 7, true},
      {"scenePose not an object", R"({"scenePose": 3})", p9, r5, p8, s3, false, "kept", "old", 7, true},
      {"a component beyond float's range", R"({"pose": {"position": {"X": 1e300, "Y": -1e300}}})",
       {INFINITY, -INFINITY, 0}, r5, p8, s3, true, "kept", "old", 7, false},
  };
  for (const FromJsonCase& c : cases) {
    SCOPED_TRACE(c.label);
    CardRecord card = start;
    // Both captures must be in place before FromJson runs, since it writes warnings to the log and
    // a trace of the document to standard output.
    TestSupport::LogCapture log;
    TestSupport::StdoutCapture out;
    card.FromJson(ParseJson(c.document));
    const std::string trace = out.Text();
    EXPECT_EQ(card.m_user_position, c.userPosition);
    EXPECT_EQ(card.m_user_rotation, c.userRotation);
    EXPECT_EQ(card.m_scene_position, c.scenePosition);
    EXPECT_EQ(card.m_scene_scale, c.sceneScale);
    EXPECT_EQ(card.m_hasPose, c.hasPose);
    EXPECT_EQ(card.m_title, c.title);
    EXPECT_EQ(card.m_shaderSettings, c.settings);
    EXPECT_EQ(card.m_currentFrame, c.frame);
    // Members the JSON form never carries stay.
    EXPECT_EQ(card.m_projectName, "");
    // This holds because no case's scenePose has a rotation; a case that adds one needs its own
    // expected value here.
    EXPECT_EQ(card.m_scene_rotation, start.m_scene_rotation);
    // The comparison works both ways: a case marked false fails if a warning does appear.
    EXPECT_EQ(log.Has("W: Card JSON"), c.warns) << log.Text();
    // The trace is the document on one line.
    ASSERT_FALSE(trace.empty());
    EXPECT_EQ(trace.back(), '\n');
    // The first newline is also the last character, so the trace is exactly one line however the
    // document was laid out.
    EXPECT_EQ(trace.find('\n'), trace.size() - 1) << trace;
  }
}

TEST(CardRecordJson, ToJsonThenFromJsonGivesTheCardBack) {
  for (const char* settings : {"{\"ActiveRenderer\":\"Surface\",\"Renders\":{\"Surface\":{\"Sliders\":{}}}}", "",
                               "plain text"}) {
    SCOPED_TRACE(settings);
    CardRecord card = FullCard(true, false);
    card.m_shaderSettings = settings;
    TestSupport::StdoutCapture out;
    // `back` starts as a default card while the card from FullCard differs from the defaults, so a
    // member that was left out of either direction shows up as a mismatch.
    CardRecord back;
    back.FromJson(card.ToJson());
    EXPECT_EQ(back.m_user_position, card.m_user_position);
    EXPECT_EQ(back.m_user_rotation, card.m_user_rotation);
    EXPECT_EQ(back.m_scene_position, card.m_scene_position);
    EXPECT_EQ(back.m_scene_rotation, card.m_scene_rotation);
    EXPECT_EQ(back.m_scene_scale, card.m_scene_scale);
    EXPECT_EQ(back.m_title, card.m_title);
    EXPECT_EQ(back.m_description, card.m_description);
    EXPECT_EQ(back.m_projectName, card.m_projectName);
    EXPECT_EQ(back.m_currentFrame, card.m_currentFrame);
    EXPECT_TRUE(back.m_hasPose);
    // The settings come back as the same JSON (compact text for JSON).
    Json::Value a, b;
    std::string error;
    // Settings that parse are written as JSON and come back as freshly made text, whose spacing or
    // key order may differ, so they are compared as values. Text that does not parse, the empty
    // one included, has to return unchanged.
    if (std::string(settings).rfind("{", 0) == 0) {
      EXPECT_EQ(ParseJson(back.m_shaderSettings), ParseJson(settings));
    } else {
      EXPECT_EQ(back.m_shaderSettings, settings);
    }
  }
}

TEST(CardRecordJson, HostileDocumentsNeverThrow) {
  // Well-formed JSON nested 200,000 levels deep. jsoncpp's reader throws once nesting passes its
  // limit, so code that parses such text has to turn that exception into an ordinary refusal.
  const std::string deep = std::string(200000, '[') + std::string(200000, ']');
  TestSupport::LogCapture log;
  TestSupport::StdoutCapture out;
  // Deeply nested text where a pose or settings text is parsed.
  {
    CardRecord card;
    Json::Value document(Json::objectValue);
    // The deep text is stored as a string, so the document itself is shallow and the nesting is
    // only met when FromJson parses the member's text.
    document["pose"] = deep;
    document["sceneSpec"] = "{\"position\": " + deep + "}";
    document["scenePose"] = deep;
    EXPECT_NO_THROW(card.FromJson(document));
    EXPECT_FALSE(card.m_hasPose);
    // PoseFromJson's result says whether a pose was read. This call, on the same card right after
    // the hostile document, shows that pose text is still accepted.
    EXPECT_TRUE(card.PoseFromJson(Json::Value("{\"position\": {\"X\": 2}}")));
    EXPECT_FALSE(card.PoseFromJson(Json::Value(deep)));
    EXPECT_NO_THROW(card.ScenePoseFromJson(Json::Value(deep)));
    card.m_shaderSettings = deep;
    // Declared outside the macro because ASSERT_NO_THROW runs its statement in a block of its own,
    // and the value is needed afterwards.
    Json::Value json;
    ASSERT_NO_THROW(json = card.ToJson());
    EXPECT_TRUE(json["satelliteData"].isString());
    // Settings that cannot be parsed are handed on as text; the full 400,000 characters show that
    // nothing was cut off.
    EXPECT_EQ(json["satelliteData"].asString().size(), deep.size());
  }
  // Wrong types everywhere: every member given every kind of value.
  const char* const values[] = {"null", "true", "-1", "1.5", "\"text\"", "[]", "[1]", "{}", "{\"X\": \"1\"}"};
  const char* const members[] = {"title", "description", "name", "pose", "sceneSpec", "scenePose", "satelliteData",
                                 "frame"};
  for (const char* member : members) {
    for (const char* value : values) {
      SCOPED_TRACE(std::string(member) + " = " + value);
      CardRecord card;
      Json::Value document(Json::objectValue);
      document[member] = ParseJson(value);
      // Inside the poses too.
      Json::Value inner(Json::objectValue);
      // The same value goes into all three places, so each of them in turn is a null, a bool, a
      // number, a text, an array or an object, the last also with a component given as text.
      inner["position"] = ParseJson(value);
      inner["rotation"] = ParseJson(value);
      inner["scale"] = ParseJson(value);
      document["scenePose"] = inner;
      EXPECT_NO_THROW(card.FromJson(document));
      // PoseFromJson is also called directly, so its own handling is tested apart from FromJson's
      // choice of members.
      EXPECT_NO_THROW(card.PoseFromJson(inner));
      // ToJson runs on whatever the bad values left in the card, since a card that took them in
      // must still be writable.
      EXPECT_NO_THROW(card.ToJson());
    }
  }
}

}  // namespace

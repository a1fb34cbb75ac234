// The tag walker against pydicom on files in every encoding it reads, on
// hand-built files with the awkward and hostile cases, and on every cut of
// its fixtures.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "dicomfixtures.h"
#include "foundation/voxels/readers/dicom/dicomdatasetparser.h"
#include "foundation/voxels/readers/dicom/dicomreader.h"
#include "support/testfiles.h"

namespace {

using TestSupport::TempDir;
using TestSupport::WriteFileBytes;

// DICOM pads text to an even length with a space or a null byte, which the expected strings do not
// carry. Only the end is stripped; leading spaces stay.
std::string Trimmed(std::string text) {
  while (!text.empty() && (text.back() == ' ' || text.back() == '\0')) text.pop_back();
  return text;
}

// Builds small data sets byte by byte, so that each test states exactly
// what the file holds and where its pixels start.
class Builder {
 public:
  // A Part-10 preamble and meta group with the transfer syntax (none when
  // empty), with or without the group length element.
  Builder& Meta(const std::string& syntax, bool groupLength = true) {
    // Assigning drops whatever was built before, so Meta has to be the first call on a builder.
    // The meta group begins at byte 132, after 128 zeros and the four letters.
    m_bytes.assign(128, '\0');
    m_bytes += "DICM";
    std::string group;
    AppendExplicit(group, 0x0002, 0x0001, "OB", std::string("\0\1", 2));
    if (!syntax.empty()) {
      std::string uid = syntax;
      // Values must have an even length, and a UID is padded with a null byte: the 19 characters
      // of k_explicitLE become 20.
      if (uid.size() % 2) uid.push_back('\0');
      AppendExplicit(group, 0x0002, 0x0010, "UI", uid);
    }
    // The group is built aside because its length stands in front of it. The length counts the
    // bytes after this element: with k_explicitLE, 14 for the version and 28 for the UID, so 42.
    if (groupLength) {
      std::string length;
      AppendU32(length, static_cast<std::uint32_t>(group.size()));
      AppendExplicit(m_bytes, 0x0002, 0x0000, "UL", length);
    }
    m_bytes += group;
    return *this;
  }
  Builder& Explicit(std::uint16_t group, std::uint16_t element, const char* vr, const std::string& value) {
    AppendExplicit(m_bytes, group, element, vr, value);
    return *this;
  }
  // Implicit VR has no type code: the tag is followed directly by a 32-bit length. The value is
  // written as given, so the caller sees to its even length.
  Builder& Implicit(std::uint16_t group, std::uint16_t element, const std::string& value) {
    AppendU16(m_bytes, group);
    AppendU16(m_bytes, element);
    AppendU32(m_bytes, static_cast<std::uint32_t>(value.size()));
    m_bytes += value;
    return *this;
  }
  // Appends without any check or header, for undefined lengths, item tags and deliberately broken
  // elements.
  Builder& Raw(const std::string& bytes) {
    m_bytes += bytes;
    return *this;
  }
  // Rows, Columns, Bits Allocated in explicit VR.
  Builder& Image(int rows, int columns, int allocated) {
    // Each of these elements takes 10 bytes: an 8-byte header and a 2-byte value.
    Explicit(0x0028, 0x0010, "US", U16(rows));
    Explicit(0x0028, 0x0011, "US", U16(columns));
    Explicit(0x0028, 0x0100, "US", U16(allocated));
    return *this;
  }
  // The pixel data element; returns the offset of its value.
  std::size_t Pixels(const std::string& value, const char* vr = "OW") {
    // Written out here so that the length is 32 bits wide whatever type code is passed.
    AppendU16(m_bytes, 0x7FE0);
    AppendU16(m_bytes, 0x0010);
    m_bytes += vr;
    m_bytes += std::string(2, '\0');
    AppendU32(m_bytes, static_cast<std::uint32_t>(value.size()));
    // Taken between the 12-byte header and the value. For a 2 x 3 image of 16 bits behind a full
    // k_explicitLE meta group this is 132 + 12 + 42 + 30 + 12 = 228; without the group length
    // element it is 216.
    const std::size_t offset = m_bytes.size();
    m_bytes += value;
    return offset;
  }
  std::size_t Size() const { return m_bytes.size(); }
  const std::string& Bytes() const { return m_bytes; }

  static std::string U16(int v) {
    std::string s;
    AppendU16(s, static_cast<std::uint16_t>(v));
    return s;
  }
  static std::string U32(std::uint32_t v) {
    std::string s;
    AppendU32(s, v);
    return s;
  }
  // Items and delimiters have no type code even in explicit VR, so this is their whole header. It
  // also serves as the header of an implicit VR element.
  static std::string Tag(std::uint16_t group, std::uint16_t element, std::uint32_t length) {
    std::string s;
    AppendU16(s, group);
    AppendU16(s, element);
    AppendU32(s, length);
    return s;
  }

 private:
  // Shifts write the low byte first on any host. A tag is two such numbers, group first, so it
  // cannot go through AppendU32: FFFE,E000 is stored as FE FF 00 E0.
  static void AppendU16(std::string& s, std::uint16_t v) {
    s.push_back(static_cast<char>(v & 0xFF));
    s.push_back(static_cast<char>(v >> 8));
  }
  static void AppendU32(std::string& s, std::uint32_t v) {
    AppendU16(s, static_cast<std::uint16_t>(v & 0xFFFF));
    AppendU16(s, static_cast<std::uint16_t>(v >> 16));
  }
  static void AppendExplicit(std::string& s, std::uint16_t group, std::uint16_t element, const char* vr,
                             const std::string& value) {
    AppendU16(s, group);
    AppendU16(s, element);
    s += vr;
    const std::string code(vr);
    // These types have two reserved bytes and a 32-bit length, a 12-byte header in all. The others
    // have a 16-bit length and an 8-byte header, so their values must stay below 65,536 bytes.
    if (code == "OB" || code == "OW" || code == "OF" || code == "SQ" || code == "UT" || code == "UN" ||
        code == "UC" || code == "OL") {
      s += std::string(2, '\0');
      AppendU32(s, static_cast<std::uint32_t>(value.size()));
    } else {
      AppendU16(s, static_cast<std::uint16_t>(value.size()));
    }
    s += value;
  }

  std::string m_bytes;
};

constexpr const char* k_explicitLE = "1.2.840.10008.1.2.1";

bool Walk(const std::string& bytes, DICOMFileInfo& info, TempDir& dir, const std::string& name = "case.dcm") {
  const auto path = dir / name;
  WriteFileBytes(path, bytes);
  // A new info for each walk, so that nothing from an earlier case can stand in for a value the
  // parser did not set. The file is overwritten too, as the default name is the same for each
  // case.
  info = DICOMFileInfo(path.string());
  return DICOMDataSetParser::Parse(path.string(), info);
}

}  // namespace

TEST(DICOMDataSetParser, AgreesWithPydicomOnEveryEncoding) {
  const auto& fixtures = DICOMFixtures::Shared("walker");
  ASSERT_TRUE(fixtures.Ready());
  for (const Json::Value& entry : fixtures.Manifest()) {
    const std::string name = entry["file"].asString();
    SCOPED_TRACE(name);
    DICOMFileInfo info(fixtures.Path(name));
    ASSERT_TRUE(DICOMDataSetParser::Parse(fixtures.Path(name), info));
    EXPECT_EQ(info.m_iOffsetToData, entry["offset"].asUInt());
    EXPECT_EQ(info.m_iDataSize, entry["length"].asUInt());
    EXPECT_EQ(info.m_ivSize.x, entry["columns"].asInt());
    EXPECT_EQ(info.m_ivSize.y, entry["rows"].asInt());
    EXPECT_EQ(info.m_ivSize.z, entry["frames"].asInt());
    EXPECT_EQ(info.m_iComponentCount, entry["samples"].asInt());
    EXPECT_EQ(info.m_iAllocated, entry["allocated"].asInt());
    EXPECT_EQ(info.m_iStored, entry["stored"].asInt());
    EXPECT_EQ(info.m_bSigned, entry["signed"].asBool());
    EXPECT_FLOAT_EQ(info.m_fvfAspect.x, entry["spacing"][0].asFloat());
    EXPECT_FLOAT_EQ(info.m_fvfAspect.y, entry["spacing"][1].asFloat());
    for (int i = 0; i < 3; ++i) EXPECT_FLOAT_EQ(info.m_fvPatientPosition[i], entry["position"][i].asFloat());
    EXPECT_EQ(info.m_iSeries, entry["series"].asInt());
    EXPECT_TRUE(info.m_hasImageIndex);
    EXPECT_EQ(info.m_iImageIndex, entry["instance"].asInt());
    EXPECT_EQ(Trimmed(info.m_strStudyID), entry["study_id"].asString());
    EXPECT_EQ(Trimmed(info.m_strModality), entry["modality"].asString());
    EXPECT_FLOAT_EQ(info.m_fWindowCenter, entry["window_center"].asFloat());
    EXPECT_FLOAT_EQ(info.m_fBias, entry["rescale_intercept"].asFloat());
    EXPECT_FLOAT_EQ(info.m_fScale, entry["rescale_slope"].asFloat());
    const std::string encoding = entry["encoding"].asString();
    EXPECT_EQ(info.m_bIsBigEndian, encoding == "big");
    // The JPEG flag is set for both compressed encodings; only the second flag tells JPEG 2000
    // from JPEG.
    EXPECT_EQ(info.m_bIsJPEGEncoded, encoding == "jpeg" || encoding == "j2k");
    EXPECT_EQ(info.m_isJ2K, encoding == "j2k");
    // The raw bytes at the offset are what pydicom sees there.
    if (encoding == "j2k" || encoding == "jpeg") {
      // Compressed data is checked by its first marker: a JPEG 2000 codestream begins with FF 4F,
      // a JPEG image with FF D8.
      std::vector<std::uint8_t> bytes;
      ASSERT_TRUE(info.GetJ2kData(bytes));
      ASSERT_GE(bytes.size(), 2u);
      EXPECT_EQ(bytes[0], 0xFF);
      EXPECT_EQ(bytes[1], encoding == "j2k" ? 0x4F : 0xD8);
    }
  }
}

TEST(DICOMDataSetParser, SetsTheReadersVoxelSizesAsItMeetsThem) {
  const auto& fixtures = DICOMFixtures::Shared("walker");
  ASSERT_TRUE(fixtures.Ready());
  DICOMReader reader;
  DICOMFileInfo info;
  ASSERT_TRUE(reader.GetDICOMFileInfo(fixtures.Path("implicit_le.dcm"), info));
  // Pixel Spacing 0.5\0.8 in file order, Slice Thickness 2.5.
  EXPECT_EQ(reader.GetVoxelDimensions(), glm::vec3(0.5f, 0.8f, 2.5f));
  // The spacing between slices is kept in the info, apart from the slice thickness of 2.5 that
  // became the reader's Z size.
  EXPECT_FLOAT_EQ(info.m_fsliceSpacing, 3.0f);
  EXPECT_EQ(Trimmed(info.m_strSeriesDesc), "Walker series");
  EXPECT_EQ(Trimmed(info.m_strDesc), "Walker study");
  EXPECT_EQ(Trimmed(info.m_strAcquDate), "20240102");
}

TEST(DICOMDataSetParser, ConstructorsLeaveNothingUnset) {
  const DICOMFileInfo bare;
  EXPECT_EQ(bare.m_iSeries, 0);
  EXPECT_EQ(bare.m_iImageIndex, 0);
  EXPECT_FALSE(bare.m_hasImageIndex);
  EXPECT_EQ(bare.m_ivSize, glm::ivec3(0, 0, 0));
  EXPECT_EQ(bare.m_fvfAspect, glm::vec3(0.0f));
  EXPECT_EQ(bare.m_fvPatientOrientation[0], glm::vec3(1, 0, 0));
  EXPECT_EQ(bare.m_fvPatientOrientation[1], glm::vec3(0, 1, 0));
  EXPECT_TRUE(bare.m_strFileName.empty());
  const DICOMFileInfo named("a.dcm");
  EXPECT_EQ(named.m_strFileName, "a.dcm");
  // With a file name the info starts as one slice with an aspect of 1, where the bare constructor
  // leaves both at zero.
  EXPECT_EQ(named.m_ivSize, glm::ivec3(0, 0, 1));
  EXPECT_EQ(named.m_fvfAspect, glm::vec3(1.0f));
  EXPECT_FLOAT_EQ(named.m_fScale, 1.0f);
  EXPECT_EQ(named.m_iComponentCount, 1);
}

TEST(DICOMDataSetParser, FindsPixelDataAfterAwkwardElements) {
  TempDir dir;
  struct Case {
    const char* name;
    Builder builder;
    // Where the builder put the pixel value; the parser has to arrive at the same offset on its
    // own.
    std::size_t offset;
  };
  std::vector<Case> cases;
  {
    // The meta group without a group length element.
    Builder b;
    b.Meta(k_explicitLE, false).Image(2, 3, 16);
    // 2 rows x 3 columns x 2 bytes are 12 bytes, exactly what the image needs.
    const std::size_t at = b.Pixels(std::string(12, '\x01'));
    cases.push_back({"no group length", b, at});
  }
  {
    // No transfer syntax: explicit VR little endian.
    Builder b;
    b.Meta("", true).Image(2, 3, 16);
    const std::size_t at = b.Pixels(std::string(12, '\x01'));
    cases.push_back({"no transfer syntax", b, at});
  }
  {
    // An explicit UN element of undefined length holds implicit VR items.
    Builder b;
    b.Meta(k_explicitLE).Image(2, 3, 16);
    // The explicit length of 12 keeps the null bytes, at which a plain literal would end. The last
    // four bytes are the undefined length, so only a delimiter ends the element.
    b.Raw(std::string("\x09\x00\x10\x10UN\0\0\xFF\xFF\xFF\xFF", 12));
    b.Raw(Builder::Tag(0xFFFE, 0xE000, 0xFFFFFFFF));
    // No type code here: a walker still reading explicit VR would take the length bytes 04 00 for
    // one.
    b.Raw(Builder::Tag(0x0009, 0x1011, 4) + "abcd");
    // The item and the sequence both have undefined lengths, so each needs its own delimiter, the
    // item's first.
    b.Raw(Builder::Tag(0xFFFE, 0xE00D, 0) + Builder::Tag(0xFFFE, 0xE0DD, 0));
    const std::size_t at = b.Pixels(std::string(12, '\x02'));
    cases.push_back({"UN sequence", b, at});
  }
  {
    // Value representations with a 32-bit length that the VR table lacks.
    Builder b;
    b.Meta(k_explicitLE).Image(2, 3, 16);
    // Read with a 16-bit length, the two reserved zero bytes would give an empty value, and the
    // walk would go on in the middle of the header.
    b.Explicit(0x0008, 0x0120, "UC", "long text!");
    b.Explicit(0x0009, 0x1010, "OL", std::string(8, '\x07'));
    const std::size_t at = b.Pixels(std::string(12, '\x02'));
    cases.push_back({"UC and OL", b, at});
  }
  {
    // A group length element in front of the pixel data.
    Builder b;
    b.Meta(k_explicitLE).Image(2, 3, 16);
    // 24 is the 12-byte header of the pixel element plus its 12 bytes of pixels.
    b.Explicit(0x7FE0, 0x0000, "UL", Builder::U32(24));
    const std::size_t at = b.Pixels(std::string(12, '\x03'));
    cases.push_back({"pixel group length", b, at});
  }
  {
    // Odd pixel count padded to an even length.
    Builder b;
    b.Meta(k_explicitLE).Image(3, 3, 8);
    // 3 x 3 pixels of one byte are 9 bytes, stored as 10. One byte more than the image needs must
    // therefore pass, while the far longer data of a later test is refused.
    const std::size_t at = b.Pixels(std::string(10, '\x04'), "OB");
    cases.push_back({"padded", b, at});
  }
  {
    // Defined-length items inside an undefined-length sequence, one empty.
    Builder b;
    b.Meta(k_explicitLE).Image(2, 3, 16);
    b.Raw(std::string("\x08\x00\x40\x11SQ\0\0\xFF\xFF\xFF\xFF", 12));
    // An item of length 0 has no content and no delimiter: the next item's header follows at once.
    b.Raw(Builder::Tag(0xFFFE, 0xE000, 0));
    std::string item;
    item += std::string("\x08\x00\x50\x11UI\x04\x00", 8) + "1.2\0";
    b.Raw(Builder::Tag(0xFFFE, 0xE000, static_cast<std::uint32_t>(item.size())) + item);
    b.Raw(Builder::Tag(0xFFFE, 0xE0DD, 0));
    const std::size_t at = b.Pixels(std::string(12, '\x05'));
    cases.push_back({"defined items", b, at});
  }
  for (Case& c : cases) {
    SCOPED_TRACE(c.name);
    DICOMFileInfo info;
    ASSERT_TRUE(Walk(c.builder.Bytes(), info, dir));
    EXPECT_EQ(info.m_iOffsetToData, c.offset);
  }
}

TEST(DICOMDataSetParser, RejectsWhatItCannotRead) {
  TempDir dir;
  const std::string image = Builder().Image(4, 4, 8).Bytes();
  struct Case {
    const char* name;
    std::string bytes;
  };
  std::vector<Case> cases;
  // One byte short of the preamble and its four letters, 132 bytes together.
  cases.push_back({"131 bytes", std::string(131, '\0')});
  // The 200 zeros take the file past 132 bytes, so that it is not refused merely for being short.
  cases.push_back({"no preamble, first group not 0008",
                   Builder().Implicit(0x0010, 0x0010, "NAME").Raw(std::string(200, '\0')).Bytes()});
  {
    Builder b;
    b.Meta(k_explicitLE);
    std::string bytes = b.Bytes();
    // The group length element with a 2-byte value.
    bytes.replace(136, 2, Builder::U16(2));
    cases.push_back({"group length of length 2", bytes + image});
  }
  {
    Builder b;
    // This transfer syntax is RLE Lossless. The 16 bytes of pixels match a raw 4 x 4 image, so the
    // length alone gives no cause to refuse the file.
    b.Meta("1.2.840.10008.1.2.5").Image(4, 4, 8);
    b.Pixels(std::string(16, 'x'), "OB");
    cases.push_back({"RLE", b.Bytes()});
  }
  {
    Builder b;
    b.Meta(k_explicitLE).Image(4, 4, 8);
    cases.push_back({"no pixel data", b.Bytes()});
  }
  {
    // Sequence content that does not begin with an item.
    Builder b;
    b.Meta(k_explicitLE).Image(4, 4, 8);
    b.Raw(std::string("\x08\x00\x40\x11SQ\0\0\xFF\xFF\xFF\xFF", 12));
    // An ordinary element stands where the item tag FFFE,E000 has to be.
    b.Explicit(0x0008, 0x0060, "CS", "CT");
    b.Pixels(std::string(16, 'x'), "OB");
    cases.push_back({"sequence without item", b.Bytes()});
  }
  {
    // Sequences nested far deeper than any real file.
    Builder b;
    b.Meta(k_explicitLE).Image(4, 4, 8);
    for (int i = 0; i < 20000; ++i) {
      // Each level adds 20 bytes and is never closed, 400,000 bytes in all. A walker that called
      // itself for every level without a limit could run out of stack here instead of answering
      // false.
      b.Raw(std::string("\x08\x00\x40\x11SQ\0\0\xFF\xFF\xFF\xFF", 12));
      b.Raw(Builder::Tag(0xFFFE, 0xE000, 0xFFFFFFFF));
    }
    b.Pixels(std::string(16, 'x'), "OB");
    cases.push_back({"deep nesting", b.Bytes()});
  }
  {
    // A string element claiming nearly 4 GiB.
    Builder b;
    b.Meta(k_explicitLE).Image(4, 4, 8);
    // The length is 0xFFFFFFF0, not the undefined 0xFFFFFFFF, and only 64 bytes follow. Added to a
    // 32-bit position it would wrap and move the walk 16 bytes back.
    b.Raw(std::string("\x08\x00\x30\x10UT\0\0\xF0\xFF\xFF\xFF", 12));
    b.Raw(std::string(64, 'a'));
    cases.push_back({"huge length", b.Bytes()});
  }
  {
    // Pixel data shorter than the image.
    Builder b;
    // The image needs 1,600 bytes and the element holds 16.
    b.Meta(k_explicitLE).Image(40, 40, 8);
    b.Pixels(std::string(16, 'x'), "OB");
    cases.push_back({"short pixel data", b.Bytes()});
  }
  {
    // A tiny implicit image whose pixel element is followed by nothing.
    Builder b;
    b.Implicit(0x0008, 0x0060, "CT").Implicit(0x0028, 0x0010, Builder::U16(1));
    b.Implicit(0x0028, 0x0011, Builder::U16(1)).Implicit(0x0028, 0x0100, Builder::U16(8));
    // An 8-byte header and its 112-byte value fill these 120 bytes exactly. They bring the file to
    // 170 bytes, past the 132 of a preamble, though the image is a single pixel.
    b.Raw(std::string(120, '\0').replace(0, 8, Builder::Tag(0x0009, 0x0010, 112)));
    b.Implicit(0x7FE0, 0x0010, std::string(2, 'x'));
    cases.push_back({"tiny implicit image", b.Bytes()});
  }
  {
    // Rows x Columns x frames beyond what 32-bit offsets hold.
    Builder b;
    // One frame alone is 65535 x 65535 x 2 = 8,589,672,450 bytes, already more than 32 bits hold,
    // before the 4,000 frames multiply it.
    b.Meta(k_explicitLE).Image(65535, 65535, 16);
    b.Explicit(0x0028, 0x0008, "IS", "4000");
    b.Pixels(std::string(16, 'x'));
    cases.push_back({"huge image", b.Bytes()});
  }
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    DICOMFileInfo info;
    EXPECT_FALSE(Walk(c.bytes, info, dir));
  }
  DICOMFileInfo info;
  // A path that does not exist and one that is a directory must both answer false, not throw.
  EXPECT_FALSE(DICOMDataSetParser::Parse((dir / "missing.dcm").string(), info));
  EXPECT_FALSE(DICOMDataSetParser::Parse(dir.Path().string(), info));
}

// Pixel data longer than the image is refused by its length, whether the
// pixel data group's length element stands in front of it or not, and
// pixels are never taken from the file's last bytes past an element that
// is not the pixel data.
TEST(DICOMDataSetParser, PixelDataBehindItsGroupLengthIsCheckedByItsOwnLength) {
  TempDir dir;
  struct Case {
    const char* name;
    std::string bytes;
    std::string reason;
  };
  std::vector<Case> cases;
  for (const bool groupLength : {false, true}) {
    Builder b;
    b.Meta(k_explicitLE).Image(2, 3, 16);
    // This is the length element of the pixel group, not of the meta group: 12 bytes of header
    // plus the 40 of the value. Both variants must give the same reason.
    if (groupLength) b.Explicit(0x7FE0, 0x0000, "UL", Builder::U32(12 + 40));
    b.Pixels(std::string(40, '\x07'));
    cases.push_back({groupLength ? "longer, group length" : "longer", b.Bytes(),
                     "the pixel data is longer than the image: it holds 40 bytes, the image needs 12"});
  }
  for (const bool groupLength : {false, true}) {
    Builder b;
    b.Meta(k_explicitLE).Image(2, 3, 16);
    if (groupLength) b.Explicit(0x7FE0, 0x0000, "UL", Builder::U32(12 + 4));
    b.Pixels(std::string(4, '\x07'));
    cases.push_back({groupLength ? "shorter, group length" : "shorter", b.Bytes(),
                     "the pixel data is cut short: it holds 4 bytes, the image needs 12"});
  }
  {
    // Not the pixel data element behind the group length, then many bytes.
    Builder b;
    b.Meta(k_explicitLE).Image(2, 3, 16);
    b.Explicit(0x7FE0, 0x0000, "UL", Builder::U32(60));
    // 48 bytes are more than the 12 the image needs, so pixels counted back from the end of the
    // file would look plausible although no pixel data element exists.
    b.Explicit(0x7FE0, 0x0008, "OF", std::string(48, '\x09'));
    cases.push_back({"other element", b.Bytes(), "the pixel data element cannot be found"});
  }
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto path = dir / "case.dcm";
    WriteFileBytes(path, c.bytes);
    DICOMFileInfo info(path.string());
    DICOMDataSetParser::Failure failure;
    // This overload also fills in the reason, which is searched for the expected words and may
    // hold more text around them.
    EXPECT_FALSE(DICOMDataSetParser::Parse(path.string(), info, DICOMDataSetParser::VoxelSizeTargets(), failure));
    EXPECT_NE(failure.reason.find(c.reason), std::string::npos) << failure.reason;
  }
}

TEST(DICOMDataSetParser, EveryCutOfAFixtureEndsTheWalk) {
  const auto& fixtures = DICOMFixtures::Shared("walker");
  ASSERT_TRUE(fixtures.Ready());
  TempDir dir;
  for (const Json::Value& entry : fixtures.Manifest()) {
    const std::string name = entry["file"].asString();
    SCOPED_TRACE(name);
    const std::string whole = TestSupport::ReadFileBytes(fixtures.Path(name));
    const bool compressed = entry["encoding"].asString() == "jpeg" || entry["encoding"].asString() == "j2k";
    // A file of up to 1,000 bytes is cut at every length, a longer one at 1,000 evenly spread
    // lengths.
    const std::size_t cuts = std::min<std::size_t>(1000, whole.size());
    // Written once and shortened cut by cut, from the longest down.
    const auto path = dir / "cut.dcm";
    WriteFileBytes(path, whole);
    // The test comes before the decrement, so the unsigned counter runs from cuts - 1 down to 0
    // without wrapping in the body.
    for (std::size_t i = cuts; i-- > 0;) {
      // Multiplied before dividing, to keep the spread even: 2,500 bytes are cut to 2,497, 2,495
      // and so on down to 0. The whole length is never among them.
      const std::size_t length = whole.size() * i / cuts;
      // Only shrinking keeps the fixture's own bytes; growing the file again would fill it with
      // zeros.
      std::filesystem::resize_file(path, length);
      DICOMFileInfo info(path.string());
      // Refusing a cut is as good as reading it. Compressed fixtures are walked too, but their
      // offset and size are not held against the cut length.
      if (DICOMDataSetParser::Parse(path.string(), info) && !compressed) {
        // A walk that succeeds on a cut file found pixels inside it.
        EXPECT_LE(static_cast<std::size_t>(info.m_iOffsetToData) + info.m_iDataSize, length) << "cut " << length;
      }
    }
  }
}

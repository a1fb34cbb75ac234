// The DICOM reader over series made with pydicom, dcmtk's tools, gdcm and
// opj_compress: order, spacing, rescale, window, affine and every plane
// against pydicom's (or dcmdjpeg's) decode after the reader's own
// transforms; and JPEG 2000 frame decoding on raw codestreams.
#include <gtest/gtest.h>

#include <filesystem>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "dicomfixtures.h"
#include "foundation/voxels/readers/dicom/dicomjpegdecoder.h"
#include "foundation/voxels/readers/dicom/dicomreader.h"
#include "foundation/voxels/j2khelper/j2khelper.h"
#include "foundation/voxels/readers/readeropening.h"
#include "foundation/voxels/readers/readerrefusal.h"
#include "support/logcapture.h"
#include "support/testfiles.h"

namespace {

const char* const k_pydicomFiles = "/usr/lib/python3/dist-packages/pydicom/data/test_files/";

std::vector<std::uint8_t> FileBytes(const std::string& path) {
  const std::string bytes = TestSupport::ReadFileBytes(path);
  return std::vector<std::uint8_t>(bytes.begin(), bytes.end());
}

std::vector<std::uint16_t> Samples16(const DICOMReader::Description& description) {
  const std::size_t count = static_cast<std::size_t>(description.m_width) * description.m_height *
                            description.m_colorchannels;
  std::vector<std::uint16_t> samples(count);
  std::memcpy(samples.data(), description.m_pData.get(), count * 2);
  return samples;
}

}  // namespace

TEST(DICOMReader, SeriesMatchTheOracle) {
  const auto& fixtures = DICOMFixtures::Shared("series");
  ASSERT_TRUE(fixtures.Ready());
  for (const Json::Value& series : fixtures.Manifest()) {
    const std::string name = series["name"].asString();
    SCOPED_TRACE(name);
    std::vector<std::string> files;
    for (const Json::Value& file : series["files"]) files.push_back(fixtures.Path(file.asString()));
    DataProvider provider = OpenDICOMs(files);
    auto reader = std::dynamic_pointer_cast<DICOMReader>(provider.GetReader());
    ASSERT_TRUE(reader);

    std::vector<std::string> expectedOrder;
    for (const Json::Value& file : series["order"]) expectedOrder.push_back(fixtures.Path(file.asString()));
    EXPECT_EQ(reader->GetFileList(), expectedOrder);

    const glm::ivec3 size(series["size"][0].asInt(), series["size"][1].asInt(), series["size"][2].asInt());
    EXPECT_EQ(provider.GetSize(), size);
    EXPECT_EQ(provider.GetFrameCount(), 1);
    EXPECT_FALSE(provider.HasSupportOfArbitraryReads());
    EXPECT_EQ(provider.GetChannelsCount(), series["channels"].asInt());
    EXPECT_EQ(provider.GetDataType(), series["sixteen"].asBool() ? ProjectIO::UINT16 : ProjectIO::UINT8);
    EXPECT_EQ(provider.GetDefaultOpticalModel(), IReader::ABSORPTION);
    const glm::vec3 voxel = reader->GetVoxelDimensions();
    for (int i = 0; i < 3; ++i) EXPECT_FLOAT_EQ(voxel[i], series["voxel"][i].asFloat()) << i;
    const glm::vec4 rescale = provider.GetDCMBiasAndScale();
    for (int i = 0; i < 4; ++i) EXPECT_FLOAT_EQ(rescale[i], series["bias_scale"][i].asFloat()) << i;
    EXPECT_EQ(provider.GetWindowString(), series["window"].asString());
    const glm::mat4 affine = provider.GetNIfTIAffine();
    for (int c = 0; c < 4; ++c) {
      for (int r = 0; r < 4; ++r) EXPECT_NEAR(affine[c][r], series["affine"][c][r].asFloat(), 1e-4) << c << r;
    }

    for (int z = 0; z < size.z; ++z) {
      const Raster plane = provider.ReadBlock(glm::ivec3(0, 0, z), glm::ivec3(size.x, size.y, 1), 0);
      ASSERT_TRUE(plane.Valid()) << z;
      const std::string expected = TestSupport::ReadFileBytes(fixtures.Path(series["planes"][z].asString()));
      EXPECT_TRUE(DICOMFixtures::PackedRows(plane) == expected) << "plane " << z;
    }
  }
}

TEST(DICOMReader, ReadsOnlyWholePlanesInsideTheSeries) {
  const auto& fixtures = DICOMFixtures::Shared("series");
  ASSERT_TRUE(fixtures.Ready());
  DataProvider provider = OpenDICOMs({fixtures.Path("ct_0.dcm"), fixtures.Path("ct_1.dcm")});
  const glm::ivec3 size = provider.GetSize();
  ASSERT_EQ(size, glm::ivec3(24, 20, 2));
  EXPECT_TRUE(provider.ReadBlock(glm::ivec3(0, 0, 1), glm::ivec3(24, 20, 1), 0).Valid());
  TestSupport::LogCapture log;
  EXPECT_FALSE(provider.ReadBlock(glm::ivec3(0, 0, 0), glm::ivec3(24, 20, 2), 0).Valid());
  EXPECT_FALSE(provider.ReadBlock(glm::ivec3(1, 0, 0), glm::ivec3(24, 20, 1), 0).Valid());
  EXPECT_FALSE(provider.ReadBlock(glm::ivec3(0, 0, 0), glm::ivec3(12, 20, 1), 0).Valid());
  EXPECT_TRUE(log.Has("Reading arbitrary block from dicom not supported")) << log.Text();
  EXPECT_FALSE(provider.ReadBlock(glm::ivec3(0, 0, 2), glm::ivec3(24, 20, 1), 0).Valid());
  EXPECT_FALSE(provider.ReadBlock(glm::ivec3(0, 0, -1), glm::ivec3(24, 20, 1), 0).Valid());
  // Still usable afterwards.
  EXPECT_TRUE(provider.ReadBlock(glm::ivec3(0, 0, 0), glm::ivec3(24, 20, 1), 0).Valid());
}

TEST(DICOMReader, AnEmptyListGivesAnEmptyReader) {
  DataProvider provider = OpenDICOMs({});
  ASSERT_TRUE(provider.Valid());
  EXPECT_EQ(provider.GetSize(), glm::ivec3(0, 0, 0));
  EXPECT_EQ(provider.GetNIfTIAffine(), glm::mat4(0.0f));
  EXPECT_FALSE(provider.ReadBlock(glm::ivec3(0), glm::ivec3(0, 0, 1), 0).Valid());
}

TEST(DICOMReader, UndecodableFilesGiveAnEmptyDescription) {
  // RLE is outside the walker's table; JPEG-LS is in it, but no decoder
  // for it is registered; a missing file is not recognised at all.
  for (const std::string name : {"MR_small_RLE.dcm", "MR_small_jpeg_ls_lossless.dcm", "no_such_file.dcm"}) {
    SCOPED_TRACE(name);
    TestSupport::LogCapture log;
    DataProvider provider = OpenDICOMs({std::string(k_pydicomFiles) + name});
    EXPECT_EQ(provider.GetSize(), glm::ivec3(0, 0, 0));
    EXPECT_FALSE(log.Text().empty());
  }
}

TEST(DICOMReader, OpeningAgainReplacesTheSeries) {
  const auto& fixtures = DICOMFixtures::Shared("series");
  ASSERT_TRUE(fixtures.Ready());
  DICOMReader reader;
  reader.OpenFiles({fixtures.Path("multi.dcm")});
  EXPECT_EQ(reader.GetSize(), glm::ivec3(8, 10, 6));
  reader.OpenFiles({fixtures.Path("gray_0.dcm"), fixtures.Path("gray_1.dcm")});
  EXPECT_EQ(reader.GetSize(), glm::ivec3(12, 10, 2));
  EXPECT_EQ(reader.GetDataType(), ProjectIO::UINT8);
  EXPECT_FLOAT_EQ(reader.GetDCMBiasAndScale()[3], 0.0f);
}

TEST(DICOMReader, CodecRegistrationIsSafeFromManyThreads) {
  const auto& fixtures = DICOMFixtures::Shared("series");
  ASSERT_TRUE(fixtures.Ready());
  std::vector<std::thread> threads;
  for (int i = 0; i < 8; ++i) threads.emplace_back([] { DICOMReader::RegisterDecoderCodecs(); });
  for (auto& thread : threads) thread.join();
  DataProvider provider = OpenDICOMs({fixtures.Path("jpegll_0.dcm")});
  EXPECT_TRUE(provider.ReadBlock(glm::ivec3(0), glm::ivec3(24, 20, 1), 0).Valid());
  // Released and registered again by the next JPEG read.
  DICOMReader::CleanupDecoderCodecs();
  EXPECT_TRUE(provider.ReadBlock(glm::ivec3(0), glm::ivec3(24, 20, 1), 0).Valid());
}

TEST(J2KFrameDecoding, WidensTwelveBitSamples) {
  const auto& fixtures = DICOMFixtures::Shared("j2k");
  ASSERT_TRUE(fixtures.Ready());
  const Json::Value& entry = fixtures.Manifest()["twelve"];
  const auto bytes = FileBytes(fixtures.Path(entry["file"].asString()));
  DICOMFileInfo info;
  info.m_fWindowCenter = 2048;
  info.m_fWindowWidth = 100;
  const J2KFrame frame = DecodeJ2KFrame(bytes.data(), bytes.size(), info);
  EXPECT_EQ(frame.description.m_dataType, ProjectIO::UINT16);
  EXPECT_EQ(frame.description.m_bitDepth, 16);
  EXPECT_EQ(frame.shift, 0);
  const auto samples = Samples16(frame.description);
  ASSERT_EQ(samples.size(), entry["values"].size());
  EXPECT_EQ(samples[0], 65534);  // 4095
  EXPECT_EQ(samples[1], 0);
  for (Json::ArrayIndex i = 0; i < entry["values"].size(); ++i) {
    EXPECT_EQ(samples[i], static_cast<std::uint16_t>(entry["values"][i].asFloat() * 16.003662109375f)) << i;
  }
  EXPECT_FLOAT_EQ(info.m_fWindowCenter, 2048 * 16.003662109375f);
  EXPECT_FLOAT_EQ(info.m_fWindowWidth, 100 * 16.003662109375f);
}

TEST(J2KFrameDecoding, ShiftsSignedSamples) {
  const auto& fixtures = DICOMFixtures::Shared("j2k");
  ASSERT_TRUE(fixtures.Ready());
  const Json::Value& entry = fixtures.Manifest()["signed16"];
  const auto bytes = FileBytes(fixtures.Path(entry["file"].asString()));
  DICOMFileInfo info;
  info.m_bSigned = true;
  info.m_fWindowCenter = 40;
  info.m_fWindowWidth = 400;
  const J2KFrame own = DecodeJ2KFrame(bytes.data(), bytes.size(), info);
  EXPECT_EQ(own.shift, -1024);
  EXPECT_FLOAT_EQ(info.m_fWindowCenter, 40 + 1024);
  const auto samples = Samples16(own.description);
  for (Json::ArrayIndex i = 0; i < entry["values"].size(); ++i) {
    EXPECT_EQ(samples[i], entry["values"][i].asInt() + 1024) << i;
  }
  // A series shift given from outside is used instead of the frame's own.
  DICOMFileInfo other;
  other.m_bSigned = true;
  const J2KFrame given = DecodeJ2KFrame(bytes.data(), bytes.size(), other, -2000);
  EXPECT_EQ(given.shift, -2000);
  EXPECT_EQ(Samples16(given.description)[0], entry["values"][0].asInt() + 2000);
}

TEST(J2KFrameDecoding, InterleavesColourAndIgnoresTrailingBytes) {
  const auto& fixtures = DICOMFixtures::Shared("j2k");
  ASSERT_TRUE(fixtures.Ready());
  const Json::Value& entry = fixtures.Manifest()["rgb8"];
  auto bytes = FileBytes(fixtures.Path(entry["file"].asString()));
  // The item and sequence delimiters that follow a fragment in a file.
  const std::uint8_t tail[] = {0xFE, 0xFF, 0xDD, 0xE0, 0, 0, 0, 0};
  bytes.insert(bytes.end(), std::begin(tail), std::end(tail));
  DICOMFileInfo info;
  const J2KFrame frame = DecodeJ2KFrame(bytes.data(), bytes.size(), info);
  EXPECT_EQ(frame.description.m_channels, ProjectIO::ThreeChannels);
  EXPECT_EQ(frame.description.m_dataType, ProjectIO::UINT8);
  EXPECT_EQ(frame.description.m_width, entry["width"].asInt());
  const std::uint8_t* data = frame.description.m_pData.get();
  for (Json::ArrayIndex i = 0; i < entry["values"].size(); ++i) EXPECT_EQ(data[i], entry["values"][i].asInt()) << i;
}

TEST(J2KFrameDecoding, RefusesWhatItCannotDeliver) {
  const auto& fixtures = DICOMFixtures::Shared("j2k");
  ASSERT_TRUE(fixtures.Ready());
  DICOMFileInfo info;
  const auto five = FileBytes(fixtures.Path("five.j2k"));
  try {
    DecodeJ2KFrame(five.data(), five.size(), info);
    ADD_FAILURE() << "five components decoded";
  } catch (const std::logic_error& error) {
    EXPECT_STREQ(error.what(), "JPEG 2000 images with more than four components are not supported.");
  }
  try {
    DecodeJ2KFrame(nullptr, 10, info);
    ADD_FAILURE();
  } catch (const std::logic_error& error) {
    EXPECT_STREQ(error.what(), "input data is null");
  }
  const std::vector<std::uint8_t> garbage(64, 0x5A);
  EXPECT_THROW(DecodeJ2KFrame(garbage.data(), garbage.size(), info), std::logic_error);
  auto cut = FileBytes(fixtures.Path("rgb8.j2k"));
  for (std::size_t length = 0; length < cut.size(); length += 7) {
    try {
      DecodeJ2KFrame(cut.data(), length, info);
    } catch (const std::logic_error&) {
    }
  }
}

TEST(DICOMReader, CutFilesNeverCrashTheReader) {
  const auto& fixtures = DICOMFixtures::Shared("walker");
  ASSERT_TRUE(fixtures.Ready());
  TestSupport::TempDir dir;
  const auto path = dir / "cut.dcm";
  for (const Json::Value& entry : fixtures.Manifest()) {
    const std::string name = entry["file"].asString();
    SCOPED_TRACE(name);
    const std::string whole = TestSupport::ReadFileBytes(fixtures.Path(name));
    TestSupport::WriteFileBytes(path, whole);
    // Cuts through the pixel data and its encapsulation, from the end down.
    constexpr std::size_t k_cuts = 40;
    for (std::size_t i = k_cuts; i-- > 0;) {
      const std::size_t length = whole.size() * i / k_cuts;
      std::filesystem::resize_file(path, length);
      TestSupport::LogCapture log;
      try {
        DataProvider provider = OpenDICOMs({path.string()});
        const glm::ivec3 size = provider.GetSize();
        for (int z = 0; z < size.z; ++z) {
          const Raster plane = provider.ReadBlock(glm::ivec3(0, 0, z), glm::ivec3(size.x, size.y, 1), 0);
          if (size.x > 0) {
            EXPECT_TRUE(plane.Valid());
          }
        }
      } catch (const std::logic_error&) {
        // JPEG 2000 decoding errors leave as exceptions.
      }
    }
  }
}

// Each JPEG and JPEG 2000 form, one file per folder, against pydicom's GDCM
// handler: lossless exactly, lossy within the codec's rounding. Among them
// the 12-bit extended process that only DCMTK's 12-bit decoder reads, and
// JPEG 2000 codestreams after an offset table, split over fragments (one of
// them starting with the start-of-codestream bytes) or wrapped as JP2.
TEST(DICOMReaderCodecs, EveryFormDecodesAsGDCMDoes) {
  const auto& fixtures = DICOMFixtures::Shared("codecs");
  ASSERT_TRUE(fixtures.Ready());
  ASSERT_FALSE(fixtures.Manifest().empty());
  for (const Json::Value& entry : fixtures.Manifest()) {
    SCOPED_TRACE(entry["name"].asString() + " (" + entry["syntax"].asString() + ")");
    TestSupport::LogCapture log;
    DataProvider provider = OpenDICOMs({fixtures.Path(entry["file"].asString())});
    const glm::ivec3 size = provider.GetSize();
    ASSERT_EQ(size, glm::ivec3(entry["size"][0].asInt(), entry["size"][1].asInt(), entry["size"][2].asInt()))
        << log.Text();
    const int tolerance = entry["tolerance"].asInt();
    for (int z = 0; z < size.z; ++z) {
      const Raster plane = provider.ReadBlock(glm::ivec3(0, 0, z), glm::ivec3(size.x, size.y, 1), 0);
      ASSERT_TRUE(plane.Valid()) << "plane " << z << "\n" << log.Text();
      const std::string got = DICOMFixtures::PackedRows(plane);
      const std::string expected = TestSupport::ReadFileBytes(fixtures.Path(entry["planes"][z].asString()));
      ASSERT_EQ(got.size(), expected.size()) << "plane " << z;
      const bool sixteen = plane.GetBytesPerVoxel() == 2;
      int worst = 0;
      for (std::size_t i = 0; i < got.size(); i += sixteen ? 2 : 1) {
        int a = static_cast<std::uint8_t>(got[i]);
        int b = static_cast<std::uint8_t>(expected[i]);
        if (sixteen) {
          a |= static_cast<std::uint8_t>(got[i + 1]) << 8;
          b |= static_cast<std::uint8_t>(expected[i + 1]) << 8;
        }
        worst = std::max(worst, std::abs(a - b));
      }
      EXPECT_LE(worst, tolerance) << "plane " << z;
    }
  }
}

// What is not a JPEG 2000 codestream never reaches OpenJPEG: a JPEG 2000
// file whose fragment holds a JPEG stream is refused with a reason, and a
// read of its plane fails instead of answering a blank plane.
TEST(DICOMReaderCodecs, AFragmentWithoutACodestreamIsRefused) {
  const auto& fixtures = DICOMFixtures::Shared("codecs");
  ASSERT_TRUE(fixtures.Ready());
  TestSupport::TempDir dir;
  // The baseline JPEG file relabelled as JPEG 2000: same item layout, a
  // JPEG stream inside.
  std::string bytes = TestSupport::ReadFileBytes(fixtures.Path("baseline8/baseline8.dcm"));
  const std::string from = "1.2.840.10008.1.2.4.50";
  const std::size_t at = bytes.find(from);
  ASSERT_NE(at, std::string::npos);
  bytes.replace(at, from.size(), "1.2.840.10008.1.2.4.91");
  const std::string path = (dir.Path() / "relabelled.dcm").string();
  TestSupport::WriteFileBytes(path, bytes);
  TestSupport::LogCapture log;
  ReaderRefusal::Clear();
  DICOMReader reader;
  DICOMFileInfo info(path);
  EXPECT_FALSE(reader.GetDICOMFileInfo(path, info));
  EXPECT_NE(ReaderRefusal::Reason().find("no JPEG 2000 codestream"), std::string::npos) << ReaderRefusal::Reason();
  EXPECT_EQ(log.Text().find("openjpeg"), std::string::npos) << log.Text();
}

// A JPEG stream of another process than its transfer syntax names would go
// to the wrong codec (DCMTK picks it by the label) and decode to other
// samples: such a file is refused before decoding.
TEST(DICOMReaderCodecs, AStreamOfAnotherProcessThanItsLabelIsRefused) {
  const auto& fixtures = DICOMFixtures::Shared("codecs");
  ASSERT_TRUE(fixtures.Ready());
  struct Case {
    const char* file;
    const char* from;
    const char* to;
    const char* reason;
  };
  const Case cases[] = {
      {"lossless12sv1/lossless12sv1.dcm", "1.2.840.10008.1.2.4.70", "1.2.840.10008.1.2.4.50",
       "lossless but its transfer syntax"},
      {"baseline8/baseline8.dcm", "1.2.840.10008.1.2.4.50", "1.2.840.10008.1.2.4.70",
       "lossy but its transfer syntax"},
      {"extended12/extended12.dcm", "1.2.840.10008.1.2.4.51", "1.2.840.10008.1.2.4.50",
       "12-bit samples, more than transfer syntax"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    TestSupport::TempDir dir;
    std::string bytes = TestSupport::ReadFileBytes(fixtures.Path(c.file));
    const std::size_t at = bytes.find(c.from);
    ASSERT_NE(at, std::string::npos);
    bytes.replace(at, std::string(c.from).size(), c.to);
    const std::string path = (dir.Path() / "relabelled.dcm").string();
    TestSupport::WriteFileBytes(path, bytes);
    TestSupport::LogCapture log;
    ReaderRefusal::Clear();
    DICOMFileInfo info(path);
    std::vector<std::uint8_t> samples;
    EXPECT_FALSE(DICOMJPEGDecoder::Decode(path, info, samples));
    EXPECT_NE(ReaderRefusal::Reason().find(c.reason), std::string::npos) << ReaderRefusal::Reason();
    EXPECT_NE(ReaderRefusal::Reason().find("relabelled.dcm"), std::string::npos) << ReaderRefusal::Reason();
  }
  // The files as made decode.
  for (const char* file : {"lossless12sv1/lossless12sv1.dcm", "baseline8/baseline8.dcm", "extended12/extended12.dcm"}) {
    DICOMFileInfo info(fixtures.Path(file));
    std::vector<std::uint8_t> samples;
    EXPECT_TRUE(DICOMJPEGDecoder::Decode(fixtures.Path(file), info, samples)) << file;
  }
}

// Damage that once converted without a word: uncompressed pixel data longer
// than the image its Rows, Columns and Number of Frames describe would be
// read as a smaller image of the wrong bytes, a JPEG 2000 codestream cut
// short decodes with only a warning into a picture missing what was cut,
// and an Image Position (Patient) that is no number moves the slice. Each
// is refused with its reason; the healthy neighbours (one padding byte, a
// position in exponent form, a last tile-part that runs to the end) still
// open.
TEST(DICOMReader, RefusesDamageThatOnceConvertedWithoutAWord) {
  const DICOMFixtures::Folder fixtures("dicom_fixtures.py", "mutants");
  ASSERT_TRUE(fixtures.Ready());
  ASSERT_FALSE(fixtures.Manifest().empty());
  for (const Json::Value& entry : fixtures.Manifest()) {
    const std::string path = fixtures.Path(entry["file"].asString());
    SCOPED_TRACE(entry["name"].asString());
    TestSupport::LogCapture log;
    ReaderRefusal::Clear();
    std::string reason;
    bool read = false;
    try {
      DataProvider provider = OpenDICOMs({path});
      const glm::ivec3 size = provider.GetSize();
      read = size.x > 0 && size.y > 0 && size.z > 0;
      for (int z = 0; read && z < size.z; ++z) {
        read = provider.ReadBlock(glm::ivec3(0, 0, z), glm::ivec3(size.x, size.y, 1), 0).Valid();
      }
    } catch (const std::logic_error& error) {
      reason = error.what();
      EXPECT_NE(reason.find(path), std::string::npos) << reason;
    }
    if (reason.empty()) reason = ReaderRefusal::Reason();
    if (entry["opens"].asBool()) {
      EXPECT_TRUE(read) << reason << "\n" << log.Text();
      continue;
    }
    EXPECT_FALSE(read);
    EXPECT_NE(reason.find(entry["reason"].asString()), std::string::npos) << reason << "\n" << log.Text();
  }
}

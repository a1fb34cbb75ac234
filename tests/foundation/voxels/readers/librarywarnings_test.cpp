// What libpng's and libtiff's warnings do to a plane: one that says the
// pixel data is damaged refuses the plane with the file's name and the
// library's own message; one about something the reader does not read is a
// log line naming the file, and the plane equals the samples the fixture
// script (scripts/library_warning_fixtures.py) wrote and Pillow decoded.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "foundation/voxels/readers/readeropening.h"
#include "foundation/voxels/readers/readerrefusal.h"
#include "foundation/voxels/readers/tiff/tiffreader.h"
#include "packedrows.h"
#include "platform/messagebox.h"
#include "scriptfixturefolder.h"
#include "support/logcapture.h"

namespace {

struct Fixtures {
  static constexpr const char* name = "library_warning_fixtures.py";
};
using LibraryWarningsTest = ScriptFixtureSuite<Fixtures>;

std::string ExpectedSamples(const Json::Value& manifest) {
  std::string samples;
  for (const Json::Value& value : manifest["samples"]) samples.push_back(static_cast<char>(value.asUInt()));
  return samples;
}

Raster ReadPlane(DataProvider& provider, int z) {
  const glm::ivec3 size = provider.GetSize();
  return provider.ReadBlock(glm::ivec3(0, 0, z), glm::ivec3(size.x, size.y, 1), 0);
}

// A refusal names the file and carries the library's message.
void ExpectRefusal(const std::string& reason, const std::string& path, const std::string& message) {
  EXPECT_NE(reason.find(path), std::string::npos) << reason;
  EXPECT_NE(reason.find(message), std::string::npos) << reason;
}

TEST_F(LibraryWarningsTest, DamagedDataIsRefusedAndOtherWarningsAreLogLines) {
  const Json::Value& manifest = Manifest();
  ASSERT_EQ(manifest["cases"].size(), 11u);
  const std::string expected = ExpectedSamples(manifest);
  const auto saved = Platform::SetMessageBoxHandler(
      [](const Platform::MessageBoxRequest& request) { return request.buttons.back().id; });
  for (const Json::Value& entry : manifest["cases"]) {
    const std::string path = Path(entry["file"].asString());
    const std::string message = entry["message"].asString();
    const bool damaged = entry["damaged"].asBool();
    const bool png = entry["kind"].asString() == "png";
    SCOPED_TRACE(entry["name"].asString());
    // As a later plane of a series whose first file is sound.
    {
      TestSupport::LogCapture log;
      ReaderRefusal::Clear();
      testing::internal::CaptureStderr();
      DataProvider provider = png ? OpenPNGs({Path("png_sound.png"), path})
                                  : OpenTIFFs({Path("tiff_sound.tif"), path}, false);
      ASSERT_EQ(provider.GetSize(), glm::ivec3(8, 4, 2));
      const Raster plane = ReadPlane(provider, 1);
      const std::string printed = testing::internal::GetCapturedStderr();
      // Nothing goes past the host's log.
      EXPECT_EQ(printed, "");
      if (damaged) {
        EXPECT_FALSE(plane.Valid());
        ExpectRefusal(ReaderRefusal::Reason(), path, message);
      } else {
        ASSERT_TRUE(plane.Valid());
        EXPECT_EQ(PackedRows(plane), expected);
        EXPECT_FALSE(log.Has("E: ")) << log.Text();
        if (!message.empty()) {
          EXPECT_TRUE(log.Has("W: ")) << log.Text();
          const std::string text = log.Text();
          const std::size_t line = text.find(path);
          ASSERT_NE(line, std::string::npos) << text;
          EXPECT_NE(text.find(message, line), std::string::npos) << text;
        }
      }
    }
    // As the series' first file.
    TestSupport::LogCapture log;
    ReaderRefusal::Clear();
    if (png) {
      DataProvider provider = OpenPNGs({path});
      EXPECT_EQ(provider.GetSize() == glm::ivec3(8, 4, 1), !damaged) << provider.GetSize().x;
      if (damaged) ExpectRefusal(ReaderRefusal::Reason(), path, message);
    } else if (damaged) {
      EXPECT_THROW(OpenTIFF(path), TIFFReader::TIFFException<4>);
      ExpectRefusal(ReaderRefusal::Reason(), path, message);
    } else {
      DataProvider provider = OpenTIFF(path);
      EXPECT_EQ(provider.GetSize(), glm::ivec3(8, 4, 1));
      EXPECT_EQ(PackedRows(ReadPlane(provider, 0)), expected);
    }
  }
  Platform::SetMessageBoxHandler(saved);
}

}  // namespace

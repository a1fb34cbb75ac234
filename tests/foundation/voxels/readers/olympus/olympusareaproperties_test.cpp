// The Olympus area properties: the axis positions of one image over every
// ROI kind and axis combination, and the properties as the scripted fake
// library (tests/platform/fakeolympuslibrary.cpp) serves them, with its
// odd answers: lists answered 1 or 0, texts too long or unterminated, and a
// failing image body reported on standard output.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "foundation/voxels/readers/olympus/olympusareaproperties.h"
#include "foundation/voxels/readers/olympus/olympusframemanager.h"
#include "platform/fakevendorcontrol.h"
#include "platform/fakevendorpattern.h"
#include "support/logcapture.h"
#include "support/testfiles.h"

namespace {

using Olympus::AxisPosition;

// maxSize per axis; -1 leaves the axis out.
OlympusAxes Axes(int lambda, int zstack, int timelapse) {
  OlympusAxes axes;
  auto add = [&axes](const char16_t* name, int size) {
    // A size of 10 gives start 0, end 9, step 1 and maxSize 10. A size of 0 keeps the axis in the
    // map with end 0 rather than -1, so an axis that is present but empty can be told from one
    // left out.
    if (size >= 0) axes[name] = OlympusAxis{name, 0, size > 0 ? size - 1 : 0, 1, size};
  };
  add(u"LAMBDA", lambda);
  add(u"ZSTACK", zstack);
  add(u"TIMELAPSE", timelapse);
  return axes;
}

// Writes the positions in their stored order, as in "Z2 T3", so a comparison of texts checks the
// order as well as the values. Entries from count onwards are not looked at.
std::string Text(const OlympusAxisPositions& positions) {
  const char* names[] = {"T", "Z", "L"};
  std::string text;
  for (int i = 0; i < positions.count; ++i) {
    if (!text.empty()) text += " ";
    // The axis type is used directly as the index into names, so the order T, Z, L must follow the
    // numeric values of the axis constants.
    text += names[positions.entries[i].type] + std::to_string(positions.entries[i].index);
  }
  return text;
}

TEST(OlympusAxisPositions, EachRoiKindAndAxisSetAddressesItsImage) {
  struct Case {
    std::vector<std::u16string> rois;
    int lambda, zstack, timelapse;
    const char* positions;  // "left" where the previous call's stay
  };
  // The call below passes 1, 2 and 3 for wavelength, Z and time, so each number in the expected
  // text shows which argument it came from. A point ROI gives time alone, even beside a mapping
  // ROI. A mapping ROI still takes Z when that axis has size 0, while an image without ROIs drops
  // empty axes and falls back to time when no axis is left.
  const Case cases[] = {
      {{u"PointROI"}, 4, 10, 5, "T3"},
      {{u"MultiPointROI"}, -1, -1, -1, "T3"},
      {{u"MappingROI", u"PointROI"}, 4, 10, 5, "T3"},
      {{u"MappingROI"}, -1, 10, -1, "Z2 T3"},
      {{u"MappingROI"}, -1, 0, -1, "Z2 T3"},
      {{u"MappingROI"}, 4, -1, 5, "T3"},
      {{u"LineROI"}, 4, 10, 5, "left"},
      {{u"LineROI"}, -1, 10, 5, "Z2 T3"},
      {{u"FreeLineROI"}, -1, 10, -1, "Z2"},
      {{u"LineROI"}, -1, -1, 5, "T3"},
      {{u"FreeLineROI"}, -1, -1, -1, "left"},
      {{}, 4, 10, 5, "L1 Z2 T3"},
      {{u"OtherROI"}, 4, -1, -1, "L1"},
      {{}, 0, 10, -1, "Z2"},
      {{}, 4, 0, 5, "L1 T3"},
      {{}, -1, 0, 5, "T3"},
      {{}, -1, 10, 0, "Z2"},
      {{}, -1, -1, -1, "T3"},
  };
  for (const Case& c : cases) {
    OlympusAxisPositions positions;
    // The 9 is passed by no call, so L9 in the result proves that the function left the positions
    // as they were.
    positions.entries[0] = AxisPosition{Olympus::AxisWavelength, 9};
    positions.count = 1;
    MakeOlympusAxisPositions(1, 2, 3, c.rois, Axes(c.lambda, c.zstack, c.timelapse), positions);
    std::string rois;
    for (const std::u16string& roi : c.rois) rois += OlympusNarrowText(roi) + " ";
    SCOPED_TRACE(rois + std::to_string(c.lambda) + " " + std::to_string(c.zstack) + " " +
                 std::to_string(c.timelapse));
    EXPECT_EQ(Text(positions), std::string(c.positions) == "left" ? "L9" : c.positions);
  }
}

// The first area of a scripted file, opened through the layer.
class OlympusAreaTest : public ::testing::Test {
 protected:
  // Each handle is taken from the one before it: accessor, file, group, area. A failing ASSERT
  // returns at once and leaves the later handles null, which TearDown relies on. The function
  // returns void because ASSERT requires it.
  void Open(const std::string& script) {
    // The library has to be chosen before LoadLibrary is called below.
    FakeVendor::UseOlympus(FAKE_OLYMPUS_LIBRARY);
    m_fake.Reset();
    std::string error;
    ASSERT_TRUE(Olympus::LoadLibrary(&error)) << error;
    const auto path = m_folder / "area.oir";
    // The script is itself the content of the .oir file, so opening that path is what gives the
    // fake its answers.
    FakeVendor::WriteScript(path, script);
    // Kept in a variable because both GetAccessor and Open take a pointer into its buffer.
    const std::u16string wide = path.u16string();
    ASSERT_EQ(Olympus::GetAccessor(wide.c_str(), &m_accessor), Olympus::k_ok);
    ASSERT_EQ(Olympus::Open(m_accessor, wide.c_str(), 0, &m_file), Olympus::k_ok);
    ASSERT_EQ(Olympus::GetGroup(m_accessor, m_file, 0, &m_group), Olympus::k_ok);
    ASSERT_EQ(Olympus::GetArea(m_accessor, m_group, 0, 0, &m_area), Olympus::k_ok);
  }
  void TearDown() override {
    // Handles are released in the reverse order of their opening, since each release still needs
    // the accessor and the accessor goes last.
    if (m_area != nullptr) Olympus::ReleaseArea(m_accessor, m_area);
    if (m_group != nullptr) Olympus::ReleaseGroup(m_accessor, m_group);
    if (m_file != nullptr) Olympus::Close(m_accessor, m_file);
    if (m_accessor != nullptr) Olympus::ReleaseAccessor(&m_accessor);
    // Checked after every test, so a handle that a property reader or a FrameManager fails to
    // release fails the test that used it.
    EXPECT_EQ(m_fake.LiveHandles(), 0);
  }

  TestSupport::TempDir m_folder;
  FakeVendor::OlympusFake m_fake{FAKE_OLYMPUS_LIBRARY};
  Olympus::Handle m_accessor = nullptr;
  Olympus::Handle m_file = nullptr;
  Olympus::Handle m_group = nullptr;
  Olympus::Handle m_area = nullptr;
};

TEST_F(OlympusAreaTest, SizeAxesRoisAndChannelsAsTheLibraryTellsThem) {
  Open(R"({"area":{"ImageSize":[7,5],
    "axes":[{"name":"ZSTACK","start":2,"end":11,"step":1,"maxSize":10},
            {"name":"TIMELAPSE","start":0,"end":4,"step":2,"maxSize":3}],
    "axesWithoutInfo":["X"],
    "rois":[{"id":"r1","type":"LineROI"},{"id":"r2","type":"PointROI"}],
    "enabled":["A","B","C"],
    "imageChannelIds":{"B":["B1","B2"],"C":[]},
    "channelInfo":{"A":{"name":"Red","depth":2},"B1":{"name":"G1","depth":2},"B2":{"depth":2}}}})");
  const OlympusImageSize size = ReadOlympusImageSize(m_accessor, m_area);
  EXPECT_EQ(size.width, 7);
  EXPECT_EQ(size.height, 5);

  const OlympusAxes axes = ReadOlympusAxes(m_accessor, m_area);
  ASSERT_EQ(axes.size(), 2u);
  const OlympusAxis& z = axes.at(u"ZSTACK");
  EXPECT_EQ(z.start, 2);
  EXPECT_EQ(z.end, 11);
  EXPECT_EQ(z.step, 1);
  EXPECT_EQ(z.maxSize, 10);
  // The time axis runs from 0 to 4 in steps of 2, which is the three positions 0, 2 and 4.
  EXPECT_EQ(axes.at(u"TIMELAPSE").maxSize, 3);
  // X is listed by the library but has no axis information, so it must not appear in the map, not
  // even as an axis of size 0.
  EXPECT_EQ(axes.count(u"X"), 0u);

  EXPECT_EQ(ReadOlympusRoiTypes(m_accessor, m_area), (OlympusRoiTypes{u"LineROI", u"PointROI"}));

  // A answers 1 (its own image channel), B lists two, C none; B2 tells no
  // name and C's ids none at all.
  const OlympusChannels channels = ReadOlympusChannels(m_accessor, m_area);
  EXPECT_EQ(channels.enabledIds, (std::vector<std::u16string>{u"A", u"B", u"C"}));
  // There is one list for each enabled id, in the same order. C keeps an empty list so that the
  // positions still match enabledIds.
  EXPECT_EQ(channels.imageChannelIds,
            (std::vector<std::vector<std::u16string>>{{u"A"}, {u"B1", u"B2"}, {}}));
  // Names and depths are not parallel lists. B2 adds a depth but no name, so there are two names
  // against three depths, and an index into one may not be used for the other.
  EXPECT_EQ(channels.names, (std::vector<std::u16string>{u"Red", u"G1"}));
  EXPECT_EQ(channels.depths, (std::vector<std::int32_t>{2, 2, 2}));
}

TEST_F(OlympusAreaTest, PropertiesThatDoNotOpenContributeNothing) {
  Open(R"({"area":{"enabled":["A"],"axes":[]}})");
  const OlympusImageSize size = ReadOlympusImageSize(m_accessor, m_area);
  // The script has no ImageSize, and the size must then read as zero rather than hold whatever was
  // in memory.
  EXPECT_EQ(size.width, 0);
  EXPECT_EQ(size.height, 0);
  const OlympusChannels channels = ReadOlympusChannels(m_accessor, m_area);
  // The channel still counts as its own image channel although it has no channel information; only
  // its name and depth are missing.
  EXPECT_EQ(channels.imageChannelIds, (std::vector<std::vector<std::u16string>>{{u"A"}}));
  EXPECT_TRUE(channels.names.empty());
  EXPECT_TRUE(channels.depths.empty());
}

// Texts longer than the bound, or without a terminator, are cut with a
// warning; counts beyond what a buffer holds are taken at the buffer.
TEST_F(OlympusAreaTest, LongAndUnterminatedTextsAndOverlongCountsAreCut) {
  const std::string longName(300, 'L');
  // The raw string is closed and reopened around longName to put the 300 characters into the
  // script.
  Open(R"({"overfill":true,"area":{"enabled":["A","B"],
    "channelInfo":{"A":{"name":")" + longName + R"(","depth":1},"B":{"name":"x","unterminated":true,"depth":1}}}})");
  TestSupport::LogCapture log;
  const OlympusChannels channels = ReadOlympusChannels(m_accessor, m_area);
  ASSERT_EQ(channels.names.size(), 2u);
  // One unit of the buffer is kept for the terminator, so 300 characters are cut to 255.
  EXPECT_EQ(channels.names[0], std::u16string(k_olympusTextUnits - 1, u'L'));
  // For an unterminated text the fake fills the buffer with N instead of serving the scripted "x",
  // so the cut must come from the bound and not from a terminator.
  EXPECT_EQ(channels.names[1], std::u16string(k_olympusTextUnits - 1, u'N'));
  EXPECT_EQ(log.Count("An Olympus text longer than 255 characters is cut"), 2u) << log.Text();
  // "overfill" answered more than each buffer: the lists keep their length.
  EXPECT_EQ(channels.enabledIds.size(), 2u);
}

TEST_F(OlympusAreaTest, HugeCountsAreBounded) {
  Open(R"({"hugeCounts":true,"area":{"enabled":["A","B"],"channelInfo":{"A":{"depth":2}}}})");
  TestSupport::LogCapture log;
  // The number told is cut to 4096 before the ids are read, so it cannot demand a buffer for over
  // a billion entries.
  const OlympusChannels channels = ReadOlympusChannels(m_accessor, m_area);
  // The filling call answers the two ids there are.
  EXPECT_EQ(channels.enabledIds, (std::vector<std::u16string>{u"A", u"B"}));
  EXPECT_TRUE(log.Has("tells 1073741824 values; the first 4096 are read")) << log.Text();
}

TEST_F(OlympusAreaTest, ImageBodiesAndTheirFailures) {
  Open(R"({"area":{"ImageSize":[3,2],"enabled":["A"],"noImage":["N"],
    "channelInfo":{"A":{"depth":2},"E":{"depth":2},"Z":{"depth":2},"H":{"depth":2}},
    "bodies":{"E":"error","Z":"empty","H":"huge"}}})");
  // Z 1 and time 2 come back as the 1 and 2 passed to OlympusSample below, which shows that the
  // positions reached the library.
  const AxisPosition positions[] = {{Olympus::AxisZ, 1}, {Olympus::AxisTime, 2}};
  // Two by two pixels from x = 1, y = 0 in a 3 by 2 image. Leaving out column 0 shows that the
  // offset is applied.
  const Olympus::Rectangle rectangle{1, 0, 2, 2};
  {
    FrameManager image(m_accessor, m_area, u"A", positions, 2);
    ASSERT_TRUE(image.HasImage());
    const std::uint8_t* pixels = image.GetPixels(rectangle);
    ASSERT_NE(pixels, nullptr);
    // Four pixels of two bytes each.
    ASSERT_EQ(image.GetPixelsSize(), 8u);
    // Rows packed: (1, 0), (2, 0), (1, 1), (2, 1), two bytes each.
    const unsigned id = 'A';
    const int xs[] = {1, 2, 1, 2};
    const int ys[] = {0, 0, 1, 1};
    for (int i = 0; i < 4; ++i) {
      const std::uint32_t expected = FakeVendor::OlympusSample(id, 0, 1, 2, xs[i], ys[i]);
      // The low byte comes first, so pixel 3, at (2, 1), fills bytes 6 and 7.
      EXPECT_EQ(pixels[2 * i], expected & 0xFF) << i;
      EXPECT_EQ(pixels[2 * i + 1], (expected >> 8) & 0xFF) << i;
    }
  }
  EXPECT_FALSE(FrameManager(m_accessor, m_area, u"N", positions, 2).HasImage());
  // Here the image itself opens, unlike N above, and only its body is unusable: empty for Z, of a
  // huge size for H. HasImage is therefore no promise that GetPixels returns pixels.
  for (const char16_t* id : {u"Z", u"H"}) {
    FrameManager image(m_accessor, m_area, id, positions, 2);
    ASSERT_TRUE(image.HasImage());
    EXPECT_EQ(image.GetPixels(rectangle), nullptr);
  }
  FrameManager failing(m_accessor, m_area, u"E", positions, 2);
  ASSERT_TRUE(failing.HasImage());
  // Only the GetPixels call is captured, so the exact comparison shows that it prints this one
  // line and nothing else.
  testing::internal::CaptureStdout();
  const std::uint8_t* pixels = failing.GetPixels(rectangle);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "Error:GetImageBody: error code: 3\n");
  EXPECT_EQ(pixels, nullptr);
}

}  // namespace

// Rewriting the narrator's constants and loudness in a packet stream,
// against an independent model of the same rewrite
// (scripts/narration_constants.py): the bytes of the edited stream, the
// snapshots' replay offsets moved by byte position, and the snapshots'
// narrator values.
#include <cmath>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "audio/mp3utils.h"
#include "narration/narrationfile.h"
#include "narration/narrationplayer.h"
#include "recordtesthelpers.h"
#include "statesync/statebuffer.h"
#include "support/logcapture.h"
#include "support/testfiles.h"

namespace {

using RecordTest::Put;

// Eight bytes open each item built on this: the type, then the user. The parameter types fix the
// field widths, and the byte offset used in the loudness test counts on them.
std::string Head(std::uint32_t type, std::int32_t user) {
  std::string item;
  Put(item, type);
  Put(item, user);
  return item;
}
// Packs the address behind a four-byte length with no terminator. This is the item here whose size
// can change in an edit, so it is what makes record lengths and later offsets move.
std::string Url(std::int32_t user, const std::string& url) {
  std::string item = Head(525, user);
  Put(item, static_cast<std::int32_t>(url.size()));
  return item + url;
}
// The version takes a single byte, so this item is 9 bytes long while the colour and loudness
// items are 12.
std::string Version(std::int32_t user, std::uint8_t version) {
  std::string item = Head(253, user);
  Put(item, version);
  return item;
}
std::string Colour(std::int32_t user, std::uint32_t colour) {
  std::string item = Head(218, user);
  Put(item, colour);
  return item;
}
std::string Mean(std::int32_t user, std::int32_t value) {
  std::string item = Head(254, user);
  Put(item, value);
  return item;
}
// 28 bytes: the 8-byte head, a double, the payload length 8 and eight filler bytes. An edit has to
// step over the payload by that length to reach the items behind it.
std::string Voice(std::int32_t user) {
  std::string item = Head(400, user);
  Put(item, 0.5);
  Put(item, std::uint32_t{8});
  return item + std::string(8, '\x11');
}
std::string Record(double time, const std::string& packet) { return RecordTest::RecordBytes(time, packet); }

// Records and where each starts.
struct Stream {
  std::string bytes;
  std::vector<std::uint64_t> starts;
  void Add(double time, const std::string& packet) {
    // The offset is taken before the append, so it is the record's first byte, its time stamp, and
    // not the start of its packet.
    starts.push_back(bytes.size());
    bytes += Record(time, packet);
  }
};

// User 0 is the narrator; items of users 1, 2 and 3 are mixed in to show that they survive an
// edit. The narrator's address occurs twice, in records 0 and 3, so offsets behind record 3 move
// by two differences. The records start at bytes 0, 74, 155, 219 and 272, and the stream ends at
// 308.
Stream NarratorStream() {
  Stream s;
  s.Add(0.0, Url(0, "https://avatars.example/a.glb") + Version(0, 3) + Colour(0, 0xff0000u));
  s.Add(0.3, Colour(2, 0x00ff00u) + Mean(0, 17) + Url(1, "https://avatars.example/other.glb"));
  s.Add(0.55, Voice(0) + Mean(1, 4) + Mean(0, 9));
  s.Add(0.95, Url(0, "b") + Voice(3));
  s.Add(1.5, Mean(0, 5) + Colour(0, 7u));
  return s;
}

// Writes the offsets as the model script prints them, separated by single spaces; the line end is
// added where the two are compared.
std::string Join(const std::vector<std::uint64_t>& values) {
  std::string text;
  for (std::uint64_t v : values) text += (text.empty() ? "" : " ") + std::to_string(v);
  return text;
}

class NarrationConstantsTest : public ::testing::Test {
 protected:
  std::filesystem::path Save(const std::string& name, const std::string& bytes) {
    const std::filesystem::path path = m_dir / name;
    TestSupport::WriteFileBytes(path, bytes);
    return path;
  }
  TestSupport::TempDir m_dir;
};

TEST_F(NarrationConstantsTest, EditsMatchTheModelAndMoveOffsetsByBytePosition) {
  // One combination of edits. The address is passed even when avatar is false, as in the colour
  // case, where it must have no effect on the stream or the snapshots.
  struct Case {
    const char* what;
    bool avatar, color;
    std::string url;
  };
  const std::string longer = std::string("https://avatars.example/a.glb") + "12345";
  // Replacing both narrator addresses (29 bytes and 1 byte) moves the offsets differently in each
  // case. With 34 bytes, records 1 and 3 move by 5, record 4 and the end by 5 + 33 = 38. With "x"
  // all four move by -28. With the equally long address only record 4 and the end move, by 28,
  // because the second address grows from 1 to 29.
  const Case cases[] = {
      {"colour only", false, true, longer},
      {"an address 5 bytes longer", true, false, longer},
      {"a shorter address and the colour", true, true, "x"},
      {"an equally long address", true, false, "https://avatars.example/z.glb"},
  };
  const Stream stream = NarratorStream();
  const std::filesystem::path in = Save("in.bin", stream.bytes);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    NarrationFile file;
    file.header.formatVersion = 5;
    file.narration.recording = RecordTest::MemoryOf(stream.bytes);
    // Snapshots at the starts of records 1, 3 and 4 and at the end.
    const std::vector<std::uint64_t> offsets{stream.starts[1], stream.starts[3], stream.starts[4],
                                             stream.bytes.size()};
    // Keys 1, 2, 3 and 4 keep the entries distinct and in the order of their offsets, so that
    // walking the index later yields the offsets in the order the model was given them.
    double key = 0.0;
    for (std::uint64_t offset : offsets) {
      NarrationFile::NarrationIndexEntry entry;
      entry.fileOffset = offset;
      file.narrationIndex.emplace(key += 1.0, std::move(entry));
    }
    ASSERT_TRUE(NarrationPlayer::EditFileConstants(file, c.avatar, c.color, c.url, 9, 0x123456));
    int status = 0;
    const std::filesystem::path expected = m_dir / "expected.bin";
    const std::string moved = RecordTest::RunOracle(
        "narration_constants.py", "edit " + TestSupport::ShellQuote(in.string()) + " " +
                                      TestSupport::ShellQuote(expected.string()) + " " + (c.avatar ? "1 " : "0 ") +
                                      (c.color ? "1 " : "0 ") + TestSupport::ShellQuote(c.url) + " 9 " +
                                      std::to_string(0x123456) + " " + std::to_string(offsets[0]) + "," +
                                      std::to_string(offsets[1]) + "," + std::to_string(offsets[2]) + "," +
                                      std::to_string(offsets[3]),
        &status);
    // Checked before the expected file is read: the name is the same for all cases, so after a
    // failed run the file could still hold the previous case's bytes.
    ASSERT_EQ(status, 0) << moved;
    EXPECT_EQ(RecordTest::Hex(RecordTest::Content(file.narration.recording)),
              RecordTest::Hex(TestSupport::ReadFileBytes(expected)));
    std::vector<std::uint64_t> got;
    for (const auto& [time, entry] : file.narrationIndex) got.push_back(entry.fileOffset);
    EXPECT_EQ(Join(got) + "\n", moved);
    if (!c.avatar) {
      EXPECT_EQ(got, offsets) << "a colour keeps every offset";
    }
    // A default entry supplies the values the snapshots had before the edit. What was not
    // selected, and what belongs to other users, must still equal it.
    const NarrationFile::NarrationIndexEntry fresh;
    std::vector<std::string> freshUrls;
    fresh.state.GetStateBuffer().Get(StateSync::StateBuffer::k_userAvatarURLsSection, freshUrls);
    // Both the narrator's slot 0 and another user's slot 1 are indexed below, so a shorter list
    // has to stop the test here.
    ASSERT_GE(freshUrls.size(), 2u);
    for (const auto& [time, entry] : file.narrationIndex) {
      EXPECT_EQ(entry.state.GetUserColors(0), c.color ? 0x123456u : fresh.state.GetUserColors(0));
      EXPECT_EQ(entry.state.GetUserAvatarVersions(0), c.avatar ? 9 : fresh.state.GetUserAvatarVersions(0));
      std::vector<std::string> urls;
      entry.state.GetStateBuffer().Get(StateSync::StateBuffer::k_userAvatarURLsSection, urls);
      ASSERT_EQ(urls.size(), freshUrls.size());
      EXPECT_EQ(urls[0], c.avatar ? c.url : freshUrls[0]);
      EXPECT_EQ(urls[1], freshUrls[1]) << "other users' values stay";
      EXPECT_EQ(entry.state.GetUserColors(2), fresh.state.GetUserColors(2)) << "other users' values stay";
    }
  }
}

TEST_F(NarrationConstantsTest, StreamsThatCannotBeEditedChangeNothing) {
  TestSupport::LogCapture log;
  NarrationFile none;
  none.narration.recording = VF::FileHandle();
  EXPECT_FALSE(NarrationPlayer::EditFileConstants(none, true, true, "u", 1, 2));
  EXPECT_TRUE(log.Has("Invalid narration file")) << log.Text();

  // A record whose length runs past the stream: refused whole, the stream
  // and offsets kept.
  Stream cut = NarratorStream();
  // Dropping 3 of 308 bytes leaves the last record announcing 24 packet bytes with 21 present. The
  // four records before it are intact, so an edit done in place would already have changed them
  // when the error is found.
  const std::string bytes = cut.bytes.substr(0, cut.bytes.size() - 3);
  NarrationFile file;
  file.narration.recording = RecordTest::MemoryOf(bytes);
  NarrationFile::NarrationIndexEntry entry;
  entry.fileOffset = cut.starts[4];
  file.narrationIndex.emplace(1.0, std::move(entry));
  // The new address differs in length from both old ones, so a partly applied edit would show in
  // the stream and in the snapshot's offset alike.
  EXPECT_THROW(NarrationPlayer::EditFileConstants(file, true, true, "longer address", 1, 2), std::runtime_error);
  EXPECT_EQ(RecordTest::Content(file.narration.recording), bytes);
  EXPECT_EQ(file.narrationIndex.begin()->second.fileOffset, cut.starts[4]);

  // An item type without a processor: the rest of its record is kept as
  // it was, the next record is still edited.
  Stream unknown;
  // The unknown item carries no length of its own, so nothing tells where the next item begins.
  // The colour before it becomes 99, the one behind it stays 2, and the record's length leads on
  // to the second record.
  unknown.Add(0.0, Colour(0, 1u) + Head(0xfffe, 0) + Colour(0, 2u));
  unknown.Add(1.0, Colour(0, 3u));
  NarrationFile strange;
  strange.narration.recording = RecordTest::MemoryOf(unknown.bytes);
  ASSERT_TRUE(NarrationPlayer::EditFileConstants(strange, false, true, "", 0, 99));
  Stream edited;
  edited.Add(0.0, Colour(0, 99u) + Head(0xfffe, 0) + Colour(0, 2u));
  edited.Add(1.0, Colour(0, 99u));
  EXPECT_EQ(RecordTest::Hex(RecordTest::Content(strange.narration.recording)), RecordTest::Hex(edited.bytes));
  EXPECT_TRUE(log.Has("has no processor")) << log.Text();
}

// 1 s of 16-bit mono at 12 kHz whose loudness rises through the second.
std::string RampWav() {
  std::string samples;
  // The amplitude is twice the sample index and stays below 24000, within 16 bits. At 300 Hz a
  // period is 40 samples, short against the rise, so each stretch of the file has its own
  // loudness.
  for (std::uint32_t i = 0; i < 12000; ++i)
    Put(samples, static_cast<std::int16_t>(2.0 * i * std::sin(2.0 * M_PI * 300.0 * i / 12000)));
  return RecordTest::WavBytes(samples, 12000);
}

TEST_F(NarrationConstantsTest, LoudnessItemsFollowTheAudioFileAndAreZeroAfterItsEnd) {
  const std::filesystem::path wav = Save("ramp.wav", RampWav());
  const auto [duration, values] = MP3Utils::GetAudioMagnitudes(wav.string(), 1354);
  ASSERT_GT(duration, 0.5f);
  ASSERT_GE(values.size(), 8u);
  const Stream stream = NarratorStream();  // the last record (1.5 s) lies after the file's end
  VF::FileHandle handle = RecordTest::Growable();
  handle.Write(stream.bytes.data(), stream.bytes.size());
  // The handle is left in the middle, at record 2. The loudness item of record 1 lies before this
  // position and must be rewritten too, so the update cannot simply start where the handle stands.
  handle.Seek(stream.starts[2]);
  NarrationPlayer::UpdateAudioMeans(handle, wav.string());
  EXPECT_EQ(handle.Tell(), stream.starts[2]) << "the position is kept";
  std::string list;
  for (std::uint16_t v : values) list += std::to_string(v) + ",";
  char rate[64];
  // Seventeen significant digits carry a double through text unchanged. A rounded rate could make
  // the model pick a neighbouring value when time times rate lies close to a whole number.
  std::snprintf(rate, sizeof rate, "%.17g", static_cast<double>(values.size()) / duration);
  const std::filesystem::path in = Save("in.bin", stream.bytes), expected = m_dir / "expected.bin";
  int status = 0;
  const std::string output = RecordTest::RunOracle(
      "narration_constants.py", "means " + TestSupport::ShellQuote(in.string()) + " " +
                                    TestSupport::ShellQuote(expected.string()) + " " + rate + " " + list,
      &status);
  ASSERT_EQ(status, 0) << output;
  const std::string got = RecordTest::Content(handle);
  // A loudness value is replaced by another of four bytes, so no record may grow or shrink.
  EXPECT_EQ(got.size(), stream.bytes.size());
  EXPECT_EQ(RecordTest::Hex(got), RecordTest::Hex(TestSupport::ReadFileBytes(expected)));
  // The values are the file's, not zeros everywhere.
  std::int32_t first = 0;
  // Within record 1, 12 bytes of time and length, the 12-byte colour item of user 2 and the 8-byte
  // head come before the narrator's loudness. The record is stamped 0.3 s, which gives the index
  // in the next check.
  std::memcpy(&first, got.data() + stream.starts[1] + 12 + 12 + 8, 4);
  EXPECT_EQ(first, values[static_cast<std::size_t>(std::floor(values.size() / duration * 0.3))]);
  EXPECT_NE(first, 0);
}

}  // namespace

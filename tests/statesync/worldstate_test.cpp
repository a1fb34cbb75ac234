// The room's shared world state against an independent model of its
// tables: the reset content, the sections' encodings and moves, the
// serialised state buffer with its refusals, the stored form over every
// layout version, and which copies share their storage.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <limits>
#include <map>
#include <stdexcept>
#include <string>
#include <vector>

#include "statesync/globalstate.h"
#include "statesync/statebuffer.h"
#include "statesync/worldstate.h"
#include "support/logcapture.h"
#include "worldstatemodel.h"

namespace {

using StateSync::StateBuffer;
using StateSync::WorldState;
using namespace WorldStateModel;

// The value's eight bytes as they lie in memory, which on a little-endian host is the order of the
// stored counts, starts and lengths. The tests use it to overwrite such a field in place.
std::string U64(std::uint64_t value) { return std::string(reinterpret_cast<const char*>(&value), 8); }

// ---- Reset -----------------------------------------------------------------

TEST(WorldStateReset, EqualsTheModelsResetBlockAudioTableAndSections) {
  const Json::Value model = Ask("reset");
  WorldState world;
  EXPECT_EQ(world.GetGlobalStateBytes(), nullptr) << "a new world state has no block before its reset";
  world.Reset();
  ASSERT_EQ(world.GetGlobalStateFile().GetSize(), 8210u);
  const std::string block = GlobalBytes(world);
  const std::string expected = Bytes(model["block"]);
  // Asserted before the loop, which would otherwise read expected past its end. Comparing byte by
  // byte then names the first offset that differs.
  ASSERT_EQ(block.size(), expected.size());
  for (std::size_t i = 0; i < block.size(); ++i) {
    ASSERT_EQ(static_cast<int>(static_cast<unsigned char>(block[i])),
              static_cast<int>(static_cast<unsigned char>(expected[i])))
        << "global block byte " << i;
  }
  EXPECT_EQ(world.GetLayoutVersion(), 31);
  const VF::FileHandle& audio = world.GetAudioTable();
  ASSERT_EQ(audio.GetSize(), model["audioBytes"].asUInt64());
  EXPECT_EQ(std::string(audio.GetPointerConst(), audio.GetSize()), std::string(87044, '\0'));
  EXPECT_EQ(world.GetSupplementalImageName(), "");
  EXPECT_EQ(world.GetSupplementalImage().GetSize(), 0u);
  EXPECT_FALSE(world.GetReceivedUpdate());
  EXPECT_EQ(Starts(world.GetStateBuffer()), Starts(model["starts"]));
  EXPECT_EQ(Hex(Content(world.GetStateBuffer())), model["content"].asString());
}

// The accessors read and write the block's bytes at the table's offsets.
TEST(WorldStateReset, AccessorsWriteTheirFieldsBytesOnly) {
  WorldState world;
  world.Reset();
  const std::string before = GlobalBytes(world);
  world.SetHeadTransform(31, glm::mat4(2.0f));
  world.SetHardwareType(3, 9);
  world.SetIsPassthroughModeEnabled(true);
  world.SetPartyMode(0.5);
  // Slots run from 0 to 31. Any byte this call or the next one wrote would turn up in changed and
  // break the comparison.
  world.SetHeadTransform(32, glm::mat4(3.0f));  // outside the table: nothing
  world.SetHardwareType(-1, 1);
  const std::string after = GlobalBytes(world);
  std::vector<std::size_t> changed;
  for (std::size_t i = 0; i < after.size(); ++i)
    if (before[i] != after[i]) changed.push_back(i);
  // Only the non-zero bytes of a new value are expected to differ, because these fields are zero
  // after the reset. 2.0f is 00 00 00 40 in little-endian memory, so one byte changes per diagonal
  // element.
  const float two = 2.0f;
  std::vector<std::size_t> expected;
  for (int d = 0; d < 4; ++d) {
    for (int b = 0; b < 4; ++b) {
      // Matrices of 64 bytes start at 296, and diagonal floats lie 20 bytes apart (a column of
      // four floats and one more). For slot 31 that is 296 + 1984 = 2280, so the top bytes are at
      // 2283, 2303, 2323 and 2343.
      if ((reinterpret_cast<const char*>(&two))[b] != 0) expected.push_back(296 + 31 * 64 + d * 20 + b);
    }
  }
  const double half = 0.5;
  // 0.5 as a double has only its two top bytes set, E0 and 3F, so offsets 7413 and 7414 are
  // expected.
  for (int b = 0; b < 8; ++b)
    if ((reinterpret_cast<const char*>(&half))[b] != 0) expected.push_back(7407 + static_cast<std::size_t>(b));
  // Hardware types take one byte per user, so slot 3 is at 8175. The passthrough flag after it is
  // the last byte of the 8210-byte block.
  expected.push_back(8172 + 3);
  expected.push_back(8209);
  // changed was gathered in rising order, and the vectors are compared element by element.
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(changed, expected);
  EXPECT_EQ(world.GetHeadTransform(31), glm::mat4(2.0f));
  // A read outside the table gives a zero matrix, not the 3.0 that was offered for slot 32.
  EXPECT_EQ(world.GetHeadTransform(32), glm::mat4(0.0f));
  EXPECT_EQ(world.GetHardwareType(3), 9);
  EXPECT_DOUBLE_EQ(world.GetPartyMode(), 0.5);
}

// ---- Set and Get -------------------------------------------------------------

TEST(StateBufferSetGet, EveryValueTypeEncodesAsTheModelSays) {
  const Json::Value rows = Ask("types", [] {
    Json::Value r;
    r["seed"] = 7;
    return r;
  }())["cases"];
  // Without this a model that answered with fewer rows would let the loop pass while testing less.
  ASSERT_EQ(rows.size(), 19u) << "one row per value type of the section table";
  for (const Json::Value& row : rows) {
    const int section = row["section"].asInt();
    SCOPED_TRACE(row["kind"].asString() + " in section " + std::to_string(section));
    // A new buffer for each row, so the starts and content show the effect of this one value on
    // the built layout.
    StateBuffer buffer;
    ASSERT_TRUE(SetTyped(buffer, section, Bytes(row["value"])));
    const std::optional<std::string> bytes = buffer.Bytes(section);
    ASSERT_TRUE(bytes.has_value());
    EXPECT_EQ(bytes->size(), row["size"].asUInt64());
    EXPECT_EQ(Hex(*bytes), row["value"].asString());
    EXPECT_EQ(Starts(buffer), Starts(row["starts"]));
    EXPECT_EQ(Hex(Content(buffer)), row["content"].asString());
  }
}

TEST(StateBufferSetGet, ASectionOfAnotherSizeMovesOnlyTheSectionsBehindIt) {
  StateBuffer buffer;
  const StateBuffer built;
  // auto makes a copy here, so the baseline stays put while the buffer's own starts move.
  const auto startsBefore = buffer.GetStarts();
  std::vector<std::string> others;
  // The bytes of the built sections, kept to show that a move carries them along unchanged.
  for (int s = 0; s < StateBuffer::k_sectionCount; ++s) others.push_back(*buffer.Bytes(s));

  struct Case {
    const char* what;
    int section;
    std::string value;
  };
  // Longer by far (the storage grows while the tail moves), then shorter,
  // then back to the built size.
  const Case cases[] = {{"section 0 longer", 0, std::string(1 << 20, 'p')},
                        {"section 0 shorter", 0, "ab"},
                        {"section 0 as built", 0, ""},
                        {"section 29 longer", 29, std::string(300, 'm')},
                        {"section 29 as built", 29, ""}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_TRUE(buffer.Set(c.section, c.value));
    // A string is stored as a 4-byte length and its characters, and an empty one, as built, takes
    // 4 bytes. The delta is therefore measured from the built layout, not from the case before:
    // "ab" gives 6 - 4 = 2 although the section held a megabyte just then. It is signed so that it
    // can be added to the starts as a difference.
    const std::int64_t delta = static_cast<std::int64_t>(4 + c.value.size()) - 4;
    for (int s = 0; s < StateBuffer::k_sectionCount; ++s) {
      const auto i = static_cast<std::size_t>(s);
      // The written section keeps its own start; only those behind it shift. For section 29 that
      // leaves section 30 alone, moved by 300.
      const std::int64_t expected = static_cast<std::int64_t>(startsBefore[i]) + (s > c.section ? delta : 0);
      EXPECT_EQ(static_cast<std::int64_t>(buffer.GetStarts()[i]), expected) << "start of " << s;
      std::string read;
      // The written section is read through its type, which also checks the length prefix. The
      // others are compared as raw bytes, so their types do not matter.
      if (s == c.section) {
        EXPECT_TRUE(buffer.Get(s, read));
        EXPECT_EQ(read, c.value);
      } else {
        EXPECT_EQ(*buffer.Bytes(s), others[i]) << "section " << s;
      }
    }
    // The whole content grows by the same delta; a larger difference would mean that stale bytes
    // were left behind the tail.
    EXPECT_EQ(buffer.GetContent().GetSize(), built.GetContent().GetSize() + static_cast<std::size_t>(delta));
  }
  // Both sections are back at their built value, so no trace of the moves may remain.
  EXPECT_EQ(Content(buffer), Content(built));
}

// Section 30 has nothing behind it, so a new size changes only the length of the content. The
// sharing test further down relies on this.
TEST(StateBufferSetGet, TheLastSectionMovesNoStart) {
  StateBuffer buffer;
  const auto starts = buffer.GetStarts();
  const std::vector<std::pair<std::uint16_t, std::uint32_t>> texels = {{1, 2}, {3, 4}, {65535, 0xFFFFFFFFu}};
  ASSERT_TRUE(buffer.Set(StateBuffer::k_maskIdTexelPairsSection, texels));
  EXPECT_EQ(buffer.GetStarts(), starts);
  std::vector<std::pair<std::uint16_t, std::uint32_t>> read;
  ASSERT_TRUE(buffer.Get(StateBuffer::k_maskIdTexelPairsSection, read));
  EXPECT_EQ(read, texels);
  // A 4-byte count and three packed pairs of 2 + 4 bytes make 22 bytes. In memory such a pair
  // usually takes 8 with its padding, so copying the vector's storage as it is would give another
  // size.
  EXPECT_EQ(buffer.GetContent().GetSize(), starts[30] + 4 + 3 * 6);
  // An empty list shrinks the section to its count of zero, which is what a built buffer holds.
  ASSERT_TRUE(buffer.Set(StateBuffer::k_maskIdTexelPairsSection, decltype(texels)()));
  EXPECT_EQ(Content(buffer), Content(StateBuffer()));
}

TEST(StateBufferSetGet, ASectionOutsideTheTableIsRefused) {
  StateBuffer buffer;
  const std::string content = Content(buffer);
  // 31 is the first index past the table; the negative ones would become huge if they were
  // converted to an unsigned index before the range check.
  for (const int section : {-1, 31, 1000, std::numeric_limits<int>::min()}) {
    SCOPED_TRACE(section);
    EXPECT_FALSE(buffer.Set(section, std::string("x")));
    EXPECT_FALSE(buffer.SetBytes(section, "abcd"));
    // A refused Get returns false and must not write to the caller's value, hence the marker text.
    std::string value = "untouched";
    EXPECT_FALSE(buffer.Get(section, value));
    EXPECT_EQ(value, "untouched");
    EXPECT_FALSE(buffer.Bytes(section).has_value());
  }
  EXPECT_EQ(Content(buffer), content);
}

// A section whose bytes do not decode throws the primitive's error within
// its own extent, and leaves the value as it was.
TEST(StateBufferSetGet, AValueIsDecodedWithinItsSectionOnly) {
  StateBuffer buffer;
  std::string length(4, '\0');
  length[0] = 8;  // a string of 8 bytes with 2 in the section, the next section's bytes behind
  // SetBytes stores the bytes without decoding them, which is how a section that contradicts
  // itself gets in. The error appears only on Get.
  ASSERT_TRUE(buffer.SetBytes(StateBuffer::k_openedProjectSection, length + "ab"));
  std::string value = "kept";
  // The prefix asks for 8 bytes and the section has 2 left. The sections behind hold enough bytes
  // to satisfy a read that was not stopped at the section's end, so the throw shows that the limit
  // is kept.
  EXPECT_THROW(buffer.Get(StateBuffer::k_openedProjectSection, value), std::runtime_error);
  EXPECT_EQ(value, "kept");
}

// Sets of different sizes follow one another in a single buffer, so a start that drifts in one
// move spoils the ones after it.
TEST(StateBufferSetGet, TwoThousandSeededSetsKeepEverySectionAsTheModels) {
  Json::Value request(Json::objectValue);
  request["seed"] = 2027;
  request["count"] = 2000;
  const Json::Value model = Ask("sequence", request);
  StateBuffer buffer;
  for (const Json::Value& op : model["ops"]) {
    ASSERT_TRUE(SetTyped(buffer, op["section"].asInt(), Bytes(op["value"]))) << op["section"].asInt();
  }
  // The sections are compared once, after the last set. Going through them singly before the
  // content names the section that went wrong, which one long hex string would not.
  for (int s = 0; s < StateBuffer::k_sectionCount; ++s) {
    const std::optional<std::string> bytes = buffer.Bytes(s);
    ASSERT_TRUE(bytes.has_value()) << s;
    EXPECT_EQ(Hex(*bytes), model["values"][s].asString()) << "section " << s;
  }
  EXPECT_EQ(Starts(buffer), Starts(model["starts"]));
  EXPECT_EQ(Hex(Content(buffer)), model["content"].asString());
}

// ---- The serialised buffer ---------------------------------------------------

TEST(StateBufferSerialised, AnOlderLayoutReadsWithItsLaterSectionsAbsent) {
  // A buffer with a smaller count is accepted: 20 means that sections 0 to 19 are stored and 20 to
  // 30 are absent.
  Json::Value request(Json::objectValue);
  request["count"] = 20;
  request["sets"]["0"] = Hex(std::string("\x03\0\0\0abc", 7));
  // The last section of the older layout runs to the end of the content.
  request["sets"]["19"] = Hex(std::string("\x01\0\0\0", 4) + std::string("\0\0\0\x3f\0\0\x80\x3e", 8));
  const Json::Value model = Ask("buffer", request);
  StateBuffer buffer;
  VF::FileHandle stream = MemoryOf(Bytes(model["bytes"]));
  // ReadFrom reports a refusal as text; the empty string means the buffer was read.
  ASSERT_EQ(buffer.ReadFrom(stream), "");
  EXPECT_EQ(stream.Tell(), stream.GetSize());
  std::string name;
  ASSERT_TRUE(buffer.Get(0, name));
  EXPECT_EQ(name, "abc");
  for (int s = 0; s < StateBuffer::k_sectionCount; ++s) EXPECT_EQ(buffer.IsPresent(s), s < 20) << s;
  std::vector<std::pair<float, float>> opacity;
  ASSERT_TRUE(buffer.Get(StateBuffer::k_transferFunctionOpacitySection, opacity));
  // The twelve bytes set above are a count of 1 and the floats 00 00 00 3f and 00 00 80 3e, that
  // is 0.5 and 0.25.
  EXPECT_EQ(opacity, (std::vector<std::pair<float, float>>{{0.5f, 0.25f}}));
  std::map<int, OnionTrackingManager::OnionPointSeries> series;
  // An entry placed beforehand shows that Get on an absent section returns false and neither
  // clears nor fills the caller's map.
  series[4].m_color = glm::ivec3(1, 2, 3);
  EXPECT_FALSE(buffer.Get(StateBuffer::k_multiTrackingSeriesSection, series));
  ASSERT_EQ(series.size(), 1u);
  EXPECT_EQ(series[4].m_color, glm::ivec3(1, 2, 3));

  // Setting a section the layout lacked keeps the last one it had; the
  // sections between read as built.
  const std::vector<std::string> urls(32, "glb");
  ASSERT_TRUE(buffer.Set(StateBuffer::k_userAvatarURLsSection, urls));
  // Cleared so that the values of the earlier read cannot satisfy the comparison.
  opacity.clear();
  ASSERT_TRUE(buffer.Get(StateBuffer::k_transferFunctionOpacitySection, opacity));
  EXPECT_EQ(opacity, (std::vector<std::pair<float, float>>{{0.5f, 0.25f}}));
  std::vector<std::string> read;
  ASSERT_TRUE(buffer.Get(StateBuffer::k_userAvatarURLsSection, read));
  EXPECT_EQ(read, urls);
  const StateBuffer built;
  for (int s = 20; s < StateBuffer::k_sectionCount; ++s) {
    // Optionals are compared here, so besides equal bytes this requires that the filled-in
    // sections are now present.
    if (s != StateBuffer::k_userAvatarURLsSection) EXPECT_EQ(buffer.Bytes(s), built.Bytes(s)) << s;
  }
}

TEST(StateBufferSerialised, ARoundTripIsByteIdentical) {
  Json::Value request(Json::objectValue);
  request["sets"]["22"] = Hex(U64(0).substr(0, 4) + std::string("\x02\0\0\0\x01\0\0\0\x01\0\0\0", 12) +
                                                  "wxyz");
  // One pair, {5, 6}: the count in 4 bytes, the first number in 2 and the second in 4.
  request["sets"]["30"] = Hex(std::string("\x01\0\0\0\x05\0\x06\0\0\0", 10));
  const Json::Value model = Ask("buffer", request);
  const std::string written = Bytes(model["bytes"]);
  StateBuffer buffer;
  ASSERT_EQ(buffer.ReadFrom(MemoryOf(written)), "");
  VF::FileHandle out(new VF::MemoryFileAppenable(), VF::Path());
  // The write must give back the model's bytes, count, starts and content length included, and not
  // just content that decodes alike.
  VFSerialisation::Write(out, buffer);
  EXPECT_EQ(Hex(std::string(out.GetPointerConst(), out.GetSize())),
            Hex(written));
  // A buffer written by the engine reads back alike.
  StateBuffer again;
  // Here the engine's writer and reader are tested against each other, without the model, on a
  // section of two default labels.
  again.Set(StateBuffer::k_labelsSection, std::vector<LabelManager::PlacedLabelInfo>(2));
  VF::FileHandle twice(new VF::MemoryFileAppenable(), VF::Path());
  VFSerialisation::Write(twice, again);
  // The write left the position at the end, where a read would find nothing.
  twice.Seek(0);
  StateBuffer read;
  VFSerialisation::Read(twice, read);
  EXPECT_EQ(Content(read), Content(again));
  EXPECT_EQ(read.GetStarts(), again.GetStarts());
}

// A newer layout is treated differently from damage: this Read logs an error and returns, whereas
// a damaged buffer makes it throw. Callers that need to know can use ReadFrom, which returns the
// reason.
TEST(StateBufferSerialised, ANewerLayoutIsRefusedWithItsMessageAndTheBufferKeepsItsContent) {
  Json::Value request(Json::objectValue);
  request["count"] = 31;
  std::string bytes = Bytes(Ask("buffer", request)["bytes"]);
  // Only the count is changed, from 31 to 32; the rest remains a valid layout of 31, so the count
  // alone must cause the refusal.
  bytes.replace(0, 8, U64(32));
  StateBuffer buffer;
  // Content unlike a built buffer's, so that a reset during the refusal would be noticed too.
  buffer.Set(StateBuffer::k_selectedMeshSection, std::string("kept mesh"));
  const std::string content = Content(buffer);
  const auto starts = buffer.GetStarts();
  TestSupport::LogCapture log;
  VF::FileHandle stream = MemoryOf(bytes);
  VFSerialisation::Read(stream, buffer);  // logged, not thrown
  EXPECT_EQ(stream.Tell(), 8u) << "the stream stays after the count";
  EXPECT_EQ(Content(buffer), content);
  EXPECT_EQ(buffer.GetStarts(), starts);
  const std::string text = log.Text();
  EXPECT_NE(text.find("E: Cannot read this WorldState, which is from a newer version of Voxmira"), std::string::npos)
      << text;
  // The logged record has to carry exactly this file and line text.
  EXPECT_NE(text.find("File:statesync/worldstate.h\nline:677\n"), std::string::npos) << text;
}

// Outside input: each damage is refused with its reason before the content
// changes.
TEST(StateBufferSerialised, DamagedBuffersAreRefusedWithTheirReasonAndLeaveTheContent) {
  Json::Value request(Json::objectValue);
  const std::string good = Bytes(Ask("buffer", request)["bytes"]);
  // Returns a copy of the good buffer with one 8-byte field overwritten, so each case has a single
  // fault.
  auto with = [&](std::size_t at, std::uint64_t value) {
    std::string bytes = good;
    bytes.replace(at, 8, U64(value));
    return bytes;
  };
  // The count takes 8 bytes and the 31 starts 8 each, so the content length is at 256 and the
  // content begins at 264. Section i's start is at 8 + 8i.
  const std::size_t lengthAt = 8 + 31 * 8;
  struct Case {
    const char* what;
    std::string bytes;
    const char* reason;
  };
  // The last case is the boundary: what follows the length field is good.size() - 264 bytes, and
  // the length claims one more. The expected reasons are fragments, since the messages also carry
  // numbers.
  const Case cases[] = {
      {"no sections", with(0, 0), "has no sections"},
      {"starts that decrease", with(8 + 5 * 8, 1), "section 5 of the state buffer starts at 1, before section 4"},
      {"a start beyond the content", with(8 + 30 * 8, 1u << 20), "beyond its content"},
      {"a content beyond the stream", with(lengthAt, 1ull << 40), "runs past the end of the stream"},
      {"a content one byte beyond the stream", with(lengthAt, good.size() - lengthAt - 8 + 1), "runs past the end"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    StateBuffer buffer;
    // Names in the buffer make its content differ from the built one, so a refusal that emptied it
    // would fail below.
    buffer.Set(StateBuffer::k_userNamesSection, std::vector<std::string>(32, "name"));
    const std::string content = Content(buffer);
    const std::string reason = buffer.ReadFrom(MemoryOf(c.bytes));
    EXPECT_NE(reason.find(c.reason), std::string::npos) << reason;
    EXPECT_EQ(reason.find('\n'), std::string::npos);
    EXPECT_EQ(Content(buffer), content);
    // A fresh stream, so that the second way in also starts at the count. Read must throw the
    // reason that ReadFrom returned.
    VF::FileHandle stream = MemoryOf(c.bytes);
    try {
      VFSerialisation::Read(stream, buffer);
      // Reached only if nothing was thrown; without it the case would pass silently.
      ADD_FAILURE() << "read";
    } catch (const std::runtime_error& error) {
      EXPECT_NE(std::string(error.what()).find(c.reason), std::string::npos) << error.what();
    }
    EXPECT_EQ(Content(buffer), content);
  }
}

// ---- The stored form -----------------------------------------------------------

TEST(WorldStateStoredForm, EveryLayoutVersionReadsAndWritesAsTheModel) {
  // Each version has a stored form of its own, and the reader has to accept them all from 1 to 31.
  for (int version = 1; version <= 31; ++version) {
    SCOPED_TRACE("layout version " + std::to_string(version));
    Json::Value request;
    request["version"] = version;
    const Json::Value model = Ask("stored", request);
    const std::string form = Bytes(model["form"]);
    WorldState world;
    world.Reset();
    world.SetSkyboxID(5);  // the reader resets first
    VF::FileHandle stream = MemoryOf(form);
    world.Read(stream);
    // Ending exactly at the form's size shows that neither too few nor too many fields were read
    // for this version.
    EXPECT_EQ(stream.Tell(), form.size());
    EXPECT_EQ(Hex(GlobalBytes(world)), model["block"].asString());
    // The version that was read is kept and not raised to 31; the write below depends on it to
    // produce the same form again.
    EXPECT_EQ(world.GetLayoutVersion(), version);
    EXPECT_FALSE(world.GetUseHighestTagOpacity());
    EXPECT_EQ(Starts(world.GetStateBuffer()), Starts(model["starts"]));
    EXPECT_EQ(Hex(Content(world.GetStateBuffer())), model["content"].asString());
    EXPECT_EQ(Hex(world.GetSupplementalImageName()), model["imageName"].asString());
    const VF::FileHandle& image = world.GetSupplementalImage();
    EXPECT_EQ(Hex(std::string(image.GetPointerConst(), image.GetSize())),
              model["image"].asString());
    // UseHighestTagOpacity never travels; an image travels only from 31.
    world.SetUseHighestTagOpacity(true);
    // The image is set on the older versions so that the comparison below fails if it is written
    // there.
    if (version <= 30) world.SetSupplementalImage("not stored.png", MemoryOf("png"));
    EXPECT_EQ(Hex(Written(world)), model["form"].asString());
  }
}

TEST(WorldStateStoredForm, AFormThatCannotBeReadLeavesTheResetState) {
  Json::Value request(Json::objectValue);
  request["version"] = 31;
  const Json::Value model = Ask("stored", request);
  const std::string form = Bytes(model["form"]);
  WorldState fresh;
  fresh.Reset();
  // The buffer's count follows the block's stored fields.
  const std::size_t countAt = form.size() - Bytes(model["content"]).size() - 8 - 31 * 8 - 8 - 4 -
                              Bytes(model["imageName"]).size() - 8 - Bytes(model["image"]).size();
  // The offset was found by going back from the end: image, its 8-byte length, name, its 4-byte
  // length, content, its 8-byte length, 31 starts, count. Finding 31 there proves the sum;
  // otherwise the cases below would damage some other field.
  ASSERT_EQ(form.substr(countAt, 8), U64(31));
  const std::size_t imageLengthAt = form.size() - Bytes(model["image"]).size() - 8;
  struct Case {
    const char* what;
    std::string bytes;
    const char* reason;
  };
  // Here a newer buffer must throw, though reading the buffer on its own only logs it: the image
  // behind it could not be found once the buffer was left unread.
  std::string newer = form;
  newer.replace(countAt, 8, U64(32));
  std::string hugeImage = form;
  hugeImage.replace(imageLengthAt, 8, U64(1ull << 60));
  std::string longImage = form;
  // The smallest excess, one byte, tests the comparison itself; 2^60 above tests that the length
  // is checked before it is used.
  longImage.replace(imageLengthAt, 8, U64(Bytes(model["image"]).size() + 1));
  const Case cases[] = {
      {"a newer state buffer", newer, "more than this version's 31"},
      {"an image of 2^60 bytes", hugeImage, "supplemental image of 1152921504606846976 bytes runs past"},
      {"an image one byte longer than the stream", longImage, "runs past the end of the stream"},
      {"a cut in the block", form.substr(0, 5000), "IO Error"},
      {"a cut in the image", form.substr(0, form.size() - 1), "runs past the end"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    WorldState world;
    world.Reset();
    TestSupport::LogCapture log;
    try {
      world.Read(MemoryOf(c.bytes));
      ADD_FAILURE() << "read";
    } catch (const std::runtime_error& error) {
      EXPECT_NE(std::string(error.what()).find(c.reason), std::string::npos) << error.what();
      EXPECT_EQ(std::string(error.what()).find('\n'), std::string::npos);
    }
    // In the image cases the block and the buffer come before the damage, so the reader has met
    // valid data by then. Equality with a reset state shows that none of it stays behind.
    EXPECT_EQ(GlobalBytes(world), GlobalBytes(fresh));
    EXPECT_EQ(Content(world.GetStateBuffer()), Content(fresh.GetStateBuffer()));
    EXPECT_EQ(world.GetSupplementalImageName(), "");
  }
}

// ---- Sharing ----------------------------------------------------------------

TEST(WorldStateSharing, AssignedStatesShareCopiesDoNot) {
  WorldState source;
  source.Reset();
  WorldState assigned;
  assigned.Reset();
  // Assignment drops the storage that assigned got from its own reset and joins source's, so the
  // writes below are seen from both sides.
  assigned = source;
  source.SetSkyboxID(12);
  assigned.SetUserColors(4, 0xFF00FF00u);
  EXPECT_EQ(assigned.GetSkyboxID(), 12);
  EXPECT_EQ(source.GetUserColors(4), 0xFF00FF00u);
  // The buffers share their content: a section written through one, which
  // moves no start of the other, reads in both.
  const std::vector<std::pair<std::uint16_t, std::uint32_t>> texels = {{7, 8}};
  // The last section is chosen because setting it moves no start, so the starts that assigned
  // holds still fit the shared content.
  source.GetStateBuffer().Set(StateBuffer::k_maskIdTexelPairsSection, texels);
  std::vector<std::pair<std::uint16_t, std::uint32_t>> seen;
  ASSERT_TRUE(assigned.GetStateBuffer().Get(StateBuffer::k_maskIdTexelPairsSection, seen));
  EXPECT_EQ(seen, texels);
  // This set does move starts. It comes after the last section read through assigned, which is
  // asked only for its skybox from here on.
  source.GetStateBuffer().Set(StateBuffer::k_selectedMeshSection, std::string("mesh"));

  // A snapshot: a reset state, the block's bytes copied, the buffer
  // copy-constructed.
  WorldState snapshot;
  // The reset gives the snapshot a block of its own; before it there is no block for the copy
  // below to write into.
  snapshot.Reset();
  std::memcpy(snapshot.GetGlobalStateFile().GetFile()->GetPointer(), source.GetGlobalStateBytes(),
              WorldState::k_globalStateSize);
  // The copy constructor is what separates the storage. Assigning source's buffer directly would
  // share it, and the later write would show in the snapshot.
  snapshot.GetStateBuffer() = StateBuffer(source.GetStateBuffer());
  const StateBuffer copy(source.GetStateBuffer());
  // Written after both copies were taken: the snapshot must stay at 12 and "mesh", while assigned,
  // still sharing the block, must follow to 13.
  source.SetSkyboxID(13);
  source.GetStateBuffer().Set(StateBuffer::k_selectedMeshSection, std::string("another mesh"));
  EXPECT_EQ(snapshot.GetSkyboxID(), 12);
  std::string mesh;
  ASSERT_TRUE(snapshot.GetStateBuffer().Get(StateBuffer::k_selectedMeshSection, mesh));
  EXPECT_EQ(mesh, "mesh");
  ASSERT_TRUE(copy.Get(StateBuffer::k_selectedMeshSection, mesh));
  EXPECT_EQ(mesh, "mesh");
  EXPECT_EQ(assigned.GetSkyboxID(), 13);
}

}  // namespace

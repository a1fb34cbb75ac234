// The shared user geometry against an independent model
// (scripts/usergeometry_oracle.py): captured texts against Python's own
// formatting, also under a decimal-comma locale; parsed texts against a
// parser that reads the fields with libc through ctypes; which slots are
// applied and when the text is sent, over every session state; and texts
// that are large, malformed or reported once.
#include <gtest/gtest.h>

#include <clocale>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <sstream>
#include <string>
#include <vector>

#include <glm/glm.hpp>

#include "floatbits.h"
#include "geometryrenderer/geometryrenderer.h"
#include "geometryrenderer/usergeometrysync.h"
#include "multiplayer/multiplayerclient.h"
#include "narration/narrationplayer.h"
#include "statesync/worldstate.h"
#include "support/logcapture.h"
#include "support/sessioncore.h"
#include "support/testfiles.h"
#include "support/narrationplayerprobe.h"

namespace {

// Compared with the log as it stands, so it has to match the sync's message exactly.
const char k_badVertex[] = "Bad vertex while parsing user geometry string.";

using GeometryTests::Bits;

// Makes any text fit on one line of the dump, even with line breaks or tabs in it. The loop
// variable is unsigned because a negative char would be widened to a large value and print more
// than two digits.
std::string Hex(const std::string& bytes) {
  std::string out;
  char pair[3];
  for (unsigned char c : bytes) {
    std::snprintf(pair, sizeof(pair), "%02x", c);
    out += pair;
  }
  return out;
}

// Writes the dump to a temporary file, runs the script on it in the given mode and returns the
// command's status, where 0 means agreement. The directory is a local of this function, so the
// file is there while the script runs.
int RunOracle(const std::string& mode, const std::string& dump, std::string* output) {
  TestSupport::TempDir dir;
  TestSupport::WriteFileBytes(dir / "dump.txt", dump);
  return TestSupport::RunCommand(std::string(VOXMIRA_PYTHON) + " " +
                                     TestSupport::ShellQuote(std::string(VOXMIRA_TEST_SCRIPTS_DIR) +
                                                             "/usergeometry_oracle.py") +
                                     " " + mode + " " + TestSupport::ShellQuote((dir / "dump.txt").string()),
                                 output);
}

// A single session core without shaders, so these tests look at vertices, index lists, texts and
// log messages and never draw.
class UserGeometrySyncTest : public ::testing::Test {
 protected:
  void SetUp() override { m_core.AddGeometrySync(/*shaders=*/false); }
  GeometryRenderer& Renderer() { return *m_core.GetGeometryRenderer(); }
  UserGeometrySync& Sync() { return *m_core.GetUserGeometrySync(); }
  MultiplayerClient& Client() { return *m_core.GetMultiplayerClient(); }
  // The position in the list is the slot number. The list may be shorter than the 32 slots.
  void SetSlots(const std::vector<std::string>& texts) {
    m_core.GetWorldState()->GetStateBuffer().Set(StateSync::StateBuffer::k_userGeometrySection, texts);
  }

  // Adds vertices with awkward values (ties, negative zero after rounding,
  // large and tiny magnitudes), closing them through the sync and then the
  // renderer; returns the dump for the oracle's capture mode.
  std::string CaptureTable() {
    // 7.0625 is exact in binary, so rounding it to three decimals is a true tie, and -0.0004
    // rounds to zero but keeps its sign.
    const float values[] = {0.12345f,  -0.0004f, 0.0005f,  7.0625f, -7.0625f,  1.0005f,   123456.789f,
                            2.5e-4f,   0.0f,     -0.0f,    1e-30f,  -2.9995f,  3.0e38f,   -1.0e10f,
                            0.9995f,   16777216.0f, 0.125f, -0.375f, 1.9999999f, 0.0015f};
    // 300 and -1 lie outside a byte on purpose of the comparison: the vertex stores 44 and 255,
    // and those are the numbers the text must show.
    const int colours[][4] = {{255, 0, 0, 255}, {17, 300, -1, 0}, {0, 0, 0, 0}, {128, 64, 32, 16}};
    std::ostringstream dump;
    const char tags[] = {'l', 'p', 'c', 's'};
    int n = 0;
    for (int group = 0; group < 4; ++group) {
      for (int k = 0; k < 5; ++k, ++n) {
        // n runs on across the four groups from 0 to 19, and the offsets 7, 13 and 3 shift the
        // table, so each value is used once as x, y, z and size. For n = 0 the vertex is (0.12345,
        // 0.00025, -1e10) with size 7.0625.
        const glm::vec3 p(values[n % 20], values[(n + 7) % 20], values[(n + 13) % 20]);
        const float size = values[(n + 3) % 20];
        const int* c = colours[n % 4];
        Renderer().AddVertex(p, size, glm::ivec4(c[0], c[1], c[2], c[3]));
        // The dump takes the stored vertex and not the arguments, since the stored one is what the
        // sync reads.
        const GeometryVertex& v = Renderer().GetVertices().back();
        dump << "V " << Bits(v.position.x) << ' ' << Bits(v.position.y) << ' ' << Bits(v.position.z) << ' '
             << Bits(v.size) << ' ' << int(v.colour[0]) << ' ' << int(v.colour[1]) << ' ' << int(v.colour[2]) << ' '
             << int(v.colour[3]) << '\n';
      }
      const std::size_t before = Renderer().GetVertices().size();
      switch (tags[group]) {
        case 'l': Sync().EndLines(); Renderer().EndLines(); break;
        case 'p': Sync().EndPoints(); Renderer().EndPoints(); break;
        case 'c': Sync().EndCylinders(); Renderer().EndCylinders(); break;
        default: Sync().EndSpheres(); Renderer().EndSpheres(); break;
      }
      EXPECT_EQ(Renderer().GetVertices().size(), before) << "capturing changes nothing";
      dump << "TAG " << tags[group] << '\n';
    }
    // A close of the renderer before the sync's shares the tag alone.
    Renderer().AddVertex(glm::vec3(1.0f), 1.0f, glm::ivec3(1));
    Renderer().EndLines();
    Sync().EndLines();
    // The extra vertex gets no V line in the dump. It was no longer pending when the sync closed,
    // so the model must expect a bare tag after the last group.
    dump << "TAG l\n";
    dump << "TEXT\n" << Sync().GetOutgoing() << '\n';
    return dump.str();
  }

  TestSupport::SessionCore m_core;
};

TEST_F(UserGeometrySyncTest, CaptureFormatsAsPythonDoes) {
  std::string output;
  EXPECT_EQ(RunOracle("capture", CaptureTable(), &output), 0) << output;
}

// A host that switches the process to a locale with a decimal comma must
// still send points: the receivers read "0,500" as two fields.
TEST_F(UserGeometrySyncTest, CaptureIgnoresADecimalCommaLocale) {
  TestSupport::TempDir locales;
  // The locale is compiled into a temporary directory, so de_DE need not be installed, but the
  // localedef tool must be.
  const std::string command = "localedef -i de_DE -f UTF-8 " +
                              TestSupport::ShellQuote((locales / "de_DE.UTF-8").string()) + " 2>&1";
  std::string output;
  ASSERT_EQ(TestSupport::RunCommand(command, &output), 0) << output;
  // glibc looks in LOCPATH when it loads a locale, so the variable has to be set before setlocale.
  ASSERT_EQ(setenv("LOCPATH", locales.Path().c_str(), 1), 0);
  ASSERT_NE(std::setlocale(LC_ALL, "de_DE.UTF-8"), nullptr);
  // Without this probe the test could pass while the process still used a decimal point.
  char probe[16];
  std::snprintf(probe, sizeof(probe), "%.1f", 0.5);
  EXPECT_STREQ(probe, "0,5") << "the locale is not in effect";
  const std::string dump = CaptureTable();

  // Read back under the same locale: every vertex arrives.
  GeometryRenderer& r = Renderer();
  // CaptureTable leaves its own vertices in the renderer. They have to go so that the count below
  // covers the parsed text alone.
  r.Clear(false);
  Sync().ParseRemote("0.500,1.250,-2.000,0.005,1,2,3,4;p:");
  // The locale belongs to the whole process. It is put back before the assertions because a fatal
  // one leaves the test at once, and later tests would then run with a decimal comma.
  std::setlocale(LC_ALL, "C");
  unsetenv("LOCPATH");
  ASSERT_EQ(r.GetVertices().size(), 1u);
  // A reader that followed the comma locale would stop at each point and give 0, 1 and -2 instead.
  EXPECT_EQ(r.GetVertices()[0].position, glm::vec3(0.5f, 1.25f, -2.0f));
  EXPECT_EQ(RunOracle("capture", dump, &output), 0) << output;
}

// The texts of the table: the documented example and edge cases, tags, field
// counts, number prefixes, white space, ranges and separators.
const std::vector<std::string>& ParseTable() {
  // Only inputs are listed; the model decides what each should give. Some sit at the edge of a
  // range: 2147483648 is one above the largest 32-bit int, 3.4028235e38 still rounds to the
  // largest float while 3.4028236e38 overflows, and 1e-50 is too small for a float.
  static const std::vector<std::string> table = {
      "0.100,0.200,0.300,0.005,255,0,0,255;0.400,0.500,0.600,0.005,255,0,0,255;l:1.000,1.000,1.000,0.010,0,255,0,"
      "255;p:",
      "1,2,3,4,5,6,7,8;1,2,3;l",
      "l:",
      "1,2,3,4,5,6,7,8;x:9,9,9,1,1,1,1,1;l:",
      "1,2,3,4,5,6,7,8;:4,5,6,1,1,1,1,1;c:",
      "1,2,3,4,5,6,7;2,2,2,2,2,2,2,2;p:",
      "1,2,3,4,5,6,7,8,9;2,2,2,2,2,2,2,2;p:3,3,3,3,3,3,3,3;s:",
      "1,2,3,4,5,6,7,8;2,2,2,2,2,2,2,2;s",
      "1.5abc,  2,\t+3,0x10,300,-1,0x7f, 12;p:",
      "abc,0,0,0,1,1,1,1;0,0,0,0,1,1,1,1;p:5,5,5,5,5,5,5,5;p:",
      "1e99,0,0,0,1,1,1,1;p:",
      "1e-50,0,0,0,1,1,1,1;p:",
      "0,0,0,0,2147483648,1,1,1;p:",
      "0,0,0,0,99999999999999999999,1,1,1;p:",
      "0,0,0,0,-2147483648,1,1,1;p:",
      ",0,0,0,1,1,1,1;p:",
      "0,0,0,0,1,1,1,;p:",
      "nan,inf,-inf,1e30,1,2,3,4;p:",
      "3.4028235e38,-3.4028236e38,1.17549435e-38,0,1,1,1,1;s:",
      ";;;:::,,,",
      ":::",
      ";",
      "",
      "1,2,3,4,5,6,7,8;",
      "1,2,3,4,5,6,7,8;l:2,3,4,5,6,7,8,9;q:3,4,5,6,7,8,9,10;p:",
      "  \n1.25e1,-0,.5,5.,255,255,255,255;c:",
  };
  return table;
}

TEST_F(UserGeometrySyncTest, ParseRemoteAgreesWithTheModel) {
  std::ostringstream dump;
  for (const std::string& text : ParseTable()) {
    // Clearing restarts the indices at 0 for each text, so the lists in the dump do not depend on
    // the texts before it.
    Renderer().Clear(false);
    // Created inside the loop so that the BAD count belongs to this text alone.
    TestSupport::LogCapture log;
    Sync().ParseRemote(text);
    dump << "TEXT " << Hex(text) << '\n';
    for (const GeometryVertex& v : Renderer().GetVertices()) {
      dump << "V " << Bits(v.position.x) << ' ' << Bits(v.position.y) << ' ' << Bits(v.position.z) << ' '
           << Bits(v.size) << ' ' << int(v.colour[0]) << ' ' << int(v.colour[1]) << ' ' << int(v.colour[2]) << ' '
           << int(v.colour[3]) << '\n';
    }
    const std::pair<const char*, const std::vector<std::uint32_t>*> lists[] = {
        {"lines", &Renderer().GetLineIndices()},
        {"points", &Renderer().GetPointIndices()},
        {"cylinders", &Renderer().GetCylinderIndices()},
        {"spheres", &Renderer().GetSphereIndices()}};
    for (const auto& [name, list] : lists) {
      dump << "LIST " << name;
      for (std::uint32_t i : *list) dump << ' ' << i;
      dump << '\n';
    }
    // PENDING shows whether vertices were left unclosed, which the index lists alone can't tell.
    dump << "PENDING " << Renderer().GetPendingStart() << "\nBAD " << log.Count(k_badVertex) << "\nEND\n";
    if (log.Has(k_badVertex)) {
      // The source position in the message is compared as fixed text, so a change to what the sync
      // reports there needs a change here too.
      EXPECT_TRUE(log.Has("File:geometryrenderer\\usergeometrysync\nline:118\n")) << log.Text();
    }
  }
  std::string output;
  EXPECT_EQ(RunOracle("parse", dump.str(), &output), 0) << output;
}

TEST_F(UserGeometrySyncTest, WhichSlotsApplyAndWhenTextIsSent) {
  const int clientStates[] = {0, 2, 3, 4};
  const int narrationStates[] = {0, 1, 2, 3};
  const int users[] = {-1, 0, 5, 31};
  // The masks are chosen around the user ids: none, all, slot 0 alone, slots 5 and 31, slots 0, 5
  // and 31, and everything except 0 and 31. With four client states, four narration states and
  // four users this makes 384 cases.
  const std::uint32_t masks[] = {0u, 0xFFFFFFFFu, 1u, (1u << 5) | (1u << 31), 0x80000021u, 0x7FFFFFFEu};
  // Slot i's text is one point at x = i.
  std::vector<std::string> texts;
  for (int i = 0; i < 32; ++i) texts.push_back(std::to_string(i) + ".000,0.000,0.000,0.005,1,2,3,255;p:");
  SetSlots(texts);
  std::ostringstream dump;
  for (int client : clientStates) {
    for (int narration : narrationStates) {
      for (int user : users) {
        for (std::uint32_t mask : masks) {
          // Every case starts from the same texts: a client that holds the
          // room (idle, recording, paused) writes its own text as user 0's
          // and empties the other slots when it sends.
          SetSlots(texts);
          Client().SetState(client);
          Client().SetUserId(user);
          Client().SetClientSlots(mask);
          NarrationPlayerProbe::SetState(m_core.GetNarrationPlayer(), narration);
          Renderer().Clear(false);
          Sync().ApplyRemote();
          dump << "CASE " << client << ' ' << narration << ' ' << user << ' ' << mask << "\nPARSED";
          // Since slot i's point lies at x = i, the x values name the slots that were applied, in
          // the order they were applied.
          for (const GeometryVertex& v : Renderer().GetVertices()) dump << ' ' << static_cast<int>(v.position.x);
          // The client's list of sent texts grows over the cases, so a send shows only as a change
          // in its size.
          const std::size_t sentBefore = Client().GetSentUserGeometry().size();
          Sync().Send();
          const bool sent = Client().GetSentUserGeometry().size() != sentBefore;
          dump << "\nSENT " << (sent ? 1 : 0) << '\n';
          // An empty text is still handed over.
          if (sent) EXPECT_EQ(Client().GetSentUserGeometry().back(), "");
        }
      }
    }
  }
  std::string output;
  EXPECT_EQ(RunOracle("apply", dump.str(), &output), 0) << output;
}

TEST_F(UserGeometrySyncTest, SendHandsOverTheTextAndEmptiesIt) {
  for (int state : {0, 2, 3, 4}) {
    SCOPED_TRACE(state);
    Client().SetState(state);
    Renderer().AddVertex(glm::vec3(0.5f), 0.25f, glm::ivec3(1, 2, 3));
    Sync().EndPoints();
    Renderer().EndPoints();
    const std::size_t before = Client().GetSentUserGeometry().size();
    Sync().Send();
    // Holds in the states that do not send as well. Without it the text from state 0 would still
    // be there in state 2, and the exact comparison below would find two points instead of one.
    EXPECT_EQ(Sync().GetOutgoing(), "");
    const bool active = state == 2 || state == 3;
    // Fatal on a mismatch, so that back() is not called on an empty list.
    ASSERT_EQ(Client().GetSentUserGeometry().size(), before + (active ? 1 : 0));
    if (active) EXPECT_EQ(Client().GetSentUserGeometry().back(), "0.500,0.500,0.500,0.250,1,2,3,255;p:");
  }
}

// Remote texts are parsed every frame: a bad one is reported once per slot
// until that slot's text changes.
TEST_F(UserGeometrySyncTest, ABadSlotIsReportedOnceUntilItChanges) {
  Client().SetState(2);
  Client().SetUserId(0);
  // Binary 110 is slots 1 and 2. Slot 0 is the client's own and stays out of the mask.
  Client().SetClientSlots(0b110);
  // One capture spans all the frames, so its count keeps growing and is compared with a running
  // total.
  TestSupport::LogCapture log;
  const std::string bad = "1,2,3,4,5,6,7,8;1,2,3;l:";
  const std::string worse = "abc;p:";
  const std::string good = "1,2,3,4,5,6,7,8;p:";
  struct Frame {
    std::string slot1, slot2;
    std::size_t newLines;
  };
  // A switch from one bad text to another counts as a change and is reported. So is a bad text
  // that returns after a good one: only the slot's last text matters, not whether the text was
  // seen before. The frames add up to 5 reports.
  const Frame frames[] = {
      {bad, good, 1}, {bad, good, 0}, {bad, good, 0},  {bad, bad, 1},   {worse, bad, 1},
      {worse, bad, 0}, {good, bad, 0}, {worse, bad, 1}, {good, good, 0}, {good, bad, 1},
  };
  std::size_t total = 0;
  int frameNumber = 0;
  for (const Frame& f : frames) {
    SCOPED_TRACE(frameNumber++);
    SetSlots({"", f.slot1, f.slot2});
    Renderer().Clear(false);
    Sync().ApplyRemote();
    total += f.newLines;
    EXPECT_EQ(log.Count(k_badVertex), total);
    // The vertices before the bad one are still drawn.
    EXPECT_GE(Renderer().GetVertices().size(), 1u);
  }
  // A direct parse always reports.
  Sync().ParseRemote(bad);
  // This text has just been reported, yet both direct calls add a message, which brings the total
  // from 5 to 7.
  Sync().ParseRemote(bad);
  EXPECT_EQ(log.Count(k_badVertex), total + 2);
}

TEST_F(UserGeometrySyncTest, LargeAndMalformedSlotsEndInBoundedWork) {
  Client().SetState(2);
  // No slot has the number -1, so none is left out as the client's own and all 32 are applied.
  Client().SetUserId(-1);
  Client().SetClientSlots(0xFFFFFFFFu);
  const std::size_t k_megabyte = 1u << 20;
  std::string vertices;
  const std::string vertex = "0.125,-0.250,0.500,0.005,255,128,0,255;";
  std::size_t perSlot = 0;
  // The 2 keeps room for the closing tag. A vertex takes 39 bytes, so 26886 of them fit below
  // 1048576, and the 32 slots together bring 860352 vertices.
  for (; vertices.size() + vertex.size() + 2 < k_megabyte; ++perSlot) vertices += vertex;
  vertices += "l:";
  const std::string kinds[] = {vertices, std::string(k_megabyte, ','), std::string(k_megabyte, ';'),
                               std::string(k_megabyte, ':'), std::string(k_megabyte, '7')};
  for (const std::string& text : kinds) {
    SetSlots(std::vector<std::string>(32, text));
    Renderer().Clear(false);
    TestSupport::LogCapture log;
    Sync().ApplyRemote();
    // The loop variable is a reference, so comparing addresses picks out the one well-formed text
    // without comparing megabytes.
    if (&text == &kinds[0]) {
      EXPECT_EQ(Renderer().GetVertices().size(), 32 * perSlot);
      EXPECT_EQ(log.Count(k_badVertex), 0u);
    } else {
      // Even a megabyte of separators may cost at most one message per slot, so the log can't grow
      // with the length of the text.
      EXPECT_LE(log.Count(k_badVertex), 32u);
    }
  }
  // A list shorter than the slots: the missing slots are empty.
  SetSlots({"1,1,1,1,1,1,1,1;p:", "2,2,2,2,2,2,2,2;p:"});
  Renderer().Clear(false);
  Sync().ApplyRemote();
  ASSERT_EQ(Renderer().GetVertices().size(), 2u);
  // Slots are applied in ascending order, so the second vertex is slot 1's.
  EXPECT_EQ(Renderer().GetVertices()[1].position.x, 2.0f);
}

TEST(UserGeometrySync, WithoutACoreNothingIsCapturedOrApplied) {
  UserGeometrySync sync;
  sync.Capture();
  sync.EndLines();
  // The tag is written even though there is no renderer to take vertices from.
  EXPECT_EQ(sync.GetOutgoing(), "l:");
  sync.Send();
  // Send empties the text even when there is no client to hand it to.
  EXPECT_EQ(sync.GetOutgoing(), "");
  sync.ApplyRemote();
  // With no renderer to receive the vertices, parsing reports failure through its return value.
  EXPECT_FALSE(sync.ParseRemote("1,2,3,4,5,6,7,8;1,2;l:"));
  EXPECT_EQ(sync.GetCore(), nullptr);
}

}  // namespace

// The stand-ins that record their calls for the tests keep only the newest:
// a host that runs frames for hours must not grow them without end.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "foundation/voxels/masks/maskstroke.h"
#include "misc/boundedrecord.h"
#include "misc/logging.h"
#include "multiplayer/multiplayerclient.h"
#include "profileroverlay.h"
#include "projects/voxelproject/voxelproject.h"

namespace {

constexpr int k_calls = 20000;

// The last `count` of `made`.
std::vector<std::string> Tail(const std::vector<std::string>& made, std::size_t count) {
  return std::vector<std::string>(made.end() - static_cast<std::ptrdiff_t>(count), made.end());
}

TEST(BoundedRecord, KeepsTheNewestEntriesInOrderAndCountsTheDropped) {
  for (const std::size_t limit : {std::size_t{1}, std::size_t{2}, std::size_t{5}, std::size_t{64}}) {
    SCOPED_TRACE(limit);
    BoundedRecord<int> record(limit);
    std::vector<int> made;
    for (int i = 0; i < 1000; ++i) {
      record.Add(i);
      made.push_back(i);
      ASSERT_LE(record.Entries().size(), limit);
      ASSERT_EQ(record.Entries().back(), i);
      ASSERT_EQ(record.Dropped() + record.Entries().size(), made.size());
      ASSERT_EQ(record.Entries(), std::vector<int>(made.end() - static_cast<std::ptrdiff_t>(record.Entries().size()),
                                                   made.end()));
    }
    record.Clear();
    EXPECT_TRUE(record.Entries().empty());
    EXPECT_EQ(record.Dropped(), 0u);
  }
}

struct StandIn {
  const char* name;
  // Records call i.
  std::function<void(int)> call;
  // The key of call i as `recorded` gives it.
  std::function<std::string(int)> key;
  // What the stand-in holds, as the same keys, oldest first.
  std::function<std::vector<std::string>()> recorded;
};

TEST(RecordingStandIns, ManyCallsKeepTheRecordBoundedWithTheNewestVisible) {
  MultiplayerClient client;
  VoxelProject project;
  const auto number = [](int i) { return std::to_string(i); };
  const auto strokeFor = [](int i) {
    MaskStroke stroke;
    stroke.position = glm::vec3(static_cast<float>(i), 0.0f, 0.0f);
    return stroke;
  };
  const StandIn standIns[] = {
      {"shader uniforms", [&](int i) { client.UpdateShaderUniforms(std::to_string(i)); }, number,
       [&] { return client.GetSentShaderUniforms(); }},
      {"attached shader uniforms", [&](int i) { client.UpdateAttachedShaderUniforms(std::to_string(i)); }, number,
       [&] { return client.GetSentAttachedShaderUniforms(); }},
      {"region boxes",
       [&](int i) { client.UpdateROI({glm::vec3(static_cast<float>(i)), glm::vec3(0.0f)}, i % 2 == 0, false); }, number,
       [&] {
         std::vector<std::string> keys;
         for (const MultiplayerClient::RoiUpdate& roi : client.GetSentRois()) {
           keys.push_back(std::to_string(static_cast<int>(roi.box.first.x)));
         }
         return keys;
       }},
      {"mask strokes", [&](int i) { client.UpdateRoiMask(strokeFor(i)); }, number,
       [&] {
         // The wire form starts with the brush centre's three floats.
         std::vector<std::string> keys;
         for (const MultiplayerClient::StrokeRecord& record : client.GetSentMaskStrokes()) {
           float x = 0.0f;
           std::memcpy(&x, record.data(), sizeof(x));
           keys.push_back(std::to_string(static_cast<int>(x)));
         }
         return keys;
       }},
      {"histogram and colocalisation requests",
       [&](int i) {
         if (i % 3 == 0) {
           project.CalculateColoc();
         } else {
           project.CreateHistogram();
         }
       },
       [](int i) -> std::string { return i % 3 == 0 ? "coloc" : "histogram"; },
       [&] {
         std::vector<std::string> keys;
         for (const VoxelProject::Call call : project.GetCalls()) {
           keys.push_back(call == VoxelProject::Call::CalculateColoc ? "coloc" : "histogram");
         }
         return keys;
       }},
  };
  for (const StandIn& standIn : standIns) {
    SCOPED_TRACE(standIn.name);
    std::vector<std::string> made;
    for (int i = 0; i < k_calls; ++i) {
      standIn.call(i);
      made.push_back(standIn.key(i));
    }
    const std::vector<std::string> kept = standIn.recorded();
    EXPECT_LE(kept.size(), BoundedRecord<int>::k_defaultLimit);
    // At least half the bound stays, so a test sees a whole frame's calls.
    EXPECT_GE(kept.size(), BoundedRecord<int>::k_defaultLimit / 2);
    EXPECT_EQ(kept, Tail(made, kept.size()));
  }
}

// The in-memory log: each line's offsets as an independent count of the
// line feeds, and the text as the tail of everything logged.
void ExpectLogIsTailOf(const std::string& everything) {
  ProfilerOverlay& overlay = ProfilerOverlay::Instance();
  const std::string text = overlay.GetLogText();
  EXPECT_LE(text.size(), ProfilerOverlay::k_maxLogBytes);
  EXPECT_GE(text.size(), ProfilerOverlay::k_maxLogBytes / 4);
  ASSERT_LE(text.size(), everything.size());
  EXPECT_EQ(text, everything.substr(everything.size() - text.size()));
  std::vector<std::int32_t> feeds;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\n') feeds.push_back(static_cast<std::int32_t>(i));
  }
  EXPECT_EQ(overlay.GetLogLineEnds(), feeds);
}

TEST(RecordingStandIns, TheInMemoryLogKeepsItsNewestWholeLinesWithinItsBound) {
  ASSERT_EQ(LoggingFunc, &ProfilerOverlay::AddLog);
  ProfilerOverlay& overlay = ProfilerOverlay::Instance();
  overlay.ClearLog();
  std::string everything;
  for (int i = 0; i < 100000; ++i) {
    const std::string line = "frame " + std::to_string(i) + " took a while";
    Print(0, "%s", line.c_str());
    everything += "I: " + line + "\n";
  }
  ExpectLogIsTailOf(everything);
  // Cut at a line's start: the oldest line kept is whole.
  EXPECT_EQ(overlay.GetLogText().rfind("I: frame ", 0), 0u);
  EXPECT_NE(overlay.GetLogText().find("I: frame 99999 took a while\n"), std::string::npos);

  // A single line longer than what is kept is cut inside, not dropped.
  const std::string huge(ProfilerOverlay::k_maxLogBytes + 12345, 'x');
  Print(0, "%s", huge.c_str());
  everything += "I: " + huge + "\n";
  ExpectLogIsTailOf(everything);
  overlay.ClearLog();
}

}  // namespace

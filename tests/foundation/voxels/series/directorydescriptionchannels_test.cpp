// Splitting a plane series into one description per channel number.
#include <gtest/gtest.h>

#include <regex>
#include <string>
#include <vector>

#include "foundation/voxels/series/directorydescription.h"
#include "foundation/voxels/series/directorydescriptionpatterns.h"
#include "support/testfiles.h"

using TestSupport::TempDir;
using DD = DirectoryDescription;

namespace {

// Inspects one file of a small plane series, splits the description with GenerateChannelDDs and
// checks each resulting description as if it had been inspected on its own. A table covers the
// split, a second test splits and reorders the results further, and a third one exercises the
// search for whole numbers in names directly. The source has to be inspected first, since the
// channel is given as an index into its key positions. Splitting and listing the channels must
// leave the source unchanged.
void Touch(const TempDir& dir, const std::vector<std::string>& names) {
  for (const std::string& name : names) TestSupport::WriteFileBytes(dir / name, "plane");
}

std::vector<std::string> FullPaths(const TempDir& dir, const std::vector<std::string>& names) {
  std::vector<std::string> paths;
  for (const std::string& name : names) paths.push_back((dir / name).string());
  return paths;
}

// What one resulting description must report. Its reference is the source's reference with only
// the channel number replaced: from t2_c2.tif, channel 10 gets t2_c10.tif.
struct ExpectedChannel {
  std::string reference;
  std::string templateString;
  int keyPosCount;
  std::vector<std::string> list;
};

struct SplitCase {
  const char* what;
  std::vector<std::string> files;
  std::string reference;
  // Index of a placeholder in the source's template, not of a number in the name. In
  // exp7_c2_z02.png the constant 7 is folded, so the channel is position 0. An index outside the
  // template gives no channels.
  int channelPosition;
  // In the order returned, which compares the channel numbers as text: 1, 10, 2. A channel appears
  // only if a file carries it together with the reference's other numbers; with reference
  // t1_c1.tif, t5_c3.tif alone yields no channel 3.
  std::vector<ExpectedChannel> channels;
};

const std::vector<SplitCase>& SplitCases() {
  static const std::vector<SplitCase> cases = {
      {"two channels of two time points",
       {"t2_c2.tif", "t1_c1.tif", "t2_c1.tif", "t1_c2.tif"},
       "t1_c1.tif", 1,
       {{"t1_c1.tif", "t<0>_c1.tif", 1, {"t1_c1.tif", "t2_c1.tif"}},
        {"t1_c2.tif", "t<0>_c2.tif", 1, {"t1_c2.tif", "t2_c2.tif"}}}},
      {"channel values in byte-wise text order",
       {"t1_c10.tif", "t1_c2.tif", "t1_c1.tif", "t2_c10.tif", "t2_c2.tif", "t2_c1.tif"},
       "t2_c2.tif", 1,
       {{"t2_c1.tif", "t<0>_c1.tif", 1, {"t1_c1.tif", "t2_c1.tif"}},
        {"t2_c10.tif", "t<0>_c10.tif", 1, {"t1_c10.tif", "t2_c10.tif"}},
        {"t2_c2.tif", "t<0>_c2.tif", 1, {"t1_c2.tif", "t2_c2.tif"}}}},
      {"a channel without the reference's other numbers is not found",
       {"t1_c1.tif", "t2_c1.tif", "t1_c2.tif", "t2_c2.tif", "t5_c3.tif"},
       "t1_c1.tif", 1,
       {{"t1_c1.tif", "t<0>_c1.tif", 1, {"t1_c1.tif", "t2_c1.tif"}},
        {"t1_c2.tif", "t<0>_c2.tif", 1, {"t1_c2.tif", "t2_c2.tif"}}}},
      {"the channel as the first number, other channels split separately",
       {"1_z1.tif", "1_z2.tif", "11_z1.tif", "11_z2.tif"},
       "1_z1.tif", 0,
       {{"1_z1.tif", "1_z<0>.tif", 1, {"1_z1.tif", "1_z2.tif"}},
        {"11_z1.tif", "11_z<0>.tif", 1, {"11_z1.tif", "11_z2.tif"}}}},
      // The scan of varying numbers ends at z, so the channel number stays a
      // key position of each channel's description.
      {"three numbers, the channel last",
       {"s_t1_z1_ch0.tif", "s_t1_z2_ch0.tif", "s_t2_z1_ch0.tif", "s_t2_z2_ch0.tif", "s_t1_z1_ch1.tif",
        "s_t1_z2_ch1.tif", "s_t2_z1_ch1.tif", "s_t2_z2_ch1.tif"},
       "s_t2_z1_ch1.tif", 2,
       {{"s_t2_z1_ch0.tif", "s_t<0>_z<1>_ch<2>.tif", 3,
         {"s_t1_z1_ch0.tif", "s_t2_z1_ch0.tif", "s_t1_z2_ch0.tif", "s_t2_z2_ch0.tif"}},
        {"s_t2_z1_ch1.tif", "s_t<0>_z<1>_ch<2>.tif", 3,
         {"s_t1_z1_ch1.tif", "s_t2_z1_ch1.tif", "s_t1_z2_ch1.tif", "s_t2_z2_ch1.tif"}}}},
      {"the channel in the middle, a constant number folded",
       {"exp7_c1_z01.png", "exp7_c1_z02.png", "exp7_c2_z01.png", "exp7_c2_z02.png"},
       "exp7_c2_z02.png", 0,
       {{"exp7_c1_z02.png", "exp7_c1_z<0>.png", 1, {"exp7_c1_z01.png", "exp7_c1_z02.png"}},
        {"exp7_c2_z02.png", "exp7_c2_z<0>.png", 1, {"exp7_c2_z01.png", "exp7_c2_z02.png"}}}},
      {"names with regular-expression characters",
       {"a(1)+c1.tif", "a(2)+c1.tif", "a(1)+c2.tif", "a(2)+c2.tif"},
       "a(1)+c1.tif", 1,
       {{"a(1)+c1.tif", "a(<0>)+c1.tif", 1, {"a(1)+c1.tif", "a(2)+c1.tif"}},
        {"a(1)+c2.tif", "a(<0>)+c2.tif", 1, {"a(1)+c2.tif", "a(2)+c2.tif"}}}},
      {"a position past the key positions", {"t1_c1.tif", "t2_c1.tif", "t1_c2.tif", "t2_c2.tif"}, "t1_c1.tif", 2, {}},
      {"a negative position", {"t1_c1.tif", "t2_c1.tif", "t1_c2.tif", "t2_c2.tif"}, "t1_c1.tif", -1, {}},
      {"a single file has no key position", {"only.tif"}, "only.tif", 0, {}},
  };
  return cases;
}

}  // namespace

TEST(ChannelSplitting, EveryEdgeCaseOfTheSplit) {
  for (const SplitCase& c : SplitCases()) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    Touch(dir, c.files);
    DD source;
    source.InspectByReferenceFile((dir / c.reference).string());
    // Template, count and list are recorded before the split, so the checks at the end of the loop
    // body show whether the split altered the source.
    const std::string sourceTemplate = source.GetTemplateString();
    const int sourceKeyPosCount = source.GetKeyPosCount();
    const std::vector<std::string> sourceList = source.GetFileList();

    const std::vector<DD> channels = source.GenerateChannelDDs(c.channelPosition);
    // Has to stop the test on a mismatch, because the loop below uses the same index for both
    // vectors. With no channels expected the loop is skipped, and the source is still checked.
    ASSERT_EQ(channels.size(), c.channels.size());
    for (std::size_t i = 0; i < channels.size(); ++i) {
      SCOPED_TRACE(c.channels[i].reference);
      // Listing sorts the members in place, so it is done on a copy of the constant element.
      DD channel = channels[i];
      EXPECT_EQ(channel.GetFileType(), source.GetFileType());
      EXPECT_EQ(channel.GetOnlyReferenceFile(), c.channels[i].reference);
      EXPECT_EQ(channel.GetTemplateString(), c.channels[i].templateString);
      EXPECT_EQ(channel.GetKeyPosCount(), c.channels[i].keyPosCount);
      EXPECT_EQ(channel.GetFileList(), FullPaths(dir, c.channels[i].list));
    }

    // The source keeps its own analysis.
    EXPECT_EQ(source.GetTemplateString(), sourceTemplate);
    EXPECT_EQ(source.GetKeyPosCount(), sourceKeyPosCount);
    // By now each channel has been listed with its own key order, which is published process-wide.
    // The source must bring back its own order when listed again.
    EXPECT_EQ(source.GetFileList(), sourceList);
  }
}

TEST(ChannelSplitting, EachChannelCanBeSplitAgainOrReorderedOnItsOwn) {
  TempDir dir;
  Touch(dir, {"t1_z1_c1.tif", "t1_z2_c1.tif", "t2_z1_c1.tif", "t2_z2_c1.tif", "t1_z1_c2.tif", "t1_z2_c2.tif",
              "t2_z1_c2.tif", "t2_z2_c2.tif"});
  DD source;
  source.InspectByReferenceFile((dir / "t1_z1_c1.tif").string());
  ASSERT_EQ(source.GetTemplateString(), "t<0>_z<1>_c<2>.tif");

  // The files differ in t, z and channel, and the channel is the last position. Each half keeps
  // all four combinations of t and z.
  std::vector<DD> channels = source.GenerateChannelDDs(2);
  ASSERT_EQ(channels.size(), 2u);
  // Changes one channel only. Here t becomes slowest, while the other channel keeps z slowest.
  channels[1].SetKeyPos(0);
  EXPECT_EQ(channels[1].GetFileList(),
            FullPaths(dir, {"t1_z1_c2.tif", "t1_z2_c2.tif", "t2_z1_c2.tif", "t2_z2_c2.tif"}));
  // The other channel is ordered by its own key position.
  EXPECT_EQ(channels[0].GetFileList(),
            FullPaths(dir, {"t1_z1_c1.tif", "t2_z1_c1.tif", "t1_z2_c1.tif", "t2_z2_c1.tif"}));

  // Split the first channel again by time point.
  const std::vector<DD> times = channels[0].GenerateChannelDDs(0);
  // With t fixed as well, only z still varies. The scan therefore runs to the end of the name and
  // folds c1 too, which remained a key position after the first split.
  ASSERT_EQ(times.size(), 2u);
  DD first = times[0];
  EXPECT_EQ(first.GetTemplateString(), "t1_z<0>_c1.tif");
  EXPECT_EQ(first.GetFileList(), FullPaths(dir, {"t1_z1_c1.tif", "t1_z2_c1.tif"}));
}

// The channel search never takes a number of a name for a part of it.
TEST(ChannelSplitting, PatternsAreFoundOnlyAtWholeNumbers) {
  struct Case {
    const char* pattern;
    const char* name;
    // Offset of the match within the name.
    int position;  // -1: not found
    // Text of the whole match, not compared when the position is -1.
    const char* found;
  };
  // A match may not begin or end inside a number. In 11_z1.tif the pattern 1_z would fit at offset
  // 1, but that 1 belongs to 11. In c12_c1 the c1 at offset 0 is passed over because a 2 follows,
  // and the one at offset 4 is found.
  const Case cases[] = {
      {"1_z([0-9]+)\\.tif", "11_z1.tif", -1, ""},
      {"1_z([0-9]+)\\.tif", "1_z12.tif", 0, "1_z12.tif"},
      {"1_z", "11_z_1_z", 5, "1_z"},
      {"([0-9]+)_c", "a12_c", 1, "12_c"},
      {"c1", "c12", -1, ""},
      {"c1", "c12_c1", 4, "c1"},
      {"t([0-9]+)_c1\\.tif", "xt5_c1.tif", 1, "t5_c1.tif"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.pattern) + " in " + c.name);
    // A named string is needed: the match result holds iterators into it, which would dangle if a
    // temporary had been searched.
    const std::string name = c.name;
    const std::regex pattern(c.pattern, std::regex::ECMAScript);
    std::smatch match;
    const bool found = DescriptionPatterns::SearchWholeNumbers(name, pattern, match);
    // Ends the test on a mismatch, since the lines below read the match and are meaningful only
    // after a hit.
    ASSERT_EQ(found, c.position >= 0);
    if (!found) continue;
    // Measured from the start of the name, which requires that the match refers to this very
    // string and not to a copy of it.
    EXPECT_EQ(match[0].first - name.cbegin(), c.position);
    EXPECT_EQ(match.str(0), c.found);
  }
}

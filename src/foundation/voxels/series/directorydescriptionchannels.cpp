// Splitting a plane series whose file names carry a channel number into one
// description per channel.
#include <algorithm>
#include <regex>
#include <string>
#include <utility>
#include <vector>

#include "foundation/voxels/series/directorydescription.h"
#include "foundation/voxels/series/directorydescriptionpatterns.h"

namespace {

const char k_channelMark[] = "<channel>";
const char k_anyNumber[] = "([0-9]+)";

struct ChannelFound {
  std::string value;
  // The text the probe found: the reference of the channel's description.
  std::string reference;
};

}  // namespace

std::vector<DirectoryDescription> DirectoryDescription::GenerateChannelDDs(int channelKeyPosition) const {
  std::vector<DirectoryDescription> channels;
  // Without the reference's own numbers (the DICOM descriptions ordered by
  // Instance Number) nothing says which files agree with the reference.
  if (channelKeyPosition < 0 || channelKeyPosition >= keyPosCount) return channels;
  if (referenceKeyValues.size() != static_cast<std::size_t>(keyPosCount)) return channels;

  std::string probePattern = DescriptionPatterns::Escape(templateString);
  std::string channelPattern = probePattern;
  for (std::int32_t position = 0; position < keyPosCount; ++position) {
    const std::string placeholder = DescriptionPatterns::Placeholder(position);
    if (position == channelKeyPosition) {
      DescriptionPatterns::ReplaceFirst(probePattern, placeholder, k_anyNumber);
      DescriptionPatterns::ReplaceFirst(channelPattern, placeholder, k_channelMark);
    } else {
      DescriptionPatterns::ReplaceFirst(probePattern, placeholder, referenceKeyValues[position]);
      DescriptionPatterns::ReplaceFirst(channelPattern, placeholder, k_anyNumber);
    }
  }

  const std::regex probe(probePattern, std::regex::ECMAScript);
  std::vector<ChannelFound> found;
  for (const std::string& name : fileNames) {
    std::smatch match;
    if (!DescriptionPatterns::SearchWholeNumbers(name, probe, match) || match.size() != 2) continue;
    found.push_back(ChannelFound{match[1].str(), match[0].str()});
  }
  // Byte-wise text order ("10" before "2"); equal values keep listing order.
  std::stable_sort(found.begin(), found.end(),
                   [](const ChannelFound& a, const ChannelFound& b) { return a.value < b.value; });

  channels.reserve(found.size());
  for (const ChannelFound& channel : found) {
    DirectoryDescription description;
    description.directory = directory;
    description.extension = extension;
    description.fileType = fileType;
    description.referencePath = VF::Path(channel.reference);

    std::string pattern = channelPattern;
    DescriptionPatterns::ReplaceFirst(pattern, k_channelMark, channel.value);
    const std::regex member(pattern, std::regex::ECMAScript);
    for (auto name = fileNames.rbegin(); name != fileNames.rend(); ++name) {
      std::smatch match;
      if (DescriptionPatterns::SearchWholeNumbers(*name, member, match)) description.fileNames.push_back(*name);
    }
    description.AnalyzeFileList();
    channels.push_back(std::move(description));
  }
  return channels;
}

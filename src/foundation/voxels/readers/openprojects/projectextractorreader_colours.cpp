// The colour copy of the project extractor reader: the source's colour
// switch list and its current render's per-channel uniforms, rearranged for
// the channels the region's project took.
#include <cstdint>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "foundation/voxels/octree/voxelhost.h"
#include "foundation/voxels/readers/openprojects/projectextractorreader.h"
#include "foundation/voxels/renderschemes/renderschemes.h"
#include "misc/logging.h"
#include "projectfileio/dbaccessor.h"
#include "projectfileio/projectio.h"

namespace {

// The colour switch key holds 13 characters; preset n drops the first n.
constexpr int k_presetLimit = 14;

// Splits at white space of any length, so doubled or trailing spaces yield no empty parts and an
// empty text yields none.
std::vector<std::string> Parts(const std::string& text) {
  std::vector<std::string> parts;
  std::istringstream stream(text);
  std::string part;
  while (stream >> part) parts.push_back(part);
  return parts;
}

std::string Join(const std::vector<std::string>& parts) {
  std::string text;
  for (std::size_t i = 0; i < parts.size(); ++i) text += (i > 0 ? " " : "") + parts[i];
  return text;
}

// The key starts with the experiment name of the database written to, so settings land under the
// target's own experiment and not under the source's.
void Write(ProjectIO::DBAccessor& db, const std::string& key, const std::string& value) {
  db.PutValue<std::string>(db.GetExperimentName() + "::" + key, value);
}

}  // namespace

// Works in two stages, first the colour list and then the settings of the current render. Each
// check that fails ends the copy where it stands, so a source without a current render still hands
// over its colours.
void ProjectExtractorReader::CopyColorsToROIProject(VoxelProject* source, ProjectIO::Project roiProject,
                                                    int shaderPreset, const std::vector<int>& channels) {
  if (shaderPreset < 0 || shaderPreset >= k_presetLimit) {
    Print(1, "Region colours: shader preset %d is not one of 0 to %d; nothing is copied", shaderPreset,
          k_presetLimit - 1);
    return;
  }
  VoxelHost* host = VoxelHost::Installed();
  const std::string path = host != nullptr ? host->ProjectPathOf(source) : std::string();
  if (source == nullptr || path.empty()) {
    Print(1, "Region colours: no source project; nothing is copied");
    return;
  }
  if (channels.empty()) {
    Print(1, "Region colours: no channels are listed; nothing is copied");
    return;
  }
  ProjectIO::Project sourceFile = ProjectIO::OpenProject(VF::Path(path));
  if (sourceFile.GetStatus() != ProjectIO::PS_VALID) {
    Print(1, "Region colours: %s does not open as a valid project; nothing is copied", path.c_str());
    return;
  }
  ProjectIO::DBAccessor from = sourceFile.GetDBAccessor();
  ProjectIO::DBAccessor to = roiProject.GetDBAccessor();

  // Preset 0 uses the whole key and preset 2 uses \"lorSwitch::\". Preset 13 is the last that
  // substr accepts, as a start beyond the 13 characters would throw.
  const std::string colourKey = std::string("colorSwitch::").substr(static_cast<std::size_t>(shaderPreset));
  const std::vector<std::int32_t> colours =
      from.GetValue<std::vector<std::int32_t>>(from.GetExperimentName() + "::" + colourKey, {});
  std::vector<std::int32_t> picked;
  // With colours {5, 6, 7} and channels {2, 0}, the new list is {7, 5}.
  for (const int channel : channels) {
    if (channel < 0 || channel >= static_cast<int>(colours.size())) {
      Print(1, "Region colours: channel %d lies beyond the %zu colours of %s under \"%s\"; skipped", channel,
            colours.size(), path.c_str(), colourKey.c_str());
      continue;
    }
    picked.push_back(colours[static_cast<std::size_t>(channel)]);
  }
  to.PutValue(to.GetExperimentName() + "::" + colourKey, picked);

  // The host cannot be null here: without one the path would have been empty and the copy would
  // have ended above.
  RenderSchemes* schemes = host->RenderSchemesOf(source);
  const RenderSchemes::Render* render =
      schemes != nullptr ? schemes->GetRender(schemes->GetCurrentRenderID()) : nullptr;
  if (render == nullptr) {
    Print(1, "Region colours: %s has no current render; its settings are not copied", path.c_str());
    return;
  }
  // A preset exists for the application only where its render is named:
  // without the name, the settings copied below could never be selected.
  Write(to, "activeRenderer" + (shaderPreset > 0 ? std::to_string(shaderPreset) : std::string()), render->GetName());
  const std::map<std::string, std::string> uniforms = render->ToMap();
  // Preset 0 has no number in its keys, so they begin with \"renders::\", while those of preset 2
  // begin with \"renders2::\". The activeRenderer key follows the same rule, and the two must
  // agree on the render's name.
  const std::string prefix =
      "renders" + (shaderPreset > 0 ? std::to_string(shaderPreset) : std::string()) + "::" + render->GetName() + "::";
  const auto skip = [&](const std::string& uniform, int channel, std::size_t parts) {
    Print(1, "Region colours: channel %d lies beyond the %zu parts of %s of %s; not copied", channel, parts,
          uniform.c_str(), path.c_str());
  };
  for (const auto& [uniform, text] : uniforms) {
    const std::vector<std::string> parts = Parts(text);
    // The number of parts alone decides whether a uniform is treated as per-channel; scalars,
    // pairs and longer lists are passed over.
    if (parts.size() != 3 && parts.size() != 4) continue;
    if (channels.size() >= 2) {
      // Starting from a copy keeps the parts beyond the listed channels: {2, 0} applied to \"a b
      // c\" gives \"c a c\". Values are taken from the untouched parts, so a swap such as {1, 0}
      // does not read a value it has just overwritten.
      std::vector<std::string> moved = parts;
      bool whole = true;
      for (std::size_t p = 0; p < channels.size() && p < parts.size(); ++p) {
        const int channel = channels[p];
        if (channel < 0 || channel >= static_cast<int>(parts.size())) {
          skip(uniform, channel, parts.size());
          // One channel out of range drops the whole uniform, so that no half-rearranged value is
          // written.
          whole = false;
          break;
        }
        moved[p] = parts[static_cast<std::size_t>(channel)];
      }
      if (whole) Write(to, prefix + uniform, Join(moved));
      continue;
    }
    // A single channel goes to differently named uniforms that hold its value alone, so here the
    // name matters as well as the number of parts.
    const int channel = channels.front();
    const bool within = channel >= 0 && channel < static_cast<int>(parts.size());
    if (uniform == "u_channelContrasts") {
      if (within) {
        Write(to, prefix + "u_contrast", parts[static_cast<std::size_t>(channel)]);
      } else {
        skip(uniform, channel, parts.size());
      }
    } else if (uniform == "u_channelThresholdsHigh") {
      // Both limits are joined into one value when the high one comes up; the low uniform has no
      // branch of its own. With lows \"0.1 0.2 0.3\", highs \"0.7 0.8 0.9\" and channel 1,
      // u_threshold becomes \"0.2 0.8\".
      const auto low = uniforms.find("u_channelThresholdsLow");
      const std::vector<std::string> lows = low != uniforms.end() ? Parts(low->second) : std::vector<std::string>();
      if (low == uniforms.end()) {
        Print(1, "Region colours: %s holds no u_channelThresholdsLow; u_threshold is not written", path.c_str());
      } else if (!within || channel >= static_cast<int>(lows.size())) {
        // The channel must exist in both lists, so the shorter one is the length reported.
        skip(uniform, channel, std::min(parts.size(), lows.size()));
      } else {
        Write(to, prefix + "u_threshold",
              lows[static_cast<std::size_t>(channel)] + " " + parts[static_cast<std::size_t>(channel)]);
      }
    } else if (uniform == "u_intensity_rgb") {
      // The fourth channel's intensity is kept in a uniform of its own. This has to be tested
      // before the range check, which would turn channel 3 away from a three-part value.
      if (channel == 3) {
        const auto alpha = uniforms.find("u_intensity_alpha");
        if (alpha == uniforms.end()) {
          Print(1, "Region colours: %s holds no u_intensity_alpha; u_intensity is not written", path.c_str());
        } else {
          Write(to, prefix + "u_intensity", alpha->second);
        }
      } else if (within) {
        Write(to, prefix + "u_intensity", parts[static_cast<std::size_t>(channel)]);
      } else {
        skip(uniform, channel, parts.size());
      }
    }
  }
}

// The mask settings file: the names and colours (colour map 1) of a set of
// mask ids as a small CSV file.
#include <cstdint>
#include <exception>
#include <map>
#include <string>
#include <vector>

#include "misc/logging.h"
#include "projectfileio/masksettingscsv.h"
#include "projectfileio/projectmeta.h"
#include "vfframework/vffilesystem/filesystem.h"

namespace {

constexpr std::uint8_t k_settingsColourMap = 1;

// Names holding the separator or a line break come back as other lines.
bool CanCarry(const std::string& name) { return name.find_first_of(",\r\n") == std::string::npos; }

// A throwing open becomes an invalid handle here, so export and import handle a bad path and a
// refused open through the same Valid() check.
VF::FileHandle OpenSettingsFile(const std::string& file, VF::IFile::MODE mode) {
  try {
    return VF::FileSystem::OpenFile(VF::Path(file), mode, VF::Location::WorkingDir);
  } catch (const std::exception&) {
    return VF::FileHandle();
  }
}

}  // namespace

bool ProjectMeta::ExportMaskSettingsCSV(const std::string& experiment, const std::vector<std::uint16_t>& ids,
                                        const std::string& file) {
  if (!SelectExperiment(experiment)) return false;
  VF::FileHandle target = OpenSettingsFile(file, VF::IFile::FILE_WRITE);
  if (!target.Valid()) {
    Print(2, "The mask settings file %s cannot be opened for writing.", file.c_str());
    PrintFunc("File:%s\nline:%d\n", __FILE__, __LINE__);
    return false;
  }
  // The map fixes the layout of the file: one line per id in ascending order, whatever the order
  // of ids and however often an id is repeated in it.
  const std::map<std::uint16_t, int> colours = GetMaskIdColorMap(experiment, ids, k_settingsColourMap);
  const std::vector<std::string> names = GetMaskNamesByIDs(experiment, ids);
  std::map<std::uint16_t, std::string> nameOf;
  // Names are matched to ids by position, so the loop stops at the shorter of the two lists. If an
  // id is repeated, its last name wins.
  for (std::size_t i = 0; i < ids.size() && i < names.size(); ++i) nameOf[ids[i]] = names[i];

  std::string text = ProjectIO::k_maskSettingsHeader;
  for (const auto& [id, colour] : colours) {
    // For an id that got no name above, operator[] adds an empty one, so its colour is still
    // written.
    const std::string& name = nameOf[id];
    // This only warns. The line is written all the same, and the export can still return true.
    if (!CanCarry(name)) {
      Print(1, "The name of mask %u holds a ',' or a line break, which the mask settings file %s cannot carry; "
            "reading the file back skips or splits its line.", static_cast<unsigned>(id), file.c_str());
    }
    text += ProjectIO::FormatMaskSetting(id, name, colour);
  }
  // Flush runs only after a successful write, and its result counts too, since buffered text can
  // still fail on its way out.
  if (!target.WriteString(text) || !target.Flush()) {
    Print(2, "The mask settings file %s could not be written whole.", file.c_str());
    PrintFunc("File:%s\nline:%d\n", __FILE__, __LINE__);
    return false;
  }
  return true;
}

bool ProjectMeta::ImportMaskSettingsCSV(const std::string& experiment, const std::string& file) {
  if (!SelectExperiment(experiment)) return false;
  const VF::FileHandle source = OpenSettingsFile(file, VF::IFile::FILE_READ);
  if (!source.Valid()) {
    Print(2, "The mask settings file %s cannot be opened.", file.c_str());
    PrintFunc("File:%s\nline:%d\n", __FILE__, __LINE__);
    return false;
  }
  // Every line is read before anything is stored: a refused file changes
  // nothing.
  std::vector<ProjectIO::MaskSetting> settings;
  std::string problem;
  if (!ProjectIO::ParseMaskSettings(source.ReadAll(), settings, problem)) {
    Print(2, "The mask settings file %s was not imported: %s.", file.c_str(), problem.c_str());
    PrintFunc("File:%s\nline:%d\n", __FILE__, __LINE__);
    return false;
  }
  std::vector<std::uint16_t> ids;
  std::vector<std::uint8_t> colours;
  ids.reserve(settings.size());
  colours.reserve(4 * settings.size());
  bool stored = true;
  for (const ProjectIO::MaskSetting& setting : settings) {
    // The call stands left of && so that a failed name does not stop the later ones from being
    // stored.
    stored = StoreMaskName(setting.id, setting.name) && stored;
    ids.push_back(setting.id);
    // Each id adds exactly four bytes, which keeps the two lists in step: the colour of ids[i]
    // starts at colours[4 * i]. Two settings give 2 ids and 8 bytes, the second colour at 4 to 7.
    colours.insert(colours.end(), {setting.red, setting.green, setting.blue, 0});
  }
  // Colours are stored even when a name failed. False therefore means that at least one store
  // failed, not that nothing was stored.
  return StoreMaskColours(ids, colours, k_settingsColourMap) && stored;
}

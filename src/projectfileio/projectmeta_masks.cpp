// What the 16-bit mask ids mean to the user: a name per id, the
// experiment's tag vocabulary and the tags of each id, and numbered colour
// maps, all in the experiment's records.
#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "foundation/voxels/raster/raster.h"
#include "misc/logging.h"
#include "projectfileio/metarecords.h"
#include "projectfileio/projectmeta.h"

namespace {

using Tags = std::vector<std::string>;

const char* const k_maskTagsKey = "maskTags";

constexpr int k_mapSide = 256;
constexpr std::size_t k_idCount = 65536;
constexpr std::size_t k_pixelBytes = k_idCount * 4;
// Data type, width, height and depth as int32, then the pixels: the stream
// form of an RGBA8 raster of 256 x 256 x 1, whose rows need no padding.
constexpr std::size_t k_mapHeaderBytes = 16;
constexpr std::size_t k_mapRecordBytes = k_mapHeaderBytes + k_pixelBytes;
constexpr std::array<std::int32_t, 4> k_mapHeader = {Raster::RGBA8, k_mapSide, k_mapSide, 1};

struct PaletteColour {
  std::uint8_t red;
  std::uint8_t green;
  std::uint8_t blue;
};

// Id i shows entry i modulo 24 until a colour is set for it.
constexpr std::array<PaletteColour, 24> k_defaultPalette = {{
    {255, 0, 0},     {128, 255, 0},   {0, 255, 255},   {128, 0, 255},   {255, 112, 64},  {112, 255, 64},
    {64, 208, 255},  {208, 64, 255},  {255, 192, 128}, {128, 255, 128}, {128, 192, 255}, {255, 128, 255},
    {255, 192, 0},   {0, 255, 64},    {0, 64, 255},    {255, 0, 192},   {255, 255, 64},  {64, 255, 160},
    {64, 64, 255},   {255, 64, 160},  {224, 255, 128}, {128, 255, 224}, {160, 128, 255}, {255, 128, 160},
}};

std::string MaskNameKey(std::uint16_t id) { return "mask::" + std::to_string(id); }
std::string MaskTagsKey(std::uint16_t id) { return "maskSpecificTags::" + std::to_string(id); }
std::string ColourMapKey(std::uint8_t colourMap) { return "maskColorMap::" + std::to_string(colourMap); }

// Alpha as the default map stores it.
std::uint8_t DefaultAlpha(std::size_t id) { return id == 0 ? 0 : 255; }

int DefaultPackedColour(std::uint16_t id) {
  const PaletteColour& entry = k_defaultPalette[id % k_defaultPalette.size()];
  return static_cast<int>(static_cast<std::uint32_t>(entry.red) | static_cast<std::uint32_t>(entry.green) << 8 |
                          static_cast<std::uint32_t>(entry.blue) << 16 |
                          static_cast<std::uint32_t>(DefaultAlpha(id)) << 24);
}

// The four pixel bytes of an id, little-endian: red in the low byte.
int PackedColourAt(const std::string& record, std::uint16_t id) {
  std::uint32_t packed = 0;
  std::memcpy(&packed, record.data() + k_mapHeaderBytes + 4u * id, 4);
  return static_cast<int>(packed);
}

std::string DefaultColourMapRecord() {
  std::string record(k_mapRecordBytes, '\0');
  std::memcpy(record.data(), k_mapHeader.data(), k_mapHeaderBytes);
  char* pixel = record.data() + k_mapHeaderBytes;
  for (std::size_t id = 0; id < k_idCount; ++id, pixel += 4) {
    const PaletteColour& entry = k_defaultPalette[id % k_defaultPalette.size()];
    pixel[0] = static_cast<char>(entry.red);
    pixel[1] = static_cast<char>(entry.green);
    pixel[2] = static_cast<char>(entry.blue);
    // The volume pass mixes a label's colour in by its alpha: 0 would leave
    // "Mask colours" showing nothing. Id 0 is no mask and stays clear.
    pixel[3] = static_cast<char>(DefaultAlpha(id));
  }
  return record;
}

// The stored colour map in its stream form, cut to the one raster it must
// be. False when there is none, or when the record is not an RGBA8 raster of
// 256 x 256 x 1 with all its pixels (maps come from other people's
// projects); such a map is reported once and counts as missing.
bool LoadColourMapRecord(const ProjectIO::DBAccessor& database, const std::string& key, std::string& record) {
  if (!database.GetRaw(key, record)) return false;
  std::array<std::int32_t, 4> header{};
  if (record.size() >= k_mapHeaderBytes) std::memcpy(header.data(), record.data(), k_mapHeaderBytes);
  if (record.size() < k_mapHeaderBytes) {
    Print(1, "The mask colour map \"%s\" holds %zu bytes, too few for a raster header; the default palette is used.",
          key.c_str(), record.size());
  } else if (header != k_mapHeader) {
    Print(1,
          "The mask colour map \"%s\" is a raster of type %d and %d x %d x %d voxels, not RGBA8 (9) of 256 x 256 x 1; "
          "the default palette is used.",
          key.c_str(), header[0], header[1], header[2], header[3]);
  } else if (record.size() < k_mapRecordBytes) {
    Print(1, "The mask colour map \"%s\" holds %zu of its %zu bytes; the default palette is used.", key.c_str(),
          record.size(), k_mapRecordBytes);
  } else {
    record.resize(k_mapRecordBytes);
    return true;
  }
  return false;
}

// Removes the first occurrence of each given tag; true when any was there.
bool RemoveFirstOccurrences(Tags& list, const Tags& tags) {
  bool removed = false;
  for (const std::string& tag : tags) {
    const auto found = std::find(list.begin(), list.end(), tag);
    if (found == list.end()) continue;
    list.erase(found);
    removed = true;
  }
  return removed;
}

bool Contains(const Tags& list, const std::string& tag) {
  return std::find(list.begin(), list.end(), tag) != list.end();
}

}  // namespace

// ---------------------------------------------------------------------------
// Names

std::vector<std::string> ProjectMeta::GetMaskNamesByIDs(const std::string& experiment,
                                                        const std::vector<std::uint16_t>& ids) {
  if (!SelectExperiment(experiment)) return {};
  std::vector<std::string> names;
  names.reserve(ids.size());
  for (const std::uint16_t id : ids) {
    std::string name =
        ProjectIO::ReadRecordOr<std::string>(m_dbAccessor, m_dbAccessor.ComposeKey(MaskNameKey(id)), std::string());
    names.push_back(name.empty() ? std::to_string(id) : std::move(name));
  }
  return names;
}

void ProjectMeta::RenameMask(const std::string& experiment, const std::string& name, std::uint16_t id) {
  if (!SelectExperiment(experiment)) return;
  StoreMaskName(id, name);
}

bool ProjectMeta::StoreMaskName(std::uint16_t id, const std::string& name) {
  return ProjectIO::StoreRecord(m_dbAccessor, m_dbAccessor.ComposeKey(MaskNameKey(id)), name);
}

void ProjectMeta::ResetMaskNames(const std::string& experiment, const std::vector<std::uint16_t>& ids) {
  if (!SelectExperiment(experiment)) return;
  for (const std::uint16_t id : ids) {
    if (!m_dbAccessor.Delete(MaskNameKey(id))) {
      Print(2, "The name of mask %u in experiment %s could not be deleted.", static_cast<unsigned>(id),
            experiment.c_str());
    }
  }
}

void ProjectMeta::RemoveMaskNameAndTagsByID(std::uint16_t id) {
  const bool nameDeleted = m_dbAccessor.Delete(MaskNameKey(id));
  const bool tagsDeleted = m_dbAccessor.Delete(MaskTagsKey(id));
  if (!nameDeleted || !tagsDeleted) {
    Print(2, "The name and tags of mask %u in experiment %s could not be deleted.", static_cast<unsigned>(id),
          m_dbAccessor.GetExperimentName().c_str());
  }
}

// ---------------------------------------------------------------------------
// Tags

std::vector<std::string> ProjectMeta::GetMaskTags(const std::string& experiment) {
  if (!SelectExperiment(experiment)) return {};
  return ProjectIO::ReadRecordOr<Tags>(m_dbAccessor, m_dbAccessor.ComposeKey(k_maskTagsKey), Tags());
}

std::vector<std::string> ProjectMeta::GetMaskTagsByID(const std::string& experiment, std::uint16_t id) {
  if (!SelectExperiment(experiment)) return {};
  return ProjectIO::ReadRecordOr<Tags>(m_dbAccessor, m_dbAccessor.ComposeKey(MaskTagsKey(id)), Tags());
}

bool ProjectMeta::CreateMaskTag(const std::string& experiment, const std::string& tag) {
  if (!SelectExperiment(experiment)) return false;
  const std::string key = m_dbAccessor.ComposeKey(k_maskTagsKey);
  Tags list = ProjectIO::ReadRecordOr<Tags>(m_dbAccessor, key, Tags());
  if (Contains(list, tag)) return false;
  list.push_back(tag);
  return ProjectIO::StoreRecord(m_dbAccessor, key, list);
}

bool ProjectMeta::DeleteMaskTags(const std::string& experiment, const std::vector<std::string>& tags) {
  if (!SelectExperiment(experiment)) return false;
  const std::string key = m_dbAccessor.ComposeKey(k_maskTagsKey);
  Tags list = ProjectIO::ReadRecordOr<Tags>(m_dbAccessor, key, Tags());
  if (!RemoveFirstOccurrences(list, tags)) return false;
  return ProjectIO::StoreRecord(m_dbAccessor, key, list);
}

bool ProjectMeta::AddTagsToMask(const std::string& experiment, const std::vector<std::string>& tags,
                                std::uint16_t id) {
  if (!SelectExperiment(experiment)) return false;
  const Tags known = ProjectIO::ReadRecordOr<Tags>(m_dbAccessor, m_dbAccessor.ComposeKey(k_maskTagsKey), Tags());
  const std::string key = m_dbAccessor.ComposeKey(MaskTagsKey(id));
  Tags list = ProjectIO::ReadRecordOr<Tags>(m_dbAccessor, key, Tags());
  bool added = false;
  for (const std::string& tag : tags) {
    // One unknown tag refuses them all.
    if (!Contains(known, tag)) return false;
    if (Contains(list, tag)) continue;
    list.push_back(tag);
    added = true;
  }
  return added && ProjectIO::StoreRecord(m_dbAccessor, key, list);
}

bool ProjectMeta::RemoveTagsFromMask(const std::string& experiment, const std::vector<std::string>& tags,
                                     std::uint16_t id) {
  if (!SelectExperiment(experiment)) return false;
  const std::string key = m_dbAccessor.ComposeKey(MaskTagsKey(id));
  Tags list = ProjectIO::ReadRecordOr<Tags>(m_dbAccessor, key, Tags());
  if (!RemoveFirstOccurrences(list, tags)) return false;
  return ProjectIO::StoreRecord(m_dbAccessor, key, list);
}

// ---------------------------------------------------------------------------
// Colour maps

std::map<std::uint16_t, int> ProjectMeta::GetMaskIdColorMap(const std::string& experiment,
                                                            const std::vector<std::uint16_t>& ids,
                                                            std::uint8_t colourMap) {
  if (!SelectExperiment(experiment)) return {};
  std::string record;
  const bool stored = LoadColourMapRecord(m_dbAccessor, m_dbAccessor.ComposeKey(ColourMapKey(colourMap)), record);
  std::map<std::uint16_t, int> colours;
  for (const std::uint16_t id : ids) colours[id] = stored ? PackedColourAt(record, id) : DefaultPackedColour(id);
  return colours;
}

void ProjectMeta::UpdateMaskColorMap(const std::string& experiment, const std::vector<std::uint16_t>& ids,
                                     const std::vector<std::uint8_t>& colours, std::uint8_t colourMap) {
  if (!SelectExperiment(experiment)) return;
  StoreMaskColours(ids, colours, colourMap);
}

bool ProjectMeta::StoreMaskColours(const std::vector<std::uint16_t>& ids, const std::vector<std::uint8_t>& colours,
                                   std::uint8_t colourMap) {
  const std::string key = m_dbAccessor.ComposeKey(ColourMapKey(colourMap));
  if (colours.size() / 4 < ids.size()) {
    Print(2, "The colours for mask colour map \"%s\" hold %zu bytes, not four for each of the %zu ids; nothing was "
          "changed.", key.c_str(), colours.size(), ids.size());
    PrintFunc("File:%s\nline:%d\n", __FILE__, __LINE__);
    return false;
  }
  std::string record;
  if (!LoadColourMapRecord(m_dbAccessor, key, record)) record = DefaultColourMapRecord();
  char* pixels = record.data() + k_mapHeaderBytes;
  for (std::size_t i = 0; i < ids.size(); ++i) {
    // The fourth byte is not a colour: the stored alpha stays.
    std::memcpy(pixels + 4u * ids[i], colours.data() + 4 * i, 3);
  }
  // One write: the old map stays whole unless the new one is stored.
  if (m_dbAccessor.PutRaw(key, record)) return true;
  Print(2, "The mask colour map \"%s\" could not be written; it keeps its earlier colours.", key.c_str());
  PrintFunc("File:%s\nline:%d\n", __FILE__, __LINE__);
  return false;
}

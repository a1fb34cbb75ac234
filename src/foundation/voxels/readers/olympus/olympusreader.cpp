/*
 * Serves boxes of voxels from the first area of an Olympus file. OpenFile connects an accessor and
 * opens the file, and these two handles are what the reader keeps; the group, the area and their
 * properties are read anew for each query through VisitArea. ReadBlock turns the library's
 * separate images, one per channel id and axis position, into one block with interleaved channels.
 * OpenFile takes the reader's mutex first and the process-wide one inside it, so code that needs
 * both has to keep that order. OpenFile also drops the included channels, so they are set after
 * it.
 */
#include "foundation/voxels/readers/olympus/olympusreader.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <memory>

#include "foundation/voxels/readers/olympus/olympusframemanager.h"
#include "foundation/voxels/readers/readerrefusal.h"
#include "misc/logging.h"

namespace {

// The live readers and whether the library was started for them. A reader
// may be dropped by whichever thread holds its provider last, so the count
// and the library's start and end go under one lock.
std::mutex& CountMutex() {
  // A function-local static is constructed on first use, so a reader created during static
  // initialisation finds it ready.
  static std::mutex mutex;
  return mutex;
}
// Both are read and written with CountMutex held.
int g_instanceCount = 0;
bool g_libraryStarted = false;

// Loads and starts the library unless a live reader already did; with the
// count's lock held.
bool StartLibrary(std::string* error) {
  if (g_libraryStarted) return true;
  if (!Olympus::LoadLibrary(error)) return false;
  const Olympus::Result started = Olympus::Initialize(0);
  if (started != Olympus::k_ok) {
    *error = "the Olympus library does not start (Initialize answers " + std::to_string(started) + ")";
    return false;
  }
  // Set only after Initialize succeeded, so a failed start is tried again by the next OpenFile.
  g_libraryStarted = true;
  return true;
}

// A group or an area opened for one visit, released on every way out.
class Group {
 public:
  Group(Olympus::Handle accessor, Olympus::Handle file, std::int32_t index) : m_accessor(accessor) {
    // A failed open leaves a null handle, which the destructor skips and the callers test.
    if (Olympus::GetGroup(accessor, file, index, &m_handle) != Olympus::k_ok) m_handle = nullptr;
  }
  ~Group() {
    if (m_handle != nullptr) Olympus::ReleaseGroup(m_accessor, m_handle);
  }
  Group(const Group&) = delete;
  Group& operator=(const Group&) = delete;
  Olympus::Handle Get() const { return m_handle; }

 private:
  Olympus::Handle m_accessor;
  Olympus::Handle m_handle = nullptr;
};

// A null group is accepted and gives a null area, so VisitArea can chain the two and test only the
// area.
class Area {
 public:
  Area(Olympus::Handle accessor, Olympus::Handle group, std::int32_t level, std::int32_t index)
      : m_accessor(accessor) {
    if (group == nullptr || Olympus::GetArea(accessor, group, level, index, &m_handle) != Olympus::k_ok) {
      m_handle = nullptr;
    }
  }
  ~Area() {
    if (m_handle != nullptr) Olympus::ReleaseArea(m_accessor, m_handle);
  }
  Area(const Area&) = delete;
  Area& operator=(const Area&) = delete;
  Olympus::Handle Get() const { return m_handle; }

 private:
  Olympus::Handle m_accessor;
  Olympus::Handle m_handle = nullptr;
};

// maxSize of an axis, or `absent`; a negative one counts no position.
int AxisSize(const OlympusAxes& axes, const char16_t* name, int absent) {
  const auto found = axes.find(name);
  if (found == axes.end()) return absent;
  // An axis that is present with no positions gives 0 and not `absent`, which makes SizeOf report
  // an empty volume.
  return std::max(0, found->second.maxSize);
}

// The first told depth decides for the whole block, since a block has one sample type. A file that
// tells no depth reads as FLOAT.
ProjectIO::DataType TypeOfDepth(const OlympusChannels& channels) {
  if (channels.depths.empty()) return ProjectIO::FLOAT;
  switch (channels.depths.front()) {
    case 1:
      return ProjectIO::UINT8;
    case 2:
      return ProjectIO::UINT16;
    case 4:
      return ProjectIO::UINT32;
    default:
      return ProjectIO::FLOAT;
  }
}

}  // namespace

int OlympusReader::GetInstanceCount() {
  std::lock_guard<std::mutex> lock(CountMutex());
  return g_instanceCount;
}

OlympusReader::OlympusReader() {
  std::lock_guard<std::mutex> lock(CountMutex());
  // The first reader starts the library; without one the opening says why.
  if (g_instanceCount++ == 0) {
    // The text is dropped because OpenFile calls StartLibrary again while the library is not
    // started, and reports what that attempt answers.
    std::string ignored;
    StartLibrary(&ignored);
  }
}

OlympusReader::~OlympusReader() {
  {
    // The file and accessor are closed before the count drops, because the last reader ends the
    // library that these calls need. This lock is given back before the count's lock is taken.
    std::lock_guard<std::mutex> lock(m_mutex);
    CloseAccessor();
  }
  std::lock_guard<std::mutex> lock(CountMutex());
  if (--g_instanceCount == 0 && g_libraryStarted) {
    Olympus::Terminate();
    // Cleared so that a reader created later starts the library again.
    g_libraryStarted = false;
  }
}

// Undoes OpenFile in reverse: the file is closed through the accessor, which is then disconnected
// and released. Null handles are skipped and both end as null, so it can run on a half-opened or
// an already closed reader. The caller holds m_mutex.
void OlympusReader::CloseAccessor() {
  if (m_file != nullptr) Olympus::Close(m_accessor, m_file);
  m_file = nullptr;
  if (m_accessor != nullptr) {
    Olympus::Disconnect(m_accessor);
    Olympus::ReleaseAccessor(&m_accessor);
  }
  m_accessor = nullptr;
}

// Closing first is what leaves the reader empty after a refusal: with m_file null, VisitArea runs
// no visit. It returns false so that OpenFile can refuse and return in one statement.
bool OlympusReader::Refuse(const std::string& path, const std::string& reason, int level) {
  CloseAccessor();
  const std::string line = "Olympus file " + path + ": " + reason;
  Print(level, "%s", line.c_str());
  ReaderRefusal::Note(line);
  return false;
}

bool OlympusReader::OpenFile(const std::string& path) {
  std::lock_guard<std::mutex> lock(m_mutex);
  CloseAccessor();
  // The indices belonged to the previous file's channels. With the count at 0, the channel count
  // comes from the enabled channels until a new list is set.
  m_includedChannels.clear();
  m_channelCount = 0;
  {
    std::lock_guard<std::mutex> countLock(CountMutex());
    std::string error;
    // A missing library is a state of the setup, which the caller tells
    // the user in its own words (the reason is noted): an information line.
    if (!StartLibrary(&error)) return Refuse(path, error, 0);
  }
  const std::u16string widePath = std::filesystem::path(path).u16string();
  // Kept in a local until it is connected, because CloseAccessor would disconnect whatever
  // m_accessor holds. If connecting fails, it is released here instead.
  Olympus::Handle accessor = nullptr;
  if (Olympus::GetAccessor(widePath.c_str(), &accessor) != Olympus::k_ok || accessor == nullptr) {
    return Refuse(path, "the Olympus library has no accessor for it");
  }
  if (Olympus::Connect(accessor) != Olympus::k_ok) {
    Olympus::ReleaseAccessor(&accessor);
    return Refuse(path, "the Olympus library cannot connect its accessor");
  }
  m_accessor = accessor;
  Olympus::Handle file = nullptr;
  if (Olympus::Open(m_accessor, widePath.c_str(), 0, &file) != Olympus::k_ok || file == nullptr) {
    return Refuse(path, "the Olympus library cannot open it");
  }
  // From here on Refuse closes the file as well as the accessor.
  m_file = file;

  std::int32_t groups = 0;
  if (Olympus::GetNumOfGroups(m_accessor, m_file, &groups) != Olympus::k_ok || groups < 1) {
    return Refuse(path, "it holds no image group");
  }
  std::int32_t levels = 0;
  std::int32_t areas = 0;
  OlympusChannels channels;
  {
    Group group(m_accessor, m_file, 0);
    if (group.Get() == nullptr) return Refuse(path, "its first image group cannot be read");
    if (Olympus::GetNumOfLevels(m_accessor, group.Get(), &levels) != Olympus::k_ok || levels < 1) {
      return Refuse(path, "its first image group holds no level");
    }
    if (Olympus::GetNumOfArea(m_accessor, group.Get(), 0, &areas) != Olympus::k_ok || areas < 1) {
      return Refuse(path, "its first level holds no area");
    }
    Area area(m_accessor, group.Get(), 0, 0);
    if (area.Get() == nullptr) return Refuse(path, "its first area cannot be read");
    channels = ReadOlympusChannels(m_accessor, area.Get());
  }
  // Samples are copied depth bytes at a time into the block's type; only
  // these depths have a type of the same width.
  if (!channels.depths.empty()) {
    // Only the first told depth is tested, the same one TypeOfDepth uses. A file that tells no
    // depth passes.
    const std::int32_t depth = channels.depths.front();
    if (depth != 1 && depth != 2 && depth != 4) {
      return Refuse(path, "its samples are " + std::to_string(depth) +
                              " bytes deep; only 1, 2 and 4 bytes are supported");
    }
  }
  if (groups > 1 || levels > 1 || areas > 1) {
    Print(1, "Olympus file %s holds %d groups, %d levels in its first and %d areas in that level's first; only the "
          "first area is read", path.c_str(), groups, levels, areas);
  }
  return true;
}

template <typename Visit>
bool OlympusReader::VisitArea(Visit&& visit) const {
  if (m_file == nullptr) return false;
  Group group(m_accessor, m_file, 0);
  Area area(m_accessor, group.Get(), 0, 0);
  // `visit` does not run in this case, so whatever the caller prepared keeps its initial values.
  if (area.Get() == nullptr) return false;
  visit(area.Get());
  return true;
}

// Without an open area the description stays at its defaults, from which the queries derive size
// 0, one frame, one channel and FLOAT.
OlympusReader::Description OlympusReader::Describe() const {
  Description description;
  VisitArea([&](Olympus::Handle area) {
    description.imageSize = ReadOlympusImageSize(m_accessor, area);
    description.axes = ReadOlympusAxes(m_accessor, area);
    description.channels = ReadOlympusChannels(m_accessor, area);
  });
  return description;
}

// A file without a ZSTACK axis counts as one plane, so a 512 by 512 image gives (512, 512, 1). One
// empty dimension empties all three: a ZSTACK of size 0 gives (0, 0, 0).
glm::ivec3 OlympusReader::SizeOf(const Description& description) const {
  const glm::ivec3 size(std::max(0, description.imageSize.width), std::max(0, description.imageSize.height),
                        AxisSize(description.axes, u"ZSTACK", 1));
  if (size.x == 0 || size.y == 0 || size.z == 0) return glm::ivec3(0);
  return size;
}

// The length of the included list wins over the file's enabled channels. The result is held to the
// 1 to 4 channels a block can have: six enabled channels and no list give 4.
int OlympusReader::ChannelsOf(const Description& description) const {
  const int count = m_channelCount > 0 ? m_channelCount : static_cast<int>(description.channels.enabledIds.size());
  return std::clamp(count, 1, 4);
}

glm::ivec3 OlympusReader::GetSize() const {
  std::lock_guard<std::mutex> lock(m_mutex);
  return SizeOf(Describe());
}

int OlympusReader::GetFrameCount() const {
  std::lock_guard<std::mutex> lock(m_mutex);
  return AxisSize(Describe().axes, u"TIMELAPSE", 1);
}

ProjectIO::DataType OlympusReader::GetDataType() const {
  std::lock_guard<std::mutex> lock(m_mutex);
  return TypeOfDepth(Describe().channels);
}

ProjectIO::Channels OlympusReader::GetChannelsCount() const {
  std::lock_guard<std::mutex> lock(m_mutex);
  // With a list set, the answer needs no visit to the file.
  if (m_channelCount > 0) return static_cast<ProjectIO::Channels>(std::clamp(m_channelCount, 1, 4));
  return static_cast<ProjectIO::Channels>(ChannelsOf(Describe()));
}

std::vector<std::string> OlympusReader::GetChannelNames() {
  std::lock_guard<std::mutex> lock(m_mutex);
  const Description description = Describe();
  // Names come one per image channel id that told one; a file where that
  // differs from the enabled channels leaves the rest unnamed.
  std::vector<std::string> names;
  // The list covers all enabled channels, not just the included ones, so an index into it is the
  // index that SetIncludedChannels takes.
  for (std::size_t i = 0; i < description.channels.enabledIds.size(); ++i) {
    names.push_back(i < description.channels.names.size() ? OlympusNarrowText(description.channels.names[i])
                                                          : std::string());
  }
  return names;
}

// The entries are indices into the enabled channels. ReadBlock tests only whether an index is in
// the list, so their order has no effect: {2, 0} still puts channel 0 before channel 2.
void OlympusReader::SetIncludedChannels(const std::vector<int>& channels) {
  std::lock_guard<std::mutex> lock(m_mutex);
  m_includedChannels = channels;
  m_channelCount = static_cast<int>(channels.size());
}

// Builds the zeroed block, clips the box to the image, then fetches the same rectangle for each
// wavelength, plane and included channel and spreads its samples into the block. If the area does
// not open, the raster stays empty.
Raster OlympusReader::ReadBlock(glm::ivec3 position, glm::ivec3 size, int frame) {
  std::lock_guard<std::mutex> lock(m_mutex);
  if (m_file == nullptr || size.x <= 0 || size.y <= 0 || size.z <= 0) return Raster();
  Raster result;
  VisitArea([&](Olympus::Handle area) {
    const OlympusImageSize imageSize = ReadOlympusImageSize(m_accessor, area);
    const OlympusAxes axes = ReadOlympusAxes(m_accessor, area);
    const OlympusChannels channels = ReadOlympusChannels(m_accessor, area);
    const OlympusRoiTypes rois = ReadOlympusRoiTypes(m_accessor, area);
    const int channelCount = m_channelCount > 0 ? std::clamp(m_channelCount, 1, 4)
                                                : std::clamp(static_cast<int>(channels.enabledIds.size()), 1, 4);
    result = Raster::ConstructEmpty(ProjectIO::DataTypeAndChannelToRasterType(
                                        TypeOfDepth(channels), static_cast<ProjectIO::Channels>(channelCount)),
                                    size);
    // This leaves only the lambda; the invalid raster is still what ReadBlock returns.
    if (!result.Valid()) return;
    const std::size_t voxelBytes = result.GetBytesPerVoxel();
    // With three channels and 6 bytes per voxel, a sample takes 2 bytes.
    const std::size_t sampleBytes = voxelBytes / static_cast<std::size_t>(channelCount);

    // The part of the box inside the image; the rest stays zero.
    const std::int64_t x0 = std::max<std::int64_t>(position.x, 0);
    const std::int64_t y0 = std::max<std::int64_t>(position.y, 0);
    // The sums are made in 64 bits so that a position near the integer limit cannot overflow. For
    // an image 100 wide, position -10 and size 50 give x0 = 0 and x1 = 40.
    const std::int64_t x1 = std::min<std::int64_t>(std::int64_t{position.x} + size.x, std::max(0, imageSize.width));
    const std::int64_t y1 =
        std::min<std::int64_t>(std::int64_t{position.y} + size.y, std::max(0, imageSize.height));
    // A box beside the image is no error: it returns a valid block of zeros.
    if (x1 <= x0 || y1 <= y0) return;
    const Olympus::Rectangle rectangle{x0, y0, x1 - x0, y1 - y0};
    const std::size_t width = static_cast<std::size_t>(x1 - x0);
    const std::size_t rowBytes = width * sampleBytes;
    const std::size_t needed = rowBytes * static_cast<std::size_t>(y1 - y0);

    const std::vector<int> included = m_includedChannels;
    const int wavelengths = AxisSize(axes, u"LAMBDA", 1);
    const int planes = AxisSize(axes, u"ZSTACK", 1);
    const std::int64_t zEnd = std::min<std::int64_t>(std::int64_t{position.z} + size.z, planes);
    // Declared outside the loops because MakeOlympusAxisPositions may leave the previous positions
    // standing, and started empty for this area.
    OlympusAxisPositions positions;
    // Limits the warning to one per block, however many images are short.
    bool shortTold = false;
    for (int k = 0; k < wavelengths; ++k) {
      for (std::int64_t z = std::max(position.z, 0); z < zEnd; ++z) {
        MakeOlympusAxisPositions(k, static_cast<int>(z), frame, rois, axes, positions);
        // n is the channel slot in the block and restarts for every wavelength and plane. Where
        // several wavelengths have a readable image for the same slot, the last one stays.
        int n = 0;
        for (std::size_t l = 0; l < channels.enabledIds.size() && n < channelCount; ++l) {
          // l counts the file's enabled channels and n the block's slots: with {1, 3} included,
          // channel 1 fills slot 0 and channel 3 slot 1. An empty list matches nothing, so the
          // block stays zero.
          if (std::find(included.begin(), included.end(), static_cast<int>(l)) == included.end()) continue;
          // The ids of one channel share its slot, so a later readable image overwrites an earlier
          // one.
          for (const std::u16string& id : channels.imageChannelIds[l]) {
            FrameManager image(m_accessor, area, id, positions.entries, positions.count);
            if (!image.HasImage()) continue;
            const std::uint8_t* pixels = image.GetPixels(rectangle);
            // The size is tested before the copy because the library may deliver fewer bytes than
            // the rows below read. In a longer body only the first `needed` bytes are used.
            if (pixels == nullptr || image.GetPixelsSize() < needed) {
              if (!shortTold) {
                Print(1, "An Olympus image of channel %s at plane %lld of frame %d holds %zu bytes where %zu are "
                      "needed; its samples stay zero", OlympusNarrowText(id).c_str(), static_cast<long long>(z),
                      frame, pixels == nullptr ? std::size_t{0} : image.GetPixelsSize(), needed);
                shortTold = true;
              }
              continue;
            }
            for (std::size_t r = 0; r < static_cast<std::size_t>(y1 - y0); ++r) {
              // Row and plane are counted from the block's corner, not the image's. With 10 voxels
              // clipped on the left, 6 bytes per voxel, 2 per sample and slot 1, the first sample
              // goes to byte 10 * 6 + 1 * 2 = 62 of the row.
              std::uint8_t* target =
                  result.GetScanLinePtr(static_cast<int>(y0 - position.y + static_cast<std::int64_t>(r)),
                                        static_cast<int>(z - position.z)) +
                  static_cast<std::size_t>(x0 - position.x) * voxelBytes + static_cast<std::size_t>(n) * sampleBytes;
              const std::uint8_t* source = pixels + r * rowBytes;
              for (std::size_t c = 0; c < width; ++c) {
                // The source holds one channel packed while the target interleaves them, hence the
                // two strides.
                std::memcpy(target + c * voxelBytes, source + c * sampleBytes, sampleBytes);
              }
            }
          }
          // Advances even when no image was found, so that the channels after it keep their slots.
          ++n;
        }
      }
    }
  });
  return result;
}

DataProvider OpenOlympus(std::string path) {
  auto reader = std::make_shared<OlympusReader>();
  // The result is not needed here: a refusal was logged and noted, and the provider then wraps an
  // empty reader.
  reader->OpenFile(path);
  return DataProvider(reader);
}

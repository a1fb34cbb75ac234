/*
 * Reads SlideBook captures through a library object that OpenFile obtains and ReleaseObject gives
 * up. Queries and reads refer to one selected capture, 0 after each OpenFile until
 * SetSelectedVolume changes it, which also builds the window and contrast strings. The object, the
 * selection and the strings are shared state, so the querying and reading methods hold m_mutex for
 * their whole body, while CaptureCount, Channels and ReleaseObject take no lock themselves.
 * ReadBlock fetches one plane of one channel at a time and merges the channels at the end.
 */
#include "foundation/voxels/readers/slidebook/iiireader.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <stdexcept>

#include "foundation/voxels/readers/readerrefusal.h"
#include "misc/logging.h"
#include "platform/slidebooklibrary.h"

namespace {

constexpr const char* k_planeFailure = "ReadImagePlaneBuf unexpectedly failed.";
// The library's text calls take no buffer size. A text longer than this is
// not asked for; the room after the announced length keeps a library that
// writes a few more characters than it announced (a terminator, a text
// changed between the calls) inside the buffer, and the text is cut at the
// announced length.
constexpr int k_maxTextLength = 1 << 20;
constexpr std::size_t k_textRoom = 256;

// A text of the library: its length first, then the text itself.
template <typename Call>
std::string LibraryText(Call call, const char* what) {
  // A null buffer asks for the length alone, so every callable given here must accept being called
  // twice, first with null.
  const int length = call(nullptr);
  if (length <= 0) return {};
  if (length > k_maxTextLength) {
    Print(1, "A SlideBook %s of %d characters is not read", what, length);
    return {};
  }
  std::string text(static_cast<std::size_t>(length) + k_textRoom, '\0');
  call(text.data());
  // For an announced length of 5 the library gets a buffer of 261 characters, and the caller gets
  // the first 5.
  text.resize(static_cast<std::size_t>(length));
  return text;
}

// m(x) = ln(x k (1 - e^-4) + e^-4) with k = 1/65535, in the reader's mixed
// single and double precision: 0 maps to -4 and 65535 to 0.
float MappedDisplayValue(std::uint16_t value) {
  const float k = 1.0f / 65535.0f;
  const float scaled = static_cast<float>(value) * k;
  // Each step is rounded back to float before the next; dropping a cast can change the last
  // printed digits. A value of 32768 scales to about 0.50001, stretches to 0.49085, shifts to
  // 0.50917 and maps to about -0.675.
  const float stretched = static_cast<float>(static_cast<double>(scaled) * 0.9816843611112658);
  const float shifted = static_cast<float>(static_cast<double>(stretched) + 0.01831563888873418);
  return std::log(shifted);
}

// Six decimals are written, so -4 becomes "-4.000000".
std::string Fixed(float value) {
  char text[64];
  std::snprintf(text, sizeof(text), "%f", static_cast<double>(value));
  return text;
}

void Append(std::string& list, const std::string& item) {
  if (!list.empty()) list += ' ';
  list += item;
}

}  // namespace

IIIReader::~IIIReader() { ReleaseObject(); }

// Clearing the pointer makes a second call do nothing, so OpenFile and the destructor can both
// call it whatever state the reader is in.
void IIIReader::ReleaseObject() {
  if (m_object != nullptr && m_object->NeedsRelease()) m_object->Release();
  m_object = nullptr;
}

bool IIIReader::OpenFile(const std::string& path) {
  std::lock_guard<std::mutex> lock(m_mutex);
  // The former file is given up and the selection and strings are reset before the new open, so a
  // failed open leaves an empty reader rather than the previous file.
  ReleaseObject();
  m_selectedCapture = 0;
  m_windowString.clear();
  m_contrastString.clear();
  std::string error;
  bool noLibrary = false;
  m_object = Platform::OpenSlideBookFile(std::filesystem::path(path).string(), &error, &noLibrary);
  if (m_object == nullptr) {
    const std::string line = "SlideBook file " + path + ": " + error;
    // A missing library is a state of the setup, which the caller tells the
    // user in its own words (the reason is noted): an information line.
    Print(noLibrary ? 0 : 1, "%s", line.c_str());
    // Print does not record a reason, and the levels used here are below the one
    // ReaderRefusal::Log notes, hence the explicit call.
    ReaderRefusal::Note(line);
    return false;
  }
  return true;
}

// Callers already hold m_mutex. A std::mutex cannot be locked twice by one thread, so methods that
// hold it must use this and not GetVolumeCount.
int IIIReader::CaptureCount() const { return m_object != nullptr ? std::max(0, m_object->GetNumCaptures()) : 0; }

// The library's count is passed on unclamped: a negative one makes the channel loops run zero
// times, and GetChannelsCount raises it to 0.
int IIIReader::Channels() const {
  return m_object != nullptr ? m_object->GetNumChannels(m_selectedCapture) : 0;
}

glm::ivec3 IIIReader::GetSize() const {
  std::lock_guard<std::mutex> lock(m_mutex);
  if (m_object == nullptr) return glm::ivec3(0);
  const glm::ivec3 size(m_object->GetNumXColumns(m_selectedCapture), m_object->GetNumYRows(m_selectedCapture),
                        m_object->GetNumPlanes(m_selectedCapture));
  // One empty dimension empties the whole size: 512 x 512 x 0 is reported as (0, 0, 0).
  if (size.x <= 0 || size.y <= 0 || size.z <= 0) return glm::ivec3(0);
  return size;
}

int IIIReader::GetFrameCount() const {
  std::lock_guard<std::mutex> lock(m_mutex);
  return m_object != nullptr ? std::max(0, m_object->GetNumTimepoints(m_selectedCapture)) : 0;
}

glm::vec3 IIIReader::GetVoxelDimensions() {
  std::lock_guard<std::mutex> lock(m_mutex);
  glm::vec3 size(0.0f);
  if (m_object == nullptr) return size;
  m_object->GetVoxelSize(m_selectedCapture, &size.x, &size.y, &size.z);
  for (int i = 0; i < 3; ++i) {
    // Each axis is judged alone: a NaN or infinite z becomes 0 while x and y keep their values.
    if (!std::isfinite(size[i])) size[i] = 0.0f;
  }
  return size;
}

ProjectIO::Channels IIIReader::GetChannelsCount() const {
  std::lock_guard<std::mutex> lock(m_mutex);
  return static_cast<ProjectIO::Channels>(std::max(0, Channels()));
}

std::vector<std::string> IIIReader::GetChannelNames() {
  std::lock_guard<std::mutex> lock(m_mutex);
  std::vector<std::string> names;
  const int channels = Channels();
  for (int c = 0; c < channels && c < 4096; ++c) {
    // A channel without a name still adds an empty string, so the position in the list stays the
    // channel number.
    names.push_back(LibraryText(
        [&](char* buffer) { return m_object->GetChannelName(buffer, m_selectedCapture, c); }, "channel name"));
  }
  return names;
}

int IIIReader::GetVolumeCount() const {
  std::lock_guard<std::mutex> lock(m_mutex);
  return CaptureCount();
}

std::vector<IReader::VolumeInfo> IIIReader::GetVolumeInfo() const {
  std::lock_guard<std::mutex> lock(m_mutex);
  std::vector<VolumeInfo> infos;
  const int captures = CaptureCount();
  // Every query names capture i explicitly, so listing the captures leaves the selected one as it
  // was.
  for (int i = 0; i < captures; ++i) {
    VolumeInfo info;
    info.name = LibraryText([&](char* buffer) { return m_object->GetCaptureName(buffer, i); }, "capture name");
    info.comments =
        LibraryText([&](char* buffer) { return m_object->GetCaptureComments(buffer, i); }, "capture comment");
    info.date = LibraryText([&](char* buffer) { return m_object->GetCaptureDate(buffer, i); }, "capture date");
    info.channelCount = std::to_string(m_object->GetNumChannels(i));
    info.dimensions = std::to_string(m_object->GetNumXColumns(i)) + " x " + std::to_string(m_object->GetNumYRows(i)) +
                      " x " + std::to_string(m_object->GetNumPlanes(i));
    infos.push_back(std::move(info));
  }
  return infos;
}

void IIIReader::SetSelectedVolume(int volume) {
  std::lock_guard<std::mutex> lock(m_mutex);
  if (m_object == nullptr) return;
  const int captures = CaptureCount();
  // A refused index returns before anything is changed: the earlier selection and its strings stay
  // in force.
  if (volume < 0 || volume >= captures) {
    const std::string line =
        "SlideBook capture " + std::to_string(volume) + " is not in the file, which holds " + std::to_string(captures);
    Print(2, "%s", line.c_str());
    ReaderRefusal::Note(line);
    return;
  }
  m_selectedCapture = volume;
  m_windowString.clear();
  m_contrastString.clear();
  const int channels = Channels();
  for (int c = 0; c < channels && c < 4096; ++c) {
    // The window string gets two numbers per channel and the contrast string one, in channel
    // order: two channels give four and two numbers.
    Append(m_windowString, Fixed(MappedDisplayValue(m_object->GetFirstDisplayValue(volume, c))));
    Append(m_windowString, Fixed(MappedDisplayValue(m_object->GetSecondDisplayValue(volume, c))));
    Append(m_contrastString, Fixed(m_object->GetDisplayFactor(volume, c)));
  }
}

std::string IIIReader::GetWindowString() const {
  // After OpenFile the string is empty until SetSelectedVolume accepts a capture, even for capture
  // 0.
  std::lock_guard<std::mutex> lock(m_mutex);
  return m_windowString;
}

std::string IIIReader::GetContrastString() const {
  std::lock_guard<std::mutex> lock(m_mutex);
  return m_contrastString;
}

// Only position.z and size.z choose the data; the raster spans the capture's full width and
// height. No open file or an empty z range gives an empty raster, whereas planes outside the
// capture or a failed library read throw.
Raster IIIReader::ReadBlock(glm::ivec3 position, glm::ivec3 size, int frame) {
  std::lock_guard<std::mutex> lock(m_mutex);
  if (m_object == nullptr || size.z <= 0) return Raster();
  const int capture = m_selectedCapture;
  const int channels = m_object->GetNumChannels(capture);
  const int width = m_object->GetNumXColumns(capture);
  const int height = m_object->GetNumYRows(capture);
  const int indices = m_object->GetNumIndices(capture);
  const int planes = m_object->GetNumPlanes(capture);
  m_object->GetNumTimepoints(capture);
  // Planes reach the library as 16-bit numbers: a larger one would read
  // another plane. Nothing outside the capture is asked for.
  const long long end = static_cast<long long>(position.z) + size.z;
  // The end is computed in 64 bits so that the sum cannot overflow. With 10 planes, position 8 and
  // size 2 end at 10 and pass this bound, while size 3 ends at 11 and throws.
  if (position.z < 0 || end > planes || end > k_maxPlanes) {
    Print(2, "SlideBook planes %d to %lld are outside the capture's %d planes", position.z, end - 1, planes);
    throw std::runtime_error(k_planeFailure);
  }
  if (channels < 1 || channels > 4 || width <= 0 || height <= 0) return Raster();

  std::vector<Raster> rasters;
  for (int c = 0; c < channels; ++c) {
    rasters.push_back(Raster::ConstructEmpty(Raster::R16, glm::ivec3(width, height, size.z)));
    if (!rasters.back().Valid()) return Raster();
  }
  const std::size_t rowSamples = static_cast<std::size_t>(width);
  // Holds exactly one plane and is reused for each read. The library call is given no buffer size,
  // so this must match the capture's width and height.
  std::vector<std::uint16_t> buffer(rowSamples * static_cast<std::size_t>(height));
  for (int p = 0; p < indices; ++p) {
    for (int c = 0; c < channels; ++c) {
      for (int z = position.z; z < end; ++z) {
        if (!m_object->ReadImagePlaneBuf(buffer.data(), capture, p, frame, static_cast<std::uint16_t>(z), c)) {
          throw std::runtime_error(k_planeFailure);
        }
        for (int y = 0; y < height; ++y) {
          // Rows are copied one by one to the address the raster gives for each. Raster planes
          // count from the start of the block: capture plane 7 of a read starting at 5 lands in
          // plane 2.
          std::memcpy(rasters[c].GetScanLinePtr(y, z - position.z),
                      buffer.data() + static_cast<std::size_t>(y) * rowSamples, rowSamples * sizeof(std::uint16_t));
        }
      }
    }
  }
  // The channel check above limits the count to 1 to 4, so the default case means four.
  switch (channels) {
    case 1:
      return rasters[0];
    case 2:
      return Raster::Combine(rasters[0], rasters[1]);
    case 3:
      return Raster::Combine(rasters[0], rasters[1], rasters[2]);
    default:
      return Raster::Combine(rasters[0], rasters[1], rasters[2], rasters[3]);
  }
}

// The result of OpenFile is not passed on: after a failure the provider wraps a reader of size
// zero, and the reason is noted on this thread.
DataProvider Open3i(std::string path) {
  auto reader = std::make_shared<IIIReader>();
  reader->OpenFile(path);
  return DataProvider(reader);
}

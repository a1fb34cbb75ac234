/*
 * Opens a LIF container, turns its XML header into sizes, a sample type and byte increments, and
 * serves whole planes from the memory blocks that follow the header. OpenFile clears the old
 * state, fills the fields from the XML, lets MapImageBlocks record where each block lies and then
 * checks that the blocks are large enough. ReadBlock looks up the frame's block, has
 * ReadChannelPlane fetch one raster per channel and combines them. A refused opening leaves no
 * file and no channels, which ReadBlock answers with an invalid Raster. Reads share one file
 * position and so run under m_mutex; opening does not take it and must be finished before other
 * threads read.
 */
#include "foundation/voxels/readers/lif/lifreader.h"

#include <algorithm>
#include <climits>
#include <cstring>
#include <memory>
#include <pugixml.hpp>

#include "foundation/voxels/readers/headerxml.h"
#include "vfframework/classicnumbers.h"
#include "foundation/voxels/readers/planes/planeseriescheck.h"
#include "foundation/voxels/readers/readeropening.h"
#include "foundation/voxels/readers/readerrefusal.h"
#include "misc/logging.h"
#include "vfframework/vffilesystem/filesystem.h"

namespace {

const char* const k_sourceName = "foundation\\voxels\\lifreader";
constexpr std::int32_t k_testValue = 0x70;
// Test value, header length, test byte and character count.
constexpr std::uint64_t k_headerFieldsBytes = 13;

using HeaderXml::FirstElement;

// The attribute as a whole number in [low, high], or false with the reason
// naming the element, the attribute and its text.
bool WholeAttribute(const pugi::xml_node& element, const char* name, long long low, long long high,
                    long long& value, std::string& why) {
  const pugi::xml_attribute attribute = element.attribute(name);
  // For a number outside the range, `value` already holds it when this returns false, so callers
  // may use it only after true.
  if (VF::ClassicWholeNumber(attribute.value(), value) && value >= low && value <= high) return true;
  why = std::string("the ") + element.name() + " attribute \"" + name + "\" is \"" + attribute.value() +
        "\", not a whole number from " + std::to_string(low) + " to " + std::to_string(high);
  return false;
}

// The element children; false, with the reason, when a text other than
// white space stands between them: a damaged tag leaves an element's text
// behind, and the element would be missing from the count.
bool ElementChildren(const pugi::xml_node& node, std::vector<pugi::xml_node>& children, std::string& why) {
  // A null node has no children, so a missing element gives true and an empty list. OpenFile
  // refuses that for channels, but takes missing dimensions as one element each.
  for (const pugi::xml_node& child : node.children()) {
    if (child.type() == pugi::node_element) {
      children.push_back(child);
    } else if (child.type() == pugi::node_pcdata || child.type() == pugi::node_cdata) {
      const std::string text = child.value();
      if (text.find_first_not_of(" \t\r\n") != std::string::npos) {
        why = std::string("the ") + node.name() + " element holds the text \"" + text.substr(0, 40) +
              "\" between its elements";
        return false;
      }
    }
  }
  return true;
}

}  // namespace

LIFReader::~LIFReader() = default;

ProjectIO::Channels LIFReader::GetChannelsCount() const {
  return static_cast<ProjectIO::Channels>(std::min(m_channelCount, 4));
}

// Returns the image fields to those of a reader without a file. The vector and the map must be
// emptied because OpenFile appends to the one and MapImageBlocks adds to the other. The file
// handle is left alone: OpenFile and Refuse replace it themselves.
void LIFReader::Forget() {
  m_dataType = ProjectIO::UINT8;
  m_channelCount = 0;
  m_frameCount = 0;
  m_sizeX = m_sizeY = m_sizeZ = 0;
  m_voxelSizeX = m_voxelSizeY = m_voxelSizeZ = 0.0f;
  m_headerVersion = 0;
  m_frameBlocks.clear();
  m_sampleBytes = 0;
  m_channelIncrements.clear();
  m_dimensionIncrements[0] = m_dimensionIncrements[1] = m_dimensionIncrements[2] = 0;
}

// Logs the reason, drops everything read so far and returns false, so a failing check can end with
// `return Refuse(...)`. The line number comes from the caller, which makes the log point to the
// check that failed.
bool LIFReader::Refuse(int line, const std::string& reason) {
  const std::string path = m_file.GetPath().string();
  ReaderRefusal::Log(k_sourceName, line, 2, "LIF file %s: %s", path.c_str(), reason.c_str());
  Forget();
  m_file = VF::FileHandle();
  return false;
}

// True means the header was understood, not that each frame can be read: MapImageBlocks may stop
// early in a shortened file, and ReadBlock then refuses the frames that have no block.
bool LIFReader::OpenFile(const std::string& path) {
  Forget();
  m_file = VF::FileSystem::OpenFile(path, VF::IFile::FILE_READ, VF::Location::WorkingDir);
  if (!m_file.Valid()) {
    m_file = VF::FileHandle();
    ReaderRefusal::Log(k_sourceName, __LINE__, 2, "ERROR: Could not open specified LIF file");
    ReaderRefusal::Note("LIF file " + path + " cannot be opened");
    return false;
  }

  std::int32_t testValue = 0;
  std::int32_t headerLength = 0;
  if (!m_file.ReadInt(testValue) || !m_file.ReadInt(headerLength)) {
    return Refuse(__LINE__, "cannot read the header");
  }
  if (testValue != k_testValue) {
    // Only a warning: it must not become the reason of a later refusal.
    Print(2, "Incorrect test byte read before header of LIF file. Metadata is not guaranteed.");
    PrintFunc("File:%s\nline:%d\n", k_sourceName, __LINE__);
  }
  const std::uint64_t fileSize = m_file.GetSize();
  // The length counts the test byte and the character count (1 + 4 bytes) before the text, so 2005
  // means 2000 bytes of XML. The tests run in this order so that neither unsigned subtraction can
  // wrap.
  if (headerLength < 5 || static_cast<std::uint64_t>(headerLength) - 5 > fileSize ||
      fileSize - (static_cast<std::uint64_t>(headerLength) - 5) < k_headerFieldsBytes) {
    return Refuse(__LINE__, "cannot read the header: its length " + std::to_string(headerLength) +
                                " is more than the file holds");
  }
  const std::size_t xmlBytes = static_cast<std::size_t>(headerLength) - 5;
  if (xmlBytes % 2 != 0) {
    return Refuse(__LINE__, "the UTF-16 header holds an odd number of bytes (" + std::to_string(xmlBytes) + ")");
  }
  std::vector<char> xml(xmlBytes);
  // Skips the test byte and the character count; the header length has already given the size of
  // the text.
  m_file.Seek(k_headerFieldsBytes);
  if (!xml.empty() && !m_file.Read(xml.data(), xml.size())) {
    return Refuse(__LINE__, "cannot read the header");
  }
  pugi::xml_document document;
  // pugixml detects the encoding from the first bytes. An empty buffer fails here too, as it has
  // no document element.
  const pugi::xml_parse_result parsed = document.load_buffer(xml.data(), xml.size());
  if (!parsed) {
    return Refuse(__LINE__, std::string("the header XML does not parse: ") + parsed.description());
  }

  // A missing element or attribute reads as 0 and is refused with the unknown versions. The
  // version also sets the width of the size field in MapImageBlocks.
  m_headerVersion = FirstElement(document, "LMSDataContainerHeader").attribute("Version").as_int(0);
  if (m_headerVersion != 1 && m_headerVersion != 2) {
    return Refuse(__LINE__, "header version " + std::to_string(m_headerVersion) + " is not read (only 1 and 2)");
  }

  std::vector<pugi::xml_node> channels;
  std::vector<pugi::xml_node> dimensions;
  std::string why;
  // Only the first element of each name in document order counts; later ones are ignored.
  if (!ElementChildren(FirstElement(document, "Channels"), channels, why) ||
      !ElementChildren(FirstElement(document, "Dimensions"), dimensions, why)) {
    return Refuse(__LINE__, why);
  }
  if (channels.empty()) return Refuse(__LINE__, "the header describes no channel");
  // Channels after the fourth are not read.
  m_channelCount = std::min<int>(static_cast<int>(channels.size()), 4);
  long long resolution = 0;
  if (!WholeAttribute(channels.back(), "Resolution", 1, 32, resolution, why)) return Refuse(__LINE__, why);
  // One sample type serves all channels: a resolution of 12 bits is stored as UINT16, 2 bytes a
  // sample.
  m_dataType = resolution <= 8 ? ProjectIO::UINT8 : resolution <= 16 ? ProjectIO::UINT16 : ProjectIO::UINT32;
  m_sampleBytes = m_dataType == ProjectIO::UINT8 ? 1 : m_dataType == ProjectIO::UINT16 ? 2 : 4;

  int* const sizes[3] = {&m_sizeX, &m_sizeY, &m_sizeZ};
  float* const voxelSizes[3] = {&m_voxelSizeX, &m_voxelSizeY, &m_voxelSizeZ};
  // Dimensions are taken by position as x, y and z; a fourth or later one is ignored.
  for (std::size_t axis = 0; axis < 3; ++axis) {
    if (axis >= dimensions.size()) {
      *sizes[axis] = 1;
      *voxelSizes[axis] = 1.0f;
      continue;
    }
    // The lower limit of 1 keeps the division below from dividing by zero and the sizes positive
    // for ChannelEnd. A Length of 1e-4 over 500 elements gives a voxel size of 2e-7.
    long long elements = 0;
    if (!WholeAttribute(dimensions[axis], "NumberOfElements", 1, INT_MAX, elements, why)) {
      return Refuse(__LINE__, "dimension " + std::to_string(axis + 1) + ": " + why);
    }
    *sizes[axis] = static_cast<int>(elements);
    *voxelSizes[axis] = static_cast<float>(HeaderXml::Number(dimensions[axis].attribute("Length").value()) /
                                           static_cast<double>(elements));
  }

  // Without increments a block holds each channel's stack in turn.
  const std::uint64_t planeBytes =
      static_cast<std::uint64_t>(m_sizeX) * static_cast<std::uint64_t>(m_sizeY) * m_sampleBytes;
  // For 512 x 256 x 10 samples of 2 bytes these are 2, 1024 and 262144, and the second channel
  // starts at 2621440. Even INT_MAX x INT_MAX samples of 4 bytes keep planeBytes below 2^64.
  const std::uint64_t defaults[3] = {m_sampleBytes, static_cast<std::uint64_t>(m_sizeX) * m_sampleBytes, planeBytes};
  // The defaults stand in for increments a header leaves out altogether;
  // one that some elements give and another lacks is a damaged header.
  std::vector<pugi::xml_node> layout(channels.begin(), channels.begin() + m_channelCount);
  // Only the elements that are used take part, so a fifth channel or fourth dimension may lack the
  // attribute.
  layout.insert(layout.end(), dimensions.begin(), dimensions.begin() + std::min<std::size_t>(dimensions.size(), 3));
  const auto given = std::count_if(layout.begin(), layout.end(),
                                   [](const pugi::xml_node& element) { return !!element.attribute("BytesInc"); });
  if (given != 0 && given != static_cast<std::ptrdiff_t>(layout.size())) {
    const auto lacking = std::find_if(layout.begin(), layout.end(),
                                      [](const pugi::xml_node& element) { return !element.attribute("BytesInc"); });
    return Refuse(__LINE__, std::string("a ") + lacking->name() + " element has no \"BytesInc\" while " +
                                std::to_string(given) + " of the channels and dimensions have one");
  }
  // An increment that is there but unreadable is no reason for the default
  // layout: the samples would be read from other places than the file says.
  const auto increment = [&why](const pugi::xml_node& element, std::uint64_t otherwise, std::uint64_t& out) {
    long long value = 0;
    if (!element.attribute("BytesInc")) {
      out = otherwise;
      return true;
    }
    // 0 is accepted here because it does no harm on an axis of one element; the overlap test below
    // refuses it on a longer one.
    if (!WholeAttribute(element, "BytesInc", 0, LLONG_MAX, value, why)) return false;
    out = static_cast<std::uint64_t>(value);
    return true;
  };
  for (std::size_t axis = 0; axis < 3; ++axis) {
    m_dimensionIncrements[axis] = defaults[axis];
    if (axis < dimensions.size() && !increment(dimensions[axis], defaults[axis], m_dimensionIncrements[axis])) {
      return Refuse(__LINE__, "dimension " + std::to_string(axis + 1) + ": " + why);
    }
  }
  for (int c = 0; c < m_channelCount; ++c) {
    std::uint64_t channelIncrement = 0;
    if (!increment(channels[static_cast<std::size_t>(c)],
                   static_cast<std::uint64_t>(c) * planeBytes * static_cast<std::uint64_t>(m_sizeZ),
                   channelIncrement)) {
      return Refuse(__LINE__, "channel " + std::to_string(c + 1) + ": " + why);
    }
    m_channelIncrements.push_back(channelIncrement);
  }

  const pugi::xml_node stamps = FirstElement(document, "TimeStampList");
  // A missing or empty list means a single frame. The count is independent of how many memory
  // blocks the file really has.
  const std::size_t stampCount =
      static_cast<std::size_t>(std::distance(stamps.children().begin(), stamps.children().end()));
  m_frameCount = stampCount == 0 ? 1 : static_cast<int>(std::min<std::size_t>(stampCount, INT_MAX));

  // Increments that let two samples share bytes read one sample in place
  // of another ("BytesInc" 0 reads one row as every row).
  std::size_t order[3] = {0, 1, 2};
  // Sorting by increment allows any storage order of the axes, not just x, y, z.
  std::sort(order, order + 3, [this](std::size_t a, std::size_t b) {
    return m_dimensionIncrements[a] < m_dimensionIncrements[b];
  });
  // `reach` is the number of bytes the axes handled so far occupy, and the next axis must step at
  // least that far. With 2-byte samples, 100 columns and 50 rows, increments of 2 and 200 take it
  // from 2 to 200 to 10000; a row increment of 150 is refused because 150 < 200. The product of a
  // 63-bit increment and a 31-bit size needs the 128 bits.
  unsigned __int128 reach = m_sampleBytes;
  for (const std::size_t axis : order) {
    if (*sizes[axis] == 1) continue;
    if (m_dimensionIncrements[axis] < reach) {
      return Refuse(__LINE__, "dimension " + std::to_string(axis + 1) + ": its \"BytesInc\" " +
                                  std::to_string(m_dimensionIncrements[axis]) +
                                  " makes its samples overlap those of the dimensions with smaller increments");
    }
    reach = static_cast<unsigned __int128>(m_dimensionIncrements[axis]) * static_cast<unsigned __int128>(*sizes[axis]);
  }
  // The first block follows the XML directly. On false, MapImageBlocks has already gone through
  // Refuse.
  if (!MapImageBlocks(k_headerFieldsBytes + xmlBytes)) return false;
  // Every frame's block holds all of its samples: sizes that say otherwise
  // describe another image than the file holds.
  for (const auto& [frame, block] : m_frameBlocks) {
    // Stopping here relies on the map giving frames in ascending order. Blocks beyond the frame
    // count stay unchecked, but ReadChannelPlane tests the bounds again on each read.
    if (frame >= m_frameCount) break;
    for (int c = 0; c < m_channelCount; ++c) {
      const unsigned __int128 end = ChannelEnd(c);
      if (end > block.size) {
        return Refuse(__LINE__, "channel " + std::to_string(c + 1) + " of frame " + std::to_string(frame) +
                                    " needs " + std::to_string(static_cast<unsigned long long>(
                                                    std::min<unsigned __int128>(end, ~0ULL))) +
                                    " bytes of its memory block at " + std::to_string(block.offset) +
                                    ", which holds " + std::to_string(block.size));
      }
    }
  }
  return true;
}

// Follows the chain of memory blocks from `start`, where each header tells how far away the next
// one is. Blocks with data are numbered 0, 1, 2 in file order; an empty block takes no number. A
// block that runs past the end of the file ends the walk with true, so the earlier frames stay
// readable, while a header whose fields contradict each other refuses the file.
bool LIFReader::MapImageBlocks(std::uint64_t start) {
  const std::uint64_t fileSize = m_file.GetSize();
  const std::size_t sizeBytes = m_headerVersion == 1 ? 4 : 8;
  std::uint64_t position = start;
  int frame = 0;
  while (position < fileSize) {
    m_file.Seek(static_cast<std::size_t>(position));
    char fields[8 + 1 + 8 + 1 + 4];
    // The length stands at offset 4, the test bytes at 8 and 9 + sizeBytes, the memory size at 9
    // and the character count last. That makes 18 bytes for version 1 and 22 for version 2.
    const std::size_t fieldBytes = 8 + 1 + sizeBytes + 1 + 4;
    if (!m_file.Read(fields, fieldBytes)) {
      Print(1, "The LIF memory block header at %llu of %s is cut short; later blocks are not read.",
            static_cast<unsigned long long>(position), m_file.GetPath().string().c_str());
      return true;
    }
    std::int64_t memorySize = 0;
    std::int32_t characters = 0;
    // memcpy is needed because offset 9 is not aligned for an integer. A negative 32-bit size
    // stays negative when widened and is caught by the range test below.
    if (sizeBytes == 4) {
      std::int32_t size32 = 0;
      std::memcpy(&size32, fields + 9, 4);
      memorySize = size32;
    } else {
      std::memcpy(&memorySize, fields + 9, 8);
    }
    std::memcpy(&characters, fields + 9 + sizeBytes + 1, 4);
    // The header length covers the fields after it and the identifier: a
    // damaged count of characters would move the data start.
    std::int32_t headerLength = 0;
    std::memcpy(&headerLength, fields + 4, 4);
    // A version 2 block with 10 characters must state 1 + 8 + 1 + 4 + 20 = 34. The 2LL keeps a
    // damaged count from overflowing 32 bits.
    const std::int64_t expectedLength = static_cast<std::int64_t>(1 + sizeBytes + 1 + 4) + 2LL * characters;
    if (headerLength != expectedLength || fields[8] != 0x2A || fields[9 + sizeBytes] != 0x2A) {
      return Refuse(__LINE__, "the memory block header at " + std::to_string(position) + " is damaged: its length " +
                                  std::to_string(headerLength) + " is not the " + std::to_string(expectedLength) +
                                  " of its fields, or a test byte is not 0x2A");
    }
    const std::uint64_t remaining = fileSize - (position + fieldBytes);
    // The order matters: `characters` must be known to fit before its bytes are subtracted from
    // `remaining`, and `memorySize` must not be negative when it is cast.
    if (characters < 0 || static_cast<std::uint64_t>(characters) * 2 > remaining || memorySize < 0 ||
        static_cast<std::uint64_t>(memorySize) > remaining - static_cast<std::uint64_t>(characters) * 2) {
      Print(1,
            "The LIF memory block at %llu of %s claims %lld bytes, more than the file holds; it and later "
            "blocks are not read.",
            static_cast<unsigned long long>(position), m_file.GetPath().string().c_str(),
            static_cast<long long>(memorySize));
      return true;
    }
    const std::uint64_t data = position + fieldBytes + static_cast<std::uint64_t>(characters) * 2;
    if (memorySize != 0) m_frameBlocks[frame++] = MemoryBlock{data, static_cast<std::uint64_t>(memorySize)};
    // Each round moves on by at least the 18 or 22 header bytes, so the walk ends even over empty
    // blocks.
    position = data + static_cast<std::uint64_t>(memorySize);
  }
  return true;
}

// The offset, from the start of a block, just past the channel's last sample. For 4 x 3 x 2
// one-byte samples with increments 1, 4 and 12 and a channel start of 24 it is 24 + 3 + 8 + 12 + 1
// = 48. The sum is 128 bits wide so that huge increments cannot wrap into a small value.
unsigned __int128 LIFReader::ChannelEnd(int channel) const {
  using Wide = unsigned __int128;
  const std::uint64_t* const inc = m_dimensionIncrements;
  return static_cast<Wide>(m_channelIncrements[static_cast<std::size_t>(channel)]) +
         static_cast<Wide>(m_sizeX - 1) * inc[0] + static_cast<Wide>(m_sizeY - 1) * inc[1] +
         static_cast<Wide>(m_sizeZ - 1) * inc[2] + m_sampleBytes;
}

// Fetches the bytes from the plane's first to its last sample in one read, then spreads them over
// the raster's rows if the layouts differ. The caller holds m_mutex and has checked `z`.
bool LIFReader::ReadChannelPlane(const MemoryBlock& block, int channel, int z, Raster& plane) {
  using Wide = unsigned __int128;
  const std::uint64_t sample = m_sampleBytes;
  const std::uint64_t* const inc = m_dimensionIncrements;
  const Wide first =
      static_cast<Wide>(m_channelIncrements[static_cast<std::size_t>(channel)]) + static_cast<Wide>(z) * inc[2];
  const Wide end = first + static_cast<Wide>(m_sizeX - 1) * inc[0] + static_cast<Wide>(m_sizeY - 1) * inc[1] + sample;
  // Must come before the buffer is sized and the offsets are narrowed to 64 bits: past this test
  // `span` is no larger than the block, which MapImageBlocks has held against the file size.
  if (end > block.size) {
    ReaderRefusal::Log(k_sourceName, __LINE__, 2,
                       "Plane %d of channel %d of the LIF file %s does not fit inside its memory block of %llu bytes\n",
                       z, channel, m_file.GetPath().string().c_str(), static_cast<unsigned long long>(block.size));
    return false;
  }
  const std::size_t rowBytes = static_cast<std::size_t>(m_sizeX) * sample;
  const std::size_t span = static_cast<std::size_t>(end - first);
  // Reading straight into the raster needs packed samples and rows in the file and no padding in
  // the raster; `span` is then exactly rowBytes * m_sizeY. If either side pads its rows, the data
  // goes through the buffer.
  const bool direct = inc[0] == sample && inc[1] == rowBytes && plane.GetScanLineSizeAligned() == rowBytes;
  std::vector<std::uint8_t> buffer;
  std::uint8_t* destination = direct ? plane.GetScanLinePtr(0, 0) : nullptr;
  if (!direct) {
    buffer.resize(span);
    destination = buffer.data();
  }
  m_file.Seek(static_cast<std::size_t>(block.offset + static_cast<std::uint64_t>(first)));
  if (!m_file.Read(reinterpret_cast<char*>(destination), span)) {
    ReaderRefusal::Log(k_sourceName, __LINE__, 2, "Plane %d of channel %d of the LIF file %s cannot be read\n", z,
                       channel, m_file.GetPath().string().c_str());
    return false;
  }
  if (direct) return true;
  for (int y = 0; y < m_sizeY; ++y) {
    const std::uint8_t* source = buffer.data() + static_cast<std::size_t>(y) * inc[1];
    std::uint8_t* row = plane.GetScanLinePtr(y, 0);
    // Adjacent samples are copied a row at a time. With three interleaved 2-byte channels inc[0]
    // is 6, and each sample has to be picked out singly.
    if (inc[0] == sample) {
      std::memcpy(row, source, rowBytes);
      continue;
    }
    for (int x = 0; x < m_sizeX; ++x) {
      std::memcpy(row + static_cast<std::size_t>(x) * sample, source + static_cast<std::size_t>(x) * inc[0], sample);
    }
  }
  return true;
}

// Returns one plane of one frame with its channels combined. `frame` is the number MapImageBlocks
// gave the block, starting at 0.
Raster LIFReader::ReadBlock(glm::ivec3 position, glm::ivec3 size, int frame) {
  std::lock_guard<std::mutex> lock(m_mutex);
  if (!m_file.Valid() || m_channelCount == 0) return Raster();
  if (!PlaneSeries::IsWholePlane(position, size, m_sizeX, m_sizeY) || position.z < 0 || position.z >= m_sizeZ) {
    ReaderRefusal::Log(
        k_sourceName, __LINE__, 2,
        "The LIF reader reads whole planes of %d x %d inside %d planes, not (%d, %d, %d) size (%d, %d, %d)\n", m_sizeX,
        m_sizeY, m_sizeZ, position.x, position.y, position.z, size.x, size.y, size.z);
    return Raster();
  }
  const auto block = m_frameBlocks.find(frame);
  if (block == m_frameBlocks.end()) {
    ReaderRefusal::Log(k_sourceName, __LINE__, 2, "Frame %d of the LIF file %s has no memory block\n", frame,
                       m_file.GetPath().string().c_str());
    return Raster();
  }
  const Raster::DataType type = ProjectIO::DataTypeAndChannelToRasterType(m_dataType, ProjectIO::SingleChannel);
  std::vector<Raster> planes;
  for (int c = 0; c < m_channelCount; ++c) {
    // Every row is written whole; only padded rows need zeroed padding.
    const bool unpadded = (static_cast<std::size_t>(m_sizeX) * m_sampleBytes) % 4 == 0;
    planes.push_back(unpadded ? Raster::ConstructForOverwrite(type, size) : Raster::ConstructEmpty(type, size));
    // One channel that fails invalidates the whole result, so a plane never comes back with
    // channels left out.
    if (!planes.back().Valid() || !ReadChannelPlane(block->second, c, position.z, planes.back())) return Raster();
  }
  return Raster::CombineList(planes);
}

DataProvider OpenLIF(std::string path) {
  auto reader = std::make_shared<LIFReader>();
  // The result is not passed on: after a failed opening the provider holds a reader with sizes of
  // 0 and no channels, and the reason has gone to ReaderRefusal.
  reader->OpenFile(path);
  return DataProvider(reader);
}

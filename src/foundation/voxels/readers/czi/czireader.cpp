/*
 * Opens a CZI image file and serves boxes of its voxels from the uncompressed, full-size
 * sub-blocks. OpenFile goes from the file header to the metadata and on to the directory, where
 * ReadDirectory has ReadSubBlock check the sub-blocks and files the usable ones in a map keyed by
 * channel, frame and plane. ReadBlock looks its sub-blocks up in that map and PlaceSubBlock copies
 * the overlapping rows, so reading needs a successful open first. A failure while opening goes
 * through Refuse, which empties the reader; a failed read gives an empty raster. The directory
 * pass and the pixel reads share one file position and hold m_mutex for it.
 */
#include "foundation/voxels/readers/czi/czireader.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <memory>
#include <pugixml.hpp>

#include "foundation/voxels/readers/headerxml.h"
#include "vfframework/classicnumbers.h"
#include "foundation/voxels/readers/readeropening.h"
#include "foundation/voxels/readers/readerrefusal.h"
#include "misc/logging.h"
#include "vfframework/vffilesystem/filesystem.h"

namespace {

const char* const k_sourceName = "foundation\\voxels\\czireader";

// These numbers index k_axisLetters and a sub-block's axisEntryIndex, so the letters must keep the
// same order. X, Y and Z have to stay 0 to 2: the loops over the spatial axes run below 3 and use
// the number for minStart, m_declaredSize and the components of a glm vector as well.
constexpr int k_axisX = 0;
constexpr int k_axisY = 1;
constexpr int k_axisZ = 2;
constexpr int k_axisT = 3;
constexpr int k_axisC = 4;
const char k_axisLetters[5] = {'X', 'Y', 'Z', 'T', 'C'};

using HeaderXml::FirstElement;

// Takes the first Distance element with this Id and reads the text of its first child element,
// whatever that child is called. The factor turns metres into micrometres: 5e-7 becomes 0.5.
// Without such an element the result is 0, which OpenFile replaces for Z.
float DistanceInMicrometres(const pugi::xml_node& root, const char* axis) {
  const pugi::xml_node distance = root.find_node([axis](const pugi::xml_node& n) {
    return n.type() == pugi::node_element && std::strcmp(n.name(), "Distance") == 0 &&
           std::strcmp(n.attribute("Id").value(), axis) == 0;
  });
  if (!distance) return 0.0f;
  const pugi::xml_node value =
      distance.find_child([](const pugi::xml_node& n) { return n.type() == pugi::node_element; });
  return static_cast<float>(HeaderXml::Number(value.text().get()) * 1e6);
}

// The directory's entries through a buffer of their own: the pass seeks to
// every sub-block in between, which drops the file's buffer each time.
class EntryCursor {
 public:
  // The buffer starts empty with m_at at its end, so the first Read refills from `position`;
  // nothing is read here.
  EntryCursor(const VF::FileHandle& file, std::uint64_t position, std::uint64_t fileBytes)
      : m_file(file), m_end(position), m_fileBytes(fileBytes) {}

  // Hands out bytes across refills: 32 bytes asked for with 10 left copies 10, refills and copies
  // the other 22. A null `out` moves on without copying. After false, `out` may already hold the
  // first part.
  bool Read(char* out, std::size_t length) {
    while (length > 0) {
      if (m_at == m_buffer.size() && !Refill()) return false;
      const std::size_t n = std::min(length, m_buffer.size() - m_at);
      if (out != nullptr) {
        std::memcpy(out, m_buffer.data() + m_at, n);
        out += n;
      }
      m_at += n;
      length -= n;
    }
    return true;
  }
  // Goes through the buffer instead of jumping ahead, so skipping past the end of the file fails
  // just as reading there does.
  bool Skip(std::size_t length) { return Read(nullptr, length); }
  // The bytes from the next unread one to the end of the file, the bound for counts claimed by the
  // directory. For a file of 1,000,000 bytes read from 500,000, the first chunk ends at 762,144;
  // after 100 bytes 262,044 are unread, and 1,000,000 - (762,144 - 262,044) leaves 499,900.
  std::uint64_t Remaining() const { return m_fileBytes - (m_end - (m_buffer.size() - m_at)); }

 private:
  bool Refill() {
    if (m_end >= m_fileBytes) return false;
    const std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(k_chunkBytes, m_fileBytes - m_end));
    m_buffer.resize(n);
    // ReadSubBlock moves the same handle between two refills, so the position is set anew each
    // time instead of reading on from where the last chunk ended.
    m_file.Seek(static_cast<std::size_t>(m_end));
    if (!m_file.Read(m_buffer.data(), n)) return false;
    m_end += n;
    m_at = 0;
    return true;
  }

  static constexpr std::size_t k_chunkBytes = 256 * 1024;
  // A reference to the reader's own handle, which must outlive the cursor. Refuse replaces that
  // handle, so the cursor must not be read after a refusal.
  const VF::FileHandle& m_file;
  std::vector<char> m_buffer;
  // The bytes before m_at have been handed out, those from it on are unread; equal to the buffer's
  // size it calls for a refill.
  std::size_t m_at = 0;
  // The file position just past the buffered bytes.
  std::uint64_t m_end;
  std::uint64_t m_fileBytes;
};

// For findings that do not end the opening, such as an unexpected segment ID or a directory entry
// without dimensions: the caller prints the line and goes on, where Refuse would empty the reader.
void StandardOutputWarning(const char* text) {
  std::printf("%s\n", text);
  std::fflush(stdout);
}

}  // namespace

// An axis the sub-block does not list counts as start 0 and, in Size, as one step. A sub-block
// without a T entry thus belongs to frame 0 alone, and the loops and products over the axes need
// no special case.
std::int32_t CZIReader::SubBlockInfo::Start(int axis) const {
  const int index = axisEntryIndex[static_cast<std::size_t>(axis)];
  return index < 0 ? 0 : dimensionEntries[static_cast<std::size_t>(index)].start;
}

std::int32_t CZIReader::SubBlockInfo::Size(int axis) const {
  const int index = axisEntryIndex[static_cast<std::size_t>(axis)];
  return index < 0 ? 1 : dimensionEntries[static_cast<std::size_t>(index)].size;
}

CZIReader::~CZIReader() = default;

// Capped at four, the most channels ReadBlock combines. The cast takes the number itself as the
// enumerator's value; an emptied reader gives 0.
ProjectIO::Channels CZIReader::GetChannelsCount() const {
  const std::size_t included = std::min<std::size_t>(m_includedChannels.size(), 4);
  return static_cast<ProjectIO::Channels>(included);
}

// Runs at the start of each opening as well as on refusal, since channel names are appended and
// would pile up over two files. It leaves m_file alone: OpenFile and Refuse replace the handle
// themselves.
void CZIReader::Forget() {
  m_channelNames.clear();
  m_channelCount = 0;
  m_frameCount = 0;
  m_sizeX = m_sizeY = m_sizeZ = 0;
  m_voxelSizeX = m_voxelSizeY = m_voxelSizeZ = 0.0f;
  m_dataType = ProjectIO::UINT8;
  m_minStartX = m_minStartY = m_minStartZ = 0;
  m_maxEndX = m_maxEndY = m_maxEndZ = 0;
  m_declaredSize.fill(0);
  m_subBlocks.clear();
  m_fileHeader.fill(0);
  m_fileBytes = 0;
  m_includedChannels.clear();
}

// Logs the reason, notes it for the user, empties the reader and returns false, so that callers
// can return its result directly. The path is taken first because the handle is replaced at the
// end. "WARNING: Missing metadata position." reaches the user as "CZI file <path>: missing
// metadata position". Neither this nor Forget may lock m_mutex: ReadDirectory calls Refuse while
// holding it.
bool CZIReader::Refuse(int line, const std::string& reason) {
  const std::string path = m_file.GetPath().string();
  ReaderRefusal::Log(k_sourceName, line, 1, "%s", reason.c_str());
  // The user's line names the file and what is wrong; the log's prefix
  // and full stop would only stand in its middle.
  std::string why = reason.rfind("WARNING: ", 0) == 0 ? reason.substr(9) : reason;
  if (!why.empty() && why.back() == '.') why.pop_back();
  // std::tolower is undefined for negative values other than EOF, which a plain char above 127 can
  // be; hence the detour over unsigned char.
  if (!why.empty()) why[0] = static_cast<char>(std::tolower(static_cast<unsigned char>(why[0])));
  ReaderRefusal::Note("CZI file " + path + ": " + why);
  Forget();
  m_file = VF::FileHandle();
  return false;
}

// The order of the steps matters: ReadDirectory relies on m_fileHeader, m_fileBytes, the declared
// sizes, the frame and channel counts and the data type, so all of them are set before it runs.
// False means Refuse has run and the reader is empty.
bool CZIReader::OpenFile(const std::string& path) {
  Forget();
  m_file = VF::FileSystem::OpenFile(path, VF::IFile::FILE_READ, VF::Location::WorkingDir);
  if (!m_file.Valid()) {
    // A handle without a file that still carries the path, since Refuse asks m_file for the name
    // it reports.
    m_file = VF::FileHandle(std::shared_ptr<VF::IFile>(), VF::Path(path));
    return Refuse(__LINE__, "WARNING: The CZI file cannot be opened.");
  }

  char header[CZI::k_segmentHeaderBytes];
  if (!m_file.Read(header, sizeof(header)) || CZI::GetSegmentKind(header) != CZI::FILE_SEGMENT) {
    return Refuse(__LINE__, "WARNING: Input file does not start with a ZISRAWFILE segment.");
  }
  if (!m_file.Read(m_fileHeader.data(), m_fileHeader.size())) {
    return Refuse(__LINE__, "WARNING: The file header segment is cut short.");
  }
  // Both offsets count from the end of the segment header, which the read before this one has
  // already consumed.
  const std::int64_t directoryPosition = CZI::Int64At(m_fileHeader.data() + 52);
  const std::int64_t metadataPosition = CZI::Int64At(m_fileHeader.data() + 60);
  // Zero needs a test of its own: it lies inside the file and is a multiple of the alignment, so
  // it would pass the checks below and the file header would be taken for the segment.
  if (directoryPosition == 0) return Refuse(__LINE__, "WARNING: Missing subblock position.");
  if (metadataPosition == 0) return Refuse(__LINE__, "WARNING: Missing metadata position.");
  m_fileBytes = m_file.GetSize();
  const std::uint64_t fileSize = m_fileBytes;
  if (directoryPosition < 0 || static_cast<std::uint64_t>(directoryPosition) >= fileSize) {
    return Refuse(__LINE__, "WARNING: The directory position " + std::to_string(directoryPosition) +
                                " lies past the end of the file.");
  }
  // A negative metadata position can get through here, since -64 also leaves no remainder by 32.
  // It is stopped after the loop, where a negative position yields no document.
  for (const std::int64_t segmentPosition : {directoryPosition, metadataPosition}) {
    if (segmentPosition % static_cast<std::int64_t>(CZI::k_segmentAlignment) != 0) {
      return Refuse(__LINE__, std::string("WARNING: The ") +
                                  (segmentPosition == directoryPosition ? "directory" : "metadata") + " position " +
                                  std::to_string(segmentPosition) + " is not a multiple of " +
                                  std::to_string(CZI::k_segmentAlignment) + ".");
    }
  }

  std::string problem;
  const std::shared_ptr<pugi::xml_document> metadata =
      metadataPosition < 0 ? nullptr
                           : CZI::ReadMetadataSegment(m_file, static_cast<std::uint64_t>(metadataPosition), problem);
  if (!metadata) {
    return Refuse(__LINE__, "WARNING: The metadata cannot be read: " +
                                (problem.empty() ? std::string("its position lies past the end") : problem) + ".");
  }
  // A pugixml node merely points into its document, so `metadata` has to stay alive as long as
  // root and the nodes found through it are used.
  const pugi::xml_node root = *metadata;

  // The sizes bound where the sub-blocks may lie and count the frames and
  // channels: a text read by its leading digits (or as hexadecimal) would
  // make up planes or channels. A size the document does not give is 0.
  const char* const countNames[5] = {"SizeX", "SizeY", "SizeZ", "SizeT", "SizeC"};
  int counts[5] = {0, 0, 0, 0, 0};
  for (int i = 0; i < 5; ++i) {
    const pugi::xml_node element = FirstElement(root, countNames[i]);
    long long value = 0;
    if (!element) continue;
    if (!VF::ClassicWholeNumber(element.text().get(), value) || value < 0 || value > INT_MAX) {
      return Refuse(__LINE__, std::string("WARNING: The metadata's ") + countNames[i] + " text \"" +
                                  element.text().get() + "\" is not a whole number from 0 to " +
                                  std::to_string(INT_MAX) + ".");
    }
    counts[i] = static_cast<int>(value);
  }
  m_sizeX = counts[0];
  m_sizeY = counts[1];
  m_sizeZ = counts[2];
  // The declared sizes are kept apart from m_sizeX to m_sizeZ, which ReadDirectory overwrites with
  // the extent it finds. They are stored before SizeZ is raised to 1, because a 0 here means "not
  // declared" and switches off the comparison with that extent.
  for (int axis = 0; axis < 3; ++axis) m_declaredSize[static_cast<std::size_t>(axis)] = counts[axis];
  if (m_sizeZ == 0) m_sizeZ = 1;
  m_channelCount = counts[4];
  // A SizeC that is absent or 0 stands for one channel, unlike SizeT, where a written 0 is
  // refused.
  if (m_channelCount < 2) m_channelCount = 1;
  // The count comes from the file and may be as large as INT_MAX, so it does not decide alone how
  // much memory is reserved.
  m_channelNames.reserve(static_cast<std::size_t>(std::min(m_channelCount, 64)));
  // The search is confined to Information, so a Channels element elsewhere in the document does
  // not supply the names. They are kept in document order, and their number is not compared with
  // m_channelCount.
  const pugi::xml_node channels = FirstElement(FirstElement(root, "Information"), "Channels");
  for (const pugi::xml_node& channel : channels.children()) {
    if (channel.type() == pugi::node_element) m_channelNames.emplace_back(channel.attribute("Name").value());
  }
  std::vector<int> included;
  // The first four channels at most are included from the start, as ReadBlock returns nothing for
  // a longer list.
  for (int c = 0; c < std::min(m_channelCount, 4); ++c) included.push_back(c);
  SetIncludedChannels(included);
  // No SizeT element means a single image, hence one frame; an element that says 0 keeps its 0 and
  // is refused next.
  m_frameCount = FirstElement(root, "SizeT") ? counts[3] : 1;
  if (m_frameCount < 1) {
    return Refuse(__LINE__, "WARNING: SizeT " + std::to_string(m_frameCount) + " is no frame count.");
  }

  // Known before the directory: the sub-blocks' data sizes are checked
  // against their sizes at this depth.
  const pugi::xml_node pixelType = FirstElement(root, "PixelType");
  const std::string typeName = pixelType.text().get();
  // A document without a PixelType element is read as Gray8, while an element that is there but
  // empty falls through to the refusal.
  if (!pixelType || typeName == "Gray8") {
    m_dataType = ProjectIO::UINT8;
  } else if (typeName == "Gray16") {
    m_dataType = ProjectIO::UINT16;
  } else if (typeName == "Gray32") {
    m_dataType = ProjectIO::UINT32;
  } else {
    return Refuse(__LINE__, "WARNING: The pixel type " + typeName + " is not read; only Gray8, Gray16 and Gray32 are.");
  }

  if (!ReadDirectory()) return false;

  m_voxelSizeX = DistanceInMicrometres(root, "X");
  m_voxelSizeY = DistanceInMicrometres(root, "Y");
  m_voxelSizeZ = DistanceInMicrometres(root, "Z");
  // Without a Z distance, as in an image of a single plane, the voxel depth becomes 1 micrometre
  // instead of 0.
  if (m_voxelSizeZ == 0.0f) m_voxelSizeZ = 1.0f;
  return true;
}

// Has three outcomes. True: `info` describes pixels that can be read. False with a text in `why`:
// the sub-block is damaged and ReadDirectory refuses the file. False with `why` empty: it is
// compressed or reduced, and `info` still holds its entries, because FullSizeSubBlocksCover needs
// its place and size. It seeks and reads m_file without locking, so the caller must hold m_mutex.
bool CZIReader::ReadSubBlock(std::int32_t dimensionCount, std::uint64_t position, SubBlockInfo& info,
                             std::string& why) {
  const std::uint64_t fileSize = m_fileBytes;
  const std::uint64_t entryBytes = static_cast<std::uint64_t>(dimensionCount) * CZI::k_dimensionEntryBytes;
  // Segments start on the format's 32-byte grid: another position lands
  // inside some segment, whose bytes would be taken for a sub-block.
  if (position % CZI::k_segmentAlignment != 0) {
    why = "its position is not a multiple of " + std::to_string(CZI::k_segmentAlignment);
    return false;
  }
  // Written as a subtraction after position >= fileSize has been ruled out, so nothing wraps;
  // adding the lengths to a position near the top of the range could.
  if (position >= fileSize || fileSize - position < CZI::k_segmentHeaderBytes + CZI::k_subBlockSizesBytes +
                                                        CZI::k_entryFixedBytes + entryBytes) {
    why = "it lies past the end of the file";
    return false;
  }
  char header[CZI::k_segmentHeaderBytes];
  m_file.Seek(static_cast<std::size_t>(position));
  if (!m_file.Read(header, sizeof(header))) {
    why = "its segment header cannot be read";
    return false;
  }
  if (CZI::GetSegmentKind(header) != CZI::SUBBLOCK_SEGMENT) {
    StandardOutputWarning("WARNING: Incorrect sub-block segment ID.");
  }
  // This is the position just past the segment header, and pixelOffset is counted from it.
  info.offset = m_file.Tell();
  std::vector<char> entries(static_cast<std::size_t>(entryBytes));
  if (!m_file.Read(info.subBlock.bytes.data(), info.subBlock.bytes.size()) ||
      (!entries.empty() && !m_file.Read(entries.data(), entries.size()))) {
    why = "its entry cannot be read";
    return false;
  }
  info.dimensionEntries.clear();
  info.dimensionEntries.reserve(static_cast<std::size_t>(dimensionCount));
  for (std::int32_t i = 0; i < dimensionCount; ++i) {
    info.dimensionEntries.push_back(
        CZI::DecodeDimensionEntry(entries.data() + static_cast<std::size_t>(i) * CZI::k_dimensionEntryBytes));
    // Only a name of exactly one of the five letters counts; entries of other dimensions are kept
    // but get no axis index. Entries X, Y, C in this order give X index 0, Y index 1 and C index
    // 2. If a letter comes twice, the later entry wins.
    for (int axis = 0; axis < 5; ++axis) {
      const char* letter = info.dimensionEntries.back().dimension;
      if (letter[0] == k_axisLetters[axis] && letter[1] == '\0') info.axisEntryIndex[axis] = i;
    }
  }
  info.timeEntryIndex = info.axisEntryIndex[k_axisT];
  info.channelEntryIndex = info.axisEntryIndex[k_axisC];

  // Compressed and reduced sub-blocks are not pixels at full size; they are
  // counted by the caller, not reported one by one.
  bool reduced = info.subBlock.Compression() != 0 || info.subBlock.PyramidType() != 0;
  // A sub-block that covers 2048 voxels along X but stores 512 is a scaled-down copy, even where
  // its pyramid type is 0.
  for (int axis = k_axisX; axis <= k_axisZ; ++axis) {
    const int index = info.axisEntryIndex[axis];
    if (index >= 0 && info.dimensionEntries[static_cast<std::size_t>(index)].storedSize != info.Size(axis)) {
      reduced = true;
    }
  }
  // Comes before the return for reduced sub-blocks, since their places are used in later
  // arithmetic too. Starts may be negative, but no end passes INT_MAX, so the planes, frames and
  // channels counted up to it fit the int keys of the map.
  for (int axis = 0; axis < 5; ++axis) {
    const std::int64_t start = info.Start(axis);
    const std::int64_t size = info.Size(axis);
    if (size < 1 || start + size > INT_MAX) {
      why = std::string("its size along ") + k_axisLetters[axis] + " is " + std::to_string(size) + " from " +
            std::to_string(start);
      return false;
    }
  }
  // The size checks that follow hold for plain full-size pixels; compressed or scaled data would
  // fail them. Leaving here keeps `why` empty, which sets such a sub-block apart from a damaged
  // one.
  if (reduced) return false;
  const std::int32_t metadataSize = info.subBlock.MetadataSize();
  if (metadataSize < 0) {
    why = "its metadata size is " + std::to_string(metadataSize);
    return false;
  }
  // The part ahead of the metadata has a fixed least size and grows once the dimension entries no
  // longer fit in it. Taking the fixed size alone would place the pixels too early in a sub-block
  // with many dimensions.
  const std::uint64_t area = std::max<std::uint64_t>(CZI::k_subBlockAreaBytes,
                                                     CZI::k_subBlockSizesBytes + CZI::k_entryFixedBytes + entryBytes);
  info.pixelOffset = info.offset + area + static_cast<std::uint64_t>(metadataSize);
  // Three sizes near 2^31 multiply to about 2^93, which 64 bits would cut to a number that might
  // match by chance. For 512 x 512 x 1 voxels of Gray16 the expected size is 524,288 bytes.
  const unsigned __int128 expected =
      static_cast<unsigned __int128>(info.Size(k_axisX)) * static_cast<unsigned __int128>(info.Size(k_axisY)) *
      static_cast<unsigned __int128>(info.Size(k_axisZ)) *
      Raster::GetBytesPerVoxel(ProjectIO::DataTypeAndChannelToRasterType(m_dataType, ProjectIO::SingleChannel));
  const std::int64_t dataSize = info.subBlock.DataSize();
  if (dataSize < 0 || static_cast<unsigned __int128>(dataSize) != expected) {
    why = "it holds " + std::to_string(dataSize) + " data bytes, not the " +
          std::to_string(static_cast<unsigned long long>(expected)) + " of its sizes";
    return false;
  }
  // The segment's used size is its parts laid end to end: a metadata size
  // that reaches past it, or one of 0 before metadata that is there, puts the
  // pixels on other bytes (the next segment's, or the metadata's).
  const std::int64_t usedSize = CZI::Int64At(header + 24);
  const std::int32_t attachmentSize = info.subBlock.AttachmentSize();
  // A negative attachment size is raised to 0 for the sum, so that its cast does not become a huge
  // number; the test below still refuses it.
  const unsigned __int128 parts = static_cast<unsigned __int128>(area) + static_cast<std::uint64_t>(metadataSize) +
                                  static_cast<std::uint64_t>(dataSize) +
                                  static_cast<std::uint64_t>(std::max<std::int32_t>(attachmentSize, 0));
  if (attachmentSize < 0 || usedSize < 0 || parts != static_cast<unsigned __int128>(usedSize)) {
    why = "its metadata size " + std::to_string(metadataSize) + ", data size " + std::to_string(dataSize) +
          " and attachment size " + std::to_string(attachmentSize) + " do not place its pixels within the " +
          std::to_string(usedSize) + " bytes its segment uses";
    return false;
  }
  if (info.pixelOffset > fileSize || fileSize - info.pixelOffset < static_cast<std::uint64_t>(dataSize)) {
    why = "its pixels run past the end of the file";
    return false;
  }
  // Every plane, frame and channel it is registered under is backed by
  // bytes of the file, so a lying T or C size cannot make the map huge.
  const unsigned __int128 registrations = static_cast<unsigned __int128>(info.Size(k_axisZ)) *
                                          static_cast<unsigned __int128>(info.Size(k_axisT)) *
                                          static_cast<unsigned __int128>(info.Size(k_axisC));
  // For example, 4 x 4 Gray8 voxels hold 16 bytes, so a claimed T size of 1000 is refused before
  // it can create 1000 map entries.
  if (registrations > static_cast<unsigned __int128>(dataSize)) {
    why = "it spans more planes, frames and channels than it holds bytes";
    return false;
  }
  return true;
}

// One pass over the directory collects the sub-blocks; the checks that need all of them (coverage
// of the reduced ones, extent, gaps between planes) follow it, and the extent is stored last. The
// lock spans the whole pass because the cursor and ReadSubBlock move the same file position. Each
// false result comes from Refuse.
bool CZIReader::ReadDirectory() {
  std::lock_guard<std::mutex> lock(m_mutex);
  m_subBlocks.clear();
  // Seeds that the first full-size sub-block replaces on both sides. Wider than int, so that the
  // difference of two int values cannot overflow.
  std::int64_t minStart[3] = {INT_MAX, INT_MAX, INT_MAX};
  std::int64_t maxEnd[3] = {INT_MIN, INT_MIN, INT_MIN};

  const std::uint64_t directoryPosition = static_cast<std::uint64_t>(CZI::Int64At(m_fileHeader.data() + 52));
  char header[CZI::k_segmentHeaderBytes + CZI::k_directoryHeaderBytes];
  EntryCursor cursor(m_file, directoryPosition, m_fileBytes);
  if (!cursor.Read(header, sizeof(header))) {
    return Refuse(__LINE__, "WARNING: The directory segment is cut short.");
  }
  if (CZI::GetSegmentKind(header) != CZI::DIRECTORY_SEGMENT) {
    StandardOutputWarning("WARNING: Incorrect directory segment ID.");
  }
  const std::int32_t entryCount = CZI::Int32At(header + CZI::k_segmentHeaderBytes);
  // An entry takes at least its fixed bytes, so a count that does not fit in the rest of the file
  // is false. This also bounds the loop below by the file's size.
  if (entryCount < 0 || static_cast<std::uint64_t>(entryCount) * CZI::k_entryFixedBytes > cursor.Remaining()) {
    return Refuse(__LINE__, "WARNING: The directory claims " + std::to_string(entryCount) +
                                " entries, more than the file holds.");
  }

  int reducedCount = 0;
  // (directory entry, start) of every sub-block read, by axis X, Y, Z.
  std::vector<std::pair<std::int32_t, std::int32_t>> places[3];
  // Compressed and pyramid sub-blocks by directory entry: passed over, as
  // long as full-size ones hold what they show.
  std::vector<std::pair<std::int32_t, SubBlockInfo>> reduced;
  for (std::int32_t i = 0; i < entryCount; ++i) {
    char entry[CZI::k_entryFixedBytes];
    if (!cursor.Read(entry, sizeof(entry))) {
      return Refuse(__LINE__, "WARNING: The directory is cut short at entry " + std::to_string(i) + ".");
    }
    const std::int32_t dimensionCount = CZI::Int32At(entry + 28);
    // Such an entry ends with its fixed bytes, so the cursor already stands at the next one.
    if (dimensionCount == 0) {
      StandardOutputWarning("WARNING: Segment has no dimension entries, skipping...");
      continue;
    }
    if (dimensionCount < 0 ||
        static_cast<std::uint64_t>(dimensionCount) * CZI::k_dimensionEntryBytes > cursor.Remaining()) {
      return Refuse(__LINE__, "WARNING: Directory entry " + std::to_string(i) + " claims " +
                                  std::to_string(dimensionCount) + " dimension entries, more than the file holds.");
    }
    const std::int64_t position = CZI::Int64At(entry + 6);
    SubBlockInfo info;
    std::string why;
    // The sub-block's own copy of its dimension entries is the one read.
    const bool usable = position >= 0 && ReadSubBlock(dimensionCount, static_cast<std::uint64_t>(position), info, why);
    // The directory's copy of the dimension entries has to be passed over even when the sub-block
    // is not usable; otherwise the next entry would be read from the middle of this one.
    if (!cursor.Skip(static_cast<std::size_t>(dimensionCount) * CZI::k_dimensionEntryBytes)) {
      return Refuse(__LINE__, "WARNING: The directory is cut short at entry " + std::to_string(i) + ".");
    }
    // A negative position never reached ReadSubBlock and has no reason yet. A position from 0 on
    // with an empty reason is a compressed or reduced sub-block, which goes on to the checks
    // below.
    if (!usable && (position < 0 || !why.empty())) {
      if (position < 0) why = "its position is negative";
      // Converting without it would lose its planes, or shift the others.
      return Refuse(__LINE__, "WARNING: Sub-block " + std::to_string(i) + " at " + std::to_string(position) +
                                  " cannot be read: " + why + ".");
    }
    // Frames and channels are counted by the document; a sub-block outside
    // them would be read under no frame or channel, its data lost.
    const std::pair<int, int> counted[2] = {{k_axisT, m_frameCount}, {k_axisC, m_channelCount}};
    // Reduced sub-blocks are held to this as well. With 5 frames, a sub-block at T 4 of size 2
    // would end at 6 and is refused.
    for (const auto& [axis, count] : counted) {
      const std::int64_t start = info.Start(axis);
      if (start < 0 || start + info.Size(axis) > count) {
        return Refuse(__LINE__, "WARNING: Sub-block " + std::to_string(i) + " starts at " + k_axisLetters[axis] + " " +
                                    std::to_string(start) + " with size " + std::to_string(info.Size(axis)) +
                                    ", outside the " + std::to_string(count) +
                                    (axis == k_axisT ? " frames" : " channels") + " of the metadata.");
      }
    }
    for (int axis = 0; axis < 3; ++axis) places[axis].push_back({i, info.Start(axis)});
    if (!usable) {
      ++reducedCount;
      reduced.emplace_back(i, std::move(info));
      continue;
    }

    // Full-size sub-blocks alone make up the extent. A reduced one is measured against it after
    // the loop, when the extent is final and the map complete.
    for (int axis = 0; axis < 3; ++axis) {
      minStart[axis] = std::min<std::int64_t>(minStart[axis], info.Start(axis));
      maxEnd[axis] =
          std::max<std::int64_t>(maxEnd[axis], static_cast<std::int64_t>(info.Start(axis)) + info.Size(axis));
    }
    // The sub-block is entered under each plane it spans, with the file's own Z: one from Z 5 with
    // size 3 is found under 5, 6 and 7. ReadBlock adds m_minStartZ to get from its planes to these
    // keys.
    for (std::int64_t t = info.Start(k_axisT); t < static_cast<std::int64_t>(info.Start(k_axisT)) + info.Size(k_axisT);
         ++t) {
      for (std::int64_t c = info.Start(k_axisC);
           c < static_cast<std::int64_t>(info.Start(k_axisC)) + info.Size(k_axisC); ++c) {
        for (std::int64_t z = info.Start(k_axisZ);
             z < static_cast<std::int64_t>(info.Start(k_axisZ)) + info.Size(k_axisZ); ++z) {
          m_subBlocks[std::make_tuple(static_cast<int>(c), static_cast<int>(t), static_cast<int>(z))].push_back(info);
        }
      }
    }
  }

  if (reducedCount > 0) {
    ReaderRefusal::Log(k_sourceName, __LINE__, 1,
                       "WARNING: %d compressed or pyramid sub-blocks of %s are not read; only uncompressed "
                       "full-size sub-blocks are.",
                       reducedCount, m_file.GetPath().string().c_str());
  }
  // Must come before minStart and maxEnd are used, since they still hold their seeds when no
  // full-size sub-block was found.
  if (m_subBlocks.empty()) {
    return Refuse(__LINE__, "WARNING: The file holds no sub-block that can be read (" + std::to_string(reducedCount) +
                                " compressed or pyramid ones).");
  }
  for (const auto& [index, info] : reduced) {
    if (!FullSizeSubBlocksCover(info, minStart, maxEnd)) {
      return Refuse(__LINE__, "WARNING: Sub-block " + std::to_string(index) + " is compressed (" +
                                  std::to_string(info.subBlock.Compression()) + ") or of a pyramid level (" +
                                  std::to_string(info.subBlock.PyramidType()) +
                                  ") and holds voxels no uncompressed full-size sub-block holds; it is not read.");
    }
  }
  const char* const sizeNames[3] = {"SizeX", "SizeY", "SizeZ"};
  for (int axis = 0; axis < 3; ++axis) {
    const std::int64_t declared = m_declaredSize[static_cast<std::size_t>(axis)];
    const std::int64_t span = maxEnd[axis] - minStart[axis];
    if (declared > 0 && span > declared) {
      // The one to name lies farthest from the middle of them all: one
      // damaged start stretches the span from where the others lie.
      std::vector<std::pair<std::int32_t, std::int32_t>>& list = places[axis];
      std::vector<std::int32_t> starts;
      for (const auto& place : list) starts.push_back(place.second);
      // The median barely moves with one wild value, as an average would. Starts 0, 0, 512, 512
      // and 900000 have the middle 512, and the sub-block at 900000 lies farthest from it. The
      // starts are sorted in a copy because `list` ties them to their directory entries.
      std::nth_element(starts.begin(), starts.begin() + static_cast<std::ptrdiff_t>(starts.size() / 2), starts.end());
      const std::int64_t middle = starts[starts.size() / 2];
      const auto far = std::max_element(list.begin(), list.end(), [middle](const auto& a, const auto& b) {
        return std::llabs(a.second - middle) < std::llabs(b.second - middle);
      });
      return Refuse(__LINE__, "WARNING: Sub-block " + std::to_string(far->first) + " starts at " +
                                  k_axisLetters[axis] + " " + std::to_string(far->second) + ": the sub-blocks span " +
                                  std::to_string(span) + " voxels along " + k_axisLetters[axis] + ", more than the " +
                                  std::to_string(declared) + " of the metadata's " + sizeNames[axis] + ".");
    }
    // Fewer: the sub-blocks of a side or of a plane are missing.
    if (declared > 0 && span < declared) {
      return Refuse(__LINE__, std::string("WARNING: The sub-blocks span ") + std::to_string(span) + " voxels along " +
                                  k_axisLetters[axis] + ", fewer than the " + std::to_string(declared) +
                                  " of the metadata's " + sizeNames[axis] + ".");
    }
    // Matters for an axis whose size is not declared, as a declared one is at most INT_MAX and
    // equals the span by now. Starts can be negative: from -2,000,000,000 to 2,000,000,000 both
    // ends fit an int but the span does not.
    if (maxEnd[axis] - minStart[axis] > INT_MAX) {
      return Refuse(__LINE__, std::string("WARNING: The sub-blocks span more than ") + std::to_string(INT_MAX) +
                                  " voxels along " + k_axisLetters[axis] + ".");
    }
  }
  // Every plane of every frame and served channel the metadata counts has a
  // sub-block: a plane without one would be converted as zeros, and a
  // damaged start that moves a sub-block onto another plane leaves one so.
  // Each plane found is a key of the map, so the walk ends at the first
  // missing one after at most as many steps as the map has keys.
  const int served = std::min(m_channelCount, 4);
  for (int c = 0; c < served; ++c) {
    for (int t = 0; t < m_frameCount; ++t) {
      for (std::int64_t z = minStart[2]; z < maxEnd[2]; ++z) {
        if (m_subBlocks.count(std::make_tuple(c, t, static_cast<int>(z))) == 0) {
          // The plane is reported from 0 on, as ReadBlock counts it: with planes from Z 3, a gap
          // at Z 4 is plane 1.
          return Refuse(__LINE__, "WARNING: Plane " + std::to_string(z - minStart[2]) + " of channel " +
                                      std::to_string(c) + ", frame " + std::to_string(t) + " has no sub-block.");
        }
      }
    }
  }
  // From here on the reader's coordinates start at the lowest X, Y and Z found, and its size is
  // the extent found, which also fills in what the metadata did not declare.
  m_minStartX = static_cast<int>(minStart[0]);
  m_minStartY = static_cast<int>(minStart[1]);
  m_minStartZ = static_cast<int>(minStart[2]);
  m_maxEndX = static_cast<int>(maxEnd[0]);
  m_maxEndY = static_cast<int>(maxEnd[1]);
  m_maxEndZ = static_cast<int>(maxEnd[2]);
  m_sizeX = static_cast<int>(maxEnd[0] - minStart[0]);
  m_sizeY = static_cast<int>(maxEnd[1] - minStart[1]);
  m_sizeZ = static_cast<int>(maxEnd[2] - minStart[2]);
  return true;
}

// Tells whether the voxels of a reduced sub-block are also held by full-size ones, so that passing
// it over loses nothing. It clips the sub-block to the extent, then demands on each of its planes
// that the full-size sub-blocks together fill the clipped rectangle. Needs the finished map and
// extent.
bool CZIReader::FullSizeSubBlocksCover(const SubBlockInfo& info, const std::int64_t* minStart,
                                       const std::int64_t* maxEnd) const {
  // Only what is read counts: included channels, the frames, the planes and
  // rectangle of the full-size sub-blocks.
  std::int64_t lo[3];
  std::int64_t hi[3];
  for (int axis = 0; axis < 3; ++axis) {
    lo[axis] = std::max<std::int64_t>(info.Start(axis), minStart[axis]);
    hi[axis] = std::min<std::int64_t>(static_cast<std::int64_t>(info.Start(axis)) + info.Size(axis), maxEnd[axis]);
    // No overlap with the extent means that no full-size sub-block holds any of its voxels.
    if (lo[axis] >= hi[axis]) return false;
  }
  // Channels from 4 on are not served. A sub-block that lies in such channels alone gives no
  // planes, the loop does not run and it counts as covered.
  const std::int64_t channelEnd =
      std::min<std::int64_t>(static_cast<std::int64_t>(info.Start(k_axisC)) + info.Size(k_axisC), 4);
  const std::int64_t frameEnd = static_cast<std::int64_t>(info.Start(k_axisT)) + info.Size(k_axisT);
  // Every plane it spans needs a full-size sub-block of its own: more
  // planes than the map holds cannot all be covered.
  const unsigned __int128 planes =
      static_cast<unsigned __int128>(std::max<std::int64_t>(channelEnd - info.Start(k_axisC), 0)) *
      static_cast<unsigned __int128>(frameEnd - info.Start(k_axisT)) * static_cast<unsigned __int128>(hi[2] - lo[2]);
  if (planes > m_subBlocks.size()) return false;
  for (std::int64_t c = info.Start(k_axisC); c < channelEnd; ++c) {
    for (std::int64_t t = info.Start(k_axisT); t < frameEnd; ++t) {
      for (std::int64_t z = lo[2]; z < hi[2]; ++z) {
        const auto found =
            m_subBlocks.find(std::make_tuple(static_cast<int>(c), static_cast<int>(t), static_cast<int>(z)));
        if (found == m_subBlocks.end()) return false;
        // The rectangle cut at every edge of the full-size ones inside it:
        // each cell must lie in one of them.
        std::vector<std::int64_t> xs{lo[0], hi[0]};
        std::vector<std::int64_t> ys{lo[1], hi[1]};
        for (const SubBlockInfo& full : found->second) {
          for (int axis = 0; axis < 2; ++axis) {
            std::vector<std::int64_t>& edges = axis == 0 ? xs : ys;
            const std::int64_t a = full.Start(axis);
            const std::int64_t b = a + full.Size(axis);
            if (a > lo[axis] && a < hi[axis]) edges.push_back(a);
            if (b > lo[axis] && b < hi[axis]) edges.push_back(b);
          }
        }
        std::sort(xs.begin(), xs.end());
        xs.erase(std::unique(xs.begin(), xs.end()), xs.end());
        std::sort(ys.begin(), ys.end());
        ys.erase(std::unique(ys.begin(), ys.end()), ys.end());
        // For X from 0 to 100 and full-size ones over 0 to 60 and 50 to 100, the cuts are 0, 50,
        // 60 and 100. The first cell lies in the first, the middle one in both and the last in the
        // second, so all is covered. Adding up areas instead would count the overlap twice and
        // could hide a gap.
        for (std::size_t yi = 0; yi + 1 < ys.size(); ++yi) {
          for (std::size_t xi = 0; xi + 1 < xs.size(); ++xi) {
            // No edge of a full-size sub-block runs through a cell, so a cell lies wholly inside
            // or wholly outside each of them, and comparing its corners is enough.
            const bool covered = std::any_of(found->second.begin(), found->second.end(), [&](const SubBlockInfo& full) {
              return full.Start(0) <= xs[xi] && full.Start(0) + static_cast<std::int64_t>(full.Size(0)) >= xs[xi + 1] &&
                     full.Start(1) <= ys[yi] && full.Start(1) + static_cast<std::int64_t>(full.Size(1)) >= ys[yi + 1];
            });
            if (!covered) return false;
          }
        }
      }
    }
  }
  return true;
}

// Copies the part of one sub-block that falls into the block at `position`, given in the reader's
// coordinates, into `target`, which must have the extent `size`. It reads one run of the file from
// the first row needed to the last and picks the wanted pieces from it. No overlap counts as
// success; false means the file could not be read.
bool CZIReader::PlaceSubBlock(const SubBlockInfo& info, glm::ivec3 position, glm::ivec3 size, Raster& target) {
  const glm::ivec3 boxStart(info.Start(k_axisX) - m_minStartX, info.Start(k_axisY) - m_minStartY,
                            info.Start(k_axisZ) - m_minStartZ);
  const glm::ivec3 boxSize(info.Size(k_axisX), info.Size(k_axisY), info.Size(k_axisZ));
  glm::ivec3 lo;
  glm::ivec3 hi;
  for (int axis = 0; axis < 3; ++axis) {
    lo[axis] = std::max(position[axis], boxStart[axis]);
    // The sums are made in 64 bits because position plus size may pass INT_MAX. The smaller of the
    // two fits an int again, as the sub-block's end lies within the reader's size.
    hi[axis] = static_cast<int>(std::min<std::int64_t>(static_cast<std::int64_t>(position[axis]) + size[axis],
                                                       static_cast<std::int64_t>(boxStart[axis]) + boxSize[axis]));
    if (lo[axis] >= hi[axis]) return true;
  }

  const std::size_t voxelBytes = target.GetBytesPerVoxel();
  const std::size_t rowBytes = static_cast<std::size_t>(boxSize.x) * voxelBytes;
  const std::size_t planes = static_cast<std::size_t>(boxSize.z);
  // Rows go row by row through every plane: source row (y, z) is number
  // y * planes + z.
  const std::size_t firstRow = static_cast<std::size_t>(lo.y - boxStart.y) * planes + (lo.z - boxStart.z);
  const std::size_t lastRow = static_cast<std::size_t>(hi.y - 1 - boxStart.y) * planes + (hi.z - 1 - boxStart.z);
  const std::size_t spanBytes = (lastRow - firstRow + 1) * rowBytes;
  const std::uint64_t spanStart = info.pixelOffset + firstRow * rowBytes;

  // A one-plane sub-block as wide as the block whose rows are not padded
  // goes straight into the block.
  const bool direct = planes == 1 && lo.x == boxStart.x && hi.x == boxStart.x + boxSize.x && size.x == boxSize.x &&
                      target.GetScanLineSizeAligned() == rowBytes;
  std::vector<std::uint8_t> buffer;
  std::uint8_t* destination = direct ? target.GetScanLinePtr(lo.y - position.y, lo.z - position.z) : nullptr;
  if (!direct) {
    buffer.resize(spanBytes);
    destination = buffer.data();
  }
  bool read = false;
  {
    // Seek and read belong under one lock: another thread's seek in between would bring in bytes
    // from elsewhere. Copying the rows out happens after it is released, so threads wait for each
    // other only over the file.
    std::lock_guard<std::mutex> lock(m_mutex);
    m_file.Seek(static_cast<std::size_t>(spanStart));
    read = m_file.Read(reinterpret_cast<char*>(destination), spanBytes);
  }
  if (!read) {
    ReaderRefusal::Log(k_sourceName, __LINE__, 2, "The pixels of the CZI sub-block at %llu of %s cannot be read\n",
                       static_cast<unsigned long long>(info.offset), m_file.GetPath().string().c_str());
    return false;
  }
  if (direct) return true;

  const std::size_t copyBytes = static_cast<std::size_t>(hi.x - lo.x) * voxelBytes;
  // For a sub-block from X 100 and a block from X 150, the first 50 voxels of each source row are
  // passed over.
  const std::size_t skip = static_cast<std::size_t>(lo.x - boxStart.x) * voxelBytes;
  for (int y = lo.y; y < hi.y; ++y) {
    for (int z = lo.z; z < hi.z; ++z) {
      // The buffer begins at firstRow, not at the sub-block's first row, hence the subtraction in
      // the copy.
      const std::size_t row = static_cast<std::size_t>(y - boxStart.y) * planes + (z - boxStart.z);
      std::memcpy(target.GetScanLinePtr(y - position.y, z - position.z) +
                      static_cast<std::size_t>(lo.x - position.x) * voxelBytes,
                  buffer.data() + (row - firstRow) * rowBytes + skip, copyBytes);
    }
  }
  return true;
}

// Builds one single-channel raster for each included channel, in the list's order, and combines
// them at the end. A channel, frame or plane without an entry in the map reads as zeros. The
// raster is empty when no channel or more than four are included, no file is open, a size is below
// 1 or a sub-block cannot be read; after a refused opening Forget has emptied the list of
// channels.
Raster CZIReader::ReadBlock(glm::ivec3 position, glm::ivec3 size, int frame) {
  const std::vector<int> included = GetIncludedChannels();
  if (included.empty() || included.size() > 4 || !m_file.Valid()) return Raster();
  if (size.x < 1 || size.y < 1 || size.z < 1) {
    ReaderRefusal::Log(k_sourceName, __LINE__, 2, "A CZI block of size (%d, %d, %d) holds no voxel\n", size.x, size.y,
                       size.z);
    return Raster();
  }
  const Raster::DataType type = ProjectIO::DataTypeAndChannelToRasterType(m_dataType, ProjectIO::SingleChannel);
  std::vector<Raster> rasters;
  const std::size_t rowBytes = static_cast<std::size_t>(size.x) * Raster::GetBytesPerVoxel(type);
  for (const int channel : included) {
    const auto found = m_subBlocks.find(std::make_tuple(channel, frame, position.z + m_minStartZ));
    // What no sub-block covers stays zero; a block that one sub-block
    // covers whole, in rows without padding, is all overwritten.
    bool covered = false;
    // Six Gray16 voxels make a row of 12 bytes and pass the test; five make 10, so that block
    // starts out zeroed.
    if (found != m_subBlocks.end() && size.z == 1 && rowBytes % 4 == 0) {
      for (const SubBlockInfo& info : found->second) {
        const glm::ivec3 start(info.Start(k_axisX) - m_minStartX, info.Start(k_axisY) - m_minStartY,
                               info.Start(k_axisZ) - m_minStartZ);
        // One sub-block has to cover the block alone; two that do so together still get a zeroed
        // raster. The end along Z needs no test, as the block is one plane deep and the sub-block
        // was found under that plane.
        covered = covered || (start.x <= position.x && start.y <= position.y && start.z <= position.z &&
                              static_cast<std::int64_t>(start.x) + info.Size(k_axisX) >=
                                  static_cast<std::int64_t>(position.x) + size.x &&
                              static_cast<std::int64_t>(start.y) + info.Size(k_axisY) >=
                                  static_cast<std::int64_t>(position.y) + size.y);
      }
    }
    rasters.push_back(covered ? Raster::ConstructForOverwrite(type, size) : Raster::ConstructEmpty(type, size));
    if (!rasters.back().Valid()) return Raster();
    if (found == m_subBlocks.end()) continue;
    // Sub-blocks stand in directory order, so where two overlap the later one overwrites the
    // earlier. One failed read drops the whole block, so no half-filled raster is returned.
    for (const SubBlockInfo& info : found->second) {
      if (!PlaceSubBlock(info, position, size, rasters.back())) return Raster();
    }
  }
  return Raster::CombineList(rasters);
}

// A refused file still gives a provider: its reader is empty, with size 0 and no frames, and the
// reason has gone to ReaderRefusal.
DataProvider OpenCZI(std::string path) {
  auto reader = std::make_shared<CZIReader>();
  reader->OpenFile(path);
  return DataProvider(reader);
}

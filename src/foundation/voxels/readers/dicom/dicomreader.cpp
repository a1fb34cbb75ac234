#include "foundation/voxels/readers/dicom/dicomreader.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <exception>
#include <filesystem>
#include <iterator>
#include <limits>
#include <map>
#include <optional>
#include <set>
#include <stdexcept>
#include <thread>
#include <tuple>
#include <utility>

#include <glm/geometric.hpp>
#include <glm/mat3x3.hpp>
#include <glm/matrix.hpp>

#include "foundation/voxels/readers/dicom/dicomdatasetparser.h"
#include "foundation/voxels/readers/dicom/dicomjpegdecoder.h"
#include "foundation/voxels/j2khelper/j2khelper.h"
#include "foundation/voxels/readers/readerrefusal.h"
#include "misc/logging.h"
#include "vfframework/vfassert.h"

namespace {

const char* const k_sourceName = "foundation\\voxels\\dicomreader";

// An error line is also this thread's noted reason for the failure.
#define DICOM_READER_LOG(level, ...) ReaderRefusal::Log(k_sourceName, __LINE__, level, __VA_ARGS__)

// Where slices that lie one spacing apart miss one: a step between
// neighbouring positions of more than half as much again as the smallest
// (the rule the series discovery uses) holds a place no slice fills. Empty
// when every step is near the smallest.
std::string MissingSlice(const std::set<float>& positions) {
  float smallest = std::numeric_limits<float>::infinity();
  for (auto it = std::next(positions.begin()); it != positions.end(); ++it) {
    smallest = std::min(smallest, *it - *std::prev(it));
  }
  for (auto it = std::next(positions.begin()); it != positions.end(); ++it) {
    const float before = *std::prev(it);
    if (*it - before > 1.5f * smallest) {
      char text[256];
      std::snprintf(text, sizeof(text),
                    "no slice lies at position %g (its slices lie %g apart, but none between %g and %g); one "
                    "spacing cannot store the gap",
                    static_cast<double>(before + smallest), static_cast<double>(smallest),
                    static_cast<double>(before), static_cast<double>(*it));
      return text;
    }
  }
  return std::string();
}

// Why a JPEG 2000 codestream's image and component count (its SIZ marker,
// right after the start of the codestream) are not the data set's Columns,
// Rows and Samples per Pixel, or "" (also when the marker is not where the
// decoder will find it, which refuses such a stream by itself).
std::string J2KSizeMismatch(const std::uint8_t* stream, std::size_t length, const DICOMFileInfo& info) {
  if (length < 42 || stream[0] != 0xFF || stream[1] != 0x4F || stream[2] != 0xFF || stream[3] != 0x51) {
    return std::string();
  }
  const auto u32 = [stream](std::size_t at) {
    return (static_cast<std::uint32_t>(stream[at]) << 24) | (static_cast<std::uint32_t>(stream[at + 1]) << 16) |
           (static_cast<std::uint32_t>(stream[at + 2]) << 8) | static_cast<std::uint32_t>(stream[at + 3]);
  };
  const std::uint32_t xsiz = u32(8);
  const std::uint32_t ysiz = u32(12);
  const std::uint32_t xosiz = u32(16);
  const std::uint32_t yosiz = u32(20);
  const int components = (stream[40] << 8) | stream[41];
  const std::int64_t columns = static_cast<std::int64_t>(xsiz) - static_cast<std::int64_t>(xosiz);
  const std::int64_t rows = static_cast<std::int64_t>(ysiz) - static_cast<std::int64_t>(yosiz);
  const auto field = [](const char* name, int value, std::int64_t held, const char* what) {
    return std::string(name) + " " + std::to_string(value) + " does not match its codestream's header, which gives " +
           std::to_string(held) + " " + what;
  };
  if (rows != info.m_ivSize.y) return field("Rows", info.m_ivSize.y, rows, "rows");
  if (columns != info.m_ivSize.x) return field("Columns", info.m_ivSize.x, columns, "columns");
  if (components != info.m_iComponentCount) {
    return field("Samples per Pixel", info.m_iComponentCount, components, "components");
  }
  return std::string();
}

constexpr float k_twelveBitFactor = 16.003662109375f;  // 65535 / 4095 in single precision

std::uint16_t ToWindowValue(float value) {
  if (!(value > 0.0f)) {
    return 0;
  }
  if (value >= 65535.0f) {
    return 65535;
  }
  return static_cast<std::uint16_t>(value);
}

// Where the JPEG 2000 data of each frame lies inside the bytes that start
// at the first fragment (GetJ2kData), given the first fragment's length
// (unknown when no item header stands before it). Fragments follow one
// another as items. A single frame is every fragment; a file whose
// fragments are as many as its frames has one fragment per frame; otherwise
// a frame spans every fragment up to the next one that begins a codestream
// (its start and size markers, or a JP2 signature).
struct Span {
  std::size_t offset;
  std::size_t length;
};

bool BeginsJ2K(const std::uint8_t* bytes, std::size_t length) {
  static constexpr std::uint8_t k_codestream[4] = {0xFF, 0x4F, 0xFF, 0x51};
  static constexpr std::uint8_t k_jp2[8] = {0x00, 0x00, 0x00, 0x0C, 0x6A, 0x50, 0x20, 0x20};
  return (length >= 4 && std::memcmp(bytes, k_codestream, 4) == 0) ||
         (length >= 8 && std::memcmp(bytes, k_jp2, 8) == 0);
}

std::vector<std::vector<Span>> SplitJ2KFrames(const std::vector<std::uint8_t>& bytes, std::optional<std::uint32_t> firstLength,
                                              int frames) {
  std::vector<Span> fragments;
  if (!firstLength.has_value()) {
    fragments.push_back({0, bytes.size()});
  } else {
    std::size_t position = 0;
    std::uint32_t length = *firstLength;
    for (;;) {
      if (length > bytes.size() - position) {
        length = static_cast<std::uint32_t>(bytes.size() - position);
      }
      fragments.push_back({position, length});
      position += length;
      if (bytes.size() - position < 8) {
        break;
      }
      std::uint16_t group = 0;
      std::uint16_t element = 0;
      std::memcpy(&group, bytes.data() + position, 2);
      std::memcpy(&element, bytes.data() + position + 2, 2);
      if (group != 0xFFFE || element != 0xE000) {
        break;
      }
      std::memcpy(&length, bytes.data() + position + 4, 4);
      position += 8;
    }
  }
  std::vector<std::vector<Span>> split;
  if (frames <= 1) {
    split.push_back(fragments);
    return split;
  }
  if (fragments.size() == static_cast<std::size_t>(frames)) {
    for (const Span& fragment : fragments) {
      split.push_back({fragment});
    }
    return split;
  }
  for (const Span& fragment : fragments) {
    if (split.empty() || BeginsJ2K(bytes.data() + fragment.offset, fragment.length)) {
      split.emplace_back();
    }
    split.back().push_back(fragment);
  }
  return split;
}

// The raw codestream of a frame: the frame itself, or the contiguous
// codestream box of a JP2 file (which some writers put in the fragments).
// Empty when neither is there, so that nothing else reaches the decoder.
std::pair<std::size_t, std::size_t> FindCodestream(const std::vector<std::uint8_t>& frame) {
  static constexpr std::uint8_t k_codestream[4] = {0xFF, 0x4F, 0xFF, 0x51};
  if (frame.size() >= 4 && std::memcmp(frame.data(), k_codestream, 4) == 0) {
    return {0, frame.size()};
  }
  if (!BeginsJ2K(frame.data(), frame.size())) {
    return {0, 0};
  }
  std::size_t position = 0;
  while (frame.size() - position >= 8) {
    std::uint64_t boxLength = (std::uint64_t{frame[position]} << 24) | (std::uint64_t{frame[position + 1]} << 16) |
                              (std::uint64_t{frame[position + 2]} << 8) | std::uint64_t{frame[position + 3]};
    const bool codestreamBox = std::memcmp(frame.data() + position + 4, "jp2c", 4) == 0;
    std::size_t header = 8;
    if (boxLength == 1) {
      if (frame.size() - position < 16) {
        break;
      }
      boxLength = 0;
      for (int i = 0; i < 8; ++i) {
        boxLength = (boxLength << 8) | frame[position + 8 + static_cast<std::size_t>(i)];
      }
      header = 16;
    } else if (boxLength == 0) {
      // The last box runs to the end.
      boxLength = frame.size() - position;
    }
    if (boxLength < header || boxLength > frame.size() - position) {
      // A box longer than the data: the codestream may still be whole.
      if (!codestreamBox) {
        break;
      }
      boxLength = frame.size() - position;
    }
    if (codestreamBox) {
      const std::size_t begin = position + header;
      const std::size_t length = static_cast<std::size_t>(boxLength) - header;
      if (length >= 4 && std::memcmp(frame.data() + begin, k_codestream, 4) == 0) {
        return {begin, length};
      }
      break;
    }
    position += static_cast<std::size_t>(boxLength);
  }
  return {0, 0};
}

// Whether a frame's codestream ends with the end-of-codestream marker
// (FF D9), after what may follow it: the fragment's padding to even length
// and, when the frame runs to the end of the file, the sequence delimiter.
bool EndsWithEOC(const std::uint8_t* bytes, std::size_t length) {
  static constexpr std::uint8_t k_sequenceEnd[8] = {0xFE, 0xFF, 0xDD, 0xE0, 0, 0, 0, 0};
  if (length >= 8 && std::memcmp(bytes + length - 8, k_sequenceEnd, 8) == 0) {
    length -= 8;
  }
  while (length > 0 && bytes[length - 1] == 0) {
    --length;
  }
  const auto eocAt = [&](std::size_t end) { return end >= 2 && bytes[end - 2] == 0xFF && bytes[end - 1] == 0xD9; };
  return eocAt(length) || eocAt(length - (length > 0 ? 1 : 0));
}

}  // namespace

std::size_t DICOMReader::Description::BytesPerPixel() const {
  return static_cast<std::size_t>(m_colorchannels) * (m_dataType == ProjectIO::UINT16 ? 2 : 1);
}

DICOMReader::~DICOMReader() { Cleanup(); }

void DICOMReader::Cleanup() { m_description.m_pData.reset(); }

void DICOMReader::RegisterDecoderCodecs() { DICOMJPEGDecoder::RegisterCodecs(); }

void DICOMReader::CleanupDecoderCodecs() { DICOMJPEGDecoder::CleanupCodecs(); }

bool DICOMReader::GetDICOMFileInfo(const std::string& path, DICOMFileInfo& info) {
  return ParseFileInfoInto(path, info, &m_voxelWidth, &m_voxelHeight, &m_voxelDepth);
}

bool DICOMReader::ParseFileInfo(const std::string& path, DICOMFileInfo& info) {
  // The walk still wants somewhere to put the voxel size it meets.
  float width = 1.0f;
  float height = 1.0f;
  float depth = 1.0f;
  return ParseFileInfoInto(path, info, &width, &height, &depth);
}

bool DICOMReader::ParseFileInfoInto(const std::string& path, DICOMFileInfo& info, float* width, float* height,
                                    float* depth) {
  DICOMDataSetParser::VoxelSizeTargets targets;
  targets.width = width;
  targets.height = height;
  targets.depth = depth;
  DICOMDataSetParser::Failure failure;
  if (DICOMDataSetParser::Parse(path, info, targets, failure)) {
    return true;
  }
  // A DICOM file that is refused or damaged says why; a file that is no
  // DICOM at all is only not this reader's.
  if (failure.isDicom) {
    ReaderRefusal::Note(failure.reason);
  }
  return false;
}

void DICOMReader::OpenFiles(const std::vector<std::string>& paths) {
  m_files.clear();
  Cleanup();
  m_description = Description();
  m_sliceSpacing = 0.0f;
  m_lowestShift = 0;
  m_signednessWarned = false;
  if (paths.empty()) {
    return;
  }

  struct Entry {
    float z;
    float instance;
    std::string path;
  };
  std::vector<Entry> entries;
  entries.reserve(paths.size());
  std::set<float> positions;
  std::set<float> instances;
  float lastSpacing = 0.0f;
  for (const std::string& path : paths) {
    DICOMFileInfo info(path);
    if (GetDICOMFileInfo(path, info) && info.m_excessPixelBytes > 0) {
      DICOM_READER_LOG(1,
                       "%s: its pixel data runs %u bytes of zeros past the image (%u bytes); they are not read",
                       path.c_str(), info.m_excessPixelBytes, info.m_iDataSize);
    }
    const float z = info.m_fvPatientPosition.z;
    const auto instance = static_cast<float>(info.m_iImageIndex);
    entries.push_back({z, instance, path});
    positions.insert(z);
    instances.insert(instance);
    lastSpacing = info.m_fsliceSpacing;
  }

  // Positions order the slices unless instance numbers tell more of them
  // apart. No file is dropped: equal keys are ordered by instance number,
  // then by file name.
  const bool byPosition = positions.size() >= instances.size();
  std::stable_sort(entries.begin(), entries.end(), [byPosition](const Entry& a, const Entry& b) {
    if (byPosition) {
      return std::tie(a.z, a.instance, a.path) < std::tie(b.z, b.instance, b.path);
    }
    return std::tie(a.instance, a.path) < std::tie(b.instance, b.path);
  });
  for (Entry& entry : entries) {
    m_files.push_back(std::move(entry.path));
  }

  // One spacing stores the slices only where they lie that far apart: a
  // series missing one in the middle would be closed up and its spacing
  // averaged over the gap, in silence.
  if (byPosition && positions.size() > 2) {
    const std::string missing = MissingSlice(positions);
    if (!missing.empty()) {
      const std::string folder = std::filesystem::path(m_files.front()).parent_path().string();
      DICOM_READER_LOG(2, "The DICOM series in %s misses a slice: %s", folder.empty() ? "." : folder.c_str(),
                       missing.c_str());
      m_files.clear();
      return;
    }
  }

  if (positions.size() > 1) {
    m_sliceSpacing = std::fabs(*positions.rbegin() - *positions.begin()) / static_cast<float>(positions.size() - 1);
  } else {
    m_sliceSpacing = (lastSpacing == 0.0f || std::isnan(lastSpacing)) ? 1.0f : lastSpacing;
  }

  m_lowestShift = FindSeriesShift();
  m_description = ReadDICOM(m_files.front(), 0, true, nullptr, /*keepVoxelSize=*/true);
  m_description.m_pData.reset();
}

int DICOMReader::FindSeriesShift() {
  DICOMFileInfo first(m_files.front());
  {
    DICOMReader scratch;
    scratch.GetDICOMFileInfo(m_files.front(), first);
  }
  if (!first.m_bSigned) {
    return 0;
  }
  // Every frame of a single multi-frame file is a plane; of a series, each
  // file gives its first frame.
  struct Job {
    std::size_t file = 0;
    int frame = 0;
    int lowest = 0;
    std::string reason;
    std::exception_ptr error;
  };
  std::vector<Job> jobs;
  if (m_files.size() == 1) {
    DICOMFileInfo info(m_files.front());
    if (ParseFileInfo(m_files.front(), info)) {
      for (int frame = 0; frame < std::max(info.m_ivSize.z, 1); ++frame) jobs.push_back(Job{0, frame, 0, {}, nullptr});
    }
  } else {
    for (std::size_t file = 0; file < m_files.size(); ++file) jobs.push_back(Job{file, 0, 0, {}, nullptr});
  }
  // The planes are decoded for their lowest sample alone, each on its own,
  // so the pass over the series takes every core. The outcome is the serial
  // pass's: the first failure in file order is the one that leaves, and
  // each file's noted reason comes back to the opening thread in order.
  std::atomic<std::size_t> next{0};
  const auto work = [this, &jobs, &next] {
    for (std::size_t j = next++; j < jobs.size(); j = next++) {
      Job& job = jobs[j];
      const std::string& path = m_files[job.file];
      ReaderRefusal::Clear();
      DICOMFileInfo info(path);
      if (!ParseFileInfo(path, info)) {
        job.reason = ReaderRefusal::Reason();
        continue;
      }
      try {
        ReadDICOM(path, job.frame, false, &job.lowest);
      } catch (...) {
        job.error = std::current_exception();
      }
      job.reason = ReaderRefusal::Reason();
    }
  };
  // Not on the opening thread: its noted reason stays as it was.
  const std::size_t threads = std::min<std::size_t>(jobs.size(), std::max(1u, std::thread::hardware_concurrency()));
  std::vector<std::thread> workers;
  workers.reserve(threads);
  for (std::size_t t = 0; t < threads; ++t) workers.emplace_back(work);
  for (std::thread& worker : workers) worker.join();

  int lowest = 0;
  for (const Job& job : jobs) {
    if (!job.reason.empty()) ReaderRefusal::Note(job.reason);
    if (job.error) std::rethrow_exception(job.error);
    lowest = std::min(lowest, job.lowest);
  }
  return lowest;
}

DICOMReader::Description DICOMReader::ReadDICOM(const std::string& path, int index, bool applyShift, int* lowest,
                                                bool keepVoxelSize) {
  Description description;
  DICOMFileInfo info(path);
  if (!(keepVoxelSize ? GetDICOMFileInfo(path, info) : ParseFileInfo(path, info))) {
    const std::string reason = ReaderRefusal::Reason();
    DICOM_READER_LOG(2, "Cannot read the DICOM file %s: %s", path.c_str(),
                     reason.empty() ? "not recognised as DICOM" : reason.c_str());
    return description;
  }
  const int frames = std::max(info.m_ivSize.z, 1);
  if (index < 0 || index >= frames) {
    index = 0;
  }

  if (info.m_isJ2K) {
    std::vector<std::uint8_t> bytes;
    // The first fragment's item header stands right before its data when
    // the walk found it by the items; its length bounds the first fragment.
    std::optional<std::uint32_t> firstLength;
    if (info.m_iOffsetToData >= 8) {
      std::vector<std::uint8_t> item(8);
      DICOMFileInfo itemHeader = info;
      itemHeader.m_iOffsetToData = info.m_iOffsetToData - 8;
      static constexpr std::uint8_t k_itemTag[4] = {0xFE, 0xFF, 0x00, 0xE0};
      if (itemHeader.GetData(item, 8, 0) && std::memcmp(item.data(), k_itemTag, 4) == 0) {
        std::uint32_t length = 0;
        std::memcpy(&length, item.data() + 4, 4);
        firstLength = length;
      }
    }
    if (!info.GetJ2kData(bytes)) {
      DICOM_READER_LOG(2, "Cannot read the JPEG 2000 data of %s", path.c_str());
      return description;
    }
    const std::vector<std::vector<Span>> frameSpans = SplitJ2KFrames(bytes, firstLength, frames);
    if (static_cast<std::size_t>(index) >= frameSpans.size()) {
      DICOM_READER_LOG(2, "%s holds no JPEG 2000 codestream for frame %d", path.c_str(), index);
      return description;
    }
    std::vector<std::uint8_t> frameBytes;
    for (const Span& span : frameSpans[static_cast<std::size_t>(index)]) {
      frameBytes.insert(frameBytes.end(), bytes.begin() + static_cast<std::ptrdiff_t>(span.offset),
                        bytes.begin() + static_cast<std::ptrdiff_t>(span.offset + span.length));
    }
    bytes.clear();
    bytes.shrink_to_fit();
    const auto [begin, length] = FindCodestream(frameBytes);
    if (length == 0) {
      DICOM_READER_LOG(2, "Frame %d of %s does not begin with a JPEG 2000 codestream", index, path.c_str());
      return description;
    }
    // OpenJPEG decodes a codestream cut after a whole tile-part, or whose
    // last tile-part is filled up by the bytes that follow it in the file,
    // with only a warning, into a picture that lacks what was cut.
    if (!EndsWithEOC(frameBytes.data() + begin, length)) {
      throw std::logic_error("the JPEG 2000 data of " + path + " cannot be decoded: the codestream of frame " +
                             std::to_string(index) +
                             " does not end with its end-of-codestream marker (EOC): it is cut short or damaged");
    }
    // The decoder's reason alone does not say which slice of a series is
    // damaged.
    const int columns = info.m_ivSize.x;
    const int rows = info.m_ivSize.y;
    // The codestream's own image size (its SIZ marker) is checked before
    // the decoder allocates by it.
    if (const std::string mismatch = J2KSizeMismatch(frameBytes.data() + begin, length, info); !mismatch.empty()) {
      throw std::logic_error("the JPEG 2000 data of " + path + " cannot be decoded: " + mismatch);
    }
    J2KFrame frame;
    try {
      frame = DecodeJ2KFrame(frameBytes.data() + begin, length, info,
                             applyShift ? std::optional<int>(m_lowestShift) : std::nullopt);
    } catch (const std::logic_error& error) {
      throw std::logic_error("the JPEG 2000 data of " + path + " cannot be decoded: " + error.what());
    }
    // A damaged size in the codestream decodes without a complaint into
    // another image than the data set describes; cropped or padded to the
    // series' size it would pass for the slice.
    if (frame.description.m_width != columns || frame.description.m_height != rows) {
      throw std::logic_error("the JPEG 2000 data of " + path + " holds an image of " +
                             std::to_string(frame.description.m_width) + " x " +
                             std::to_string(frame.description.m_height) + " pixels, not its Columns x Rows (" +
                             std::to_string(columns) + " x " + std::to_string(rows) + ")");
    }
    if (frame.signednessFromDataSet && !m_signednessWarned.exchange(true)) {
      DICOM_READER_LOG(1,
                       "%s: its JPEG 2000 codestream marks the samples %s, its Pixel Representation %s; the "
                       "samples are read as the data set says (%d bits stored)",
                       path.c_str(), info.m_bSigned ? "unsigned" : "signed",
                       info.m_bSigned ? "signed" : "unsigned", info.m_iStored);
    }
    description = std::move(frame.description);
    description.m_depth = frames;
    description.m_windowCenter = ToWindowValue(info.m_fWindowCenter);
    description.m_windowWidth = ToWindowValue(info.m_fWindowWidth);
    if (lowest != nullptr) {
      *lowest = std::min(frame.shift, 0);
    }
    return description;
  }

  std::vector<std::uint8_t> bytes;
  if (info.m_bIsJPEGEncoded) {
    // Decoded in memory: the whole pixel data of every frame, with the
    // record refreshed from the decoded data set. A multi-frame file is
    // decoded once and its frames cut from the kept result; a file of one
    // frame is decoded by its own read alone.
    const auto cut = [&bytes, index](const std::vector<std::uint8_t>& decoded, const DICOMFileInfo& record) {
      const int depth = std::max(record.m_ivSize.z, 1);
      const std::size_t part = decoded.size() / static_cast<std::size_t>(depth);
      const int frame = std::min(index, depth - 1);
      bytes.assign(decoded.begin() + static_cast<std::ptrdiff_t>(part * static_cast<std::size_t>(frame)),
                   decoded.begin() + static_cast<std::ptrdiff_t>(part * static_cast<std::size_t>(frame + 1)));
    };
    if (frames == 1) {
      std::vector<std::uint8_t> decoded;
      if (!DICOMJPEGDecoder::Decode(path, info, decoded)) {
        return description;
      }
      cut(decoded, info);
    } else {
      std::lock_guard<std::mutex> lock(m_jpegCacheMutex);
      if (m_jpegCache.path == path && !m_jpegCache.bytes.empty()) {
        info = m_jpegCache.info;
      } else {
        m_jpegCache = JPEGCache();
        if (!DICOMJPEGDecoder::Decode(path, info, m_jpegCache.bytes)) {
          return description;
        }
        m_jpegCache.path = path;
        m_jpegCache.info = info;
      }
      cut(m_jpegCache.bytes, info);
      if (std::max(info.m_ivSize.z, 1) == 1) {
        m_jpegCache = JPEGCache();
      }
    }
  } else {
    // Only the frame asked for is read.
    const unsigned frameBytes = info.m_iDataSize / static_cast<unsigned>(frames);
    bytes.assign(frameBytes, 0);
    if (!info.GetData(bytes, frameBytes, frameBytes * static_cast<unsigned>(index))) {
      DICOM_READER_LOG(2, "The pixel data of %s is cut short", path.c_str());
      return description;
    }
  }

  if (info.m_iAllocated != 8 && info.m_iAllocated != 16) {
    DICOM_READER_LOG(2, "%s: %d bits allocated per sample are not supported", path.c_str(), info.m_iAllocated);
    return description;
  }
  if (info.m_iComponentCount != 1 && info.m_iComponentCount != 3) {
    DICOM_READER_LOG(2, "%s: %d samples per pixel are not supported", path.c_str(), info.m_iComponentCount);
    return description;
  }
  const bool sixteen = info.m_iAllocated == 16;
  const std::size_t samples = bytes.size() / (sixteen ? 2 : 1);

  // Byte order.
  if (info.m_bIsBigEndian && sixteen) {
    for (std::size_t i = 0; i + 1 < bytes.size(); i += 2) {
      std::swap(bytes[i], bytes[i + 1]);
    }
  }

  // Window into stored units.
  const float reciprocal = 1.0f / info.m_fScale;
  float centre = (info.m_fWindowCenter - info.m_fBias) * reciprocal;
  float width = info.m_fWindowWidth * reciprocal;

  // Signed samples: one shift for the whole series.
  if (info.m_bSigned) {
    int minimum = 0;
    if (sixteen) {
      for (std::size_t i = 0; i < samples; ++i) {
        std::int16_t v;
        std::memcpy(&v, bytes.data() + 2 * i, 2);
        minimum = std::min<int>(minimum, v);
      }
    } else {
      for (std::uint8_t byte : bytes) {
        minimum = std::min<int>(minimum, static_cast<std::int8_t>(byte));
      }
    }
    if (lowest != nullptr) {
      *lowest = minimum;
      if (!applyShift) {
        // Only the lowest sample was asked for.
        return description;
      }
    }
    const int shift = applyShift ? std::min(m_lowestShift, 0) : minimum;
    if (shift < 0) {
      if (sixteen) {
        for (std::size_t i = 0; i < samples; ++i) {
          std::int16_t v;
          std::memcpy(&v, bytes.data() + 2 * i, 2);
          const auto shifted = static_cast<std::uint16_t>(std::clamp(static_cast<int>(v) - shift, 0, 65535));
          std::memcpy(bytes.data() + 2 * i, &shifted, 2);
        }
      } else {
        for (std::uint8_t& byte : bytes) {
          byte = static_cast<std::uint8_t>(std::clamp(static_cast<std::int8_t>(byte) - shift, 0, 255));
        }
      }
      centre -= static_cast<float>(shift);
    }
  }

  // Width of the samples.
  if (sixteen && info.m_iStored == 12) {
    for (std::size_t i = 0; i < samples; ++i) {
      std::uint16_t v;
      std::memcpy(&v, bytes.data() + 2 * i, 2);
      const float scaled = std::min(static_cast<float>(v) * k_twelveBitFactor, 65535.0f);
      v = static_cast<std::uint16_t>(scaled);
      std::memcpy(bytes.data() + 2 * i, &v, 2);
    }
    centre *= k_twelveBitFactor;
    width *= k_twelveBitFactor;
  }
  description.m_dataType = sixteen ? ProjectIO::UINT16 : ProjectIO::UINT8;
  description.m_bitDepth = sixteen ? 16 : 8;
  description.m_width = info.m_ivSize.x;
  description.m_height = info.m_ivSize.y;
  description.m_depth = info.m_ivSize.z;
  const int components = info.m_iComponentCount;
  description.m_colorchannels = static_cast<std::uint16_t>(components);
  description.m_channels = static_cast<ProjectIO::Channels>(components);

  const std::size_t planeBytes = static_cast<std::size_t>(description.m_width) *
                                 static_cast<std::size_t>(description.m_height) * description.BytesPerPixel();
  if (bytes.size() < planeBytes) {
    DICOM_READER_LOG(2, "%s holds fewer pixel bytes than its size needs", path.c_str());
    return Description();
  }
  description.m_pData.reset(new std::uint8_t[planeBytes]);
  if (components == 3 && info.m_iPlanarConfig == 1) {
    // Colour planes one after another: interleave them.
    const std::size_t sampleBytes = sixteen ? 2 : 1;
    const std::size_t pixels = planeBytes / (3 * sampleBytes);
    for (std::size_t p = 0; p < pixels; ++p) {
      for (std::size_t c = 0; c < 3; ++c) {
        std::memcpy(description.m_pData.get() + (p * 3 + c) * sampleBytes,
                    bytes.data() + (c * pixels + p) * sampleBytes, sampleBytes);
      }
    }
  } else {
    std::memcpy(description.m_pData.get(), bytes.data(), planeBytes);
  }
  description.m_windowCenter = ToWindowValue(centre);
  description.m_windowWidth = ToWindowValue(width);
  return description;
}

void DICOMReader::Read(Raster& plane, const Description& description) const {
  const glm::ivec3 size = plane.GetSize();
  const std::size_t bytesPerPixel = description.BytesPerPixel();
  const int rows = std::min(description.m_height, size.y);
  const std::size_t rowBytes =
      static_cast<std::size_t>(std::min(description.m_width, size.x)) * bytesPerPixel;
  const std::size_t sourceRow = static_cast<std::size_t>(description.m_width) * bytesPerPixel;
  for (int y = 0; y < rows; ++y) {
    std::memcpy(plane.GetScanLinePtr(y, 0), description.m_pData.get() + sourceRow * static_cast<std::size_t>(y),
                rowBytes);
  }
}

Raster DICOMReader::ReadImagePlane(int z) {
  const auto type = ProjectIO::DataTypeAndChannelToRasterType(m_description.m_dataType, m_description.m_channels);
  Raster plane = Raster::ConstructEmpty(type, glm::ivec3(m_description.m_width, m_description.m_height, 1));
  const int frame = m_files.size() == 1 ? z : 0;
  const std::string& path = m_files[static_cast<std::size_t>(z) % m_files.size()];
  Description description = ReadDICOM(path, frame, true);
  // A plane that cannot be decoded is a failed read, never a blank plane
  // in the volume.
  if (description.m_pData == nullptr) {
    return Raster();
  }
  if (description.m_dataType != m_description.m_dataType || description.m_channels != m_description.m_channels) {
    DICOM_READER_LOG(2, "The samples of %s (%d bits, %d channels) differ from the series' (%d bits, %d channels)",
                     path.c_str(), description.m_bitDepth, static_cast<int>(description.m_channels),
                     m_description.m_bitDepth, static_cast<int>(m_description.m_channels));
    return Raster();
  }
  // Cropped or padded to the series' size, a slice of another size would
  // pass for one of its planes.
  if (description.m_width != m_description.m_width || description.m_height != m_description.m_height) {
    DICOM_READER_LOG(2, "%s holds an image of %d x %d pixels, the series' are %d x %d", path.c_str(),
                     description.m_width, description.m_height, m_description.m_width, m_description.m_height);
    return Raster();
  }
  Read(plane, description);
  return plane;
}

Raster DICOMReader::ReadBlock(glm::ivec3 position, glm::ivec3 size, int /*frame*/) {
  if (position.x != 0 || position.y != 0 || size.z != 1 || size.x != m_description.m_width ||
      size.y != m_description.m_height) {
    VXASSERT(false, "Reading arbitrary block from dicom not supported");
    return Raster();
  }
  if (m_files.empty() || m_description.m_width <= 0 || m_description.m_height <= 0 || position.z < 0 ||
      position.z >= GetSize().z) {
    DICOM_READER_LOG(2, "DICOM plane %d is outside the series", position.z);
    return Raster();
  }
  return ReadImagePlane(position.z);
}

glm::ivec3 DICOMReader::GetSize() const {
  const int depth = m_files.size() == 1 ? m_description.m_depth : static_cast<int>(m_files.size());
  return glm::ivec3(m_description.m_width, m_description.m_height, depth);
}

glm::vec3 DICOMReader::GetVoxelDimensions() {
  if (m_sliceSpacing != 0.0f) {
    return glm::vec3(m_voxelWidth, m_voxelHeight, std::fabs(m_sliceSpacing));
  }
  return glm::vec3(m_voxelWidth, m_voxelHeight, m_voxelDepth);
}

ProjectIO::DataType DICOMReader::GetDataType() const { return m_description.m_dataType; }

ProjectIO::Channels DICOMReader::GetChannelsCount() const { return m_description.m_channels; }

glm::vec4 DICOMReader::GetDCMBiasAndScale() {
  if (m_files.empty()) {
    return glm::vec4(0.0f, 1.0f, 0.0f, 0.0f);
  }
  DICOMFileInfo info(m_files.front());
  GetDICOMFileInfo(m_files.front(), info);
  return glm::vec4(info.m_fBias, info.m_fScale, static_cast<float>(info.m_iStored),
                   static_cast<float>(m_lowestShift));
}

std::string DICOMReader::GetWindowString() const {
  const int maximum = m_description.m_dataType == ProjectIO::UINT16 ? 65535 : 255;
  const int half = m_description.m_windowWidth / 2;
  const int centre = m_description.m_windowCenter;
  const int hi = std::min(centre + half, maximum);
  const int lo = std::min(std::max(centre - half, 0), maximum);
  const auto map = [maximum](int v) {
    return std::log(static_cast<float>(v) / static_cast<float>(maximum) * 0.9816843611112658f +
                    0.01831563888873418f);
  };
  char text[96];
  std::snprintf(text, sizeof(text), "%f %f", static_cast<double>(map(lo)), static_cast<double>(map(hi)));
  return text;
}

glm::vec2 DICOMReader::GetSampleWindow() const {
  // The first file's, turned into the delivered samples' units as its
  // planes are (rescale, the series' shift, 12 bits widened).
  if (m_files.empty() || m_description.m_windowWidth == 0) return glm::vec2(0.0f);
  return glm::vec2(m_description.m_windowCenter, m_description.m_windowWidth);
}

glm::mat4 DICOMReader::GetNIfTIAffine() {
  if (m_files.empty()) {
    return glm::mat4(0.0f);
  }
  DICOMFileInfo info(m_files.front());
  GetDICOMFileInfo(m_files.front(), info);
  const glm::vec3 s = GetVoxelDimensions();

  glm::vec3 r = info.m_fvPatientOrientation[0];
  glm::vec3 c = info.m_fvPatientOrientation[1];
  r = glm::length(r) > 0.0f ? glm::normalize(r) : glm::vec3(1.0f, 0.0f, 0.0f);
  c = glm::length(c) > 0.0f ? glm::normalize(c) : glm::vec3(0.0f, 1.0f, 0.0f);
  glm::vec3 n = glm::cross(r, c);

  // Columns r, c, n, transposed: rows r, c, n.
  glm::mat3 rotation = glm::transpose(glm::mat3(r, c, n));
  const float determinant = glm::determinant(rotation);
  if (determinant < 0.0f || std::isnan(determinant)) {
    n = -n;
    rotation = glm::transpose(glm::mat3(r, c, n));
  }
  glm::mat4 affine(0.0f);
  const glm::vec3& p = info.m_fvPatientPosition;
  for (int j = 0; j < 3; ++j) {
    affine[j] = glm::vec4(s[j] * rotation[j][0], s[j] * rotation[j][1], s[j] * rotation[j][2], p[j]);
  }
  affine[3] = glm::vec4(0.0f, 0.0f, 0.0f, 1.0f);
  affine[0] = -affine[0];
  affine[1] = -affine[1];
  return affine;
}

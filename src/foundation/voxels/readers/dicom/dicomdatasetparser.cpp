#include "foundation/voxels/readers/dicom/dicomdatasetparser.h"

#include <sys/stat.h>
#include <zlib.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace {

constexpr std::uint32_t k_undefinedLength = 0xFFFFFFFFu;
// Far deeper than any real data set nests; keeps a hostile file from
// exhausting the stack.
constexpr int k_maxSequenceNesting = 64;
// Text values beyond this are skipped rather than read: no attribute the
// walk keeps is anywhere near it.
constexpr std::uint32_t k_maxTextLength = 1u << 20;
// What a deflated data set may inflate to before its pixel data begins;
// from there on it may hold only what the image needs. No real data set
// carries this much ahead of its pixels, and a hostile stream (deflate packs
// up to about a thousand to one) cannot make the walk allocate more.
constexpr std::uint64_t k_maxInflatedHeader = std::uint64_t{64} << 20;

constexpr std::array<const char*, 27> k_vrCodes = {"AE", "AS", "AT", "CS", "DA", "DS", "DT", "FL", "FD",
                                                    "IS", "LO", "LT", "OB", "OW", "OF", "PN", "SH", "SL",
                                                    "SQ", "SS", "ST", "TM", "UI", "UL", "US", "UT", "UN"};

std::uint16_t Swap16(std::uint16_t v) { return static_cast<std::uint16_t>((v >> 8) | (v << 8)); }

std::uint32_t Swap32(std::uint32_t v) {
  return (v >> 24) | ((v >> 8) & 0x0000FF00u) | ((v << 8) & 0x00FF0000u) | (v << 24);
}

bool IsItemTag(std::uint16_t group, std::uint16_t element) { return group == 0xFFFE && element == 0xE000; }
bool IsItemDelimitation(std::uint16_t group, std::uint16_t element) { return group == 0xFFFE && element == 0xE00D; }
bool IsSequenceDelimitation(std::uint16_t group, std::uint16_t element) {
  return group == 0xFFFE && element == 0xE0DD;
}

struct TransferSyntax {
  const char* uid;
  bool implicit;
  bool bigEndian;
  bool jpeg;
  bool j2k;
  bool deflated = false;
};

constexpr std::array<TransferSyntax, 14> k_transferSyntaxes = {{
    {"1.2.840.10008.1.2", true, false, false, false},
    {"1.2.840.10008.1.2.1", false, false, false, false},
    {"1.2.840.10008.1.2.2", false, true, false, false},
    {"1.2.840.10008.1.2.1.99", false, false, false, false, true},
    {"1.2.840.10008.1.2.4.50", false, false, true, false},
    {"1.2.840.10008.1.2.4.51", false, false, true, false},
    {"1.2.840.10008.1.2.4.55", false, false, true, false},
    {"1.2.840.10008.1.2.4.57", false, false, true, false},
    {"1.2.840.10008.1.2.4.58", false, false, true, false},
    {"1.2.840.10008.1.2.4.70", false, false, true, false},
    {"1.2.840.10008.1.2.4.80", false, false, true, false},
    {"1.2.840.10008.1.2.4.81", false, false, true, false},
    {"1.2.840.10008.1.2.4.90", false, false, true, true},
    {"1.2.840.10008.1.2.4.91", false, false, true, true},
}};

// Splits a backslash-separated value: the part before the first separator
// is converted, the rest is carried on; the last value is the remainder.
template <std::size_t N>
void SplitFloats(std::string text, float (&values)[N]) {
  for (std::size_t i = 0; i < N; ++i) {
    const std::size_t separator = text.find('\\');
    if (i + 1 < N && separator != std::string::npos) {
      values[i] = static_cast<float>(std::atof(text.substr(0, separator).c_str()));
      text = text.substr(separator + 1);
    } else {
      values[i] = static_cast<float>(std::atof(text.c_str()));
      if (i + 1 < N) {
        // Fewer values than expected: the rest read as 0, as atof of nothing.
        text.clear();
      }
    }
  }
}

float ToFloat(const std::string& text) { return static_cast<float>(std::atof(text.c_str())); }

// Whether a decimal string (DS) value holds exactly `count` numbers, each
// of digits, signs, a point and an exponent only, padded by spaces at most.
// atof reads a damaged one ("?42.5") as 0, which would move the slice.
bool IsDecimalValues(const std::string& text, std::size_t count) {
  std::size_t start = 0;
  for (std::size_t i = 0; i < count; ++i) {
    const std::size_t separator = text.find('\\', start);
    if ((separator == std::string::npos) != (i + 1 == count)) {
      return false;
    }
    std::string value = text.substr(start, separator == std::string::npos ? std::string::npos : separator - start);
    while (!value.empty() && (value.back() == ' ' || value.back() == '\0')) {
      value.pop_back();
    }
    const std::size_t first = value.find_first_not_of(' ');
    if (first == std::string::npos ||
        value.find_first_not_of("0123456789+-.eE", first) != std::string::npos) {
      return false;
    }
    char* end = nullptr;
    const double number = std::strtod(value.c_str() + first, &end);
    if (end != value.c_str() + value.size() || !std::isfinite(number)) {
      return false;
    }
    start = separator + 1;
  }
  return true;
}

// The text with bytes that are no printable ASCII written as \xNN.
std::string Printable(const std::string& text) {
  std::string out;
  for (const char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte >= 0x20 && byte < 0x7F) {
      out += c;
    } else {
      char escaped[16];
      std::snprintf(escaped, sizeof(escaped), "\\x%02X", byte);
      out += escaped;
    }
  }
  return out;
}

}  // namespace

// A read-only view of the file, or of a deflated data set inflated into
// memory, that knows its size, so every read, skip and seek can be checked
// against what it holds.
class DICOMInputStream {
 public:
  ~DICOMInputStream() {
    if (m_file != nullptr) {
      std::fclose(m_file);
    }
    if (m_inflating) {
      inflateEnd(&m_zlib);
    }
  }

  bool Open(const std::string& path, std::uint64_t size) {
    m_file = std::fopen(path.c_str(), "rb");
    m_size = size;
    m_position = 0;
    return m_file != nullptr;
  }

  std::uint64_t Size() const { return m_size; }
  std::uint64_t Tell() const { return m_position; }
  std::uint64_t Remaining() const { return m_size - m_position; }

  // From here on the stream is the raw deflate stream that fills the rest
  // of the file, inflated; positions count from its first inflated byte.
  // Nothing is inflated yet: Inflate grows what the stream holds.
  bool StartInflating(std::string& why) {
    const std::uint64_t compressed = Remaining();
    if (compressed > std::numeric_limits<uInt>::max()) {
      why =
          "its deflated data set is larger than 4 GiB, which this reader does not read";
      return false;
    }
    m_deflated.resize(static_cast<std::size_t>(compressed));
    if (!Read(m_deflated.data(), compressed)) {
      why = "the file cannot be read";
      return false;
    }
    std::fclose(m_file);
    m_file = nullptr;
    m_zlib = z_stream();
    if (inflateInit2(&m_zlib, -MAX_WBITS) != Z_OK) {
      why = "zlib cannot be set up to inflate the data set";
      return false;
    }
    m_inflating = true;
    m_zlib.next_in = m_deflated.data();
    m_zlib.avail_in = static_cast<uInt>(m_deflated.size());
    m_memory = std::make_shared<std::vector<std::uint8_t>>();
    m_size = 0;
    m_position = 0;
    return true;
  }

  bool IsInflated() const { return m_memory != nullptr; }
  // Whether the deflate stream has been inflated to its end.
  bool InflatedWhole() const { return m_inflateEnded; }
  const std::shared_ptr<std::vector<std::uint8_t>>& Inflated() const { return m_memory; }

  // Inflates until the stream holds `target` bytes or the deflate stream
  // ends; false (with the reason) when its bytes are no deflate stream.
  bool Inflate(std::uint64_t target, std::string& why) {
    constexpr std::size_t k_step = 1 << 20;
    std::vector<std::uint8_t>& out = *m_memory;
    while (!m_inflateEnded && out.size() < target) {
      const std::size_t have = out.size();
      const std::size_t grow = static_cast<std::size_t>(std::min<std::uint64_t>(k_step, target - have));
      out.resize(have + grow);
      m_zlib.next_out = out.data() + have;
      m_zlib.avail_out = static_cast<uInt>(grow);
      const int status = inflate(&m_zlib, Z_NO_FLUSH);
      out.resize(have + grow - m_zlib.avail_out);
      if (status == Z_STREAM_END) {
        m_inflateEnded = true;
      } else if (status == Z_BUF_ERROR && m_zlib.avail_in == 0) {
        // The deflate stream is cut short: what it gave is all there is.
        m_inflateEnded = true;
      } else if (status != Z_OK) {
        why = std::string("its deflated data set cannot be inflated: ") +
              (m_zlib.msg != nullptr ? m_zlib.msg : "zlib error " + std::to_string(status));
        m_size = out.size();
        return false;
      }
      if (m_zlib.avail_in == 0 && status == Z_OK && m_zlib.avail_out != 0) {
        m_inflateEnded = true;
      }
    }
    m_size = out.size();
    return true;
  }

  bool Read(void* destination, std::uint64_t count) {
    if (count > Remaining()) {
      m_position = m_size;
      return false;
    }
    if (count == 0) {
      return true;
    }
    if (m_memory != nullptr) {
      std::memcpy(destination, m_memory->data() + m_position, static_cast<std::size_t>(count));
      m_position += count;
      return true;
    }
    if (std::fread(destination, 1, static_cast<std::size_t>(count), m_file) != count) {
      // The file shrank under us: behave as if it ended here.
      m_size = m_position;
      return false;
    }
    m_position += count;
    return true;
  }

  bool Skip(std::uint64_t count) {
    if (count > Remaining()) {
      m_position = m_size;
      return false;
    }
    return Seek(m_position + count);
  }

  bool Seek(std::uint64_t position) {
    if (position > m_size) {
      return false;
    }
    if (m_memory == nullptr && fseeko(m_file, static_cast<off_t>(position), SEEK_SET) != 0) {
      return false;
    }
    m_position = position;
    return true;
  }

  bool ReadU16(std::uint16_t& value, bool bigEndian) {
    if (!Read(&value, 2)) {
      return false;
    }
    if (bigEndian) {
      value = Swap16(value);
    }
    return true;
  }

  bool ReadU32(std::uint32_t& value, bool bigEndian) {
    if (!Read(&value, 4)) {
      return false;
    }
    if (bigEndian) {
      value = Swap32(value);
    }
    return true;
  }

 private:
  std::FILE* m_file = nullptr;
  std::uint64_t m_size = 0;
  std::uint64_t m_position = 0;
  std::vector<std::uint8_t> m_deflated;
  std::shared_ptr<std::vector<std::uint8_t>> m_memory;
  z_stream m_zlib{};
  bool m_inflating = false;
  bool m_inflateEnded = false;
};

namespace {

// Whether the bytes at the stream's position begin a compressed stream of
// the file's kind: a JPEG 2000 codestream (start-of-codestream marker and
// the image and tile size marker that must follow it), a JP2 file (its
// signature box), or a JPEG stream (start of image and the next marker).
bool StartsCompressedStream(const std::uint8_t* bytes, std::size_t available, bool j2k) {
  static constexpr std::uint8_t k_codestream[4] = {0xFF, 0x4F, 0xFF, 0x51};
  static constexpr std::uint8_t k_jp2[8] = {0x00, 0x00, 0x00, 0x0C, 0x6A, 0x50, 0x20, 0x20};
  static constexpr std::uint8_t k_jpeg[3] = {0xFF, 0xD8, 0xFF};
  if (j2k) {
    return (available >= 4 && std::memcmp(bytes, k_codestream, 4) == 0) ||
           (available >= 8 && std::memcmp(bytes, k_jp2, 8) == 0);
  }
  return available >= 3 && std::memcmp(bytes, k_jpeg, 3) == 0;
}

// Encapsulated pixel data is a sequence of items: the Basic Offset Table
// (often empty, left out by some writers) and then the fragments. The data
// offset is where the first fragment's stream begins, found by the items'
// own lengths so that nothing inside the table or the stream can pass for
// it; a stream that does not begin its fragment is searched for byte by
// byte (a JP2 wrapper puts the codestream at any offset).
bool LocateFirstFragment(DICOMInputStream& stream, std::uint32_t elementLength, DICOMFileInfo& info,
                         std::string& why) {
  const bool j2k = info.m_isJ2K;
  const std::uint64_t start = stream.Tell();
  std::uint8_t head[8];
  if (elementLength == k_undefinedLength) {
    for (int item = 0; item < 2; ++item) {
      std::uint16_t group = 0;
      std::uint16_t element = 0;
      std::uint32_t length = 0;
      if (!stream.ReadU16(group, false) || !stream.ReadU16(element, false) || !IsItemTag(group, element) ||
          !stream.ReadU32(length, false) || length == k_undefinedLength) {
        break;
      }
      const std::uint64_t value = stream.Tell();
      const std::size_t available = static_cast<std::size_t>(std::min<std::uint64_t>({8, length, stream.Remaining()}));
      if (stream.Read(head, available) && StartsCompressedStream(head, available, j2k)) {
        info.m_iOffsetToData = static_cast<unsigned>(value);
        return true;
      }
      if (!stream.Seek(value) || !stream.Skip(length)) {
        break;
      }
    }
  }
  if (!stream.Seek(start)) {
    why = "the file ends inside its pixel data";
    return false;
  }
  std::vector<std::uint8_t> window;
  constexpr std::size_t k_chunk = 1 << 16;
  constexpr std::size_t k_keep = 7;
  std::uint64_t windowStart = start;
  while (stream.Remaining() > 0) {
    const std::size_t count = static_cast<std::size_t>(std::min<std::uint64_t>(k_chunk, stream.Remaining()));
    const std::size_t kept = window.size();
    window.resize(kept + count);
    if (!stream.Read(window.data() + kept, count)) {
      break;
    }
    const bool last = stream.Remaining() == 0;
    const std::size_t scanEnd = last ? window.size() : window.size() - k_keep;
    for (std::size_t i = 0; i < scanEnd; ++i) {
      if ((window[i] == 0xFF || window[i] == 0x00) &&
          StartsCompressedStream(window.data() + i, window.size() - i, j2k)) {
        info.m_iOffsetToData = static_cast<unsigned>(windowStart + i);
        return true;
      }
    }
    window.erase(window.begin(), window.begin() + static_cast<std::ptrdiff_t>(scanEnd));
    windowStart += scanEnd;
  }
  why = j2k ? "the pixel data holds no JPEG 2000 codestream" : "the pixel data holds no JPEG stream";
  return false;
}

const char* TransferSyntaxName(const std::string& uid) {
  static const std::pair<const char*, const char*> k_names[] = {
      {"1.2.840.10008.1.2.5", "RLE Lossless"},
      {"1.2.840.10008.1.2.4.100", "MPEG2"},
      {"1.2.840.10008.1.2.4.201", "High-Throughput JPEG 2000"},
  };
  for (const auto& [known, name] : k_names) {
    if (uid == known) {
      return name;
    }
  }
  return nullptr;
}

}  // namespace

bool DICOMDataSetParser::GetFileStats(const std::string& path, std::uint64_t& size) {
  struct stat status {};
  if (::stat(path.c_str(), &status) != 0 || !S_ISREG(status.st_mode)) {
    return false;
  }
  size = static_cast<std::uint64_t>(status.st_size);
  return true;
}

bool DICOMDataSetParser::ReadHeaderElemStart(DICOMInputStream& stream, Header& header, bool implicit,
                                             bool bigEndian) {
  std::uint16_t group = 0;
  std::uint16_t element = 0;
  if (!stream.ReadU16(group, false) || !stream.ReadU16(element, false)) {
    return false;
  }
  if (group == 0x0002) {
    // The file meta group is explicit VR little endian whatever follows it.
    implicit = false;
    bigEndian = false;
  } else if (bigEndian) {
    group = Swap16(group);
    element = Swap16(element);
  }
  header.group = group;
  header.element = element;

  // Items and delimiters carry no VR in any encoding.
  if (group == 0xFFFE || implicit) {
    header.type = Implicit;
    return stream.ReadU32(header.length, bigEndian);
  }

  char vr[2];
  if (!stream.Read(vr, 2)) {
    return false;
  }
  if (vr[0] == 'U' && vr[1] == 'N') {
    header.type = UN;
    std::uint16_t reserved = 0;
    return stream.ReadU16(reserved, false) && stream.ReadU32(header.length, bigEndian);
  }
  std::uint16_t shortLength = 0;
  if (!stream.ReadU16(shortLength, bigEndian)) {
    return false;
  }
  header.type = UN;
  for (std::size_t i = 0; i < k_vrCodes.size(); ++i) {
    if (vr[0] == k_vrCodes[i][0] && vr[1] == k_vrCodes[i][1]) {
      header.type = static_cast<DICOM_eType>(i);
      break;
    }
  }
  header.length = shortLength;
  bool longForm = shortLength == 0 && (header.type == OB || header.type == OW || header.type == OF ||
                                       header.type == SQ || header.type == UT);
  if (!longForm && shortLength == 0 && header.type == UN) {
    // Value representations added to the standard later (OD, OL, OV, SV,
    // UC, UR, UV) also take the reserved field and a 32-bit length; without
    // this the walk would lose its place in files that hold them.
    static constexpr std::array<const char*, 7> k_longUnknown = {"OD", "OL", "OV", "SV", "UC", "UR", "UV"};
    for (const char* code : k_longUnknown) {
      if (vr[0] == code[0] && vr[1] == code[1]) {
        longForm = true;
        break;
      }
    }
  }
  if (longForm) {
    return stream.ReadU32(header.length, bigEndian);
  }
  return true;
}

bool DICOMDataSetParser::ReadSizedElement(DICOMInputStream& stream, std::string& value, std::uint32_t length) {
  if (length > stream.Remaining()) {
    stream.Skip(length);
    return false;
  }
  if (length > k_maxTextLength) {
    value.clear();
    return stream.Skip(length);
  }
  value.resize(length);
  return stream.Read(value.data(), length);
}

bool DICOMDataSetParser::SkipUnusedElement(DICOMInputStream& stream, std::uint32_t length) {
  return stream.Skip(length);
}

bool DICOMDataSetParser::GetUInt(DICOMInputStream& stream, DICOM_eType type, std::uint32_t length, bool bigEndian,
                                 unsigned& value) {
  value = 0;
  if (length > stream.Remaining()) {
    stream.Skip(length);
    return false;
  }
  // Every branch consumes exactly the element's length, so a value of an
  // unexpected size cannot throw the walk off its place.
  if (type == IS || type == Implicit) {
    std::string text;
    if (!ReadSizedElement(stream, text, length)) {
      return false;
    }
    value = static_cast<unsigned>(std::atoi(text.c_str()));
    return true;
  }
  if (type == UL && length >= 4) {
    std::uint32_t v = 0;
    if (!stream.ReadU32(v, bigEndian)) {
      return false;
    }
    value = v;
    return stream.Skip(length - 4);
  }
  if (type == US && length >= 2) {
    std::uint16_t v = 0;
    if (!stream.ReadU16(v, bigEndian)) {
      return false;
    }
    value = v;
    return stream.Skip(length - 2);
  }
  return stream.Skip(length);
}

bool DICOMDataSetParser::ParseUndefLengthSequence(DICOMInputStream& stream, bool implicit, bool bigEndian,
                                                  int nesting) {
  if (nesting > k_maxSequenceNesting) {
    return false;
  }
  int depth = 0;
  // Every pass consumes at least four bytes, so the loop ends with the file.
  for (;;) {
    std::uint16_t group = 0;
    std::uint16_t element = 0;
    if (!stream.ReadU16(group, bigEndian) || !stream.ReadU16(element, bigEndian)) {
      return false;
    }
    if (IsItemTag(group, element) || IsItemDelimitation(group, element) || IsSequenceDelimitation(group, element)) {
      std::uint32_t length = 0;
      if (!stream.ReadU32(length, bigEndian)) {
        return false;
      }
      if (IsSequenceDelimitation(group, element)) {
        return true;
      }
      if (IsItemTag(group, element)) {
        if (length != k_undefinedLength) {
          // An item of defined length is passed over whole.
          if (!stream.Skip(length)) {
            return false;
          }
        } else {
          ++depth;
        }
      } else if (--depth < 0) {
        return false;
      }
      continue;
    }
    if (!stream.Seek(stream.Tell() - 4)) {
      return false;
    }
    if (depth <= 0) {
      // Sequence content that does not begin with an item.
      return false;
    }
    Header header;
    if (!ReadHeaderElemStart(stream, header, implicit, bigEndian)) {
      return false;
    }
    if (header.length == k_undefinedLength) {
      // An explicit UN element of undefined length holds implicit VR little
      // endian content.
      const bool innerImplicit = implicit || header.type == UN;
      if (!ParseUndefLengthSequence(stream, innerImplicit, innerImplicit ? false : bigEndian, nesting + 1)) {
        return false;
      }
    } else if (!stream.Skip(header.length)) {
      return false;
    }
  }
}

bool DICOMDataSetParser::ReadDataSetElement(DICOMInputStream& stream, const Header& header, DICOMFileInfo& info,
                                            const VoxelSizeTargets& targets, bool implicit, bool bigEndian,
                                            std::string& photometric, std::string& refusal) {
  if (header.length == k_undefinedLength) {
    const bool innerImplicit = implicit || header.type == UN;
    return ParseUndefLengthSequence(stream, innerImplicit, innerImplicit ? false : bigEndian, 1);
  }
  if (header.type == SQ || header.group == 0xFFFE) {
    return SkipUnusedElement(stream, header.length);
  }

  const std::uint32_t tag = (static_cast<std::uint32_t>(header.group) << 16) | header.element;
  // In implicit VR the walk knows the VR of the numbers it keeps.
  const DICOM_eType usType = implicit ? US : header.type;
  const DICOM_eType isType = implicit ? IS : header.type;
  std::string text;
  unsigned number = 0;
  switch (tag) {
    case 0x00080022:
      return ReadSizedElement(stream, info.m_strAcquDate, header.length);
    case 0x00080032:
      return ReadSizedElement(stream, info.m_strAcquTime, header.length);
    case 0x00080060:
      return ReadSizedElement(stream, info.m_strModality, header.length);
    case 0x00081030:
      return ReadSizedElement(stream, info.m_strDesc, header.length);
    case 0x0008103E:
      return ReadSizedElement(stream, info.m_strSeriesDesc, header.length);
    case 0x00180050:
      if (!ReadSizedElement(stream, text, header.length)) {
        return false;
      }
      info.m_fvfAspect.z = ToFloat(text);
      if (targets.depth != nullptr) {
        *targets.depth = info.m_fvfAspect.z;
      }
      return true;
    case 0x00180088:
      if (!ReadSizedElement(stream, text, header.length)) {
        return false;
      }
      info.m_fsliceSpacing = ToFloat(text);
      return true;
    case 0x00200010:
      return ReadSizedElement(stream, info.m_strStudyID, header.length);
    case 0x00200011:
      if (!GetUInt(stream, header.type, header.length, bigEndian, number)) {
        return false;
      }
      info.m_iSeries = static_cast<int>(number);
      return true;
    case 0x00200013:
      if (!GetUInt(stream, header.type, header.length, bigEndian, number)) {
        return false;
      }
      info.m_iImageIndex = static_cast<int>(number);
      info.m_hasImageIndex = true;
      return true;
    case 0x00200032: {
      if (!ReadSizedElement(stream, text, header.length)) {
        return false;
      }
      // The position orders the slices: a damaged one would put the slice
      // elsewhere in the volume.
      if (!text.empty() && text.find_first_not_of(std::string(" \0", 2)) != std::string::npos &&
          !IsDecimalValues(text, 3) && refusal.empty()) {
        refusal = "Image Position (Patient) \"" + Printable(text) + "\" is not three decimal numbers";
      }
      float values[3];
      SplitFloats(text, values);
      info.m_fvPatientPosition = glm::vec3(values[0], values[1], values[2]);
      info.m_hasPatientPosition = true;
      return true;
    }
    case 0x00200037: {
      if (!ReadSizedElement(stream, text, header.length)) {
        return false;
      }
      float values[6];
      SplitFloats(text, values);
      info.m_fvPatientOrientation[0] = glm::vec3(values[0], values[1], values[2]);
      info.m_fvPatientOrientation[1] = glm::vec3(values[3], values[4], values[5]);
      return true;
    }
    case 0x00201041:
      if (!ReadSizedElement(stream, text, header.length)) {
        return false;
      }
      info.m_fSliceLocation = ToFloat(text);
      return true;
    case 0x00280002:
    case 0x00280006:
    case 0x00280010:
    case 0x00280011:
    case 0x00280100:
    case 0x00280101:
    case 0x00280102:
    case 0x00280103:
    case 0x00280008: {
      if (!GetUInt(stream, tag == 0x00280008 ? isType : usType, header.length, bigEndian, number)) {
        return false;
      }
      const int value = static_cast<int>(number);
      switch (tag) {
        case 0x00280002:
          info.m_iComponentCount = value;
          break;
        case 0x00280006:
          info.m_iPlanarConfig = value;
          break;
        case 0x00280008:
          info.m_ivSize.z = value;
          break;
        case 0x00280010:
          info.m_ivSize.y = value;
          break;
        case 0x00280011:
          info.m_ivSize.x = value;
          break;
        case 0x00280100:
          info.m_iAllocated = value;
          break;
        case 0x00280101:
          info.m_iStored = value;
          info.m_hasBitsStored = true;
          break;
        case 0x00280102:
          info.m_iHighBit = value;
          break;
        default:
          info.m_bSigned = number == 1;
          info.m_pixelRepresentation = number > 0xFFFF ? 0xFFFF : static_cast<int>(number);
          break;
      }
      return true;
    }
    case 0x00280004:
      return ReadSizedElement(stream, photometric, header.length);
    case 0x00280030: {
      if (!ReadSizedElement(stream, text, header.length)) {
        return false;
      }
      float values[2];
      SplitFloats(text, values);
      info.m_fvfAspect.x = values[0];
      info.m_fvfAspect.y = values[1];
      if (targets.width != nullptr) {
        *targets.width = values[0];
      }
      if (targets.height != nullptr) {
        *targets.height = values[1];
      }
      return true;
    }
    case 0x00281050:
    case 0x00281051:
    case 0x00281052:
    case 0x00281053: {
      if (!ReadSizedElement(stream, text, header.length)) {
        return false;
      }
      const float value = ToFloat(text);
      if (tag == 0x00281050) {
        info.m_fWindowCenter = value;
      } else if (tag == 0x00281051) {
        info.m_fWindowWidth = value;
      } else if (tag == 0x00281052) {
        info.m_fBias = value;
      } else {
        info.m_fScale = value;
      }
      return true;
    }
    default:
      return SkipUnusedElement(stream, header.length);
  }
}

bool DICOMDataSetParser::SearchPixelData(DICOMInputStream& stream, DICOMFileInfo& info, bool implicit,
                                         bool bigEndian, std::uint64_t raw) {
  const std::uint64_t fileLength = stream.Size();
  const std::uint64_t rawWithoutComponents = static_cast<std::uint64_t>(info.m_ivSize.x) *
                                             static_cast<std::uint64_t>(info.m_iAllocated) *
                                             static_cast<std::uint64_t>(info.m_ivSize.z) *
                                             static_cast<std::uint64_t>(info.m_ivSize.y) / 8;
  const std::uint16_t wanted = bigEndian ? Swap16(0x7FE0) : 0x7FE0;
  const std::uint64_t searchStart = stream.Tell();
  // Each pass reads at least two bytes, so the search ends with the file.
  while (stream.Tell() + raw < fileLength) {
    std::uint16_t word = 0;
    if (!stream.Read(&word, 2)) {
      break;
    }
    if (word != wanted) {
      continue;
    }
    const std::uint64_t hit = stream.Tell() - 2;
    stream.Seek(hit);
    Header header;
    if (!ReadHeaderElemStart(stream, header, implicit, bigEndian)) {
      break;
    }
    const bool pixelVR = header.type == OB || header.type == OW || header.type == OF || header.type == Implicit;
    if (header.group == 0x7FE0 && pixelVR && header.length != k_undefinedLength &&
        (header.length == raw || header.length == rawWithoutComponents || header.length == raw + 1) &&
        stream.Tell() + raw <= fileLength) {
      info.m_iOffsetToData = static_cast<unsigned>(stream.Tell());
      return true;
    }
    // Not the pixel data: go on two bytes after the hit.
    stream.Seek(hit + 2);
  }
  if (raw > fileLength) {
    return false;
  }
  // As a last resort the pixels are taken to end the file, but only where
  // what follows the search start is the image behind at most one element
  // header and a padding byte: more bytes than that hold more than the
  // image, and the last of them would pass for another picture.
  constexpr std::uint64_t k_longestElementHeader = 12;
  if (fileLength - searchStart > raw + k_longestElementHeader + 1) {
    return false;
  }
  info.m_iOffsetToData = static_cast<unsigned>(fileLength - raw);
  return true;
}

bool DICOMDataSetParser::LocatePixelData(DICOMInputStream& stream, Header header, DICOMFileInfo& info,
                                         bool implicit, bool bigEndian, std::string& why) {
  const glm::ivec3 size = info.m_ivSize;
  if (size.x <= 0 || size.y <= 0 || size.z <= 0 || info.m_iAllocated <= 0 || info.m_iComponentCount <= 0) {
    why = "the data set gives no image size (Rows " + std::to_string(size.y) + ", Columns " +
          std::to_string(size.x) + ", Number of Frames " + std::to_string(size.z) + ", Bits Allocated " +
          std::to_string(info.m_iAllocated) + ", Samples per Pixel " + std::to_string(info.m_iComponentCount) + ")";
    return false;
  }
  const std::uint64_t voxels =
      static_cast<std::uint64_t>(size.x) * static_cast<std::uint64_t>(size.y) * static_cast<std::uint64_t>(size.z);
  const std::uint64_t raw =
      voxels * static_cast<std::uint64_t>(info.m_iAllocated) * static_cast<std::uint64_t>(info.m_iComponentCount) / 8;
  const std::uint64_t decoded = static_cast<std::uint64_t>(info.m_iAllocated / 8) *
                                static_cast<std::uint64_t>(info.m_iComponentCount) * voxels;
  constexpr std::uint64_t k_limit = std::numeric_limits<unsigned>::max();
  if (raw > k_limit || decoded > k_limit || stream.Size() > k_limit) {
    // Offsets and lengths are kept in 32 bits.
    why = "the image is larger than 4 GiB, which this reader does not read";
    return false;
  }
  const auto cutShort = [&](std::uint64_t held) {
    why = "the pixel data is cut short: it holds " + std::to_string(held) + " bytes, the image needs " +
          std::to_string(raw);
    return false;
  };
  // The standard pads pixel data of odd length with one byte; anything
  // longer holds more than the image (Rows or Columns damaged, say), and
  // read by the shorter size it would pass for another picture.
  const std::uint64_t needed = (voxels * static_cast<std::uint64_t>(info.m_iAllocated) *
                                    static_cast<std::uint64_t>(info.m_iComponentCount) +
                                7) /
                               8;
  const auto tooLong = [&](std::uint64_t held) {
    why = "the pixel data is longer than the image: it holds " + std::to_string(held) + " bytes, the image needs " +
          std::to_string(needed) + " (" + std::to_string(size.x) + " x " + std::to_string(size.y) + " pixels, " +
          std::to_string(size.z) + " frames)";
    return false;
  };
  info.m_iDataSize = static_cast<unsigned>(decoded);
  info.m_excessPixelBytes = 0;
  // Some writers pad the pixel data beyond the image (pydicom's and GDCM's
  // readers pass over it). Zeros short of a whole frame are such padding;
  // sample values there mean Rows, Columns or Number of Frames is damaged.
  const std::uint64_t frameBytes = needed / static_cast<std::uint64_t>(size.z);
  const auto isPadding = [&](std::uint64_t held) {
    const std::uint64_t excess = held - needed;
    const std::uint64_t start = stream.Tell();
    if (excess >= frameBytes || start + held > stream.Size() || !stream.Seek(start + needed)) {
      return false;
    }
    bool zeros = true;
    std::vector<std::uint8_t> chunk(static_cast<std::size_t>(std::min<std::uint64_t>(excess, 1 << 16)));
    for (std::uint64_t left = excess; zeros && left > 0;) {
      const std::size_t count = static_cast<std::size_t>(std::min<std::uint64_t>(left, chunk.size()));
      zeros = stream.Read(chunk.data(), count) &&
              std::all_of(chunk.begin(), chunk.begin() + static_cast<std::ptrdiff_t>(count),
                          [](std::uint8_t byte) { return byte == 0; });
      left -= count;
    }
    if (!stream.Seek(start)) {
      return false;
    }
    if (zeros) {
      info.m_excessPixelBytes = static_cast<unsigned>(excess);
    }
    return zeros;
  };

  if (implicit && header.type == Implicit) {
    // A short element first (a group length) is passed over; every pass
    // reads a header of at least eight bytes.
    while (header.length < 5) {
      if (!stream.Skip(header.length) || !ReadHeaderElemStart(stream, header, implicit, bigEndian)) {
        why = "the file ends before its pixel data";
        return false;
      }
    }
    if (header.group == 0x7FE0 && header.element == 0x0010 && header.length != k_undefinedLength) {
      if (header.length < raw) {
        return cutShort(header.length);
      }
      if (header.length > needed + 1 && !isPadding(header.length)) {
        return tooLong(header.length);
      }
    }
    if (stream.Tell() + raw > stream.Size()) {
      return cutShort(stream.Remaining());
    }
    info.m_iOffsetToData = static_cast<unsigned>(stream.Tell());
    return true;
  }

  // The group's length element says nothing the walk needs: it is passed
  // over as any other element, so that the pixel data element after it is
  // read by its own header and checked by its own length.
  while (header.group == 0x7FE0 && header.element == 0x0000) {
    if (header.length == k_undefinedLength || !stream.Skip(header.length) ||
        !ReadHeaderElemStart(stream, header, implicit, bigEndian)) {
      why = "the file ends before its pixel data";
      return false;
    }
  }

  if (header.type != UN && header.length == 0) {
    std::uint32_t length = 0;
    if (!stream.ReadU32(length, false)) {
      why = "the file ends inside the pixel data element's header";
      return false;
    }
    header.length = length;
  }

  if (info.m_bIsJPEGEncoded) {
    return LocateFirstFragment(stream, header.length, info, why);
  }

  if (header.group == 0x7FE0 && header.element == 0x0010 && header.length != k_undefinedLength &&
      !info.m_bIsJPEGEncoded) {
    if (header.length < raw) {
      return cutShort(header.length);
    }
    if (header.length > needed + 1 && !isPadding(header.length)) {
      return tooLong(header.length);
    }
    if (stream.Tell() + raw > stream.Size()) {
      return cutShort(stream.Remaining());
    }
    info.m_iOffsetToData = static_cast<unsigned>(stream.Tell());
    return true;
  }
  const std::uint64_t searchStart = stream.Tell();
  if (!SearchPixelData(stream, info, implicit, bigEndian, raw)) {
    const std::uint64_t left = stream.Size() - std::min<std::uint64_t>(stream.Size(), searchStart);
    if (left > raw) {
      why = "the pixel data element cannot be found: the " + std::to_string(left) +
            " bytes after the data set hold more than the image, which needs " + std::to_string(needed);
      return false;
    }
    return cutShort(left);
  }
  return true;
}

bool DICOMDataSetParser::Parse(const std::string& path, DICOMFileInfo& info) {
  return Parse(path, info, VoxelSizeTargets());
}

bool DICOMDataSetParser::Parse(const std::string& path, DICOMFileInfo& info, const VoxelSizeTargets& targets) {
  Failure failure;
  return Parse(path, info, targets, failure);
}

bool DICOMDataSetParser::Parse(const std::string& path, DICOMFileInfo& info, const VoxelSizeTargets& targets,
                               Failure& failure) {
  failure = Failure();
  const auto fail = [&failure](bool isDicom, std::string reason) {
    failure.isDicom = isDicom;
    failure.reason = std::move(reason);
    return false;
  };
  info.m_strFileName = path;
  info.m_bIsJPEGEncoded = false;
  info.m_ivSize.z = 1;

  std::uint64_t fileSize = 0;
  if (!GetFileStats(path, fileSize)) {
    return fail(false, "the file cannot be found");
  }
  if (fileSize <= 131) {
    return fail(false, "it is " + std::to_string(fileSize) +
                           " bytes long, too short to hold a DICOM preamble and its \"DICM\" prefix");
  }
  DICOMInputStream stream;
  if (!stream.Open(path, fileSize)) {
    return fail(false, "the file cannot be opened");
  }

  bool implicit = false;
  bool bigEndian = false;
  std::string unsupportedSyntax;
  Header header;
  char magic[4] = {0, 0, 0, 0};
  if (stream.Seek(128) && stream.Read(magic, 4) && std::memcmp(magic, "DICM", 4) == 0) {
    const char* const damagedMeta = "the file meta information is damaged or cut short";
    std::uint64_t metaEnd = 0;
    bool haveMetaEnd = false;
    for (;;) {
      const std::uint64_t elementStart = stream.Tell();
      if (!ReadHeaderElemStart(stream, header, false, false)) {
        return fail(true, damagedMeta);
      }
      if (header.group == 0x0002) {
        // The meta group is always explicit VR: a code that is no VR means
        // the element's length cannot be trusted either.
        const std::uint64_t after = stream.Tell();
        char vr[2] = {0, 0};
        if (!stream.Seek(elementStart + 4) || !stream.Read(vr, 2) || !stream.Seek(after) ||
            !std::isupper(static_cast<unsigned char>(vr[0])) || !std::isupper(static_cast<unsigned char>(vr[1]))) {
          return fail(true, "the file meta information is damaged: an element has no valid value representation");
        }
      }
      if (header.group != 0x0002) {
        // No transfer syntax: the data set is explicit VR little endian,
        // starting with this header.
        break;
      }
      if (header.length == k_undefinedLength) {
        return fail(true, damagedMeta);
      }
      if (header.element == 0x0000) {
        std::uint32_t groupLength = 0;
        if (header.length != 4 || !stream.ReadU32(groupLength, false)) {
          return fail(true, damagedMeta);
        }
        metaEnd = stream.Tell() + groupLength;
        haveMetaEnd = true;
        continue;
      }
      // An element running past the group's stated length makes the two
      // contradict each other: which of them is damaged cannot be told.
      if (haveMetaEnd && stream.Tell() + header.length > metaEnd) {
        return fail(true, "the file meta information is damaged: an element runs past its group length");
      }
      if (header.element != 0x0010) {
        if (!SkipUnusedElement(stream, header.length)) {
          return fail(true, damagedMeta);
        }
        continue;
      }
      std::string uid;
      if (!ReadSizedElement(stream, uid, header.length)) {
        return fail(true, damagedMeta);
      }
      if (!uid.empty() && uid.back() == '\0') {
        uid.pop_back();
      }
      auto syntax = std::find_if(k_transferSyntaxes.begin(), k_transferSyntaxes.end(),
                                 [&uid](const TransferSyntax& s) { return uid == s.uid; });
      if (syntax == k_transferSyntaxes.end()) {
        // Padding a writer left (a space) is not part of the UID.
        while (!uid.empty() && (uid.back() == ' ' || uid.back() == '\0')) {
          uid.pop_back();
        }
        std::string reason = "unsupported transfer syntax " + uid;
        if (const char* name = TransferSyntaxName(uid)) {
          reason += std::string(" (") + name + ")";
        }
        // The standard's other compressed syntaxes keep the data set in
        // explicit VR little endian and only encapsulate the pixels: the
        // walk still reads which series and slice the file is, so that the
        // series discovery can tell a file of another series from a slice
        // of its own, and the file is refused after it.
        if (uid.rfind("1.2.840.10008.1.2.4.", 0) != 0 && uid.rfind("1.2.840.10008.1.2.5", 0) != 0) {
          return fail(true, reason);
        }
        unsupportedSyntax = reason;
        syntax = k_transferSyntaxes.begin() + 1;
      }
      implicit = syntax->implicit;
      bigEndian = syntax->bigEndian;
      info.m_bIsBigEndian = syntax->bigEndian;
      info.m_bIsJPEGEncoded = syntax->jpeg;
      info.m_isJ2K = syntax->j2k;
      if (haveMetaEnd && metaEnd >= stream.Tell() && metaEnd <= stream.Size()) {
        stream.Seek(metaEnd);
      } else {
        // Without a usable group length the rest of the meta group is
        // passed over element by element.
        for (;;) {
          std::uint16_t group = 0;
          if (!stream.ReadU16(group, false)) {
            return fail(true, damagedMeta);
          }
          stream.Seek(stream.Tell() - 2);
          if (group != 0x0002) {
            break;
          }
          Header meta;
          if (!ReadHeaderElemStart(stream, meta, false, false) || meta.length == k_undefinedLength ||
              !SkipUnusedElement(stream, meta.length)) {
            return fail(true, damagedMeta);
          }
        }
      }
      if (syntax->deflated) {
        std::string why;
        if (!stream.StartInflating(why) || !stream.Inflate(k_maxInflatedHeader, why)) {
          return fail(true, why);
        }
      }
      if (!ReadHeaderElemStart(stream, header, implicit, bigEndian)) {
        if (!unsupportedSyntax.empty()) {
          return fail(true, unsupportedSyntax);
        }
        return fail(true, stream.IsInflated() ? "its deflated data set is empty or cut short"
                                              : "the file ends after its file meta information");
      }
      break;
    }
  } else {
    if (!stream.Seek(0) || !ReadHeaderElemStart(stream, header, true, false) || header.group != 0x0008) {
      return fail(false, "it is " + std::to_string(fileSize) +
                             " bytes long and has neither the \"DICM\" prefix at byte 128 nor a data set at its start");
    }
    implicit = true;
  }

  // Every pass reads a header of at least eight bytes or fails, so the walk
  // ends with the file.
  std::string photometric;
  std::string refusal;
  while (header.group != 0x7FE0) {
    const std::uint64_t at = stream.Tell();
    if (!ReadDataSetElement(stream, header, info, targets, implicit, bigEndian, photometric, refusal) ||
        !ReadHeaderElemStart(stream, header, implicit, bigEndian)) {
      if (!unsupportedSyntax.empty()) {
        return fail(true, unsupportedSyntax);
      }
      if (stream.IsInflated() && !stream.InflatedWhole() && stream.Remaining() == 0) {
        return fail(true, "its deflated data set inflates to more than " + std::to_string(k_maxInflatedHeader >> 20) +
                              " MiB before its pixel data");
      }
      if (stream.IsInflated()) {
        return fail(true, stream.Remaining() == 0
                              ? "its deflated data set ends before its pixel data"
                              : "the deflated data set is damaged near its inflated byte " + std::to_string(at));
      }
      return fail(true, stream.Remaining() == 0 ? "the file ends before its pixel data"
                                                : "the data set is damaged near byte " + std::to_string(at));
    }
  }
  if (!unsupportedSyntax.empty()) {
    return fail(true, unsupportedSyntax);
  }
  if (!refusal.empty()) {
    return fail(true, refusal);
  }
  // Uncompressed luminance and chrominance samples (subsampled ones hold
  // fewer bytes than the image) would pass for RGB; only the JPEG decoders
  // turn them into RGB.
  while (!photometric.empty() && (photometric.back() == ' ' || photometric.back() == '\0')) {
    photometric.pop_back();
  }
  if (!info.m_bIsJPEGEncoded && photometric.rfind("YBR_", 0) == 0) {
    return fail(true, "Photometric Interpretation " + photometric + " is not supported uncompressed");
  }
  // Samples whose stored bits do not fit in their allocated ones have no
  // one reading.
  if (info.m_hasBitsStored && (info.m_iStored <= 0 || info.m_iStored > info.m_iAllocated)) {
    return fail(true, "Bits Stored " + std::to_string(info.m_iStored) + " does not fit in Bits Allocated " +
                          std::to_string(info.m_iAllocated));
  }
  if (info.m_iHighBit >= 0 && info.m_iHighBit >= info.m_iAllocated) {
    return fail(true, "High Bit " + std::to_string(info.m_iHighBit) + " lies outside Bits Allocated " +
                          std::to_string(info.m_iAllocated));
  }
  // The rest of the sample layout is checked before anything is sized by
  // it: a decoder allocates what Rows, Columns and Samples per Pixel give,
  // and a layout this reader has no reading for would be decoded into other
  // samples than the file holds.
  if (info.m_iComponentCount > 0 && info.m_iComponentCount != 1 && info.m_iComponentCount != 3) {
    return fail(true, "Samples per Pixel " + std::to_string(info.m_iComponentCount) + " is neither 1 nor 3");
  }
  if (info.m_iAllocated > 0 && info.m_iAllocated != 8 && info.m_iAllocated != 16) {
    return fail(true, "Bits Allocated " + std::to_string(info.m_iAllocated) +
                          " is not supported (only 8 and 16 bits allocated per sample are)");
  }
  if (info.m_hasBitsStored && info.m_iHighBit >= 0 && info.m_iHighBit != info.m_iStored - 1) {
    return fail(true, "High Bit " + std::to_string(info.m_iHighBit) + " is not Bits Stored " +
                          std::to_string(info.m_iStored) + " less one");
  }
  if (info.m_pixelRepresentation > 1) {
    return fail(true, "Pixel Representation " + std::to_string(info.m_pixelRepresentation) +
                          " is neither 0 (unsigned) nor 1 (signed)");
  }
  std::string why;
  if (stream.IsInflated()) {
    // The rest of the stream is inflated as far as the pixel data may
    // reach: the image, less than a frame of padding, and the pixel data
    // element's own 32-bit length.
    const glm::ivec3 size = info.m_ivSize;
    if (size.x > 0 && size.y > 0 && size.z > 0 && info.m_iAllocated > 0 && info.m_iComponentCount > 0) {
      const std::uint64_t frame =
          (static_cast<std::uint64_t>(size.x) * static_cast<std::uint64_t>(size.y) *
               static_cast<std::uint64_t>(info.m_iAllocated) * static_cast<std::uint64_t>(info.m_iComponentCount) +
           7) /
          8;
      const std::uint64_t reach = stream.Tell() + 4 + frame * (static_cast<std::uint64_t>(size.z) + 1) + 1;
      if (reach <= std::numeric_limits<unsigned>::max() && !stream.Inflate(reach, why)) {
        return fail(true, why);
      }
    }
  }
  if (!LocatePixelData(stream, header, info, implicit, bigEndian, why)) {
    return fail(true, why);
  }
  if (stream.IsInflated()) {
    info.m_inflatedDataSet = stream.Inflated();
  }
  if (info.m_ivSize.x == 0 || info.m_ivSize.y == 0 || info.m_ivSize.z == 0) {
    return fail(true, "the image has no pixels");
  }
  return true;
}

#include "foundation/voxels/readers/tiff/tiffreader.h"

#include <tiffio.h>

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cerrno>
#include <climits>
#include <compare>
#include <cstdarg>
#include <cstdint>
#include <cstring>
#include <limits>
#include <map>
#include <memory>
#include <mutex>
#include <utility>
#include <vector>

#include "foundation/voxels/readers/readerrefusal.h"
#include "foundation/voxels/readers/tiff/tiffreaderintegrity.h"
#include "misc/logging.h"
#include "vfframework/vfassert.h"

namespace {

const char* const k_sourceName = "foundation\\voxels\\tiffreader";

// An error line is also this thread's noted reason for the failure.
#define TIFF_READER_LOG(level, ...) ReaderRefusal::Log(k_sourceName, __LINE__, level, __VA_ARGS__)

constexpr std::uint32_t k_unlimitedRowsPerStrip = 0xFFFFFFFFu;

using CannotOpen = TIFFReader::TIFFException<0>;
using WrongFormat = TIFFReader::TIFFException<4>;

[[noreturn]] void RaiseWrongFormat(const std::string& message) { WrongFormat().Raise(message); }

struct TIFFCloser {
  void operator()(TIFF* tiff) const {
    if (tiff) TIFFClose(tiff);
  }
};
using OwnedTIFF = std::unique_ptr<TIFF, TIFFCloser>;

// The decimal number after the first "name=" of an ImageJ description, as a
// search for name=(\d*) finds it: -1 when the name is absent, 0 for an empty
// digit run. Scanned by hand: a regex engine recurses once per digit, and a
// description is file content of any length. A number too large for an int
// counts as absent.
int ImageJNumber(const std::string& description, const std::string& name) {
  std::size_t at = description.find(name + "=");
  if (at == std::string::npos) return -1;
  at += name.size() + 1;
  long long value = 0;
  for (; at < description.size() && std::isdigit(static_cast<unsigned char>(description[at])); ++at) {
    value = value * 10 + (description[at] - '0');
    if (value > INT_MAX) return -1;
  }
  return static_cast<int>(value);
}

// The length unit of an ImageJ description's "unit=" line in the reader's
// spelling, empty when there is none or it is no length ImageJ measures
// in (its "pixel" means uncalibrated). ImageJ names the micrometre
// "micron", or writes its sign escaped as "\\u00B5m"; other writers spell
// it "um" or put the sign in UTF-8.
std::string ImageJUnit(const std::string& description) {
  if (description.rfind("ImageJ=", 0) != 0) return std::string();
  const std::size_t line = description.find("\nunit=");
  if (line == std::string::npos) return std::string();
  const std::size_t start = line + 6;
  std::string unit = description.substr(start, description.find_first_of("\r\n", start) - start);
  while (!unit.empty() && (unit.back() == ' ' || unit.back() == '\t')) unit.pop_back();
  static const std::pair<const char*, const char*> k_units[] = {
      {"nm", "nm"},
      {"micron", "\xB5m"},
      {"microns", "\xB5m"},
      {"um", "\xB5m"},
      {"\\u00B5m", "\xB5m"},
      {"\\u00b5m", "\xB5m"},
      {"\xC2\xB5m", "\xB5m"},
      {"\xCE\xBCm", "\xB5m"},
      {"\xB5m", "\xB5m"},
      {"mm", "mm"},
      {"cm", "cm"},
      {"m", "m"},
      {"meter", "m"},
      {"metre", "m"},
  };
  for (const auto& [spelling, ours] : k_units) {
    if (unit == spelling) return ours;
  }
  return std::string();
}

// The sample type of a directory. Integer samples of 32 bits stay integers
// (reading them as floats would turn every value into garbage); 16-bit
// floats are half floats. Signed samples keep their bits in unsigned
// channels of the same width.
ProjectIO::DataType SampleDataType(std::uint16_t bitsPerSample, std::uint16_t sampleFormat) {
  switch (bitsPerSample) {
    case 16: return sampleFormat == SAMPLEFORMAT_IEEEFP ? ProjectIO::HALF_FLOAT : ProjectIO::UINT16;
    case 32: return sampleFormat == SAMPLEFORMAT_IEEEFP ? ProjectIO::FLOAT : ProjectIO::UINT32;
    default: return ProjectIO::UINT8;
  }
}

// The most a stored byte can decode to under a compression scheme. A page
// whose decoded size exceeds the file size times this is a lie, and
// believing it would let a tiny file make the reader allocate without limit.
std::uint64_t MaxExpansion(std::uint16_t compression) {
  switch (compression) {
    case COMPRESSION_NONE: return 1;
    case COMPRESSION_PACKBITS: return 64;  // 2 bytes give at most 128
    case COMPRESSION_ADOBE_DEFLATE:
    case COMPRESSION_DEFLATE: return 1032;  // a 258-byte match costs at least 2 bits
    case COMPRESSION_LZW: return 4096;      // a 12-bit code gives at most one table string
    default: return 65536;                  // fax, JPEG, LZMA, ZSTD, ...: generous
  }
}

// The layout of the current directory as the decoder needs it.
struct DirectoryLayout {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::uint16_t storedBits = 1;  // as stored: 1 is a bilevel bit
  std::uint16_t samplesPerPixel = 1;
  std::uint16_t planarConfig = PLANARCONFIG_CONTIG;
  std::uint16_t sampleFormat = SAMPLEFORMAT_UINT;
  std::uint16_t compression = COMPRESSION_NONE;

  std::uint16_t DeliveredBits() const { return storedBits == 1 ? 8 : storedBits; }
  // Bytes of the page as stored before compression.
  unsigned __int128 StoredBytes() const {
    const unsigned __int128 rowBits = static_cast<unsigned __int128>(width) * samplesPerPixel * storedBits;
    return (rowBits + 7) / 8 * height;
  }
};

DirectoryLayout ReadLayout(TIFF* tiff) {
  DirectoryLayout layout;
  TIFFGetField(tiff, TIFFTAG_IMAGEWIDTH, &layout.width);
  TIFFGetField(tiff, TIFFTAG_IMAGELENGTH, &layout.height);
  TIFFGetField(tiff, TIFFTAG_BITSPERSAMPLE, &layout.storedBits);
  TIFFGetField(tiff, TIFFTAG_SAMPLESPERPIXEL, &layout.samplesPerPixel);
  TIFFGetField(tiff, TIFFTAG_PLANARCONFIG, &layout.planarConfig);
  TIFFGetField(tiff, TIFFTAG_SAMPLEFORMAT, &layout.sampleFormat);
  TIFFGetField(tiff, TIFFTAG_COMPRESSION, &layout.compression);
  return layout;
}

// The page must fit the plane and what the file can hold: its sizes come
// from the file and are checked before anything is allocated for them.
bool FitsInFile(TIFF* tiff, const DirectoryLayout& layout) {
  if (layout.width > static_cast<std::uint32_t>(INT_MAX) || layout.height > static_cast<std::uint32_t>(INT_MAX)) return false;
  const std::uint64_t fileSize = TIFFGetSizeProc(tiff)(TIFFClientdata(tiff));
  return layout.StoredBytes() <= static_cast<unsigned __int128>(fileSize) * MaxExpansion(layout.compression);
}

// libtiff's own file access, except that the file's memory map is marked
// as read in order and is shared. libtiff reads strips through the map, and
// a map read with no advice faults in a little at a time: a file that is not
// in the cache then arrives at a fraction of the disk's speed.
//
// Every handle of a file (of every reader in the process) reads through one
// map: a conversion reads a stack on as many threads as the machine has,
// and a map per handle put the whole file into the address space (and, as
// it was read, into the resident set) once per thread. A map is keyed by the
// file's identity, not its name: a file replaced under the same name is
// another inode and gets its own map, while the handles still open on the
// old one keep theirs. The inode number cannot be handed to a new file while
// a map holds the old one, so a live key never names two files. The size is
// part of the key, since libtiff bounds every read by the size it was given.
//
// Every page of the map that a read touched stays in the process's resident
// set until it is unmapped or dropped; see DropMappedPages.
namespace File {

struct Identity {
  dev_t device = 0;
  ino_t inode = 0;
  off_t size = 0;
  auto operator<=>(const Identity&) const = default;
};

struct SharedMap {
  void* base = nullptr;
  std::size_t length = 0;
  std::size_t handles = 0;
  // Bytes of strips read through the map since it was last dropped whole.
  std::atomic<std::uint64_t> readSinceSweep{0};
};

struct Access {
  int descriptor = -1;
  // This handle's share of the file's map; null when it holds none.
  SharedMap* map = nullptr;
  Identity identity;
};

struct SharedMaps {
  std::mutex mutex;
  std::map<Identity, SharedMap> byFile;
};

// Never destroyed: a reader held in a static may close its handles after
// this file's statics are gone.
SharedMaps& Maps() {
  static SharedMaps* const maps = new SharedMaps;
  return *maps;
}

int Descriptor(thandle_t handle) { return static_cast<Access*>(handle)->descriptor; }

tmsize_t Read(thandle_t handle, void* buffer, tmsize_t size) {
  const int descriptor = Descriptor(handle);
  tmsize_t done = 0;
  while (done < size) {
    const ssize_t count = ::read(descriptor, static_cast<char*>(buffer) + done, static_cast<std::size_t>(size - done));
    if (count < 0 && errno == EINTR) continue;
    if (count <= 0) break;
    done += count;
  }
  return done == 0 && size > 0 ? -1 : done;
}

tmsize_t Write(thandle_t, void*, tmsize_t) { return -1; }

toff_t Seek(thandle_t handle, toff_t offset, int whence) {
  const off_t at = ::lseek(Descriptor(handle), static_cast<off_t>(offset), whence);
  return at < 0 ? static_cast<toff_t>(-1) : static_cast<toff_t>(at);
}

// Gives the handle's share of its map back; the last share unmaps it.
void ReleaseMap(Access& access) {
  if (access.map == nullptr) return;
  SharedMaps& maps = Maps();
  {
    std::lock_guard<std::mutex> lock(maps.mutex);
    const auto found = maps.byFile.find(access.identity);
    if (found != maps.byFile.end() && &found->second == access.map && --found->second.handles == 0) {
      ::munmap(found->second.base, found->second.length);
      maps.byFile.erase(found);
    }
  }
  access.map = nullptr;
}

int Close(thandle_t handle) {
  auto* access = static_cast<Access*>(handle);
  // libtiff unmaps before it closes; a handle it gave up on half-open may not.
  ReleaseMap(*access);
  const int result = ::close(access->descriptor);
  delete access;
  return result;
}

toff_t Size(thandle_t handle) {
  struct stat status;
  if (::fstat(Descriptor(handle), &status) != 0) return 0;
  return static_cast<toff_t>(status.st_size);
}

int Map(thandle_t handle, void** base, toff_t* size) {
  auto* access = static_cast<Access*>(handle);
  if (access->map != nullptr) return 0;
  struct stat status;
  if (::fstat(access->descriptor, &status) != 0 || status.st_size <= 0 ||
      static_cast<std::uint64_t>(status.st_size) > std::numeric_limits<std::size_t>::max()) {
    return 0;
  }
  const Identity identity{status.st_dev, status.st_ino, status.st_size};
  const auto length = static_cast<std::size_t>(status.st_size);
  SharedMaps& maps = Maps();
  // Mapped under the lock, so that handles opening at once share one map.
  std::lock_guard<std::mutex> lock(maps.mutex);
  auto found = maps.byFile.find(identity);
  if (found == maps.byFile.end()) {
    void* address = ::mmap(nullptr, length, PROT_READ, MAP_SHARED, access->descriptor, 0);
    if (address == MAP_FAILED) return 0;
    ::madvise(address, length, MADV_SEQUENTIAL);
    found = maps.byFile.try_emplace(identity).first;
    found->second.base = address;
    found->second.length = length;
  }
  ++found->second.handles;
  access->map = &found->second;
  access->identity = identity;
  *base = found->second.base;
  *size = static_cast<toff_t>(length);
  return 1;
}

void Unmap(thandle_t handle, void* base, toff_t) {
  auto* access = static_cast<Access*>(handle);
  if (access->map != nullptr && access->map->base == base) ReleaseMap(*access);
}

}  // namespace File

// Lets go of the pages of the map that reading the current directory
// touched. The pages are clean copies of the page cache: the cache keeps
// the data, and a later read maps it again without touching the disk.
// Without this a conversion would keep as much of the stack resident as it
// ever read, beyond the memory budget that paces it.
//
// The map is shared by every handle of the file, so after each page only
// its strips are dropped, not the whole map under the feet of the threads
// reading other pages. Their ranges are merged and rounded out to whole
// pages of memory: the page at each end may also hold a neighbouring
// directory, and a thread reading it then takes a minor fault from the page
// cache (nothing is lost: a read-only shared file map holds nothing of its
// own). Rounding in would leave those pages resident for good.
//
// The strips are not all that a read maps: the kernel maps the cached pages
// around each fault too (tens of kilobytes, as the kernel is set), and a
// directory walk faults on every directory it passes. Where pages of the
// TIFF are small that is most of the file, and little of it lies in the
// strips dropped. So once the strips read through a map since it was last
// dropped whole pass an eighth of the file (at least 1 MB, at most 64 MB),
// the whole map is dropped: what stays resident is bounded by that much
// reading, and the cost is a minor fault per page for the pages the other
// threads are reading at that moment.
void DropMappedPages(TIFF* tiff) {
  const auto* access = static_cast<const File::Access*>(TIFFClientdata(tiff));
  if (access == nullptr || access->map == nullptr) return;
  File::SharedMap& map = *access->map;
  static const std::uint64_t pageSize = static_cast<std::uint64_t>(::sysconf(_SC_PAGESIZE));
  const std::uint64_t length = map.length;
  const std::uint32_t strips = TIFFNumberOfStrips(tiff);
  std::vector<std::pair<std::uint64_t, std::uint64_t>> ranges;
  ranges.reserve(strips);
  std::uint64_t stripBytes = 0;
  for (std::uint32_t strip = 0; strip < strips; ++strip) {
    const std::uint64_t offset = TIFFGetStrileOffset(tiff, strip);
    const std::uint64_t count = TIFFGetStrileByteCount(tiff, strip);
    if (count == 0 || offset >= length) continue;
    const std::uint64_t end = count > length - offset ? length : offset + count;
    stripBytes += end - offset;
    ranges.emplace_back(offset / pageSize * pageSize, (end + pageSize - 1) / pageSize * pageSize);
  }

  const std::uint64_t sweepAfter = std::clamp<std::uint64_t>(length / 8, std::uint64_t{1} << 20, std::uint64_t{64} << 20);
  const std::uint64_t before = map.readSinceSweep.fetch_add(stripBytes);
  // One of the threads that pass the mark at once sweeps; the others see the
  // count it reset.
  if (before + stripBytes >= sweepAfter && map.readSinceSweep.exchange(0) >= sweepAfter) {
    ::madvise(map.base, map.length, MADV_DONTNEED);
    return;
  }

  std::sort(ranges.begin(), ranges.end());
  auto* base = static_cast<std::uint8_t*>(map.base);
  for (std::size_t i = 0; i < ranges.size();) {
    const std::uint64_t begin = ranges[i].first;
    std::uint64_t end = ranges[i].second;
    for (++i; i < ranges.size() && ranges[i].first <= end; ++i) end = std::max(end, ranges[i].second);
    // The last page runs past the file's end, but not past the map's.
    ::madvise(base + begin, static_cast<std::size_t>(end - begin), MADV_DONTNEED);
  }
}

// libtiff's errors name the file and say what is wrong with it; its default
// handler prints them straight to standard error, past the host's log. Here
// they go to the log and become the reason of the failure that follows.
// Errors the library reported on this thread, and the last one's text: a
// walk that stops at an error returns what it found so far as if that were
// all.
thread_local std::uint64_t t_libraryErrors = 0;
thread_local std::string t_lastLibraryError;

// The file and page a plane read on this thread is working on. libtiff's
// complaints while decoding name neither ("ZIPDecode: Decoding error at
// scanline 8"), and a user with a stack of files needs both.
thread_local const std::string* t_readingFile = nullptr;
thread_local std::int64_t t_readingPage = -1;

// Sets the file (and the page, when one is given) for the library's
// complaints on this thread while it lives.
class ReadingPlace {
 public:
  explicit ReadingPlace(const std::string& file, std::int64_t page = -1)
      : m_file(t_readingFile), m_page(t_readingPage) {
    t_readingFile = &file;
    t_readingPage = page;
  }
  ~ReadingPlace() {
    t_readingFile = m_file;
    t_readingPage = m_page;
  }
  ReadingPlace(const ReadingPlace&) = delete;
  ReadingPlace& operator=(const ReadingPlace&) = delete;

 private:
  const std::string* m_file;
  std::int64_t m_page;
};

// "Page 4 of <file> cannot be read: <reason>", or without the page when the
// failure is not within one.
std::string PlaceReason(const std::string& file, std::int64_t page, const std::string& reason) {
  return (page >= 0 ? "Page " + std::to_string(page) + " of " : std::string()) + file + " cannot be read: " + reason;
}

void ReportLibraryError(const char* module, const char* format, va_list arguments) {
  char text[1024];
  std::vsnprintf(text, sizeof(text), format, arguments);
  const std::string line = module != nullptr && *module != '\0' ? std::string(module) + ": " + text : text;
  Print(2, "%s", line.c_str());
  ReaderRefusal::Note(t_readingFile != nullptr ? PlaceReason(*t_readingFile, t_readingPage, line) : line);
  ++t_libraryErrors;
  t_lastLibraryError = line;
}

// True for a warning in which libtiff says it took a tag that locates or
// shapes the pixels with an invalid type, count or value (and used it all
// the same): the pixels it then delivers may come from the wrong place. Its
// other warnings (unknown tags, texts without their ending zero) concern
// nothing the reader reads; where it replaces a bogus strip byte count by
// what the image length needs, the reader's own check of the image's size
// against the file follows.
bool WarningMeansDamagedPixels(const std::string& text) {
  static const char* const k_invalid[] = {"Invalid data type", "Wrong data type", "Incorrect value", "Incorrect count",
                                          "values per sample"};
  static const char* const k_pixelTags[] = {
      "ImageWidth",  "ImageLength", "BitsPerSample", "Compression", "PhotometricInterpretation", "StripOffsets",
      "SamplesPerPixel", "RowsPerStrip", "StripByteCounts", "PlanarConfiguration", "TileWidth",  "TileLength",
      "TileOffsets", "TileByteCounts", "SampleFormat", "ExtraSamples", "Predictor", "FillOrder"};
  const auto names = [&text](const char* part) { return text.find(part) != std::string::npos; };
  return std::any_of(std::begin(k_invalid), std::end(k_invalid), names) &&
         std::any_of(std::begin(k_pixelTags), std::end(k_pixelTags), names);
}

// libtiff's default handler prints its warnings to standard error, past the
// host's log. A warning that means damaged pixels counts as an error (the
// page or file is refused with it); the others are log lines naming the file.
void ReportLibraryWarning(const char* module, const char* format, va_list arguments) {
  char text[1024];
  std::vsnprintf(text, sizeof(text), format, arguments);
  const std::string line = module != nullptr && *module != '\0' ? std::string(module) + ": " + text : text;
  const std::string place = t_readingFile != nullptr ? PlaceReason(*t_readingFile, t_readingPage, line) : line;
  if (!WarningMeansDamagedPixels(line)) {
    Print(1, "%s", (t_readingFile != nullptr ? *t_readingFile + ": libtiff warns: " + line : line).c_str());
    return;
  }
  Print(2, "%s", place.c_str());
  ReaderRefusal::Note(place);
  ++t_libraryErrors;
  t_lastLibraryError = line;
}

TIFF* OpenForReading(const std::string& path) {
  static const bool handlerInstalled = [] {
    TIFFSetErrorHandler(&ReportLibraryError);
    TIFFSetWarningHandler(&ReportLibraryWarning);
    return true;
  }();
  (void)handlerInstalled;
  const int descriptor = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (descriptor < 0) {
    // As libtiff's own open reports it.
    TIFFErrorExt(nullptr, "TIFFOpen", "%s: %s.", path.c_str(), std::strerror(errno));
    return nullptr;
  }
  auto* access = new File::Access;
  access->descriptor = descriptor;
  TIFF* tiff = TIFFClientOpen(path.c_str(), "rb", access, File::Read, File::Write, File::Seek, File::Close, File::Size,
                              File::Map, File::Unmap);
  // A failed open leaves the descriptor to us.
  if (!tiff) File::Close(access);
  return tiff;
}

// A strip libtiff decoded without complaint may still hold damaged deflate
// data whose check value libtiff never tested (false, logged).
bool StripIsSound(TIFF* tiff, tstrip_t strip, const std::uint8_t* decoded, std::size_t size, const std::string& path) {
  if (!TIFFIntegrity::IsDeflate(tiff)) return true;
  const std::string problem =
      TIFFIntegrity::CheckDeflateStrip(tiff, File::Descriptor(TIFFClientdata(tiff)), strip, decoded, size);
  if (problem.empty()) return true;
  const std::string reason = PlaceReason(path, TIFFCurrentDirectory(tiff), problem);
  TIFF_READER_LOG(2, "%s", reason.c_str());
  return false;
}

// What is wrong with the photometric interpretation of the current
// directory, or "" when its samples can be delivered as they are. Colour
// without the samples for it, or a value the reader does not know, means the
// samples are not what the tag says; libtiff decodes them all the same.
std::string PhotometricProblem(TIFF* tiff) {
  std::uint16_t photometric = 0;
  // Without the tag the first page's rule applies: its samples decide.
  if (!TIFFGetField(tiff, TIFFTAG_PHOTOMETRIC, &photometric)) return {};
  std::uint16_t samplesPerPixel = 1;
  TIFFGetFieldDefaulted(tiff, TIFFTAG_SAMPLESPERPIXEL, &samplesPerPixel);
  std::uint16_t extraCount = 0;
  std::uint16_t* extraTypes = nullptr;
  TIFFGetField(tiff, TIFFTAG_EXTRASAMPLES, &extraCount, &extraTypes);
  const int colorSamples = samplesPerPixel - std::min(extraCount, samplesPerPixel);
  switch (photometric) {
    case PHOTOMETRIC_MINISWHITE:
    case PHOTOMETRIC_MINISBLACK:
    case PHOTOMETRIC_PALETTE: return {};
    case PHOTOMETRIC_RGB:
      if (colorSamples >= 3) return {};
      return "PhotometricInterpretation (262) is RGB, but a pixel has " + std::to_string(colorSamples) +
             " color sample(s)";
    default: return "PhotometricInterpretation (262) " + std::to_string(photometric) + " is not supported";
  }
}

bool SelectDirectory(TIFF* tiff, std::uint32_t directory) {
  const tdir_t current = TIFFCurrentDirectory(tiff);
  if (current == directory) return true;
  // Planes are mostly read in order: the next directory is one step away,
  // where a seek from the start walks the whole chain.
  if (current + 1 == directory && TIFFReadDirectory(tiff) == 1 && TIFFCurrentDirectory(tiff) == directory) return true;
  return TIFFSetDirectory(tiff, directory) == 1;
}

// Spreads a row of bits into one byte per sample: 0 stays 0, 1 becomes 255,
// so that a bilevel image shows in an 8-bit channel.
void ExpandBits(const std::uint8_t* source, std::size_t samples, std::uint8_t* target) {
  for (std::size_t i = 0; i < samples; ++i) {
    target[i] = (source[i >> 3] & (0x80u >> (i & 7))) ? 0xFF : 0x00;
  }
}

// Copies the chosen samples of every source pixel into consecutive channels
// of the target pixels. Samples move as bytes: the buffers are byte arrays.
template <std::size_t SampleBytes>
void GatherRow(const std::uint8_t* source, std::uint8_t* target, std::uint32_t width, int sourceStride,
               const std::vector<int>& sources, int targetStride, int firstChannel) {
  const std::size_t sourcePixel = static_cast<std::size_t>(sourceStride) * SampleBytes;
  const std::size_t targetPixel = static_cast<std::size_t>(targetStride) * SampleBytes;
  std::uint8_t* out = target + static_cast<std::size_t>(firstChannel) * SampleBytes;
  for (std::uint32_t x = 0; x < width; ++x, source += sourcePixel, out += targetPixel) {
    for (std::size_t k = 0; k < sources.size(); ++k) {
      std::memcpy(out + k * SampleBytes, source + static_cast<std::size_t>(sources[k]) * SampleBytes, SampleBytes);
    }
  }
}

}  // namespace

namespace {

// What of the compared description a plane file has other than the first
// file of its series, in words.
std::string Difference(const TIFFReader::TIFFDescriptor& first, const TIFFReader::TIFFDescriptor& other) {
  std::string text;
  const auto add = [&text](const std::string& part) { text += (text.empty() ? "" : ", ") + part; };
  if (other.width != first.width || other.height != first.height) {
    add(std::to_string(other.width) + " x " + std::to_string(other.height) + " pixels where the first file has " +
        std::to_string(first.width) + " x " + std::to_string(first.height));
  }
  if (other.depth != first.depth) {
    add(std::to_string(other.depth) + " pages where the first file has " + std::to_string(first.depth));
  }
  if (other.bitsPerSample != first.bitsPerSample) {
    add(std::to_string(other.bitsPerSample) + " bits per sample where the first file has " +
        std::to_string(first.bitsPerSample));
  } else if (other.dataType != first.dataType) {
    add("its sample format differs from the first file's");
  }
  if (other.colorSamples != first.colorSamples || other.isHyperstack != first.isHyperstack) {
    add(std::to_string(other.colorSamples) + " samples per pixel where the first file has " +
        std::to_string(first.colorSamples));
  }
  if (other.minIsWhite != first.minIsWhite || other.orientation != first.orientation) {
    add("its photometric interpretation or orientation differs from the first file's");
  }
  return text.empty() ? "it differs from the first file" : text;
}

}  // namespace

bool TIFFReader::TIFFDescriptor::operator==(const TIFFDescriptor& other) const {
  return dataType == other.dataType && isHyperstack == other.isHyperstack && minIsWhite == other.minIsWhite &&
         colorSamples == other.colorSamples && bitsPerSample == other.bitsPerSample &&
         orientation == other.orientation && width == other.width && height == other.height && depth == other.depth;
}

std::string TIFFReader::PlaneFile(int z, int frame) const {
  std::lock_guard<std::mutex> lock(m_mutex);
  if (m_files.empty()) return "the TIFF series";
  if (m_multiPage) {
    return frame >= 0 && static_cast<std::size_t>(frame) < m_files.size() ? m_files[static_cast<std::size_t>(frame)]
                                                                          : m_files.front();
  }
  return z >= 0 ? m_files[static_cast<std::size_t>(z) % m_files.size()] : m_files.front();
}

TIFFReader::~TIFFReader() {
  for (auto& [path, handles] : m_handles) {
    for (auto& handle : handles) TIFFClose(handle.second);
  }
}

void TIFFReader::GetTag(TIFF* tiff, unsigned tag, ...) {
  va_list arguments;
  va_start(arguments, tag);
  TIFFVGetField(tiff, tag, arguments);
  va_end(arguments);
}

TIFFReader::Handle TIFFReader::ReadTIFF(const std::string& path) {
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    const auto found = m_handles.find(path);
    if (found != m_handles.end() && !found->second.empty()) {
      Handle handle = found->second.back();
      found->second.pop_back();
      return handle;
    }
  }

  const ReadingPlace place(path);
  const std::uint64_t errorsAtOpen = t_libraryErrors;
  OwnedTIFF owned(OpenForReading(path));
  if (!owned) CannotOpen().Raise();
  TIFF* tiff = owned.get();
  if (t_libraryErrors != errorsAtOpen) RaiseWrongFormat("the file is damaged: " + t_lastLibraryError);

  TIFFDescriptor descriptor;
  GetTag(tiff, TIFFTAG_IMAGEWIDTH, &descriptor.width);
  GetTag(tiff, TIFFTAG_IMAGELENGTH, &descriptor.height);

  float xResolution = 0.0f;
  float yResolution = 0.0f;
  GetTag(tiff, TIFFTAG_XRESOLUTION, &xResolution);
  GetTag(tiff, TIFFTAG_YRESOLUTION, &yResolution);
  glm::vec3 voxelSize(1.0f);
  if (xResolution != 0.0f && yResolution != 0.0f) {
    voxelSize = glm::vec3(1.0f / xResolution, 1.0f / yResolution, 1.0f / xResolution);
  }
  std::uint16_t resolutionUnit = 0;
  GetTag(tiff, TIFFTAG_RESOLUTIONUNIT, &resolutionUnit);
  std::string unit;
  if (resolutionUnit == RESUNIT_INCH) voxelSize *= 2.54f;
  if (resolutionUnit == RESUNIT_INCH || resolutionUnit == RESUNIT_CENTIMETER) {
    unit = "cm";
    const float smallest = std::min({voxelSize.x, voxelSize.y, voxelSize.z});
    const float largest = std::max({voxelSize.x, voxelSize.y, voxelSize.z});
    if (smallest < 1e-6f) {
      voxelSize *= 1e7f;
      unit = "nm";
    } else if (smallest < 0.001f) {
      voxelSize *= 1e4f;
      unit = "\xB5m";
    } else if (smallest < 1.0f) {
      voxelSize *= 10.0f;
      unit = "mm";
    } else if (largest > 100.0f) {
      voxelSize *= 0.01f;
      unit = "m";
    }
  }
  // ImageJ stores its calibration as pixels per unit with no TIFF unit
  // (centimetres and inches excepted, which the tag carries), and names the
  // unit in its description.
  char* imageJText = nullptr;
  if ((resolutionUnit == 0 || resolutionUnit == RESUNIT_NONE) &&
      TIFFGetField(tiff, TIFFTAG_IMAGEDESCRIPTION, &imageJText) && imageJText) {
    unit = ImageJUnit(imageJText);
  }
  descriptor.voxelSize = voxelSize;
  descriptor.unit = unit;

  // A file cut short ends its chain of pages early, and a damaged link may
  // lead back to an earlier page, which libtiff takes for the last one with
  // no more than a warning; counting the pages that remain would convert a
  // part of the stack as if it were all. The chain is followed here, where
  // only a link of 0 ends it, and libtiff must then find the same pages.
  const TIFFIntegrity::PageChain chain = TIFFIntegrity::WalkPages(File::Descriptor(TIFFClientdata(tiff)));
  if (!chain.problem.empty()) {
    RaiseWrongFormat("the chain of pages is damaged or cut short after " + std::to_string(chain.pages) +
                     " readable page(s) (" + chain.problem + ")");
  }
  if (!chain.damagedTag.empty()) RaiseWrongFormat("the file is damaged: " + chain.damagedTag);
  const std::uint64_t errorsBefore = t_libraryErrors;
  descriptor.depth = TIFFNumberOfDirectories(tiff);
  if (t_libraryErrors != errorsBefore || descriptor.depth != chain.pages) {
    RaiseWrongFormat("the chain of pages is damaged or cut short after " + std::to_string(descriptor.depth) +
                     " readable page(s) of " + std::to_string(chain.pages) +
                     (t_libraryErrors != errorsBefore ? " (" + t_lastLibraryError + ")" : std::string()));
  }

  if (TIFFIsTiled(tiff)) {
    // The notification is for a person at the window; the host's last line
    // needs the reason too.
    ReaderRefusal::Note("it is stored in tiles, and only TIFF files stored in strips can be read");
    NotificationMessage("Tile-mode TIFF files are not yet supported. Please try again with a strip-mode TIFF.");
    descriptor.width = 0;
    descriptor.height = 0;
    descriptor.depth = 0;
    return {descriptor, owned.release()};
  }

  std::uint16_t bitsPerSample = 1;  // TIFF's default
  GetTag(tiff, TIFFTAG_BITSPERSAMPLE, &bitsPerSample);
  if (bitsPerSample == 1) bitsPerSample = 8;
  if (bitsPerSample != 8 && bitsPerSample != 16 && bitsPerSample != 32) {
    RaiseWrongFormat("Does not support " + std::to_string(bitsPerSample) + " bits per sample");
  }
  descriptor.bitsPerSample = bitsPerSample;

  std::uint16_t samplesPerPixel = 1;
  GetTag(tiff, TIFFTAG_SAMPLESPERPIXEL, &samplesPerPixel);
  std::uint16_t extraCount = 0;
  std::uint16_t* extraTypes = nullptr;
  GetTag(tiff, TIFFTAG_EXTRASAMPLES, &extraCount, &extraTypes);
  if (extraCount >= 1 && extraTypes && extraTypes[0] > EXTRASAMPLE_UNASSALPHA) RaiseWrongFormat("Unknown alpha type");
  // libtiff refuses more extra samples than samples.
  descriptor.colorSamples = static_cast<std::uint16_t>(samplesPerPixel - std::min(extraCount, samplesPerPixel));

  std::uint16_t photometric = 0;
  if (!TIFFGetField(tiff, TIFFTAG_PHOTOMETRIC, &photometric)) {
    if (descriptor.colorSamples == 1) {
      photometric = PHOTOMETRIC_MINISBLACK;
    } else if (descriptor.colorSamples == 3) {
      photometric = PHOTOMETRIC_RGB;
    } else {
      RaiseWrongFormat("Missing PHOTOMETRIC tag and does not support " + std::to_string(descriptor.colorSamples) +
                       " color channels");
    }
  }
  switch (photometric) {
    case PHOTOMETRIC_MINISWHITE:
      descriptor.minIsWhite = true;
      [[fallthrough]];
    case PHOTOMETRIC_MINISBLACK:
      if (samplesPerPixel != 1) {
        TIFF_READER_LOG(1, "Image is black and white, but number of samples is not one: %d", samplesPerPixel);
      }
      break;
    case PHOTOMETRIC_RGB:
      if (descriptor.colorSamples < 3) RaiseWrongFormat(PhotometricProblem(tiff));
      if (descriptor.colorSamples != 3) {
        TIFF_READER_LOG(1, "Wrong number of channels fro RGB: %d", descriptor.colorSamples);
      }
      break;
    case PHOTOMETRIC_PALETTE: break;  // the indices are the values
    case PHOTOMETRIC_SEPARATED: RaiseWrongFormat("Sorry, can not handle separated mode");
    default: RaiseWrongFormat("Does not support " + std::to_string(photometric) + " PHOTOMETRIC");
  }

  std::uint16_t planarConfig = PLANARCONFIG_CONTIG;
  GetTag(tiff, TIFFTAG_PLANARCONFIG, &planarConfig);
  if (planarConfig == PLANARCONFIG_SEPARATE && samplesPerPixel != 1) {
    RaiseWrongFormat("Sorry, can not handle separated mode");
  }

  int channels = -1;
  int slices = -1;
  int images = -1;
  char* text = nullptr;
  if (TIFFGetField(tiff, TIFFTAG_IMAGEDESCRIPTION, &text) && text) {
    const std::string description(text);
    channels = ImageJNumber(description, "channels");
    slices = ImageJNumber(description, "slices");
    images = ImageJNumber(description, "images");
  }
  // Without at least one channel the page count cannot be divided by it; such
  // a file is read page by page like any other.
  descriptor.isHyperstack =
      channels >= 1 && static_cast<long long>(images) == static_cast<long long>(channels) * slices;

  descriptor.orientation = ORIENTATION_BOTLEFT;
  GetTag(tiff, TIFFTAG_ORIENTATION, &descriptor.orientation);

  std::uint16_t sampleFormat = SAMPLEFORMAT_UINT;
  GetTag(tiff, TIFFTAG_SAMPLEFORMAT, &sampleFormat);
  descriptor.dataType = SampleDataType(bitsPerSample, sampleFormat);

  if (descriptor.isHyperstack) {
    descriptor.depth /= static_cast<std::uint32_t>(channels);
    descriptor.channelCount = descriptor.fileChannelCount = channels;
  } else {
    descriptor.channelCount = descriptor.fileChannelCount = descriptor.colorSamples;
  }

  const DirectoryLayout layout = ReadLayout(tiff);
  descriptor.samplesPerPixel = layout.samplesPerPixel;
  descriptor.storedBits = layout.storedBits;
  descriptor.sampleFormat = layout.sampleFormat;
  if (!FitsInFile(tiff, layout)) RaiseWrongFormat("Image size exceeds what the file holds");
  return {descriptor, owned.release()};
}

void TIFFReader::ReturnHandle(Handle handle, std::string path) {
  std::lock_guard<std::mutex> lock(m_mutex);
  auto& handles = m_handles[path];
  handles.push_back(handle);
  if (m_handles.size() > 1) {
    std::vector<Handle> kept = std::move(handles);
    for (auto& [otherPath, others] : m_handles) {
      for (auto& other : others) TIFFClose(other.second);
    }
    m_handles.clear();
    m_handles[path] = std::move(kept);
  }
}

void TIFFReader::OpenFile(const std::string& path) {
  const Handle handle = ReadTIFF(path);
  TIFFClose(handle.second);
  std::lock_guard<std::mutex> lock(m_mutex);
  m_files = {path};
  m_tiff = handle.first;
  m_multiPage = true;
}

void TIFFReader::OpenFiles(const std::vector<std::string>& paths, bool stackPerFile) {
  if (paths.empty()) CannotOpen().Raise();
  const Handle handle = ReadTIFF(paths.front());
  std::lock_guard<std::mutex> lock(m_mutex);
  m_multiPage = stackPerFile;
  m_files = paths;
  m_tiff = handle.first;
  TIFFClose(handle.second);
  if (m_tiff.depth > 1 || paths.size() == 1) m_multiPage = true;
}

Raster TIFFReader::ReadBlock(glm::ivec3 position, glm::ivec3 size, int frame) {
  glm::ivec3 extent;
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    extent = glm::ivec3(static_cast<int>(m_tiff.width), static_cast<int>(m_tiff.height), 1);
  }
  if (position.x == 0 && position.y == 0 && size.z == 1 && size.x == extent.x && size.y == extent.y) {
    // The report goes to the log; the reason a caller shows the user also
    // names the file the plane lives in.
    const auto noteFailure = [&](const char* kind, const std::string& message) {
      ReaderRefusal::Note(PlaneFile(position.z, frame) + ": Error while reading tiff, " + kind + ": " + message);
    };
    try {
      return ReadImagePlane(position.z, frame);
    } catch (const TIFFException<1>& error) {
      noteFailure("internal error", error.GetMessage());
      VXASSERT(false, "Error while reading tiff, internal error: %s", error.GetMessage().c_str());
    } catch (const TIFFException<2>& error) {
      noteFailure("missing tag", error.GetMessage());
      VXASSERT(false, "Error while reading tiff, missing tag: %s", error.GetMessage().c_str());
    } catch (const TIFFException<3>& error) {
      noteFailure("wrong compression", error.GetMessage());
      VXASSERT(false, "Error while reading tiff, wrong compression: %s", error.GetMessage().c_str());
    } catch (const TIFFException<4>& error) {
      noteFailure("wrong format", error.GetMessage());
      VXASSERT(false, "Error while reading tiff, wrong format: %s", error.GetMessage().c_str());
    }
    return Raster();
  }
  VXASSERT(false, "Reading arbitrary block from tiff not supported");
  return Raster();
}

glm::ivec3 TIFFReader::GetSize() const {
  std::lock_guard<std::mutex> lock(m_mutex);
  const int planes = m_multiPage ? static_cast<int>(m_tiff.depth) : static_cast<int>(m_files.size());
  return {static_cast<int>(m_tiff.width), static_cast<int>(m_tiff.height), planes};
}

int TIFFReader::GetFrameCount() const {
  std::lock_guard<std::mutex> lock(m_mutex);
  return m_multiPage ? std::max(1, static_cast<int>(m_files.size())) : 1;
}

glm::vec3 TIFFReader::GetVoxelDimensions() { return m_tiff.voxelSize; }

ProjectIO::DataType TIFFReader::GetDataType() const {
  std::lock_guard<std::mutex> lock(m_mutex);
  return m_tiff.dataType;
}

ProjectIO::Channels TIFFReader::GetChannelsCount() const {
  std::lock_guard<std::mutex> lock(m_mutex);
  return static_cast<ProjectIO::Channels>(std::min(m_tiff.channelCount, 4));
}

std::vector<std::string> TIFFReader::GetChannelNames() {
  std::vector<std::string> names;
  for (int i = 1; i <= m_tiff.channelCount; ++i) names.push_back("Channel " + std::to_string(i));
  return names;
}

void TIFFReader::SetIncludedChannels(const std::vector<int>& channels) {
  IReader::SetIncludedChannels(channels);
  m_tiff.channelCount = static_cast<std::int32_t>(channels.size());
}

std::string TIFFReader::GetVoxelUnit() const { return m_tiff.unit; }

std::vector<int> TIFFReader::DeliveredChannels() const {
  std::vector<int> channels = GetIncludedChannels();
  if (channels.empty()) {
    // Nothing included: the file's own channels, as many as a plane holds.
    for (int i = 0; i < std::min(m_tiff.channelCount, 4); ++i) channels.push_back(i);
  }
  if (channels.size() > 4) channels.resize(4);
  return channels;
}

Raster TIFFReader::ReadImagePlane(int z, int frame) {
  const int channels = GetChannelsCount();
  std::vector<std::string> files;
  TIFFDescriptor reference;
  bool multiPage = false;
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    files = m_files;
    reference = m_tiff;
    multiPage = m_multiPage;
  }
  const Raster::DataType planeType =
      ProjectIO::DataTypeAndChannelToRasterType(reference.dataType, static_cast<ProjectIO::Channels>(channels));
  // A tile-organised or unopened file, or no channel selected: nothing to read.
  if (files.empty() || reference.width == 0 || reference.height == 0 || Raster::GetBytesPerVoxel(planeType) == 0) {
    return Raster();
  }

  const std::vector<int> sources = DeliveredChannels();
  for (const int channel : sources) {
    if (channel < 0 || channel >= reference.fileChannelCount) {
      VXASSERT(channel >= 0 && channel < reference.fileChannelCount, "Included channel %d is not a channel of the file",
               channel);
      return Raster();
    }
  }

  // Planes outside the series are outside the contract; refuse them rather
  // than index past the list of files.
  const bool inSeries = z >= 0 && (multiPage ? frame >= 0 && frame < static_cast<int>(files.size()) &&
                                                   static_cast<std::uint32_t>(z) < reference.depth
                                             : true);
  if (!inSeries) {
    TIFF_READER_LOG(2, "Plane %d of frame %d is outside the TIFF series", z, frame);
    return Raster();
  }

  // A plane that is read whole has every byte written, row padding included
  // (see Read), before it is handed out; one that is not is never handed out.
  // Channels the sources do not fill would be left as they were, so such a
  // plane starts zeroed.
  const glm::ivec3 planeSize(static_cast<int>(reference.width), static_cast<int>(reference.height), 1);
  Raster plane = sources.size() == static_cast<std::size_t>(channels) ? Raster::ConstructForOverwrite(planeType, planeSize)
                                                                      : Raster::ConstructEmpty(planeType, planeSize);

  // Owns a handle until it goes back to the pool; one that failed is closed
  // instead, so no handle in an unknown state is reused.
  struct Lease {
    TIFFReader* reader;
    std::string path;
    Handle handle;
    bool open = true;
    ~Lease() {
      if (open) TIFFClose(handle.second);
    }
    void GiveBack() {
      reader->ReturnHandle(handle, path);
      open = false;
    }
  };

  const auto readPage = [&](Lease& lease, std::uint32_t directory, const std::vector<int>& pageSources,
                            int firstChannel) {
    const ReadingPlace place(lease.path, directory);
    const std::uint64_t errorsBefore = t_libraryErrors;
    if (!SelectDirectory(lease.handle.second, directory)) {
      TIFF_READER_LOG(2, "Could not find page %u of %s", directory, lease.path.c_str());
      return false;
    }
    // The reason is noted already: the warning named the page and the file.
    if (t_libraryErrors != errorsBefore) return false;
    // Also when the page turns out bad and the read throws: the handle is
    // closed then, but its pages are in a map other handles keep.
    struct Drop {
      TIFF* tiff;
      ~Drop() { DropMappedPages(tiff); }
    } drop{lease.handle.second};
    return Read(plane, lease.handle.second, lease.handle.first, pageSources, firstChannel, lease.path);
  };

  const std::size_t fileCount = files.size();
  if (!reference.isHyperstack) {
    const std::string& path = multiPage ? files[frame] : files[static_cast<std::size_t>(z) % fileCount];
    const std::uint32_t directory = multiPage ? static_cast<std::uint32_t>(z) : 0;
    const ReadingPlace place(path);
    Handle r = ReadTIFF(path);
    Lease lease{this, path, r};
    if (!(r.first == reference)) {
      ReaderRefusal::Note("TIFF file " + path + " is inconsistent: " + Difference(reference, r.first));
      VXASSERT(r.first == m_tiff, "TIFF file %s is inconsistent", path.c_str());
      return Raster();
    }
    if (!readPage(lease, directory, sources, 0)) return Raster();
    lease.GiveBack();
    return plane;
  }

  const auto fileChannels = static_cast<std::uint32_t>(reference.fileChannelCount);
  if (multiPage) {
    const ReadingPlace place(files[frame]);
    Lease lease{this, files[frame], ReadTIFF(files[frame])};
    for (std::size_t i = 0; i < sources.size(); ++i) {
      const std::uint32_t directory = static_cast<std::uint32_t>(z) * fileChannels + static_cast<std::uint32_t>(sources[i]);
      if (!readPage(lease, directory, {0}, static_cast<int>(i))) return Raster();
    }
    lease.GiveBack();
    return plane;
  }
  const std::string& path = files[static_cast<std::size_t>(z) % fileCount];
  const ReadingPlace place(path);
  for (std::size_t i = 0; i < sources.size(); ++i) {
    Lease lease{this, path, ReadTIFF(path)};
    if (!readPage(lease, static_cast<std::uint32_t>(sources[i]), {0}, static_cast<int>(i))) return Raster();
    lease.GiveBack();
  }
  return plane;
}

bool TIFFReader::Read(Raster& plane, TIFF* tiff, const TIFFDescriptor& file, const std::vector<int>& sources,
                      int firstChannel, const std::string& path) {
  const DirectoryLayout layout = ReadLayout(tiff);
  const glm::ivec3 size = plane.GetSize();
  ProjectIO::DataType planeSampleType;
  ProjectIO::Channels planeChannels;
  ProjectIO::RasterTypeToDataTypeAndChannel(plane.GetDataType(), planeSampleType, planeChannels);
  const int targetStride = static_cast<int>(planeChannels);
  const std::size_t sampleBytes = plane.GetBytesPerVoxel() / static_cast<std::size_t>(targetStride);

  // Every page is decoded into the plane the first page described; a page
  // that differs would be read past its rows or misread.
  const bool sourcesInPage = std::all_of(sources.begin(), sources.end(), [&](int s) {
    return s >= 0 && s < layout.samplesPerPixel;
  });
  if (TIFFIsTiled(tiff) || layout.width != static_cast<std::uint32_t>(size.x) ||
      layout.height != static_cast<std::uint32_t>(size.y) || layout.DeliveredBits() != sampleBytes * 8 ||
      SampleDataType(layout.DeliveredBits(), layout.sampleFormat) != planeSampleType || !sourcesInPage ||
      (layout.planarConfig == PLANARCONFIG_SEPARATE && layout.samplesPerPixel != 1) ||
      firstChannel + static_cast<int>(sources.size()) > targetStride) {
    RaiseWrongFormat("Page " + std::to_string(TIFFCurrentDirectory(tiff)) + " of " + path +
                     " does not match the first page");
  }
  if (!FitsInFile(tiff, layout)) RaiseWrongFormat("Image size exceeds what the file holds");
  // The first page was checked when the file was opened; the others only
  // here, as they are read.
  std::string pageProblem = PhotometricProblem(tiff);
  // A page that stores its samples otherwise than the first page still
  // decodes, but not to the samples the plane was laid out for.
  const auto differs = [&](const char* what, int tag, std::uint16_t value, std::uint16_t first) {
    if (pageProblem.empty() && value != first) {
      pageProblem = std::string(what) + " (" + std::to_string(tag) + ") is " + std::to_string(value) +
                    " where the first page has " + std::to_string(first);
    }
  };
  differs("SamplesPerPixel", TIFFTAG_SAMPLESPERPIXEL, layout.samplesPerPixel, file.samplesPerPixel);
  differs("BitsPerSample", TIFFTAG_BITSPERSAMPLE, layout.storedBits, file.storedBits);
  differs("SampleFormat", TIFFTAG_SAMPLEFORMAT, layout.sampleFormat, file.sampleFormat);
  if (!pageProblem.empty()) {
    const std::string reason = PlaceReason(path, TIFFCurrentDirectory(tiff), pageProblem);
    TIFF_READER_LOG(2, "%s", reason.c_str());
    return false;
  }

  std::uint32_t rowsPerStrip = layout.height;
  TIFFGetFieldDefaulted(tiff, TIFFTAG_ROWSPERSTRIP, &rowsPerStrip);
  // Anything above the height (the "unlimited" value among them) is one strip.
  if (rowsPerStrip == k_unlimitedRowsPerStrip || rowsPerStrip == 0 || rowsPerStrip > layout.height) {
    rowsPerStrip = layout.height;
  }

  const std::size_t rowBytes = plane.GetBytesPerVoxel() * layout.width;
  // The plane may come uninitialised (ConstructForOverwrite): every row's
  // padding is written here, and the strips below write every pixel.
  const std::size_t paddedRowBytes = plane.GetScanLineSizeAligned();
  const std::size_t scanline = static_cast<std::size_t>(TIFFScanlineSize64(tiff));
  const std::size_t sourceRowBytes =
      static_cast<std::size_t>((static_cast<std::uint64_t>(layout.width) * layout.samplesPerPixel * layout.storedBits + 7) / 8);
  if (scanline < sourceRowBytes) {
    RaiseWrongFormat("Page " + std::to_string(TIFFCurrentDirectory(tiff)) + " of " + path + " has short rows");
  }
  std::size_t bufferSize = std::max<std::size_t>(static_cast<std::size_t>(rowsPerStrip) * rowBytes,
                                                 static_cast<std::size_t>(TIFFStripSize64(tiff)));
  bufferSize = std::max(bufferSize, static_cast<std::size_t>(rowsPerStrip) * scanline);
  bufferSize = (bufferSize + 15) & ~static_cast<std::size_t>(15);

  std::uint16_t subsamplingHorizontal = 1;
  std::uint16_t subsamplingVertical = 1;
  TIFFGetFieldDefaulted(tiff, TIFFTAG_YCBCRSUBSAMPLING, &subsamplingHorizontal, &subsamplingVertical);
  if (subsamplingVertical == 0) RaiseWrongFormat("subsamplingver == 0");

  const bool bilevel = layout.storedBits == 1;
  std::vector<std::uint8_t> expanded(bilevel ? static_cast<std::size_t>(layout.width) * layout.samplesPerPixel : 0);
  // The page's pixels as they are laid out in the plane: one block copy per row.
  bool wholeRow = firstChannel == 0 && static_cast<int>(sources.size()) == targetStride &&
                  layout.samplesPerPixel == targetStride;
  for (std::size_t k = 0; wholeRow && k < sources.size(); ++k) wholeRow = sources[k] == static_cast<int>(k);

  // When the plane's rows are the decoded rows (no channel to pick, no row
  // padding), strips decode straight into the plane: no second copy.
  const bool direct = wholeRow && !bilevel && scanline == rowBytes && scanline == paddedRowBytes;
  std::vector<std::uint8_t> buffer(direct ? 0 : bufferSize, 0);

  std::uint32_t row = 0;
  for (tstrip_t strip = 0; direct && row < layout.height; ++strip) {
    const std::uint32_t rows = std::min(rowsPerStrip, layout.height - row);
    const std::size_t request = static_cast<std::size_t>(rows) * scanline;
    const tmsize_t decoded =
        TIFFReadEncodedStrip(tiff, strip, plane.GetScanLinePtr(static_cast<int>(row), 0), static_cast<tmsize_t>(request));
    if (decoded < 0 || static_cast<std::size_t>(decoded) < request) {
      TIFF_READER_LOG(2, "Could not decode strip %u of page %u of %s", strip, TIFFCurrentDirectory(tiff), path.c_str());
      return false;
    }
    if (!StripIsSound(tiff, strip, plane.GetScanLinePtr(static_cast<int>(row), 0), request, path)) return false;
    row += rows;
  }
  for (tstrip_t strip = 0; row < layout.height; ++strip) {
    const std::uint32_t rows = std::min(rowsPerStrip, layout.height - row);
    const std::uint32_t roundedRows = (rows + subsamplingVertical - 1) / subsamplingVertical * subsamplingVertical;
    const std::size_t request = std::min<std::size_t>(static_cast<std::size_t>(roundedRows) * scanline, bufferSize);
    const tmsize_t decoded = TIFFReadEncodedStrip(tiff, strip, buffer.data(), static_cast<tmsize_t>(request));
    if (decoded < 0 || static_cast<std::size_t>(decoded) < static_cast<std::size_t>(rows) * scanline) {
      TIFF_READER_LOG(2, "Could not decode strip %u of page %u of %s", strip, TIFFCurrentDirectory(tiff), path.c_str());
      return false;
    }
    if (!StripIsSound(tiff, strip, buffer.data(), static_cast<std::size_t>(decoded), path)) return false;
    for (std::uint32_t r = 0; r < rows; ++r, ++row) {
      const std::uint8_t* source = buffer.data() + static_cast<std::size_t>(r) * scanline;
      if (bilevel) {
        ExpandBits(source, expanded.size(), expanded.data());
        source = expanded.data();
      }
      std::uint8_t* target = plane.GetScanLinePtr(static_cast<int>(row), 0);
      std::memset(target + rowBytes, 0, paddedRowBytes - rowBytes);
      if (wholeRow) {
        std::memcpy(target, source, rowBytes);
        continue;
      }
      switch (sampleBytes) {
        case 1:
          GatherRow<1>(source, target, layout.width, layout.samplesPerPixel, sources, targetStride, firstChannel);
          break;
        case 2:
          GatherRow<2>(source, target, layout.width, layout.samplesPerPixel, sources, targetStride, firstChannel);
          break;
        default:
          GatherRow<4>(source, target, layout.width, layout.samplesPerPixel, sources, targetStride, firstChannel);
          break;
      }
    }
  }
  return true;
}

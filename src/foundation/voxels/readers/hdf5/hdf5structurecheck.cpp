#include "foundation/voxels/readers/hdf5/hdf5structurecheck.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "foundation/voxels/readers/tcf/tcfhdf5.h"

namespace HDF5StructureCheck {
namespace {

constexpr int k_deepestNesting = 256;
constexpr std::size_t k_longestMessage = 2048;
// An attribute longer than this is not read whole: no reader reads one.
constexpr hsize_t k_largestAttribute = 1u << 20;
// Data sets are read whole while their bytes together stay within this;
// the others at their ends. A terabyte file holds thousands of small data
// sets (its lower levels): read whole, they would take minutes and be
// refused on the time limit although sound.
constexpr hsize_t k_largestWholeRead = 64u << 20;

// libhdf5 decodes an attribute message by the sizes the message states and
// checks few of them against the message itself: a name, type or extent
// said to be longer than the message makes the library read past its buffer
// (in a release build silently, taking what lies beyond for the attribute's
// type and value). Each object's header is therefore read from the file's
// own bytes before the library decodes its attributes.
class RawHeaders {
 public:
  RawHeaders() = default;
  RawHeaders(const RawHeaders&) = delete;
  RawHeaders& operator=(const RawHeaders&) = delete;

  // False when the file has no superblock this walk can read: the library
  // then says what is wrong.
  bool Open(const char* path) {
    m_descriptor = open(path, O_RDONLY | O_CLOEXEC);
    if (m_descriptor < 0) return false;
    struct stat status;
    if (fstat(m_descriptor, &status) != 0) return false;
    m_fileSize = static_cast<std::uint64_t>(status.st_size);
    static const unsigned char k_signature[8] = {0x89, 'H', 'D', 'F', '\r', '\n', 0x1A, '\n'};
    for (std::uint64_t at = 0; at + 32 <= m_fileSize; at = at == 0 ? 512 : at * 2) {
      std::vector<std::uint8_t> block;
      if (!Read(at, 32, block) || std::memcmp(block.data(), k_signature, 8) != 0) continue;
      const int version = block[8];
      if (version <= 1) {
        m_offsetSize = block[13];
        m_lengthSize = block[14];
      } else {
        m_offsetSize = block[9];
        m_lengthSize = block[10];
      }
      if ((m_offsetSize != 4 && m_offsetSize != 8) || (m_lengthSize != 4 && m_lengthSize != 8)) return false;
      // The base address is where the superblock is, unless it says otherwise.
      const std::size_t baseAt = version == 0 ? 24 : version == 1 ? 28 : 12;
      std::vector<std::uint8_t> base;
      if (!Read(at + baseAt, static_cast<std::size_t>(m_offsetSize), base)) return false;
      m_base = Unsigned(base.data(), m_offsetSize);
      if (m_base >= m_fileSize) m_base = at;
      return true;
    }
    return false;
  }

  ~RawHeaders() {
    if (m_descriptor >= 0) close(m_descriptor);
  }

  // What is wrong with the attribute messages of the object header at
  // `address`, or "" when each one's parts fit in it.
  std::string AttributeProblem(haddr_t address) const {
    std::vector<std::uint8_t> prefix;
    if (!Read(m_base + address, 32, prefix)) return {};
    struct Chunk {
      std::uint64_t at;
      std::uint64_t length;
    };
    std::vector<Chunk> chunks;
    bool version2 = false;
    bool creationOrder = false;
    if (std::memcmp(prefix.data(), "OHDR", 4) == 0 && prefix[4] == 2) {
      version2 = true;
      const int flags = prefix[5];
      creationOrder = (flags & 0x04) != 0;
      std::size_t at = 6 + ((flags & 0x20) ? 16 : 0) + ((flags & 0x10) ? 4 : 0);
      const int sizeBytes = 1 << (flags & 0x03);
      chunks.push_back({address + at + static_cast<std::uint64_t>(sizeBytes), Unsigned(&prefix[at], sizeBytes)});
    } else if (prefix[0] == 1) {
      chunks.push_back({address + 16, Unsigned(&prefix[8], 4)});
    } else {
      return {};  // no header this walk knows: the library says what it is
    }
    std::set<std::uint64_t> seen;
    for (std::size_t c = 0; c < chunks.size() && c < k_mostHeaderChunks; ++c) {
      const Chunk chunk = chunks[c];
      if (!seen.insert(chunk.at).second) return "its object header's chunks lead back into each other";
      std::vector<std::uint8_t> bytes;
      if (chunk.length > m_fileSize || !Read(m_base + chunk.at, static_cast<std::size_t>(chunk.length), bytes)) {
        return "its object header reaches past the file's end";
      }
      const std::size_t headerBytes = version2 ? (creationOrder ? 6 : 4) : 8;
      for (std::size_t p = 0; p + headerBytes <= bytes.size();) {
        const int type = version2 ? bytes[p] : bytes[p] | (bytes[p + 1] << 8);
        const std::size_t size = version2 ? (bytes[p + 1] | (bytes[p + 2] << 8)) : (bytes[p + 2] | (bytes[p + 3] << 8));
        const int flags = version2 ? bytes[p + 3] : bytes[p + 4];
        p += headerBytes;
        if (size > bytes.size() - p) {
          return "a message of its object header (type " + std::to_string(type) + ", " + std::to_string(size) +
                 " bytes) reaches past its chunk";
        }
        const std::uint8_t* message = bytes.data() + p;
        if (type == 0x0C && (flags & 0x02) == 0) {
          const std::string problem = AttributeMessageProblem(message, size);
          if (!problem.empty()) return problem;
        } else if (type == 0x10) {
          const std::size_t need = static_cast<std::size_t>(m_offsetSize + m_lengthSize);
          if (size < need) return "a continuation message of its object header is cut short";
          Chunk next{Unsigned(message, m_offsetSize), Unsigned(message + m_offsetSize, m_lengthSize)};
          if (version2) {
            // Its signature before the messages, its checksum after them.
            if (next.length < 8) return "a continuation chunk of its object header is too short";
            next.at += 4;
            next.length -= 8;
          }
          chunks.push_back(next);
        }
        p += size;
      }
    }
    return {};
  }

 private:
  static constexpr std::size_t k_mostHeaderChunks = 4096;

  static std::uint64_t Unsigned(const std::uint8_t* bytes, int count) {
    std::uint64_t value = 0;
    for (int i = count - 1; i >= 0; --i) value = (value << 8) | bytes[i];
    return value;
  }

  bool Read(std::uint64_t at, std::size_t count, std::vector<std::uint8_t>& out) const {
    if (at > m_fileSize || count > m_fileSize - at) return false;
    out.assign(count, 0);
    std::size_t got = 0;
    while (got < count) {
      const ssize_t n = pread(m_descriptor, out.data() + got, count - got, static_cast<off_t>(at + got));
      if (n <= 0) return false;
      got += static_cast<std::size_t>(n);
    }
    return true;
  }

  // An attribute message: its name (ended by its one zero byte), its type,
  // its extent and, for fixed-size types, its value, each within the message.
  std::string AttributeMessageProblem(const std::uint8_t* message, std::size_t size) const {
    const auto u16 = [message](std::size_t at) {
      return static_cast<std::size_t>(message[at] | (message[at + 1] << 8));
    };
    if (size < 8) return "an attribute message is cut short";
    const int version = message[0];
    if (version < 1 || version > 3) return "an attribute message has version " + std::to_string(version);
    const std::size_t nameSize = u16(2);
    const std::size_t typeSize = u16(4);
    const std::size_t spaceSize = u16(6);
    const auto padded = [version](std::size_t n) { return version == 1 ? (n + 7) / 8 * 8 : n; };
    const std::size_t nameAt = version == 3 ? 9 : 8;
    const std::size_t typeAt = nameAt + padded(nameSize);
    const std::size_t spaceAt = typeAt + padded(typeSize);
    const std::size_t valueAt = spaceAt + padded(spaceSize);
    const std::string sizes = " (name " + std::to_string(nameSize) + ", type " + std::to_string(typeSize) +
                              ", extent " + std::to_string(spaceSize) + " bytes in a message of " +
                              std::to_string(size) + ")";
    if (valueAt > size) return "an attribute message states parts longer than itself" + sizes;
    const std::uint8_t* name = message + nameAt;
    if (nameSize == 0 || name[nameSize - 1] != 0 || std::memchr(name, 0, nameSize - 1) != nullptr) {
      return "an attribute message's name does not end where its stated size does" + sizes;
    }
    // The value's size for the types whose stored value is the type's size
    // per point (integer, float, string, bitfield, opaque, enumeration).
    if (typeSize < 8 || spaceSize < 2) return "an attribute message's type or extent is cut short" + sizes;
    const std::uint8_t* type = message + typeAt;
    const int typeClass = type[0] & 0x0F;
    const std::uint64_t elementSize = Unsigned(type + 4, 4);
    const std::uint8_t* space = message + spaceAt;
    const int spaceVersion = space[0];
    const int rank = space[1];
    const std::size_t dimsAt = spaceVersion == 1 ? 8 : 4;
    const std::size_t dimsEnd = dimsAt + static_cast<std::size_t>(rank) * static_cast<std::size_t>(m_lengthSize);
    if ((spaceVersion != 1 && spaceVersion != 2) || dimsEnd > spaceSize) {
      return {};  // the library reads extents itself and says what is wrong
    }
    const bool nullSpace = spaceVersion == 2 && space[3] == 2;
    const bool valuePerPoint = typeClass <= 1 || typeClass == 3 || typeClass == 4 || typeClass == 5 || typeClass == 8;
    if (nullSpace || !valuePerPoint) return {};
    std::uint64_t bytes = elementSize;
    for (int d = 0; d < rank; ++d) {
      const std::uint64_t extent = Unsigned(space + dimsAt + static_cast<std::size_t>(d) * m_lengthSize, m_lengthSize);
      bytes = extent != 0 && bytes > size / extent ? size + 1 : bytes * extent;
    }
    if (bytes > size - valueAt) {
      return "an attribute message's value needs " + (bytes > size ? std::string("more than ") + std::to_string(size)
                                                                   : std::to_string(bytes)) +
             " bytes where it holds " + std::to_string(size - valueAt);
    }
    return {};
  }

  int m_descriptor = -1;
  std::uint64_t m_fileSize = 0;
  std::uint64_t m_base = 0;
  int m_offsetSize = 8;
  int m_lengthSize = 8;
};

// The walk runs in the child only. Its first failure is the reason.
class Walk {
 public:
  std::string failure;
  // What whole reads may still take.
  hsize_t wholeReadBytesLeft = k_largestWholeRead;
  // The file's own bytes, when its superblock could be read.
  const RawHeaders* raw = nullptr;

  bool Fail(const std::string& where, const std::string& what) {
    if (failure.empty()) {
      const std::string reason = TCFHDF5::LastError();
      failure = "\"" + where + "\" " + what + (reason.empty() ? "" : ": " + reason);
    }
    return false;
  }

  // False when the object was walked already (links may share one).
  bool FirstVisit(haddr_t address) { return m_seen.insert(address).second; }

 private:
  std::set<haddr_t> m_seen;
};

hid_t MemoryTypeOf(H5T_class_t kind, std::size_t size) {
  if (kind == H5T_FLOAT) return size == 4 ? H5T_NATIVE_FLOAT : H5T_NATIVE_DOUBLE;
  switch (size) {
    case 1: return H5T_NATIVE_UCHAR;
    case 2: return H5T_NATIVE_USHORT;
    case 4: return H5T_NATIVE_UINT32;
    default: return H5T_NATIVE_INT64;
  }
}

// Each attribute as the readers take it: looked up by name, opened, its type
// and extent asked, texts read with their own type, single numbers read as
// the 32-bit integers and floats the readers ask for.
bool WalkAttributes(hid_t object, const std::string& where, Walk& walk) {
  if (walk.raw != nullptr) {
    H5O_info_t info;
    if (H5Oget_info2(object, &info, H5O_INFO_BASIC) < 0) {
      return walk.Fail(where, "has an object header that cannot be read");
    }
    const std::string problem = walk.raw->AttributeProblem(info.addr);
    if (!problem.empty()) return walk.Fail(where, problem);
  }
  std::vector<std::string> names;
  const herr_t listed = H5Aiterate2(
      object, H5_INDEX_NAME, H5_ITER_INC, nullptr,
      [](hid_t, const char* name, const H5A_info_t*, void* data) -> herr_t {
        static_cast<std::vector<std::string>*>(data)->push_back(name);
        return 0;
      },
      &names);
  if (listed < 0) return walk.Fail(where, "has attributes that cannot be listed");
  for (const std::string& name : names) {
    const std::string what = "attribute \"" + name + "\"";
    if (H5Aexists(object, name.c_str()) <= 0) return walk.Fail(where, "cannot look up its " + what);
    const hid_t attribute = H5Aopen(object, name.c_str(), H5P_DEFAULT);
    if (attribute < 0) return walk.Fail(where, "cannot open its " + what);
    const hid_t type = H5Aget_type(attribute);
    const hid_t space = H5Aget_space(attribute);
    const hssize_t points = space >= 0 ? H5Sget_simple_extent_npoints(space) : -1;
    const H5T_class_t kind = type >= 0 ? H5Tget_class(type) : H5T_NO_CLASS;
    const std::size_t size = type >= 0 ? H5Tget_size(type) : 0;
    bool ok = type >= 0 && space >= 0 && points >= 0 && kind != H5T_NO_CLASS && size > 0;
    if (!ok) {
      walk.Fail(where, "cannot inspect its " + what);
    } else if (kind == H5T_STRING && H5Tis_variable_str(type) <= 0 &&
               static_cast<hsize_t>(points) * size <= k_largestAttribute) {
      std::vector<char> text(static_cast<std::size_t>(points) * size + 1, '\0');
      ok = H5Aread(attribute, type, text.data()) >= 0;
      if (!ok) walk.Fail(where, "cannot read its " + what);
    } else if ((kind == H5T_INTEGER || kind == H5T_FLOAT) && points == 1) {
      std::int32_t whole = 0;
      float real = 0.0f;
      ok = H5Aread(attribute, H5T_NATIVE_INT32, &whole) >= 0 && H5Aread(attribute, H5T_NATIVE_FLOAT, &real) >= 0;
      if (!ok) walk.Fail(where, "cannot read its " + what);
    }
    if (space >= 0) H5Sclose(space);
    if (type >= 0) H5Tclose(type);
    H5Aclose(attribute);
    if (!ok) return false;
  }
  return true;
}

bool ReadOneVoxel(hid_t dataSet, hid_t space, hid_t memoryType, const std::vector<hsize_t>& at) {
  const std::vector<hsize_t> one(at.size(), 1);
  const hid_t memory = H5Screate_simple(static_cast<int>(at.size()), one.data(), nullptr);
  double voxel[2] = {0.0, 0.0};
  const bool ok = memory >= 0 &&
                  H5Sselect_hyperslab(space, H5S_SELECT_SET, at.data(), nullptr, one.data(), nullptr) >= 0 &&
                  H5Dread(dataSet, memoryType, memory, space, H5P_DEFAULT, voxel) >= 0;
  if (memory >= 0) H5Sclose(memory);
  return ok;
}

// A data set's type, extent, chunk index and voxels (all of a small one,
// the first and the last of a large one): what a read goes through.
bool WalkDataSet(hid_t dataSet, const std::string& where, Walk& walk) {
  if (!WalkAttributes(dataSet, where, walk)) return false;
  const hid_t type = H5Dget_type(dataSet);
  const hid_t space = H5Dget_space(dataSet);
  const hid_t creation = H5Dget_create_plist(dataSet);
  const H5T_class_t kind = type >= 0 ? H5Tget_class(type) : H5T_NO_CLASS;
  const std::size_t size = type >= 0 ? H5Tget_size(type) : 0;
  const int rank = space >= 0 ? H5Sget_simple_extent_ndims(space) : -1;
  bool ok = type >= 0 && space >= 0 && creation >= 0 && kind != H5T_NO_CLASS && size > 0 && rank >= 0 &&
            rank <= H5S_MAX_RANK;
  std::vector<hsize_t> dims(static_cast<std::size_t>(std::max(rank, 1)), 0);
  if (!ok || H5Sget_simple_extent_dims(space, dims.data(), nullptr) != rank) {
    ok = walk.Fail(where, "has a type or extent that cannot be read");
  }
  const H5D_layout_t layout = ok ? H5Pget_layout(creation) : H5D_LAYOUT_ERROR;
  if (layout == H5D_CHUNKED) {
    hsize_t chunks = 0;
    if (H5Dget_num_chunks(dataSet, space, &chunks) < 0) ok = walk.Fail(where, "has a chunk index that cannot be read");
  }
  const hsize_t stored = H5Dget_storage_size(dataSet);
  const bool empty = std::find(dims.begin(), dims.end(), hsize_t{0}) != dims.end();
  if (ok && !empty && stored > 0 && (layout == H5D_CONTIGUOUS || layout == H5D_COMPACT)) {
    // Unfiltered storage holds every voxel of the extent: a read of the
    // rest would take whatever lies beyond it in the file.
    hsize_t needed = size;
    for (const hsize_t d : dims) needed = needed > stored / d ? stored + 1 : needed * d;
    if (needed > stored) {
      ok = walk.Fail(where, "has an extent that needs more than the " + std::to_string(stored) + " bytes it stores");
    }
  }
  if (ok && rank > 0 && !empty && (kind == H5T_INTEGER || kind == H5T_FLOAT)) {
    const hid_t memoryType = MemoryTypeOf(kind, size);
    hsize_t points = 1;
    for (const hsize_t d : dims) points = points > k_largestWholeRead / d ? k_largestWholeRead + 1 : points * d;
    if (points * H5Tget_size(memoryType) <= walk.wholeReadBytesLeft) {
      walk.wholeReadBytesLeft -= points * H5Tget_size(memoryType);
      // Small enough to read whole: every chunk is decoded as a read will.
      std::vector<unsigned char> voxels(static_cast<std::size_t>(points * H5Tget_size(memoryType)));
      ok = H5Dread(dataSet, memoryType, H5S_ALL, H5S_ALL, H5P_DEFAULT, voxels.data()) >= 0;
      if (!ok) walk.Fail(where, "cannot read its voxels");
    } else {
      // The first and the last voxel: a chunk or extent that claims more
      // than the file holds shows at the far end.
      std::vector<hsize_t> last(dims.size());
      for (std::size_t a = 0; a < dims.size(); ++a) last[a] = dims[a] - 1;
      ok = ReadOneVoxel(dataSet, space, memoryType, std::vector<hsize_t>(dims.size(), 0)) &&
           ReadOneVoxel(dataSet, space, memoryType, last);
      if (!ok) walk.Fail(where, "cannot read its first and last voxel");
    }
  }
  if (creation >= 0) H5Pclose(creation);
  if (space >= 0) H5Sclose(space);
  if (type >= 0) H5Tclose(type);
  return ok;
}

struct Link {
  std::string name;
  H5L_type_t type;
  haddr_t address;
};

// Every object reached by hard links, once each; soft and external links
// lead nowhere the readers go without an open of their own target.
bool WalkGroup(hid_t group, const std::string& where, int depth, Walk& walk) {
  if (depth > k_deepestNesting) return walk.Fail(where, "lies deeper than " + std::to_string(k_deepestNesting) + " groups");
  if (!WalkAttributes(group, where, walk)) return false;
  std::vector<Link> links;
  const herr_t listed = H5Literate(
      group, H5_INDEX_NAME, H5_ITER_INC, nullptr,
      [](hid_t, const char* name, const H5L_info_t* info, void* data) -> herr_t {
        static_cast<std::vector<Link>*>(data)->push_back(
            {name, info->type, info->type == H5L_TYPE_HARD ? info->u.address : HADDR_UNDEF});
        return 0;
      },
      &links);
  if (listed < 0) return walk.Fail(where, "has members that cannot be listed");
  const std::string prefix = where == "/" ? where : where + "/";
  for (const Link& link : links) {
    const std::string path = prefix + link.name;
    if (link.type != H5L_TYPE_HARD || !walk.FirstVisit(link.address)) continue;
    if (H5Lexists(group, link.name.c_str(), H5P_DEFAULT) <= 0) return walk.Fail(path, "cannot be looked up");
    H5O_info_t info;
    if (H5Oget_info_by_name2(group, link.name.c_str(), &info, H5O_INFO_BASIC, H5P_DEFAULT) < 0) {
      return walk.Fail(path, "has an object header that cannot be read");
    }
    bool ok = true;
    if (info.type == H5O_TYPE_GROUP) {
      const hid_t member = H5Gopen2(group, link.name.c_str(), H5P_DEFAULT);
      ok = member >= 0 ? WalkGroup(member, path, depth + 1, walk) : walk.Fail(path, "cannot be opened as a group");
      if (member >= 0) H5Gclose(member);
    } else if (info.type == H5O_TYPE_DATASET) {
      const hid_t member = H5Dopen2(group, link.name.c_str(), H5P_DEFAULT);
      ok = member >= 0 ? WalkDataSet(member, path, walk) : walk.Fail(path, "cannot be opened as a data set");
      if (member >= 0) H5Dclose(member);
    } else if (info.type == H5O_TYPE_NAMED_DATATYPE) {
      const hid_t member = H5Topen2(group, link.name.c_str(), H5P_DEFAULT);
      ok = member >= 0 ? WalkAttributes(member, path, walk) : walk.Fail(path, "cannot be opened as a data type");
      if (member >= 0) H5Tclose(member);
    } else {
      ok = walk.Fail(path, "is an object of no known kind");
    }
    if (!ok) return false;
  }
  return true;
}

std::string WalkFile(const char* path) {
  Walk walk;
  if (H5Fis_hdf5(path) <= 0) return walk.failure;
  RawHeaders raw;
  if (raw.Open(path)) walk.raw = &raw;
  const hid_t file = H5Fopen(path, H5F_ACC_RDONLY, H5P_DEFAULT);
  if (file < 0) {
    walk.Fail("/", "cannot be opened");
    return walk.failure;
  }
  const hid_t root = H5Gopen2(file, "/", H5P_DEFAULT);
  if (root < 0) {
    walk.Fail("/", "cannot be opened as a group");
  } else {
    WalkGroup(root, "/", 0, walk);
  }
  // The child ends with _exit: nothing needs closing.
  return walk.failure;
}

// The child: bounded, quiet, and ended with _exit, which runs none of the
// parent's exit handlers (nor the library's own shutdown).
[[noreturn]] void RunChild(const char* path, int reply, rlim_t addressSpace) {
  const struct rlimit bound = {addressSpace, addressSpace};
  const struct rlimit noCore = {0, 0};
  if (setrlimit(RLIMIT_AS, &bound) != 0) _exit(3);
  setrlimit(RLIMIT_CORE, &noCore);
  const int null = open("/dev/null", O_WRONLY);
  if (null >= 0) {
    dup2(null, STDOUT_FILENO);
    dup2(null, STDERR_FILENO);
  }
  H5Eset_auto2(H5E_DEFAULT, nullptr, nullptr);
  const std::string failure = WalkFile(path);
  if (failure.empty()) _exit(0);
  const std::size_t length = std::min(failure.size(), k_longestMessage);
  const ssize_t written = write(reply, failure.data(), length);
  _exit(written >= 0 ? 1 : 2);
}

rlim_t AddressSpaceNow() {
  std::FILE* statm = std::fopen("/proc/self/statm", "r");
  unsigned long long pages = 0;
  if (statm != nullptr) {
    if (std::fscanf(statm, "%llu", &pages) != 1) pages = 0;
    std::fclose(statm);
  }
  return static_cast<rlim_t>(pages * static_cast<unsigned long long>(sysconf(_SC_PAGESIZE)));
}

// What the process maps now plus the headroom, but never above a bound the
// process was given already (the child could not raise it).
rlim_t ChildAddressSpace() {
  rlim_t bound = AddressSpaceNow() + static_cast<rlim_t>(k_addressSpaceHeadroom);
  struct rlimit given = {RLIM_INFINITY, RLIM_INFINITY};
  if (getrlimit(RLIMIT_AS, &given) == 0 && given.rlim_max != RLIM_INFINITY) bound = std::min(bound, given.rlim_max);
  return bound;
}

struct Fork {
  const char* path;
  int reply;
  rlim_t addressSpace;
  pid_t child = -1;
  int error = 0;
  bool tried = false;
};

// Forks from inside a library callback: the library's global lock is then
// ours, no other thread is halfway through a library call, and the child
// (whose one thread is this one) finds the library in a state it can use.
herr_t ForkInsideLibrary(hid_t, const char*, void* data) {
  Fork& fork = *static_cast<Fork*>(data);
  fork.tried = true;
  fork.child = ::fork();
  if (fork.child == 0) RunChild(fork.path, fork.reply, fork.addressSpace);
  if (fork.child < 0) fork.error = errno;
  return 1;
}

std::string SignalName(int signal) {
  const char* abbreviation = sigabbrev_np(signal);
  return abbreviation != nullptr ? std::string("SIG") + abbreviation : "signal " + std::to_string(signal);
}

}  // namespace

bool Check(const std::string& path, std::string& problem) {
  int pipeEnds[2] = {-1, -1};
  if (pipe2(pipeEnds, O_CLOEXEC) != 0) {
    problem = std::string("its HDF5 structure cannot be checked: no pipe: ") + std::strerror(errno);
    return false;
  }
  fcntl(pipeEnds[0], F_SETFL, O_NONBLOCK);
  Fork fork{path.c_str(), pipeEnds[1], ChildAddressSpace()};
  {
    const auto lock = TCFHDF5::ReadLock();
    TCFHDF5::Quiet quiet;
    const hid_t list = H5Pcreate(H5P_FILE_ACCESS);
    if (list >= 0) {
      int index = 0;
      H5Piterate(list, &index, ForkInsideLibrary, &fork);
      H5Pclose(list);
    }
    if (!fork.tried) {
      fork.child = ::fork();
      if (fork.child == 0) RunChild(fork.path, fork.reply, fork.addressSpace);
      if (fork.child < 0) fork.error = errno;
    }
  }
  close(pipeEnds[1]);
  if (fork.child < 0) {
    close(pipeEnds[0]);
    problem = std::string("its HDF5 structure cannot be checked: no child process: ") + std::strerror(fork.error);
    return false;
  }

  std::string message;
  const auto readReply = [&] {
    char chunk[512];
    ssize_t got = 0;
    while ((got = read(pipeEnds[0], chunk, sizeof(chunk))) > 0) {
      message.append(chunk, static_cast<std::size_t>(std::min<ssize_t>(got, sizeof(chunk))));
    }
    return got == 0;  // the child's end is closed
  };
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(k_timeLimitSeconds);
  int status = 0;
  bool ended = false;
  bool timedOut = false;
  bool closed = false;
  int waitError = 0;
  for (;;) {
    const pid_t waited = waitpid(fork.child, &status, WNOHANG);
    if (waited == fork.child) {
      ended = true;
      break;
    }
    if (waited < 0 && errno != EINTR) {
      waitError = errno;
      break;
    }
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) {
      kill(fork.child, SIGKILL);
      while (waitpid(fork.child, &status, 0) < 0 && errno == EINTR) {
      }
      timedOut = true;
      break;
    }
    if (!closed) {
      // Wakes when the child writes or ends; another process forked meanwhile
      // may hold the pipe open, so the wait is short and the loop asks again.
      struct pollfd reply = {pipeEnds[0], POLLIN, 0};
      poll(&reply, 1, static_cast<int>(std::min<long long>(left.count(), 20)));
      closed = readReply();
    } else {
      usleep(100);
    }
  }
  readReply();
  close(pipeEnds[0]);

  if (ended && WIFEXITED(status) && WEXITSTATUS(status) == 0) return true;
  problem = "its HDF5 structure is damaged";
  if (timedOut) {
    problem += " (its walk did not finish within " + std::to_string(k_timeLimitSeconds) + " s)";
  } else if (!ended) {
    problem = std::string("its HDF5 structure cannot be checked: the check's child is lost: ") + std::strerror(waitError);
  } else if (WIFSIGNALED(status)) {
    problem += " (its walk ended on " + SignalName(WTERMSIG(status)) + ")";
  } else if (!message.empty()) {
    problem += ": " + message;
  } else {
    problem += " (its walk ended with status " + std::to_string(WEXITSTATUS(status)) + ")";
  }
  return false;
}

}  // namespace HDF5StructureCheck

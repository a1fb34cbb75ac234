/*
 * Loads the two dictionary resources as raw bytes and decodes header records on request. Shared
 * runs Load once for the process, Load gets each file through ReadResource, and GetRecord cuts a
 * single record out of the header string, so nothing is unpacked ahead of a lookup.
 */
#include "foundation/pdbmanager/residuedictionary.h"

#include <mutex>
#include <string>
#include <utility>

#include "misc/logging.h"
#include "vfframework/vffilesystem/filesystem.h"

namespace {

std::uint32_t ReadUInt32LE(const char* bytes) {
  // Through unsigned char, since a negative plain char would spread its sign into the higher
  // bytes. The bytes 10 02 00 00 (hex) give 0x210, or 528.
  const auto* b = reinterpret_cast<const unsigned char*>(bytes);
  return static_cast<std::uint32_t>(b[0]) | static_cast<std::uint32_t>(b[1]) << 8 |
         static_cast<std::uint32_t>(b[2]) << 16 | static_cast<std::uint32_t>(b[3]) << 24;
}

// The whole resource, or empty with an error line.
std::string ReadResource(const std::string& name) {
  std::string bytes;
  try {
    VF::FileHandle file = VF::FileSystem::OpenFile(name, VF::IFile::FILE_READ, VF::Location::Resources);
    if (!file.Valid()) {
      Print(2, "The residue dictionary file \"%s\" cannot be opened: residues get no bonds from it.", name.c_str());
      return bytes;
    }
    const auto size = static_cast<std::size_t>(file.GetSize());
    bytes.resize(size);
    std::size_t read = 0;
    // A short read counts as a failure.
    if (size > 0 && (!file.Read(bytes.data(), size, &read) || read != size)) {
      Print(2, "The residue dictionary file \"%s\" cannot be read whole: residues get no bonds from it.",
            name.c_str());
      bytes.clear();
    }
  } catch (const std::exception& error) {
    Print(2, "The residue dictionary file \"%s\" cannot be read: %s.", name.c_str(), error.what());
    bytes.clear();
  }
  return bytes;
}

}  // namespace

const ResidueDictionary& ResidueDictionary::Shared() {
  static std::once_flag loaded;
  static ResidueDictionary* dictionary = nullptr;
  // Never deleted, so the returned reference holds until the process ends.
  std::call_once(loaded, [] { dictionary = new ResidueDictionary(Load("het_dictionary_header", "het_dictionary")); });
  return *dictionary;
}

ResidueDictionary ResidueDictionary::Load(const std::string& headerName, const std::string& bodyName) {
  return ResidueDictionary(ReadResource(headerName), ReadResource(bodyName));
}

ResidueTemplate ResidueDictionary::GetRecord(std::size_t index) const {
  // `index` must be below GetRecordCount(). Record 2 starts at byte 24, with its offset at 28 and
  // its count at 32.
  const char* record = m_header.data() + index * k_headerRecordSize;
  ResidueTemplate result;
  result.name[0] = record[0];
  result.name[1] = record[1];
  result.name[2] = record[2];
  result.offset = ReadUInt32LE(record + 4);
  result.count = ReadUInt32LE(record + 8);
  return result;
}

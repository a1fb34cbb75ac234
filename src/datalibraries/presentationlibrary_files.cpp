// The presentation library's work on the files themselves: enciphering,
// thumbnails, creating, reading and updating presentations.
#include <algorithm>
#include <cctype>
#include <exception>
#include <memory>
#include <stdexcept>

#include "configsettings/durablereplace.h"
#include "datalibraries/librarypaths.h"
#include "datalibraries/presentationlibrary.h"
#include "datalibraries/presentationlibrary_internal.h"
#include "misc/logging.h"
#include "misc/scrambler.h"
#include "narration/narrationfilewriter.h"
#include "narration/presentationfilewriter.h"
#include "vfframework/vffilesystem/filesystem.h"
#include "vfframework/vffilesystem/memorystream.h"
#include "vfframework/vfserialisationraster.h"

using namespace PresentationLibraryInternal;

namespace {

// The whole of a stream in a buffer of its own, at position 0.
VF::FileHandle InMemory(const VF::FileHandle& file) {
  const std::size_t size = file.GetSize();
  auto buffer = std::make_shared<VF::MemoryFileAppenable>(size);
  if (!buffer->Valid()) throw std::runtime_error("the file of " + std::to_string(size) + " bytes does not fit in memory");
  file.Seek(0);
  if (size != 0 && !file.Read(buffer->GetPointer(), size)) throw std::runtime_error("the file cannot be read");
  file.Seek(0);
  return VF::FileHandle(buffer, file.GetPath());
}

// The header read from the start of a stream; H, the bytes it takes.
std::size_t ReadHeader(const VF::FileHandle& stream, PresentationFile::PresentationFileHeader& header) {
  stream.Seek(0);
  PresentationFile::PresentationFileHeader::Read(stream, header);
  const std::size_t length = stream.Tell();
  stream.Seek(0);
  return length;
}

// Replaces a file whole with the bytes of a stream in memory; false
// (logged) when the earlier file had to stay.
bool ReplaceWhole(const VF::Path& target, const VF::FileHandle& memory) {
  return ConfigSettings::ReplaceFileDurably(target, NarrationFileWriter::TemporaryPath(target),
                                            memory.GetPointerConst(), memory.GetSize());
}

bool ReplaceLibraryFile(const VF::Path& libraryPath, const VF::FileHandle& memory) {
  const VF::Path target = Absolute(libraryPath);
  if (!ReplaceWhole(target, memory)) return false;
  VF::FileSystem::GrantAllUsersFilePermission(target);
  return true;
}

// The stored form in memory: a write that throws half-way touches no file.
VF::FileHandle Serialised(const PresentationFile& presentation) {
  VF::FileHandle buffer(std::make_shared<VF::MemoryFileAppenable>(), VF::Path());
  PresentationFile::Write(buffer, presentation);
  return buffer;
}

// The enciphered form of a plain presentation in memory, in place: the
// header marked, everything after it scrambled. False when it is marked
// already.
bool Encipher(VF::FileHandle& memory, const std::string& key) {
  PresentationFile::PresentationFileHeader header;
  const std::size_t length = ReadHeader(memory, header);
  if (header.IsEncrypted()) return false;
  header.SetEncrypted(true);
  PresentationFile::PresentationFileHeader::Write(memory, header);
  if (memory.Tell() != length) throw std::runtime_error("the header changed its length when marked");
  ScrambleBuffer(memory.GetPointer() + length, memory.GetSize() - length, key.c_str());
  return true;
}

}  // namespace

bool PresentationLibrary::OpenForReading(VF::FileHandle& stream, PresentationFile::PresentationFileHeader& header) const {
  const std::size_t length = ReadHeader(stream, header);
  if (!header.IsEncrypted()) return true;
  if (m_encryptionKey.empty()) return false;
  stream = InMemory(stream);
  ScrambleBuffer(stream.GetPointer() + length, stream.GetSize() - length, m_encryptionKey.c_str());
  stream.Seek(0);
  return true;
}

bool PresentationLibrary::EncryptPresentationFile(const std::string& fileName) {
  const VF::Path path = GetPathFromFilename(fileName);
  if (path.empty()) {
    Print(2, "Could not find VXP with name %s in library.", fileName.c_str());
    Trailer(__LINE__);
    return false;
  }
  VF::FileHandle file;
  if (VF::FileSystem::IsFile(path, k_programData)) file = VF::FileSystem::OpenFile(path, VF::IFile::FILE_READ, k_programData);
  if (!file.Valid()) {
    Print(2, "Failed to open selected VXP with name %s.", fileName.c_str());
    Trailer(__LINE__);
    return false;
  }
  if (m_encryptionKey.empty()) {
    Print(2, "Cannot encrypt presentation; no encryption key available.");
    Trailer(__LINE__);
    return false;
  }
  try {
    VF::FileHandle memory = InMemory(file);
    file.Close();
    if (!Encipher(memory, m_encryptionKey)) {
      Print(2, "Presentation %s is already encrypted.", fileName.c_str());
      Trailer(__LINE__);
      return false;
    }
    if (!ReplaceLibraryFile(path, memory)) return false;
  } catch (const std::exception& error) {
    const std::string text = "Failed to open the presentation \"" + path.filename().string() +
                             "\" because its file is corrupt: " + error.what();
    Print(2, "%s", text.c_str());
    Trailer(__LINE__);
    return false;
  }
  Print(0, "Encrypted the presentation %s.", fileName.c_str());
  return true;
}

bool PresentationLibrary::EncryptPresentationFileByPath(const std::string& path) {
  if (m_encryptionKey.empty() || !VF::FileSystem::IsFile(path, VF::Location::WorkingDir)) return false;
  VF::FileHandle file = VF::FileSystem::OpenFile(path, VF::IFile::FILE_READ, VF::Location::WorkingDir);
  if (!file.Valid()) return false;
  VF::FileHandle memory = InMemory(file);
  file.Close();
  if (!Encipher(memory, m_encryptionKey)) return false;
  return ReplaceWhole(VF::Path(path), memory);
}

Raster PresentationLibrary::GetThumbnailImage(VF::Path libraryPath) const {
  const VF::Path name = libraryPath.filename();
  for (const PresentationEntry& entry : m_entries) {
    if (entry.thumbnailString.empty() || VF::Path(entry.fileName) != name) continue;
    Raster cached;
    std::string problem;
    if (DecodeCachedThumbnail(entry.thumbnailString, cached, problem)) return cached;
    Print(1, "The cached thumbnail of the presentation %s is not used: %s; the file's own preview is read instead",
          entry.fileName.c_str(), problem.c_str());
    Trailer(__LINE__);
    break;
  }
  if (!IsLibraryPath(libraryPath)) {
    Refuse(__LINE__, "read the thumbnail of", libraryPath.string(),
           "it does not lie inside the library folder \"presentation\"");
    return Raster();
  }
  if (!VF::FileSystem::IsFile(libraryPath, k_programData)) return Raster();
  VF::FileHandle stream = VF::FileSystem::OpenFile(libraryPath, VF::IFile::FILE_READ, k_programData);
  if (!stream.Valid()) return Raster();
  try {
    PresentationFile::PresentationFileHeader header;
    if (!OpenForReading(stream, header)) {
      Print(2, "Cannot open encrypted presentation %s without key.", libraryPath.stem().c_str());
      Trailer(__LINE__);
      return Raster();
    }
    PresentationFile::ThumbnailGrabber grabber;
    PresentationFile::ThumbnailGrabber::Read(stream, grabber);
    Raster thumbnail;
    if (grabber.thumbnail.Valid() && grabber.thumbnail.GetSize() > 0) {
      grabber.thumbnail.Seek(0);
      VFSerialisation::Read(grabber.thumbnail, thumbnail);
    }
    return thumbnail;
  } catch (const std::exception& error) {
    const std::string text = "Ignoring the thumbnail for presentation \"" + name.string() +
                             "\" because its file is corrupt: " + error.what();
    Print(2, "%s", text.c_str());
    Trailer(__LINE__);
    return Raster();
  }
}

void PresentationLibrary::SetThumbnailImage(const VF::Path& libraryPath, Raster image) {
  if (!IsLibraryPath(libraryPath)) {
    Refuse(__LINE__, "replace the thumbnail of", libraryPath.string(),
           "it does not lie inside the library folder \"presentation\"");
    return;
  }
  if (!VF::FileSystem::IsFile(libraryPath, k_programData)) return;
  VF::FileHandle stream = VF::FileSystem::OpenFile(libraryPath, VF::IFile::FILE_READ, k_programData);
  if (!stream.Valid()) return;
  PresentationFile presentation;
  try {
    PresentationFile::PresentationFileHeader header;
    ReadHeader(stream, header);
    if (header.IsEncrypted()) {
      Print(2, "Cannot change thumbnail of encrypted project.");
      Trailer(__LINE__);
      return;
    }
    PresentationFile::Read(stream, presentation);
  } catch (const std::exception& error) {
    const std::string text = "Unable to set the thumbnail for presentation \"" + libraryPath.filename().string() +
                             "\" because the presentation file is corrupt: " + error.what();
    Print(2, "%s", text.c_str());
    Trailer(__LINE__);
    return;
  }
  stream.Close();
  VF::FileHandle preview(std::make_shared<VF::MemoryFileAppenable>(), VF::Path());
  VFSerialisation::Write(preview, image);
  presentation.preview = preview;
  VF::FileHandle bytes;
  try {
    bytes = Serialised(presentation);
  } catch (const std::exception& error) {
    Refuse(__LINE__, "replace the thumbnail of", libraryPath.string(), error.what());
    return;
  }
  // The replace logs its own line when it fails, and keeps the file.
  ReplaceLibraryFile(libraryPath, bytes);
}

VF::Path PresentationLibrary::CreatePresentationFile(
    const std::string& title, const std::string& author, const std::string& description, int minBuildNumber,
    const std::vector<PresentationFile::NarrationProject>& projects,
    const std::vector<PresentationFile::SupplementaryFile>& files,
    const std::vector<PresentationFile::PresentationItemType>& order,
    const std::vector<PresentationFile::Narration>& narrations, std::vector<LearningModule> learningModules) {
  const std::string fileName = title + ".vxp";
  if (!LibraryPaths::IsPlainName(title) || !LibraryPaths::IsPlainName(fileName)) {
    Refuse(__LINE__, "create the presentation", title, "its title is not a plain file name");
    return VF::Path();
  }
  PresentationFileWriter::WriteFile(title, author, description, static_cast<std::uint32_t>(minBuildNumber), projects,
                                    files, order, narrations, learningModules);
  m_entries.push_back(PresentationEntry{fileName, std::string(), VF::Path()});
  SaveLibrary();
  return VF::Path(k_folderName) / fileName;
}

PresentationFile PresentationLibrary::GetPresentationFile(const std::string& fileName) const {
  PresentationFile presentation;
  const VF::Path path = GetPathFromFilename(fileName);
  if (path.empty() || !VF::FileSystem::IsFile(path, k_programData)) return presentation;
  VF::FileHandle stream = VF::FileSystem::OpenFile(path, VF::IFile::FILE_READ, k_programData);
  if (!stream.Valid()) return presentation;
  try {
    if (!OpenForReading(stream, presentation.header)) {
      Print(2, "Cannot open encrypted presentation %s without key.", fileName.c_str());
      Trailer(__LINE__);
      return presentation;
    }
    PresentationFile::Read(stream, presentation);
  } catch (const std::exception& error) {
    const std::string text = "Failed to open the presentation \"" + path.filename().string() +
                             "\" because its file is corrupt: " + error.what();
    Print(2, "%s", text.c_str());
    Trailer(__LINE__);
    // What it holds (the header at least) is not the whole file.
    presentation.isPartial = true;
  }
  return presentation;
}

VF::FileHandle PresentationLibrary::GetPresentationFileHandle(const std::string& fileName) const {
  const VF::Path path = GetPathFromFilename(fileName);
  if (path.empty() || !VF::FileSystem::IsFile(path, k_programData)) return VF::FileHandle();
  return VF::FileSystem::OpenFile(path, VF::IFile::FILE_READ, k_programData);
}

void PresentationLibrary::UpdatePresentationFile(PresentationFile presentation) {
  const std::string fileName = presentation.header.title + ".vxp";
  if (!LibraryPaths::IsPlainName(presentation.header.title) || !LibraryPaths::IsPlainName(fileName)) {
    Refuse(__LINE__, "update the presentation", presentation.header.title, "its title is not a plain file name");
    return;
  }
  const VF::Path path = GetPathFromFilename(fileName);
  if (path.empty()) {
    Print(2, "Attempted to update presentation that does not exist: %s", fileName.c_str());
    Trailer(__LINE__);
    return;
  }
  if (presentation.isPartial) {
    Refuse(__LINE__, "update the presentation", Absolute(path).string(),
           "it was read only in part (its file is damaged), and writing it back would lose the rest of the file");
    return;
  }
  // The body is written plain: a marked header over it would make the file
  // unreadable with every key.
  if (presentation.header.IsEncrypted()) {
    Print(1, "The presentation %s is written unenciphered: its header was marked enciphered, which the plain body "
             "it is written with is not",
          fileName.c_str());
    Trailer(__LINE__);
    presentation.header.SetEncrypted(false);
  }
  VF::FileHandle bytes;
  try {
    bytes = Serialised(presentation);
  } catch (const std::exception& error) {
    throw std::runtime_error("The presentation " + Absolute(path).string() + " is not updated: " + error.what());
  }
  if (!ReplaceLibraryFile(path, bytes)) {
    throw std::runtime_error("The presentation " + Absolute(path).string() +
                             " is not updated: the file could not be replaced (see the log); the earlier file is kept");
  }
}

PresentationFile::SupplementaryFileFormat PresentationLibrary::GetFileFormat(VF::Path path) {
  using Format = PresentationFile::SupplementaryFileFormat;
  std::string extension = path.extension().string();
  std::transform(extension.begin(), extension.end(), extension.begin(),
                 [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
  if (extension.size() != 4) return Format::Unknown;
  if (extension == ".PNG") return Format::PNG;
  if (extension == ".JPG") return Format::JPEG;
  if (extension == ".PDF") return Format::PDF;
  if (extension == ".VXC") return Format::VXC;
  if (extension == ".MP4") return Format::MP4;
  return Format::Unknown;
}

bool PresentationLibrary::DoOldFormatPresentationsExist() {
  for (const PresentationEntry& entry : m_entries) {
    const VF::Path path = VF::Path(k_folderName) / entry.parentPath / entry.fileName;
    if (!VF::FileSystem::IsFile(path, k_programData)) continue;
    const VF::FileHandle file = VF::FileSystem::OpenFile(path, VF::IFile::FILE_READ, k_programData);
    if (!file.Valid() || file.GetSize() < PresentationFile::PresentationFileHeader::k_minEncodedSize) continue;
    try {
      PresentationFile::PresentationFileHeader header;
      ReadHeader(file, header);
      if (header.formatVersion < k_currentFormatVersion) return true;
    } catch (const std::exception&) {
      Print(2, "Skipping version check for corrupted presentation file: %s.", entry.fileName.c_str());
      Trailer(__LINE__);
    }
  }
  return false;
}

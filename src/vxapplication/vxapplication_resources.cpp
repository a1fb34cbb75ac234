// The resource file system set-up of the application object.
#include "vxapplication/vxapplication_resources.h"

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <system_error>

#include "configsettings/configmanager.h"
#include "misc/logging.h"
#include "vfframework/vfassert.h"
#include "vfframework/vffilesystem/filesystem.h"
#include "vfframework/vffilesystem/resourcearchive.h"
#include "vfframework/vffilesystem/zipformat.h"
#include "vfframework/vffilesystem/zipreader.h"
#include "vfframework/vfgui/vfguiloader.h"
#include "vfframework/vfshader/shadermanager.h"
#include "vfframework/vftexture/vftexturemanager.h"
#include "vxapplication/vxapplication.h"

namespace ResourceSetup {

namespace {

const char* const k_archiveName = "data.vf";

std::string Describe(const VF::Path& candidate) {
  std::error_code error;
  const VF::Path absolute = std::filesystem::absolute(candidate, error);
  return (error ? candidate : absolute.lexically_normal()).string();
}

void Refuse(const VF::Path& candidate, const char* reason) {
  Print(1, "data.vf at %s is refused: %s", Describe(candidate).c_str(), reason);
  PrintFunc("File:%s\nline:%d\n", __FILE__, __LINE__);
}

// A name unscrambled with the wrong key is noise, and noise holds control
// bytes; the packer never writes them.
bool HasPlainNames(const VF::ZipReader& archive) {
  for (std::size_t i = 0; i < archive.GetEntryCount(); ++i) {
    for (const char c : archive.GetEntry(i).filename) {
      const auto byte = static_cast<unsigned char>(c);
      if (byte < 0x20 || byte == 0x7F) return false;
    }
  }
  return true;
}

// Plain names can still be chance: the smallest scrambled entry must also
// decode to the bytes its CRC describes. An archive without scrambled
// entries reads the same under any key.
bool DecodesWithKey(VF::ZipReader& archive) {
  int smallest = -1;
  std::uint64_t smallestSize = 0;
  for (std::size_t i = 0; i < archive.GetEntryCount(); ++i) {
    const VF::ZipFileEntry& entry = archive.GetEntry(i);
    if ((entry.header.GeneralBitFlag & VF::Zip::k_flagScrambled) == 0) continue;
    const std::uint64_t size = entry.header.CompressedSize;
    if (smallest < 0 || size < smallestSize) {
      smallest = static_cast<int>(i);
      smallestSize = size;
    }
  }
  return smallest < 0 || archive.OpenFileById(smallest).Valid();
}

}  // namespace

std::vector<VF::Path> ArchiveCandidates(const VF::Path& executableFolder) {
  std::vector<VF::Path> candidates = {VF::Path("..") / k_archiveName, VF::Path(k_archiveName)};
  if (!executableFolder.empty()) candidates.push_back(executableFolder.parent_path() / k_archiveName);
  return candidates;
}

std::shared_ptr<VF::ZipReader> OpenFirstValidArchive(const std::vector<VF::Path>& candidates, const std::string& key) {
  for (const VF::Path& candidate : candidates) {
    const VF::FileHandle file = VF::FileSystem::OpenFile(candidate, VF::IFile::FILE_READ, VF::Location::WorkingDir);
    if (!file.Valid()) continue;
    auto archive = std::make_shared<VF::ZipReader>(file, key.c_str());
    if (!archive->IsValid()) {
      Refuse(candidate, "it is not a readable archive (cut short or damaged)");
      continue;
    }
    if (!HasPlainNames(*archive) || !DecodesWithKey(*archive)) {
      Refuse(candidate, "its entries do not decode with the archive password");
      continue;
    }
    return archive;
  }
  return nullptr;
}

void ApplyBuildInfo(const std::string& text, std::string& buildNumber, std::string& gitDescribe) {
  // The word after a prefix, as "%s" would scan it: leading blanks skipped,
  // up to the next blank; empty when there is none.
  const auto wordAfter = [](const std::string& line, const std::string& prefix) -> std::string {
    std::size_t at = prefix.size();
    while (at < line.size() && std::isspace(static_cast<unsigned char>(line[at]))) ++at;
    std::size_t end = at;
    while (end < line.size() && !std::isspace(static_cast<unsigned char>(line[end]))) ++end;
    return line.substr(at, end - at);
  };
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    std::string line = text.substr(start, end - start);
    start = end + 1;
    if (!line.empty() && line.back() == '\r') line.pop_back();
    Print(0, "%s", line.c_str());
    if (line.rfind("BUILD:", 0) == 0) {
      const std::string word = wordAfter(line, "BUILD:");
      if (!word.empty()) buildNumber = word;
    } else if (line.rfind("GIT_DESCRIBE:", 0) == 0) {
      const std::string word = wordAfter(line, "GIT_DESCRIBE:");
      if (!word.empty()) gitDescribe = word;
    }
  }
}

}  // namespace ResourceSetup

void vxApplication::SetupFileSystem() {
  VF::FileSystem::DumpSystemPaths();

  const std::shared_ptr<VF::ZipReader> zipfile = ResourceSetup::OpenFirstValidArchive(
      ResourceSetup::ArchiveCandidates(VF::GetExecutableFolder()), VF::GetResourceArchiveKey());
  // Without an archive the engine still starts; each resource it needs
  // later fails where it is opened.
  VXASSERT(zipfile != nullptr, "Missing data.vf. Did you run 'buildDataWithArchive'?");
  if (zipfile != nullptr) VF::FileSystem::AddArchive(zipfile);

  const VF::FileHandle buildInfo = VF::FileSystem::OpenFile("buildInfo.txt", VF::IFile::FILE_READ,
                                                            VF::Location::Resources);
  if (buildInfo.Valid()) ResourceSetup::ApplyBuildInfo(buildInfo.ReadAll(), m_buildNumber, m_gitDescribe);

  // Only now, so that the defaults can come out of the archive.
  ConfigManager::LoadConfig();

  ShaderManager::GetInstance().SetShaderFolder("shaders/");
  GUILoader::GetInstance().SetGUIDirectory("Menus/");
  TextureManager::GetInstance().SetTextureDirectory("Textures/");
}

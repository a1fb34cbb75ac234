// Encryption of a native project with the custom key file, and the handle
// an encrypted project gets when it is opened without its key.
#include <fcntl.h>
#include <unistd.h>

#include <string>

#include "misc/logging.h"
#include "platform/edwardskeys.h"
#include "projectfileio/projecthash.h"
#include "projectfileio/projectimplstandard.h"
#include "projectfileio/projectio.h"
#include "projectfileio/projectio_internal.h"
#include "projectfileio/reportcheck.h"
#include "projectfileio/volumeheaders.h"
#include "vfframework/vfassert.h"
#include "vfframework/vffilesystem/filesystem.h"

namespace ProjectIO {

namespace {

constexpr const char* k_keyFileName = "encryptionKey.txt";
// Having any one of these bits set makes a volume count as signed, so a self-signed or
// publisher-signed project cannot be encrypted on top of its signature.
constexpr std::uint32_t k_signingFlags = IO_SIGNED | IO_SELF_SIGNED | IO_SIGNED_CUSTOM_KEY;

VF::Path KeyFilePath() { return VF::FileSystem::GetAbsolutePath(k_keyFileName, VF::Location::ProgramData); }

// The bytes are a secret: never logged.
bool ReadKeyFile(std::string& key, bool& longer, std::size_t limit) {
  return ReadFileBounded(KeyFilePath(), limit, key, longer);
}

bool IsKeyFilePresent() { return VF::FileSystem::IsFile(KeyFilePath(), VF::Location::WorkingDir); }

}  // namespace

// The length must match exactly: a key followed by a newline is one byte too long, sets `longer`
// and makes the file invalid.
bool IsCustomKeyFileValid() {
  if (!IsKeyFilePresent()) return false;
  std::string key;
  bool longer = false;
  const bool read = ReadKeyFile(key, longer, k_projectKeySize);
  const bool valid = read && !longer && key.size() == k_projectKeySize;
  // Validity is computed before the wipe, so the bytes are cleared whichever answer is returned.
  Platform::WipeSecret(key);
  return valid;
}

// Encrypts in place on a back end of its own. The checks run from cheap to costly, and
// EncryptWithCustomKey comes after all of them, so a refusal leaves the volume as it was.
bool SignWithCustomKey(const VF::Path& project) {
  VF::Path folder;
  std::string name;
  bool isImaris = false;
  if (!ResolveProjectLocation(project, folder, name, isImaris) || isImaris) {
    VX_REPORT_UNLESS(false, "false", "Project file is invalid");
    return false;
  }
  const VF::Path volume = folder / (name + ".vxg");
  if (IsOpenInThisProcess(project, folder, name) || WasProjectFileOpened(project) ||
      VF::FileSystem::IsBeingWritten(volume)) {
    Print(2, "%s is not encrypted: it is open; close it first.", volume.string().c_str());
    return false;
  }
  const auto impl = MakeFreshNativeBackEnd();
  impl->SetPaths(folder, name);
  if (!impl->OpenVolumeFile(VF::IFile::FILE_READ)) {
    Print(2, "The volume file %s cannot be opened.", volume.string().c_str());
    return false;
  }
  // The header is read through a separate handle before CreateIndex, because the table of a volume
  // encrypted with a custom key cannot be read without that key. Testing the flags first gives
  // such a project the "already signed" message instead of a read error.
  FirstHeader first;
  try {
    const VF::FileHandle header = VF::FileSystem::OpenFile(volume, VF::IFile::FILE_READ, VF::Location::WorkingDir);
    ReadFirstHeader(header, first);
  } catch (const std::exception& error) {
    Print(2, "The volume file %s cannot be read: %s", volume.string().c_str(), error.what());
    return false;
  }
  if ((first.version & k_signingFlags) != 0) {
    ErrorMessage("This project has already been signed.");
    return false;
  }
  try {
    impl->CreateIndex();
  } catch (const std::exception& error) {
    Print(2, "The volume file %s cannot be read: %s", volume.string().c_str(), error.what());
    return false;
  }
  // CreateIndex can return without throwing and still leave a status other than PS_VALID, so both
  // outcomes are tested.
  if (impl->GetStatus() != PS_VALID) {
    Print(2, "%s is not encrypted: it did not open as a valid volume.", volume.string().c_str());
    return false;
  }
  const bool present = IsKeyFilePresent();
  VX_REPORT_UNLESS(present, "encryptionKeyFileExists", "The encryption key file is missing.");
  if (!present) return false;
  std::string key;
  bool longer = false;
  const bool read = ReadKeyFile(key, longer, k_projectKeySize);
  const bool isKeyValid = read && !longer && key.size() == k_projectKeySize;
  VX_REPORT_UNLESS(isKeyValid, "isKeyValid", "The encryption key is invalid.");
  // A file that is too long was reported just above but passes this test; the bytes kept by the
  // bounded read then serve as the key. An unreadable or short file stops here.
  if (!read || key.size() < k_projectKeySize) {
    // Fewer bytes are no key: the volume file stays as it is.
    Platform::WipeSecret(key);
    return false;
  }
  const bool encrypted = impl->EncryptWithCustomKey(key);
  Platform::WipeSecret(key);
  if (!encrypted) return false;
  // Plain while this back end holds it; its closing archives it scrambled.
  RestoreMetadataForOpening(impl, folder, name);
  // Reached only after the encryption succeeded, so a failed attempt does not cause the metadata
  // archive to be rewritten.
  impl->RewriteArchiveOnClosing();
  return true;
}

// Stops after opening the volume file: CreateIndex is not called, so no table is read. A volume
// that cannot be opened is logged, and the caller still receives a handle bound to its paths.
Project OpenProjectForImportingEncrypted(const VF::Path& input) {
  VF::Path folder;
  std::string name;
  bool isImaris = false;
  const auto impl = MakeFreshNativeBackEnd();
  // Whatever names no native or Imaris project may describe a block tree.
  if (!ResolveProjectLocation(input, folder, name, isImaris)) return OpenMouselight(input);
  impl->SetPaths(folder, name);
  if (!impl->OpenVolumeFile(VF::IFile::FILE_READ)) {
    Print(2, "The volume file %s cannot be opened.", impl->GetPathToVxgFile().string().c_str());
  }
  return Project(impl);
}

}  // namespace ProjectIO

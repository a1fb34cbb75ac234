// Requests, signing and unsigning of native projects. Each operation works
// on a fresh back end of its own that no other handle shares, and refuses
// a project that is open anywhere: a rewrite under a reader or writer
// would corrupt what it streams, and a database held open elsewhere could
// not be embedded.
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <string>

#include "misc/base64.h"
#include "misc/logging.h"
#include "platform/edwardskeys.h"
#include "projectfileio/dbaccessor.h"
#include "projectfileio/projecthash.h"
#include "projectfileio/projectimplstandard.h"
#include "projectfileio/projectio.h"
#include "projectfileio/projectio_internal.h"
#include "projectfileio/projectio_signkeys.h"
#include "projectfileio/reportcheck.h"
#include "projectfileio/volumeheaders.h"
#include "vfframework/vfassert.h"
#include "vfframework/vffilesystem/filesystem.h"

namespace ProjectIO {

namespace {

// Any of these bits refuses a new signature in Sign and makes IsProjectSigned answer true, so a
// project encrypted with a custom key counts as signed too.
constexpr std::uint32_t k_signingFlags = IO_SIGNED | IO_SELF_SIGNED | IO_SIGNED_CUSTOM_KEY;
// A signature file is four Base64 fields of at most 88 characters and
// three separators; anything much longer is not one.
constexpr std::size_t k_signatureTextLimit = 4096;

// What a caller's path resolved to. Volume() appends ".vxg" whatever the kind, so it names the
// right file only for a native project; callers test `isImaris` before using it.
struct Location {
  VF::Path folder;
  std::string name;
  bool isImaris = false;
  VF::Path Volume() const { return folder / (name + ".vxg"); }
};

bool Resolve(const VF::Path& project, Location& where) {
  return ResolveProjectLocation(project, where.folder, where.name, where.isImaris);
}

// The version word of the volume file, read from its first header alone;
// false (logged) when the file is missing or shorter than that header.
bool ReadVersionWord(const VF::Path& volume, std::uint32_t& version) {
  // Works on the raw file without a back end, so the flags can be read even when the table is
  // encrypted with a key this process does not have.
  const int fd = ::open(volume.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    Print(2, "The volume file %s cannot be opened.", volume.string().c_str());
    return false;
  }
  unsigned char header[8];
  const ssize_t got = ::pread(fd, header, sizeof header, 0);
  ::close(fd);
  if (got != static_cast<ssize_t>(sizeof header)) {
    Print(2, "The volume file %s is shorter than its first header.", volume.string().c_str());
    return false;
  }
  // The word is stored little-endian in bytes 4 to 7 and assembled by shifts, so the result does
  // not depend on the host's byte order. Bytes 01 02 00 00 give 0x0201, which is 513.
  version = static_cast<std::uint32_t>(header[4]) | static_cast<std::uint32_t>(header[5]) << 8 |
            static_cast<std::uint32_t>(header[6]) << 16 | static_cast<std::uint32_t>(header[7]) << 24;
  return true;
}

// Why the project cannot be rewritten now, or empty.
std::string InUseProblem(const VF::Path& project, const Location& where) {
  // The order decides the wording: WasProjectFileOpened is also true for a database held by this
  // process, so "another program" is right only once this first test has ruled that out.
  if (IsOpenInThisProcess(project, where.folder, where.name)) return "it is open in this program";
  if (WasProjectFileOpened(project)) return "its metadata is open in another program";
  if (VF::FileSystem::IsBeingWritten(where.Volume())) return "its volume file is being written";
  return std::string();
}

// A fresh back end on the volume file, opened and validated without a key.
std::shared_ptr<ProjectImplStandard> OpenFresh(const Location& where, VF::IFile::MODE mode) {
  // Null means the file could not be opened or CreateIndex threw. A non-null result may still have
  // a status other than PS_VALID, so callers test both.
  auto impl = MakeFreshNativeBackEnd();
  impl->SetPaths(where.folder, where.name);
  if (!impl->OpenVolumeFile(mode)) {
    Print(2, "The volume file %s cannot be opened.", where.Volume().string().c_str());
    return nullptr;
  }
  try {
    impl->CreateIndex();
  } catch (const std::exception& error) {
    Print(2, "The volume file %s cannot be read: %s", where.Volume().string().c_str(), error.what());
    return nullptr;
  }
  return impl;
}

// The members stand in the order of the fields in the signature file, and ParseSignatureFile fills
// them by position; reordering them here would mix up the values. The first two repeat what
// GenerateKey put in the request.
struct SignatureFields {
  std::string hash;       // 32 bytes
  std::string requestKey; // 32 bytes
  std::string signature;  // 64 bytes
  std::string projectKey; // 32 bytes
};

// Step 1 of signing: the file opens, holds exactly three ":" and its
// fields decode to the sizes they must have.
bool ParseSignatureFile(const VF::Path& path, SignatureFields& fields) {
  std::string text;
  bool tooLong = false;
  if (!ReadFileBounded(path, k_signatureTextLimit, text, tooLong)) {
    Print(2, "The signature file %s cannot be opened.", path.string().c_str());
    ErrorMessage("No such signature file could be found.");
    return false;
  }
  // Logs the precise reason, shows the user a general message and returns false, so that each
  // check below can return its result directly.
  auto invalid = [&](const char* why) {
    Print(2, "The signature file %s is not a valid signature: %s.", path.string().c_str(), why);
    ErrorMessage("The specified file is not a valid signature.");
    return false;
  };
  // Tested before the separators are counted, because `text` then holds only the beginning of the
  // file.
  if (tooLong) return invalid("it is far longer than a signature");
  if (std::count(text.begin(), text.end(), ':') != 3) return invalid("it does not hold exactly three \":\"");
  std::string parts[4];
  std::size_t start = 0;
  for (int i = 0; i < 4; ++i) {
    // The last field has no separator after it and runs to the end of the text. For "AA:BB:CC:DD"
    // the fields start at 0, 3, 6 and 9 and end at 2, 5, 8 and 11.
    const std::size_t colon = i < 3 ? text.find(':', start) : text.size();
    parts[i] = Base64Decode(text.substr(start, colon - start));
    start = colon + 1;
  }
  // The size of the fourth field is not tested here; Sign compares that field whole with the key
  // it derives, which refuses any other length.
  if (parts[0].size() != 32 || parts[1].size() != 32 || parts[2].size() != 64) {
    return invalid("its first three fields do not decode to 32, 32 and 64 bytes");
  }
  fields = {parts[0], parts[1], parts[2], parts[3]};
  return true;
}

// Goes through the ordinary opening, which restores the metadata database, and calls EmbedPDBs for
// each directory in it. The handle is closed before returning, so Sign can then open its own back
// end.
void EmbedStructures(const VF::Path& project) {
  Project open = OpenProject(project);
  for (const std::string& experiment : open.GetDBAccessor().GetDirectories()) open.EmbedPDBs(experiment);
  open.Close();
}

}  // namespace

bool ReadFileBounded(const VF::Path& path, std::size_t limit, std::string& bytes, bool& longer) {
  longer = false;
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  // The extra byte is how a longer file is noticed. With a limit of 32, a file of 40 bytes fills
  // 33, sets `longer` and is cut to 32, while a file of exactly 32 leaves `longer` false.
  bytes.assign(limit + 1, '\0');
  std::size_t have = 0;
  while (have < bytes.size()) {
    const ssize_t got = ::read(fd, bytes.data() + have, bytes.size() - have);
    // An interrupted read is repeated; a read that returns fewer bytes than asked for simply
    // continues at `have`.
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) break;
    have += static_cast<std::size_t>(got);
  }
  ::close(fd);
  longer = have > limit;
  bytes.resize(std::min(have, limit));
  return true;
}

// Makes the request from the project hash alone: the key pair is derived from that hash, so
// nothing has to be stored, and Sign can recompute both values when the answer arrives.
std::string GenerateKey(const VF::Path& project, const VF::Path& folder) {
  Location where;
  if (!Resolve(project, where) || where.isImaris) {
    VX_REPORT_UNLESS(false, "false", "Project file is invalid");
    return std::string();
  }
  std::uint32_t version = 0;
  if (!ReadVersionWord(where.Volume(), version)) return std::string();
  if ((version & IO_SIGNED_CUSTOM_KEY) != 0) {
    // Without its key the table cannot be read, so there is no hash.
    Print(2, "No request can be made for %s: it is encrypted with a custom key.", where.Volume().string().c_str());
    return std::string();
  }
  const auto impl = OpenFresh(where, VF::IFile::FILE_READ);
  if (!impl || impl->GetStatus() != PS_VALID) {
    // Its hash would be zero or stand for a broken file.
    Print(2, "No request can be made for %s: it did not open as a valid volume.", where.Volume().string().c_str());
    return std::string();
  }
  const std::string hash = impl->GetProjectHashBytes();
  const auto pair = RequestKeyPair(hash);
  if (!pair) {
    Print(2, "No request key can be made for %s.", where.Volume().string().c_str());
    return std::string();
  }
  // Each 32-byte value becomes 44 Base64 characters, so the text is 89 characters long with its
  // separator.
  const std::string text = Base64Encode(hash.data(), 32) + ":" + Base64Encode(pair->publicKey.data(), 32);
  const VF::Path requestFolder = VF::FileSystem::GetAbsolutePath(folder, VF::Location::WorkingDir);
  const VF::Path request = requestFolder / (where.name + "_request.txt");
  // Whole or not at all: a request cut short would be answered wrongly.
  const VF::Path partial = requestFolder / (where.name + "_request.txt.part");
  // O_TRUNC discards what an earlier attempt left under this name, and O_NOFOLLOW makes the
  // opening fail if the name is a symbolic link.
  const int fd = ::open(partial.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0644);
  bool written = fd >= 0 && ::write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
  // The data is flushed before the rename, so the final name does not appear ahead of its
  // contents.
  if (fd >= 0) written = ::fsync(fd) == 0 && written && ::close(fd) == 0;
  // Both names are in the same folder, so the rename replaces an older request in one step.
  written = written && ::rename(partial.c_str(), request.c_str()) == 0;
  if (!written) {
    ::unlink(partial.c_str());
    Print(2, "The request file %s cannot be written.", request.string().c_str());
    return std::string();
  }
  return text;
}

bool Sign(const VF::Path& project, const VF::Path& signatureFile) {
  SignatureFields fields;
  const bool publisher = !signatureFile.empty();
  // An unusable signature file ends the call before the project is even resolved.
  if (publisher && !ParseSignatureFile(signatureFile, fields)) return false;
  Location where;
  if (!Resolve(project, where)) {
    VX_REPORT_UNLESS(false, "false", "Project file is invalid");
    return false;
  }
  if (where.isImaris) {
    ErrorMessage("Imaris projects cannot be signed.");
    return false;
  }
  const std::string volume = where.Volume().string();
  std::uint32_t version = 0;
  if (!ReadVersionWord(where.Volume(), version)) return false;
  // Has to precede EmbedStructures, which opens the project and works on it; an already signed one
  // must not get that far.
  if ((version & k_signingFlags) != 0) {
    ErrorMessage("This project has already been signed.");
    return false;
  }
  if (const std::string problem = InUseProblem(project, where); !problem.empty()) {
    Print(2, "%s is not signed: %s; close it first.", volume.c_str(), problem.c_str());
    ErrorMessage("%s cannot be signed while it is open.", volume.c_str());
    return false;
  }

  // Runs before OpenFresh so that the index and the hash are taken from the project as embedding
  // left it.
  EmbedStructures(project);
  const auto impl = OpenFresh(where, VF::IFile::FILE_READ);
  if (!impl || impl->GetStatus() != PS_VALID) {
    Print(2, "%s is not signed: it did not open as a valid volume.", volume.c_str());
    return false;
  }
  // Tested again on the opened back end, because the first look at the header came before
  // EmbedStructures opened and closed the project.
  if ((impl->GetVersionWord() & k_signingFlags) != 0) {
    ErrorMessage("This project has already been signed.");
    return false;
  }
  if (!publisher) return impl->SelfSign();

  const std::string hash = impl->GetProjectHashBytes();
  // Hash and request key are computed anew from the volume as it is now. If its hash differs from
  // the one in the request, the signature no longer fits and is refused.
  const auto pair = RequestKeyPair(hash);
  if (!pair || fields.hash != hash || fields.requestKey != pair->publicKey) {
    ErrorMessage("The specified signature is not for this project.");
    return false;
  }
  // The signature covers the raw 32-byte hash, not its Base64 text. As `fields.hash` was just
  // found equal to the project's hash, this verifies the signature for this very project.
  if (!Platform::EdVerify(fields.signature, fields.hash, PublisherPublicKey())) {
    ErrorMessage("The specified signature is broken.");
    return false;
  }
  // Opening derives the key from the key block: a field 4 that differs
  // would scramble every block with a key no opening finds.
  std::optional<std::string> key = PublisherProjectKey(pair->expandedKey);
  // A failed derivation leaves `key` empty and counts as a mismatch. The comparison must come
  // before the wipe, which destroys the derived copy.
  const bool keyMatches = key && fields.projectKey == *key;
  if (key) Platform::WipeSecret(*key);
  if (!keyMatches) {
    Print(2, "The signature file %s: its fourth field is not the project key that its key material gives.",
          signatureFile.string().c_str());
    ErrorMessage("The specified signature is broken.");
    return false;
  }
  const bool signedIt = impl->SignWithKeyMaterial(fields.projectKey, pair->expandedKey, fields.signature);
  Platform::WipeSecret(fields.projectKey);
  return signedIt;
}

bool UnSign(const VF::Path& project) {
  Location where;
  if (!Resolve(project, where)) {
    VX_REPORT_UNLESS(false, "false", "Project file is invalid");
    return false;
  }
  if (where.isImaris) {
    VX_REPORT_UNLESS(false, "false", "Cannot unsign imaris files");
    return false;
  }
  std::uint32_t version = 0;
  if (!ReadVersionWord(where.Volume(), version)) return false;
  // Accepts a signed or self-signed volume only while the custom key bit is clear. IO_SELF_SIGNED
  // alone passes, a word with none of the bits fails the first half, and IO_SELF_SIGNED with
  // IO_SIGNED_CUSTOM_KEY fails the second.
  if ((version & (IO_SELF_SIGNED | IO_SIGNED)) == 0 || (version & IO_SIGNED_CUSTOM_KEY) != 0) {
    Print(2, "Unsigning is only supported for Signed and Self-Signed projects");
    return false;
  }
  if (const std::string problem = InUseProblem(project, where); !problem.empty()) {
    Print(2, "%s is not unsigned: %s; close it first.", where.Volume().string().c_str(), problem.c_str());
    return false;
  }
  const auto impl = OpenFresh(where, VF::IFile::FILE_READ);
  if (!impl || impl->GetStatus() != PS_VALID) {
    Print(2, "%s is not unsigned: it did not open as a valid volume.", where.Volume().string().c_str());
    return false;
  }
  return impl->Unsign();
}

// Reads only the header and makes no in-use check, so it also answers for an open project. False
// covers Imaris projects and paths or volumes that cannot be resolved or read, so it does not
// prove that a native project is unsigned.
bool IsProjectSigned(const VF::Path& project) {
  Location where;
  if (!Resolve(project, where)) {
    VX_REPORT_UNLESS(false, "false", "Project file is invalid");
    return false;
  }
  if (where.isImaris) return false;
  std::uint32_t version = 0;
  if (!ReadVersionWord(where.Volume(), version)) return false;
  return (version & k_signingFlags) != 0;
}

}  // namespace ProjectIO

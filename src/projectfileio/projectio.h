#pragma once
// Creating, recognising and opening project folders.
//
// A native project named N is the folder N holding "<N>.vxg" (the volume),
// "<N>.vxm" (the zipped metadata database), "<N>.bak" (the last archive that
// restored successfully) and the mask, mesh and log files. While a project
// is open its metadata lives as a LevelDB database in a folder under the
// product's folder of the user's local application data (see
// MetadataFolderFor); closing the last handle zips it back into "<N>.vxm"
// and deletes the folder.
//
// OpenProject keeps a process-wide registry of the inputs it opened: an
// input opened again while a handle on it is alive shares that back end,
// whatever the spelling of its path (inputs are compared as canonical
// paths, a relative one resolved in the working folder of its opening).
// Projects are opened from one thread at a time.
#include <string>

#include "projectfileio/project.h"
#include "misc/vfexport.h"
#include "vfframework/vffilesystem/vfpath.h"

namespace ProjectIO {

// A new native project "<parent>/<name>" with an empty metadata database and
// its volume file open for appending, ready for Init; in mask mode a single
// mask-mode volume file "<parent>/<name>" and nothing else. An existing
// project of that name is replaced. Refused (reported, an unbound handle
// with status PS_INVALID returned, nothing on disk touched) when the name is
// not a single plain file name, when the folder or file in the way is not a
// project (an empty folder counts as one), and when that project is open in
// this or another process.
VOXMIRA_API Project CreateProject(const VF::Path& parent, const std::string& name, bool maskMode = false);

// Why `name` cannot name a native project in `parent`, or empty when it can:
// it must be a single plain file name ("", ".", ".." and names holding a
// separator are refused), and every file name made from it (the volume,
// archive, backup, mask and mesh files beside it, the database folder in
// LocalAppData) must fit the longest name, in bytes, that the file system
// there takes. Nothing on disk is touched; CreateProject refuses the same
// names.
VOXMIRA_API std::string ProjectNameProblem(const VF::Path& parent, const std::string& name);

// What RemoveProjectFolder did.
enum class ProjectFolderRemoval {
  Removed,
  NothingThere,
  // The name is not a plain project name, or what is there is no native
  // project folder (one holding "<name>.vxg", or empty): nothing removed.
  NotAProject,
  // The project is open in this or another process, or the file system
  // refused: nothing or not everything removed.
  Failed,
};

// What stands at "<parent>/<name>" for a creation that would replace it,
// told without touching anything. NotAProject and Open come with `reason`.
enum class ProjectFolderInTheWay {
  Nothing,
  // A native project folder of that name (one holding "<name>.vxg", or
  // empty) that no process has open.
  Project,
  // That project, open in this or another process.
  Open,
  // The name is not a plain project name, or what is there is no native
  // project folder.
  NotAProject,
};
ProjectFolderInTheWay InspectProjectFolder(const VF::Path &parent,
                                           const std::string &name,
                                           std::string *reason);

// Removes the native project folder "<parent>/<name>" with all its contents,
// and nothing else: `reason` (when given) says why not.
VOXMIRA_API ProjectFolderRemoval RemoveProjectFolder(const VF::Path& parent, const std::string& name,
                                                     std::string* reason);

// Opens the project that `input` names (its folder or its volume file) and
// restores its metadata database. Always returns a handle; the caller checks
// GetStatus(). Throws only the serialisation error of a volume file shorter
// than its first header.
VOXMIRA_API Project OpenProject(const VF::Path& input);

// Opens the MouseLight block tree that the dataset description file
// `descriptionFile` describes (OpenProject hands it every path that names no
// native or Imaris project); a tree open already under any spelling of its
// description shares that back end. Always returns a handle; PS_INVALID,
// with the reason logged and nothing on disk touched, when the file is no
// such description, the tree's root block cannot be read, or the database
// beside the tree is open through another description of the same name or
// in another process.
VOXMIRA_API Project OpenMouselight(const VF::Path& descriptionFile);

// Whether `input` names an existing native or Imaris project; `isImaris`,
// when given, receives the kind that the name resolved to.
VOXMIRA_API bool IsAProjectFile(const VF::Path& input, bool* isImaris = nullptr);

// Whether the project's metadata database is open, in this process or in
// another one. Never disturbs the lock of a database that this process
// holds.
VOXMIRA_API bool WasProjectFileOpened(const VF::Path& input);

// Splits `input` into the project folder (absolute) and the project name:
// a path ending in ".vxg" or ".ims" (which need not exist) names its file;
// an existing folder names the volume named after it, else its only ".vxg",
// else its only ".ims". Extensions are compared exactly.
VOXMIRA_API bool ResolveProjectLocation(const VF::Path& input, VF::Path& folder, std::string& name,
                                        bool& isImaris);

// The live metadata database folder of the project "<projectFolder>/<name>"
// (an absolute folder), under the product's folder in LocalAppData:
//   ".<name>_meta"          unless that folder is held by another project,
//   ".<name>_<hash>_meta"   otherwise, <hash> being 16 lowercase hex digits
//                           of XXH64 of the canonical project folder.
// A folder ".<name>_<hash>_meta" that exists (left by a session that ended
// without closing) is always the project's own. ".<name>_meta" belongs to
// the project folder named in its owner file; one without an owner file is
// taken as the project's own, as every project used it before the hashed
// name existed. The answer depends on what is on disk: ask again after a
// database folder was created or deleted.
VOXMIRA_API VF::Path MetadataFolderFor(const VF::Path& projectFolder, const std::string& name);

// Signing (projectio_sign.cpp). A project is signed by a publisher (with
// the signature file answering its request file), self-signed, or
// encrypted with a custom key; every operation refuses, touching nothing,
// a project that is open in this or another process.
//
// The request text "<hash>:<request public key>" (Base64 each), also
// written to "<folder>/<name>_request.txt"; empty on failure.
VOXMIRA_API std::string GenerateKey(const VF::Path& project, const VF::Path& folder);
// Self-signs without a signature file (an empty path).
VOXMIRA_API bool Sign(const VF::Path& project, const VF::Path& signatureFile = VF::Path());
VOXMIRA_API bool UnSign(const VF::Path& project);
VOXMIRA_API bool IsProjectSigned(const VF::Path& project);

// Encryption (projectio_encrypt.cpp) with the key file "encryptionKey.txt"
// of the program-data folder.
VOXMIRA_API bool IsCustomKeyFileValid();
VOXMIRA_API bool SignWithCustomKey(const VF::Path& project);
// The plain opening with the project key: its first 32 bytes.
VOXMIRA_API Project OpenProjectWithKey(const VF::Path& input, const std::string& key);
// A handle on the volume file of an encrypted project, nothing read or
// verified (status PS_INVALID).
VOXMIRA_API Project OpenProjectForImportingEncrypted(const VF::Path& input);

}  // namespace ProjectIO

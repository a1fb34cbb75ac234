#pragma once
// What the supplemental library's source files share: names, the checks of
// entry paths, the refusal line and the folder walk.
#include <functional>
#include <string>
#include <vector>

#include "datalibraries/supplementallibrary.h"
#include "vfframework/vffilesystem/filesystem.h"

namespace SupplementalInternal {

inline const char* const k_sourceName = "datalibraries\\supplementallibrary";
inline const char* const k_indexName = "supplementalLibrary.json";
inline const char* const k_folderName = "supplemental";
inline const char* const k_archiveIndexName = "indices.json";
inline const char* const k_archiveExtension = ".vxSlides";

constexpr VF::Location::Type k_programData = VF::Location::ProgramData;
// The path as given: sources of imports and destinations of exports.
constexpr VF::Location::Type k_asGiven = VF::Location::WorkingDir;

void Trailer(int line);
// "The supplemental library does not <operation> <subject>: <reason>",
// logged as an error with the trailer.
void Refuse(int line, const char* operation, const VF::Path& subject, const std::string& reason);
// The same text as a warning.
void Warn(int line, const std::string& text);

inline VF::Path LibraryFolder() { return VF::Path(k_folderName); }
VF::Path Absolute(const VF::Path& entryPath);
// Something inside the library folder, never the folder itself.
bool IsEntryPath(const VF::Path& path);
bool ExistsOnDisk(const VF::Path& entryPath);

// The names directly in a folder (an entry path) as the disk lists them;
// none for a missing folder.
std::vector<std::string> ListNames(const VF::Path& folder);
int CountEntries(const VF::Path& folder);

bool Contains(const PathList& list, const VF::Path& path);
// Removes every occurrence; whether there was one.
bool EraseAll(PathList& list, const VF::Path& path);

// Visits every entry below `folder` (an entry path) with whether it is a
// folder and its position in its folder's listing, each folder's sub-tree
// right after it. A folder already open on the way down (a link back up
// the tree) is not entered again, so the walk ends.
void WalkFolder(const VF::Path& folder, const std::function<void(const VF::Path&, bool, int)>& visit);

// The device and inode of a folder, so that a walk can tell a folder it is
// already inside; false when it cannot be looked at.
struct FolderIdentity {
  unsigned long long device = 0;
  unsigned long long inode = 0;
  bool operator==(const FolderIdentity&) const = default;
};
bool IdentityOf(const VF::Path& folder, FolderIdentity& identity);

}  // namespace SupplementalInternal

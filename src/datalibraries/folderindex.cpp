/*
 * Turns the text of an index file into path and place pairs in one pass over the array.
 * LibraryJson::Parse reports syntax errors, and a MemberReader then carries the first fault of
 * shape or folder, which also ends the loop.
 */
#include "datalibraries/folderindex.h"

#include <json/value.h>

#include <algorithm>

#include "datalibraries/libraryjson.h"
#include "datalibraries/librarypaths.h"

namespace FolderIndex {

// Records are appended to `entries` as they are read, so after a false return it can still hold
// those before the fault.
bool Parse(const std::string& text, const std::string& folder, std::vector<std::pair<VF::Path, int>>& entries,
           std::string& problem) {
  Json::Value root;
  if (!LibraryJson::Parse(text, root, problem)) return false;
  if (root.isNull() || (root.isObject() && root.empty())) return true;
  if (!root.isArray()) {
    problem = "the root: not an array";
    return false;
  }
  const std::string inside = "a path inside the library folder \"" + folder + "\"";
  LibraryJson::MemberReader reader;
  for (Json::ArrayIndex position = 0; position < root.size() && reader.Ok(); ++position) {
    const Json::Value& element = root[position];
    reader.Enter(std::to_string(position));
    if (!element.isObject()) {
      reader.FailHere("an object");
    } else {
      int index = 0;
      std::string pathText;
      reader.ReadInt(element, "index", index);
      if (reader.ReadString(element, "path", pathText)) {
        std::replace(pathText.begin(), pathText.end(), '\\', '/');
        const VF::Path path(pathText);
        if (LibraryPaths::IsInsideLibraryFolder(path, folder, true)) {
          entries.emplace_back(path, index);
        } else {
          reader.Fail("path", inside.c_str());
        }
      } else if (reader.Ok()) {
        // ReadString is also false for a path that is no string, but then it has set the problem
        // itself; an Ok reader here means the member is absent. A missing "index", by contrast,
        // passes as 0.
        reader.Fail("path", "present");
      }
    }
    reader.Leave();
  }
  problem = reader.Problem();
  return reader.Ok();
}

}  // namespace FolderIndex

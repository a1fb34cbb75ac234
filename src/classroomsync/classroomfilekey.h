#pragma once
// The backend names each classroom file by a key, folder + "/" + file name
// (the folder may be empty). The key decides the local file it is compared
// against and the name it gets in the shared "mandatory" folder.
#include <string>

struct ClassroomFileKey {
  enum Kind { PRESENTATION, PROJECT_VOLUME, PROJECT_PART, OTHER };

  std::string key;
  // Everything before the last "/" (empty when there is none).
  std::string folder;
  std::string fileName;
  // The file name without its extension.
  std::string stem;
  // From the last "." of the file name, with the dot; empty without one.
  std::string extension;

  static ClassroomFileKey Split(const std::string& key);

  // Extensions are compared exactly, letter case included: ".vxp" is a
  // presentation, ".vxg" a project's volume file, ".vxm", ".vxk" and
  // ".meshz" its metadata, mask and mesh files; anything else is OTHER.
  Kind GetKind() const;
  // "folder;file name", the entry of the download list.
  std::string ListEntry() const { return folder + ";" + fileName; }
  // Why the file name cannot name a file of the "mandatory" folder (empty,
  // "." or "..", a "\", a zero byte or another control character, longer
  // than a file name may be); empty when it can.
  std::string RefusalReason() const;
};

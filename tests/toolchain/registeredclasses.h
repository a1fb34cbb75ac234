#pragma once
// The class list the registry's tests read (scripts/registered_classes.txt,
// typed from the class table), and the family a class's name puts it in.
#include <fstream>
#include <string>
#include <vector>

namespace RegisteredClassList {

// The 85 class names, in registration order.
inline std::vector<std::string> Names() {
  std::ifstream file(VOXMIRA_REGISTERED_CLASSES);
  std::vector<std::string> names;
  for (std::string line; std::getline(file, line);)
    if (!line.empty()) names.push_back(line);
  return names;
}

inline bool EndsWith(const std::string& text, const std::string& end) {
  return text.size() >= end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
}

// Every scene class is one family, every menu handler another, every other
// class one of its own.
inline std::string FamilyOf(const std::string& name) {
  if (EndsWith(name, "ToolScene") || name == "CoordinateReaderScene") return "scene";
  if (EndsWith(name, "ToolMenuHandler")) return "menu handler";
  return name;
}

inline std::vector<std::string> Handlers() {
  std::vector<std::string> handlers;
  for (const std::string& name : Names())
    if (FamilyOf(name) == "menu handler") handlers.push_back(name);
  return handlers;
}

}  // namespace RegisteredClassList

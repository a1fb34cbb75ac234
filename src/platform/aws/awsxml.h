#pragma once
// Reading the services' XML answers by local names: the answers put their
// elements in a namespace of the service, which a reader ignores.
#include <pugixml.hpp>

#include <cstring>
#include <string>

namespace Aws {
namespace Xml {

inline bool HasLocalName(const pugi::xml_node& node, const char* name) {
  const char* full = node.name();
  const char* colon = std::strrchr(full, ':');
  return std::strcmp(colon ? colon + 1 : full, name) == 0;
}

// The first child of that local name, or an empty node.
inline pugi::xml_node Child(const pugi::xml_node& node, const char* name) {
  for (pugi::xml_node child : node.children())
    if (HasLocalName(child, name)) return child;
  return pugi::xml_node();
}

inline std::string Text(const pugi::xml_node& node, const char* name) { return Child(node, name).text().as_string(); }

}  // namespace Xml
}  // namespace Aws

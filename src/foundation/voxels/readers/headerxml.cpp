/*
 * Searches parsed XML depth-first by element name and turns attribute text into numbers through a
 * stream fixed to the classic locale.
 */
#include "foundation/voxels/readers/headerxml.h"

#include <cstring>
#include <locale>
#include <sstream>

namespace HeaderXml {

pugi::xml_node FirstElement(const pugi::xml_node& node, const char* name) {
  return node.find_node(
      [name](const pugi::xml_node& n) { return n.type() == pugi::node_element && std::strcmp(n.name(), name) == 0; });
}

double Number(const char* text) {
  std::istringstream stream(text == nullptr ? "" : text);
  stream.imbue(std::locale::classic());
  double value = 0.0;
  stream >> value;
  // Trailing text is ignored: "0.5 um" gives 0.5.
  return stream.fail() ? 0.0 : value;
}

}  // namespace HeaderXml

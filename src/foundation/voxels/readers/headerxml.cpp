#include "foundation/voxels/readers/headerxml.h"

#include <cerrno>
#include <cstdlib>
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
  return stream.fail() ? 0.0 : value;
}

bool WholeNumber(const char* text, long long& value) {
  if (text == nullptr) return false;
  const char* digits = text[0] == '-' ? text + 1 : text;
  if (*digits == '\0') return false;
  for (const char* c = digits; *c != '\0'; ++c) {
    if (*c < '0' || *c > '9') return false;
  }
  errno = 0;
  char* end = nullptr;
  const long long parsed = std::strtoll(text, &end, 10);
  if (errno == ERANGE || end == text || *end != '\0') return false;
  value = parsed;
  return true;
}

}  // namespace HeaderXml

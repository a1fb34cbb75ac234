#pragma once
// Small lookups in the XML headers of microscope files, read with pugixml.
#include <pugixml.hpp>

namespace HeaderXml {

// The first element of that name in document order below `node`; a null
// node when there is none.
pugi::xml_node FirstElement(const pugi::xml_node& node, const char* name);

// The whole text as a number ("2.0e-7", "0.5", "+3e-3") the same way under
// every process locale; 0 for a text that is no number.
double Number(const char* text);

}  // namespace HeaderXml

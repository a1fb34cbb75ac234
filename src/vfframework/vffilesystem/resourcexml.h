#pragma once
// An XML resource of the engine ("Materials.xml", "fonts/fonts.xml"), read
// through the virtual file system from the resource location.
namespace pugi {
class xml_document;
}

namespace VF {

enum class ResourceXml { Loaded, Missing, Unparsable };

// Parses the resource into `document`. Anything but Loaded comes with one
// line naming the file and the reason logged at error level ("Missing file:
// <name>", or the parser's description and byte offset); a document that
// did not parse may hold a part of the file and must not be used.
ResourceXml LoadResourceXml(const char* name, pugi::xml_document& document);

}  // namespace VF

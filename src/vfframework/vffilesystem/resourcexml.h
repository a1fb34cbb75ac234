#pragma once
// An XML resource of the engine ("Materials.xml", "fonts/fonts.xml"), read
// through the virtual file system from the resource location.
namespace pugi {
class xml_document;
}

namespace VF {

// Parses the resource into `document`. False, with one line naming the file
// and the reason logged at error level ("Missing file: <name>", or the
// parser's description and byte offset), when there is nothing to use.
bool LoadResourceXml(const char* name, pugi::xml_document& document);

}  // namespace VF

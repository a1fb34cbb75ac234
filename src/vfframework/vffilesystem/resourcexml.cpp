/*
 * Reads an XML resource whole into memory and parses it from there, telling a file that does not
 * open apart from one that does not parse.
 */
#include "vfframework/vffilesystem/resourcexml.h"

#include <string>

#include <pugixml.hpp>

#include "misc/logging.h"
#include "vfframework/vffilesystem/filesystem.h"

namespace VF {

ResourceXml LoadResourceXml(const char* name, pugi::xml_document& document) {
  const FileHandle file = FileSystem::OpenFile(name, IFile::FILE_READ, Location::Resources);
  if (!file.Valid()) {
    Print(2, "Missing file: %s", name);
    PrintFunc("File:%s\nline:%d\n", __FILE__, __LINE__);
    return ResourceXml::Missing;
  }
  const std::string text = file.ReadAll();
  // load_buffer parses a copy of its own, so `text` may go out of scope while `document` lives on.
  const pugi::xml_parse_result parsed =
      document.load_buffer(text.data(), text.size(), pugi::parse_default, pugi::encoding_auto);
  if (!parsed) {
    Print(2, "%s does not parse: %s at byte %td", name, parsed.description(), parsed.offset);
    PrintFunc("File:%s\nline:%d\n", __FILE__, __LINE__);
    return ResourceXml::Unparsable;
  }
  return ResourceXml::Loaded;
}

}  // namespace VF

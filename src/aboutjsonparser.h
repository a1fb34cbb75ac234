#pragma once
// The About page's list of the open-source components of the engine, read
// from the resource "licenses.json":
//   { "version": "...", "revisionDate": "...",
//     "VoxmiraLibs": [ { "name": "...", "license": "...", "website": "..." }, ... ] }
// The application owns one parser and reads the file at start-up; the host
// reads the entries through it.
#include <string>
#include <vector>

#include "misc/vfexport.h"

class VOXMIRA_API AboutJSONParser {
 public:
  struct AboutLicenseEntry {
    std::string name;
    std::string license;
    std::string website;
  };
  using AboutLicenseList = std::vector<AboutLicenseEntry>;

  // The whole file as a value for the host; the parser itself keeps only
  // the list.
  struct LicenseJson {
    std::string version;
    std::string revisionDate;
    AboutLicenseList VoxmiraLibs;
    bool isValid = false;
  };

  // Empties the list and fills it from "licenses.json", in file order. A
  // missing or unreadable file or text that is not JSON leaves the list
  // empty after a warning; nothing is thrown. Entries that are not objects,
  // or whose members are neither strings nor null, are skipped with a
  // warning; a missing or null member reads as "".
  void ParseAboutInfo();

  // The first entry with exactly this name; three empty strings when none.
  AboutLicenseEntry GetLicenseEntry(std::string name) const;
  AboutLicenseList GetLicenseList() const;

 private:
  AboutLicenseList m_licenses;
};

using AboutLicenseList = AboutJSONParser::AboutLicenseList;

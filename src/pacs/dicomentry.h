#pragma once
// One study as an archive described it, or the template of a search.
// `studyID` holds the Study Instance UID (0020,000D): the unique key a
// retrieve asks for, not the user-facing Study ID (0020,0010). Several values
// of one attribute are joined by backslashes ("CT\MR").
#include <string>

struct DicomEntry {
  std::string name;              // Patient's Name
  std::string id;                // Patient ID
  std::string studyDate;         // Study Date
  std::string studyID;           // Study Instance UID
  std::string studyDescription;  // Study Description
  std::string modality;          // Modalities in Study

  bool operator==(const DicomEntry&) const = default;
};

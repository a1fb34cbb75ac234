#pragma once
// The label texts defined in an experiment ("labels::" + time stamp +
// text, the text as its value), as the label manager and the project store
// both make and read them.
//
// A definition's key starts with its time stamp, so the store's key order is
// the order of definition, to the second. Two texts stamped in one second
// would come back in byte order instead, so a new definition takes the
// second after the latest stamped one when the clock is not past it.
#include <cstddef>
#include <ctime>
#include <string>
#include <utility>
#include <vector>

#include "misc/vfexport.h"

namespace ProjectIO {
class DBAccessor;
}

namespace LabelDefinitions {

inline constexpr const char* k_family = "labels";  // keys "labels::<stamp><text>"

// "%Y-%m-%dT%TZ" of a UTC time (20 characters for the years 1000 to 9999).
VOXMIRA_API std::string Stamp(std::time_t time);
// The time of a 20-character stamp; false for any other text.
VOXMIRA_API bool StampTime(const std::string& stamp, std::time_t& time);

// Hands out the stamps of new definitions of the current experiment, each a
// second after the one before when the clock has not moved past it.
class VOXMIRA_API Stamper {
 public:
  explicit Stamper(const ProjectIO::DBAccessor& database);
  std::string Next();

 private:
  std::time_t m_latest = 0;  // the latest stamp handed out or stored
  bool m_any = false;
};

// The definitions of the current experiment in key order, (full key, text).
// A damaged record is skipped with one line naming its key, and counted in
// `damaged` when given.
VOXMIRA_API std::vector<std::pair<std::string, std::string>> Read(const ProjectIO::DBAccessor& database,
                                                                  std::size_t* damaged = nullptr);

// The longest text whose definition and placed-label keys both fit the
// store in the current experiment, wherever the label is placed.
VOXMIRA_API std::size_t LongestText(const ProjectIO::DBAccessor& database);
// Whether `text` can be defined; otherwise one line saying what refused it
// (`source`: the file or operation), its length and the limit.
VOXMIRA_API bool Fits(const ProjectIO::DBAccessor& database, const std::string& text, const std::string& source);
// Stores `text` as a definition under "labels::" + `keyTail`: the label
// files' definitions end their keys with the text after the stamp, the
// store's own with the stamp alone.
VOXMIRA_API bool Store(ProjectIO::DBAccessor& database, const std::string& keyTail, const std::string& text);

}  // namespace LabelDefinitions

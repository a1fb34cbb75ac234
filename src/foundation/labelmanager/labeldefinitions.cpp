/*
 * Turns times into fixed-width UTC stamps and back, and uses them to key label texts so that key
 * order follows time order. A Stamper scans the stored keys once, when made, and from then on
 * counts only the stamps it hands out itself. Read takes the text from a record's value, not its
 * key. Store does not check the length limit, which callers test with Fits.
 */
#include "foundation/labelmanager/labeldefinitions.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "foundation/annotationrecords/annotationrecords.h"
#include "misc/logging.h"
#include "projectfileio/dbaccessor.h"
#include "projectfileio/dbiterator.h"
#include "projectfileio/metarecords.h"

namespace LabelDefinitions {

namespace {

constexpr std::size_t k_stampLength = 20;
// The longest a placed label's key adds to its text: four "%f" numbers of
// -3.4e38 (47 characters each), "_", "_" and "_scale:".
constexpr std::size_t k_longestInstanceTail = 4 * 47 + 2 + 7;
constexpr std::size_t k_instancePrefixLength = sizeof("labelInstancesScaled::") - 1;
constexpr std::size_t k_definitionPrefixLength = sizeof("labels::") - 1 + k_stampLength;

}  // namespace

std::string Stamp(std::time_t time) {
  std::tm utc{};
  gmtime_r(&time, &utc);
  char text[64];
  const std::size_t length = std::strftime(text, sizeof(text), "%Y-%m-%dT%TZ", &utc);
  return std::string(text, length);
}

bool StampTime(const std::string& stamp, std::time_t& time) {
  std::tm utc{};
  char zone = 0;
  // The size test is needed because sscanf ignores anything after the zone letter. On failure the
  // caller's time is left unchanged.
  if (stamp.size() != k_stampLength ||
      std::sscanf(stamp.c_str(), "%4d-%2d-%2dT%2d:%2d:%2d%c", &utc.tm_year, &utc.tm_mon, &utc.tm_mday, &utc.tm_hour,
                  &utc.tm_min, &utc.tm_sec, &zone) != 7 ||
      zone != 'Z') {
    return false;
  }
  // tm counts years from 1900 and months from 0, so 2024-03 becomes 124 and 2.
  utc.tm_year -= 1900;
  utc.tm_mon -= 1;
  time = timegm(&utc);
  return true;
}

Stamper::Stamper(const ProjectIO::DBAccessor& database) {
  std::string prefix;
  if (!AnnotationRecords::FamilyPrefix(database, k_family, prefix)) return;
  for (ProjectIO::DBIterator it(database, prefix); it.IsValid(); it.Next()) {
    std::time_t stamped = 0;
    // A key whose tail does not start with a stamp has no say in the latest time.
    if (!StampTime(it.GetKey().substr(prefix.size(), k_stampLength), stamped)) continue;
    if (!m_any || stamped > m_latest) m_latest = stamped;
    m_any = true;
  }
}

std::string Stamper::Next() {
  std::time_t time = std::time(nullptr);
  // With a latest stamp of 12:00:05 and a clock at 12:00:03, this gives 12:00:06, then 12:00:07.
  if (m_any && time <= m_latest) time = m_latest + 1;
  m_latest = time;
  m_any = true;
  return Stamp(time);
}

std::vector<std::pair<std::string, std::string>> Read(const ProjectIO::DBAccessor& database, std::size_t* damaged) {
  std::vector<std::pair<std::string, std::string>> definitions;
  const std::vector<std::string> damagedKeys = AnnotationRecords::ForEachInFamily<std::string>(
      database, k_family, [&definitions](std::string&& text, const ProjectIO::DBIterator& it) {
        definitions.emplace_back(it.GetKey(), std::move(text));
      });
  // LabelManager deletes no placed records while this count is above zero.
  if (damaged != nullptr) *damaged = damagedKeys.size();
  return definitions;
}

std::size_t LongestText(const ProjectIO::DBAccessor& database) {
  const std::size_t experiment = database.GetExperimentName().size() + 2;
  // The placed-label key is the longer, 22 + 197 = 219 bytes against 28, so a 10-byte experiment
  // name leaves the maximum less 231.
  const std::size_t fixed = experiment + std::max(k_definitionPrefixLength, k_instancePrefixLength + k_longestInstanceTail);
  return fixed < AnnotationRecords::k_maxKeyLength ? AnnotationRecords::k_maxKeyLength - fixed : 0;
}

bool Fits(const ProjectIO::DBAccessor& database, const std::string& text, const std::string& source) {
  const std::size_t longest = LongestText(database);
  if (text.size() <= longest) return true;
  Print(2, "%s: the label \"%.40s...\" is %zu bytes long; labels of the experiment \"%s\" can be at most %zu bytes, "
           "so it is not defined.",
        source.c_str(), text.c_str(), text.size(), database.GetExperimentName().c_str(), longest);
  return false;
}

bool Store(ProjectIO::DBAccessor& database, const std::string& keyTail, const std::string& text) {
  std::string key;
  if (!AnnotationRecords::ExperimentKey(database, std::string(k_family) + "::" + keyTail, key)) return false;
  return ProjectIO::StoreRecord(database, key, text);
}

}  // namespace LabelDefinitions

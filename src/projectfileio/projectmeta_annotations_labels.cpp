// Text labels of an experiment, as the project makes, lists and deletes
// them without a scene.
#include <cstdio>
#include <ctime>
#include <exception>
#include <utility>
#include <string>
#include <vector>

#include "misc/logging.h"
#include "projectfileio/metarecords.h"
#include "projectfileio/projectmeta.h"

namespace {

const char* const k_labelPrefix = "labels::";
constexpr std::size_t k_stampLength = 20;

// "%Y-%m-%dT%TZ" of a UTC time: 20 characters for the years 1000 to 9999.
std::string Stamp(std::time_t time) {
  std::tm utc{};
  gmtime_r(&time, &utc);
  char text[64];
  const std::size_t length = std::strftime(text, sizeof(text), "%Y-%m-%dT%TZ", &utc);
  return std::string(text, length);
}

// The time of a 20-character stamp; false for any other text.
bool StampTime(const std::string& stamp, std::time_t& time) {
  std::tm utc{};
  char zone = 0;
  if (stamp.size() != k_stampLength ||
      std::sscanf(stamp.c_str(), "%4d-%2d-%2dT%2d:%2d:%2d%c", &utc.tm_year, &utc.tm_mon, &utc.tm_mday, &utc.tm_hour,
                  &utc.tm_min, &utc.tm_sec, &zone) != 7 ||
      zone != 'Z') {
    return false;
  }
  utc.tm_year -= 1900;
  utc.tm_mon -= 1;
  time = timegm(&utc);
  return true;
}

}  // namespace

bool ProjectMeta::CreateLabel(const std::string& experiment, const std::string& text) {
  if (!SelectExperiment(experiment)) return false;
  DeleteLabel(experiment, text);
  // A stamp is a label's key: a second that has a label already would
  // replace it. A new label takes the second after the latest stamped one
  // when that is not in the past, so labels keep the order they were made
  // in.
  std::time_t time = std::time(nullptr);
  const std::string prefix = m_dbAccessor.ComposeKey(k_labelPrefix);
  for (ProjectIO::DBIterator it(m_dbAccessor, prefix); it.IsValid(); it.Next()) {
    std::time_t stamped = 0;
    if (StampTime(it.GetKey().substr(prefix.size()), stamped) && stamped >= time) time = stamped + 1;
  }
  return ProjectIO::StoreRecord(m_dbAccessor, prefix + Stamp(time), text);
}

std::vector<std::string> ProjectMeta::GetLabels(const std::string& experiment) {
  if (!SelectExperiment(experiment)) return {};
  std::vector<std::string> labels;
  for (ProjectIO::DBIterator it(m_dbAccessor, m_dbAccessor.ComposeKey(k_labelPrefix)); it.IsValid(); it.Next()) {
    if (it.IsValueEmpty()) continue;
    std::string text;
    try {
      VFSerialisation::Read(it.GetValueStream(), text);
    } catch (const std::exception& error) {
      Print(1, "The label record \"%s\" cannot be read (%s); it is not listed.", it.GetKey().c_str(), error.what());
      continue;
    }
    labels.push_back(std::move(text));
  }
  return labels;
}

bool ProjectMeta::DeleteLabel(const std::string& experiment, const std::string& text) {
  if (!SelectExperiment(experiment)) return false;
  // A key form that this engine does not write, kept for projects that
  // hold it.
  const std::string blankForm = std::string(k_labelPrefix) + " " + text;
  if (!ProjectIO::ReadRecordOr(m_dbAccessor, m_dbAccessor.ComposeKey(blankForm), std::string()).empty()) {
    return m_dbAccessor.Delete(blankForm);
  }
  const std::string experimentPrefix = m_dbAccessor.ComposeKey("");
  for (ProjectIO::DBIterator it(m_dbAccessor, m_dbAccessor.ComposeKey(k_labelPrefix)); it.IsValid(); it.Next()) {
    if (it.IsValueEmpty()) continue;
    std::string value;
    try {
      VFSerialisation::Read(it.GetValueStream(), value);
    } catch (const std::exception&) {
      continue;
    }
    if (value != text) continue;
    // The record found is the one deleted, whatever the form of its key.
    return m_dbAccessor.Delete(it.GetKey().substr(experimentPrefix.size()));
  }
  return false;
}

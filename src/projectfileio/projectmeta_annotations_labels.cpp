// Text labels of an experiment, as the project makes, lists and deletes
// them without a scene.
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

// "%Y-%m-%dT%TZ" of a UTC time: 20 characters for the years 1000 to 9999.
std::string Stamp(std::time_t time) {
  std::tm utc{};
  gmtime_r(&time, &utc);
  char text[64];
  const std::size_t length = std::strftime(text, sizeof(text), "%Y-%m-%dT%TZ", &utc);
  return std::string(text, length);
}

}  // namespace

bool ProjectMeta::CreateLabel(const std::string& experiment, const std::string& text) {
  if (!SelectExperiment(experiment)) return false;
  DeleteLabel(experiment, text);
  // A stamp is a label's key: a second that has a label already would
  // replace it, so the label takes the next free second.
  std::time_t time = std::time(nullptr);
  std::string key = m_dbAccessor.ComposeKey(k_labelPrefix + Stamp(time));
  std::string existing;
  while (m_dbAccessor.GetRaw(key, existing)) key = m_dbAccessor.ComposeKey(k_labelPrefix + Stamp(++time));
  return ProjectIO::StoreRecord(m_dbAccessor, key, text);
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

// Text labels of an experiment, as the project makes, lists and deletes
// them without a scene.
#include <exception>
#include <utility>
#include <string>
#include <vector>

#include "foundation/labelmanager/labeldefinitions.h"
#include "misc/logging.h"
#include "projectfileio/metarecords.h"
#include "projectfileio/projectmeta.h"

namespace {
const char* const k_labelPrefix = "labels::";
}  // namespace

bool ProjectMeta::CreateLabel(const std::string& experiment, const std::string& text) {
  if (!SelectExperiment(experiment)) return false;
  // Its placed labels' keys would be cut short by the store, and two of
  // them could then share one record.
  if (!LabelDefinitions::Fits(m_dbAccessor, text, "CreateLabel")) return false;
  DeleteLabel(experiment, text);
  // A stamp is a label's key: labels keep the order they were made in.
  return LabelDefinitions::Store(m_dbAccessor, LabelDefinitions::Stamper(m_dbAccessor).Next(), text);
}

std::vector<std::string> ProjectMeta::GetLabels(const std::string& experiment) {
  if (!SelectExperiment(experiment)) return {};
  std::vector<std::string> labels;
  for (auto& [key, text] : LabelDefinitions::Read(m_dbAccessor)) labels.push_back(std::move(text));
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
    return m_dbAccessor.DeleteRaw(it.GetKey());
  }
  return false;
}

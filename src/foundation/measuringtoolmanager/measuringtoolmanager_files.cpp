// The measurement files: recorded and answered as annotationfilecalls.h
// describes until they are read and written.
#include "foundation/measuringtoolmanager/measuringtoolmanager.h"

bool MeasuringToolManager::DumpJSON(const VF::Path& path, const ProjectIO::CoordinateFrame& frame) {
  return m_database.AnswerFile("MeasuringToolManager::DumpJSON", path, frame);
}

bool MeasuringToolManager::DumpCSV(const VF::Path& path, const ProjectIO::CoordinateFrame& frame) {
  return m_database.AnswerFile("MeasuringToolManager::DumpCSV", path, frame);
}

bool MeasuringToolManager::IngestJSON(const VF::Path& path, const ProjectIO::CoordinateFrame& frame) {
  return m_database.AnswerFile("MeasuringToolManager::IngestJSON", path, frame);
}

bool MeasuringToolManager::IngestCSV(const VF::Path& path, const ProjectIO::CoordinateFrame& frame) {
  return m_database.AnswerFile("MeasuringToolManager::IngestCSV", path, frame);
}

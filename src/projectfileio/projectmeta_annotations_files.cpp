// Annotation files of an experiment: each import or export selects the
// experiment, makes the family's manager over the project's database for
// the one call, and answers the manager's result.
#include <exception>
#include <string>
#include <vector>

#include "foundation/countingpointmanager/countingpointmanager.h"
#include "foundation/labelmanager/labelmanager.h"
#include "foundation/measuringtoolmanager/measuringtoolmanager.h"
#include "foundation/oniontrackingmanager/oniontrackingmanager.h"
#include "foundation/pointtracemanager/pointtracemanager.h"
#include "foundation/swcmanager/swcgraph.h"
#include "foundation/swcmanager/swcmanager.h"
#include "misc/logging.h"
#include "projectfileio/projectmeta.h"

namespace {

// Runs `operation` on a new manager that shares `database`; a manager that
// throws is reported on one line and answers false, so nothing reaches the
// host.
template <typename Manager, typename Operation>
bool WithManager(const ProjectIO::DBAccessor& database, const char* name, const std::string& file,
                 Operation&& operation) {
  // The try block covers making the manager and giving it the database as well as the operation,
  // so a throw from any of the three ends in the handlers below. The manager lives for this one
  // call, so no state of it carries over to the next import or export.
  try {
    Manager manager;
    // The manager is made without a database, so this has to come before the operation, which
    // reads or writes through it.
    manager.InjectDB(database);
    // A false from the operation is passed on as it is, with no line printed here; only a throw is
    // logged by this function.
    return operation(manager);
  } catch (const std::exception& error) {
    // An exception may carry an empty text. The fallback keeps the line from ending at the colon:
    // an empty what() from ExportCountCSV on a.csv prints "ExportCountCSV of a.csv failed: no
    // reason given".
    Print(2, "%s of %s failed: %s", name, file.c_str(), error.what()[0] != '\0' ? error.what() : "no reason given");
  } catch (...) {
    // Catches what is not derived from std::exception and so has no what() to print.
    Print(2, "%s of %s failed without a reason.", name, file.c_str());
  }
  // Reached only after one of the handlers, since the try block returns in every other case.
  PrintFunc("File:%s\nline:%d\n", __FILE__, __LINE__);
  return false;
}

// Builds one path per name, in the order given; an empty list gives an empty list.
std::vector<VF::Path> ToPaths(const std::vector<std::string>& files) {
  return std::vector<VF::Path>(files.begin(), files.end());
}

// Makes the text that stands for several files in a log line: "a.swc" and "b.swc" become "a.swc,
// b.swc". The result is for reading only; the import itself takes the paths from ToPaths.
std::string Joined(const std::vector<std::string>& files) {
  std::string text;
  // The separator goes in front of a name once there is text before it, so none leads or trails,
  // and a single file reads as its bare name.
  for (const std::string& file : files) text += (text.empty() ? "" : ", ") + file;
  return text;
}

}  // namespace

// Counting points ------------------------------------------------------------

bool ProjectMeta::ExportCountJSON(const std::string& experiment, const std::string& file) {
  // Selecting comes first because the manager works through the shared m_dbAccessor. When it
  // fails, no manager is made and the file is left alone. The other methods here that take an
  // experiment start the same way.
  if (!SelectExperiment(experiment)) return false;
  // The manager type appears in no parameter of WithManager and can't be deduced, so each call has
  // to name it. The quoted method name serves only the log line and has to be kept in step by hand
  // when a method is copied or renamed.
  return WithManager<CountingPointManager>(m_dbAccessor, "ExportCountJSON", file, [&](CountingPointManager& m) {
    // The lambda holds `file` by reference and reaches m_coordinateFrame through `this`. That
    // holds because WithManager runs it before returning; an operation kept for later would
    // outlive the references.
    return m.DumpJSON(VF::Path(file), m_coordinateFrame);
  });
}

bool ProjectMeta::ExportCountCSV(const std::string& experiment, const std::string& file) {
  if (!SelectExperiment(experiment)) return false;
  return WithManager<CountingPointManager>(m_dbAccessor, "ExportCountCSV", file, [&](CountingPointManager& m) {
    return m.DumpCSV(VF::Path(file), m_coordinateFrame);
  });
}

bool ProjectMeta::ImportCountJSON(const std::string& experiment, const std::string& file) {
  if (!SelectExperiment(experiment)) return false;
  return WithManager<CountingPointManager>(m_dbAccessor, "ImportCountJSON", file, [&](CountingPointManager& m) {
    // The frame is read at the moment of the call, so an import uses whatever SetCoordinateFrame
    // set last. A file should be read back under the frame it was exported with.
    return m.IngestJSON(VF::Path(file), m_coordinateFrame);
  });
}

bool ProjectMeta::ImportCountCSV(const std::string& experiment, const std::string& file) {
  if (!SelectExperiment(experiment)) return false;
  return WithManager<CountingPointManager>(m_dbAccessor, "ImportCountCSV", file, [&](CountingPointManager& m) {
    return m.IngestCSV(VF::Path(file), m_coordinateFrame);
  });
}

bool ProjectMeta::ImportCountCSVFromVaa3D(const std::string& experiment, const std::string& file, glm::vec3 offset) {
  if (!SelectExperiment(experiment)) return false;
  return WithManager<CountingPointManager>(m_dbAccessor, "ImportCountCSVFromVaa3D", file,
                                           [&](CountingPointManager& m) {
                                             // The caller's offset takes the place of the
                                             // project's coordinate frame here, so
                                             // SetCoordinateFrame has no bearing on this import.
                                             return m.IngestCSVFromVaa3D(VF::Path(file), offset);
                                           });
}

// Tracking series ------------------------------------------------------------

bool ProjectMeta::ExportOnionSeriesCSV(const std::string& experiment, const std::string& file) {
  if (!SelectExperiment(experiment)) return false;
  return WithManager<OnionTrackingManager>(m_dbAccessor, "ExportOnionSeriesCSV", file, [&](OnionTrackingManager& m) {
    return m.DumpCSV(VF::Path(file), m_coordinateFrame);
  });
}

bool ProjectMeta::ImportOnionSeriesCSV(const std::string& experiment, const std::string& file) {
  if (!SelectExperiment(experiment)) return false;
  return WithManager<OnionTrackingManager>(m_dbAccessor, "ImportOnionSeriesCSV", file, [&](OnionTrackingManager& m) {
    return m.IngestCSV(VF::Path(file), m_coordinateFrame);
  });
}

bool ProjectMeta::AddOnionSeries(const std::string& experiment, const std::map<int, glm::vec3>& series) {
  if (!SelectExperiment(experiment)) return false;
  // The series comes from memory, so "a series" fills the place of the file name in the log:
  // "AddOnionSeries of a series failed: ...".
  return WithManager<OnionTrackingManager>(m_dbAccessor, "AddOnionSeries", "a series", [&](OnionTrackingManager& m) {
    return m.AddOnionSeries(series, m_coordinateFrame);
  });
}

// Traces -----------------------------------------------------------------------

bool ProjectMeta::ExportTraceJSON(const std::string& experiment, const std::string& file) {
  if (!SelectExperiment(experiment)) return false;
  return WithManager<PointTraceManager>(m_dbAccessor, "ExportTraceJSON", file, [&](PointTraceManager& m) {
    // Traces follow the same pattern as counting points, with the project's frame handed over in
    // both directions; only the manager type differs.
    return m.DumpJSON(VF::Path(file), m_coordinateFrame);
  });
}

bool ProjectMeta::ExportTraceCSV(const std::string& experiment, const std::string& file) {
  if (!SelectExperiment(experiment)) return false;
  return WithManager<PointTraceManager>(m_dbAccessor, "ExportTraceCSV", file, [&](PointTraceManager& m) {
    return m.DumpCSV(VF::Path(file), m_coordinateFrame);
  });
}

bool ProjectMeta::ImportTraceJSON(const std::string& experiment, const std::string& file) {
  if (!SelectExperiment(experiment)) return false;
  return WithManager<PointTraceManager>(m_dbAccessor, "ImportTraceJSON", file, [&](PointTraceManager& m) {
    return m.IngestJSON(VF::Path(file), m_coordinateFrame);
  });
}

bool ProjectMeta::ImportTraceCSV(const std::string& experiment, const std::string& file) {
  if (!SelectExperiment(experiment)) return false;
  return WithManager<PointTraceManager>(m_dbAccessor, "ImportTraceCSV", file, [&](PointTraceManager& m) {
    return m.IngestCSV(VF::Path(file), m_coordinateFrame);
  });
}

// Measurements ---------------------------------------------------------------

bool ProjectMeta::ExportMeasurementJSON(const std::string& experiment, const std::string& file) {
  if (!SelectExperiment(experiment)) return false;
  return WithManager<MeasuringToolManager>(m_dbAccessor, "ExportMeasurementJSON", file, [&](MeasuringToolManager& m) {
    // The frame goes to the measurement manager as well, so changing it between an export and an
    // import affects measurements along with points and traces.
    return m.DumpJSON(VF::Path(file), m_coordinateFrame);
  });
}

bool ProjectMeta::ExportMeasurementCSV(const std::string& experiment, const std::string& file) {
  if (!SelectExperiment(experiment)) return false;
  return WithManager<MeasuringToolManager>(m_dbAccessor, "ExportMeasurementCSV", file, [&](MeasuringToolManager& m) {
    return m.DumpCSV(VF::Path(file), m_coordinateFrame);
  });
}

bool ProjectMeta::ImportMeasurementJSON(const std::string& experiment, const std::string& file) {
  if (!SelectExperiment(experiment)) return false;
  return WithManager<MeasuringToolManager>(m_dbAccessor, "ImportMeasurementJSON", file, [&](MeasuringToolManager& m) {
    return m.IngestJSON(VF::Path(file), m_coordinateFrame);
  });
}

bool ProjectMeta::ImportMeasurementCSV(const std::string& experiment, const std::string& file) {
  if (!SelectExperiment(experiment)) return false;
  return WithManager<MeasuringToolManager>(m_dbAccessor, "ImportMeasurementCSV", file, [&](MeasuringToolManager& m) {
    return m.IngestCSV(VF::Path(file), m_coordinateFrame);
  });
}

// Skeletons ------------------------------------------------------------------

bool ProjectMeta::ExportSkeletonHOC(const std::string& experiment, const std::string& file) {
  if (!SelectExperiment(experiment)) return false;
  return WithManager<SWCManager>(m_dbAccessor, "ExportSkeletonHOC", file, [&](SWCManager& m) {
    // The skeleton manager also takes the project's name for HOC and SWC. It is fetched inside the
    // lambda, so a throw from GetProjectName is reported like one from the manager.
    return m.DumpHOC(VF::Path(file), m_coordinateFrame, GetProjectName());
  });
}

bool ProjectMeta::ExportSkeletonSWC(const std::string& experiment, const std::string& file) {
  if (!SelectExperiment(experiment)) return false;
  return WithManager<SWCManager>(m_dbAccessor, "ExportSkeletonSWC", file, [&](SWCManager& m) {
    return m.DumpSWC(VF::Path(file), m_coordinateFrame, GetProjectName());
  });
}

bool ProjectMeta::ExportSkeletonCSV(const std::string& experiment, const std::string& file) {
  if (!SelectExperiment(experiment)) return false;
  return WithManager<SWCManager>(m_dbAccessor, "ExportSkeletonCSV", file, [&](SWCManager& m) {
    return m.DumpCSV(VF::Path(file), m_coordinateFrame);
  });
}

// Writes two files beside the given path and none at the path itself. For "/out/cell.csv" the stem
// is "cell", which gives "/out/cell_adjacency.csv" and "/out/cell_positions.csv". The given
// extension is dropped, so "/out/cell.txt" leads to the same two files.
bool ProjectMeta::ExportAdjacencyListCSV(const std::string& experiment, const std::string& file) {
  if (!SelectExperiment(experiment)) return false;
  const VF::Path path(file);
  const std::string stem = path.stem().string();
  const VF::Path adjacency = path.parent_path() / (stem + "_adjacency.csv");
  const VF::Path positions = path.parent_path() / (stem + "_positions.csv");
  return WithManager<SWCManager>(m_dbAccessor, "ExportAdjacencyListCSV", file, [&](SWCManager& m) {
    // Both files are written whatever the first answered.
    const bool adjacencyWritten = m.DumpAdjListCSV(adjacency);
    // Only the positions take the coordinate frame. A throw from the adjacency dump, unlike a
    // false, leaves WithManager's try block and skips this step.
    const bool positionsWritten = m.DumpPositionsCSV(positions, m_coordinateFrame);
    // True needs both files. After a false, one of them may still be on disk, as nothing here
    // removes it.
    return adjacencyWritten && positionsWritten;
  });
}

bool ProjectMeta::ImportSkeletonSWC(const std::string& experiment, const std::vector<std::string>& files) {
  if (!SelectExperiment(experiment)) return false;
  // The whole list goes to one manager in one call, so there is a single answer for all files, and
  // a throw is logged with all their names rather than the one at fault.
  return WithManager<SWCManager>(m_dbAccessor, "ImportSkeletonSWC", Joined(files), [&](SWCManager& m) {
    return m.IngestSWCs(ToPaths(files), GetProjectName(), m_coordinateFrame);
  });
}

bool ProjectMeta::ImportSkeletonSWCFromVaa3D(const std::string& experiment, const std::string& file,
                                             glm::vec3 offset) {
  if (!SelectExperiment(experiment)) return false;
  return WithManager<SWCManager>(m_dbAccessor, "ImportSkeletonSWCFromVaa3D", file, [&](SWCManager& m) {
    // As with the counting points from Vaa3D, the offset is passed instead of the coordinate
    // frame.
    return m.IngestSWCFromVaa3D(VF::Path(file), offset, GetProjectName());
  });
}

bool ProjectMeta::ImportSkeletonHOC(const std::string& experiment, const std::vector<std::string>& files) {
  if (!SelectExperiment(experiment)) return false;
  return WithManager<SWCManager>(m_dbAccessor, "ImportSkeletonHOC", Joined(files), [&](SWCManager& m) {
    // The paths are built inside the lambda, so a failure in converting them is also caught and
    // logged.
    return m.IngestHOCs(ToPaths(files), GetProjectName(), m_coordinateFrame);
  });
}

// Takes no experiment and selects none: the graph goes to the manager with the accessor as the
// last selection left it. A caller has to select the target experiment beforehand.
bool ProjectMeta::ImportSWCGraph(const SWCP::Graph& graph) {
  return WithManager<SWCManager>(m_dbAccessor, "ImportSWCGraph", "a skeleton graph",
                                 [&](SWCManager& m) { return m.IngestSWCGraph(graph, m_coordinateFrame); });
}

// Label files ------------------------------------------------------------------

bool ProjectMeta::ImportLabelsCSV(const std::string& experiment, const std::string& file) {
  if (!SelectExperiment(experiment)) return false;
  // Labels are text, so neither the import nor the export of them passes a coordinate frame.
  return WithManager<LabelManager>(m_dbAccessor, "ImportLabelsCSV", file,
                                   [&](LabelManager& m) { return m.IngestCSV(VF::Path(file)); });
}

bool ProjectMeta::ExportLabelsCSV(const std::string& experiment, const std::string& file) {
  if (!SelectExperiment(experiment)) return false;
  return WithManager<LabelManager>(m_dbAccessor, "ExportLabelsCSV", file,
                                   [&](LabelManager& m) { return m.DumpCSV(VF::Path(file)); });
}

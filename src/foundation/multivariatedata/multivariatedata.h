#pragma once
// Multivariate data and its three-dimensional scatter plots, as far as a
// voxel project asks of them today: a data table of named columns (text
// cells by row key, each column with its value range), the plot that
// shows a table, and the loading of a project's table. The plots draw
// nothing yet; their operations are recorded in the shell trace. The CSV
// loader does not read its file yet: its calls are recorded and answered
// as annotationfilecalls.h describes.
#include <cfloat>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "misc/coretrace.h"
#include "foundation/annotationfiles/annotationfilecalls.h"
#include "misc/vfexport.h"

class Core;
namespace ProjectIO {
class DBAccessor;
}

namespace MVD {

// Which plot: 0 no data, 1 the project's multivariate data, 2 mask
// statistics, 3 the project's data shown against mask ids.
enum DataSource : int { NoData = 0, AnnotationData = 1, MaskStatistics = 2, AnnotatedMasks = 3 };

struct DataColumn {
  std::string name;
  // A new column's range is empty, so that its first value sets both ends.
  float minimum = FLT_MAX;
  float maximum = -FLT_MAX;
  std::map<std::string, std::string> cells;
};

struct DataTable {
  std::string name;
  std::vector<DataColumn> columns;
  bool changed = false;
  bool Empty() const { return columns.empty(); }
};

class Visualization {
 public:
  Visualization(Core* core, std::shared_ptr<DataTable> table) : m_core(core), m_data(std::move(table)) {}
  Visualization(const Visualization&) = delete;
  Visualization& operator=(const Visualization&) = delete;

  // Takes the table (recorded).
  void SetData(std::shared_ptr<DataTable> table) {
    ShellTrace::Add("MVD::Visualization::SetData");
    m_data = std::move(table);
  }
  std::shared_ptr<DataTable> GetData() const { return m_data; }
  void Update() {
    ShellTrace::Add("MVD::Visualization::Update");
    ++m_updates;
  }
  int GetUpdateCount() const { return m_updates; }
  void Rebuild() { ShellTrace::Add("MVD::Visualization::Rebuild"); }
  void Clear() { ShellTrace::Add("MVD::Visualization::Clear"); }
  Core* GetCore() const { return m_core; }

 private:
  Core* m_core;
  std::shared_ptr<DataTable> m_data;
  int m_updates = 0;
};

class VOXMIRA_API Loader {
 public:
  // Reads the CSV table into the accessor's current experiment: the table
  // under "multivariateData::" and its row count under "mvdCount". True
  // when both were stored. While the file is not read, a true answer
  // stores the row count set with SetRowCount (0 unless set) and nothing
  // else.
  static bool IngestFromCSV(ProjectIO::DBAccessor database, const VF::Path& path, bool header);
  static void SetRowCount(int rows);
};

}  // namespace MVD

class MultivariateData {
 public:
  // Fills `table` from the "multivariateData::" records of the named data;
  // the records are not read yet, so the table stays empty (recorded).
  static void LoadFromDB(const ProjectIO::DBAccessor& /*database*/, MVD::DataTable& /*table*/, const std::string& name) {
    ShellTrace::Add("MultivariateData::LoadFromDB(" + name + ")");
  }
};

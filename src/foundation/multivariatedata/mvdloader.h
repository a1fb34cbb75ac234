#pragma once
// Imports a CSV file as the multivariate table of the accessor's current
// experiment: the table under "multivariateData::<stem>" and its row count
// as four raw bytes under "mvdCount".
#include "misc/vfexport.h"
#include "vfframework/vffilesystem/vfpath.h"

namespace ProjectIO {
class DBAccessor;
}

namespace MVD {

class VOXMIRA_API Loader {
 public:
  // True when the table and the row count were stored; false, with nothing
  // stored, when the file cannot be opened or its first data line has fewer
  // than three cells. A cell that does not convert throws (nothing stored).
  static bool IngestFromCSV(ProjectIO::DBAccessor database, const VF::Path& path, bool header);
};

}  // namespace MVD

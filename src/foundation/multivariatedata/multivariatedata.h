#pragma once
// The loading of a project's multivariate table from its store.
#include <string>

#include "foundation/multivariatedata/multivariatetable.h"
#include "misc/vfexport.h"

namespace ProjectIO {
class DBAccessor;
}

class VOXMIRA_API MultivariateData {
 public:
  // The table stored under "multivariateData::<name>" in the accessor's
  // current experiment; the empty table when there is none, and also when
  // the record is damaged (reported with its key), so that a project opens
  // without it.
  static MultivariateTable LoadFromDB(ProjectIO::DBAccessor database, const std::string& name);
};

#pragma once
// The store accessor a skeleton manager was given with InjectDB, kept out of
// line so that the manager's widely included header does not pull in the
// database layer.
#include <memory>

#include "misc/vfexport.h"

namespace ProjectIO {
class DBAccessor;
}

class VOXMIRA_API SWCStoreHandle {
 public:
  SWCStoreHandle();
  ~SWCStoreHandle();
  SWCStoreHandle(const SWCStoreHandle&) = delete;
  SWCStoreHandle& operator=(const SWCStoreHandle&) = delete;

  // Shares the accessor's state from now on.
  void Set(const ProjectIO::DBAccessor& database);
  // Null before Set.
  ProjectIO::DBAccessor* Get() const { return m_database.get(); }

 private:
  std::unique_ptr<ProjectIO::DBAccessor> m_database;
};

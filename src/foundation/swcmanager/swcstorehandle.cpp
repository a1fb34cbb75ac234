/*
 * Defines the special members where DBAccessor is complete, as unique_ptr needs to delete it.
 */
#include "foundation/swcmanager/swcstorehandle.h"

#include "projectfileio/dbaccessor.h"

SWCStoreHandle::SWCStoreHandle() = default;
SWCStoreHandle::~SWCStoreHandle() = default;

void SWCStoreHandle::Set(const ProjectIO::DBAccessor& database) {
  m_database = std::make_unique<ProjectIO::DBAccessor>(database);
}

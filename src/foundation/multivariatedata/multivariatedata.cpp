/*
 * Loads a named multivariate table by handing ReadRecord the prefixed key and an empty table to
 * fall back on.
 */
#include "foundation/multivariatedata/multivariatedata.h"

#include "foundation/annotationrecords/annotationrecords.h"
#include "foundation/multivariatedata/vfserialisation.h"
#include "projectfileio/dbaccessor.h"

MultivariateTable MultivariateData::LoadFromDB(ProjectIO::DBAccessor database, const std::string& name) {
  return AnnotationRecords::ReadRecord<MultivariateTable>(database, "multivariateData::" + name, MultivariateTable());
}

#include "projectfileio/projectimplstandard.h"

namespace ProjectIO {

void ProjectImplStandard::ArchiveMetadata() {}

}  // namespace ProjectIO

#include "foundation/multivariatedata/multivariatedata.h"

#include <atomic>
#include <cstring>
#include <string>
#include <utility>

#include "misc/logging.h"
#include "projectfileio/dbaccessor.h"

namespace MVD {
namespace {

std::atomic<int> g_rowCount{0};

const char* const k_rowCountKey = "mvdCount";

}  // namespace

bool Loader::IngestFromCSV(ProjectIO::DBAccessor database, const VF::Path& path, bool header) {
  AnnotationFiles::Call call = AnnotationFiles::CallOver("MVD::Loader::IngestFromCSV", database);
  call.paths = {path};
  call.header = header;
  if (!AnnotationFiles::CallRecord::Answer(std::move(call))) return false;
  const int rows = g_rowCount.load();
  std::string bytes(sizeof(rows), '\0');
  std::memcpy(bytes.data(), &rows, sizeof(rows));
  if (database.PutRaw(database.ComposeKey(k_rowCountKey), bytes)) return true;
  Print(2, "The row count of %s could not be stored under \"%s\".", path.c_str(),
        database.ComposeKey(k_rowCountKey).c_str());
  return false;
}

void Loader::SetRowCount(int rows) { g_rowCount.store(rows); }

}  // namespace MVD

#pragma once
// The retrieve's logger "dcmtk.apps.movescu" and its progress child.
#include <dcmtk/config/osconfig.h>
#include <dcmtk/oflog/oflog.h>

namespace Pacs {

inline OFLogger& RetrieveLogger() {
  static OFLogger logger = OFLog::getLogger("dcmtk.apps.movescu");
  return logger;
}

inline OFLogger& RetrieveProgressLogger() {
  static OFLogger logger = OFLog::getLogger("dcmtk.apps.movescu.progress");
  return logger;
}

}  // namespace Pacs

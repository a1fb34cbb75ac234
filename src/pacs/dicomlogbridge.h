#pragma once
// The toolkit's network and retrieve loggers ("dcmtk.dcmnet",
// "dcmtk.apps.movescu") keep their own output and also reach the engine's
// log, so that a user of the engine sees why a query or a retrieve failed.
// Both log at least from info level up. The retrieve's progress dots
// ("RECV: ", logger "dcmtk.apps.movescu.progress") go to standard output
// only while that logger's level is info exactly.

namespace Pacs {

// Idempotent and thread-safe; called before every network operation.
void InstallDicomLogBridge();

}  // namespace Pacs

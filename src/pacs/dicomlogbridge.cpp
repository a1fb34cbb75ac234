#include "pacs/dicomlogbridge.h"

#include <mutex>
#include <string>

#include <dcmtk/config/osconfig.h>
#include <dcmtk/oflog/appender.h>
#include <dcmtk/oflog/oflog.h>
#include <dcmtk/oflog/spi/logevent.h>

#include "misc/logging.h"

namespace Pacs {
namespace {

// Toolkit levels mapped to the engine's: trace, debug and info are
// information, warning is a warning, error and fatal are errors. Warnings
// and errors carry the engine's source trailer, here the toolkit's own
// place of the message.
class EngineLogAppender : public dcmtk::log4cplus::Appender {
 public:
  ~EngineLogAppender() override { destructorImpl(); }
  void close() override { closed = true; }

 protected:
  void append(const dcmtk::log4cplus::spi::InternalLoggingEvent& event) override {
    const int level = event.getLogLevel();
    const char* text = event.getMessage().c_str();
    if (level >= OFLogger::ERROR_LOG_LEVEL) {
      Print(2, "%s", text);
    } else if (level >= OFLogger::WARN_LOG_LEVEL) {
      Print(1, "%s", text);
    } else {
      Print(0, "%s", text);
      return;
    }
    // The source's path below its tree, as the engine's own trailers name it.
    const std::string file = event.getFile().c_str();
    const std::size_t tree = file.rfind("/src/");
    PrintFunc("File:%s\nline:%d\n", tree == std::string::npos ? file.c_str() : file.c_str() + tree + 5,
              event.getLine());
  }
};

}  // namespace

void InstallDicomLogBridge() {
  static std::once_flag once;
  std::call_once(once, [] {
    dcmtk::log4cplus::SharedAppenderPtr appender(new EngineLogAppender());
    appender->setName("voxmira-engine-log");
    // The toolkit's default configuration logs from info level up; a host
    // that raised it still gets these two loggers' info lines.
    for (const char* name : {"dcmtk.dcmnet", "dcmtk.apps.movescu"}) {
      OFLogger logger = OFLog::getLogger(name);
      logger.addAppender(appender);
      if (logger.getChainedLogLevel() > OFLogger::INFO_LOG_LEVEL) logger.setLogLevel(OFLogger::INFO_LOG_LEVEL);
    }
  });
}

}  // namespace Pacs

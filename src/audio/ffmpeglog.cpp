#include "audio/ffmpeglog.h"

extern "C" {
#include <libavutil/log.h>
}

#include <cstdarg>
#include <mutex>
#include <string>

#include "misc/logging.h"

namespace {

// FFmpeg hands a line over in pieces (a prefix, then the text, sometimes
// without its newline); each thread gathers its own pieces, so that a
// line reaches the log whole and lines of two encoder threads never mix.
struct PendingLine {
  std::string text;
  int level = AV_LOG_QUIET;
  int printPrefix = 1;
};

thread_local PendingLine t_pending;

// An unfinished line is kept to this length at most: a message that never
// ends its line still reaches the log.
constexpr std::size_t k_longestLine = 4096;

void Flush(PendingLine& pending) {
  while (!pending.text.empty() && (pending.text.back() == '\n' || pending.text.back() == '\r')) pending.text.pop_back();
  const int level = AudioFiles::EngineLogLevelOf(pending.level);
  if (!pending.text.empty() && level >= 0) Print(level, "%s", pending.text.c_str());
  pending.text.clear();
  pending.level = AV_LOG_QUIET;
}

void ToEngineLog(void* object, int level, const char* format, va_list arguments) {
  // FFmpeg's own threshold still holds: a program that quietened FFmpeg
  // (av_log_set_level) keeps it quiet in the log too.
  if (AudioFiles::EngineLogLevelOf(level) < 0 || level > av_log_get_level()) return;
  PendingLine& pending = t_pending;
  char piece[1024];
  va_list copy;
  va_copy(copy, arguments);
  av_log_format_line2(object, level, format, copy, piece, sizeof piece, &pending.printPrefix);
  va_end(copy);
  // A line takes the most severe level of its pieces.
  if (pending.text.empty() || level < pending.level) pending.level = level;
  pending.text += piece;
  if ((!pending.text.empty() && pending.text.back() == '\n') || pending.text.size() >= k_longestLine) Flush(pending);
}

}  // namespace

namespace AudioFiles {

int EngineLogLevelOf(int ffmpegLevel) {
  if (ffmpegLevel <= AV_LOG_ERROR) return ffmpegLevel < 0 ? -1 : 2;
  if (ffmpegLevel <= AV_LOG_WARNING) return 1;
  if (ffmpegLevel <= AV_LOG_INFO) return 0;
  return -1;
}

void RouteFFmpegLogToEngineLog() {
  static std::once_flag once;
  std::call_once(once, [] { av_log_set_callback(ToEngineLog); });
}

}  // namespace AudioFiles

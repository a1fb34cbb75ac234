#pragma once
// Shows how far a conversion has come on standard output: on a terminal a
// bar redrawn in place with the elapsed and remaining time, otherwise (a
// pipe, a log file, a test) plain lines, one each time another tenth of the
// work is done, so a log holds no carriage returns or escape codes.
#include <cstdio>

namespace VoxmiraTool {

class ProgressDisplay {
 public:
  // `terminal` chooses the bar; the caller asks isatty on the stream.
  ProgressDisplay(std::FILE* stream, bool terminal);

  // Percentage 0 to 100 and times in seconds, as the conversion reports
  // them.
  void Update(float percentage, float elapsedSeconds, float remainingSeconds);
  // Ends the bar's line, so that what follows starts on a line of its own.
  void Finish();

 private:
  void DrawBar(float percentage, float elapsedSeconds, float remainingSeconds);

  std::FILE* m_stream;
  bool m_terminal;
  // Plain mode: the last tenth written, -1 before the first line.
  int m_lastTenth = -1;
  bool m_barDrawn = false;
};

}  // namespace VoxmiraTool

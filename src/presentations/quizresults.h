#pragma once
// The quiz results of a presentation that ended: a CSV file in the user's
// Documents folder with the total score, one quick-view row per exercise
// and the detail blocks the exercises write, and the score line the viewer
// is shown. Fields are quoted as RFC 4180 says only where they hold a
// comma, a quote or a line break, so a file without such fields is the
// plain text it always was and a spreadsheet reads every column in place.
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "misc/vfexport.h"

namespace QuizResults {

// One exercise as it ended, in question order.
struct Exercise {
  int type = 0;
  std::string typeName;
  bool completed = false;
  std::string explanation;
  float elapsedTimeSeconds = 0.0f;
  std::int32_t earnedPoints = 0;
  std::int32_t possiblePoints = 0;
  std::string selectedAnswer;
  std::string correctAnswer;
  // What the exercise writes for its type's detail block: the header (empty:
  // this one starts no block) and its own row, as the exercise produced it.
  std::string detailHeader;
  std::string detailRow;
};

struct Table {
  std::string text;
  std::int32_t earned = 0;
  std::int32_t possible = 0;
};

// The file's whole text and the totals.
VOXMIRA_API Table Build(const std::vector<Exercise>& exercises);
// Seconds rounded to the nearest second (halves away from zero) as
// "mm:ss", minutes at least two digits: 75.4 gives "01:15", 7500 "125:00".
VOXMIRA_API std::string FormatTime(float seconds);
// `field` as one CSV field: unchanged unless it holds a comma, a quote or
// a line break; then between quotes with its quotes doubled.
VOXMIRA_API std::string CsvField(const std::string& field);
// "<title>_<stamp>.csv". A title that is not a plain file name (a path
// separator, a leading dot, a control character) has those replaced by
// "_"; `changed` tells so.
VOXMIRA_API std::string FileName(const std::string& title, const std::string& stamp, bool* changed = nullptr);
// "You scored e / p." when anything could be scored, else "You have
// completed the narration.".
VOXMIRA_API std::string ScoreMessage(std::int32_t earned, std::int32_t possible);

// Writes `table` to `path` whole (a file of that name is replaced). False,
// with `error` naming the file and the reason, when it cannot be written.
VOXMIRA_API bool WriteFile(const std::filesystem::path& path, const Table& table, std::string* error);

}  // namespace QuizResults

/*
 * Builds the text of the quiz results file and writes it to disk. Build makes one pass over the
 * exercises, filling the quick view, the detail blocks and the totals side by side, and joins them
 * at the end because the score line comes first in the file. CsvField and FormatTime shape single
 * cells for it, and no state is kept between calls.
 */
#include "presentations/quizresults.h"

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <map>

namespace QuizResults {

std::string FormatTime(float seconds) {
  // NaN and infinity count as 0, and negative times are raised to 0. Rounding comes before the
  // split, so 59.6 becomes 60 and gives 01:00, not 00:60.
  const double rounded = std::isfinite(seconds) ? std::round(static_cast<double>(seconds)) : 0.0;
  const long long whole = rounded < 0.0 ? 0 : static_cast<long long>(rounded);
  char text[48];
  std::snprintf(text, sizeof text, "%02lld:%02lld", whole / 60, whole % 60);
  return text;
}

std::string CsvField(const std::string& field) {
  if (field.find_first_of(",\"\r\n") == std::string::npos) return field;
  std::string quoted = "\"";
  for (const char c : field) {
    if (c == '"') quoted += '"';
    quoted += c;
  }
  return quoted + "\"";
}

Table Build(const std::vector<Exercise>& exercises) {
  Table table;
  std::string quickView =
      "\nQuick View\nNumber,Question Type,Explanation,Completed,Time (mins:secs),Chosen Answer,Correct Answer,"
      "Points Earned,Possible Points";
  std::map<int, std::string> details;
  int question = 0;
  for (const Exercise& e : exercises) {
    ++question;
    const std::string fields[] = {std::to_string(question),
                                  CsvField(e.typeName),
                                  CsvField(e.explanation),
                                  e.completed ? "Yes" : "No",
                                  FormatTime(e.elapsedTimeSeconds),
                                  CsvField(e.selectedAnswer),
                                  CsvField(e.correctAnswer),
                                  std::to_string(e.earnedPoints),
                                  std::to_string(e.possiblePoints)};
    quickView += "\n";
    for (std::size_t k = 0; k < std::size(fields); ++k) quickView += (k == 0 ? "" : ",") + fields[k];
    auto block = details.find(e.type);
    // The first non-empty header of a type opens its block, and rows of that type met earlier are
    // left out, the same rule Collect follows. Header and rows are joined as they come, so they
    // must bring their own line breaks and quoting.
    if (block == details.end() && !e.detailHeader.empty()) block = details.emplace(e.type, e.detailHeader).first;
    if (block != details.end()) block->second += e.detailRow;
    table.earned += e.earnedPoints;
    table.possible += e.possiblePoints;
  }
  table.text = "Total Score, " + std::to_string(table.earned) + "/" + std::to_string(table.possible) + "\n" + quickView;
  if (!details.empty()) {
    table.text += "\n\nDetailed View";
    // The map is sorted, so the blocks follow the type number and not the order of the questions.
    for (const auto& [type, text] : details) table.text += text;
  }
  return table;
}

std::string FileName(const std::string& title, const std::string& stamp, bool* changed) {
  std::string name = title;
  bool replaced = false;
  for (std::size_t k = 0; k < name.size(); ++k) {
    // Compared as unsigned, since with a signed char the UTF-8 bytes from 0x80 up would be
    // negative, fall below 0x20 and turn into underscores.
    const unsigned char c = static_cast<unsigned char>(name[k]);
    if (c == '/' || c == '\\' || c < 0x20 || c == 0x7f || (k == 0 && c == '.')) {
      name[k] = '_';
      replaced = true;
    }
  }
  if (changed != nullptr) *changed = replaced;
  return name + "_" + stamp + ".csv";
}

std::string ScoreMessage(std::int32_t earned, std::int32_t possible) {
  if (possible > 0) return "You scored " + std::to_string(earned) + " / " + std::to_string(possible) + ".";
  return "You have completed the narration.";
}

bool WriteFile(const std::filesystem::path& path, const Table& table, std::string* error) {
  // Binary mode keeps the line feeds exactly as Build wrote them on every platform.
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  if (!out) {
    if (error != nullptr) *error = "The quiz results " + path.string() + " cannot be created: " + std::strerror(errno);
    return false;
  }
  out.write(table.text.data(), static_cast<std::streamsize>(table.text.size()));
  // Flushing brings a late write error, such as a full disk, to light before the stream is tested;
  // the destructor would not report it.
  out.flush();
  if (!out) {
    if (error != nullptr) *error = "The quiz results " + path.string() + " cannot be written: " + std::strerror(errno);
    return false;
  }
  return true;
}

}  // namespace QuizResults

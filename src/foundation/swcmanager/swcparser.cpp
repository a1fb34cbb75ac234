/*
 * Turns SWC text into a graph of vertices, parent edges, root ids and metadata lines. A string, a
 * stream or a file is first brought into one NUL-terminated buffer, and a single parsing loop then
 * moves a shared cursor through it, passing each data row to a row reader. Problems come back as
 * false with a message that names the line. The graph is emptied at the start of parsing, and rows
 * read before an error stay in it.
 */
#include "foundation/swcmanager/swcparser.h"

#include <locale.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <istream>
#include <vector>

namespace {

// Numbers are read with "." as the decimal point whatever the process's
// locale says.
locale_t CLocale() {
  // Created once on first use and kept for the life of the process, so no caller frees it.
  static const locale_t locale = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(nullptr));
  return locale;
}

void SkipBlanks(const char*& cursor) {
  while (*cursor == ' ' || *cursor == '\t') ++cursor;
}

// strtoll with base 0: blanks and line ends before it skipped, hexadecimal
// and octal prefixes, clamped to the 64-bit range.
bool ReadInteger(const char*& cursor, long long& value) {
  char* end = nullptr;
  value = strtoll_l(cursor, &end, 0, CLocale());
  // Without digits the cursor stays put, so the caller can report the symbol it stands on.
  if (end == cursor) return false;
  cursor = end;
  SkipBlanks(cursor);
  return true;
}

bool ReadReal(const char*& cursor, double& value) {
  char* end = nullptr;
  value = strtod_l(cursor, &end, CLocale());
  if (end == cursor) return false;
  cursor = end;
  SkipBlanks(cursor);
  return true;
}

// The 1-based line that holds `at`; "\r\n" is one line end.
std::int32_t LineOf(const char* text, const char* at) {
  std::int64_t line = 1;
  for (const char* c = text; c < at; ++c) {
    // In "\r\n" the "\r" is passed over and the "\n" counts, while a lone "\r" counts itself.
    if (*c == '\n' || (*c == '\r' && (c + 1 >= at || c[1] != '\n'))) ++line;
  }
  return static_cast<std::int32_t>(line);
}

}  // namespace

void Parser::Fail(const char* text, const char* rest) {
  m_line = LineOf(text, m_cursor);
  m_errors << "Error at line: " << m_line << rest;
}

bool Parser::ReadSWC(const char* text, SWCP::Graph& graph) { return Parse(text, text + std::strlen(text), graph); }

bool Parser::ReadSWC(std::istream& in, SWCP::Graph& graph) {
  std::string data;
  char chunk[4096];
  while (in.read(chunk, sizeof chunk)) data.append(chunk, sizeof chunk);
  // The last, partly filled chunk makes read fail and ends the loop; gcount says how much of it is
  // real.
  data.append(chunk, static_cast<std::size_t>(in.gcount()));
  return Parse(data.c_str(), data.c_str() + data.size(), graph);
}

bool Parser::ReadSWCFromFile(const char* path, SWCP::Graph& graph) {
  // Only a regular file tells its size: a folder "opens" and reads nothing
  // sensible, and opening a FIFO would wait for a writer.
  std::error_code error;
  const bool regular = std::filesystem::is_regular_file(path, error);
  std::ifstream file;
  std::streamoff size = -1;
  if (regular) {
    file.open(path, std::ios::in | std::ios::binary);
    if (file.is_open() && file.seekg(0, std::ios::end)) size = file.tellg();
  }
  // The size is still -1 if the path is no regular file, did not open or could not be measured.
  if (size < 0 || !file.seekg(0, std::ios::beg)) {
    m_errors.clear();
    m_errors << "Error: Can not open file: " << path << "\n";
    return false;
  }
  // One byte more than the file, for the NUL at which the parser stops.
  std::vector<char> data(static_cast<std::size_t>(size) + 1);
  file.read(data.data(), size);
  // A file that shrank since its size was taken ends where the read did.
  const std::size_t got = static_cast<std::size_t>(file.gcount());
  data[got] = '\0';
  return Parse(data.data(), data.data() + got, graph);
}

bool Parser::Parse(const char* text, const char* dataEnd, SWCP::Graph& graph) {
  m_errors.clear();
  m_cursor = text;
  m_line = 1;
  graph.rootIDs.clear();
  graph.vertices.clear();
  graph.edges.clear();
  graph.meta.clear();
  std::size_t lines = 1;
  // Only an upper estimate for the reservation: "\r\n" counts twice.
  for (const char* c = text; c < dataEnd; ++c) lines += (*c == '\n' || *c == '\r') ? 1 : 0;
  graph.vertices.reserve(lines);
  graph.edges.reserve(lines);

  bool rowFailed = false;
  for (;;) {
    SkipBlanks(m_cursor);
    if (*m_cursor == '\n') {
      ++m_cursor;
    } else if (*m_cursor == '\r') {
      m_cursor += m_cursor[1] == '\n' ? 2 : 1;
    } else if (*m_cursor == '#') {
      const char* begin = ++m_cursor;
      while (*m_cursor != '\0' && *m_cursor != '\n' && *m_cursor != '\r') ++m_cursor;
      graph.meta.emplace_back(begin, m_cursor);
      if (*m_cursor == '\r') ++m_cursor;
      if (*m_cursor == '\n') ++m_cursor;
    } else {
      bool rowRead = false;
      // A null message with rowRead still false means that no number starts here, which is the end
      // of the text or a stray symbol; the code after the loop tells which.
      if (const char* message = ReadRow(graph, rowRead)) {
        Fail(text, message);
        rowFailed = true;
        break;
      }
      if (!rowRead) break;
    }
  }

  // A row cut short by the end of the text says so alone.
  if (*m_cursor == '\0' && m_cursor == dataEnd) return !rowFailed;
  // A NUL before dataEnd lies inside the data and is an error, not the end.
  if (*m_cursor == '\0') {
    Fail(text, ", unexpected NUL byte\n");
  } else {
    Fail(text, ", unexpected symbol:");
    m_errors << *m_cursor << "\n";
  }
  return false;
}

// Touches the graph only after all seven fields are read, so a broken row leaves nothing behind.
// Line ends before a number are skipped, so a row may run over several lines.
const char* Parser::ReadRow(SWCP::Graph& graph, bool& rowRead) {
  long long id = 0;
  if (!ReadInteger(m_cursor, id)) return nullptr;
  long long type = 0;
  double x = 0, y = 0, z = 0, radius = 0;
  long long parent = 0;
  if (!ReadInteger(m_cursor, type)) return ", wrong type. You need to specify a type as an integer value.\n";
  if (!ReadReal(m_cursor, x) || !ReadReal(m_cursor, y) || !ReadReal(m_cursor, z)) {
    return ", wrong coordinates. You need to specify coordinates as three double values.\n";
  }
  if (!ReadReal(m_cursor, radius)) return ", wrong radius. You need to specify a radius as a float value.\n";
  if (!ReadInteger(m_cursor, parent)) {
    return ", wrong parent. You need to specify an id of a perent, or -1 if there is no parent.\n";
  }
  graph.vertices.emplace_back(static_cast<std::int64_t>(id), static_cast<std::int32_t>(type), x, y, z,
                              static_cast<float>(radius));
  // "2 3 0 0 0 1 1" adds vertex 2 and the edge (1, 2). The parent is not looked up, so it may
  // stand on a later row.
  if (parent == -1) {
    graph.rootIDs.push_back(static_cast<std::int64_t>(id));
  } else {
    graph.edges.emplace_back(static_cast<std::int64_t>(parent), static_cast<std::int64_t>(id));
  }
  rowRead = true;
  return nullptr;
}

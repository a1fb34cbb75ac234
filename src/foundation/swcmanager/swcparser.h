#pragma once
// Reads SWC text into a skeleton graph: one data row of seven numbers (id,
// type, x, y, z, radius, parent) per sample, "#" comments kept in `meta`.
// Every read replaces the graph's content (rows before a failure stay) and
// appends its messages to an error text that is never emptied.
#include <cstdint>
#include <iosfwd>
#include <sstream>
#include <string>

#include "foundation/swcmanager/swcgraph.h"
#include "misc/vfexport.h"

class VOXMIRA_API Parser {
 public:
  Parser() = default;
  Parser(const Parser&) = delete;
  Parser& operator=(const Parser&) = delete;

  // The stream read to its end; a NUL before the end of the data is an
  // unexpected symbol, not the end of the text.
  bool ReadSWC(std::istream& in, SWCP::Graph& graph);
  // A NUL-terminated text: the text ends at its first NUL byte.
  bool ReadSWC(const char* text, SWCP::Graph& graph);
  // The file's raw bytes, NULs treated as in the stream read. A path that is
  // not a readable regular file leaves the graph untouched.
  bool ReadSWCFromFile(const char* path, SWCP::Graph& graph);
  // Every message written since the parser was made, in order.
  std::string GetErrorMessage() const { return m_errors.str(); }

 private:
  // Parses [text, dataEnd); *dataEnd is a NUL.
  bool Parse(const char* text, const char* dataEnd, SWCP::Graph& graph);
  // Null when the row was read or none begins at the cursor (`rowRead`
  // tells which), else the rest of the row's message.
  const char* ReadRow(SWCP::Graph& graph, bool& rowRead);
  void Fail(const char* text, const char* rest);

  const char* m_cursor = nullptr;
  std::int32_t m_line = 0;
  std::stringstream m_errors;
};

#pragma once
// Writes a skeleton graph as SWC text: the `meta` strings as comment lines,
// then one row per vertex in list order with the ids as stored. A child
// named by more than one edge is re-rooted so that every vertex gets one
// parent; a loop that the re-rooting meets is reported in the error text,
// and the rows are written all the same.
#include <iosfwd>
#include <sstream>
#include <string>

#include "foundation/swcmanager/swcgraph.h"
#include "misc/vfexport.h"

class VOXMIRA_API Generator {
 public:
  Generator() = default;
  Generator(const Generator&) = delete;
  Generator& operator=(const Generator&) = delete;

  bool Write(std::ostream& out, const SWCP::Graph& graph);
  // Replaces the content of `out`.
  bool Write(std::string& out, const SWCP::Graph& graph);
  // Raw bytes, lines end in a bare "\n".
  bool WriteToFile(const char* path, const SWCP::Graph& graph);
  std::string GetErrorMessage() const { return m_errors.str(); }

 private:
  std::stringstream m_errors;
};

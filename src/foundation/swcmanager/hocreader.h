#pragma once
// The subset of HOC that HOCWriter produces, read back into a graph line by
// line; not a HOC interpreter.
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "foundation/swcmanager/hocsection.h"
#include "foundation/swcmanager/swcgraph.h"
#include "misc/vfexport.h"
#include "vfframework/vffilesystem/vfpath.h"

class VOXMIRA_API HOCReader {
 public:
  // `target` is not owned. Throws what the "swcTypes" table throws when it
  // is malformed.
  explicit HOCReader(SWCP::Graph& target);

  // Reads the files in order, points numbered on across them, and replaces
  // the target's vertices and edges. A file that cannot be read, a line
  // longer than 1 MiB or a capture that is no number in range: false with
  // one line naming the file (and line), and the target left as it was.
  bool Read(const std::vector<VF::Path>& files);
  // Every point's id to the number of its section's block header.
  std::map<std::int64_t, std::int32_t> GetSectionMapping() const;

  const std::vector<std::shared_ptr<HOCSection>>& Sections() const { return m_sections; }

 private:
  bool ParseFiles(const std::vector<VF::Path>& files);
  void BuildGraph();
  std::int32_t TypeNumber(const std::string& name);

  SWCP::Graph& m_graph;
  // Keyed by the names as the writer spells them (HOCWriter::Identifier);
  // names met in files that the table lacks are added for the reader's life.
  std::map<std::string, std::int32_t> m_typeNumbers;
  std::vector<std::shared_ptr<HOCSection>> m_sections;
};

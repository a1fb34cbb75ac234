#pragma once
// A skeleton written as a NEURON .hoc script: one SectionList per type, an
// array `sections` of unbranched pieces, each with its list membership, its
// connection to its parent and its points as pt3dadd calls.
#include <cstdint>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "foundation/swcmanager/hocsection.h"
#include "foundation/swcmanager/swcgraph.h"
#include "misc/vfexport.h"
#include "vfframework/vffilesystem/vfpath.h"

class VOXMIRA_API HOCWriter {
 public:
  // Copies the graph (the caller's is never touched) and cuts it into
  // sections. Throws what the "swcTypes" table throws when it is malformed.
  explicit HOCWriter(const SWCP::Graph& graph);

  // False, with its line, when the file cannot be made or written whole.
  // `swcNumbers` gives the number printed in each point's comment; a vertex
  // without an entry prints its own id.
  bool Write(const VF::Path& file, const std::string& projectName,
             const std::map<std::int64_t, std::int64_t>& swcNumbers);
  // The type's name in the table, "Unknown" when it has none.
  std::string GetTypeName(std::int32_t type) const;
  // A name as HOC accepts it after "objref": bytes outside A-Z, a-z, 0-9
  // and "_" become "_", a leading digit gets a "_" before it, and an empty
  // name is "Unknown". Names with blanks ("Basal Dendrite") would otherwise
  // stop NEURON at the first line.
  static std::string Identifier(const std::string& name);

  const std::vector<std::shared_ptr<HOCSection>>& Sections() const { return m_sections; }

 private:
  void BuildSections();

  SWCP::Graph m_graph;
  std::vector<std::shared_ptr<HOCSection>> m_sections;
  std::map<std::int32_t, std::string> m_typeNames;
  std::map<std::int64_t, std::set<std::int64_t>> m_neighbours;
  std::map<std::int64_t, SWCP::Vertex*> m_vertexById;
  std::vector<std::int64_t> m_endVertices;
};

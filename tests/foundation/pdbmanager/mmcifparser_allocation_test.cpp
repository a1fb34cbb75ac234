// The mmCIF reader when an allocation fails, as a large one does when memory
// runs short: the n-th allocation of a parse throws std::bad_alloc, for n
// across the whole parse. Each ends the parse with the one "Error parsing"
// notification and a null result, never the process, and the next parse
// reads the file.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "foundation/pdbmanager/mmcifparser.h"
#include "support/dataarchive.h"
#include "support/largestrequest.h"
#include "support/messageboxrecorder.h"
#include "support/testfiles.h"

namespace {

TEST(MMCIFParserAllocationTest, AnAllocationThatFailsEndsTheParseWithTheNotification) {
  ASSERT_TRUE(TestSupport::MountResourceArchiveOnce(VOXMIRA_DATA_VF));
  TestSupport::TempDir dir;
  std::string text =
      "data_t\nloop_\n_atom_site.group_PDB\n_atom_site.id\n_atom_site.type_symbol\n_atom_site.label_atom_id\n"
      "_atom_site.auth_comp_id\n_atom_site.auth_seq_id\n_atom_site.label_asym_id\n_atom_site.Cartn_x\n"
      "_atom_site.Cartn_y\n_atom_site.Cartn_z\n";
  for (int i = 1; i <= 400; ++i) {
    text += "ATOM " + std::to_string(i) + " C CA GLY " + std::to_string(i / 4) + " " + (i % 3 == 0 ? "B" : "A") +
            " 1 2 3\n";
  }
  const std::string path = (dir / "atoms.cif").string();
  TestSupport::WriteFileBytes(path, text);

  // How many allocations a whole parse makes.
  long total = 0;
  {
    MMCIFParser parser;
    TestSupport::g_requestsMade.store(0);
    const bool read = parser.Parse(path) != nullptr;
    total = TestSupport::g_requestsMade.load();
    ASSERT_TRUE(read);
  }
  ASSERT_GT(total, 10);
  for (long failing = 0; failing < total; failing += failing < 40 ? 1 : total / 40) {
    SCOPED_TRACE(failing);
    TestSupport::MessageBoxRecorder boxes;
    MMCIFParser parser;
    TestSupport::g_requestsMade.store(0);
    TestSupport::g_failingRequest.store(failing);
    const PDBStructure* structure = parser.Parse(path);
    TestSupport::g_failingRequest.store(-1);
    EXPECT_EQ(structure, nullptr);
    ASSERT_EQ(boxes.Texts().size(), 1u);
    EXPECT_EQ(boxes.Texts()[0], "Error parsing \"" + path + "\".\nstd::bad_alloc.\n");
  }
  MMCIFParser parser;
  const PDBStructure* again = parser.Parse(path);
  ASSERT_NE(again, nullptr);
  EXPECT_EQ(again->chains.size(), 2u);
}

}  // namespace

// The mmCIF reader when an allocation fails, as a large one does when memory
// runs short: the n-th allocation of a parse throws std::bad_alloc, for n
// across the whole parse. Each ends the parse with the one "Error parsing"
// notification and a null result, never the process, and the next parse
// reads the file.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <new>
#include <string>
#include <vector>

#include "foundation/pdbmanager/mmcifparser.h"
#include "support/dataarchive.h"
#include "support/messageboxrecorder.h"
#include "support/testfiles.h"

namespace {
// Allocations made while armed; the one numbered g_failing fails.
std::atomic<long> g_made{0};
std::atomic<long> g_failing{-1};
std::atomic<bool> g_armed{false};

void* Allocate(std::size_t size) {
  if (g_armed.load(std::memory_order_relaxed) && g_made.fetch_add(1, std::memory_order_relaxed) == g_failing.load()) {
    throw std::bad_alloc();
  }
  if (void* p = std::malloc(size == 0 ? 1 : size)) return p;
  throw std::bad_alloc();
}
}  // namespace

void* operator new(std::size_t size) { return Allocate(size); }
void* operator new[](std::size_t size) { return Allocate(size); }
// Asked of by those that do without when refused (std::stable_sort's
// buffer): not counted, never failed.
void* operator new(std::size_t size, const std::nothrow_t&) noexcept { return std::malloc(size == 0 ? 1 : size); }
void* operator new[](std::size_t size, const std::nothrow_t& tag) noexcept { return operator new(size, tag); }
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { std::free(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { std::free(p); }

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
    g_made.store(0);
    g_failing.store(-1);
    g_armed.store(true);
    const bool read = parser.Parse(path) != nullptr;
    g_armed.store(false);
    total = g_made.load();
    ASSERT_TRUE(read);
  }
  ASSERT_GT(total, 10);
  for (long failing = 0; failing < total; failing += failing < 40 ? 1 : total / 40) {
    SCOPED_TRACE(failing);
    TestSupport::MessageBoxRecorder boxes;
    MMCIFParser parser;
    g_made.store(0);
    g_failing.store(failing);
    g_armed.store(true);
    const PDBStructure* structure = parser.Parse(path);
    g_armed.store(false);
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

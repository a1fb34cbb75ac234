/*
 * Packs brick textures into one 3-D texture of equal slots and keeps a second 3-D texture of
 * 16-bit cells beside it. Reserve picks a grid, Define asks the driver for it, and ShapeSlots sets
 * the sampling and a set of empty slots; Place and PlaceAt then copy bricks in and pin their slots
 * until Release. m_slots maps slot to brick and m_slotOfNode maps brick to slot, so code that
 * changes one has to keep the other in step. A brick can be placed after Reserve has succeeded,
 * and a Reserve that redefines the texture forgets the earlier placements.
 */
#include "foundation/voxels/octree/brickatlas.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <string>

#include <glm/common.hpp>
#include <glm/vector_relational.hpp>

#include "misc/logging.h"
#include "vfframework/vfopengl.h"

namespace {

// Both test switches are shared by every atlas in the process, so a test that sets one has to set
// it back.
std::uint64_t g_refusalAbove = 0;
bool g_refuseTable = false;

// Each factor is widened before multiplying: a slot of 2048 texels per axis already has 2^33
// texels, past what an int holds.
std::uint64_t SlotBytes(glm::ivec3 slotSize, int texelBytes) {
  return static_cast<std::uint64_t>(slotSize.x) * static_cast<std::uint64_t>(slotSize.y) *
         static_cast<std::uint64_t>(slotSize.z) * static_cast<std::uint64_t>(texelBytes);
}

// Negative axes would turn into huge unsigned values, so callers check or clamp the grid first.
std::uint64_t Product(glm::ivec3 grid) {
  return static_cast<std::uint64_t>(grid.x) * static_cast<std::uint64_t>(grid.y) * static_cast<std::uint64_t>(grid.z);
}

// Slots for at least `count` bricks, as near a cube as the axes allow (the
// driver's largest 3-D texture `axisTexels`), then fewer until `slots`
// (what the budget holds) is not passed.
glm::ivec3 GridFor(int count, int slots, glm::ivec3 slotSize, int axisTexels) {
  // The outer max keeps the upper bound of each clamp below at 1 or more, even for a slot longer
  // than the axis limit.
  const glm::ivec3 most = glm::max(glm::ivec3(axisTexels) / glm::max(slotSize, glm::ivec3(1)), glm::ivec3(1));
  const int n = std::max(1, std::min(count, slots));
  glm::ivec3 grid;
  // For 10 bricks: x = ceil(2.15) = 3, y = ceil(sqrt(10 / 3)) = 2, z = (10 + 5) / 6 = 2, so 12
  // slots.
  grid.x = std::clamp(static_cast<int>(std::ceil(std::cbrt(static_cast<double>(n)))), 1, most.x);
  grid.y = std::clamp(static_cast<int>(std::ceil(std::sqrt(static_cast<double>(n) / grid.x))), 1, most.y);
  grid.z = std::clamp((n + grid.x * grid.y - 1) / (grid.x * grid.y), 1, most.z);
  // Rounding up can pass the budget. Whole layers go, z first: 3 x 2 x 2 with room for 10 slots
  // becomes 3 x 2 x 1, which is 6.
  while (Product(grid) > static_cast<std::uint64_t>(std::max(slots, 1))) {
    if (grid.z > 1)
      --grid.z;
    else if (grid.y > 1)
      --grid.y;
    else if (grid.x > 1)
      --grid.x;
    else
      break;
  }
  return grid;
}

}  // namespace

// Free leaves the table alone because Reserve calls it too, so the table is deleted here, under
// the same check for a live context.
BrickAtlas::~BrickAtlas() {
  Free();
  if (m_table != 0 && glIsTexture(m_table) == GL_TRUE) glDeleteTextures(1, &m_table);
}

void BrickAtlas::SetRefusalAboveForTesting(std::uint64_t bytes) { g_refusalAbove = bytes; }
void BrickAtlas::SetTableRefusalForTesting(bool refuse) { g_refuseTable = refuse; }

// Reserve takes a different budget as a reason to redefine the atlas, so this amount moves in
// coarse steps: 20 x 20 x 20 cells need 16000 bytes and reserve 16384, as does any table from 8193
// bytes up to that.
std::uint64_t BrickAtlas::TableReserve(glm::ivec3 cells) {
  // Clamped because a negative axis, cast to 64 bits, could ask for more than doubling can reach
  // before it wraps to 0, and the loop would not end.
  const std::uint64_t bytes = Product(glm::max(cells, glm::ivec3(0))) * sizeof(std::uint16_t);
  std::uint64_t reserve = 4096;
  while (reserve < bytes) reserve *= 2;
  return reserve;
}

bool BrickAtlas::SetTable(glm::ivec3 cells, const std::vector<std::uint16_t>& entries) {
  // The axes are tested before Product sees them, and the size match guarantees that the upload
  // below reads no further than the vector's end.
  if (glm::any(glm::lessThan(cells, glm::ivec3(1))) || entries.size() != Product(cells)) return false;
  if (cells == m_refusedTable) return false;
  glActiveTexture(GL_TEXTURE0);
  // Storage is defined again just when the size changes; with the same size the cells are
  // overwritten in place.
  if (cells != m_tableCells) {
    if (m_table == 0) glGenTextures(1, &m_table);
    glBindTexture(GL_TEXTURE_3D, m_table);
    bool defined = false;
    if (!g_refuseTable) {
      glTexImage3D(GL_TEXTURE_3D, 0, GL_R16UI, cells.x, cells.y, cells.z, 0, GL_RED_INTEGER, GL_UNSIGNED_SHORT,
                   nullptr);
      GLint width = 0;
      GLint height = 0;
      GLint depth = 0;
      glGetTexLevelParameteriv(GL_TEXTURE_3D, 0, GL_TEXTURE_WIDTH, &width);
      glGetTexLevelParameteriv(GL_TEXTURE_3D, 0, GL_TEXTURE_HEIGHT, &height);
      glGetTexLevelParameteriv(GL_TEXTURE_3D, 0, GL_TEXTURE_DEPTH, &depth);
      // A refused definition leaves the level at its former size, which differs from `cells` on
      // this path, so comparing sizes reveals the refusal without touching the error queue.
      defined = glm::ivec3(width, height, depth) == cells;
    }
    if (!defined) {
      glBindTexture(GL_TEXTURE_3D, 0);
      glDeleteTextures(1, &m_table);
      // The old table goes with the refusal. Zeroing m_tableCells makes the next accepted size,
      // even the former one, define its storage anew.
      m_table = 0;
      m_tableCells = glm::ivec3(0);
      m_tableBytes = 0;
      m_refusedTable = cells;
      Print(1, "The driver refused the bricks' walk table of %d x %d x %d cells (%.1f KB); the bricks are drawn as "
            "instances", cells.x, cells.y, cells.z, static_cast<double>(Product(cells) * 2) / 1024.0);
      return false;
    }
    // Integer textures are incomplete under linear filtering, and the default minifying filter
    // expects mipmaps that this table does not have.
    glTexParameteri(GL_TEXTURE_3D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    glTexParameteri(GL_TEXTURE_3D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    glTexParameteri(GL_TEXTURE_3D, GL_TEXTURE_MAX_LEVEL, 0);
    m_tableCells = cells;
    m_tableBytes = Product(cells) * sizeof(std::uint16_t);
    m_peakBytes = std::max(m_peakBytes, m_bytes + m_tableBytes);
  } else {
    glBindTexture(GL_TEXTURE_3D, m_table);
  }
  // Rows of 16-bit cells need not start on 4 bytes.
  GLint alignment = 4;
  glGetIntegerv(GL_UNPACK_ALIGNMENT, &alignment);
  // Three cells make a row of 6 bytes; with an alignment of 4 OpenGL would step 8 bytes per row,
  // shifting later rows and reading past the vector.
  glPixelStorei(GL_UNPACK_ALIGNMENT, 2);
  glTexSubImage3D(GL_TEXTURE_3D, 0, 0, 0, 0, cells.x, cells.y, cells.z, GL_RED_INTEGER, GL_UNSIGNED_SHORT,
                  entries.data());
  glPixelStorei(GL_UNPACK_ALIGNMENT, alignment);
  glBindTexture(GL_TEXTURE_3D, 0);
  return true;
}

// Counts the texel data alone; a driver may pad, for instance, three-channel formats. The 0 for
// other formats makes Reserve stop before it divides by the slot's bytes.
int BrickAtlas::BytesPerTexel(std::int32_t internalFormat) {
  switch (internalFormat) {
    case GL_R8: return 1;
    case GL_R16: case GL_RG8: case GL_R16F: return 2;
    case GL_RGB8: return 3;
    case GL_RG16: case GL_RGBA8: case GL_R32F: case GL_RG16F: return 4;
    case GL_RGB16: case GL_RGB16F: return 6;
    case GL_RGBA16: case GL_RG32F: case GL_RGBA16F: return 8;
    case GL_RGB32F: return 12;
    case GL_RGBA32F: return 16;
    default: return 0;
  }
}

// Drops the texture and all placements but keeps format, slot size and budget. With m_texture at
// 0, the next Reserve cannot take the atlas for unchanged.
void BrickAtlas::Free() {
  // The context may be gone at exit, or the name may be another context's.
  if (m_texture != 0 && glIsTexture(m_texture) == GL_TRUE) glDeleteTextures(1, &m_texture);
  m_texture = 0;
  m_bytes = 0;
  m_grid = glm::ivec3(0);
  m_slots.clear();
  // These are indices into m_slots, so they must go together with it; Release would otherwise
  // index an emptied vector.
  m_pinned.clear();
  std::fill(m_slotOfNode.begin(), m_slotOfNode.end(), -1);
}

// Keeps the texture and its grid, so the next Place of any brick copies again. Pins are dropped
// too, so slots of a batch still being gathered become free to overwrite.
void BrickAtlas::Clear() {
  for (Slot& slot : m_slots) slot = Slot{};
  m_pinned.clear();
  std::fill(m_slotOfNode.begin(), m_slotOfNode.end(), -1);
}

// Reads m_format and m_slotSize, which Reserve sets beforehand. m_grid and m_bytes change on
// success alone, so a failed try can be followed by a smaller one on the same texture name.
bool BrickAtlas::Define(glm::ivec3 grid) {
  const glm::ivec3 texels = grid * m_slotSize;
  const std::uint64_t bytes = Product(grid) * SlotBytes(m_slotSize, BytesPerTexel(m_format));
  if (g_refusalAbove != 0 && bytes > g_refusalAbove) return false;
  if (m_texture == 0) glGenTextures(1, &m_texture);
  glActiveTexture(GL_TEXTURE0);
  glBindTexture(GL_TEXTURE_3D, m_texture);
  // No data: the pixel format only has to match the internal one's kind.
  glTexImage3D(GL_TEXTURE_3D, 0, m_format, texels.x, texels.y, texels.z, 0, GL_RED, GL_UNSIGNED_BYTE, nullptr);
  // OpenGL keeps the previous level when it refuses a definition; reading
  // the level back leaves the caller's pending errors alone.
  GLint defined[3] = {0, 0, 0};
  glGetTexLevelParameteriv(GL_TEXTURE_3D, 0, GL_TEXTURE_WIDTH, &defined[0]);
  glGetTexLevelParameteriv(GL_TEXTURE_3D, 0, GL_TEXTURE_HEIGHT, &defined[1]);
  glGetTexLevelParameteriv(GL_TEXTURE_3D, 0, GL_TEXTURE_DEPTH, &defined[2]);
  glBindTexture(GL_TEXTURE_3D, 0);
  if (glm::ivec3(defined[0], defined[1], defined[2]) != texels) return false;
  m_grid = grid;
  m_bytes = bytes;
  // The peak counts atlas and table together, as SetTable does from its side.
  m_peakBytes = std::max(m_peakBytes, m_bytes + m_tableBytes);
  return true;
}

bool BrickAtlas::Reserve(std::int32_t internalFormat, const std::int32_t* swizzle, glm::ivec3 slotSize, int wanted,
                         std::uint64_t budgetBytes, bool linear) {
  return Reserve(internalFormat, swizzle, slotSize, wanted, budgetBytes, linear, glm::ivec3(0));
}

bool BrickAtlas::Reserve(std::int32_t internalFormat, const std::int32_t* swizzle, glm::ivec3 slotSize, int wanted,
                         std::uint64_t budgetBytes, bool linear, glm::ivec3 shape) {
  const int texelBytes = BytesPerTexel(internalFormat);
  if (texelBytes == 0 || glm::any(glm::lessThan(slotSize, glm::ivec3(1)))) return false;
  const std::uint64_t slotBytes = SlotBytes(slotSize, texelBytes);
  // A shape counts only if it has exactly `wanted` slots: 4 x 3 x 2 is taken for 24 and ignored
  // for 23, where the near-cube grid is used instead.
  if (glm::any(glm::lessThan(shape, glm::ivec3(1))) || Product(shape) != static_cast<std::uint64_t>(wanted))
    shape = glm::ivec3(0);
  const bool same = m_texture != 0 && internalFormat == m_format && slotSize == m_slotSize && budgetBytes == m_budget;
  // A shape the budget or the driver cannot take is not asked for again.
  const bool reshape = shape != glm::ivec3(0) && shape != m_grid && shape != m_refusedShape &&
                       Product(shape) * slotBytes <= budgetBytes &&
                       (m_driverSlots == 0 || Product(shape) <= static_cast<std::uint64_t>(m_driverSlots));
  // The cheap path for an unchanged pass: the copies stay valid, and a switch of filtering needs
  // new texture parameters but no new storage.
  if (same && wanted <= GetSlotCount() && !reshape) {
    if (linear != m_linear) {
      m_linear = linear;
      glActiveTexture(GL_TEXTURE0);
      glBindTexture(GL_TEXTURE_3D, m_texture);
      glTexParameteri(GL_TEXTURE_3D, GL_TEXTURE_MIN_FILTER, linear ? GL_LINEAR : GL_NEAREST);
      glTexParameteri(GL_TEXTURE_3D, GL_TEXTURE_MAG_FILTER, linear ? GL_LINEAR : GL_NEAREST);
      glBindTexture(GL_TEXTURE_3D, 0);
    }
    return true;
  }
  const std::uint64_t budgetSlots64 = slotBytes > 0 ? budgetBytes / slotBytes : 0;
  // The driver's limit was learnt for one format and slot size and says nothing about another.
  if (internalFormat != m_format || slotSize != m_slotSize) m_driverSlots = 0;
  // Limited before narrowing, since a large budget over tiny slots could exceed an int.
  int budgetSlots = static_cast<int>(std::min<std::uint64_t>(budgetSlots64, std::numeric_limits<int>::max()));
  const bool belowBudget = budgetSlots < 1;
  if (m_driverSlots > 0) budgetSlots = std::min(budgetSlots, m_driverSlots);
  // Grown to the slots drawn at once, then held: twice as many as before,
  // so that a view opening up does not redefine the atlas frame by frame.
  const int count = std::max(wanted, same ? 2 * GetSlotCount() : wanted);
  // Already as large as budget and driver allow: 64 slots under a budget of 64 stay when 100 are
  // wanted. Returning true with fewer slots than wanted is normal, and the caller draws in
  // batches. Without this the atlas would be rebuilt, and its copies lost, on each such call.
  if (same && !reshape && GetSlotCount() >= std::min(count, std::max(budgetSlots, 1))) return true;

  // The old texture goes before the new one is defined, so the two do not need memory at the same
  // time.
  Free();
  m_format = internalFormat;
  m_slotSize = slotSize;
  m_budget = budgetBytes;
  m_linear = linear;
  GLint axisTexels = 0;
  glGetIntegerv(GL_MAX_3D_TEXTURE_SIZE, &axisTexels);
  const std::string size = std::to_string(slotSize.x) + " x " + std::to_string(slotSize.y) + " x " +
                           std::to_string(slotSize.z);
  // Halving the grid cannot help here, as even a single slot is longer than the driver's axis.
  if (glm::any(glm::greaterThan(slotSize, glm::ivec3(axisTexels)))) {
    Print(1, "The bricks' atlas cannot hold a brick of %s texels (the driver's 3-D textures reach %d); the bricks "
          "are drawn one by one", size.c_str(), axisTexels);
    return false;
  }
  if (reshape && glm::all(glm::lessThanEqual(shape * slotSize, glm::ivec3(axisTexels)))) {
    if (Define(shape)) {
      ShapeSlots(swizzle, linear);
      return true;
    }
    // Control goes on to the near-cube grid below, so a refused shape costs the layout and not the
    // atlas.
    m_refusedShape = shape;
  }
  const glm::ivec3 wantedGrid = GridFor(count, std::max(budgetSlots, 1), slotSize, axisTexels);
  glm::ivec3 grid = wantedGrid;
  bool defined = Define(grid);
  // Ends at one slot at the latest, since a grid of more than one has an axis above 1 to halve.
  // Ties go to the lowest axis: 4 x 4 x 4, 2 x 4 x 4, 2 x 2 x 4, 2 x 2 x 2.
  while (!defined && Product(grid) > 1) {
    // Half the slots, from the longest axis of slots first.
    int axis = 0;
    for (int a = 1; a < 3; ++a)
      if (grid[a] > grid[axis]) axis = a;
    grid[axis] = std::max(1, grid[axis] / 2);
    defined = Define(grid);
  }
  const int slots = defined ? static_cast<int>(Product(grid)) : 0;
  const auto mb = [&](std::uint64_t slotCount) { return static_cast<double>(slotCount * slotBytes) / 1048576.0; };
  // Caps the slots of later calls, which would otherwise ask for the refused size again.
  if (defined && grid != wantedGrid) m_driverSlots = slots;
  // Total failure counts as 0 slots, which differs from the initial -1, so it is reported too.
  if ((grid != wantedGrid || belowBudget || !defined) && slots != m_reportedSlots) {
    m_reportedSlots = slots;
    if (!defined) {
      Print(1, "The driver refused the bricks' atlas even at one slot of %s texels (%.2f MB); the bricks are drawn "
            "one by one", size.c_str(), mb(1));
    } else if (belowBudget) {
      Print(1, "The brick budget (%.2f MB) holds less than one atlas slot of %s texels; the atlas takes one slot "
            "(%.2f MB) and draws the bricks one batch each", static_cast<double>(budgetBytes) / 1048576.0,
            size.c_str(), mb(1));
    } else {
      Print(1, "The driver refused the bricks' atlas of %d slots (%.2f MB); it holds %d slots of %s texels "
            "(%d x %d x %d, %.2f MB), drawn in batches", static_cast<int>(Product(wantedGrid)),
            mb(Product(wantedGrid)), slots, size.c_str(), grid.x * slotSize.x, grid.y * slotSize.y,
            grid.z * slotSize.z, mb(static_cast<std::uint64_t>(slots)));
    }
  }
  if (!defined) {
    Free();
    return false;
  }
  ShapeSlots(swizzle, linear);
  return true;
}

// Runs after a successful Define, because the number of slots comes from m_grid. The filters must
// be set: the default minifying filter wants mipmaps, and without them the texture is incomplete.
void BrickAtlas::ShapeSlots(const std::int32_t* swizzle, bool linear) {
  glActiveTexture(GL_TEXTURE0);
  glBindTexture(GL_TEXTURE_3D, m_texture);
  glTexParameteriv(GL_TEXTURE_3D, GL_TEXTURE_SWIZZLE_RGBA, swizzle);
  glTexParameteri(GL_TEXTURE_3D, GL_TEXTURE_MIN_FILTER, linear ? GL_LINEAR : GL_NEAREST);
  glTexParameteri(GL_TEXTURE_3D, GL_TEXTURE_MAG_FILTER, linear ? GL_LINEAR : GL_NEAREST);
  glTexParameteri(GL_TEXTURE_3D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
  glTexParameteri(GL_TEXTURE_3D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
  glTexParameteri(GL_TEXTURE_3D, GL_TEXTURE_WRAP_R, GL_CLAMP_TO_EDGE);
  glBindTexture(GL_TEXTURE_3D, 0);
  m_slots.assign(static_cast<std::size_t>(Product(m_grid)), Slot{});
}

// Three outcomes: a current copy is pinned and returned, an outdated unpinned copy is overwritten
// in its own slot, and otherwise the least recently used unpinned slot is taken over. The caller
// answers a -1 for full slots by drawing, calling Release and placing again.
int BrickAtlas::Place(int node, const BrickTexture& texture) {
  if (node < 0 || m_slots.empty()) return -1;
  const auto index = static_cast<std::size_t>(node);
  // Grown before the reference below is taken, since a resize may move the elements.
  if (index >= m_slotOfNode.size()) m_slotOfNode.resize(index + 1, -1);
  int& held = m_slotOfNode[index];
  const glm::ivec3 size = texture.GetSize();
  if (texture.GetInternalFormat() != m_format || glm::any(glm::greaterThan(size, m_slotSize))) return -1;
  if (held >= 0) {
    Slot& slot = m_slots[static_cast<std::size_t>(held)];
    if (slot.node == node && slot.generation == texture.GetGeneration()) {
      slot.lastUse = ++m_useCounter;
      // The flag keeps a slot from entering m_pinned twice when a brick is placed again in one
      // batch.
      if (!slot.pinned) {
        slot.pinned = true;
        m_pinned.push_back(held);
      }
      return held;
    }
  }
  // A pinned slot with an outdated copy is left as it is, because the batch already refers to
  // those samples; the new upload goes to another slot.
  if (held < 0 || m_slots[static_cast<std::size_t>(held)].pinned) {
    // The least recently drawn slot not drawn in this batch.
    int chosen = -1;
    for (int i = 0; i < GetSlotCount(); ++i) {
      const Slot& slot = m_slots[static_cast<std::size_t>(i)];
      if (slot.pinned) continue;
      // Empty slots have a lastUse of 0 and used ones at least 1, so empty slots are filled first,
      // lowest index first.
      if (chosen < 0 || slot.lastUse < m_slots[static_cast<std::size_t>(chosen)].lastUse) chosen = i;
    }
    if (chosen < 0) return -1;
    Slot& old = m_slots[static_cast<std::size_t>(chosen)];
    // The evicted brick must lose its entry, or its next Place would look into a slot that now
    // belongs to another brick.
    if (old.node >= 0 && static_cast<std::size_t>(old.node) < m_slotOfNode.size())
      m_slotOfNode[static_cast<std::size_t>(old.node)] = -1;
    held = chosen;
  }
  Slot& slot = m_slots[static_cast<std::size_t>(held)];
  const Placement placement = PlacementOf(held);
  // Copies on the GPU between equal formats, as checked above. A brick smaller than the slot fills
  // its low corner, and the slot's remaining texels keep what they held.
  glCopyImageSubData(texture.GetTextureID(), GL_TEXTURE_3D, 0, 0, 0, 0, m_texture, GL_TEXTURE_3D, 0,
                     placement.origin.x, placement.origin.y, placement.origin.z, size.x, size.y, size.z);
  ++m_copies;
  slot.node = node;
  slot.generation = texture.GetGeneration();
  slot.lastUse = ++m_useCounter;
  slot.pinned = true;
  m_pinned.push_back(held);
  return held;
}

// Prepares the records so that Place finds the brick already held in `slot`, then leaves the
// copying and pinning to it. A brick already current there is not copied again.
int BrickAtlas::PlaceAt(int node, const BrickTexture& texture, int slot) {
  if (node < 0 || slot < 0 || slot >= GetSlotCount()) return -1;
  const auto index = static_cast<std::size_t>(node);
  if (index >= m_slotOfNode.size()) m_slotOfNode.resize(index + 1, -1);
  Slot& target = m_slots[static_cast<std::size_t>(slot)];
  // Checked before any record changes, so a refusal leaves both bricks where they were.
  if (target.node != node && target.pinned) return -1;
  int& held = m_slotOfNode[index];
  if (held >= 0 && held != slot) {
    // The brick moves: its old slot is free, unless this batch drew it there.
    Slot& old = m_slots[static_cast<std::size_t>(held)];
    if (old.pinned) return -1;
    old = Slot{};
    held = -1;
  }
  if (target.node != node && target.node >= 0 && static_cast<std::size_t>(target.node) < m_slotOfNode.size())
    m_slotOfNode[static_cast<std::size_t>(target.node)] = -1;
  if (target.node != node) {
    // A slot that never held this brick's samples: no generation matches.
    target = Slot{};
    target.generation = ~std::uint64_t(0);
  }
  // `held` stays valid across the call to Place, which has no need to resize a vector that already
  // covers this node.
  held = slot;
  target.node = node;
  const int placed = Place(node, texture);
  // Place also turns down a wrong format or a brick larger than the slot; the claim made above is
  // then undone, so that no record points at samples that were not copied.
  if (placed < 0) {
    target = Slot{};
    held = -1;
  }
  return placed;
}

// In a grid of 4 x 3 x 2 with slots of 10 texels per axis, slot 18 is cell (2, 1, 1) and starts at
// texel (20, 10, 10). An invalid slot gets origin 0, and atlasSize is at least 1 per axis.
BrickAtlas::Placement BrickAtlas::PlacementOf(int slot) const {
  Placement placement;
  placement.atlasSize = glm::max(m_grid * m_slotSize, glm::ivec3(1));
  if (slot < 0 || slot >= GetSlotCount() || m_grid.x <= 0 || m_grid.y <= 0) return placement;
  const glm::ivec3 cell(slot % m_grid.x, (slot / m_grid.x) % m_grid.y, slot / (m_grid.x * m_grid.y));
  placement.origin = cell * m_slotSize;
  return placement;
}

// Unpins without forgetting: the copies stay current, so a brick placed again before its slot is
// taken over costs no copy.
void BrickAtlas::Release() {
  for (const int i : m_pinned) m_slots[static_cast<std::size_t>(i)].pinned = false;
  m_pinned.clear();
}

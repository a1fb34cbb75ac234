#pragma once
// The bricks of a volume pass gathered into one 3-D texture of equal slots,
// so that one instanced draw can sample them all instead of one pass and one
// texture bind per brick. A slot holds a GPU copy of a brick's texture,
// current while the brick's upload generation stays; slots go to other
// bricks least recently drawn first. The atlas never holds more than the
// brick budget it is given, and at least one slot. Frame thread only, with
// the OpenGL context current.
#include <cstdint>
#include <vector>

#include <glm/vec3.hpp>

#include "foundation/voxels/octree/bricktexture.h"
#include "misc/vfexport.h"

class VOXMIRA_API BrickAtlas {
 public:
  BrickAtlas() = default;
  ~BrickAtlas();
  BrickAtlas(const BrickAtlas&) = delete;
  BrickAtlas& operator=(const BrickAtlas&) = delete;

  // Where a brick's samples sit: the slot's first texel and the atlas's
  // size in texels.
  struct Placement {
    glm::ivec3 origin{0};
    glm::ivec3 atlasSize{1};
  };

  // Makes the atlas hold `wanted` slots of `slotSize` texels of format
  // `internalFormat` (sampled through `swizzle`), fewer when `budgetBytes`
  // holds fewer, and fewer again while the driver refuses the texture, down
  // to one slot; the first such fallback of a size is told once, naming
  // the size taken. Slots are kept when nothing changed. False when not
  // even one slot can be had; the pass then draws its bricks one by one.
  // With `shape` (slots per axis, `wanted` of them in all), the slots are
  // laid out so when the budget and the driver take that many; else as
  // without it.
  bool Reserve(std::int32_t internalFormat, const std::int32_t* swizzle, glm::ivec3 slotSize, int wanted,
               std::uint64_t budgetBytes, bool linear, glm::ivec3 shape);
  bool Reserve(std::int32_t internalFormat, const std::int32_t* swizzle, glm::ivec3 slotSize, int wanted,
               std::uint64_t budgetBytes, bool linear);
  // The slot of `node`, copying `texture` into it when it is not current.
  // A slot drawn since the last Release is never given to another brick:
  // -1 when every slot is, and the caller draws what it placed first.
  int Place(int node, const BrickTexture& texture);
  // The same into slot `slot` (0 .. GetSlotCount() - 1), which another
  // brick placed since the last Release keeps: -1 then.
  int PlaceAt(int node, const BrickTexture& texture, int slot);
  Placement PlacementOf(int slot) const;
  // Slots per axis (slot i at i % x, i / x % y, i / (x y)).
  glm::ivec3 GetGrid() const { return m_grid; }
  // The slots placed since the last call may go to other bricks.
  void Release();
  // Forgets every copy (a brick's texture was replaced under the same
  // generation only if a caller asks for it).
  void Clear();

  std::uint32_t GetTextureID() const { return m_texture; }
  int GetSlotCount() const { return static_cast<int>(m_slots.size()); }
  std::uint64_t GetBytes() const { return m_bytes; }
  // The most the atlas and the walk's table ever held at once.
  std::uint64_t GetPeakBytes() const { return m_peakBytes; }
  // How many brick copies went into slots.
  std::uint64_t GetCopyCount() const { return m_copies; }

  // The table that the walk of one ray per pixel reads (GL_R16UI, one cell
  // per position of the finest drawn brick, 1 + the brick's record or 0):
  // defined when its size changes, its cells written every pass. False when
  // the driver refuses it, told once for a size, which is then not asked
  // for again; the pass draws the bricks as instances.
  bool SetTable(glm::ivec3 cells, const std::vector<std::uint16_t>& entries);
  std::uint32_t GetTableID() const { return m_table; }
  std::uint64_t GetTableBytes() const { return m_tableBytes; }
  // What the table of `cells` cells takes out of the brick budget: its
  // bytes rounded up to a power of two (4 KB at least), so that the atlas
  // keeps its slots while the view's finest level stays.
  static std::uint64_t TableReserve(glm::ivec3 cells);
  // A test seam standing for a driver that refuses the walk's table.
  static void SetTableRefusalForTesting(bool refuse);

  // Bytes per texel of the formats the atlas takes; 0 for any other (the
  // integer formats, which the pass's float sampler cannot read).
  static int BytesPerTexel(std::int32_t internalFormat);
  // A test seam standing for a driver that refuses textures larger than
  // `bytes` (0: none), as one short of memory does.
  static void SetRefusalAboveForTesting(std::uint64_t bytes);

 private:
  struct Slot {
    int node = -1;
    std::uint64_t generation = 0;
    std::uint64_t lastUse = 0;
    bool pinned = false;
  };

  bool Define(glm::ivec3 grid);
  // The texture's sampling and a fresh set of slots for the defined grid.
  void ShapeSlots(const std::int32_t* swizzle, bool linear);
  void Free();

  std::uint32_t m_texture = 0;
  std::int32_t m_format = 0;
  glm::ivec3 m_slotSize{0};
  glm::ivec3 m_grid{0};
  int m_wanted = 0;
  std::uint64_t m_budget = 0;
  std::uint64_t m_bytes = 0;
  std::uint64_t m_peakBytes = 0;
  std::uint64_t m_copies = 0;
  std::uint64_t m_useCounter = 0;
  bool m_linear = true;
  std::vector<Slot> m_slots;
  std::vector<int> m_slotOfNode;
  std::vector<int> m_pinned;
  std::uint32_t m_table = 0;
  glm::ivec3 m_tableCells{0};
  std::uint64_t m_tableBytes = 0;
  glm::ivec3 m_refusedTable{0};
  glm::ivec3 m_refusedShape{0};
  // The last fallback told, so that a size is told once.
  int m_reportedSlots = -1;
  // The most slots of this format and size the driver took after refusing
  // more (0: none refused), so that the atlas is not refused frame by frame.
  int m_driverSlots = 0;
};

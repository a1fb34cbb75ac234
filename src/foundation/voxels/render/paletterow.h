#pragma once
// The palette on the colour-map unit, as the volume pass reads it: a ray
// looks it up only at the middle of its width, so the lookup reduces to one
// row of the palette's height (the middle columns already mixed the way
// the sampler mixes them), held as a 1D texture with the palette's filter,
// whose lookup reads two texels where the 2D one reads four. The stored
// palette and its ID stay as they are; this row lives on the GPU side only
// and is rebuilt whenever the bound palette's pixels, size or filter change.
// The pixels are read back only when the binding, the size, the filter or
// the owner's change stamp differ from the last frame's: a read-back waits
// for the GPU, and a palette seldom changes between frames.
// Frame thread only, with the OpenGL context current.
#include <cstdint>
#include <vector>

class PaletteRow {
 public:
  enum class Mode { None = 0, Linear = 1, Nearest = 2 };

  PaletteRow() = default;
  PaletteRow(const PaletteRow&) = delete;
  PaletteRow& operator=(const PaletteRow&) = delete;
  ~PaletteRow();

  // Reads the 2D texture on `sourceUnit` and rebuilds the row when it
  // differs from the one the row was made from. `stamp` is the owner's
  // word that the texture's pixels are those of an earlier call with the
  // same stamp, texture, size and filter; then nothing is read. No texture
  // there (or one of no pixels) gives a row of one opaque black texel: what
  // a lookup of an unbound colour map reads.
  void Refresh(int sourceUnit, std::uint64_t stamp);

  // Binds the row on `unit` (nothing when no Refresh made one yet).
  void Bind(int unit) const;
  Mode GetMode() const { return m_mode; }
  int Rows() const { return m_rows; }
  // How many times the bound palette's pixels were read back.
  std::uint64_t ReadBacks() const { return m_readBacks; }

  // The row's texels for a palette of `width` x `height` RGBA texels (row
  // 0 first, as the texture stores them), looked up at the middle of the
  // width with a linear or a nearest filter.
  static std::vector<float> Flatten(const std::vector<float>& rgba, int width, int height, bool nearest);

 private:
  void Upload(const std::vector<unsigned char>& bytes, int rows, Mode filter);

  unsigned m_texture = 0;
  int m_rows = 0;
  Mode m_mode = Mode::None;
  int m_sourceWidth = 0;
  std::vector<float> m_source;
  // What the last call saw bound: texture, size, filter and stamp.
  struct Binding {
    int texture = 0;
    int width = 0;
    int height = 0;
    int magnify = 0;
    std::uint64_t stamp = 0;
    bool operator==(const Binding&) const = default;
  };
  Binding m_seen;
  std::uint64_t m_readBacks = 0;
};

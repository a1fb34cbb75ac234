#pragma once
// NIFTIVoxelView: the whole voxel array of a loaded NIfTI image in its
// stored sample type (host byte order), with the file's scaling, and the
// per-type element rules the NIfTI reader builds its planes from. Copies
// duplicate the array. Reading is const and may run on several threads.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>

class NIFTIVoxelView {
 public:
  // Memory that came from malloc (niftilib's voxel buffer is taken over).
  struct FreeDeleter {
    void operator()(void* bytes) const { std::free(bytes); }
  };
  using Buffer = std::unique_ptr<std::uint8_t, FreeDeleter>;

  NIFTIVoxelView() = default;
  NIFTIVoxelView(const NIFTIVoxelView& other);
  NIFTIVoxelView& operator=(const NIFTIVoxelView& other);
  NIFTIVoxelView(NIFTIVoxelView&&) noexcept = default;
  NIFTIVoxelView& operator=(NIFTIVoxelView&&) noexcept = default;
  ~NIFTIVoxelView() = default;

  // Whether the view has element rules for a NIfTI datatype code: every
  // integer, floating-point and complex type up to 64 bits per element, the
  // colour types and code 0; not FLOAT128, COMPLEX256 or unknown codes.
  static bool HasAccessors(int typeCode);
  // Bytes per element; 0 for a code without accessors.
  static std::size_t ElementSizeOf(int typeCode);

  // Takes over `byteCount` bytes of `bytes`. A non-finite slope or
  // intercept is taken as 0, as niftilib itself reads them.
  void Assign(int typeCode, double slope, double intercept, Buffer bytes, std::size_t byteCount);
  void Clear();

  int TypeCode() const { return m_typeCode; }
  double Slope() const { return m_slope; }
  double Intercept() const { return m_intercept; }
  std::size_t ByteCount() const { return m_byteCount; }
  std::size_t ElementCount() const;

  // The lowest element value of the whole array (scaled, as CopyElements
  // computes it) when it is negative and the sample type is signed; 0
  // otherwise.
  std::int64_t LowestSignedValue() const;
  // A value (0 or negative) subtracted from every element value that
  // CopyElements writes, so that signed samples arrive non-negative.
  void SetShift(std::int64_t shift) { m_shift = shift; }
  std::int64_t Shift() const { return m_shift; }

  // Writes `count` elements from element `first` on into `target`:
  // outputBits 8, 16 or 32 for one value per element (the low bits of the
  // scaled integer less the shift), or the element's colour bytes
  // (`colourChannels` of them, unscaled) for the colour types. The caller keeps [first, first + count)
  // inside the array and the target large enough.
  void CopyElements(std::size_t first, std::size_t count, int outputBits, int colourChannels,
                    std::uint8_t* target) const;

 private:
  int m_typeCode = 0;
  double m_slope = 1.0;
  double m_intercept = 0.0;
  Buffer m_bytes;
  std::size_t m_byteCount = 0;
  std::int64_t m_shift = 0;
};

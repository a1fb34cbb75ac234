#pragma once
// The few image operations the registration needs, over ITK: reading a series
// of files as one volume, rescaling, casting, writing by the path's
// extension, and an Elastix registration of one moving image onto one fixed
// image. ITK's headers stay in itkimaging.cpp: this header is all a caller
// sees. Every operation reports failure by throwing std::runtime_error.
//
// Images are three-dimensional (a single plane has depth 1) with one
// component per voxel. Copies share their samples until one of them asks
// for a writable buffer (copy on write), so an image handed to a worker
// thread stays as it was when the other copy changes.
#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "misc/vfexport.h"

namespace ItkImaging {

// Sample types, numbered as the engine's hosts know them.
enum PixelIDValueEnum : int {
  Int8 = 0,
  UInt8 = 1,
  Int16 = 2,
  UInt16 = 3,
  Int32 = 4,
  UInt32 = 5,
  Float32 = 8,
  Float64 = 9,
};

// "16-bit signed integer" and the like, for messages.
VOXMIRA_API std::string PixelIDValueName(int id);

class VOXMIRA_API Image {
 public:
  // An empty image (size 0 x 0 x 0, no samples).
  Image();
  ~Image();
  Image(const Image&);
  Image& operator=(const Image&);
  Image(Image&&) noexcept;
  Image& operator=(Image&&) noexcept;

  // A zeroed image; spacing 1, origin 0, identity direction.
  Image(const std::array<std::uint64_t, 3>& size, int pixelId);

  int GetPixelIDValue() const;
  // Width, height, depth.
  std::array<std::uint64_t, 3> GetSize() const;
  std::uint64_t GetNumberOfPixels() const;
  std::array<double, 3> GetSpacing() const;
  std::array<double, 3> GetOrigin() const;
  void SetSpacing(const std::array<double, 3>& spacing);
  void SetOrigin(const std::array<double, 3>& origin);
  // Bytes per sample.
  std::size_t GetSizeOfPixelComponent() const;

  // The samples, x fastest, then y, then z. The writable one first makes the
  // samples this image's own when a copy still shares them. Null for an
  // empty image.
  const void* GetBufferAsVoid() const;
  void* GetBufferAsVoid();

  struct Data;
  explicit Image(std::shared_ptr<Data> data);
  const std::shared_ptr<Data>& GetData() const { return m_data; }

 private:
  std::shared_ptr<Data> m_data;
};

// Reads files that each hold one plane (or a single file holding a volume)
// as one volume, the files in the order given. Throws for an empty list, a
// file that cannot be read, files whose sizes or sample types differ,
// more than one sample per voxel, or a sample type outside the list above.
class VOXMIRA_API ImageSeriesReader {
 public:
  void DebugOn() { m_debug = true; }
  // DICOM: keep the vendors' private tags in the meta data.
  void SetLoadPrivateTags(bool load) { m_loadPrivateTags = load; }
  void SetFileNames(const std::vector<std::string>& files) { m_files = files; }
  Image Execute();

 private:
  bool m_debug = false;
  bool m_loadPrivateTags = false;
  std::vector<std::string> m_files;
};

// ITK's warnings (printed on standard error) on or off, for every object.
VOXMIRA_API void SetGlobalWarningDisplay(bool on);

// Maps the samples' range linearly onto [minimum, maximum]. A 16-bit
// unsigned image stays 16-bit unsigned; any other type comes out as 64-bit
// float, because the range 0..65535 does not fit into most sample types and
// a result clipped to the input's type would be wrong. A constant image
// maps onto the minimum.
class VOXMIRA_API RescaleIntensityImageFilter {
 public:
  void SetOutputMinimum(double minimum) { m_minimum = minimum; }
  void SetOutputMaximum(double maximum) { m_maximum = maximum; }
  Image Execute(const Image& image) const;

 private:
  double m_minimum = 0.0;
  double m_maximum = 255.0;
};

// Converts every sample to the output type as a C++ static_cast does between
// integer types (a signed 16-bit -1 becomes 65535) and truncating towards
// zero from floating point. The registration casts only to 16-bit unsigned;
// any other output type throws.
class VOXMIRA_API CastImageFilter {
 public:
  void SetOutputPixelType(int pixelId) { m_pixelId = pixelId; }
  Image Execute(const Image& image) const;

 private:
  int m_pixelId = UInt16;
};

// Writes an image in the format that the file name's extension names
// (".tif", ".nii", ".mhd", ".nrrd", ...).
class VOXMIRA_API ImageFileWriter {
 public:
  void SetFileName(const std::string& path) { m_path = path; }
  void Execute(const Image& image) const;

 private:
  std::string m_path;
};

// One Elastix parameter map: names to their values, every value as text.
using ParameterMap = std::map<std::string, std::vector<std::string>>;

// Registers the moving image onto the fixed one with Elastix's own default
// parameter maps (translation, then affine, then B-spline) by running the
// elastix program on MetaImage copies of the two images in a private
// temporary folder, which is removed afterwards. The result is the moving
// image resampled onto the fixed image's grid, in 32-bit float.
class VOXMIRA_API ElastixImageFilter {
 public:
  void AddFixedImage(const Image& image) { m_fixed = image; }
  void AddMovingImage(const Image& image) { m_moving = image; }
  void Execute();
  const Image& GetResultImage() const { return m_result; }

  // The published defaults of Elastix's "translation", "affine" and
  // "bspline" maps; any other name throws.
  static ParameterMap GetDefaultParameterMap(const std::string& name);
  // A parameter map as an elastix parameter file: one "(Name values)" line
  // per entry, numbers bare and every other value in double quotes.
  static std::string FormatParameterFile(const ParameterMap& map);

  // The elastix program run, by absolute path (anything else fails the
  // run): the one set here, else the environment variable VOXMIRA_ELASTIX,
  // else where Debian's package installs it. An empty path unsets it.
  static constexpr const char* k_defaultProgram = "/usr/bin/elastix";
  static constexpr const char* k_programVariable = "VOXMIRA_ELASTIX";
  static void SetProgramPath(const std::string& path);
  static std::string GetProgramPath();

 private:
  Image m_fixed;
  Image m_moving;
  Image m_result;
};

// Reads one image file (a MetaImage result of elastix, say) as an image.
VOXMIRA_API Image ReadImage(const std::string& path);

}  // namespace ItkImaging

// The one source that includes ITK: its headers are heavy (templates
// instantiated for every sample type below), so everything else of the
// registration goes through itkimaging.h.
#include "foundation/voxels/imageprocessing/registration/itkimaging.h"

#include "foundation/voxels/imageprocessing/registration/niftiimagefile.h"

#include <cctype>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <limits>
#include <mutex>
#include <stdexcept>
#include <type_traits>

#include <itkBMPImageIOFactory.h>
#include <itkCastImageFilter.h>
#include <itkGDCMImageIO.h>
#include <itkGDCMImageIOFactory.h>
#include <itkImage.h>
#include <itkImageFileReader.h>
#include <itkImageFileWriter.h>
#include <itkImageIOFactory.h>
#include <itkImageSeriesReader.h>
#include <itkJPEGImageIOFactory.h>
#include <itkMetaImageIOFactory.h>
#include <itkNrrdImageIOFactory.h>
#include <itkPNGImageIOFactory.h>
#include <itkRescaleIntensityImageFilter.h>
#include <itkTIFFImageIOFactory.h>

namespace ItkImaging {

// `pixelId` must name the sample type of the image behind the base pointer, because Typed casts on
// its word. Wrap sets both together.
struct Image::Data {
  int pixelId = UInt8;
  itk::ImageBase<3>::Pointer image;
};

namespace {

template <typename T>
using ItkImage = itk::Image<T, 3>;

// The IO factories that pick a format by content or extension: registered
// once, by hand, since the engine does not build through ITK's CMake module
// that would generate the registration. NIfTI is not among them
// (niftiimagefile.h says why).
void RegisterFactories() {
  static std::once_flag once;
  // Reads and writes call this first and may come from several threads; call_once lets the first
  // one register while the others wait for the complete list.
  std::call_once(once, [] {
    itk::TIFFImageIOFactory::RegisterOneFactory();
    itk::PNGImageIOFactory::RegisterOneFactory();
    itk::JPEGImageIOFactory::RegisterOneFactory();
    itk::BMPImageIOFactory::RegisterOneFactory();
    itk::GDCMImageIOFactory::RegisterOneFactory();
    itk::MetaImageIOFactory::RegisterOneFactory();
    itk::NrrdImageIOFactory::RegisterOneFactory();
  });
}

// ITK's descriptions span lines; the engine's messages are one line.
std::string OneLine(std::string text) {
  for (char& c : text) {
    if (c == '\n' || c == '\r') c = ' ';
  }
  while (!text.empty() && text.back() == ' ') text.pop_back();
  return text;
}

// Returned, not thrown, so that the `throw` stands at the call. An ITK exception's what() also
// carries the source position it was raised at, hence the description alone.
std::runtime_error Failure(const std::string& subject, const std::exception& error) {
  const auto* itkError = dynamic_cast<const itk::ExceptionObject*>(&error);
  return std::runtime_error(subject + ": " + OneLine(itkError ? itkError->GetDescription() : error.what()));
}

// Must pair types and ids exactly as Dispatch does: Typed compares against this id after Dispatch
// has picked the type.
template <typename T>
constexpr int PixelIdOf() {
  if constexpr (std::is_same_v<T, std::int8_t>) return Int8;
  if constexpr (std::is_same_v<T, std::uint8_t>) return UInt8;
  if constexpr (std::is_same_v<T, std::int16_t>) return Int16;
  if constexpr (std::is_same_v<T, std::uint16_t>) return UInt16;
  if constexpr (std::is_same_v<T, std::int32_t>) return Int32;
  if constexpr (std::is_same_v<T, std::uint32_t>) return UInt32;
  if constexpr (std::is_same_v<T, float>) return Float32;
  if constexpr (std::is_same_v<T, double>) return Float64;
}

// Calls f with a value of the sample type that `pixelId` names.
template <typename F>
decltype(auto) Dispatch(int pixelId, F&& f) {
  // The argument carries a type, not a value: f is compiled for all eight sample types and must
  // return the same type for each.
  switch (pixelId) {
    case Int8: return f(std::int8_t{});
    case UInt8: return f(std::uint8_t{});
    case Int16: return f(std::int16_t{});
    case UInt16: return f(std::uint16_t{});
    case Int32: return f(std::int32_t{});
    case UInt32: return f(std::uint32_t{});
    case Float32: return f(float{});
    case Float64: return f(double{});
    default: throw std::runtime_error("unsupported sample type " + PixelIDValueName(pixelId));
  }
}

// Component types without a counterpart, such as 64-bit integers, give -1, which Inspect turns
// into an error naming the type.
int PixelIdOfComponent(itk::IOComponentEnum component) {
  switch (component) {
    case itk::IOComponentEnum::CHAR: return Int8;
    case itk::IOComponentEnum::UCHAR: return UInt8;
    case itk::IOComponentEnum::SHORT: return Int16;
    case itk::IOComponentEnum::USHORT: return UInt16;
    case itk::IOComponentEnum::INT: return Int32;
    case itk::IOComponentEnum::UINT: return UInt32;
    case itk::IOComponentEnum::FLOAT: return Float32;
    case itk::IOComponentEnum::DOUBLE: return Float64;
    default: return -1;
  }
}

template <typename T>
Image Wrap(typename ItkImage<T>::Pointer image) {
  auto data = std::make_shared<Image::Data>();
  data->pixelId = PixelIdOf<T>();
  data->image = image;
  return Image(std::move(data));
}

// The check has to come before the static_cast, which would accept a wrong type silently. An image
// without data fails here too, so the filters and the writer need no test of their own for it.
template <typename T>
typename ItkImage<T>::Pointer Typed(const Image& image) {
  if (!image.GetData() || image.GetPixelIDValue() != PixelIdOf<T>()) {
    throw std::logic_error("image sample type mismatch");
  }
  return static_cast<ItkImage<T>*>(image.GetData()->image.GetPointer());
}

template <typename T>
typename ItkImage<T>::Pointer Allocate(const std::array<std::uint64_t, 3>& size) {
  auto image = ItkImage<T>::New();
  typename ItkImage<T>::SizeType extent;
  for (unsigned axis = 0; axis < 3; ++axis) extent[axis] = size[axis];
  image->SetRegions(typename ItkImage<T>::RegionType(extent));
  // The argument asks for zeroed samples, so an image made by size alone starts out at 0 rather
  // than with leftover memory.
  image->Allocate(true);
  return image;
}

// What a file says about itself, before any samples are read.
struct FileInformation {
  int pixelId = -1;
  unsigned components = 0;
  // The third extent starts at 1 because a two-dimensional file fills in just the first two and
  // then counts as one plane.
  std::array<std::uint64_t, 3> size{0, 0, 1};
  itk::ImageIOBase::Pointer io;
};

std::string SizeText(const std::array<std::uint64_t, 3>& size) {
  return std::to_string(size[0]) + " x " + std::to_string(size[1]) + " x " + std::to_string(size[2]);
}

// The bytes that hold a file's samples: the file itself, or for a MetaImage
// header the data file it names beside it. 0 when that is not one file
// (a list or a pattern of files), which leaves the size unchecked.
std::uint64_t SampleFileBytes(const std::string& file) {
  std::error_code error;
  const std::filesystem::path path(file);
  std::string extension = path.extension().string();
  for (char& c : extension) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  std::uint64_t bytes = std::filesystem::file_size(path, error);
  if (error) return 0;
  if (extension != ".mhd") return bytes;
  std::ifstream header(file);
  std::string line;
  while (std::getline(header, line)) {
    const auto equals = line.find('=');
    if (equals == std::string::npos || line.compare(0, 15, "ElementDataFile") != 0) continue;
    std::string name = line.substr(equals + 1);
    // Trims blanks and a carriage return: " fixed.raw\r" becomes "fixed.raw".
    name.erase(0, name.find_first_not_of(" \t"));
    name.erase(name.find_last_not_of(" \t\r") + 1);
    if (name == "LOCAL") return bytes;
    if (name == "LIST" || name.find('%') != std::string::npos || name.find(' ') != std::string::npos) return 0;
    // A relative name counts from the header's folder, an absolute one replaces it. If the size
    // cannot be read, the header's own bytes are what remains to compare with.
    const std::uint64_t data = std::filesystem::file_size(path.parent_path() / name, error);
    return error ? bytes : bytes + data;
  }
  return bytes;
}

// No compression that the readers decode packs more than a few thousand
// bytes into one (LZW's longest code stands for 4096): a header that claims
// more samples than that is lying, and is refused before ITK allocates them.
constexpr std::uint64_t k_maxExpansion = 4096;

// Reads the header alone and throws, with the file's name, unless it describes one single-channel
// image of two or three dimensions in a supported sample type and of a size the file can back.
// ImageSeriesReader::Execute runs it on each file it does not pass to the NIfTI reader, before a
// sample buffer exists.
FileInformation Inspect(const std::string& file) {
  std::error_code error;
  if (!std::filesystem::is_regular_file(file, error)) {
    throw std::runtime_error(file + ": no such file");
  }
  FileInformation information;
  // Asks the registered factories in turn, so RegisterFactories must have run; null means that
  // none of them knows the file.
  information.io = itk::ImageIOFactory::CreateImageIO(file.c_str(), itk::IOFileModeEnum::ReadMode);
  if (!information.io) throw std::runtime_error(file + ": not an image file of a format that can be read");
  try {
    information.io->SetFileName(file);
    information.io->ReadImageInformation();
  } catch (const std::exception& failure) {
    throw Failure(file, failure);
  }
  const unsigned dimensions = information.io->GetNumberOfDimensions();
  if (dimensions < 2 || dimensions > 3) {
    throw std::runtime_error(file + ": holds a " + std::to_string(dimensions) + "-dimensional image");
  }
  for (unsigned axis = 0; axis < dimensions; ++axis) information.size[axis] = information.io->GetDimensions(axis);
  information.components = information.io->GetNumberOfComponents();
  information.pixelId = PixelIdOfComponent(information.io->GetComponentType());
  if (information.components != 1) {
    throw std::runtime_error(file + ": has " + std::to_string(information.components) +
                             " samples per voxel; only single-channel images can be registered");
  }
  if (information.pixelId < 0) {
    throw std::runtime_error(file + ": its sample type " +
                             itk::ImageIOBase::GetComponentTypeAsString(information.io->GetComponentType()) +
                             " is not supported");
  }
  const std::uint64_t held = SampleFileBytes(file);
  const std::uint64_t sampleBytes = information.io->GetComponentSize();
  const std::uint64_t limit = std::numeric_limits<std::uint64_t>::max();
  const auto& size = information.size;
  // Divides before it multiplies, so the test itself cannot wrap: 2^32 x 2^32 x 1 fails because
  // 2^32 is more than limit / 2^32, which is 2^32 - 1. The zero tests stand first to keep the
  // divisions defined.
  const bool overflows = size[0] == 0 || size[1] == 0 || size[2] == 0 || size[0] > limit / size[1] ||
                         size[0] * size[1] > limit / size[2] || size[0] * size[1] * size[2] > limit / sampleBytes;
  // A claim of 1000 x 1000 x 1000 16-bit samples is 2,000,000,000 bytes and needs a file of at
  // least 488,281 bytes. `held` is 0 where the size could not be told, and the ratio is then not
  // tested.
  if (overflows || (held > 0 && size[0] * size[1] * size[2] * sampleBytes / k_maxExpansion > held)) {
    throw std::runtime_error(file + ": its header claims " + SizeText(size) + " samples, more than its " +
                             std::to_string(held) + " bytes can hold");
  }
  return information;
}

template <typename T>
Image ReadTyped(const std::vector<std::string>& files, const itk::ImageIOBase::Pointer& io, bool debug) {
  try {
    // One file may hold a whole volume and goes through the plain reader; several are stacked by
    // the series reader, one plane each, in the order of the list.
    if (files.size() == 1) {
      auto reader = itk::ImageFileReader<ItkImage<T>>::New();
      if (debug) reader->DebugOn();
      reader->SetImageIO(io);
      reader->SetFileName(files.front());
      reader->Update();
      typename ItkImage<T>::Pointer image = reader->GetOutput();
      // Cuts the image loose from the reader, which goes away on return; a filter updated later
      // with this image as input then has no reader to call back to.
      image->DisconnectPipeline();
      return Wrap<T>(image);
    }
    auto reader = itk::ImageSeriesReader<ItkImage<T>>::New();
    if (debug) reader->DebugOn();
    reader->SetImageIO(io);
    reader->SetFileNames(files);
    reader->Update();
    typename ItkImage<T>::Pointer image = reader->GetOutput();
    image->DisconnectPipeline();
    return Wrap<T>(image);
  } catch (const std::exception& failure) {
    throw Failure(files.size() == 1 ? files.front() : "image series starting with " + files.front(), failure);
  }
}

// The filters below run as one work unit, on the calling thread: the
// registration already runs on a worker of the engine's pool beside an
// elastix that uses every core, and ITK's own pool would add a thread per
// core on top, synchronised where the thread checker cannot see (ITK's
// libraries are not built with it).
template <typename T>
Image RescaleTyped(const Image& image, double minimum, double maximum) {
  using Output = std::conditional_t<std::is_same_v<T, std::uint16_t>, std::uint16_t, double>;
  // 16-bit unsigned input stays in that type; other types come out as doubles, so that fractions
  // last until the cast. The mapping is linear: with input from 100 to 300 and output from 0 to
  // 65535, a sample of 200 becomes about 32767.5.
  auto filter = itk::RescaleIntensityImageFilter<ItkImage<T>, ItkImage<Output>>::New();
  filter->SetNumberOfWorkUnits(1);
  filter->SetInput(Typed<T>(image));
  filter->SetOutputMinimum(static_cast<Output>(minimum));
  filter->SetOutputMaximum(static_cast<Output>(maximum));
  filter->Update();
  typename ItkImage<Output>::Pointer result = filter->GetOutput();
  result->DisconnectPipeline();
  return Wrap<Output>(result);
}

template <typename T>
Image CastToUInt16(const Image& image) {
  if constexpr (std::is_same_v<T, std::uint16_t>) {
    // The result shares its samples with the argument; nothing is copied.
    return image;
  } else {
    // Converts sample by sample without clamping: a signed 16-bit value keeps its bits, and a
    // fraction is cut off. Floating-point values outside 0 to 65535 must be rescaled beforehand.
    auto filter = itk::CastImageFilter<ItkImage<T>, ItkImage<std::uint16_t>>::New();
    filter->SetNumberOfWorkUnits(1);
    filter->SetInput(Typed<T>(image));
    filter->Update();
    typename ItkImage<std::uint16_t>::Pointer result = filter->GetOutput();
    result->DisconnectPipeline();
    return Wrap<std::uint16_t>(result);
  }
}

template <typename T>
void WriteTyped(const Image& image, const std::string& path) {
  // The file name's extension selects the format among the registered factories; failures leave as
  // exceptions for the caller to translate.
  auto writer = itk::ImageFileWriter<ItkImage<T>>::New();
  writer->SetInput(Typed<T>(image));
  writer->SetFileName(path);
  writer->Update();
}

}  // namespace

std::string PixelIDValueName(int id) {
  switch (id) {
    case Int8: return "8-bit signed integer";
    case UInt8: return "8-bit unsigned integer";
    case Int16: return "16-bit signed integer";
    case UInt16: return "16-bit unsigned integer";
    case Int32: return "32-bit signed integer";
    case UInt32: return "32-bit unsigned integer";
    case Float32: return "32-bit float";
    case Float64: return "64-bit float";
    // Reached for ids outside the list, so that Dispatch can name the one it refuses.
    default: return "pixel type " + std::to_string(id);
  }
}

// Copying an Image copies a shared pointer, not samples or geometry; the separation happens in the
// writable GetBufferAsVoid. A default-made or moved-from Image has no data, and the getters below
// answer for that case themselves.
Image::Image() = default;
Image::~Image() = default;
Image::Image(const Image&) = default;
Image& Image::operator=(const Image&) = default;
Image::Image(Image&&) noexcept = default;
Image& Image::operator=(Image&&) noexcept = default;
Image::Image(std::shared_ptr<Data> data) : m_data(std::move(data)) {}

Image::Image(const std::array<std::uint64_t, 3>& size, int pixelId) {
  *this = Dispatch(pixelId, [&](auto sample) { return Wrap<decltype(sample)>(Allocate<decltype(sample)>(size)); });
}

int Image::GetPixelIDValue() const { return m_data ? m_data->pixelId : UInt8; }

std::array<std::uint64_t, 3> Image::GetSize() const {
  if (!m_data) return {0, 0, 0};
  const auto extent = m_data->image->GetLargestPossibleRegion().GetSize();
  return {extent[0], extent[1], extent[2]};
}

// 0 for an image without data, which is how ElastixImageFilter::Execute notices a missing input.
std::uint64_t Image::GetNumberOfPixels() const {
  const auto size = GetSize();
  return size[0] * size[1] * size[2];
}

std::array<double, 3> Image::GetSpacing() const {
  if (!m_data) return {1.0, 1.0, 1.0};
  const auto spacing = m_data->image->GetSpacing();
  return {spacing[0], spacing[1], spacing[2]};
}

std::array<double, 3> Image::GetOrigin() const {
  if (!m_data) return {0.0, 0.0, 0.0};
  const auto origin = m_data->image->GetOrigin();
  return {origin[0], origin[1], origin[2]};
}

void Image::SetSpacing(const std::array<double, 3>& spacing) {
  if (!m_data) return;
  // Called for its side effect: if another copy shares the data, this image gets its own first,
  // and the new spacing does not show up in the other. It may replace m_data, so the pointer is
  // read again below.
  GetBufferAsVoid();
  m_data->image->SetSpacing(spacing.data());
}

void Image::SetOrigin(const std::array<double, 3>& origin) {
  if (!m_data) return;
  // Detaches from other copies, as in SetSpacing.
  GetBufferAsVoid();
  m_data->image->SetOrigin(origin.data());
}

std::size_t Image::GetSizeOfPixelComponent() const {
  return Dispatch(GetPixelIDValue(), [](auto sample) { return sizeof(sample); });
}

const void* Image::GetBufferAsVoid() const {
  if (!m_data) return nullptr;
  return Dispatch(m_data->pixelId, [&](auto sample) -> const void* {
    return Typed<decltype(sample)>(*this)->GetBufferPointer();
  });
}

void* Image::GetBufferAsVoid() {
  if (!m_data) return nullptr;
  // A pointer fetched earlier through the const overload still refers to the shared samples after
  // this, not to the new copy, so it has to be fetched anew.
  if (m_data.use_count() > 1) {
    // Another copy shares the samples: take a copy of our own first.
    *this = Dispatch(m_data->pixelId, [&](auto sample) {
      using T = decltype(sample);
      const auto source = Typed<T>(*this);
      auto copy = Allocate<T>(GetSize());
      // Spacing, origin and direction are not part of the samples and would be left at their
      // defaults without this.
      copy->CopyInformation(source);
      std::memcpy(copy->GetBufferPointer(), source->GetBufferPointer(), GetNumberOfPixels() * sizeof(T));
      return Wrap<T>(copy);
    });
  }
  return Dispatch(m_data->pixelId, [&](auto sample) -> void* {
    return Typed<decltype(sample)>(*this)->GetBufferPointer();
  });
}

void SetGlobalWarningDisplay(bool on) { itk::Object::SetGlobalWarningDisplay(on); }

Image ImageSeriesReader::Execute() {
  if (m_files.empty()) throw std::runtime_error("an image series needs at least one file; none was given");
  // The whole list is searched, so a NIfTI file in any position of a longer series is refused. A
  // single one goes to its own reader, since no factory for that format is registered.
  for (const std::string& file : m_files) {
    if (!IsNiftiPath(file)) continue;
    if (m_files.size() > 1) {
      throw std::runtime_error(file + ": a NIfTI file holds a volume of its own, not one plane of a series");
    }
    return ReadNiftiImage(file);
  }
  RegisterFactories();
  FileInformation first = Inspect(m_files.front());
  if (m_files.size() > 1 && first.size[2] != 1) {
    throw std::runtime_error(m_files.front() + ": holds " + std::to_string(first.size[2]) +
                             " planes; a series of several files takes one plane per file");
  }
  // ReadTyped reads the files as the first one's type and plane size, so a difference has to be
  // caught here. Comparing the sizes also ensures that the later files hold one plane, as the
  // first was just found to.
  for (std::size_t i = 1; i < m_files.size(); ++i) {
    const FileInformation other = Inspect(m_files[i]);
    if (other.size != first.size) {
      throw std::runtime_error(m_files[i] + ": its image is " + SizeText(other.size) + " where " + m_files.front() +
                               " is " + SizeText(first.size));
    }
    if (other.pixelId != first.pixelId) {
      throw std::runtime_error(m_files[i] + ": its samples are " + PixelIDValueName(other.pixelId) + " where " +
                               m_files.front() + " has " + PixelIDValueName(first.pixelId));
    }
  }
  // A fresh reader of the format: some keep what ReadImageInformation left
  // behind and refuse a second pass over it.
  itk::ImageIOBase::Pointer io =
      itk::ImageIOFactory::CreateImageIO(m_files.front().c_str(), itk::IOFileModeEnum::ReadMode);
  if (!io) throw std::runtime_error(m_files.front() + ": not an image file of a format that can be read");
  if (auto* dicom = dynamic_cast<itk::GDCMImageIO*>(io.GetPointer())) {
    dicom->SetLoadPrivateTags(m_loadPrivateTags);
  }
  // Turns the type id found at run time into the template argument: Int16 leads to ReadTyped for
  // std::int16_t.
  return Dispatch(first.pixelId, [&](auto sample) { return ReadTyped<decltype(sample)>(m_files, io, m_debug); });
}

Image RescaleIntensityImageFilter::Execute(const Image& image) const {
  try {
    return Dispatch(image.GetPixelIDValue(),
                    [&](auto sample) { return RescaleTyped<decltype(sample)>(image, m_minimum, m_maximum); });
  } catch (const std::exception& failure) {
    throw Failure("rescaling intensities", failure);
  }
}

Image CastImageFilter::Execute(const Image& image) const {
  // CastToUInt16 is the one conversion there is, so other targets are refused before any sample is
  // touched.
  if (m_pixelId != UInt16) {
    throw std::runtime_error("casting to " + PixelIDValueName(m_pixelId) + " is not supported");
  }
  try {
    return Dispatch(image.GetPixelIDValue(), [&](auto sample) { return CastToUInt16<decltype(sample)>(image); });
  } catch (const std::exception& failure) {
    throw Failure("casting to " + PixelIDValueName(m_pixelId), failure);
  }
}

void ImageFileWriter::Execute(const Image& image) const {
  if (IsNiftiPath(m_path)) {
    WriteNiftiImage(image, m_path);
    return;
  }
  RegisterFactories();
  try {
    // An image without data is dispatched as UInt8 and stopped by Typed; that error, like those of
    // ITK, leaves with the path in front.
    Dispatch(image.GetPixelIDValue(), [&](auto sample) { WriteTyped<decltype(sample)>(image, m_path); });
  } catch (const std::exception& failure) {
    throw Failure(m_path, failure);
  }
}

// A list of one file passes through the same reader as a series; ElastixImageFilter::Execute
// fetches its result image this way.
Image ReadImage(const std::string& path) {
  ImageSeriesReader reader;
  reader.SetFileNames({path});
  return reader.Execute();
}

}  // namespace ItkImaging

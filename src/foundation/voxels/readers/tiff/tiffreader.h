#pragma once
// TIFFReader: the reader of strip-organised TIFF images. One multi-page file,
// a series of one-plane files, a series of multi-page files with one file per
// time frame, or an ImageJ hyperstack whose pages interleave channels and
// slices. It serves whole planes only (HasSupportOfArbitraryReads is false).
//
// Several threads may read planes at once: each read takes an open libtiff
// handle out of a pool (or opens a new one) and gives it back afterwards, so
// a handle is never shared and a multi-page file is opened once per
// concurrently reading thread, not once per plane. The handles of a file
// (of every reader in the process) share one memory map of it. One mutex
// guards the pool and the reference descriptor. Opening and
// SetIncludedChannels must not overlap reads.
//
// Open and format checks raise TIFFException<N>; ReadBlock turns format
// problems into an assertion report and an empty raster.
#include <cstdint>
#include <exception>
#include <map>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include <glm/vec3.hpp>

#include "foundation/voxels/readers/ireader.h"
#include "projectfileio/projectiotypes.h"
#include "misc/vfexport.h"

// libtiff's handle type, declared as tiffio.h declares it so that this
// header does not pull the library in.
typedef struct tiff TIFF;

class VOXMIRA_API TIFFReader : public IReader {
 public:
  // What the first directory of a file says about it.
  struct TIFFDescriptor {
    // UINT8, UINT16, UINT32 or FLOAT by bits per sample and sample format;
    // HALF_FLOAT for 16-bit floating-point samples.
    ProjectIO::DataType dataType = ProjectIO::UINT8;
    // Channels delivered: starts as fileChannelCount, SetIncludedChannels
    // replaces it by the number of included channels.
    std::int32_t channelCount = 0;
    // The ImageJ channel count for a hyperstack, else colorSamples.
    std::int32_t fileChannelCount = 0;
    bool isHyperstack = false;
    // Photometric 0; recorded and compared, values are delivered unchanged.
    bool minIsWhite = false;
    // SamplesPerPixel minus the extra (alpha) samples.
    std::uint16_t colorSamples = 0;
    // BitsPerSample, 1 taken as 8 (bilevel pixels are delivered as bytes).
    std::uint16_t bitsPerSample = 0;
    // The first page's samples as stored; every other page must store its
    // samples the same way, or its plane would be misread.
    std::uint16_t samplesPerPixel = 0;
    std::uint16_t storedBits = 0;
    std::uint16_t sampleFormat = 0;
    // Recorded and compared; no flip is applied. 4 when the tag is absent.
    std::uint16_t orientation = 0;
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    // Pages of the file; divided by the channel count for a hyperstack.
    std::uint32_t depth = 0;
    glm::vec3 voxelSize{0.0f, 0.0f, 0.0f};
    // "", "nm", "\xB5m", "mm", "cm" or "m".
    std::string unit;

    // Equal on everything a plane file of a series must share with the first
    // file (not channel counts, voxel size or unit).
    bool operator==(const TIFFDescriptor& other) const;
  };

  // N: 0 the file cannot be opened, 1 internal error, 2 missing tag, 3 wrong
  // compression, 4 wrong format. what() gives the same text as GetMessage(),
  // so that a handler of std::exception can tell the user why.
  template <int N>
  class VOXMIRA_API TIFFException : public std::exception {
   public:
    ~TIFFException() override = default;
    // Stores the message and throws a copy of this object.
    [[noreturn]] virtual void Raise(const std::string& message) {
      m_message = message;
      throw *this;
    }
    [[noreturn]] virtual void Raise() {
      m_message = "TIFFReader error";
      throw *this;
    }
    virtual std::string GetMessage() const { return m_message; }
    const char* what() const noexcept override { return m_message.c_str(); }

   private:
    std::string m_message;
  };

  TIFFReader() = default;
  TIFFReader(const TIFFReader&) = delete;
  TIFFReader& operator=(const TIFFReader&) = delete;
  // Closes every pooled handle.
  ~TIFFReader() override;

  // One file whose pages are the planes of one frame.
  // @throw TIFFException<0> when the file cannot be opened, TIFFException<4>
  // when its format is not supported.
  void OpenFile(const std::string& path);
  // A series: one plane per file (stackPerFile false), or one multi-page file
  // per time frame (stackPerFile true, forced when the first file has more
  // than one page or the list holds one path). Only the first file is read
  // here. @throw as OpenFile; TIFFException<0> also for an empty list.
  void OpenFiles(const std::vector<std::string>& paths, bool stackPerFile);

  using IReader::ReadBlock;
  // Whole planes only: position (0, 0, z), size (width, height, 1).
  Raster ReadBlock(glm::ivec3 position, glm::ivec3 size, int frame) override;
  glm::ivec3 GetSize() const override;
  int GetFrameCount() const override;
  using IReader::GetVoxelDimensions;
  glm::vec3 GetVoxelDimensions() override;
  ProjectIO::DataType GetDataType() const override;
  // The channel count, capped at 4.
  ProjectIO::Channels GetChannelsCount() const override;
  bool HasSupportOfArbitraryReads() const override { return false; }
  // "Channel 1" ... one per channel, not capped.
  std::vector<std::string> GetChannelNames() override;
  // At most four source channels, in the order they are to be delivered; set
  // before reading.
  void SetIncludedChannels(const std::vector<int>& channels) override;
  std::string GetVoxelUnit() const override;

 private:
  using Handle = std::pair<TIFFDescriptor, TIFF*>;

  // A pooled handle for the path, or a freshly opened one with the
  // descriptor read from its first directory.
  Handle ReadTIFF(const std::string& path);
  void ReturnHandle(Handle handle, std::string path);
  // Reads one tag into the caller's variables; absent tags leave them as
  // they are.
  static void GetTag(TIFF* tiff, unsigned tag, ...);
  Raster ReadImagePlane(int z, int frame);
  // The file that holds plane z of the frame, for messages.
  std::string PlaneFile(int z, int frame) const;
  // Decodes the current directory into the plane: the source samples
  // `sources` of every pixel go to channels firstChannel, firstChannel + 1,
  // ... of the plane. False (logged) when the directory cannot be decoded.
  bool Read(Raster& plane, TIFF* tiff, const TIFFDescriptor& file, const std::vector<int>& sources, int firstChannel,
            const std::string& path);
  // The source channels to deliver: the included list, or the first channels
  // of the file when nothing was included; at most four.
  std::vector<int> DeliveredChannels() const;

  std::vector<std::string> m_files;
  bool m_multiPage = false;
  TIFFDescriptor m_tiff;
  mutable std::mutex m_mutex;
  std::map<std::string, std::vector<Handle>> m_handles;
};

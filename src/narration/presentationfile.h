#pragma once
// A presentation file (".vxp"): a title page, tags, a preview picture, the
// projects and supplementary files its items need, then its narrations and,
// from format 3 on, its learning modules and play order. Read and Write work
// on a plain (or already deciphered) stream; neither enciphers anything.
// The narration record's layout per version is in
// narration/narrationfile_layout.h.
//
// Learning modules hold exercises whose stream form this build does not
// have: a file whose modules hold exercises is kept from the module count
// to its end as raw bytes and written back unchanged.
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "foundation/voxels/raster/raster.h"
#include "learningmodules/learningmodule.h"
#include "narration/narrationfile.h"
#include "vfframework/vffilesystem/filehandle.h"

// A narration as a presentation holds it (PresentationFile::Narration); a
// namespace-level struct so that the player's header can name it.
struct VOXMIRA_API PresentationFileNarration {
  // An empty name, empty growable streams, empty maps, format version 1.
  PresentationFileNarration();
  std::string narrationName;
  std::int32_t narrationDurationSeconds = 0;
  VF::FileHandle narrationRecording;
  VF::FileHandle narrationThumbnail;  // one serialised Raster, or empty
  VF::FileHandle narrationAudioTrack;
  std::map<double, NarrationFile::NarrationIndexEntry> narrationIndex;
  std::map<double, Raster> seekThumbnails;
  // The narration's own format version; 1 where the layout stores none.
  std::uint16_t narrationFormatVersion = 1;

  // The thumbnail as a raster: empty when the stream is empty or not
  // valid. Rewinds the stream before and after.
  // @throw std::runtime_error when the bytes are no raster.
  Raster GetRaster() const;
};

class VOXMIRA_API PresentationFile {
 public:
  struct PresentationFileHeader {
    static constexpr std::uint16_t k_encryptedBit = 0x8000;
    // The version word, the build number and four empty strings.
    static constexpr std::size_t k_minEncodedSize = 22;

    std::uint16_t GetVersion() const { return formatVersion & 0x7FFF; }
    bool IsEncrypted() const { return (formatVersion & k_encryptedBit) != 0; }
    void SetEncrypted(bool encrypted);

    // From the stream's position; leaves it right after the header.
    // @throw std::runtime_error ("IO Error. Failed on ...") on short data.
    static void Read(const VF::FileHandle& stream, PresentationFileHeader& header);
    static void Write(const VF::FileHandle& stream, const PresentationFileHeader& header);

    // Bits 0 to 14 select the layout; bit 15 marks an enciphered body.
    std::uint16_t formatVersion = 0;
    std::uint32_t minBuildNumber = 0;
    std::string title;  // also the stored file's base name
    std::string author;
    std::string creationDateString;  // UTC, "%Y-%m-%dT%TZ"
    std::string description;
  };

  struct NarrationProject {
    std::string name;
    std::string hash;
    std::string url;
  };

  // Stored as int32: never renumber.
  enum class SupplementaryFileFormat : std::int32_t { PNG = 0, JPEG = 1, PDF = 2, VXC = 3, MP4 = 4, Unknown = 5 };
  enum class PresentationItemType : std::int32_t { NarrationItem = 0, LearningModuleItem = 1 };

  struct SupplementaryFile {
    // An empty name and an empty growable stream.
    SupplementaryFile();
    std::string name;
    SupplementaryFileFormat format = SupplementaryFileFormat::Unknown;
    VF::FileHandle file;
  };

  using Narration = PresentationFileNarration;

  // An item of the play order: its type and its index in its own list.
  struct PresentationInfo {
    PresentationItemType type = PresentationItemType::NarrationItem;
    std::size_t index = 0;
  };

  struct ThumbnailGrabber {
    ThumbnailGrabber();  // an empty growable stream
    // The header, the tags and the preview from the stream's position, and
    // not a byte more: the rest of a large file is never touched.
    // @throw std::runtime_error on short or lying data.
    static void Read(const VF::FileHandle& stream, ThumbnailGrabber& grabber);
    VF::FileHandle thumbnail;
  };

  // Empty header strings and lists, an empty growable preview stream.
  // Copies and moves share the streams; nothing copies their bytes.
  PresentationFile();

  // The whole presentation, header included, from the stream's position.
  // A presentation of format 0 to 2 has no play order: `presentationOrder`
  // stays empty. On failure `file` is left as it was.
  // @throw std::runtime_error on short, lying or unknown data; counts and
  // lengths are checked against what the stream holds before any memory is
  // reserved for them.
  static void Read(const VF::FileHandle& stream, PresentationFile& file);
  // The layout of the header's format version at the stream's position,
  // the version word exactly as the header holds it.
  // @throw std::runtime_error before any byte is written when the record
  // holds an unparsed tail together with learning modules or a play order
  // (the tail would replace them); when the stream refuses bytes.
  static void Write(const VF::FileHandle& stream, const PresentationFile& file);

  PresentationFileHeader header;
  std::vector<std::string> tags;
  VF::FileHandle preview;  // one serialised Raster, the thumbnail
  std::vector<NarrationProject> projects;
  std::vector<SupplementaryFile> files;
  std::vector<Narration> narrations;
  std::vector<LearningModule> learningModules;
  // The k-th narration item is narrations[k], the k-th learning-module item
  // learningModules[k].
  std::vector<PresentationItemType> presentationOrder;
  // Every byte from the learning-module count to the end of a file whose
  // modules hold exercises; Write puts it back in place of the modules and
  // the order, which stay empty.
  std::string unparsedLearningModuleTail;
  // Set by a reader that stopped at an error and kept what it had: the rest
  // of the file is not here, so Write refuses it rather than put it back
  // over the file without that rest. Never stored.
  bool isPartial = false;
};

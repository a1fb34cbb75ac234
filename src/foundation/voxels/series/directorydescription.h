#pragma once
// DirectoryDescription: finds the image series that one chosen file (the
// reference) belongs to. The reference's extension (and, for DICOM and ND2, a
// probe through the reader) gives the file type; for formats that keep one
// plane per file, the runs of digits in the reference name become a template
// and every file of the folder that fits it is a member, ordered by the
// numbers that vary between members.
//
// Usage: construct, InspectByReferenceFile, optionally SetKeyPos, then
// GetFileType and GetFileList, and hand the list to the opening function of
// the type. A DICOM study is chosen series by series with
// InspectForDicomSeriesByReferenceFile and SelectDicomFilesBySeries.
//
// Threads: a description is used by one thread at a time. GetFileList
// publishes its order in the one process-wide FileKeyCombo::keyPosOrder,
// under a lock that FileKeyCombo::operator< takes too, so descriptions and
// comparisons on other threads may run meanwhile.
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "misc/vfexport.h"
#include "vfframework/vffilesystem/vfpath.h"

class VOXMIRA_API DirectoryDescription {
 public:
  // Stored by hosts and bound by value: never renumber.
  enum FileType : std::int32_t {
    Invalid = 0,
    Imaris = 1,
    DICOM = 2,
    TIFF = 3,
    PNG = 4,
    JPEG = 5,
    BMP = 6,
    VSI = 7,
    OIR = 8,
    ND2 = 9,
    CZI = 10,
    LIF = 11,
    SLD = 12,
    ZARR = 13,
    NIFTI = 14,
    TCF = 15,
    Null = 16,
  };

  // One series member: its bare name and its numbers at the key positions,
  // as text (leading zeros kept).
  struct VOXMIRA_API FileKeyCombo {
    std::string filename;
    std::vector<std::string> keyValues;
    // The order in which key positions are compared; one list for the
    // whole process, rebuilt by every GetFileList before it sorts. Written
    // and read by the engine under its lock only: a caller that changes
    // it directly must not do so while another thread lists or compares.
    static std::vector<int> keyPosOrder;

    // Position by position along keyPosOrder, read under its lock: equal
    // texts go on, otherwise the smaller value as a 32-bit signed decimal
    // comes first, and texts that differ only in leading zeros go on.
    // @throw std::out_of_range for a number outside the int32 range that
    //        has to be compared.
    bool operator<(const FileKeyCombo& other) const;
  };

  DirectoryDescription();
  // Copies every field, the DICOM series map included.
  DirectoryDescription(const DirectoryDescription& other);
  DirectoryDescription& operator=(const DirectoryDescription& other);
  // Takes every field over and leaves `other` as freshly constructed.
  DirectoryDescription(DirectoryDescription&& other) noexcept;
  DirectoryDescription& operator=(DirectoryDescription&& other) noexcept;
  ~DirectoryDescription();

  // Classifies the reference and builds its series. A missing reference
  // leaves the type Invalid. forceDicom probes any extension other than the
  // TIFF, Imaris, PNG and JPEG ones as DICOM and lists the folder with "*".
  // @throw std::filesystem::filesystem_error when the reference's status
  //        cannot be taken for another reason than its absence.
  void InspectByReferenceFile(std::string path, bool forceDicom = false);

  FileType GetFileType() const;
  // True for the types whose whole volume lies in one file.
  static bool DoesFileTypeExpectOneFile(FileType type);

  // The ordered full paths of the series: empty for Invalid, the reference
  // as given for the one-file types, the chosen DICOM files in their order,
  // otherwise the members sorted by their key numbers (the number at the
  // key position changing slowest).
  // @throw std::out_of_range when a key number outside the int32 range has
  //        to be compared; the members are then left as they were.
  std::vector<std::string> GetFileList();

  // The reference's bare file name.
  std::string GetOnlyReferenceFile() const;
  std::string GetTemplateString() const;
  int GetKeyPosCount() const;
  int GetNumberOfKeyPositionsWithUniqueValues() const;
  // A negative position is ignored; any other is taken modulo the number of
  // key positions when the list is ordered.
  void SetKeyPos(int keyPosition);

  // One description per value of the number at `channelKeyPosition` found
  // among the files that agree with the reference at every other key
  // position, in the byte-wise text order of the values. Empty for a
  // position that is no key position and for descriptions without reference
  // numbers (the DICOM ones ordered by Instance Number).
  std::vector<DirectoryDescription> GenerateChannelDDs(int channelKeyPosition) const;

  // Every series of the reference's study (Series Number -> Series
  // Description); empty when the reference is no usable DICOM file or has no
  // Instance Number. Remembers each series' files for the selection.
  std::map<std::uint32_t, std::string> InspectForDicomSeriesByReferenceFile(const std::string& path);
  // Makes the files of one series found by the study inspection the list;
  // an unknown series leaves the list empty and the type Invalid.
  void SelectDicomFilesBySeries(std::uint32_t series);

  // A DICOM file of the listed folder that the series discovery left out
  // because it could not be read or disagrees with the kept slices, and why.
  // `inSeries` is set when it is, or may be, a slice that the volume would
  // miss: the conversion must stop. It is clear for a file that only
  // repeats a kept slice (same Instance Number and Image Position), for the
  // other layout of a tie, and for a stray file that cannot be a slice.
  struct LeftOutFile {
    std::string path;
    std::string reason;
    bool inSeries = false;
  };
  // The DICOM files that the last inspection left out, in listing order;
  // for the other series, the planes it refused (a listed name that is no
  // regular file).
  const std::vector<LeftOutFile>& GetLeftOutFiles() const { return dicomLeftOut; }

  // Why a listed entry cannot be a plane or slice, in words for the user:
  // it is not a regular file once links are followed (a named pipe, which
  // would block the reader's open for ever, a socket, a device, a link that
  // loops or leads nowhere). Empty for a regular file and for a folder,
  // which the readers refuse by themselves.
  static std::string WhyNotARegularFile(const VF::Path& path);

 private:
  // The folder listing passes over what it cannot reach (a link that loops
  // or leads nowhere), as it passes over a file being written; in a series
  // such an entry may stand for a plane, so the series listing takes the
  // links among `folder`'s entries matching `wild` back in, to be judged by
  // name.
  static void AddUnreachableLinks(const VF::Path& folder, const std::string& wild, std::vector<std::string>& names);

  // The numbering analysis of the listed names against the reference name.
  void AnalyzeFileList();
  // Keeps the listed DICOM files of `referenceSeries` and orders them by
  // Instance Number; the type becomes Invalid when none is kept.
  void OrderDicomFilesByInstanceNumber(std::int32_t referenceSeries);
  void SwapFields(DirectoryDescription& other) noexcept;

  VF::Path referencePath;
  FileType fileType = Null;
  std::vector<std::string> fileNames;
  VF::Path directory;
  // With its dot, case as written.
  std::string extension;
  // The reference name with placeholder "<k>" for key position k.
  std::string templateString;
  std::vector<std::string> referenceKeyValues;
  std::int32_t keyPosCount = 0;
  std::int32_t keyPos = 0;
  std::int32_t uniqueKeyPosCount = 0;
  std::vector<FileKeyCombo> fileKeyCombos;
  std::map<std::uint32_t, std::vector<std::string>> dicomSeriesFiles;
  std::vector<LeftOutFile> dicomLeftOut;
};

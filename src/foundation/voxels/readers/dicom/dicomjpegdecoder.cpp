#include "foundation/voxels/readers/dicom/dicomjpegdecoder.h"

// DCMTK's configuration header has to come first.
#include "dcmtk/config/osconfig.h"

#include "dcmtk/dcmdata/dcdeftag.h"
#include "dcmtk/dcmdata/dcfilefo.h"
#include "dcmtk/dcmdata/dcpixel.h"
#include "dcmtk/dcmdata/dcpixseq.h"
#include "dcmtk/dcmdata/dcpxitem.h"
#include "dcmtk/dcmdata/dcxfer.h"
#include "dcmtk/dcmjpeg/djdecode.h"
#include "dcmtk/oflog/appender.h"
#include "dcmtk/oflog/oflog.h"
#include "dcmtk/oflog/spi/logevent.h"

#include <cstring>
#include <mutex>
#include <string>

#include "foundation/voxels/readers/readerrefusal.h"
#include "misc/logging.h"

namespace {

const char* const k_sourceName = "foundation\\voxels\\dicomjpegdecoder";

std::mutex g_registrationMutex;
bool g_registered = false;

// DCMTK's JPEG codecs report corrupt entropy-coded data (a bad Huffman code,
// a segment that ends early) only as a logged warning and still answer
// success with whatever they guessed; the first such warning of this
// thread's decode is kept here. The logging calls its appenders on the
// thread that decodes.
thread_local std::string t_corruptData;

class CorruptDataAppender : public dcmtk::log4cplus::Appender {
 public:
  ~CorruptDataAppender() override { destructorImpl(); }
  void close() override {}

 protected:
  void append(const dcmtk::log4cplus::spi::InternalLoggingEvent& event) override {
    if (event.getLogLevel() < dcmtk::log4cplus::WARN_LOG_LEVEL || !t_corruptData.empty()) return;
    const std::string message(event.getMessage().c_str());
    if (message.find("Corrupt JPEG data") != std::string::npos || message.find("Premature end") != std::string::npos) {
      t_corruptData = message;
    }
  }
};

int FindInt(DcmDataset& dataset, const DcmTagKey& key, int fallback) {
  Sint32 value = 0;
  if (dataset.findAndGetSint32(key, value).good()) {
    return static_cast<int>(value);
  }
  Uint16 shortValue = 0;
  if (dataset.findAndGetUint16(key, shortValue).good()) {
    return static_cast<int>(shortValue);
  }
  return fallback;
}

// Also this thread's noted reason for the failed read.
// The frame header (SOFn) of a JPEG stream: its marker's low nibble names
// the process (0 baseline, 1 extended, 3 lossless...); -1 when the stream
// holds none before its first scan.
struct FrameHeader {
  int process = -1;
  int precision = 0;
  int rows = 0;  // 0: given later by the stream (a DNL marker)
  int columns = 0;
  int components = 0;
};

FrameHeader FindFrameHeader(const Uint8* data, std::size_t size) {
  FrameHeader header;
  if (size < 4 || data[0] != 0xFF || data[1] != 0xD8) return header;
  std::size_t at = 2;
  while (at + 4 <= size) {
    if (data[at] != 0xFF) return header;
    const Uint8 marker = data[at + 1];
    if (marker == 0xFF) {  // fill byte
      ++at;
      continue;
    }
    if (marker == 0x01 || (marker >= 0xD0 && marker <= 0xD7)) {  // no length
      at += 2;
      continue;
    }
    const std::size_t length = (static_cast<std::size_t>(data[at + 2]) << 8) | data[at + 3];
    const bool frame = marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC;
    if (frame) {
      if (at + 5 <= size) {
        header.process = marker & 0x0F;
        header.precision = data[at + 4];
      }
      if (at + 10 <= size) {
        header.rows = (data[at + 5] << 8) | data[at + 6];
        header.columns = (data[at + 7] << 8) | data[at + 8];
        header.components = data[at + 9];
      }
      return header;
    }
    if (marker == 0xDA || marker == 0xD9 || length < 2) return header;
    at += 2 + length;
  }
  return header;
}

// Why the first fragment's JPEG stream is not of the process its transfer
// syntax declares, or "". A lossless stream under a lossy label (or the
// reverse) would go to the wrong codec and decode to other samples without
// a word.
std::string ProcessMismatch(DcmDataset& dataset) {
  const E_TransferSyntax xfer = dataset.getOriginalXfer();
  bool lossless = false;
  int maxPrecision = 0;
  switch (xfer) {
    case EXS_JPEGProcess1: maxPrecision = 8; break;
    case EXS_JPEGProcess2_4: maxPrecision = 12; break;
    case EXS_JPEGProcess14:
    case EXS_JPEGProcess14SV1: lossless = true; break;
    default: return std::string();
  }
  DcmElement* element = nullptr;
  if (dataset.findAndGetElement(DCM_PixelData, element).bad() || element == nullptr) return std::string();
  DcmPixelSequence* sequence = nullptr;
  if (static_cast<DcmPixelData*>(element)->getEncapsulatedRepresentation(xfer, nullptr, sequence).bad() ||
      sequence == nullptr) {
    return std::string();
  }
  DcmPixelItem* item = nullptr;
  Uint8* fragment = nullptr;
  // Item 0 is the Basic Offset Table.
  if (sequence->getItem(item, 1).bad() || item == nullptr || item->getUint8Array(fragment).bad() ||
      fragment == nullptr) {
    return std::string();
  }
  const FrameHeader header = FindFrameHeader(fragment, item->getLength());
  const std::string syntax = DcmXfer(xfer).getXferID();
  if (header.process < 0) return "its JPEG data holds no frame header before its first scan";
  const bool streamLossless = header.process == 3 || header.process == 7 || header.process == 11 ||
                              header.process == 15;
  if (streamLossless != lossless) {
    return std::string("its JPEG data is ") + (streamLossless ? "lossless" : "lossy") +
           " but its transfer syntax " + syntax + " says " + (lossless ? "lossless" : "lossy");
  }
  if (!lossless && header.precision > maxPrecision) {
    return "its JPEG data has " + std::to_string(header.precision) + "-bit samples, more than transfer syntax " +
           syntax + " allows (" + std::to_string(maxPrecision) + ")";
  }
  return std::string();
}

// Why a frame's JPEG stream holds another image than the data set
// describes, or "": each fragment that starts a stream is checked by its
// frame header before anything is decoded, since the codec sizes its output
// by the data set's Rows, Columns and Samples per Pixel and would pad, cut
// or spread the stream's samples into them.
std::string SizeMismatch(DcmDataset& dataset) {
  const int rows = FindInt(dataset, DCM_Rows, 0);
  const int columns = FindInt(dataset, DCM_Columns, 0);
  const int samples = FindInt(dataset, DCM_SamplesPerPixel, 1);
  const E_TransferSyntax xfer = dataset.getOriginalXfer();
  DcmElement* element = nullptr;
  if (dataset.findAndGetElement(DCM_PixelData, element).bad() || element == nullptr) return std::string();
  DcmPixelSequence* sequence = nullptr;
  if (static_cast<DcmPixelData*>(element)->getEncapsulatedRepresentation(xfer, nullptr, sequence).bad() ||
      sequence == nullptr) {
    return std::string();
  }
  const unsigned long items = sequence->card();
  // Item 0 is the Basic Offset Table.
  for (unsigned long i = 1; i < items; ++i) {
    DcmPixelItem* item = nullptr;
    Uint8* fragment = nullptr;
    if (sequence->getItem(item, i).bad() || item == nullptr || item->getUint8Array(fragment).bad() ||
        fragment == nullptr || item->getLength() < 2 || fragment[0] != 0xFF || fragment[1] != 0xD8) {
      continue;
    }
    const FrameHeader header = FindFrameHeader(fragment, item->getLength());
    if (header.process < 0) continue;
    const auto field = [&](const char* name, int value, int held, const char* what) {
      return std::string(name) + " " + std::to_string(value) + " does not match its JPEG frame header, which gives " +
             std::to_string(held) + " " + what;
    };
    if (header.rows != 0 && header.rows != rows) return field("Rows", rows, header.rows, "rows");
    if (header.columns != columns) return field("Columns", columns, header.columns, "columns");
    if (header.components != samples) return field("Samples per Pixel", samples, header.components, "components");
  }
  return std::string();
}

void LogFailure(const std::string& path, const char* what, const OFCondition& condition) {
  ReaderRefusal::Log(k_sourceName, __LINE__, 2, "Cannot decode the JPEG data of %s: %s (%s)", path.c_str(), what,
                     condition.text());
}

}  // namespace

void DICOMJPEGDecoder::RegisterCodecs() {
  std::lock_guard<std::mutex> lock(g_registrationMutex);
  if (!g_registered) {
    DJDecoderRegistration::registerCodecs();
    static const bool listening = [] {
      OFLog::getLogger("dcmtk.dcmjpeg")
          .addAppender(dcmtk::log4cplus::SharedAppenderPtr(new CorruptDataAppender()));
      return true;
    }();
    (void)listening;
    g_registered = true;
  }
}

void DICOMJPEGDecoder::CleanupCodecs() {
  std::lock_guard<std::mutex> lock(g_registrationMutex);
  if (g_registered) {
    DJDecoderRegistration::cleanup();
    g_registered = false;
  }
}

bool DICOMJPEGDecoder::Decode(const std::string& path, DICOMFileInfo& info, std::vector<std::uint8_t>& bytes) {
  RegisterCodecs();
  DcmFileFormat file;
  OFCondition status = file.loadFile(path.c_str(), EXS_Unknown, EGL_noChange, 4096, ERM_autoDetect);
  if (status.bad()) {
    LogFailure(path, "the file cannot be loaded", status);
    return false;
  }
  DcmDataset* dataset = file.getDataset();
  if (const std::string mismatch = ProcessMismatch(*dataset); !mismatch.empty()) {
    ReaderRefusal::Log(k_sourceName, __LINE__, 2, "Cannot decode the JPEG data of %s: %s", path.c_str(),
                       mismatch.c_str());
    return false;
  }
  if (const std::string mismatch = SizeMismatch(*dataset); !mismatch.empty()) {
    ReaderRefusal::Log(k_sourceName, __LINE__, 2, "Cannot decode the JPEG data of %s: %s", path.c_str(),
                       mismatch.c_str());
    return false;
  }
  t_corruptData.clear();
  status = dataset->chooseRepresentation(EXS_LittleEndianExplicit, nullptr);
  if (status.bad() || !dataset->canWriteXfer(EXS_LittleEndianExplicit)) {
    LogFailure(path, "no decoder for its transfer syntax", status);
    return false;
  }
  if (!t_corruptData.empty()) {
    // Damaged compressed data decodes to made-up samples, never to the
    // image.
    ReaderRefusal::Log(k_sourceName, __LINE__, 2, "Cannot decode the JPEG data of %s: %s", path.c_str(),
                       t_corruptData.c_str());
    return false;
  }
  DcmElement* element = nullptr;
  status = dataset->findAndGetElement(DCM_PixelData, element);
  if (status.bad() || element == nullptr) {
    LogFailure(path, "no pixel data", status);
    return false;
  }
  const Uint32 length = element->getLength(EXS_LittleEndianExplicit);
  Uint8* data = nullptr;
  // Words are kept in the host's order, which is little endian here.
  if (element->getVR() == EVR_OW) {
    Uint16* words = nullptr;
    status = element->getUint16Array(words);
    data = reinterpret_cast<Uint8*>(words);
  } else {
    status = element->getUint8Array(data);
  }
  if (status.bad() || (data == nullptr && length != 0)) {
    LogFailure(path, "the decoded pixel data cannot be taken", status);
    return false;
  }
  bytes.assign(data, data + length);

  // The decoded data set replaces what the walk found in the compressed one.
  info.m_ivSize.x = FindInt(*dataset, DCM_Columns, info.m_ivSize.x);
  info.m_ivSize.y = FindInt(*dataset, DCM_Rows, info.m_ivSize.y);
  info.m_ivSize.z = FindInt(*dataset, DCM_NumberOfFrames, 1);
  info.m_iComponentCount = FindInt(*dataset, DCM_SamplesPerPixel, info.m_iComponentCount);
  info.m_iPlanarConfig = FindInt(*dataset, DCM_PlanarConfiguration, 0);
  info.m_iAllocated = FindInt(*dataset, DCM_BitsAllocated, info.m_iAllocated);
  info.m_iStored = FindInt(*dataset, DCM_BitsStored, info.m_iStored);
  info.m_bSigned = FindInt(*dataset, DCM_PixelRepresentation, info.m_bSigned ? 1 : 0) == 1;
  info.m_bIsJPEGEncoded = false;
  info.m_isJ2K = false;
  info.m_bIsBigEndian = false;
  info.SetOffsetToData(0);
  if (info.m_ivSize.z < 1) {
    info.m_ivSize.z = 1;
  }
  return true;
}

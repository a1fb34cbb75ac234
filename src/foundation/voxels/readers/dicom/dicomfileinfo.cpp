/*
 * Fetches a file's pixel bytes from the inflated data set in memory when there is one, otherwise
 * from the file, which is opened anew for each read. The stored offset and size steer the plain
 * reads; the JPEG 2000 read needs the offset alone and goes to the file.
 */
#include "foundation/voxels/readers/dicom/dicomfileinfo.h"

#include <cstring>
#include <fstream>
#include <limits>

// Depth 0 makes SetOffsetToData compute a size of 0 until the dimensions are filled in.
DICOMFileInfo::DICOMFileInfo() : m_ivSize(0, 0, 0), m_fvfAspect(0.0f, 0.0f, 0.0f) {}

DICOMFileInfo::DICOMFileInfo(const std::string& path) : m_strFileName(path) {}

bool DICOMFileInfo::GetData(std::vector<std::uint8_t>& bytes) const {
  bytes.assign(m_iDataSize, 0);
  return GetData(bytes, m_iDataSize, 0);
}

bool DICOMFileInfo::GetData(std::vector<std::uint8_t>& bytes, unsigned length, unsigned offset) const {
  if (bytes.size() < length) {
    return false;
  }
  if (m_inflatedDataSet != nullptr) {
    // Widened before adding, since a 32-bit sum could wrap and pass the bounds check.
    const std::uint64_t start = static_cast<std::uint64_t>(m_iOffsetToData) + offset;
    if (start + length > m_inflatedDataSet->size()) {
      return false;
    }
    std::memcpy(bytes.data(), m_inflatedDataSet->data() + start, length);
    return true;
  }
  std::ifstream file(m_strFileName, std::ios::binary);
  if (!file) {
    return false;
  }
  file.seekg(static_cast<std::streamoff>(m_iOffsetToData) + offset);
  if (!file) {
    return false;
  }
  file.read(reinterpret_cast<char*>(bytes.data()), length);
  // Seeking past the end can succeed, so the byte count is what reveals a short file.
  return static_cast<unsigned>(file.gcount()) == length;
}

bool DICOMFileInfo::GetJ2kData(std::vector<std::uint8_t>& bytes) const {
  std::ifstream file(m_strFileName, std::ios::binary | std::ios::ate);
  if (!file) {
    return false;
  }
  const std::streamoff end = file.tellg();
  // An offset equal to the end passes and yields an empty vector.
  if (end < 0 || static_cast<std::uint64_t>(end) < m_iOffsetToData) {
    return false;
  }
  bytes.resize(static_cast<std::size_t>(end - static_cast<std::streamoff>(m_iOffsetToData)));
  file.seekg(static_cast<std::streamoff>(m_iOffsetToData));
  file.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  return static_cast<std::size_t>(file.gcount()) == bytes.size();
}

void DICOMFileInfo::SetOffsetToData(unsigned offset) {
  m_iOffsetToData = offset;
  // Uses the fields as they stand now, so set them first: 16 bits, 512 x 512 x 1, one component
  // give 524288 bytes.
  const std::uint64_t size = static_cast<std::uint64_t>(m_iAllocated / 8) * static_cast<std::uint64_t>(m_ivSize.z) *
                             static_cast<std::uint64_t>(m_ivSize.y) * static_cast<std::uint64_t>(m_ivSize.x) *
                             static_cast<std::uint64_t>(m_iComponentCount);
  m_iDataSize = size > std::numeric_limits<unsigned>::max() ? 0u : static_cast<unsigned>(size);
}

/*
 * Passes calls on to the wrapped reader, each behind a HasReader check that picks between the
 * reader's answer and a fixed fallback. The provider caches nothing, so a setting made through one
 * copy shows in every copy sharing that reader.
 */
#include "foundation/voxels/readers/dataprovider.h"

#include <utility>

#include "vfframework/vfassert.h"

// A null pointer is accepted here and leaves the provider in the same state as a
// default-constructed one.
DataProvider::DataProvider(std::shared_ptr<IReader> reader) : m_reader(std::move(reader)) {}

DataProvider::~DataProvider() = default;

// A default provider reaches hosts as an ordinary object; asking it anything
// is reported and answered with an empty volume instead of dereferencing
// null.
bool DataProvider::HasReader() const {
  // The assertion only reports; the returned test is what keeps callers off the null pointer if
  // execution continues. Valid() makes the same test without a report.
  VXASSERT(m_reader != nullptr, "This DataProvider holds no reader.");
  return m_reader != nullptr;
}

Raster DataProvider::ReadBlock(glm::ivec3 position, glm::ivec3 size, int frame) {
  return HasReader() ? m_reader->ReadBlock(position, size, frame) : Raster();
}

glm::ivec3 DataProvider::GetSize() const { return HasReader() ? m_reader->GetSize() : glm::ivec3(0); }

int DataProvider::GetFrameCount() const { return HasReader() ? m_reader->GetFrameCount() : 0; }

ProjectIO::DataType DataProvider::GetDataType() const {
  return HasReader() ? m_reader->GetDataType() : ProjectIO::UINT8;
}

ProjectIO::Channels DataProvider::GetChannelsCount() const {
  return HasReader() ? m_reader->GetChannelsCount() : ProjectIO::SingleChannel;
}

bool DataProvider::HasSupportOfArbitraryReads() const {
  return HasReader() ? m_reader->HasSupportOfArbitraryReads() : false;
}

std::size_t DataProvider::GetBytesPerVoxel() const { return HasReader() ? m_reader->GetBytesPerVoxel() : 0; }

// Asks the reader for the byte count instead of multiplying by GetBytesPerVoxel here, so the
// reader's own sizing rule holds.
std::size_t DataProvider::GetDataSizeForBlock(glm::ivec3 size) const {
  return HasReader() ? m_reader->GetDataSizeForBlock(size) : 0;
}

// Falls back to 1 where the frame count falls back to 0: a loop over levels runs once, a loop over
// frames not at all.
int DataProvider::GetResolutionLayersCount() const { return HasReader() ? m_reader->GetResolutionLayersCount() : 1; }

float DataProvider::GetSampleMagnitude() const { return HasReader() ? m_reader->GetSampleMagnitude() : 0.0f; }

// Without a reader the magnitude is dropped, not remembered, and GetSampleMagnitude goes on
// answering 0.
void DataProvider::SetSampleMagnitude(float magnitude) {
  if (HasReader()) m_reader->SetSampleMagnitude(magnitude);
}

void DataProvider::SetStitchMode(bool stitch) {
  if (HasReader()) m_reader->SetStitchMode(stitch);
}

std::vector<std::string> DataProvider::GetChannelNames() {
  return HasReader() ? m_reader->GetChannelNames() : std::vector<std::string>();
}

std::vector<int> DataProvider::GetIncludedChannels() const {
  return HasReader() ? m_reader->GetIncludedChannels() : std::vector<int>();
}

void DataProvider::SetIncludedChannels(const std::vector<int>& channels) {
  if (HasReader()) m_reader->SetIncludedChannels(channels);
}

// The fallback count is 1 while GetVolumeInfo falls back to an empty list, so the count is no
// bound for indexing that list.
int DataProvider::GetVolumeCount() const { return HasReader() ? m_reader->GetVolumeCount() : 1; }

// glm::mat4(0.0f) is all zeros, not the identity, so the fallback has no inverse.
glm::mat4 DataProvider::GetNIfTIAffine() { return HasReader() ? m_reader->GetNIfTIAffine() : glm::mat4(0.0f); }

glm::vec4 DataProvider::GetDCMBiasAndScale() {
  return HasReader() ? m_reader->GetDCMBiasAndScale() : glm::vec4(0.0f);
}

std::vector<IReader::VolumeInfo> DataProvider::GetVolumeInfo() const {
  return HasReader() ? m_reader->GetVolumeInfo() : std::vector<VolumeInfo>();
}

void DataProvider::SetSelectedVolume(int volume) {
  if (HasReader()) m_reader->SetSelectedVolume(volume);
}

std::string DataProvider::GetWindowString() const { return HasReader() ? m_reader->GetWindowString() : std::string(); }

glm::vec2 DataProvider::GetSampleWindow() const { return HasReader() ? m_reader->GetSampleWindow() : glm::vec2(0.0f); }

std::string DataProvider::GetContrastString() const {
  return HasReader() ? m_reader->GetContrastString() : std::string();
}

HDF5Reader* DataProvider::GetNativeHDF5Reader() { return HasReader() ? m_reader->GetNativeHDF5Reader() : nullptr; }

std::string DataProvider::GetVoxelUnit() const { return HasReader() ? m_reader->GetVoxelUnit() : std::string(); }

IReader::OpticalModel DataProvider::GetDefaultOpticalModel() const {
  return HasReader() ? m_reader->GetDefaultOpticalModel() : DEFAULT;
}

// Calls the reader's four-argument ReadBlock, which this class does not override. If the wrapped
// reader is itself a DataProvider, the level is therefore lost and level 0 is read.
Raster DataProvider::ReadBlockAtResolution(glm::ivec3 position, glm::ivec3 size, int frame, int resolutionLevel) {
  return HasReader() ? m_reader->ReadBlock(position, size, frame, resolutionLevel) : Raster();
}

// The const of this method does not reach through the shared_ptr, so the reader's non-const
// GetVoxelDimensions() is the one called. The fallback is 1 per axis, which keeps divisions by the
// voxel size finite.
glm::vec3 DataProvider::GetVoxelDimensions() const {
  return HasReader() ? m_reader->GetVoxelDimensions() : glm::vec3(1.0f);
}

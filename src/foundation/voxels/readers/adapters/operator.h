#pragma once
// Operator: the base of the reader adapters, readers whose blocks are
// computed from another reader's blocks. It describes the volume as its
// source does (shape, type, channels, arbitrary reads and the format
// metadata) and leaves everything else at the IReader defaults: an adapter
// has one level, unit voxels, no unit, one volume and its own channel
// selection. Sources are shared, never copied.
#include <memory>

#include "foundation/voxels/readers/ireader.h"

class VOXMIRA_API Operator : public IReader {
 public:
  explicit Operator(std::shared_ptr<IReader> source);
  // A new adapter starts with no channel selection of its own; assignment
  // carries the selection over.
  Operator(const Operator& other);
  Operator(Operator&& other) noexcept;
  Operator& operator=(const Operator&) = default;
  Operator& operator=(Operator&&) = default;
  ~Operator() override;

  using IReader::ReadBlock;
  glm::ivec3 GetSize() const override;
  int GetFrameCount() const override;
  ProjectIO::DataType GetDataType() const override;
  ProjectIO::Channels GetChannelsCount() const override;
  bool HasSupportOfArbitraryReads() const override;
  glm::mat4 GetNIfTIAffine() override;
  glm::vec4 GetDCMBiasAndScale() override;
  std::string GetWindowString() const override;
  std::string GetContrastString() const override;
  OpticalModel GetDefaultOpticalModel() const override;

 protected:
  // A missing source is reported; reading one gives an invalid block.
  static bool HasSource(const std::shared_ptr<IReader>& source);
  static Raster ReadSource(const std::shared_ptr<IReader>& source, glm::ivec3 position, glm::ivec3 size, int frame);
  // 0 for a missing source.
  static int ChannelsOf(const std::shared_ptr<IReader>& source);

  std::shared_ptr<IReader> m_source;
};

/*
 * Forwards the description of a volume to the wrapped source reader and gives the derived adapters
 * null-checked access to their sources. Each getter asks HasSource first and otherwise answers
 * with a fixed value, such as size 0, no frames, UINT8 or one channel. ReadSource and ChannelsOf
 * take the source as a parameter because the combiners use them for their further sources too.
 */
#include "foundation/voxels/readers/adapters/operator.h"

#include <utility>

#include "vfframework/vfassert.h"

Operator::Operator(std::shared_ptr<IReader> source) : m_source(std::move(source)) {}

// The IReader base is default-constructed, not copied, which is what leaves the channel selection
// behind; the source pointer is shared.
Operator::Operator(const Operator& other) : IReader(), m_source(other.m_source) {}

// The moved-from adapter keeps a null source and from then on answers with the fallbacks.
Operator::Operator(Operator&& other) noexcept : IReader(), m_source(std::move(other.m_source)) {}

Operator::~Operator() = default;

// An adapter built over a provider without a reader has a null source; it is
// reported and read as an invalid block rather than dereferenced.
bool Operator::HasSource(const std::shared_ptr<IReader>& source) {
  VXASSERT(source != nullptr, "This reader adapter has no source reader.");
  return source != nullptr;
}

Raster Operator::ReadSource(const std::shared_ptr<IReader>& source, glm::ivec3 position, glm::ivec3 size,
                            int frame) {
  return HasSource(source) ? source->ReadBlock(position, size, frame) : Raster();
}

int Operator::ChannelsOf(const std::shared_ptr<IReader>& source) {
  // 0, not the one channel that GetChannelsCount falls back to, so a missing source adds nothing
  // to a combiner's sum.
  return HasSource(source) ? static_cast<int>(source->GetChannelsCount()) : 0;
}

glm::ivec3 Operator::GetSize() const { return HasSource(m_source) ? m_source->GetSize() : glm::ivec3(0); }

int Operator::GetFrameCount() const { return HasSource(m_source) ? m_source->GetFrameCount() : 0; }

ProjectIO::DataType Operator::GetDataType() const {
  return HasSource(m_source) ? m_source->GetDataType() : ProjectIO::UINT8;
}

ProjectIO::Channels Operator::GetChannelsCount() const {
  return HasSource(m_source) ? m_source->GetChannelsCount() : ProjectIO::SingleChannel;
}

bool Operator::HasSupportOfArbitraryReads() const {
  return HasSource(m_source) ? m_source->HasSupportOfArbitraryReads() : false;
}

glm::mat4 Operator::GetNIfTIAffine() { return HasSource(m_source) ? m_source->GetNIfTIAffine() : glm::mat4(0.0f); }

glm::vec4 Operator::GetDCMBiasAndScale() {
  return HasSource(m_source) ? m_source->GetDCMBiasAndScale() : glm::vec4(0.0f);
}

std::string Operator::GetWindowString() const {
  return HasSource(m_source) ? m_source->GetWindowString() : std::string();
}

std::string Operator::GetContrastString() const {
  return HasSource(m_source) ? m_source->GetContrastString() : std::string();
}

IReader::OpticalModel Operator::GetDefaultOpticalModel() const {
  return HasSource(m_source) ? m_source->GetDefaultOpticalModel() : DEFAULT;
}

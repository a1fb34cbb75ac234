#pragma once
// Stream form of a trace: its name (int32 length and bytes), then its points
// as a map from frame (uint32) to three floats. A frame that repeats keeps
// its last position.
#include "foundation/pointtracemanager/pointtracemanager.h"
#include "vfframework/vfserialisation.h"

namespace VFSerialisation {

template <>
struct Codec<PointTraceManager::Trace> {
  static constexpr std::size_t k_minEncodedSize = 8;
  VOXMIRA_API static void Write(WriteContext& context, const PointTraceManager::Trace& value);
  VOXMIRA_API static void Read(const VF::FileHandle& file, PointTraceManager::Trace& value);
};

}  // namespace VFSerialisation

#pragma once
// Stream form of a JSON document in the metadata: one string holding the
// compact text followed by a line feed. Reading parses that text with its
// comments kept; text that does not parse reads as a null document.
#include <json/value.h>

#include "vfframework/vfserialisation.h"

namespace VFSerialisation {

template <>
struct Codec<Json::Value> {
  static constexpr std::size_t k_minEncodedSize = 4;
  VOXMIRA_API static void Write(WriteContext& context, const Json::Value& value);
  VOXMIRA_API static void Read(const VF::FileHandle& file, Json::Value& value);
};

}  // namespace VFSerialisation

#pragma once
// Stored forms of a skeleton's records, one record per value, fields raw
// little-endian with nothing between them:
//   vertex   41 bytes: id int64, x y z double, radius float, visited byte,
//            type int32 (visited before type, unlike the struct);
//   edge     16 bytes: idParent int64, idChild int64;
//   section  12 bytes: vertexId int64, sectionNumber int32.
// Bytes behind a record are not read.
#include "foundation/swcmanager/swcgraph.h"
#include "foundation/swcmanager/swcsectionmapping.h"
#include "misc/vfexport.h"
#include "vfframework/vfserialisation.h"

namespace VFSerialisation {

template <>
struct Codec<SWCP::Vertex> {
  static constexpr std::size_t k_minEncodedSize = 41;
  VOXMIRA_API static void Write(WriteContext& context, const SWCP::Vertex& value);
  VOXMIRA_API static void Read(const VF::FileHandle& file, SWCP::Vertex& value);
};

template <>
struct Codec<SWCP::Edge> {
  static constexpr std::size_t k_minEncodedSize = 16;
  VOXMIRA_API static void Write(WriteContext& context, const SWCP::Edge& value);
  VOXMIRA_API static void Read(const VF::FileHandle& file, SWCP::Edge& value);
};

template <>
struct Codec<SWCSectionMapping> {
  static constexpr std::size_t k_minEncodedSize = 12;
  VOXMIRA_API static void Write(WriteContext& context, const SWCSectionMapping& value);
  VOXMIRA_API static void Read(const VF::FileHandle& file, SWCSectionMapping& value);
};

}  // namespace VFSerialisation

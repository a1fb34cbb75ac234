#pragma once
// Stream form of the state buffer's row table: per row its 1354 int16 then
// its double, and after the 32 rows one int32; 86,916 bytes, no padding
// (unlike the table in memory).
#include "statesync/int16rowtable.h"
#include "vfframework/vfserialisation.h"

namespace VFSerialisation {

template <>
struct Codec<Int16RowTable> {
  static constexpr std::size_t k_minEncodedSize =
      Int16RowTable::k_rowCount * (Int16RowTable::k_rowLength * 2 + 8) + 4;
  VOXMIRA_API static void Write(WriteContext& context, const Int16RowTable& value);
  VOXMIRA_API static void Read(const VF::FileHandle& file, Int16RowTable& value);
};

}  // namespace VFSerialisation

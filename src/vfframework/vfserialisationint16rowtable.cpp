#include "vfframework/vfserialisationint16rowtable.h"

namespace VFSerialisation {

static_assert(Codec<Int16RowTable>::k_minEncodedSize == 86916);

void Codec<Int16RowTable>::Write(WriteContext& context, const Int16RowTable& value) {
  for (const Int16RowTable::Row& row : value.rows) {
    for (std::int16_t sample : row.values) WriteInt16(context.file, sample);
    WriteDouble(context.file, row.timestamp);
  }
  WriteInt(context.file, value.trailer);
}

void Codec<Int16RowTable>::Read(const VF::FileHandle& file, Int16RowTable& value) {
  for (Int16RowTable::Row& row : value.rows) {
    for (std::int16_t& sample : row.values) ReadInt16(file, sample);
    ReadDouble(file, row.timestamp);
  }
  ReadInt(file, value.trailer);
}

}  // namespace VFSerialisation

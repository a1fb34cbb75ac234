#pragma once
// The stored record of a multivariate table: column count, name, the type
// codes, then one record per column (name, values in row-key order without
// the keys, max, min, the distinct texts with their counters). A read gives
// the k-th value of a column the row key "k". Counts are checked against
// the bytes left before anything is made for them, and a code list shorter
// than the column count is refused.
#include "foundation/multivariatedata/multivariatefloatcolumn.h"
#include "foundation/multivariatedata/multivariateintcolumn.h"
#include "foundation/multivariatedata/multivariatetable.h"
#include "foundation/multivariatedata/multivariatetextcolumn.h"
#include "vfframework/vfserialisation.h"

namespace VFSerialisation {

#define VOXMIRA_MULTIVARIATE_CODEC(Type, MinSize)                                       \
  template <>                                                                           \
  struct VOXMIRA_API Codec<Type> {                                                      \
    static constexpr std::size_t k_minEncodedSize = MinSize;                            \
    static void Write(WriteContext& context, const Type& value);                        \
    static void Read(const VF::FileHandle& file, Type& value);                          \
  };

// Name length, value count, max, min, distinct count.
VOXMIRA_MULTIVARIATE_CODEC(MultivariateFloatColumn, 20)
VOXMIRA_MULTIVARIATE_CODEC(MultivariateIntColumn, 20)
VOXMIRA_MULTIVARIATE_CODEC(MultivariateTextColumn, 20)
VOXMIRA_MULTIVARIATE_CODEC(MultivariateTable, 12)
#undef VOXMIRA_MULTIVARIATE_CODEC

}  // namespace VFSerialisation

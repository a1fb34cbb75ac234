/*
 * Maps a sample type to its display text; with no default case, values without a label reach the
 * empty return.
 */
#include "projectfileio/projecttypes.h"

namespace ProjectIO {

std::string GetDataTypeAsString(DataType dataType) {
  switch (dataType) {
    case UINT8:
      return "8-Bit";
    case UINT16:
      return "16-Bit";
    case UINT32:
      return "32-Bit";
    case HALF_FLOAT:
      return "Half-Float";
    case FLOAT:
      return "Float";
  }
  return std::string();
}

}  // namespace ProjectIO

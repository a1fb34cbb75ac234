/*
 * Turns differing properties into log text, and settles by a majority count of file signatures
 * which side of a disagreement is odd.
 */
#include "foundation/voxels/readers/planes/planeseriescheck.h"

namespace PlaneSeries {

std::string Mismatch(std::initializer_list<Property> properties) {
  std::string text;
  for (const Property& property : properties) {
    if (property.first == property.other) continue;
    if (!text.empty()) text += ", ";
    text += std::string(property.name) + " " + std::to_string(property.other) + " instead of " +
            std::to_string(property.first);
  }
  return text;
}

bool FirstIsTheOddOne(const std::vector<std::string>& files, const Signature& first, const Signature& other,
                      const std::function<Signature(const std::string&)>& read) {
  std::size_t withFirst = 0;
  std::size_t withOther = 0;
  for (std::size_t i = 0; i < files.size(); ++i) {
    const std::size_t left = files.size() - i;
    // Files left, this one included, can at best draw level: with 5 files and 3 matching first,
    // the last 2 are never read.
    if (withFirst >= withOther + left) return false;
    if (withOther > withFirst + left) return true;
    const Signature signature = read(files[i]);
    // A signature matching neither side counts for neither, yet still uses up a remaining file.
    if (signature == first) ++withFirst;
    else if (signature == other) ++withOther;
  }
  return withOther > withFirst;
}

}  // namespace PlaneSeries

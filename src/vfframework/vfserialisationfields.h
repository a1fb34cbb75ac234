#pragma once
// Writing and reading a record as the plain sequence of its fields. A record
// codec lists its written fields once, as a tuple of references, and both
// directions walk that one list, so they cannot drift apart.
#include <cstddef>
#include <tuple>
#include <type_traits>

#include "vfframework/vfserialisation.h"

namespace VFSerialisation {

template <typename... Fields>
void WriteFields(WriteContext& context, const std::tuple<Fields&...>& fields) {
  std::apply([&context](const auto&... field) { (Codec<std::remove_cvref_t<decltype(field)>>::Write(context, field), ...); },
             fields);
}

template <typename... Fields>
void ReadFields(const VF::FileHandle& file, const std::tuple<Fields&...>& fields) {
  std::apply([&file](auto&... field) { (Codec<std::remove_cvref_t<decltype(field)>>::Read(file, field), ...); }, fields);
}

// The fewest bytes the listed fields take.
template <typename Tuple>
struct FieldsMinEncodedSize;

template <typename... Fields>
struct FieldsMinEncodedSize<std::tuple<Fields&...>> {
  static constexpr std::size_t value = (std::size_t{0} + ... + MinEncodedSize<std::remove_cv_t<Fields>>);
};

}  // namespace VFSerialisation

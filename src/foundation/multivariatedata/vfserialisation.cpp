/*
 * Encodes and decodes multivariate tables as one sequential stream without field tags, so a read
 * must take the fields in the order its write put them. A table holds its column count, name and
 * type codes, then the columns; a column holds its name, values, range and distinct texts. Two
 * templates serve the column kinds, and on reading the type codes pick the kind. Counts are
 * checked against the bytes left before they size a container or drive a loop, and a bad one
 * throws.
 */
#include "foundation/multivariatedata/vfserialisation.h"

#include <memory>
#include <stdexcept>
#include <string>

namespace VFSerialisation {
namespace {

// A count that the bytes left cannot hold, refused before anything is made.
std::size_t ReadBoundedCount(const VF::FileHandle& file, std::size_t minEncodedSize, const char* what) {
  const std::size_t count = ReadCount(file);
  // A count of 1000 at 8 bytes each needs 8000 bytes left. The size is a minimum, so a count that
  // passes can still run out of data later.
  if (!CanReserve(file, count, minEncodedSize))
    throw std::runtime_error(std::string("the ") + what + " " + std::to_string(count) +
                             " is more than the record's bytes can hold");
  return count;
}

void WriteTail(WriteContext& context, const MultivariateColumn& column) {
  // The raw range is written, not GetMax and GetMin: an empty column reports 0 there, and after a
  // reload a first value of 5 would leave the minimum at 0.
  WriteFloat(context.file, column.StoredMax());
  WriteFloat(context.file, column.StoredMin());
  // ReadTail decodes this map by hand, as a count followed by text and counter pairs, so it
  // depends on the map codec's layout.
  Codec<std::map<std::string, std::int32_t>>::Write(context, column.GetDistinctValues());
}

void ReadTail(const VF::FileHandle& file, MultivariateColumn& column) {
  float maximum = 0.0f;
  float minimum = 0.0f;
  ReadFloat(file, maximum);
  ReadFloat(file, minimum);
  // The stream holds the maximum first, whereas SetRange takes the minimum first.
  column.SetRange(minimum, maximum);
  // Text and counter: at least 8 bytes an entry.
  const std::size_t count = ReadBoundedCount(file, 8, "distinct count");
  std::map<std::string, std::int32_t>& distinct = column.Distinct();
  distinct.clear();
  for (std::size_t i = 0; i < count; ++i) {
    std::string text;
    ReadString(file, text);
    std::int32_t counter = 0;
    ReadInt(file, counter);
    distinct[std::move(text)] = counter;
  }
}

template <typename Column>
void WriteColumn(WriteContext& context, const Column& column) {
  WriteString(context.file, column.GetName());
  WriteCount(context.file, column.GetValues().size());
  for (const auto& entry : column.GetValues()) Codec<typename Column::Value>::Write(context, entry.second);
  WriteTail(context, column);
}

template <typename Column>
void ReadColumn(const VF::FileHandle& file, Column& column) {
  std::string name;
  ReadString(file, name);
  column.SetName(name);
  const std::size_t count = ReadBoundedCount(file, MinEncodedSize<typename Column::Value>, "value count");
  // Values are placed directly, not through AddValue, which would count texts again and move the
  // range; ReadTail then restores both as stored.
  auto& values = column.Values();
  values.clear();
  for (std::size_t k = 0; k < count; ++k) {
    typename Column::Value value{};
    Codec<typename Column::Value>::Read(file, value);
    // Decimal positions: read back in order, the keys are "0", "1", ...
    values.emplace(std::to_string(k), std::move(value));
  }
  ReadTail(file, column);
}

}  // namespace

void Codec<MultivariateFloatColumn>::Write(WriteContext& context, const MultivariateFloatColumn& value) {
  WriteColumn(context, value);
}
void Codec<MultivariateFloatColumn>::Read(const VF::FileHandle& file, MultivariateFloatColumn& value) {
  ReadColumn(file, value);
}
void Codec<MultivariateIntColumn>::Write(WriteContext& context, const MultivariateIntColumn& value) {
  WriteColumn(context, value);
}
void Codec<MultivariateIntColumn>::Read(const VF::FileHandle& file, MultivariateIntColumn& value) {
  ReadColumn(file, value);
}
void Codec<MultivariateTextColumn>::Write(WriteContext& context, const MultivariateTextColumn& value) {
  WriteColumn(context, value);
}
void Codec<MultivariateTextColumn>::Read(const VF::FileHandle& file, MultivariateTextColumn& value) {
  ReadColumn(file, value);
}

void Codec<MultivariateTable>::Write(WriteContext& context, const MultivariateTable& value) {
  const auto& columns = value.GetColumns();
  WriteCount(context.file, columns.size());
  WriteString(context.file, value.GetName());
  // The table's own list is written, not each column's GetType: a table read with an unknown code
  // 7 holds a text column there and writes 7 back, which Read again takes as text.
  Codec<std::vector<std::int32_t>>::Write(context, value.GetColumnTypes());
  for (const std::shared_ptr<MultivariateColumn>& column : columns) {
    switch (column->GetType()) {
      case MultivariateColumn::Float:
        // The cast is unchecked and relies on GetType naming the concrete class.
        Codec<MultivariateFloatColumn>::Write(context, static_cast<const MultivariateFloatColumn&>(*column));
        break;
      case MultivariateColumn::Int:
        Codec<MultivariateIntColumn>::Write(context, static_cast<const MultivariateIntColumn&>(*column));
        break;
      default:
        Codec<MultivariateTextColumn>::Write(context, static_cast<const MultivariateTextColumn&>(*column));
        break;
    }
  }
}

void Codec<MultivariateTable>::Read(const VF::FileHandle& file, MultivariateTable& value) {
  // The kinds are not known until the codes are read, so the float column's minimum stands for all
  // of them.
  const std::size_t count = ReadBoundedCount(file, Codec<MultivariateFloatColumn>::k_minEncodedSize, "column count");
  std::string name;
  ReadString(file, name);
  const std::size_t codeCount = ReadBoundedCount(file, 4, "code count");
  // Surplus codes are allowed: 5 codes for 3 columns pass and the first 3 are used, but with 2 the
  // loop below would index past the list.
  if (codeCount < count)
    throw std::runtime_error("the record lists " + std::to_string(codeCount) + " type codes for " +
                             std::to_string(count) + " columns");
  std::vector<std::int32_t> codes(codeCount);
  for (std::int32_t& code : codes) ReadInt(file, code);
  std::vector<std::shared_ptr<MultivariateColumn>> columns;
  columns.reserve(count);
  for (std::size_t i = 0; i < count; ++i) {
    if (codes[i] == MultivariateColumn::Float) {
      auto column = std::make_shared<MultivariateFloatColumn>();
      Codec<MultivariateFloatColumn>::Read(file, *column);
      columns.push_back(std::move(column));
    } else if (codes[i] == MultivariateColumn::Int) {
      auto column = std::make_shared<MultivariateIntColumn>();
      Codec<MultivariateIntColumn>::Read(file, *column);
      columns.push_back(std::move(column));
    } else {
      // Any code other than Float or Int is read as text, matching the default branch of Write.
      auto column = std::make_shared<MultivariateTextColumn>();
      Codec<MultivariateTextColumn>::Read(file, *column);
      columns.push_back(std::move(column));
    }
  }
  // Assigned only once all columns are read, so a throw before this leaves the caller's table as
  // it was.
  value = MultivariateTable(std::move(name), columns);
  // The constructor derived its codes from the columns; the stored list replaces them so that
  // unknown and surplus codes survive.
  value.m_columnTypes = std::move(codes);
}

}  // namespace VFSerialisation

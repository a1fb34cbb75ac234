#pragma once
// The state buffer's table of 32 rows, one per user slot: 1354 int16 values
// and a double each, then one int32 after the rows.
#include <array>
#include <cstddef>
#include <cstdint>

struct Int16RowTable {
  static constexpr std::size_t k_rowCount = 32;
  static constexpr std::size_t k_rowLength = 1354;

  struct Row {
    std::array<std::int16_t, k_rowLength> values{};
    double timestamp = 0.0;
  };

  std::array<Row, k_rowCount> rows{};
  std::int32_t trailer = 0;
};

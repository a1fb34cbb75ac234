#pragma once
// What each format version of a narration file and of a presentation's
// narration record holds, for their readers and writers alike. A version
// beyond the table takes its last row.
#include <cstdint>

namespace NarrationLayout {

enum class IndexForm { None, Short, Full };

struct FileLayout {
  bool audioTrack;
  IndexForm index;
  bool thumbnails;
};

// Narration file versions 0 (read as the base layout) to 5.
inline constexpr FileLayout k_fileLayouts[] = {
    {false, IndexForm::None, false},  {false, IndexForm::None, false}, {true, IndexForm::None, false},
    {true, IndexForm::Short, false}, {true, IndexForm::Short, true},  {true, IndexForm::Full, true},
};

inline constexpr FileLayout FileLayoutOf(std::uint16_t version) {
  constexpr std::uint16_t last = sizeof k_fileLayouts / sizeof k_fileLayouts[0] - 1;
  return k_fileLayouts[version < last ? version : last];
}

// A presentation's narration record: from version 4 on it carries the
// audio track, the index, the narration's own format version and the
// thumbnails.
struct RecordLayout {
  bool thumbnail;
  bool audioAndIndex;
  IndexForm index;
  bool itemsAndOrder;  // learning modules and play order follow the narrations
};

// Presentation versions 0 to 5.
inline constexpr RecordLayout k_recordLayouts[] = {
    {false, false, IndexForm::None, false}, {false, false, IndexForm::None, false},
    {true, false, IndexForm::None, false},  {true, false, IndexForm::None, true},
    {true, true, IndexForm::Short, true},   {true, true, IndexForm::Full, true},
};

inline constexpr RecordLayout RecordLayoutOf(std::uint16_t version) {
  constexpr std::uint16_t last = sizeof k_recordLayouts / sizeof k_recordLayouts[0] - 1;
  return k_recordLayouts[version < last ? version : last];
}

}  // namespace NarrationLayout

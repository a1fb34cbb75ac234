#pragma once
// Which item of a presentation is current and which comes next. Before
// format 3 a presentation is its narrations in file order; from format 3 on
// its play order lists narration and learning-module items, the k-th item of
// a kind standing for entry k of that kind's list, and the two kind counters
// always count the items of each kind before the current one.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

#include "misc/vfexport.h"
#include "narration/presentationfile.h"

namespace PresentationOrder {

using ItemType = PresentationFile::PresentationItemType;

// The format that decides between the two orders: the header's version word
// with its encrypted bit masked off.
VOXMIRA_API std::uint32_t FormatVersion(const PresentationFile& presentation);
VOXMIRA_API bool HasPlayOrder(const PresentationFile& presentation);

struct Indexes {
  std::int32_t presentation = 0;
  std::int32_t narration = 0;
  std::int32_t learningModule = 0;
  bool operator==(const Indexes&) const = default;
};

enum class Kind { Narration, LearningModule, None };

// The kind of the current item; `None` when the index lies outside the
// order, or when the item's own list holds no entry for it (an order with
// more items of a kind than its list), so that nothing starts.
VOXMIRA_API Kind CurrentKind(const PresentationFile& presentation, const Indexes& at);
// The kind the order names at the current index, whether or not its list
// holds the entry: what moves the counters on when an item has finished.
VOXMIRA_API Kind OrderedKind(const PresentationFile& presentation, const Indexes& at);

VOXMIRA_API std::int32_t NumberOfItems(const PresentationFile& presentation);
VOXMIRA_API std::int32_t Position(const PresentationFile& presentation, const Indexes& at);

// `index` becomes the current item (0 when it lies outside the order,
// negative included) and the kind counters are counted again from 0 over
// the items before it.
VOXMIRA_API Indexes MoveIndexesForward(const std::vector<ItemType>& order, std::int32_t index);
// Where the n-th narration item sits in the order; none when there is no
// such item.
VOXMIRA_API std::optional<std::int32_t> PositionOfNarration(const std::vector<ItemType>& order, std::int32_t n);

// The current item has finished: its kind's counter and the position move
// on; while a video is captured the learning modules that follow are
// skipped. True when the presentation has ended.
VOXMIRA_API bool StepPastFinishedItem(const PresentationFile& presentation, Indexes& at, bool capturingVideo);

}  // namespace PresentationOrder

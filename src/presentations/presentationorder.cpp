/*
 * Works out the current and next item purely from a PresentationFile and an Indexes value, keeping
 * no state of its own. MoveIndexesForward builds the indexes for a starting position, CurrentKind
 * tells what may start there, and StepPastFinishedItem advances them in place. HasPlayOrder
 * decides whether the play order or the plain narration list governs.
 */
#include "presentations/presentationorder.h"

namespace PresentationOrder {

namespace {

bool InRange(std::int32_t index, std::size_t count) {
  return index >= 0 && static_cast<std::size_t>(index) < count;
}

}  // namespace

std::uint32_t FormatVersion(const PresentationFile& presentation) {
  return presentation.header.GetVersion();
}

bool HasPlayOrder(const PresentationFile& presentation) { return FormatVersion(presentation) >= 3; }

// Before format 3 the answer is Narration even past the last one; the range check is left to
// CurrentKind. An item value outside the two known types gives None.
Kind OrderedKind(const PresentationFile& presentation, const Indexes& at) {
  if (!HasPlayOrder(presentation)) return Kind::Narration;
  const std::vector<ItemType>& order = presentation.presentationOrder;
  if (!InRange(at.presentation, order.size())) return Kind::None;
  switch (order[static_cast<std::size_t>(at.presentation)]) {
    case ItemType::NarrationItem:
      return Kind::Narration;
    case ItemType::LearningModuleItem:
      return Kind::LearningModule;
  }
  return Kind::None;
}

// If the order names 3 narrations but the list holds 2, the third item has narration index 2 and
// yields None.
Kind CurrentKind(const PresentationFile& presentation, const Indexes& at) {
  const Kind kind = OrderedKind(presentation, at);
  if (kind == Kind::Narration && !InRange(at.narration, presentation.narrations.size())) return Kind::None;
  if (kind == Kind::LearningModule && !InRange(at.learningModule, presentation.learningModules.size()))
    return Kind::None;
  return kind;
}

std::int32_t NumberOfItems(const PresentationFile& presentation) {
  const std::size_t count =
      HasPlayOrder(presentation) ? presentation.presentationOrder.size() : presentation.narrations.size();
  return static_cast<std::int32_t>(count);
}

std::int32_t Position(const PresentationFile& presentation, const Indexes& at) {
  return HasPlayOrder(presentation) ? at.presentation : at.narration;
}

// For the order narration, module, narration, index 2 gives presentation 2, narration 1,
// learningModule 1.
Indexes MoveIndexesForward(const std::vector<ItemType>& order, std::int32_t index) {
  Indexes at;
  at.presentation = InRange(index, order.size()) ? index : 0;
  for (std::int32_t k = 0; k < at.presentation; ++k) {
    if (order[static_cast<std::size_t>(k)] == ItemType::NarrationItem)
      ++at.narration;
    else if (order[static_cast<std::size_t>(k)] == ItemType::LearningModuleItem)
      ++at.learningModule;
  }
  return at;
}

std::optional<std::int32_t> PositionOfNarration(const std::vector<ItemType>& order, std::int32_t n) {
  if (n < 0) return std::nullopt;
  std::int32_t seen = 0;
  for (std::size_t j = 0; j < order.size(); ++j) {
    if (order[j] != ItemType::NarrationItem) continue;
    if (seen == n) return static_cast<std::int32_t>(j);
    ++seen;
  }
  return std::nullopt;
}

// OrderedKind is read before the position moves, and it ignores missing list entries, so the
// counters stay in step with the order.
bool StepPastFinishedItem(const PresentationFile& presentation, Indexes& at, bool capturingVideo) {
  const Kind kind = OrderedKind(presentation, at);
  if (kind == Kind::Narration)
    ++at.narration;
  else if (kind == Kind::LearningModule)
    ++at.learningModule;
  ++at.presentation;
  if (!HasPlayOrder(presentation)) return !InRange(at.narration, presentation.narrations.size());
  const std::vector<ItemType>& order = presentation.presentationOrder;
  if (capturingVideo) {
    // Skipped modules are still counted: finishing item 0 of narration, module, module, narration
    // leaves presentation 3, narration 1, learningModule 2. Trailing modules run the position off
    // the end, which ends the presentation.
    while (InRange(at.presentation, order.size()) &&
           order[static_cast<std::size_t>(at.presentation)] == ItemType::LearningModuleItem) {
      ++at.learningModule;
      ++at.presentation;
    }
  }
  return !InRange(at.presentation, order.size());
}

}  // namespace PresentationOrder

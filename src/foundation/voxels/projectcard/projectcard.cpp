#include "foundation/voxels/projectcard/projectcard.h"

#include <cstring>
#include <new>
#include <utility>

// Plain operator new aligns only this far.
static_assert(alignof(CardRecord) <= __STDCPP_DEFAULT_NEW_ALIGNMENT__);

namespace {

struct DestroyAndFree {
  void operator()(CardRecord* card) const noexcept {
    card->~CardRecord();
    ::operator delete(card);
  }
};

}  // namespace

std::shared_ptr<CardRecord> MakeProjectCard(std::string name) {
  // The storage is zeroed before construction so that the padding between
  // members holds no stale bytes of earlier allocations.
  void* storage = ::operator new(sizeof(CardRecord));
  std::memset(storage, 0, sizeof(CardRecord));
  CardRecord* card = nullptr;
  try {
    card = ::new (storage) CardRecord();
  } catch (...) {
    // glm's constructors are not declared noexcept, so the record's is not.
    ::operator delete(storage);
    throw;
  }
  // When the control block cannot be allocated, this constructor hands the
  // card to the deleter before the std::bad_alloc leaves it.
  std::shared_ptr<CardRecord> owner(card, DestroyAndFree{});
  owner->m_projectName = std::move(name);
  return owner;
}

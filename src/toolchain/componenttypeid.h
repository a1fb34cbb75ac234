#pragma once
// Component type ids: the index under which a tool stores a component of
// each type. Ids are handed out densely from 0 in the order in which the
// types are first asked for, and never reset.
//
// Scenes and menu handlers come in families: every scene class shares the
// id of DefaultToolScene and every menu handler the id of ToolMenuHandler,
// so that a tool holds one of each and a lookup through the family's base
// finds whichever class the tool was given. A family's base names itself in
// `ComponentFamily`; classes derived from it inherit the name, so a new
// scene or handler cannot forget to join. Every other class has its own id.
#include <cstdint>
#include <type_traits>

#include "misc/vfexport.h"

// The process-wide counter; the next id to hand out.
VOXMIRA_API std::int32_t& ComponentTypeCounter();

namespace componenttypeid_detail {

template <typename T, typename = void>
struct FamilyOf {
  using type = T;
};

template <typename T>
struct FamilyOf<T, std::void_t<typename T::ComponentFamily>> {
  using type = typename T::ComponentFamily;
};

// Post-increment of the counter, inside a one-time initialisation.
VOXMIRA_API std::int32_t TakeNextComponentTypeId();

template <typename Family>
std::int32_t FamilyTypeId() {
  static const std::int32_t id = TakeNextComponentTypeId();
  return id;
}

}  // namespace componenttypeid_detail

template <typename T>
using ComponentFamilyOf = typename componenttypeid_detail::FamilyOf<std::remove_cv_t<T>>::type;

template <typename T>
std::int32_t ComponentTypeId() {
  return componenttypeid_detail::FamilyTypeId<ComponentFamilyOf<T>>();
}

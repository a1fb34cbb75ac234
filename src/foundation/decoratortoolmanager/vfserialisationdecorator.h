#pragma once
// Stream forms of the decorations. The selection flag is local to the frame
// and never written: an arrow is always 88 bytes, a box 72.
#include "foundation/decoratortoolmanager/decoratortoolmanager.h"
#include "vfframework/vfserialisation.h"

namespace VFSerialisation {

template <>
struct Codec<DecoratorToolManager::Arrow> {
  static constexpr std::size_t k_minEncodedSize = 88;
  VOXMIRA_API static void Write(WriteContext& context, const DecoratorToolManager::Arrow& value);
  VOXMIRA_API static void Read(const VF::FileHandle& file, DecoratorToolManager::Arrow& value);
};

template <>
struct Codec<DecoratorToolManager::Box> {
  static constexpr std::size_t k_minEncodedSize = 72;
  VOXMIRA_API static void Write(WriteContext& context, const DecoratorToolManager::Box& value);
  VOXMIRA_API static void Read(const VF::FileHandle& file, DecoratorToolManager::Box& value);
};

}  // namespace VFSerialisation

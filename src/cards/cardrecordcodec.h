#pragma once
// The binary card record: the value of every card in the card database and
// the whole content of a card file (".vxc"). Little-endian, no magic, no
// version: fields 1 to 14 (poses, the seven texts, the frame and the pose
// flag) always, then, only for a card with a pose, the second-project flag
// and its block (position, rotation, scale, settings, name). Readers meet
// records of older writers that end after the pose flag.
#include "cards/cardrecord.h"
#include "misc/vfexport.h"
#include "vfframework/vfserialisation.h"

namespace VFSerialisation {

template <>
struct Codec<CardRecord> {
  // Fields 1 to 14 of a card whose seven texts are empty.
  static constexpr std::size_t k_minEncodedSize = 101;
  // Throws the primitives' IO Error when the handle refuses a write.
  VOXMIRA_API static void Write(WriteContext& context, const CardRecord& card);
  // Fills a default card. Fields 1 to 14, and the second-project block after
  // a non-zero flag byte, throw the primitives' IO Error when cut short; a
  // record without a flag byte, or with a zero one, ends there.
  VOXMIRA_API static void Read(const VF::FileHandle& file, CardRecord& card);
};

}  // namespace VFSerialisation

#pragma once
// The packet stream of a narration: records of a Float64 time, a UInt32
// length and that many bytes of update items, each an Int32 state type and
// a body that only the type's registered processor knows the length of.
// Walking a packet therefore means applying every item to a scratch world
// state. An item type without a processor ends the walk of its packet (the
// rest cannot be located): one warning names the type and the record's
// time, and the walk goes on with the next record.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <set>
#include <string>

#include "misc/vfexport.h"
#include "vfframework/vffilesystem/filehandle.h"

namespace StateSync {
class WorldState;
}

namespace NarrationPackets {

constexpr std::uint32_t k_openedProject = 500;
constexpr std::uint32_t k_supplementalImage = 700;

struct Record {
  std::size_t start = 0;  // offset of the record's time in the stream
  double time = 0.0;
  std::string packet;
};

// The record at the stream's position. False at the stream's end.
// @throw std::runtime_error for a record cut short or whose length runs
// past the stream's end (nothing is allocated for it then).
VOXMIRA_API bool ReadRecord(const VF::FileHandle& stream, Record& record);

// Copies the one item at `offset` of `source` to the end of `target`: the
// registered processor applies it to `state`, which reads exactly the item,
// then the bytes it read are appended. Leaves `source` after the item.
// False, with nothing appended and `source` after the type id, for a type
// without a processor.
// @throw std::runtime_error for an item cut short.
VOXMIRA_API bool CopyStatePacket(VF::FileHandle& source, VF::FileHandle& target, std::size_t offset,
                                 StateSync::WorldState* state);

// Logs the warning of an item type without a processor in the record at
// `time` (seconds).
VOXMIRA_API void WarnUnknownItem(std::uint32_t type, double time);

// Every item of every record from position 0, in order: `visit` gets the
// record, the packet's stream positioned after the item's type id, the
// item's start and its type. It returns whether it read the whole item
// itself; otherwise the walk lets the processor read the item from its
// start into `scratch`.
using ItemVisitor =
    std::function<bool(const Record& record, const VF::FileHandle& packet, std::size_t itemStart, std::uint32_t type)>;
VOXMIRA_API void WalkItems(const VF::FileHandle& recording, StateSync::WorldState& scratch, const ItemVisitor& visit);

// The names of the OpenedProject (500) or SupplementalImage (700) items,
// sorted and without repeats.
VOXMIRA_API std::set<std::string> GetNarrationProjects(const VF::FileHandle& recording);
VOXMIRA_API std::set<std::string> GetNarrationFiles(const VF::FileHandle& recording);

}  // namespace NarrationPackets

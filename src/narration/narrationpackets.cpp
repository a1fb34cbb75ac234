/*
 * Walks and copies a narration's record stream whose item lengths aren't stored. ReadRecord takes
 * one record's bytes whole, and WalkItems steps through its items, letting a visitor or the
 * registered processor consume each one. The name queries are such walks over a scratch world
 * state of their own. Because items have to be applied to be measured, the world state passed in
 * is changed along the way.
 */
#include "narration/narrationpackets.h"

#include <memory>
#include <stdexcept>

#include "misc/logging.h"
#include "statesync/stateprocessorregister.h"
#include "statesync/worldstate.h"
#include "vfframework/vffilesystem/memorystream.h"
#include "vfframework/vfserialisation.h"

namespace NarrationPackets {

bool ReadRecord(const VF::FileHandle& stream, Record& record) {
  record.start = stream.Tell();
  if (record.start >= stream.GetSize()) return false;
  VFSerialisation::ReadDouble(stream, record.time);
  std::uint32_t length = 0;
  VFSerialisation::ReadUInt(stream, length);
  const std::size_t remaining = stream.BytesRemaining();
  // Checked before the resize, so a damaged length cannot cause a huge allocation. In a 50-byte
  // stream, a first record has a 12-byte header and so may claim at most 38 bytes.
  if (length > remaining) {
    throw std::runtime_error("IO Error. The narration record at offset " + std::to_string(record.start) + " claims " +
                             std::to_string(length) + " bytes, but only " + std::to_string(remaining) + " remain");
  }
  record.packet.resize(length);
  if (length != 0 && !stream.Read(record.packet.data(), length)) {
    VFSerialisation::ThrowIOError("ReadByte", __LINE__);
  }
  return true;
}

bool CopyStatePacket(VF::FileHandle& source, VF::FileHandle& target, std::size_t offset,
                     StateSync::WorldState* state) {
  source.Seek(offset);
  // Applying the item is how its length is found: the source then stands at the item's end, and
  // the second pass copies those bytes raw.
  const StateProcessorRegister::Result result = StateProcessorRegister::ProcessState(state, source, false);
  if (result.outcome == StateProcessorRegister::Outcome::UnknownType) return false;
  const std::size_t end = source.Tell();
  std::string bytes(end - offset, '\0');
  source.Seek(offset);
  if (!bytes.empty() && !source.Read(bytes.data(), bytes.size())) VFSerialisation::ThrowIOError("ReadByte", __LINE__);
  if (!bytes.empty() && !target.Write(bytes.data(), bytes.size())) VFSerialisation::ThrowIOError("WriteByte", __LINE__);
  return true;
}

void WarnUnknownItem(std::uint32_t type, double time) {
  Print(1, "The narration record at %.3f s holds the item type %u, which has no processor; the rest of its packet is skipped",
        time, type);
  PrintFunc("File:%s\nline:%d\n", "narration/narrationpackets", __LINE__);
}

void WalkItems(const VF::FileHandle& recording, StateSync::WorldState& scratch, const ItemVisitor& visit) {
  VF::FileHandle stream = recording;
  stream.Seek(0);
  Record record;
  while (ReadRecord(stream, record)) {
    const VF::FileHandle packet(std::make_shared<VF::MemoryFileNoCopy>(record.packet.data(), record.packet.size()),
                                VF::Path());
    while (packet.Tell() < record.packet.size()) {
      const std::size_t itemStart = packet.Tell();
      std::uint32_t type = 0;
      VFSerialisation::ReadUInt(packet, type);
      // A visitor that returns true must have left the packet at the item's end, since the next
      // item is read from there.
      if (visit && visit(record, packet, itemStart, type)) continue;
      // Undoes whatever the visitor read, so it may look into the body and still return false.
      packet.Seek(itemStart);
      const StateProcessorRegister::Result result = StateProcessorRegister::ProcessState(&scratch, packet, false);
      if (result.outcome == StateProcessorRegister::Outcome::UnknownType) {
        WarnUnknownItem(type, record.time);
        break;
      }
    }
  }
}

namespace {

std::set<std::string> CollectNames(const VF::FileHandle& recording, std::uint32_t wanted, bool nameIsWholeItem) {
  std::set<std::string> names;
  StateSync::WorldState scratch;
  scratch.Reset();
  WalkItems(recording, scratch,
            [&](const Record&, const VF::FileHandle& packet, std::size_t, std::uint32_t type) {
              // Items of other types go to the processor, which moves the packet on to the next
              // item.
              if (type != wanted) return false;
              std::string name;
              VFSerialisation::ReadString(packet, name);
              names.insert(std::move(name));
              // A project item ends with its name, so it is finished here and never reaches the
              // processor. A supplemental image has more after the name, so false makes the
              // processor read it again from its start.
              return nameIsWholeItem;
            });
  return names;
}

}  // namespace

std::set<std::string> GetNarrationProjects(const VF::FileHandle& recording) {
  return CollectNames(recording, k_openedProject, true);
}

std::set<std::string> GetNarrationFiles(const VF::FileHandle& recording) {
  return CollectNames(recording, k_supplementalImage, false);
}

}  // namespace NarrationPackets

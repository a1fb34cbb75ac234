#include "multiplayer/multiplayerclient.h"

#include <algorithm>

#include "vfframework/vffilesystem/memorystream.h"
#include "foundation/voxels/masks/vfserialisationmaskstroke.h"

void MultiplayerClient::UpdateRoiMask(const MaskStroke& stroke) {
  auto* memory = new VF::MemoryFileAppenable();
  const VF::FileHandle stream(memory, VF::Path());
  VFSerialisation::Write(stream, stroke);
  StrokeRecord record{};
  std::copy_n(reinterpret_cast<const std::uint8_t*>(memory->GetPointerConst()),
              std::min(record.size(), memory->GetSize()), record.begin());
  m_sentMaskStrokes.Add(record);
}

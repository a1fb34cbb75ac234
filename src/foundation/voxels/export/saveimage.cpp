// The TIFF writers over the stack writers of the voxel data model.
#include "foundation/voxels/export/saveimage.h"

#include <functional>
#include <utility>

#include "foundation/voxels/export/writetiff.h"
#include "misc/logging.h"
#include "misc/textencodings.h"
#include "taskmanager/task.h"
#include "taskmanager/taskmanager.h"

namespace {

void RunOrQueue(bool async, std::function<void()> write) {
  if (!async) {
    write();
    return;
  }
  TaskManager::GetInstance()->AddTaskFront(new Task(std::move(write)));
}

void Report(int result, const std::string& path) {
  if (result == k_tiffWritten) return;
  Print(2, "The TIFF file \"%s\" could not be written%s", path.c_str(),
        result == k_tiffOpenFailed ? ": it cannot be created there" : "");
}

}  // namespace

void WriteTiffFile(Raster r, int channels, std::string path, bool async) {
  RunOrQueue(async, [r = std::move(r), channels, path = std::move(path)]() {
    if (r.GetData() == nullptr) return;
    const glm::ivec3 s = r.GetSize();
    Report(WriteTiff(r.GetData(), s.x, s.y, s.z, static_cast<int>(r.GetBytesPerVoxel()), channels, Utf8ToWide(path)),
           path);
  });
}

void WriteTiffFile(Raster r, int channels, std::vector<int> includedChannels, std::string path, bool async) {
  int mask = 0;
  for (const int channel : includedChannels) mask += 1 << (channel % 32);
  mask &= 0xFF;
  RunOrQueue(async, [r = std::move(r), channels, mask, path = std::move(path)]() {
    if (r.GetData() == nullptr) return;
    const glm::ivec3 s = r.GetSize();
    Report(WriteTiffChannels(r.GetData(), s.x, s.y, s.z, static_cast<int>(r.GetBytesPerVoxel()), channels, mask,
                             Utf8ToWide(path)),
           path);
  });
}

void WriteTiffFileWithExclusion(Raster r, const std::uint8_t* excluded, std::string path, bool async) {
  RunOrQueue(async, [r = std::move(r), excluded, path = std::move(path)]() {
    if (r.GetData() == nullptr) return;
    const glm::ivec3 s = r.GetSize();
    Report(WriteTiff16(r.GetData(), s.x, s.y, s.z, excluded, Utf8ToWide(path)), path);
  });
}

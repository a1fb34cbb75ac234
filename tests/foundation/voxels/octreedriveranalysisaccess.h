/*
 * Gives tests direct reads and writes of the octree driver's private state, so that they can set
 * up a mask, volume or draw list case without streaming it in and then inspect the queues. Setters
 * change just the members they name and trigger no driver pass. Boxes for the entries they add
 * come from BoxOf, which derives them from the node number alone.
 */
#pragma once
// What the tests of mask down-sampling, dilation and the analysis passes
// reach inside the octree driver: its mask bricks and index entries, its
// queues, its draw list and data bricks, and the read-back state. The
// automatic counting bench uploads its bricks through it too.
#include <cstdint>
#include <mutex>
#include <vector>

#include "foundation/voxels/octree/octreedriver.h"

// Keeps a reference, so the driver must outlive this object. Node numbers are not range checked;
// valid ones run from 0 to NodeCount() - 1.
class OctreeDriverMaskEditTestAccess {
 public:
  explicit OctreeDriverMaskEditTestAccess(OctreeDriver& driver) : m_driver(driver) {}
  bool HasMaskData(int node) const { return m_driver.m_maskBricks[static_cast<std::size_t>(node)].hasData; }
  std::uint64_t Entry(int node) { return m_driver.MaskEntryOf(node); }
  bool QueuedForSaving(int node) const { return m_driver.m_maskBlocksToSave.count(node) != 0; }
  bool QueuedForDownSampling(int node) const { return m_driver.m_maskBlocksToDownSample.count(node) != 0; }
  std::size_t SaveQueueSize() const { return m_driver.m_maskBlocksToSave.size(); }
  int LoadedCount() const { return m_driver.m_loadedMaskBlockCount; }
  void MarkChanged(int node) {
    const OctreeBox box = BoxOf(node);
    // Marking a node again overwrites its entry and adds no second one.
    m_driver.m_updatedMaskBlocks[node] = DrawItem{box.min, box.max, node};
  }
  void QueueForDownSampling(int node) { m_driver.m_maskBlocksToDownSample.insert(node); }
  bool ChangeListEmpty() const { return m_driver.m_updatedMaskBlocks.empty(); }
  void SetMaskedVolume(int id, float volume) {
    // Each call resets the whole table, one slot per 16-bit id, so only the last volume set
    // survives. It also gives the table the size that MaskedVolume relies on.
    m_driver.m_maskedVolumes.assign(65536, 0.0f);
    m_driver.m_maskedVolumes[static_cast<std::size_t>(id)] = volume;
  }
  float MaskedVolume(int id) const { return m_driver.m_maskedVolumes[static_cast<std::size_t>(id)]; }
  // BoxOf is unaffected and goes on dividing by eight.
  void SetTreeK(int k) { m_driver.m_treeK = k; }
  int NodeCount() const { return static_cast<int>(m_driver.m_maskBricks.size()); }
  void UploadData(int node, Raster raster) {
    OctreeDriver::BrickSlot& slot = m_driver.m_bricks[static_cast<std::size_t>(node)];
    slot.texture.CreatePlaceholder();
    slot.texture.Upload(std::move(raster));
    slot.loaded = true;
    // Stamped with the driver's current frame, so choose the frame before uploading; a brick of
    // another frame is not drawn.
    slot.frame = m_driver.m_frame;
  }
  void SetDrawList(const std::vector<int>& nodes) {
    // Takes the driver's own lock, so the caller must not hold it already. Nodes are stored in the
    // order given, unsorted and with duplicates kept.
    std::lock_guard<std::mutex> lock(m_driver.m_drawListMutex);
    m_driver.m_drawList.clear();
    for (const int n : nodes) {
      const OctreeBox box = BoxOf(n);
      m_driver.m_drawList.push_back(DrawItem{box.min, box.max, n});
    }
  }
  // The octree box of a node under the root box -1 .. 1.
  static OctreeBox BoxOf(int node) {
    std::vector<int> path;
    // Climbs from the node to the root, putting each child index in front so that the path reads
    // downwards. Node 30 is child 5 of node 3, which is child 2 of the root, giving 2, 5. Node 0
    // gives an empty path and so the whole root box.
    for (int n = node; n > 0; n = (n - 1) / 8) path.insert(path.begin(), (n - 1) % 8);
    OctreeBox box{glm::vec3(-1.0f), glm::vec3(1.0f)};
    for (const int child : path) box = OctreeDriver::GetChildBox(box, child, 8);
    return box;
  }
  bool CountRequested() const { return m_driver.m_countVolume; }
  bool ProfilesRequested() const { return m_driver.m_getIntenVsDis; }
  void LimitStorageBlock(std::uint64_t bytes) { m_driver.m_storageBlockLimit = bytes; }
  void SetVolumes(std::vector<float> volumes) { m_driver.m_brickVoxelVolume = std::move(volumes); }

 private:
  OctreeDriver& m_driver;
};

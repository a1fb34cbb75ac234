#pragma once
// The mask and image extractor as far as the shell asks of it today.
#include "core/coretrace.h"

class Core;

class MaskOctreeRasterExtractor {
 public:
  explicit MaskOctreeRasterExtractor(Core* core) : m_core(core) {
    ShellTrace::Add("MaskOctreeRasterExtractor");
  }
  ~MaskOctreeRasterExtractor() {
    ShellTrace::Add("~MaskOctreeRasterExtractor");
  }
  MaskOctreeRasterExtractor(const MaskOctreeRasterExtractor&) = delete;
  MaskOctreeRasterExtractor& operator=(const MaskOctreeRasterExtractor&) = delete;
  Core* GetCore() const { return m_core; }

 private:
  Core* m_core;
};

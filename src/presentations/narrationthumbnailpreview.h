#pragma once
// The podium's preview while a presentation plays: one picture per
// narration of the presentation (its stored thumbnail, or the default
// project picture); pressing one starts the presentation again at that
// narration.
#include <memory>
#include <vector>

#include "narration/preview.h"

class NarrationThumbnailPreview final : public Preview {
 public:
  explicit NarrationThumbnailPreview(Core* core) : Preview(core, "viewer") {}
  void Next() override {}
  void Previous() override {}
  void Refresh() override;
  void Reload(Core* owner) override;

  // A stored thumbnail's displayed size, and the default picture's.
  static constexpr float k_thumbnailWidth = 160.0f;
  static constexpr float k_thumbnailHeight = 90.0f;
  static constexpr float k_defaultSide = 106.0f;
};

#pragma once
// Core's preview: one picture per active supplementary file (slides,
// pictures, cards through their preview thumbnail; videos get none);
// pressing one shows that slide, and Next and Previous step through the
// slides with one place past the last for no slide.
#include "narration/preview.h"

class SupplementaryFilePreview final : public Preview {
 public:
  explicit SupplementaryFilePreview(Core* core) : Preview(core, "recorder") {}
  void Next() override;
  void Previous() override;
  void Refresh() override;
  void Reload(Core* owner) override;
};

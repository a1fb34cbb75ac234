/*
 * Fills the podium's preview with one picture per narration of the current presentation and makes
 * each picture a button that restarts the presentation there. Reload takes the owner and then
 * calls Refresh, which removes the old pictures, rebuilds the texture and size lists by narration
 * index and adds the new items. The press handlers go back through the engine to the narration
 * player and the presentation manager.
 */
#include "presentations/narrationthumbnailpreview.h"

#include <exception>
#include <string>

#include "core/core.h"
#include "misc/logging.h"
#include "narration/narrationplayer.h"
#include "presentations/presentationmanager.h"
#include "presentations/previewitems.h"
#include "presentations/previewtexture.h"

void NarrationThumbnailPreview::Reload(Core* owner) {
  ShellTrace::Add("Preview::Reload");
  core = owner;
  Refresh();
}

void NarrationThumbnailPreview::Refresh() {
  dirty = false;
  if (core == nullptr) return;
  PresentationManager* presentations = core->GetPresentationManager();
  ImageRender* render = core->GetImageRender();
  if (presentations == nullptr || render == nullptr) return;
  const PresentationFile& presentation = presentations->GetCurrentPresentation();
  // Every picture but the avatar mirror goes, shown or not: the render's
  // list of the types on display would leave hidden thumbnails behind, and
  // each rebuild would add a row.
  std::vector<ImageRender::Entry> old;
  for (const ImageRender::Entry& entry : render->GetEntries())
    if (entry.first != ImageRender::k_typeMirror) old.push_back(entry);
  PreviewItems::Remove(core, old);

  const std::size_t n = presentation.narrations.size();
  // Both lists are parallel to the narrations, so index j means the same narration in each.
  textures.assign(n, nullptr);
  sizes.assign(n, glm::vec2(0.0f));
  std::shared_ptr<VF::Texture> fallback;
  const std::string title = presentation.header.title;
  for (std::size_t j = 0; j < n; ++j) {
    textures[j] = PreviewItems::NewTexture();
    Raster thumbnail;
    try {
      // If this throws, `thumbnail` keeps its default value and the loop goes on, so one damaged
      // picture does not cost the others.
      thumbnail = presentation.narrations[j].GetRaster();
    } catch (const std::exception& e) {
      Print(2, "The thumbnail of narration %zu of the presentation %s is damaged (%s); it shows the default picture.",
            j + 1, title.c_str(), e.what());
    }
    if (thumbnail.Valid() && thumbnail.GetSize().x > 0 && thumbnail.GetSize().y > 0) {
      if (textures[j] != nullptr) PreviewTexture::Upload(*textures[j], thumbnail.MirrorY());
      sizes[j] = glm::vec2(k_thumbnailWidth, k_thumbnailHeight);
    } else {
      // Made at the first narration that needs it and then shared by the later ones.
      if (fallback == nullptr) fallback = PreviewItems::DefaultPicture();
      textures[j] = fallback;
      sizes[j] = glm::vec2(k_defaultSide, k_defaultSide);
    }
    Core* engine = core;
    const int index = static_cast<int>(j);
    // The handler holds copies of the title and index, not a reference into the presentation,
    // because PlayPresentation replaces that presentation while the handler runs.
    PreviewItems::Add(core, ImageRender::k_typeThumbnails, textures[j], sizes[j], std::string(),
                      [engine, title, index](const std::weak_ptr<ImageRender::Item>& item) {
                        if (!PreviewItems::IsPlaced(item)) return;
                        if (NarrationPlayer* player = engine->GetNarrationPlayer()) player->StopPlaying();
                        PresentationManager* manager = engine->GetPresentationManager();
                        if (manager == nullptr) return;
                        manager->StopPlaying(false);
                        manager->PlayPresentation(title, index);
                      });
  }
}

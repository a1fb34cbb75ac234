/*
 * Keeps the slide preview in step with the list of active supplementary files and moves the
 * current slide. Refresh removes the old slide items, decodes the pictures and adds items whose
 * press callback selects their slide. The position in the active list ties this together: one
 * index picks the texture, the size and the slide, and Next and Previous count over the same list.
 * Reload sets the core first, as Refresh does nothing without one.
 */
#include "presentations/supplementaryfilepreview.h"

#include <exception>
#include <string>

#include "cards/cardmanager.h"
#include "core/core.h"
#include "datalibraries/supplementallibrary.h"
#include "foundation/voxels/readers/planes/pngreader.h"
#include "imagearc/imagearc.h"
#include "misc/base64.h"
#include "misc/logging.h"
#include "presentations/previewitems.h"
#include "presentations/previewtexture.h"
#include "supplementalfilemanager/supplementalfilemanager.h"
#include "supplementalfilemanager/supplementalframing.h"
#include "vfframework/vffilesystem/filesystem.h"

namespace {

// The largest picture side a preview takes; a larger one would not fit a
// texture and is refused before it is decoded.
constexpr int k_maxSide = 8192;

Raster ReadPicture(const std::string& path, std::string* reason) {
  PNGReader reader;
  reader.OpenFiles({path});
  const glm::ivec3 size = reader.GetSize();
  if (size.x <= 0 || size.y <= 0) {
    *reason = "it is not a readable PNG picture";
    return Raster();
  }
  // Each side counts, not the area: 8192 x 8192 passes, while 9000 x 400 is refused.
  if (size.x > k_maxSide || size.y > k_maxSide) {
    *reason = "its " + std::to_string(size.x) + " x " + std::to_string(size.y) + " pixels exceed " +
              std::to_string(k_maxSide) + " on a side";
    return Raster();
  }
  Raster picture = reader.ReadBlock(glm::ivec3(0), glm::ivec3(size.x, size.y, 1), 0);
  // The size can be readable and the pixel data still broken, so the decoded block is tested as
  // well.
  if (!picture.Valid()) *reason = "it is not a readable PNG picture";
  return picture;
}

// The card's preview thumbnail, a PNG carried as Base64.
Raster ReadCardPicture(const std::string& path, std::string* reason) {
  CardRecord card;
  try {
    // An exception from a damaged card ends here as a reason, so Refresh can go on with the files
    // after it.
    card = CardManager::GetSupplementalCard(VF::Path(path));
  } catch (const std::exception& e) {
    *reason = std::string("it is not a whole card (") + e.what() + ")";
    return Raster();
  }
  const std::string bytes = Base64Decode(card.m_imageDataThumbnail);
  Raster picture = SupplementalFraming::DecodePNGBytes(bytes);
  if (!picture.Valid() || picture.GetSize().x <= 0) *reason = "its preview thumbnail is not a PNG picture in Base64";
  return picture;
}

}  // namespace

void SupplementaryFilePreview::Reload(Core* owner) {
  ShellTrace::Add("Preview::Reload");
  core = owner;
  Refresh();
}

void SupplementaryFilePreview::Refresh() {
  dirty = false;
  if (core == nullptr) return;
  SupplementalLibrary* library = core->GetSupplementalLibrary();
  ImageRender* render = core->GetImageRender();
  if (library == nullptr || render == nullptr) return;
  const PathList files = library->GetActiveFilesList();
  // The old items go first; otherwise each refresh would add another set of slides beside them.
  PreviewItems::Remove(core, render->GetItemsWithType(ImageRender::k_typeSlides));
  const std::size_t n = files.size();
  // With an unchanged number of files the textures are kept and uploaded over; another number
  // replaces them all. The loop gives each slot its own texture, which assign alone could not, as
  // it copies one pointer into every slot.
  if (n != textures.size()) {
    textures.assign(n, nullptr);
    sizes.assign(n, glm::vec2(0.0f));
    for (auto& texture : textures) texture = PreviewItems::NewTexture();
  }
  for (std::size_t i = 0; i < n; ++i) {
    const std::string listed = files[i].string();
    const std::string path = VF::FileSystem::GetAbsolutePath(files[i], VF::Location::ProgramData).string();
    std::string reason;
    Raster picture;
    if (path.find(".vxc") != std::string::npos) {
      picture = ReadCardPicture(path, &reason);
    } else if (path.find(".mp4") != std::string::npos) {
      // A video adds no item, yet i still moves on, so later pictures keep their place in the
      // list: for a picture, a video and a picture, the two items select slides 0 and 2.
      continue;
    } else {
      picture = ReadPicture(path, &reason);
    }
    if (picture.Valid() && PreviewTexture::CanUpload()) {
      // A slot that showed the default picture must not draw over it.
      if (textures[i] == nullptr || textures[i] == PreviewItems::DefaultPicture())
        textures[i] = PreviewItems::NewTexture();
      PreviewTexture::Upload(*textures[i], picture);
    }
    if (picture.Valid()) {
      sizes[i] = glm::vec2(picture.GetSize().x, picture.GetSize().y);
    } else {
      Print(2, "Cannot show %s in the slide preview: %s; it shows the default picture.", path.c_str(),
            reason.c_str());
      textures[i] = PreviewItems::DefaultPicture();
      sizes[i] = glm::vec2(106.0f, 106.0f);
    }
    // Locals for the callback to copy: it runs long after this loop step, and using the member
    // core in it would tie it to this object.
    Core* engine = core;
    const int index = static_cast<int>(i);
    PreviewItems::Add(core, ImageRender::k_typeSlides, textures[i], sizes[i], listed,
                      [engine, index](const std::weak_ptr<ImageRender::Item>& item) {
                        if (!PreviewItems::IsPlaced(item)) return;
                        if (SupplementalFileManager* slides = engine->GetSupplementalFileManager())
                          slides->SetSlideIndex(index, true);
                        // All highlights are cleared before the pressed item gets its own, so one
                        // slide at a time is marked.
                        if (ImageRender* images = engine->GetImageRender())
                          ImageRender::ClearHighlights(images->GetEntries());
                        if (const ImageRender::ItemPtr held = item.lock()) held->SetHighlighted(true);
                      });
  }
}

void SupplementaryFilePreview::Next() {
  SupplementalLibrary* library = core != nullptr ? core->GetSupplementalLibrary() : nullptr;
  SupplementalFileManager* slides = core != nullptr ? core->GetSupplementalFileManager() : nullptr;
  if (library == nullptr || slides == nullptr) return;
  const int n = static_cast<int>(library->GetActiveFilesList().size());
  // There are n + 1 places, with n standing for no slide. For three files the index runs 0, 1, 2,
  // 3 and back to 0; for none it stays at 0. The modulo also brings an index left from a longer
  // list back into range.
  const int s = (slides->GetSlideIndex() + 1) % (n + 1);
  slides->SetSlideIndex(s, true);
  if (ImageArc* arc = core->GetImageArc()) arc->ShowWindowFrom(s);
}

void SupplementaryFilePreview::Previous() {
  SupplementalLibrary* library = core != nullptr ? core->GetSupplementalLibrary() : nullptr;
  SupplementalFileManager* slides = core != nullptr ? core->GetSupplementalFileManager() : nullptr;
  if (library == nullptr || slides == nullptr) return;
  const int n = static_cast<int>(library->GetActiveFilesList().size());
  // Adding n is one step back modulo n + 1 without a negative number in between: for three files 0
  // gives 3, and 3 gives 6 % 4 = 2.
  const int s = (n + slides->GetSlideIndex()) % (n + 1);
  slides->SetSlideIndex(s, false);
  if (ImageArc* arc = core->GetImageArc()) arc->ShowWindowFrom(s);
}

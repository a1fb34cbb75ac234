/*
 * Puts preview pictures into two places at once, the image render that draws them and the object
 * scene that holds their interactive objects, and takes them out of both again. Add and Remove use
 * the same layer name, so what one registers the other can find. Either place may be absent, and
 * its half is then skipped.
 */
#include "presentations/previewitems.h"

#include "core/core.h"
#include "interactiveobject/interactiveobject.h"
#include "interactiveobject/objectscene.h"
#include "presentations/previewtexture.h"
#include "vfframework/vftexture/vftexture.h"
#include "vfframework/vftexture/vftexturemanager.h"

namespace PreviewItems {

namespace {
constexpr const char* k_layer = "Default";
}

void Remove(Core* core, const std::vector<ImageRender::Entry>& entries) {
  ImageRender* render = core->GetImageRender();
  ObjectScene* scene = core->GetObjectScene();
  for (const ImageRender::Entry& entry : entries) {
    if (scene != nullptr && entry.second->GetInteractiveObject())
      scene->RemoveObject(entry.second->GetInteractiveObject(), k_layer);
    if (render != nullptr) render->RemoveItem(entry.second);
  }
}

ImageRender::ItemPtr Add(Core* core, int kind, const std::shared_ptr<VF::Texture>& texture, const glm::vec2& size,
                         const std::string& name, std::function<void(const std::weak_ptr<ImageRender::Item>&)> press) {
  auto item = std::make_shared<ImageRender::Item>();
  item->SetTexture(texture, size);
  item->SetType(kind);
  item->SetName(name);
  item->SetInteractive(true);
  item->SetVisible(true);
  // The callback is stored in the item's own interactive object, so a strong pointer would form a
  // cycle and keep the item alive after its removal.
  const std::weak_ptr<ImageRender::Item> weak = item;
  if (const auto& handle = item->GetInteractiveObject()) {
    // The item may be gone by the time of a press, so `press` has to lock the reference and check
    // it.
    handle->SetPressCallback([press = std::move(press), weak] { press(weak); });
    if (ObjectScene* scene = core->GetObjectScene()) scene->AddObject(handle, k_layer);
  }
  if (ImageRender* render = core->GetImageRender()) render->AddItem(item);
  return item;
}

std::shared_ptr<VF::Texture> DefaultPicture() {
  // Checked first, so that without OpenGL the texture manager isn't asked at all.
  if (!PreviewTexture::CanUpload()) return nullptr;
  return TextureManager::GetInstance().GetTexture("defaultProjectThumbnail.pvr", false);
}

std::shared_ptr<VF::Texture> NewTexture() {
  if (!PreviewTexture::CanUpload()) return nullptr;
  return VF::Texture::Create();
}

bool IsPlaced(const std::weak_ptr<ImageRender::Item>& item) {
  // The lock keeps the item alive while its visibility is read.
  const ImageRender::ItemPtr held = item.lock();
  return held != nullptr && held->GetVisible();
}

}  // namespace PreviewItems

#pragma once
// What both presentation previews do with their pictures: the image-render
// items of one kind taken down, a new item put up, and the default picture.
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <glm/vec2.hpp>

#include "imagearc/imagerender.h"

class Core;
class Raster;

namespace PreviewItems {

// Takes `entries` out of the image render and the object scene.
void Remove(Core* core, const std::vector<ImageRender::Entry>& entries);
// A new visible item of `kind` showing `texture` at `size`, in the image
// render and the object scene's "Default" layer; `press` gets a weak
// reference to the item.
ImageRender::ItemPtr Add(Core* core, int kind, const std::shared_ptr<VF::Texture>& texture, const glm::vec2& size,
                         const std::string& name, std::function<void(const std::weak_ptr<ImageRender::Item>&)> press);
// The default project picture; null without OpenGL.
std::shared_ptr<VF::Texture> DefaultPicture();
// A new empty texture; null without OpenGL.
std::shared_ptr<VF::Texture> NewTexture();
// The item is still there and the image render places it.
bool IsPlaced(const std::weak_ptr<ImageRender::Item>& item);

}  // namespace PreviewItems

/*
 * Looks names up in a map of weak references and sends misses through file opening and PVRReader.
 * A caller that drops the returned pointer at once makes the next request load the file again.
 */
#include "vfframework/vftexture/vftexturemanager.h"

#include "vfframework/vfassert.h"
#include "vfframework/vffilesystem/filesystem.h"
#include "vfframework/vftexture/vfpvrreader.h"

TextureManager& TextureManager::GetInstance() {
  static TextureManager instance;
  return instance;
}

void TextureManager::SetTextureDirectory(const std::string& directory) { m_textureDirectory = directory; }

VF::TexturePtr TextureManager::GetTexture(const std::string& name, bool srgb) {
  auto found = m_textures.find(name);
  if (found != m_textures.end()) {
    if (VF::TexturePtr held = found->second.lock()) return held;
    // An expired entry is refilled in place, now with this request's srgb.
    VF::TexturePtr texture = LoadTexture(name, srgb);
    found->second = texture;
    return texture;
  }
  VF::TexturePtr texture = LoadTexture(name, srgb);
  m_textures.emplace(name, texture);
  return texture;
}

VF::TexturePtr TextureManager::LoadTexture(const std::string& name, bool srgb) {
  VF::TexturePtr texture = VF::Texture::Create();
  // operator/ inserts the separator only when the directory lacks one, and
  // an empty directory leaves the name as it is.
  const VF::Path path = VF::Path(m_textureDirectory) / name;
  VF::FileHandle file = VF::FileSystem::OpenFile(path);
  VXASSERT(file.Valid(), "Texture '%s' can not be found.", name.c_str());
  // Read returns at once on an invalid handle, so a missing file still yields a texture, which
  // GetTexture then caches.
  PVRReader::Read(*texture, file, srgb);
  return texture;
}

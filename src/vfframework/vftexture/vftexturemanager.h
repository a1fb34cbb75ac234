#pragma once
// The process-wide cache of textures loaded from PVR files by name. It holds
// weak references only: a texture lives as long as its users, and a name
// whose texture has been let go is loaded again on the next request.
#include <map>
#include <memory>
#include <string>

#include "misc/vfexport.h"
#include "vfframework/vftexture/vftexture.h"

class VOXMIRA_API TextureManager {
 public:
  // Created on first use. The map is not locked: use it from the thread
  // that owns the OpenGL context.
  static TextureManager& GetInstance();

  // The folder in which names are looked up (the application sets
  // "Textures/"); empty at start, which looks the names up as given.
  void SetTextureDirectory(const std::string& directory);
  const std::string& GetTextureDirectory() const { return m_textureDirectory; }

  // The cached texture while anyone still holds it (whatever `srgb` it was
  // loaded with), else a fresh load.
  VF::TexturePtr GetTexture(const std::string& name, bool srgb);
  // Loads without looking at the cache. A missing file is asserted and gives
  // a texture with an OpenGL name but no image.
  VF::TexturePtr LoadTexture(const std::string& name, bool srgb);

 private:
  TextureManager() = default;

  std::map<std::string, std::weak_ptr<VF::Texture>> m_textures;
  std::string m_textureDirectory;
};

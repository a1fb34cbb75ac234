/*
 * Generates, binds and deletes OpenGL texture names. Each bind records its unit, and the matching
 * unbind goes back to that unit, so pairs on one object must not be nested across units. The cube
 * map flag is read afresh by both calls and has to stay the same between them.
 */
#include "vfframework/vftexture/vftexture.h"

#include "vfframework/vfopengl.h"

namespace VF {

namespace {

// GLEW fills its pointers only once a context exists; a texture that outlives
// the context (or never had one) must not call through a null pointer.
bool EntryPointsLoaded() { return glActiveTexture != nullptr; }

}  // namespace

TexturePtr Texture::Create() {
  TexturePtr texture = std::make_shared<Texture>();
  GLuint name = 0;
  // This only reserves the name; the first bind fixes its target, so m_cubeMap has to be right
  // before then.
  glGenTextures(1, &name);
  texture->m_name = name;
  return texture;
}

Texture::~Texture() { Release(); }

void Texture::Release() {
  if (m_name == k_noName) return;
  if (EntryPointsLoaded() && glIsTexture(m_name) == GL_TRUE) glDeleteTextures(1, &m_name);
  m_name = k_noName;
}

void Texture::Bind(int unit) {
  m_unit = unit;
  glActiveTexture(GL_TEXTURE0 + static_cast<GLenum>(unit));
  glBindTexture(m_cubeMap ? GL_TEXTURE_CUBE_MAP : GL_TEXTURE_2D, m_name);
}

void Texture::Unbind() {
  glActiveTexture(GL_TEXTURE0 + static_cast<GLenum>(m_unit));
  glBindTexture(m_cubeMap ? GL_TEXTURE_CUBE_MAP : GL_TEXTURE_2D, 0);
}

void Texture::BindMultisample(int unit) {
  m_unit = unit;
  glActiveTexture(GL_TEXTURE0 + static_cast<GLenum>(unit));
  glBindTexture(GL_TEXTURE_2D_MULTISAMPLE, m_name);
}

void Texture::UnbindMultisample() {
  glActiveTexture(GL_TEXTURE0 + static_cast<GLenum>(m_unit));
  glBindTexture(GL_TEXTURE_2D_MULTISAMPLE, 0);
}

// This class has no code that creates or deletes m_name; it has to be set before binding.
void Texture3D::Bind(int unit) {
  m_unit = unit;
  glActiveTexture(GL_TEXTURE0 + static_cast<GLenum>(unit));
  glBindTexture(GL_TEXTURE_3D, m_name);
}

void Texture3D::Unbind() {
  glActiveTexture(GL_TEXTURE0 + static_cast<GLenum>(m_unit));
  glBindTexture(GL_TEXTURE_3D, 0);
}

}  // namespace VF

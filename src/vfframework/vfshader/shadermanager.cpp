#include "vfframework/vfshader/shadermanager.h"

#include "vfframework/vffilesystem/filesystem.h"

ShaderManager& ShaderManager::GetInstance() {
  static ShaderManager instance;
  return instance;
}

VF::Shader* ShaderManager::GetShader(const std::string& fragmentFile, const std::string& vertexFile,
                                     const std::string& geometryFile) {
  return GetShaderWithDefines("", fragmentFile, vertexFile, geometryFile);
}

VF::Shader* ShaderManager::GetShaderWithDefines(const std::string& defines, const std::string& fragmentFile,
                                                const std::string& vertexFile, const std::string& geometryFile) {
  const std::string key = MakeKey(defines, fragmentFile, vertexFile, geometryFile);
  const auto cached = m_cache.find(key);
  if (cached != m_cache.end()) return cached->second.get();

  auto shader = std::make_unique<VF::Shader>();
  const VF::FileHandle vertex = OpenStage(vertexFile);
  const VF::FileHandle fragment = OpenStage(fragmentFile);
  const VF::FileHandle geometry = geometryFile.empty() ? VF::FileHandle() : OpenStage(geometryFile);
  shader->LoadSource(defines, key, vertex, fragment, geometry);
  VF::Shader* result = shader.get();
  m_cache.emplace(key, std::move(shader));
  return result;
}

VF::Shader* ShaderManager::GetComputeShader(const std::string& computeFile) {
  return GetComputeShaderWithDefines("", computeFile);
}

VF::Shader* ShaderManager::GetComputeShaderWithDefines(const std::string& defines, const std::string& computeFile) {
  const std::string key = MakeComputeKey(defines, computeFile);
  const auto cached = m_cache.find(key);
  if (cached != m_cache.end()) return cached->second.get();

  auto shader = std::make_unique<VF::Shader>();
  shader->LoadComputeSource(defines, key, OpenStage(computeFile));
  VF::Shader* result = shader.get();
  m_cache.emplace(key, std::move(shader));
  return result;
}

std::string ShaderManager::MakeKey(const std::string& defines, const std::string& fragmentFile,
                                   const std::string& vertexFile, const std::string& geometryFile) {
  return "FS:" + fragmentFile + ";VS:" + vertexFile + ";GS:" + geometryFile + ";D:" + defines;
}

std::string ShaderManager::MakeComputeKey(const std::string& defines, const std::string& computeFile) {
  return "CS:" + computeFile + ";D:" + defines;
}

VF::FileHandle ShaderManager::OpenStage(const std::string& file) const {
  const VF::Path path = m_shaderFolder.empty() ? VF::Path(file) : VF::Path(m_shaderFolder) / file;
  VF::FileHandle handle = VF::FileSystem::OpenFile(path, VF::IFile::FILE_READ, VF::Location::Resources);
  // An empty handle that still names the path, for the report of the stage
  // that cannot be read.
  if (!handle.Valid()) return VF::FileHandle(std::shared_ptr<VF::IFile>(), path);
  return handle;
}

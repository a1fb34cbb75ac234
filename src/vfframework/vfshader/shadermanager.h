#pragma once
// The process-wide cache of GLSL programs. Each combination of stage files
// and defines is compiled and linked once, on its first request, and the same
// VF::Shader is handed to every later caller; programs live until the process
// ends, failed ones included (they are reported once, when built). Stage
// files are resources, opened under the shader folder. Frame thread only.
#include <map>
#include <memory>
#include <string>

#include "misc/vfexport.h"
#include "vfframework/vfshader/vfshader.h"

class VOXMIRA_API ShaderManager {
 public:
  static ShaderManager& GetInstance();

  ShaderManager(const ShaderManager&) = delete;
  ShaderManager& operator=(const ShaderManager&) = delete;

  // Put in front of every stage file name (as a path); empty at start.
  void SetShaderFolder(const std::string& folder) { m_shaderFolder = folder; }
  const std::string& GetShaderFolder() const { return m_shaderFolder; }

  // Never null. An empty geometry name means no geometry stage.
  VF::Shader* GetShader(const std::string& fragmentFile, const std::string& vertexFile,
                        const std::string& geometryFile);
  VF::Shader* GetShaderWithDefines(const std::string& defines, const std::string& fragmentFile,
                                   const std::string& vertexFile, const std::string& geometryFile);
  VF::Shader* GetComputeShader(const std::string& computeFile);
  VF::Shader* GetComputeShaderWithDefines(const std::string& defines, const std::string& computeFile);

  static std::string MakeKey(const std::string& defines, const std::string& fragmentFile,
                             const std::string& vertexFile, const std::string& geometryFile);
  static std::string MakeComputeKey(const std::string& defines, const std::string& computeFile);

 private:
  ShaderManager() = default;
  ~ShaderManager() = default;

  VF::FileHandle OpenStage(const std::string& file) const;

  std::string m_shaderFolder;
  // Deleting a VF::Shader releases no OpenGL object: the context may be gone
  // at exit.
  std::map<std::string, std::unique_ptr<VF::Shader>> m_cache;
};

#pragma once
// One linked GLSL program with the locations of the engine's standard inputs
// and uniforms and a table of all its active uniforms. Programs are built
// once (normally by ShaderManager, which owns them) and then only read; the
// drawing code reads the standard records directly and switches programs
// through Use(), which skips glUseProgram when the program is current
// already. Everything here runs on the thread that owns the GL context.
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "misc/vfexport.h"
#include "vfframework/vffilesystem/filehandle.h"

namespace VF {

// A uniform (or attribute) of a linked program. `type` is the OpenGL type
// enumerator; `size` is the array length (1 for a plain uniform, 0 in a
// record that was not found).
struct ShaderUniform {
  std::int32_t location = -1;
  std::int32_t type = 0;
  std::int32_t size = 0;
};

class VOXMIRA_API Shader {
 public:
  // The OpenGL type enumerators that the engine names.
  enum VF_TYPE : std::int32_t {
    VF_INT = 0x1404,
    VF_FLOAT = 0x1406,
    VF_FLOAT_VEC2 = 0x8B50,
    VF_FLOAT_VEC3 = 0x8B51,
    VF_FLOAT_VEC4 = 0x8B52,
    VF_FLOAT_MAT3 = 0x8B5B,
    VF_FLOAT_MAT4 = 0x8B5C,
    VF_SAMPLER_2D = 0x8B5E,
    VF_SAMPLER_3D = 0x8B5F,
  };

  static constexpr std::uint32_t k_noProgram = 0xFFFFFFFFu;
  // glGetActiveUniform is given room for this many characters plus the
  // terminating zero; longer names are recorded cut.
  static constexpr int k_maxUniformName = 98;

  Shader();
  Shader(const Shader&) = delete;
  Shader& operator=(const Shader&) = delete;

  // Reads the stage files whole and builds the program. The geometry handle
  // may be empty (no geometry stage). A vertex or fragment handle that holds
  // no open file is reported on standard output like a failed compilation,
  // and its stage is left out, so the program fails to link.
  void LoadSource(const std::string& defines, const std::string& name, const FileHandle& vertexFile,
                  const FileHandle& fragmentFile, const FileHandle& geometryFile);
  void LoadComputeSource(const std::string& defines, const std::string& name, const FileHandle& computeFile);

  // Compiles the stages (vertex, geometry when the text is not null,
  // fragment), attaches them, links and caches the locations. A null vertex
  // or fragment text stands for a source that could not be read.
  void Build(const std::string& defines, const std::string& name, const char* vertexText, const char* fragmentText,
             const char* geometryText);
  // The compiled stage's OpenGL name, or 0 when it failed (reported on
  // standard output with a numbered listing of the text compiled). A null
  // text compiles nothing and gives 0.
  std::uint32_t Compile(std::uint32_t stageType, const std::string& defines, const char* sourceText);
  // Links and keeps the program name; a failure is logged as a warning.
  void Link(std::uint32_t programName);
  void CacheAttributeLocations();
  void CacheStandardUniforms();

  std::uint32_t GetProgram() const { return m_program; }
  // Whether every stage compiled and the program linked. A program can link
  // without the fragment stage that failed, and then draws nothing defined.
  bool IsLinked() const;
  const std::string& GetName() const { return m_name; }
  // Location -1 and size 0 when the program has no such uniform.
  ShaderUniform GetUniform(const std::string& name) const;
  // Name-ordered walk over the uniforms. NextUniform returns null at the end
  // and then leaves `name` alone.
  void FirstUniform();
  const ShaderUniform* NextUniform(const char*& name);

  // Makes the program current unless it is current already.
  void Use();
  // Forgets which program is current: the next Use() always switches.
  static void ResetCurrentProgram();

  // Standard attribute locations (only `location` is used).
  ShaderUniform m_aPos;
  ShaderUniform m_aNormal;
  ShaderUniform m_aColor;
  ShaderUniform m_aTangent;
  ShaderUniform m_aBinormal;
  ShaderUniform m_aAlpha;
  ShaderUniform m_aUv;
  ShaderUniform m_aUv2;
  ShaderUniform m_aWeight;

  // Standard uniforms.
  ShaderUniform m_uW;
  ShaderUniform m_uWV;
  ShaderUniform m_uP;
  ShaderUniform m_uWVP;
  ShaderUniform m_uVP;
  ShaderUniform m_uIWVP;
  ShaderUniform m_uEyePosition;
  ShaderUniform m_uTime;
  ShaderUniform m_uColor;
  ShaderUniform m_uRimlight;
  ShaderUniform m_uLocal2dTransform;
  ShaderUniform m_uTextureTransform;
  ShaderUniform m_uTexture;
  ShaderUniform m_uTexture2;
  ShaderUniform m_uLightmap;
  ShaderUniform m_uCubemap;
  ShaderUniform m_uFocus;
  ShaderUniform m_uUv0;
  ShaderUniform m_uUvt;
  ShaderUniform m_uRand;
  ShaderUniform m_uRadius;

 private:
  std::uint32_t m_program = k_noProgram;
  bool m_stagesCompiled = false;
  std::string m_name;
  std::vector<ShaderUniform> m_uniforms;
  std::map<std::string, std::size_t> m_uniformIndex;
  std::map<std::string, std::size_t>::const_iterator m_cursor;
};

}  // namespace VF

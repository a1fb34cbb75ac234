#include "vfframework/vfshader/vfshader.h"

#include <cstdio>
#include <cstring>

#include "misc/logging.h"
#include "vfframework/vfopengl.h"
#include "vfframework/vfshader/shadersource.h"

namespace VF {

namespace {

// The program name last passed to glUseProgram by the engine, or
// k_noProgram when nothing is known to be current. Frame thread only.
std::uint32_t s_currentProgram = Shader::k_noProgram;

const char* const k_errorBanner = "\n  <----------------- ERROR ! ----------------->\n";
const char* const k_warningBanner = "\n  <--- Warning ! --->\n";
const char* const k_closingRule = "\n  <------------------------------------------->\n";

struct StandardName {
  const char* name;
  ShaderUniform Shader::*field;
};

const StandardName k_attributes[] = {
    {"a_pos", &Shader::m_aPos},         {"a_normal", &Shader::m_aNormal}, {"a_color", &Shader::m_aColor},
    {"a_tangent", &Shader::m_aTangent}, {"a_binormal", &Shader::m_aBinormal}, {"a_alpha", &Shader::m_aAlpha},
    {"a_uv", &Shader::m_aUv},           {"a_uv2", &Shader::m_aUv2},       {"a_weight", &Shader::m_aWeight},
};

const StandardName k_uniforms[] = {
    {"u_W", &Shader::m_uW},
    {"u_WV", &Shader::m_uWV},
    {"u_P", &Shader::m_uP},
    {"u_WVP", &Shader::m_uWVP},
    {"u_VP", &Shader::m_uVP},
    {"u_IWVP", &Shader::m_uIWVP},
    {"u_eyePosition", &Shader::m_uEyePosition},
    {"u_time", &Shader::m_uTime},
    {"u_color", &Shader::m_uColor},
    {"u_rimlight", &Shader::m_uRimlight},
    {"u_local2dTransform", &Shader::m_uLocal2dTransform},
    {"u_textureTransform", &Shader::m_uTextureTransform},
    {"u_texture", &Shader::m_uTexture},
    {"u_texture2", &Shader::m_uTexture2},
    {"u_lightmap", &Shader::m_uLightmap},
    {"u_cubemap", &Shader::m_uCubemap},
    {"u_focus", &Shader::m_uFocus},
    {"u_uv0", &Shader::m_uUv0},
    {"u_uvt", &Shader::m_uUvt},
    {"u_rand", &Shader::m_uRand},
    {"u_radius", &Shader::m_uRadius},
};

// Prints the compiled text one line per line feed, numbered so that the
// body's lines carry their numbers in the source file when the version
// directive took one line.
void PrintListing(const char* text, int defineCount) {
  int number = defineCount == 0 ? 1 : -defineCount;
  const char* line = text;
  while (*line != '\0') {
    const char* end = std::strchr(line, '\n');
    const std::size_t length = end != nullptr ? static_cast<std::size_t>(end - line) : std::strlen(line);
    std::printf("%3d:\t%.*s\n", number, static_cast<int>(length), line);
    ++number;
    if (end == nullptr) break;
    line = end + 1;
  }
}

// Reads a stage file whole into `text`. A handle without an open file is
// reported the way a failed compilation is, since the program cannot have
// that stage; false then.
bool ReadStage(const FileHandle& file, const char* stage, const std::string& name, std::string& text) {
  if (file.Valid()) {
    text = file.ReadAll();
    return true;
  }
  std::printf("%sCannot open the %s source of program %s (%s)%s", k_errorBanner, stage, name.c_str(),
              file.GetPath().string().c_str(), k_closingRule);
  std::fflush(stdout);
  return false;
}

}  // namespace

Shader::Shader() : m_cursor(m_uniformIndex.end()) { m_uniforms.reserve(20); }

void Shader::LoadSource(const std::string& defines, const std::string& name, const FileHandle& vertexFile,
                        const FileHandle& fragmentFile, const FileHandle& geometryFile) {
  std::string vertexText;
  std::string fragmentText;
  std::string geometryText;
  const bool hasVertex = ReadStage(vertexFile, "vertex", name, vertexText);
  const bool hasFragment = ReadStage(fragmentFile, "fragment", name, fragmentText);
  const bool hasGeometry = geometryFile.Valid();
  if (hasGeometry) geometryText = geometryFile.ReadAll();
  Build(defines, name, hasVertex ? vertexText.c_str() : nullptr, hasFragment ? fragmentText.c_str() : nullptr,
        hasGeometry ? geometryText.c_str() : nullptr);
}

void Shader::LoadComputeSource(const std::string& defines, const std::string& name, const FileHandle& computeFile) {
  m_name = name;
  std::string text;
  const bool hasText = ReadStage(computeFile, "compute", name, text);
  const GLuint stage = Compile(GL_COMPUTE_SHADER, defines, hasText ? text.c_str() : nullptr);
  m_stagesCompiled = stage != 0;
  const GLuint program = glCreateProgram();
  glAttachShader(program, stage);
  Link(program);
  CacheStandardUniforms();
}

void Shader::Build(const std::string& defines, const std::string& name, const char* vertexText,
                   const char* fragmentText, const char* geometryText) {
  m_name = name;
  const GLuint vertex = Compile(GL_VERTEX_SHADER, defines, vertexText);
  const GLuint geometry = geometryText != nullptr ? Compile(GL_GEOMETRY_SHADER, defines, geometryText) : 0;
  const GLuint fragment = Compile(GL_FRAGMENT_SHADER, defines, fragmentText);
  m_stagesCompiled = vertex != 0 && fragment != 0 && (geometryText == nullptr || geometry != 0);
  // A stage that failed is attached as 0 all the same: OpenGL refuses it
  // and the program links (or fails to) from what is left.
  const GLuint program = glCreateProgram();
  glAttachShader(program, vertex);
  if (geometryText != nullptr) glAttachShader(program, geometry);
  glAttachShader(program, fragment);
  Link(program);
  CacheAttributeLocations();
  CacheStandardUniforms();
}

std::uint32_t Shader::Compile(std::uint32_t stageType, const std::string& defines, const char* sourceText) {
  if (sourceText == nullptr) return 0;
  GLuint shader = glCreateShader(stageType);
  int defineCount = 0;
  const std::string text = ShaderSource::Inject(defines, sourceText, &defineCount);
  if (shader == 0) return 0;

  const char* source = text.c_str();
  glShaderSource(shader, 1, &source, nullptr);
  glCompileShader(shader);
  GLint status = GL_FALSE;
  GLint logLength = 0;
  glGetShaderiv(shader, GL_COMPILE_STATUS, &status);
  glGetShaderiv(shader, GL_INFO_LOG_LENGTH, &logLength);

  if (status == GL_FALSE) std::fputs(k_errorBanner, stdout);
  if (logLength > 1) {
    if (status != GL_FALSE) std::fputs(k_warningBanner, stdout);
    PrintListing(source, defineCount);
    std::string log(static_cast<std::size_t>(logLength), '\0');
    glGetShaderInfoLog(shader, logLength, nullptr, log.data());
    std::printf("Compilation log:\n%s\n", log.c_str());
  }
  if (status == GL_FALSE) {
    glDeleteShader(shader);
    shader = 0;
    std::fputs(k_closingRule, stdout);
  }
  std::fflush(stdout);
  return shader;
}

void Shader::Link(std::uint32_t programName) {
  glLinkProgram(programName);
  GLint status = GL_FALSE;
  glGetProgramiv(programName, GL_LINK_STATUS, &status);
  if (status == GL_FALSE) {
    GLint logLength = 0;
    glGetProgramiv(programName, GL_INFO_LOG_LENGTH, &logLength);
    if (logLength > 1) {
      std::string log(static_cast<std::size_t>(logLength), '\0');
      glGetProgramInfoLog(programName, logLength, nullptr, log.data());
      Print(1, "Error linking program:\n%s", log.c_str());
      PrintFunc("File:%s\nline:%d\n", __FILE__, __LINE__);
    }
  }
  m_program = programName;
}

bool Shader::IsLinked() const {
  if (m_program == k_noProgram || m_program == 0 || !m_stagesCompiled) return false;
  GLint status = GL_FALSE;
  glGetProgramiv(m_program, GL_LINK_STATUS, &status);
  return status == GL_TRUE;
}

void Shader::CacheAttributeLocations() {
  for (const StandardName& attribute : k_attributes) {
    (this->*attribute.field).location = glGetAttribLocation(m_program, attribute.name);
  }
}

void Shader::CacheStandardUniforms() {
  GLint count = 0;
  glGetProgramiv(m_program, GL_ACTIVE_UNIFORMS, &count);
  m_uniforms.clear();
  for (GLint index = 0; index < count; ++index) {
    char name[k_maxUniformName + 2] = {};
    GLsizei length = 0;
    GLint size = 0;
    GLenum type = 0;
    glGetActiveUniform(m_program, static_cast<GLuint>(index), k_maxUniformName + 1, &length, &size, &type, name);
    if (length < 0) length = 0;
    if (length > k_maxUniformName) length = k_maxUniformName;
    name[length] = '\0';
    ShaderUniform record;
    record.location = glGetUniformLocation(m_program, name);
    record.type = static_cast<std::int32_t>(type);
    record.size = size;
    m_uniforms.push_back(record);
    m_uniformIndex[name] = m_uniforms.size() - 1;
  }
  for (const StandardName& uniform : k_uniforms) this->*uniform.field = GetUniform(uniform.name);
  m_cursor = m_uniformIndex.end();
}

ShaderUniform Shader::GetUniform(const std::string& name) const {
  const auto found = m_uniformIndex.find(name);
  if (found == m_uniformIndex.end() || found->second >= m_uniforms.size()) return ShaderUniform();
  return m_uniforms[found->second];
}

void Shader::FirstUniform() { m_cursor = m_uniformIndex.begin(); }

const ShaderUniform* Shader::NextUniform(const char*& name) {
  if (m_cursor == m_uniformIndex.end()) return nullptr;
  const std::size_t position = m_cursor->second;
  name = m_cursor->first.c_str();
  ++m_cursor;
  return position < m_uniforms.size() ? &m_uniforms[position] : nullptr;
}

void Shader::Use() {
  if (s_currentProgram == m_program) return;
  glUseProgram(m_program);
  s_currentProgram = m_program;
}

void Shader::ResetCurrentProgram() { s_currentProgram = k_noProgram; }

}  // namespace VF

#pragma once
// A program of the caller's own sources and a list of triangles to draw with
// it, for tests and benches whose subject is what happens around the drawing
// (targets, resolves, masks) rather than the engine's programs. Header only:
// the benches include it without the tests' GL support library.
#include <cstdio>
#include <utility>
#include <vector>

#include <GL/glew.h>
#include <glm/glm.hpp>

namespace TestSupport {

// Compiles and links a vertex and a fragment shader. A stage that does not
// compile or a program that does not link prints its log to stderr and gives
// 0: a half-built program would only turn up later as an unexplained
// GL_INVALID_OPERATION.
inline GLuint CompileProgram(const char* vertexSource, const char* fragmentSource) {
  auto printLog = [](const char* what, GLuint object, bool isProgram) {
    char log[2048] = {};
    if (isProgram) {
      glGetProgramInfoLog(object, sizeof(log), nullptr, log);
    } else {
      glGetShaderInfoLog(object, sizeof(log), nullptr, log);
    }
    std::fprintf(stderr, "%s failed:\n%s\n", what, log);
  };
  const GLuint program = glCreateProgram();
  bool compiled = true;
  for (auto [type, text] : {std::pair{GL_VERTEX_SHADER, vertexSource}, std::pair{GL_FRAGMENT_SHADER, fragmentSource}}) {
    const GLuint shader = glCreateShader(type);
    glShaderSource(shader, 1, &text, nullptr);
    glCompileShader(shader);
    GLint status = GL_FALSE;
    glGetShaderiv(shader, GL_COMPILE_STATUS, &status);
    if (status != GL_TRUE) {
      printLog(type == GL_VERTEX_SHADER ? "vertex shader" : "fragment shader", shader, false);
      compiled = false;
    }
    glAttachShader(program, shader);
    glDeleteShader(shader);
  }
  GLint linked = GL_FALSE;
  if (compiled) {
    glLinkProgram(program);
    glGetProgramiv(program, GL_LINK_STATUS, &linked);
    if (linked != GL_TRUE) printLog("program link", program, true);
  }
  if (linked != GL_TRUE) {
    glDeleteProgram(program);
    return 0;
  }
  return program;
}

// Triangles (three positions each) in a vertex array of their own, the
// positions at attribute 0. Draw with the caller's program in use.
class TriangleArray {
 public:
  template <glm::length_t N, glm::qualifier Q>
  explicit TriangleArray(const std::vector<glm::vec<N, float, Q>>& positions)
      : m_count(static_cast<GLsizei>(positions.size())) {
    glGenVertexArrays(1, &m_vao);
    glGenBuffers(1, &m_buffer);
    glBindVertexArray(m_vao);
    glBindBuffer(GL_ARRAY_BUFFER, m_buffer);
    glBufferData(GL_ARRAY_BUFFER, static_cast<GLsizeiptr>(positions.size() * sizeof(positions[0])),
                 positions.data(), GL_STATIC_DRAW);
    glEnableVertexAttribArray(0);
    glVertexAttribPointer(0, N, GL_FLOAT, GL_FALSE, 0, nullptr);
    glBindVertexArray(0);
  }
  ~TriangleArray() {
    glDeleteBuffers(1, &m_buffer);
    glDeleteVertexArrays(1, &m_vao);
  }
  TriangleArray(const TriangleArray&) = delete;
  TriangleArray& operator=(const TriangleArray&) = delete;

  void Draw() const {
    glBindVertexArray(m_vao);
    glDrawArrays(GL_TRIANGLES, 0, m_count);
    glBindVertexArray(0);
  }

 private:
  GLuint m_vao = 0;
  GLuint m_buffer = 0;
  GLsizei m_count = 0;
};

}  // namespace TestSupport

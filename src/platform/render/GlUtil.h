// OpenGL helpers of the renderer (private to platform/render): shader
// programs built from one GLSL source for both desktop OpenGL 3.3 core and
// OpenGL ES 3.0 / WebGL2, framebuffers, and the draw-call counter.
//
// Only what both APIs share is used: vertex array objects, instanced arrays,
// texelFetch, sampler2DShadow, glBlitFramebuffer; no geometry shaders, polygon
// modes or quads.
#pragma once

#include <epoxy/gl.h>

#include <map>
#include <string>
#include <string_view>

namespace platform::render {

struct GlCaps {
  bool gles = false;           // OpenGL ES 3.0 context ("#version 300 es")
  bool floatTargets = false;   // RGBA16F colour attachments can be rendered to
  int maxTextureSize = 2048;
};

// Reads the capabilities of the current context.
GlCaps QueryCaps();

// Counts what one frame drew; every draw goes through Draw*().
struct DrawCounter {
  int drawCalls = 0;
  int instances = 0;
  int triangles = 0;
  void Reset() { *this = {}; }
};

class Program {
 public:
  Program() = default;
  Program(const Program&) = delete;
  Program& operator=(const Program&) = delete;
  ~Program();

  // Compiles `vertex` and `fragment` (bodies without a #version line) with the
  // preamble of the context and the given #define lines; false with the log.
  bool Build(const GlCaps& caps, std::string_view defines, std::string_view vertex, std::string_view fragment,
             std::string& error);
  GLuint id() const { return id_; }
  void Use() const { glUseProgram(id_); }
  // -1 when the shader has no such uniform (optimised away or absent).
  GLint Uniform(std::string_view name) const;

  void Set(std::string_view name, int v) const { glUniform1i(Uniform(name), v); }
  void Set(std::string_view name, float v) const { glUniform1f(Uniform(name), v); }
  void Set(std::string_view name, float x, float y) const { glUniform2f(Uniform(name), x, y); }
  void Set(std::string_view name, float x, float y, float z) const { glUniform3f(Uniform(name), x, y, z); }
  void Set(std::string_view name, float x, float y, float z, float w) const { glUniform4f(Uniform(name), x, y, z, w); }
  void SetMatrix(std::string_view name, const float* columnMajor) const {
    glUniformMatrix4fv(Uniform(name), 1, GL_FALSE, columnMajor);
  }

 private:
  GLuint id_ = 0;
  mutable std::map<std::string, GLint, std::less<>> uniforms_;
};

// A framebuffer with an optional colour texture and an optional depth texture.
struct RenderTexture {
  GLuint fbo = 0, color = 0, depth = 0;
  int width = 0, height = 0;
  GLenum colorFormat = 0;

  // (Re)creates it when the size or format differs; colorFormat 0 for none,
  // depth for a depth texture (sampled with comparison when `shadow`).
  void Ensure(int w, int h, GLenum format, bool withDepth, bool shadow = false);
  void Release();
  ~RenderTexture() { Release(); }
};

}  // namespace platform::render

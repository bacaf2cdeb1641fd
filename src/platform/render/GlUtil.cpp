/*
 * Builds shader programs and framebuffers for the renderer and reads what the context can do.
 * QueryCaps comes first, since Program::Build picks its preamble from the result. Programs cache
 * their uniform locations, and RenderTexture recreates its attachments when Ensure is asked for
 * something different. The calls, destructors included, work on the current context, so the one
 * that owns the objects has to be current.
 */
#include "platform/render/GlUtil.h"

#include <cstring>
#include <vector>

namespace platform::render {

GlCaps QueryCaps() {
  GlCaps caps;
  caps.gles = !epoxy_is_desktop_gl();
  // Desktop 3.3 renders to half floats by itself; ES 3.0 and WebGL2 need the extension.
  caps.floatTargets = !caps.gles || epoxy_has_gl_extension("GL_EXT_color_buffer_float") ||
                      epoxy_has_gl_extension("GL_EXT_color_buffer_half_float");
  glGetIntegerv(GL_MAX_TEXTURE_SIZE, &caps.maxTextureSize);
  return caps;
}

namespace {

// Returns 0 with the driver's log in error, and leaves no shader object behind on failure.
GLuint Compile(GLenum stage, const std::string& source, std::string& error) {
  GLuint shader = glCreateShader(stage);
  const char* text = source.c_str();
  glShaderSource(shader, 1, &text, nullptr);
  glCompileShader(shader);
  GLint ok = 0;
  glGetShaderiv(shader, GL_COMPILE_STATUS, &ok);
  if (!ok) {
    GLint length = 0;
    glGetShaderiv(shader, GL_INFO_LOG_LENGTH, &length);
    // The reported length counts the closing null and may be 0, so one byte is the least that is
    // reserved.
    std::string log(length > 0 ? length : 1, '\0');
    glGetShaderInfoLog(shader, static_cast<GLsizei>(log.size()), nullptr, log.data());
    error = (stage == GL_VERTEX_SHADER ? "vertex shader: " : "fragment shader: ") + log;
    glDeleteShader(shader);
    return 0;
  }
  return shader;
}

}  // namespace

Program::~Program() {
  if (id_) glDeleteProgram(id_);
}

bool Program::Build(const GlCaps& caps, std::string_view defines, std::string_view vertex, std::string_view fragment,
                    std::string& error) {
  // The version line has to come before all other code. ES fragment shaders have no default float
  // precision and sampler2DShadow has none in either stage, hence the precision lines.
  std::string preamble = caps.gles ? "#version 300 es\n"
                                     "precision highp float;\nprecision highp int;\n"
                                     "precision highp sampler2D;\nprecision highp sampler2DShadow;\n"
                                   : "#version 330 core\n";
  preamble += defines;
  // Restarts the line count so that errors refer to lines of the given body, not of the preamble
  // and defines.
  preamble += "\n#line 1\n";
  GLuint vs = Compile(GL_VERTEX_SHADER, preamble + std::string(vertex), error);
  if (!vs) return false;
  GLuint fs = Compile(GL_FRAGMENT_SHADER, preamble + std::string(fragment), error);
  if (!fs) {
    glDeleteShader(vs);
    return false;
  }
  GLuint program = glCreateProgram();
  glAttachShader(program, vs);
  glAttachShader(program, fs);
  glLinkProgram(program);
  // The attached shaders are only marked here; the driver frees them along with the program.
  glDeleteShader(vs);
  glDeleteShader(fs);
  GLint ok = 0;
  glGetProgramiv(program, GL_LINK_STATUS, &ok);
  if (!ok) {
    GLint length = 0;
    glGetProgramiv(program, GL_INFO_LOG_LENGTH, &length);
    std::string log(length > 0 ? length : 1, '\0');
    glGetProgramInfoLog(program, static_cast<GLsizei>(log.size()), nullptr, log.data());
    error = "link: " + log;
    glDeleteProgram(program);
    return false;
  }
  // The old program is replaced only after the new one links, so a failed Build leaves it usable.
  if (id_) glDeleteProgram(id_);
  id_ = program;
  // Locations belong to one linked program and may differ in the next.
  uniforms_.clear();
  return true;
}

// A location of -1 is cached as well, and OpenGL ignores a glUniform call on it. The Set methods
// write to the program in use, so Use has to come before them.
GLint Program::Uniform(std::string_view name) const {
  auto it = uniforms_.find(name);
  if (it != uniforms_.end()) return it->second;
  GLint location = glGetUniformLocation(id_, std::string(name).c_str());
  uniforms_.emplace(std::string(name), location);
  return location;
}

void RenderTexture::Ensure(int w, int h, GLenum format, bool withDepth, bool shadow) {
  // An early return binds nothing, while creation leaves the new framebuffer bound, so callers
  // should bind it themselves.
  if (fbo && width == w && height == h && colorFormat == format && (depth != 0) == withDepth) return;
  Release();
  width = w;
  height = h;
  colorFormat = format;
  glGenFramebuffers(1, &fbo);
  glBindFramebuffer(GL_FRAMEBUFFER, fbo);
  if (format) {
    glGenTextures(1, &color);
    glBindTexture(GL_TEXTURE_2D, color);
    GLenum type = format == GL_RGBA16F ? GL_HALF_FLOAT : GL_UNSIGNED_BYTE;
    glTexImage2D(GL_TEXTURE_2D, 0, format, w, h, 0, GL_RGBA, type, nullptr);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, color, 0);
  } else {
    // Without a colour texture, drawing and reading of colour are switched off, as the default
    // buffers name an attachment that does not exist.
    GLenum none = GL_NONE;
    glDrawBuffers(1, &none);
    glReadBuffer(GL_NONE);
  }
  if (withDepth) {
    glGenTextures(1, &depth);
    glBindTexture(GL_TEXTURE_2D, depth);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_DEPTH_COMPONENT24, w, h, 0, GL_DEPTH_COMPONENT, GL_UNSIGNED_INT, nullptr);
    // Linear filtering of a comparison texture can blend several comparison results into softer
    // shadow edges. Plain depth stays on nearest because ES 3.0 does not filter it.
    GLint filter = shadow ? GL_LINEAR : GL_NEAREST;
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, filter);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, filter);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    if (shadow) {
      glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_COMPARE_MODE, GL_COMPARE_REF_TO_TEXTURE);
      // A lookup passes where the reference depth is at most the stored depth, meaning nothing
      // nearer was drawn there.
      glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_COMPARE_FUNC, GL_LEQUAL);
    }
    glFramebufferTexture2D(GL_FRAMEBUFFER, GL_DEPTH_ATTACHMENT, GL_TEXTURE_2D, depth, 0);
  }
}

void RenderTexture::Release() {
  if (color) glDeleteTextures(1, &color);
  if (depth) glDeleteTextures(1, &depth);
  if (fbo) glDeleteFramebuffers(1, &fbo);
  // Zeroed names make a second Release harmless and force the next Ensure to create everything
  // anew.
  fbo = color = depth = 0;
  width = height = 0;
}

}  // namespace platform::render

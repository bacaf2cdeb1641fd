/*
 * Turns picture names into OpenGL textures and keeps each result under its name until the cache is
 * destroyed. A lookup tries the cache, then the engine's pictures, then the substitute chosen by
 * the caller, and stores the outcome, so a later request for the same name uploads nothing. Upload
 * and the destructor issue OpenGL calls and so need the owning context to be current.
 */
#include "platform/render/Textures.h"

#include <vector>

#include "platform/engine/Engine.h"
#include "platform/render/Placeholders.h"

namespace platform::render {

TextureCache::~TextureCache() {
  // Missing names share the white texture.
  std::set<GLuint> ids;
  for (auto& [name, texture] : textures_) ids.insert(texture.id);
  for (GLuint id : ids) glDeleteTextures(1, &id);
}

Texture TextureCache::Upload(const engine::Picture& picture, bool mipmaps, bool repeat) {
  Texture texture;
  texture.width = picture.width;
  texture.height = picture.height;
  // Pictures are stored from the top row; OpenGL's first row is the bottom one.
  const size_t row = static_cast<size_t>(picture.width) * 4;
  std::vector<uint8_t> flipped(picture.rgba.size());
  // With a height of 3, source row 0 lands in row 2, row 1 stays in place and row 2 lands in row
  // 0.
  for (int y = 0; y < picture.height; ++y)
    std::copy_n(&picture.rgba[y * row], row, &flipped[(picture.height - 1 - y) * row]);
  glGenTextures(1, &texture.id);
  glBindTexture(GL_TEXTURE_2D, texture.id);
  glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
  glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, picture.width, picture.height, 0, GL_RGBA, GL_UNSIGNED_BYTE,
               flipped.data());
  if (mipmaps) glGenerateMipmap(GL_TEXTURE_2D);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, mipmaps ? GL_LINEAR_MIPMAP_LINEAR : GL_LINEAR);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
  GLint wrap = repeat ? GL_REPEAT : GL_CLAMP_TO_EDGE;
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, wrap);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, wrap);
  return texture;
}

const Texture& TextureCache::White() {
  auto it = textures_.find("");
  if (it != textures_.end()) return it->second;
  engine::Picture white;
  white.width = white.height = 1;
  white.rgba = {255, 255, 255, 255};
  return textures_.emplace("", Upload(white, false, true)).first->second;
}

const Texture& TextureCache::Get(std::string_view name, MissingTexture missing) {
  if (name.empty()) return White();
  auto it = textures_.find(name);
  if (it != textures_.end()) return it->second;

  const engine::Picture* picture = LoadOrMakePicture(engine_, name);
  engine::Picture substitute;
  if (!picture && missing != MissingTexture::White) {
    if (reported_.insert(std::string(name)).second)
      engine_.log().Warning("renderer: no picture \"{}\"; showing a placeholder", name);
    // The substitute is held outside this block because picture points at it until the upload at
    // the end.
    substitute = missing == MissingTexture::Icon
                     ? MakeIconFor(engine_, name)
                     : MakeCheckerPicture(64, 8, {0.78f, 0.78f, 0.78f, 1}, {0.55f, 0.55f, 0.55f, 1});
    picture = &substitute;
  }
  if (!picture) {
    if (reported_.insert(std::string(name)).second) engine_.log().Warning("renderer: no picture \"{}\"", name);
    // Stores the white texture's id under this name instead of uploading another pixel. The
    // returned reference stays valid through later insertions, since std::map does not move its
    // entries.
    Texture white = White();
    return textures_.emplace(std::string(name), white).first->second;
  }
  return textures_.emplace(std::string(name), Upload(*picture, true, true)).first->second;
}

}  // namespace platform::render

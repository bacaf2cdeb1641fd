// The textures of one renderer, uploaded once per picture name from the
// engine's resource store (or made from a placeholder name). Private to
// platform/render.
#pragma once

#include <map>
#include <set>
#include <string>
#include <string_view>

#include "platform/render/GlUtil.h"

namespace platform::engine {
class Engine;
struct Picture;
}  // namespace platform::engine

namespace platform::render {

struct Texture {
  GLuint id = 0;
  int width = 0, height = 0;
};

// What to show when a name is neither a picture nor a placeholder.
enum class MissingTexture { White, Checker, Icon };

class TextureCache {
 public:
  explicit TextureCache(engine::Engine& engine) : engine_(engine) {}
  ~TextureCache();
  TextureCache(const TextureCache&) = delete;
  TextureCache& operator=(const TextureCache&) = delete;

  // Empty names give white. A missing picture is logged once.
  const Texture& Get(std::string_view name, MissingTexture missing);
  const Texture& White();
  // Uploads a picture (rows from the top) so that uv (0, 0) is its bottom left.
  static Texture Upload(const engine::Picture& picture, bool mipmaps, bool repeat);

 private:
  engine::Engine& engine_;
  std::map<std::string, Texture, std::less<>> textures_;
  std::set<std::string, std::less<>> reported_;
};

}  // namespace platform::render

// Fonts of one engine (engine.Service<Fonts>()): the DejaVu faces rasterised
// by stb_truetype, and the glyph atlas the interface is drawn from. Private to
// platform/render; no OpenGL here, the atlas is a picture the renderer uploads.
//
// Font sizes are em sizes in pixels (a size-14 text has 14-pixel ems). Faces
// are read from the assets' "Fonts" folder when it has them, else from
// Debian's fonts-dejavu-core.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

namespace platform::engine {
class Engine;
}

namespace platform::render {

enum class FontStyleIndex { Regular = 0, Bold = 1, Italic = 2, BoldItalic = 3 };

class FontFace {
 public:
  FontFace();
  ~FontFace();
  bool Load(std::vector<unsigned char> bytes, std::string name);
  bool loaded() const { return loaded_; }
  const std::string& name() const { return name_; }

  // Pixels per font unit at an em size.
  float Scale(float emPixels) const;
  float Advance(uint32_t codepoint, float emPixels) const;
  float Ascent(float emPixels) const;
  float Descent(float emPixels) const;  // negative: below the baseline
  float LineHeight(float emPixels) const;
  // An 8-bit coverage bitmap of the glyph; x0/y0 is its top left relative to
  // the pen on the baseline, in pixels, y down. False for a glyph with no ink.
  bool Rasterize(uint32_t codepoint, float emPixels, std::vector<uint8_t>& bitmap, int& width, int& height, int& x0,
                 int& y0) const;

 private:
  struct Info;
  std::unique_ptr<Info> info_;
  std::vector<unsigned char> bytes_;
  std::string name_;
  bool loaded_ = false;
};

// A glyph's place in the atlas and how it sits on the pen.
struct AtlasGlyph {
  float u0 = 0, v0 = 0, u1 = 0, v1 = 0;  // texture coordinates (v grows downwards in the atlas)
  float x0 = 0, y0 = 0, x1 = 0, y1 = 0;  // pixels from the pen, y up
  float advance = 0;
  bool ink = false;
};

class GlyphAtlas {
 public:
  explicit GlyphAtlas(int size = 1024);
  int size() const { return size_; }
  // Coverage, size × size bytes, rows from the top.
  const std::vector<uint8_t>& pixels() const { return pixels_; }
  // Bumped whenever pixels change; the renderer uploads when it differs.
  uint64_t version() const { return version_; }
  // The glyph at an integer pixel size, rasterised on first use. When the
  // atlas is full it starts over (the glyphs of earlier frames are redone).
  const AtlasGlyph& Get(const FontFace& face, int style, int pixels, uint32_t codepoint);

 private:
  int size_;
  std::vector<uint8_t> pixels_;
  std::unordered_map<uint64_t, AtlasGlyph> glyphs_;
  int shelfX_ = 1, shelfY_ = 1, shelfHeight_ = 0;
  uint64_t version_ = 1;
  std::vector<uint8_t> scratch_;
};

class Fonts {
 public:
  explicit Fonts(engine::Engine& engine);
  // The face of a style; falls back to the regular face, which always loads
  // when DejaVu is installed.
  const FontFace& Face(FontStyleIndex style) const;
  const FontFace& Face(bool bold, bool italic) const { return Face(StyleOf(bold, italic)); }
  // The same face, for holders that may outlive this engine service.
  std::shared_ptr<const FontFace> SharedFace(FontStyleIndex style) const;
  static FontStyleIndex StyleOf(bool bold, bool italic) {
    return static_cast<FontStyleIndex>((bold ? 1 : 0) + (italic ? 2 : 0));
  }
  bool available() const { return faces_[0]->loaded(); }
  GlyphAtlas& atlas() { return atlas_; }

 private:
  std::shared_ptr<FontFace> faces_[4];
  GlyphAtlas atlas_;
};

}  // namespace platform::render

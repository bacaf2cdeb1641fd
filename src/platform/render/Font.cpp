/*
 * Turns font files into glyph pictures and packs them into one coverage picture. Fonts loads four
 * faces and picks one by style, FontFace asks stb_truetype for measures and bitmaps, and
 * GlyphAtlas caches the results by style, size and code point. A face that failed to load still
 * answers with estimated measures, so layout code can run without a font. The atlas raises its
 * version as it adds ink, which tells a reader when its copy is stale.
 */
#include "platform/render/Font.h"

#include <stb_truetype.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <iterator>

#include "platform/engine/Engine.h"

namespace platform::render {

struct FontFace::Info {
  stbtt_fontinfo font;
};

// Defined here, where Info is complete, because the unique_ptr member needs that to delete it.
FontFace::FontFace() = default;
FontFace::~FontFace() = default;

// stb_truetype keeps a pointer into the data, so bytes_ is filled before the font is initialised
// and must stay unchanged while info_ is in use. The bytes must not be empty; ReadFile turns empty
// files away.
bool FontFace::Load(std::vector<unsigned char> bytes, std::string name) {
  bytes_ = std::move(bytes);
  name_ = std::move(name);
  info_ = std::make_unique<Info>();
  int offset = stbtt_GetFontOffsetForIndex(bytes_.data(), 0);
  loaded_ = offset >= 0 && stbtt_InitFont(&info_->font, bytes_.data(), offset) != 0;
  return loaded_;
}

float FontFace::Scale(float emPixels) const {
  return loaded_ ? stbtt_ScaleForMappingEmToPixels(&info_->font, emPixels) : 0.f;
}

float FontFace::Advance(uint32_t codepoint, float emPixels) const {
  if (!loaded_) return emPixels * 0.5f;
  int advance = 0, bearing = 0;
  stbtt_GetCodepointHMetrics(&info_->font, static_cast<int>(codepoint), &advance, &bearing);
  return advance * Scale(emPixels);
}

float FontFace::Ascent(float emPixels) const {
  if (!loaded_) return emPixels * 0.9f;
  int ascent = 0, descent = 0, gap = 0;
  stbtt_GetFontVMetrics(&info_->font, &ascent, &descent, &gap);
  return ascent * Scale(emPixels);
}

float FontFace::Descent(float emPixels) const {
  if (!loaded_) return -emPixels * 0.25f;
  int ascent = 0, descent = 0, gap = 0;
  stbtt_GetFontVMetrics(&info_->font, &ascent, &descent, &gap);
  return descent * Scale(emPixels);
}

float FontFace::LineHeight(float emPixels) const {
  if (!loaded_) return emPixels * 1.15f;
  int ascent = 0, descent = 0, gap = 0;
  stbtt_GetFontVMetrics(&info_->font, &ascent, &descent, &gap);
  // Descent is negative, so subtracting it adds its depth. Ascent 1900, descent -500 and gap 0
  // make 2400 units, about 16.4 pixels at a scale of 14/2048.
  return (ascent - descent + gap) * Scale(emPixels);
}

bool FontFace::Rasterize(uint32_t codepoint, float emPixels, std::vector<uint8_t>& bitmap, int& width, int& height,
                         int& x0, int& y0) const {
  width = height = x0 = y0 = 0;
  if (!loaded_) return false;
  float scale = Scale(emPixels);
  int ix0, iy0, ix1, iy1;
  stbtt_GetCodepointBitmapBox(&info_->font, static_cast<int>(codepoint), scale, scale, &ix0, &iy0, &ix1, &iy1);
  width = ix1 - ix0;
  height = iy1 - iy0;
  // A space has an empty box, so it has an advance but no bitmap.
  if (width <= 0 || height <= 0) return false;
  bitmap.assign(static_cast<size_t>(width) * height, 0);
  stbtt_MakeCodepointBitmap(&info_->font, bitmap.data(), width, height, width, scale, scale,
                            static_cast<int>(codepoint));
  x0 = ix0;
  y0 = iy0;
  return true;
}

// ---------------------------------------------------------------------------
// GlyphAtlas: shelves of glyphs, a pixel of padding around each.
// ---------------------------------------------------------------------------
GlyphAtlas::GlyphAtlas(int size) : size_(size), pixels_(static_cast<size_t>(size) * size, 0) {}

// The returned reference survives later insertions but not a restart of the atlas, so use or copy
// it before the next call.
const AtlasGlyph& GlyphAtlas::Get(const FontFace& face, int style, int pixels, uint32_t codepoint) {
  pixels = std::clamp(pixels, 1, 512);
  // Style takes the top two bits, the pixel size starts at bit 32 and the code point fills the low
  // 32. The face is not in the key, so a style has to go with the same face on each call.
  uint64_t key = (static_cast<uint64_t>(style & 3) << 62) | (static_cast<uint64_t>(pixels) << 32) | codepoint;
  auto it = glyphs_.find(key);
  if (it != glyphs_.end()) return it->second;

  AtlasGlyph glyph;
  glyph.advance = face.Advance(codepoint, static_cast<float>(pixels));
  int w = 0, h = 0, x0 = 0, y0 = 0;
  if (face.Rasterize(codepoint, static_cast<float>(pixels), scratch_, w, h, x0, y0) && w < size_ - 2 &&
      h < size_ - 2) {
    // In a 1024 atlas a glyph 20 wide at shelfX_ 1010 would need 1031, so it opens a new shelf
    // below the tallest glyph of this one.
    if (shelfX_ + w + 1 > size_) {
      shelfX_ = 1;
      shelfY_ += shelfHeight_ + 1;
      shelfHeight_ = 0;
    }
    if (shelfY_ + h + 1 > size_) {
      // Full: start over. Only the glyphs asked for from now on are kept.
      glyphs_.clear();
      // Old pixels are wiped so that they cannot show through the padding of new glyphs.
      std::fill(pixels_.begin(), pixels_.end(), 0);
      shelfX_ = shelfY_ = 1;
      shelfHeight_ = 0;
    }
    for (int row = 0; row < h; ++row)
      std::copy_n(&scratch_[static_cast<size_t>(row) * w], w,
                  &pixels_[static_cast<size_t>(shelfY_ + row) * size_ + shelfX_]);
    float inv = 1.f / size_;
    glyph.u0 = shelfX_ * inv;
    glyph.v0 = shelfY_ * inv;
    glyph.u1 = (shelfX_ + w) * inv;
    glyph.v1 = (shelfY_ + h) * inv;
    glyph.x0 = static_cast<float>(x0);
    glyph.x1 = static_cast<float>(x0 + w);
    // The box counts y down and the glyph y up, so top and bottom swap: y0 -10 with height 12
    // gives a top of 10 and a bottom of -2.
    glyph.y1 = static_cast<float>(-y0);
    glyph.y0 = static_cast<float>(-(y0 + h));
    glyph.ink = true;
    shelfX_ += w + 1;
    shelfHeight_ = std::max(shelfHeight_, h);
    ++version_;
  }
  // Glyphs without ink or too big for the atlas are stored too, so their advance is worked out
  // once.
  return glyphs_.emplace(key, glyph).first->second;
}

// ---------------------------------------------------------------------------
// Fonts
// ---------------------------------------------------------------------------
namespace {

bool ReadFile(const std::filesystem::path& path, std::vector<unsigned char>& out) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  out.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  return !out.empty();
}

}  // namespace

Fonts::Fonts(engine::Engine& engine) {
  static const char* const kFiles[4] = {"DejaVuSans.ttf", "DejaVuSans-Bold.ttf", "DejaVuSans-Oblique.ttf",
                                        "DejaVuSans-BoldOblique.ttf"};
  const std::filesystem::path folders[] = {engine.resources().root() / "Fonts",
                                           "/usr/share/fonts/truetype/dejavu"};
  for (int i = 0; i < 4; ++i) {
    faces_[i] = std::make_shared<FontFace>();
    // Each face takes the first folder whose file loads, so the faces may come from different
    // folders.
    for (const auto& folder : folders) {
      std::vector<unsigned char> bytes;
      if (ReadFile(folder / kFiles[i], bytes) && faces_[i]->Load(std::move(bytes), kFiles[i])) break;
    }
  }
  if (!faces_[0]->loaded())
    engine.log().Error("fonts: {} not found in {} or {}; texts are not drawn", kFiles[0],
                       folders[0].string(), folders[1].string());
}

const FontFace& Fonts::Face(FontStyleIndex style) const { return *SharedFace(style); }

// A style that did not load gives the regular face, which may itself be unloaded but is never
// null.
std::shared_ptr<const FontFace> Fonts::SharedFace(FontStyleIndex style) const {
  const auto& face = faces_[static_cast<int>(style) & 3];
  return face->loaded() ? face : faces_[0];
}

}  // namespace platform::render

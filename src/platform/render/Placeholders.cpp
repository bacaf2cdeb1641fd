#include "platform/render/Placeholders.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <string>
#include <vector>

#include "platform/engine/Engine.h"
#include "platform/render/Font.h"

namespace platform::render {

using core::Color;
using core::Color32;

namespace {

// Zero bytes make the picture fully transparent until pixels are put.
engine::Picture Blank(std::string name, int size) {
  engine::Picture picture;
  picture.name = std::move(name);
  picture.width = picture.height = size;
  picture.rgba.assign(static_cast<size_t>(size) * size * 4, 0);
  return picture;
}

// Nothing is checked, so x and y must lie inside the picture. In one 256 wide, pixel (3, 2) starts
// at byte (2 * 256 + 3) * 4 = 2060.
void Put(engine::Picture& p, int x, int y, Color32 c) {
  uint8_t* px = &p.rgba[(static_cast<size_t>(y) * p.width + x) * 4];
  px[0] = c.r;
  px[1] = c.g;
  px[2] = c.b;
  px[3] = c.a;
}

// Shifts and multiplications spread each input bit over the word; unsigned overflow wraps, so the
// result is the same everywhere.
uint32_t Hash(uint32_t x) {
  x ^= x >> 16;
  x *= 0x7feb352dU;
  x ^= x >> 15;
  x *= 0x846ca68bU;
  x ^= x >> 16;
  return x;
}

// A fixed value from 0 to 1 for a grid point. The double remainder wraps negatives too: with
// period 4, -1 becomes 3. The period must be above zero.
float Lattice(int x, int y, int period, uint32_t seed) {
  x = ((x % period) + period) % period;
  y = ((y % period) + period) % period;
  return (Hash(static_cast<uint32_t>(x) * 73856093u ^ static_cast<uint32_t>(y) * 19349663u ^ seed) & 0xffff) /
         65535.f;
}

// Blends the four surrounding grid points. The curve flattens at both ends, 0.25 becoming about
// 0.156, so cell borders do not show as creases.
float SmoothNoise(float x, float y, int period, uint32_t seed) {
  int ix = static_cast<int>(std::floor(x)), iy = static_cast<int>(std::floor(y));
  float fx = x - ix, fy = y - iy;
  fx = fx * fx * (3 - 2 * fx);
  fy = fy * fy * (3 - 2 * fy);
  float a = Lattice(ix, iy, period, seed), b = Lattice(ix + 1, iy, period, seed);
  float c = Lattice(ix, iy + 1, period, seed), d = Lattice(ix + 1, iy + 1, period, seed);
  return (a + (b - a) * fx) + ((c + (d - c) * fx) - (a + (b - a) * fx)) * fy;
}

// Gives at least one part, even for empty text, so parts[0] exists; a::b gives three parts with an
// empty middle. The views point into text, which must outlive them.
std::vector<std::string_view> Split(std::string_view text, char sep) {
  std::vector<std::string_view> parts;
  size_t start = 0;
  for (size_t i = 0; i <= text.size(); ++i)
    if (i == text.size() || text[i] == sep) {
      parts.push_back(text.substr(start, i - start));
      start = i + 1;
    }
  return parts;
}

bool ParseColor(std::string_view text, Color& out) { return Color::TryParseHtml(std::string(text), out); }

}  // namespace

// With size 256 and 8 cells, x 31 falls in cell 0 and x 32 in cell 1; an odd sum of column and row
// takes the second colour.
engine::Picture MakeCheckerPicture(int size, int cells, Color a, Color b) {
  engine::Picture p = Blank("checker", size);
  cells = std::max(cells, 1);
  Color32 ca = a, cb = b;
  for (int y = 0; y < size; ++y)
    for (int x = 0; x < size; ++x) Put(p, x, y, ((x * cells / size) + (y * cells / size)) % 2 ? cb : ca);
  return p;
}

engine::Picture MakeNoisePicture(int size, uint32_t seed) {
  engine::Picture p = Blank("noise", size);
  // Octaves of tiling value noise, so the picture repeats without seams.
  for (int y = 0; y < size; ++y)
    for (int x = 0; x < size; ++x) {
      float value = 0, amplitude = 0.5f, total = 0;
      // Periods run 4, 8, 16, 32, 64 while the amplitude halves. The amplitudes add up to 0.96875,
      // and dividing by that total brings the value back to the 0 to 1 range.
      for (int octave = 0, period = 4; octave < 5; ++octave, period *= 2) {
        value += amplitude * SmoothNoise(x * period / static_cast<float>(size), y * period / static_cast<float>(size),
                                         period, seed + octave);
        total += amplitude;
        amplitude *= 0.5f;
      }
      auto g = static_cast<uint8_t>(std::clamp(value / total, 0.f, 1.f) * 255.f + 0.5f);
      Put(p, x, y, {g, g, g, 255});
    }
  return p;
}

// White throughout, with the shape in alpha. inner is the hole's share of the radius, and 0 means
// no hole.
engine::Picture MakeDiscPicture(int size, float inner, float softness) {
  engine::Picture p = Blank("circle", size);
  float radius = size * 0.5f;
  // The edge fades inwards over at least one pixel. Size 128 with softness 0.03 fades over 1.92
  // pixels; softness 1 fades all the way from the centre.
  float fade = std::max(softness * radius, 1.f);
  for (int y = 0; y < size; ++y)
    for (int x = 0; x < size; ++x) {
      float d = std::hypot(x + 0.5f - radius, y + 0.5f - radius);
      float outer = std::clamp((radius - d) / fade, 0.f, 1.f);
      // For a ring of size 128 and inner 0.82, alpha is 0 up to 52.48 pixels from the centre and
      // starts to rise there.
      float hole = inner > 0 ? std::clamp((d - inner * radius) / std::max(fade, 1.f), 0.f, 1.f) : 1.f;
      Put(p, x, y, {255, 255, 255, static_cast<uint8_t>(outer * hole * 255.f + 0.5f)});
    }
  return p;
}

engine::Picture MakeIconPicture(engine::Engine& engine, std::string_view letters, Color tile, int size) {
  engine::Picture p = Blank("icon", size);
  // The tile: a rounded square with a soft one-pixel edge.
  const float corner = size * 0.18f, half = size * 0.5f, inset = size * 0.04f;
  Color32 fill = tile;
  for (int y = 0; y < size; ++y)
    for (int x = 0; x < size; ++x) {
      // How far the pixel lies beyond the inner square from which the corners are rounded; 0
      // inside it. At size 100 that square reaches 28 pixels from the centre and the corner radius
      // is 18, so the straight edge lies at 46, where coverage is one half.
      float dx = std::max(std::abs(x + 0.5f - half) - (half - inset - corner), 0.f);
      float dy = std::max(std::abs(y + 0.5f - half) - (half - inset - corner), 0.f);
      float coverage = std::clamp(corner - std::hypot(dx, dy) + 0.5f, 0.f, 1.f);
      Put(p, x, y, {fill.r, fill.g, fill.b, static_cast<uint8_t>(coverage * fill.a)});
    }

  // Counts bytes, not characters: each byte is drawn as a code point of its own, so letters should
  // be ASCII.
  std::string text(letters.substr(0, 3));
  if (text.empty()) return p;
  const FontFace& face = engine.Service<Fonts>().Face(FontStyleIndex::Bold);
  // Without a font the plain tile is still a usable picture.
  if (!face.loaded()) return p;
  float luminance = 0.299f * tile.r + 0.587f * tile.g + 0.114f * tile.b;
  // Dark ink on light tiles and white on the rest: yellow (1, 1, 0) has luminance 0.886 and gets
  // black.
  const uint8_t ink = luminance > 0.6f ? 0 : 255;
  // More letters get a smaller em so that the text fits the tile.
  float em = size * (text.size() == 1 ? 0.62f : text.size() == 2 ? 0.46f : 0.34f);
  float width = 0;
  for (unsigned char c : text) width += face.Advance(c, em);
  float ascent = face.Ascent(em), descent = face.Descent(em);
  float penX = (size - width) * 0.5f;
  // Counted from the top, with descent negative. Size 100, ascent 40 and descent -10 give 124 / 2
  // - 1 = 61.
  float baseline = (size + (ascent + descent) * 0.8f) * 0.5f + descent * 0.1f;
  std::vector<uint8_t> bitmap;
  for (unsigned char c : text) {
    int w, h, x0, y0;
    if (face.Rasterize(c, em, bitmap, w, h, x0, y0)) {
      for (int gy = 0; gy < h; ++gy)
        for (int gx = 0; gx < w; ++gx) {
          int x = static_cast<int>(penX) + x0 + gx, y = static_cast<int>(baseline) + y0 + gy;
          // Wide letters may reach past the picture, and the write below is unchecked.
          if (x < 0 || y < 0 || x >= size || y >= size) continue;
          float a = bitmap[static_cast<size_t>(gy) * w + gx] / 255.f;
          uint8_t* px = &p.rgba[(static_cast<size_t>(y) * size + x) * 4];
          // Only colour is blended, so the tile keeps its alpha. White at half coverage over 100
          // gives 178.
          for (int k = 0; k < 3; ++k) px[k] = static_cast<uint8_t>(px[k] + (ink - px[k]) * a + 0.5f);
        }
    }
    // The pen keeps its fraction and is cut to whole pixels only when drawing, so rounding errors
    // do not add up.
    penX += face.Advance(c, em);
  }
  return p;
}

// The letter is the first ASCII letter or digit after the last slash; with none, the tile stays
// bare. The hue comes from the whole path, so names sharing a letter can still differ in colour.
engine::Picture MakeIconFor(engine::Engine& engine, std::string_view name, int size) {
  std::string_view base = name.substr(name.find_last_of('/') == std::string_view::npos ? 0 : name.find_last_of('/') + 1);
  std::string letter;
  for (char c : base)
    if (std::isalnum(static_cast<unsigned char>(c))) {
      letter = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
      break;
    }
  uint32_t h = 2166136261u;
  for (char c : name) h = (h ^ static_cast<uint8_t>(c)) * 16777619u;
  // A hue from the name at a fixed, readable saturation and value.
  float hue = (Hash(h) % 360) / 60.f;
  // The strongest channel is c + m = 0.8 and the weakest m = 0.25. A remainder of 90 gives hue 1.5
  // and x 0.275, so the colour is (0.525, 0.8, 0.25).
  float c = 0.55f, x = c * (1 - std::abs(std::fmod(hue, 2.f) - 1)), m = 0.25f;
  float r = 0, g = 0, b = 0;
  switch (static_cast<int>(hue)) {
    case 0: r = c, g = x; break;
    case 1: r = x, g = c; break;
    case 2: g = c, b = x; break;
    case 3: g = x, b = c; break;
    case 4: r = x, b = c; break;
    default: r = c, b = x; break;
  }
  engine::Picture p = MakeIconPicture(engine, letter, Color(r + m, g + m, b + m, 1), size);
  // Replaces the generic name set by MakeIconPicture.
  p.name = std::string(name);
  return p;
}

// Accepts checker with optional colours and cell count, noise with an optional seed, circle, ring,
// particle, and icon with letters and a colour. On false, out is untouched, because it is assigned
// only after the parts have parsed.
bool MakePlaceholderPicture(engine::Engine& engine, std::string_view name, engine::Picture& out) {
  std::vector<std::string_view> parts = Split(name, ':');
  std::string_view kind = parts[0];
  if (kind == "checker") {
    Color a(0.78f, 0.78f, 0.78f, 1), b(0.55f, 0.55f, 0.55f, 1);
    int cells = 8;
    if (parts.size() > 1 && !ParseColor(parts[1], a)) return false;
    if (parts.size() > 2 && !ParseColor(parts[2], b)) return false;
    if (parts.size() > 3) {
      auto [ptr, ec] = std::from_chars(parts[3].data(), parts[3].data() + parts[3].size(), cells);
      // At most 256 cells, so that each is at least one pixel wide in the 256-pixel picture.
      if (ec != std::errc() || cells < 1 || cells > 256) return false;
    }
    out = MakeCheckerPicture(256, cells, a, b);
  } else if (kind == "noise") {
    uint32_t seed = 1;
    if (parts.size() > 1) {
      auto [ptr, ec] = std::from_chars(parts[1].data(), parts[1].data() + parts[1].size(), seed);
      if (ec != std::errc()) return false;
    }
    out = MakeNoisePicture(256, seed);
  } else if (kind == "circle" && parts.size() == 1) {
    out = MakeDiscPicture(128, 0, 0.03f);
  } else if (kind == "ring" && parts.size() == 1) {
    out = MakeDiscPicture(128, 0.82f, 0.03f);
  } else if (kind == "particle" && parts.size() == 1) {
    out = MakeDiscPicture(64, 0, 1.f);
  } else if (kind == "icon" && parts.size() == 3) {
    Color tile;
    if (!ParseColor(parts[2], tile)) return false;
    out = MakeIconPicture(engine, parts[1], tile);
  } else {
    return false;
  }
  out.name = std::string(name);
  return true;
}

const engine::Picture* LoadOrMakePicture(engine::Engine& engine, std::string_view name) {
  if (name.empty()) return nullptr;
  // A real picture of that name wins over a made one, and a placeholder made earlier is found here
  // too.
  if (const engine::Picture* own = engine.resources().LoadPicture(name)) return own;
  engine::Picture made;
  if (!MakePlaceholderPicture(engine, name, made)) return nullptr;
  engine.resources().AddPicture(std::string(name), std::move(made));
  // Looked up again because made is a local that has been moved from; the pointer returned is the
  // one the resources give.
  return engine.resources().LoadPicture(name);
}

}  // namespace platform::render

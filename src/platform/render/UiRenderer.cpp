/*
 * Draws the interface in one pass over a finished target: world canvases first, then the screen's
 * draw list on top. Each widget is turned into triangles in screen pixels, appended to one vertex
 * list, while batches record which stretch of it shares a picture and a clip rectangle. Pictures
 * and glyphs go through the same shader, told apart by a number in each vertex, so text need not
 * break a batch. The glyph atlas is uploaded after the widgets are emitted and before the batches
 * are drawn. Two install functions give the UI system text measuring and world projection that
 * agree with this drawing.
 */
#include "platform/render/UiRenderer.h"

#include "platform/scene/Camera.h"
#include "platform/ui/WorldCanvas.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "platform/engine/Engine.h"
#include "platform/render/Font.h"
#include "platform/render/Shaders.h"
#include "platform/render/Textures.h"
#include "platform/scene/Camera.h"
#include "platform/ui/CanvasGroup.h"
#include "platform/ui/Image.h"
#include "platform/ui/RectTransform.h"
#include "platform/ui/Text.h"
#include "platform/ui/UISystem.h"
#include "platform/ui/Utf8.h"

namespace platform::render {

using core::Color;
using core::Vector2;

namespace {

// One corner as the vertex buffer holds it. Init describes this layout to OpenGL by byte offsets
// (position 0, uv 8, colour 16, mode 20), so a change to the fields must be made there too.
struct UiVertex {
  float x, y;
  float u, v;
  uint8_t r, g, b, a;
  float mode;  // 0 picture, 1 glyph
};
static_assert(sizeof(UiVertex) == 24);

// A run of consecutive vertices drawn by one call. Batches stay in the order the widgets were
// emitted, because with depth testing off a later widget must cover an earlier one.
struct Batch {
  GLuint texture = 0;  // 0: glyphs only so far (any picture will do)
  bool clipped = false;
  ui::Rect clip;
  int first = 0, count = 0;
};

uint8_t Unorm(float v) { return static_cast<uint8_t>(std::clamp(v, 0.f, 1.f) * 255.f + 0.5f); }

// Lets the UI system lay out text with the same font faces that EmitText draws with, so line
// widths and pen steps agree. It shares ownership of the four faces, which therefore live at least
// as long as the measurer.
class DejaVuMeasurer : public ui::TextMeasurer {
 public:
  explicit DejaVuMeasurer(const Fonts& fonts) {
    for (int i = 0; i < 4; ++i) faces_[i] = fonts.SharedFace(static_cast<FontStyleIndex>(i));
  }
  float Advance(uint32_t codepoint, int fontSize, bool bold, bool italic) const override {
    return faces_[static_cast<int>(Fonts::StyleOf(bold, italic))]->Advance(codepoint, static_cast<float>(fontSize));
  }
  float LineHeight(int fontSize) const override { return faces_[0]->LineHeight(static_cast<float>(fontSize)); }

 private:
  std::shared_ptr<const FontFace> faces_[4];
};

// A quad's corners in screen pixels and the frame they span: a point (x, y) in
// the quad's own pixels (origin bottom left) is origin + ax * x + ay * y.
struct Frame {
  Vector2 origin, ax{1, 0}, ay{0, 1};
  float width = 0, height = 0;
  Vector2 At(float x, float y) const { return origin + ax * x + ay * y; }
};

// Expects corners in the order bottom left, top left, top right, bottom right. The third is not
// read: the quad is taken to be a parallelogram spanned by the other three. A side of almost no
// length keeps its default axis, which avoids dividing by zero.
Frame FrameOf(const std::array<Vector2, 4>& corners) {
  Frame f;
  f.origin = corners[0];
  Vector2 right = corners[3] - corners[0], up = corners[1] - corners[0];
  f.width = right.magnitude();
  f.height = up.magnitude();
  if (f.width > 1e-6f) f.ax = right / f.width;
  if (f.height > 1e-6f) f.ay = up / f.height;
  return f;
}

// The widgets of the world canvases, projected through the main camera into
// screen pixels; a widget not wholly in front of the camera is left out.
std::vector<ui::DrawItem> WorldDrawList(engine::Engine& engine) {
  std::vector<ui::DrawItem> items;
  scene::Camera* camera = scene::Camera::main(engine);
  if (!camera || !camera->isActiveAndEnabled()) return items;
  for (ui::WorldCanvas* canvas : engine.FindObjectsOfType<ui::WorldCanvas>()) {
    if (!canvas->isActiveAndEnabled()) continue;
    for (ui::Graphic* graphic : canvas->gameObject().GetComponentsInChildren<ui::Graphic>()) {
      if (!graphic->isActiveAndEnabled()) continue;
      const ui::RectTransform* rt = graphic->rectTransform();
      if (!rt) continue;
      const ui::Rect r = rt->rect();
      // The corner order here is the one FrameOf and Quad rely on.
      const Vector2 local[4] = {{r.x, r.y}, {r.x, r.y + r.height}, {r.x + r.width, r.y + r.height}, {r.x + r.width, r.y}};
      ui::DrawItem item;
      item.graphic = graphic;
      item.color = graphic->EffectiveColor();
      bool inFront = true;
      for (int i = 0; i < 4; ++i) {
        core::Vector3 screen =
            camera->WorldToScreenPoint(graphic->transform().TransformPoint(core::Vector3(local[i].x, local[i].y, 0)));
        // One corner at or before the near plane rejects the whole widget, since a point behind
        // the camera has no usable screen position and nothing here cuts quads against the plane.
        inFront = inFront && screen.z > camera->nearClipPlane;
        item.corners[i] = {screen.x, screen.y};
      }
      if (!inFront) continue;
      // Pixels per canvas unit, measured along the projected bottom edge: a widget 200 units wide
      // whose edge spans 300 pixels gets 1.5. A zero width falls back to 1.
      item.scaleFactor = r.width > 0 ? (item.corners[3] - item.corners[0]).magnitude() / r.width : 1.f;
      items.push_back(item);
    }
  }
  return items;
}

}  // namespace

// Does nothing when the fonts are unavailable, so the UI system keeps the measurer it had; the
// measurer's constructor needs faces it can share.
void InstallTextMeasurer(engine::Engine& engine) {
  Fonts& fonts = engine.Service<Fonts>();
  if (fonts.available()) engine.Service<ui::UISystem>().SetTextMeasurer(std::make_shared<DejaVuMeasurer>(fonts));
}

void InstallWorldToScreen(engine::Engine& engine) {
  // The callback holds the engine by reference and must not be called after the engine is gone. It
  // looks up the main camera on every call, so a change of camera needs no new installation. On
  // false, screen is left untouched.
  engine.Service<ui::UISystem>().SetWorldToScreen([&engine](core::Vector3 world, core::Vector2& screen) {
    const scene::Camera* camera = scene::Camera::main(engine);
    if (!camera) return false;
    core::Vector3 p = camera->WorldToScreenPoint(world);
    if (p.z <= camera->nearClipPlane) return false;
    screen = {p.x, p.y};
    return true;
  });
}

struct UiRenderer::Impl {
  Impl(engine::Engine& e, const GlCaps& c, TextureCache& t) : engine(e), caps(c), textures(t) {}
  // Needs the context current. Deleting the name 0 is ignored by OpenGL, so this also works if
  // Init failed or was never run.
  ~Impl() {
    glDeleteVertexArrays(1, &vao);
    glDeleteBuffers(1, &vbo);
    if (atlasTexture) glDeleteTextures(1, &atlasTexture);
  }

  engine::Engine& engine;
  GlCaps caps;
  TextureCache& textures;
  Program program;
  GLuint vao = 0, vbo = 0, atlasTexture = 0;
  uint64_t atlasVersion = 0;
  std::vector<UiVertex> vertices;
  std::vector<Batch> batches;

  void Quad(const Vector2 p[4], const float uv[4][2], Color c, float mode);
  void Triangle(Vector2 a, Vector2 b, Vector2 c, const float uv[3][2], Color color);
  void Begin(const ui::DrawItem& item, GLuint texture);
  void EmitImage(const ui::DrawItem& item, ui::Image* image);
  void EmitText(const ui::DrawItem& item, ui::Text& text);
  void UploadAtlas();
};

UiRenderer::UiRenderer(engine::Engine& engine, const GlCaps& caps, TextureCache& textures)
    : impl_(std::make_unique<Impl>(engine, caps, textures)) {}
UiRenderer::~UiRenderer() = default;

// Must succeed before Render is called. On failure it returns before creating any buffer or
// texture, with the reason in error.
bool UiRenderer::Init(std::string& error) {
  Impl& s = *impl_;
  if (!s.program.Build(s.caps, "", shaders::kUiVertex, shaders::kUiFragment, error)) {
    error = "interface shader: " + error;
    return false;
  }
  glGenVertexArrays(1, &s.vao);
  glGenBuffers(1, &s.vbo);
  glBindVertexArray(s.vao);
  // The buffer has to be bound before the attribute pointers are set, because each
  // glVertexAttribPointer call records the currently bound buffer in the vertex array.
  glBindBuffer(GL_ARRAY_BUFFER, s.vbo);
  glEnableVertexAttribArray(0);
  glVertexAttribPointer(0, 2, GL_FLOAT, GL_FALSE, sizeof(UiVertex), nullptr);
  glEnableVertexAttribArray(1);
  glVertexAttribPointer(1, 2, GL_FLOAT, GL_FALSE, sizeof(UiVertex), reinterpret_cast<void*>(8));
  glEnableVertexAttribArray(2);
  // GL_TRUE maps the colour bytes 0 to 255 onto 0 to 1 for the shader.
  glVertexAttribPointer(2, 4, GL_UNSIGNED_BYTE, GL_TRUE, sizeof(UiVertex), reinterpret_cast<void*>(16));
  glEnableVertexAttribArray(3);
  glVertexAttribPointer(3, 1, GL_FLOAT, GL_FALSE, sizeof(UiVertex), reinterpret_cast<void*>(20));
  glBindVertexArray(0);
  glGenTextures(1, &s.atlasTexture);
  glBindTexture(GL_TEXTURE_2D, s.atlasTexture);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
  return true;
}

// Makes sure the last batch can take the item's vertices; call it before Quad or Triangle, which
// add to that batch. Only the last batch is considered, since joining an earlier one would change
// the drawing order.
void UiRenderer::Impl::Begin(const ui::DrawItem& item, GLuint texture) {
  if (!batches.empty()) {
    Batch& last = batches.back();
    bool sameClip = last.clipped == item.clipped && (!item.clipped || last.clip == item.clip);
    // Text passes 0, as glyphs are read from another texture unit and do not care which picture is
    // bound. For example, text, picture 5, text, picture 5 under one clip make a single batch: it
    // starts with 0, takes on 5 and keeps it. Picture 6 would then start a new one.
    if (sameClip && (texture == 0 || last.texture == 0 || last.texture == texture)) {
      if (texture != 0) last.texture = texture;
      return;
    }
  }
  Batch b;
  b.texture = texture;
  b.clipped = item.clipped;
  b.clip = item.clip;
  b.first = static_cast<int>(vertices.size());
  batches.push_back(b);
}

// Splits the corners into triangles 0-1-2 and 0-2-3. The points must run around the quad's edge,
// or the two triangles would overlap and leave a gap.
void UiRenderer::Impl::Quad(const Vector2 p[4], const float uv[4][2], Color c, float mode) {
  uint8_t r = Unorm(c.r), g = Unorm(c.g), b = Unorm(c.b), a = Unorm(c.a);
  auto v = [&](int i) { return UiVertex{p[i].x, p[i].y, uv[i][0], uv[i][1], r, g, b, a, mode}; };
  vertices.insert(vertices.end(), {v(0), v(1), v(2), v(0), v(2), v(3)});
  batches.back().count += 6;
}

void UiRenderer::Impl::Triangle(Vector2 a, Vector2 b, Vector2 c, const float uv[3][2], Color color) {
  uint8_t r = Unorm(color.r), g = Unorm(color.g), bl = Unorm(color.b), al = Unorm(color.a);
  vertices.push_back({a.x, a.y, uv[0][0], uv[0][1], r, g, bl, al, 0});
  vertices.push_back({b.x, b.y, uv[1][0], uv[1][1], r, g, bl, al, 0});
  vertices.push_back({c.x, c.y, uv[2][0], uv[2][1], r, g, bl, al, 0});
  batches.back().count += 3;
}

// A null image stands for a graphic that is neither text nor an image; like an image without a
// sprite, it becomes a white quad tinted by the item's colour. Positions are worked out in the
// quad's own pixels and passed through the frame last, so rotated widgets need no special case.
void UiRenderer::Impl::EmitImage(const ui::DrawItem& item, ui::Image* image) {
  const Texture& texture =
      image && !image->sprite.empty() ? textures.Get(image->sprite, MissingTexture::Icon) : textures.White();
  Frame f = FrameOf(item.corners);
  float x0 = 0, y0 = 0, x1 = f.width, y1 = f.height;
  float u0 = 0, v0 = 0, u1 = 1, v1 = 1;
  if (image && image->preserveAspect && texture.width > 0 && texture.height > 0 && f.width > 0 && f.height > 0) {
    float aspect = static_cast<float>(texture.width) / texture.height;
    // Shrinks the longer side and centres the picture. A square picture in a 200 by 100 quad gets
    // w = 100 and spans x from 50 to 150.
    if (f.width / f.height > aspect) {
      float w = f.height * aspect;
      x0 = (f.width - w) * 0.5f;
      x1 = x0 + w;
    } else {
      float h = f.width / aspect;
      y0 = (f.height - h) * 0.5f;
      y1 = y0 + h;
    }
  }
  Begin(item, texture.id);
  if (image && image->type == ui::ImageType::Filled) {
    float amount = std::clamp(image->fillAmount, 0.f, 1.f);
    // Leaves after Begin, so an empty batch may remain; Render skips batches with no vertices.
    if (amount <= 0) return;
    if (image->fillMethod == ui::FillMethod::Horizontal) {
      float cut = x0 + (x1 - x0) * amount;
      // The uv range is cut by the same share as the quad, so the picture is revealed and not
      // squeezed. With a width of 200 and an amount of 0.25, origin 1 keeps x from 150 to 200 with
      // u from 0.75 to 1; otherwise x from 0 to 50 with u from 0 to 0.25.
      if (image->fillOrigin == 1) {
        x0 = x1 - (x1 - x0) * amount;
        u0 = 1 - amount;
      } else {
        x1 = cut;
        u1 = amount;
      }
    } else if (image->fillMethod == ui::FillMethod::Vertical) {
      // Origin 1 keeps the top part, other values the bottom part.
      if (image->fillOrigin == 1) {
        y0 = y1 - (y1 - y0) * amount;
        v0 = 1 - amount;
      } else {
        y1 = y0 + (y1 - y0) * amount;
        v1 = amount;
      }
    } else {
      // Radial: clockwise from the origin side (0 bottom, 1 right, 2 top, 3
      // left). The rim points include the rectangle's corners, so every
      // triangle's outer edge lies on the rectangle.
      const float pi = core::Mathf::PI;
      float start = std::array<float, 4>{-pi / 2, 0, pi / 2, pi}[std::clamp(image->fillOrigin, 0, 3)];
      float sweep = amount * 2 * pi;
      float cx = (x0 + x1) * 0.5f, cy = (y0 + y1) * 0.5f, hw = (x1 - x0) * 0.5f, hh = (y1 - y0) * 0.5f;
      std::vector<float> angles = {0.f, sweep};
      float cornerAngles[4] = {std::atan2(hh, hw), std::atan2(hh, -hw), std::atan2(-hh, -hw), std::atan2(-hh, hw)};
      for (float corner : cornerAngles) {
        // Adding two full turns keeps the argument of fmod positive, as fmod keeps the sign of its
        // first argument. For a square filled from the bottom by 0.25, the sweep is pi/2 and the
        // bottom left corner lies pi/4 along, so it is inserted and two triangles cover the lower
        // left quarter.
        float along = std::fmod(start - corner + 4 * pi, 2 * pi);  // clockwise distance from the start
        if (along > 0 && along < sweep) angles.push_back(along);
      }
      // Neighbouring angles become triangles, so the corners must sit in sweep order between the
      // two ends.
      std::sort(angles.begin(), angles.end());
      auto rim = [&](float along) {
        float a = start - along;
        float dx = std::cos(a), dy = std::sin(a);
        float t = std::min(std::abs(dx) > 1e-6f ? hw / std::abs(dx) : 1e30f,
                           std::abs(dy) > 1e-6f ? hh / std::abs(dy) : 1e30f);
        return Vector2(cx + dx * t, cy + dy * t);
      };
      auto uvOf = [&](Vector2 p, float out[2]) {
        out[0] = x1 > x0 ? (p.x - x0) / (x1 - x0) : 0;
        out[1] = y1 > y0 ? (p.y - y0) / (y1 - y0) : 0;
      };
      for (size_t i = 0; i + 1 < angles.size(); ++i) {
        Vector2 a = rim(angles[i]), b = rim(angles[i + 1]), c(cx, cy);
        float uv[3][2];
        uvOf(c, uv[0]);
        uvOf(a, uv[1]);
        uvOf(b, uv[2]);
        Triangle(f.At(c.x, c.y), f.At(a.x, a.y), f.At(b.x, b.y), uv, item.color);
      }
      return;
    }
  }
  Vector2 p[4] = {f.At(x0, y0), f.At(x0, y1), f.At(x1, y1), f.At(x1, y0)};
  float uv[4][2] = {{u0, v0}, {u0, v1}, {u1, v1}, {u1, v0}};
  Quad(p, uv, item.color, 0);
}

// Places the glyphs of a laid-out text. Pen positions stay in canvas units, measured from the
// rectangle's bottom left, and are turned into pixels for each glyph. Glyph quads are added to the
// current batch with mode 1.
void UiRenderer::Impl::EmitText(const ui::DrawItem& item, ui::Text& text) {
  Fonts& fonts = engine.Service<Fonts>();
  if (!fonts.available()) return;
  const ui::RectTransform* rt = text.rectTransform();
  if (!rt) return;
  const ui::Rect rect = rt->rect();
  const float scale = item.scaleFactor > 0 ? item.scaleFactor : 1.f;
  Frame f = FrameOf(item.corners);
  // Layout is in canvas units; the frame is in screen pixels.
  const float unit = rect.width > 0 ? f.width / rect.width : scale;
  const ui::TextLayout layout = text.Layout();
  const bool styleBold = text.fontStyle == ui::FontStyle::Bold || text.fontStyle == ui::FontStyle::BoldAndItalic;
  const bool styleItalic =
      text.fontStyle == ui::FontStyle::Italic || text.fontStyle == ui::FontStyle::BoldAndItalic;
  const FontFace& regular = fonts.Face(FontStyleIndex::Regular);
  // The share of a line's height that lies above its baseline, taken from the regular face so that
  // bold or italic runs sit on the same baseline as their neighbours.
  const float ascentShare = regular.Ascent(100) / regular.LineHeight(100);

  // Lines that do not fit the height are cut (always keeping the first).
  size_t shown = layout.lines.size();
  float total = layout.height;
  if (text.verticalOverflow == ui::VerticalWrapMode::Truncate) {
    float used = 0;
    for (size_t i = 0; i < layout.lines.size(); ++i) {
      // In a rectangle 30 high, lines of 12 give 12, 24 and 36; the third passes 30.5, so two are
      // shown and total is 24. The half unit absorbs rounding.
      if (i > 0 && used + layout.lines[i].height > rect.height + 0.5f) {
        shown = i;
        break;
      }
      used += layout.lines[i].height;
    }
    total = used;
  }
  const int anchor = static_cast<int>(text.alignment);
  // The alignment's value is read as row times 3 plus column, with rows from the top and columns
  // from the left: 5 is middle right.
  const int column = anchor % 3, row = anchor / 3;
  // Height of the block's upper edge above the rectangle's bottom. For a height of 40 and a total
  // of 24, the middle row gives 32, which leaves 8 above and 8 below.
  float top = row == 0 ? rect.height : row == 1 ? (rect.height + total) * 0.5f : total;
  const float groupAlpha = ui::GroupAlpha(text.gameObject());

  Begin(item, 0);
  GlyphAtlas& atlas = fonts.atlas();
  for (size_t li = 0; li < shown; ++li) {
    const ui::TextLine& line = layout.lines[li];
    float x = column == 0 ? 0 : column == 1 ? (rect.width - line.width) * 0.5f : rect.width - line.width;
    float baseline = top - line.height * ascentShare;
    for (const ui::TextRun& run : line.runs) {
      const int size = run.size > 0 ? run.size : text.fontSize;
      const bool bold = styleBold || run.bold, italic = styleItalic || run.italic;
      const FontStyleIndex style = Fonts::StyleOf(bold, italic);
      const FontFace& face = fonts.Face(style);
      // Glyphs are rasterised at whole pixel sizes and the quad makes up the difference: size 14
      // at 1.25 pixels per unit is 17.5, so the atlas is asked for 18 and glyphScale is about
      // 0.972.
      const int pixels = std::max(1, static_cast<int>(std::lround(size * unit)));
      const float glyphScale = size * unit / pixels;
      Color color = item.color;
      if (run.color) {
        color = *run.color;
        // A run's own colour replaces the item's colour, alpha included, so the group's fade has
        // to be applied to it here.
        color.a *= groupAlpha;
      }
      if (color.a <= 0) {
        // An invisible run still moves the pen, so the text after it keeps its place.
        for (size_t pos = 0; pos < run.text.size();) x += face.Advance(ui::utf8::Next(run.text, pos), size);
        continue;
      }
      for (size_t pos = 0; pos < run.text.size();) {
        uint32_t cp = ui::utf8::Next(run.text, pos);
        const float advance = face.Advance(cp, static_cast<float>(size));
        // Spaces and control characters need no quad, only their advance.
        if (cp > ' ') {
          const AtlasGlyph& g = atlas.Get(face, static_cast<int>(style), pixels, cp);
          if (g.ink) {
            float penX = x * unit, penY = baseline * unit;
            Vector2 p[4] = {f.At(penX + g.x0 * glyphScale, penY + g.y0 * glyphScale),
                            f.At(penX + g.x0 * glyphScale, penY + g.y1 * glyphScale),
                            f.At(penX + g.x1 * glyphScale, penY + g.y1 * glyphScale),
                            f.At(penX + g.x1 * glyphScale, penY + g.y0 * glyphScale)};
            // The atlas' rows run from the top, as the texture is uploaded.
            float uv[4][2] = {{g.u0, g.v1}, {g.u0, g.v0}, {g.u1, g.v0}, {g.u1, g.v1}};
            Quad(p, uv, color, 1);
          }
        }
        x += advance;
      }
    }
    top -= line.height;
  }
}

// Call this after the widgets are emitted, so that the pixels sent include the glyphs they asked
// for. The first upload allocates the texture; later ones overwrite it in full and rely on the
// atlas keeping its size. The atlas is bound to unit 1 even when nothing changed.
void UiRenderer::Impl::UploadAtlas() {
  GlyphAtlas& atlas = engine.Service<Fonts>().atlas();
  glActiveTexture(GL_TEXTURE1);
  glBindTexture(GL_TEXTURE_2D, atlasTexture);
  if (atlas.version() != atlasVersion) {
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    if (atlasVersion == 0)
      glTexImage2D(GL_TEXTURE_2D, 0, GL_R8, atlas.size(), atlas.size(), 0, GL_RED, GL_UNSIGNED_BYTE,
                   atlas.pixels().data());
    else
      glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, atlas.size(), atlas.size(), GL_RED, GL_UNSIGNED_BYTE,
                      atlas.pixels().data());
    atlasVersion = atlas.version();
  }
  // Render binds pictures without choosing a unit, so unit 0 must be active again.
  glActiveTexture(GL_TEXTURE0);
}

void UiRenderer::Render(const TargetInfo& target, DrawCounter& counter) {
  Impl& s = *impl_;
  auto* system = s.engine.FindService<ui::UISystem>();
  if (!system) return;
  // Layout has to be current before the draw lists read rectangles and corners.
  system->UpdateLayout();
  s.vertices.clear();
  s.batches.clear();
  std::vector<ui::DrawItem> items = WorldDrawList(s.engine);
  std::vector<ui::DrawItem> screen = system->CollectDrawList();
  items.insert(items.end(), screen.begin(), screen.end());
  for (const ui::DrawItem& item : items) {
    // A transparent text is still visited, because runs with a colour of their own may be visible.
    if (item.color.a <= 0 && !dynamic_cast<ui::Text*>(item.graphic)) continue;
    // An empty clip hides the item entirely; skipping it also keeps a negative size away from
    // glScissor, which rejects one.
    if (item.clipped && (item.clip.width <= 0 || item.clip.height <= 0)) continue;
    if (auto* text = dynamic_cast<ui::Text*>(item.graphic)) s.EmitText(item, *text);
    else s.EmitImage(item, dynamic_cast<ui::Image*>(item.graphic));
  }
  if (s.vertices.empty()) return;
  s.UploadAtlas();

  glBindFramebuffer(GL_FRAMEBUFFER, target.fbo);
  glViewport(0, 0, target.width, target.height);
  glDisable(GL_DEPTH_TEST);
  glDisable(GL_CULL_FACE);
  glEnable(GL_BLEND);
  // Alpha has its own factors so that the target gathers coverage: alpha 0.5 drawn over 0 leaves
  // 0.5, where the colour factors would leave 0.25.
  glBlendFuncSeparate(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA, GL_ONE, GL_ONE_MINUS_SRC_ALPHA);
  s.program.Use();
  s.program.Set("uScreen", static_cast<float>(target.width), static_cast<float>(target.height));
  s.program.Set("uImage", 0);
  s.program.Set("uGlyphs", 1);
  glBindVertexArray(s.vao);
  glBindBuffer(GL_ARRAY_BUFFER, s.vbo);
  glBufferData(GL_ARRAY_BUFFER, s.vertices.size() * sizeof(UiVertex), s.vertices.data(), GL_STREAM_DRAW);
  const GLuint white = s.textures.White().id;
  for (const Batch& b : s.batches) {
    if (b.count == 0) continue;
    if (b.clipped) {
      glEnable(GL_SCISSOR_TEST);
      // Rounds outwards so that partly covered pixels are kept: x 10.4 with width 20.3 ends at
      // 30.7, giving a scissor from 10 to 31, width 21.
      int x = static_cast<int>(std::floor(b.clip.x)), y = static_cast<int>(std::floor(b.clip.y));
      glScissor(x, y, static_cast<int>(std::ceil(b.clip.x + b.clip.width)) - x,
                static_cast<int>(std::ceil(b.clip.y + b.clip.height)) - y);
    } else {
      glDisable(GL_SCISSOR_TEST);
    }
    // A batch of glyphs alone never took on a picture, so the white texture fills unit 0.
    glBindTexture(GL_TEXTURE_2D, b.texture ? b.texture : white);
    glDrawArrays(GL_TRIANGLES, b.first, b.count);
    ++counter.drawCalls;
    counter.triangles += b.count / 3;
  }
  glBindVertexArray(0);
  // The scissor test also limits clears, so leaving it on would cut whatever is drawn or cleared
  // next.
  glDisable(GL_SCISSOR_TEST);
  glDisable(GL_BLEND);
}

}  // namespace platform::render

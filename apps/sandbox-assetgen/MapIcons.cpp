// Each map's picture is its plan from above, drawn from the same shapes its
// scene places (walls, platforms, ramps, mounds, spawn points), in the game's
// palette: grass, concrete, wood, and the yellow of the interface for the
// spawn points. Drawn at 4x and averaged down, so edges are smooth.
#include "MapIcons.h"

#include <stb_image_write.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <stdexcept>
#include <string>
#include <vector>

namespace assetgen {

namespace {

constexpr int kWidth = 112, kHeight = 76, kScale = 4;

struct Rgb {
  float r, g, b;
};
constexpr Rgb kGrass{0.36f, 0.62f, 0.3f};
constexpr Rgb kGrassHigh{0.48f, 0.72f, 0.36f};
constexpr Rgb kGrassTop{0.6f, 0.8f, 0.42f};
constexpr Rgb kConcrete{0.72f, 0.72f, 0.7f};
constexpr Rgb kMetal{0.55f, 0.6f, 0.66f};
constexpr Rgb kWood{0.62f, 0.44f, 0.26f};
constexpr Rgb kSpawn{1.f, 0.85f, 0.2f};

// A plan: world x to the right, world z up, inside a window of the map.
class Plan {
 public:
  Plan(float minX, float minZ, float maxX, float maxZ, Rgb ground)
      : minX_(minX), minZ_(minZ), spanX_(maxX - minX), spanZ_(maxZ - minZ),
        pixels_(static_cast<size_t>(kWidth * kScale) * kHeight * kScale, ground) {}

  // An axis-aligned box by its centre and size (world units), with an outline.
  void Box(float x, float z, float sx, float sz, Rgb colour) {
    Fill(x, z, sx, sz, Shade(colour, 0.7f));
    float edge = spanX_ / (kWidth * 1.2f);
    Fill(x, z, std::max(sx - 2 * edge, 0.f), std::max(sz - 2 * edge, 0.f), colour);
  }
  void Disc(float x, float z, float radius, Rgb colour) {
    for (int py = 0; py < kHeight * kScale; ++py)
      for (int px = 0; px < kWidth * kScale; ++px) {
        float wx = minX_ + (px + 0.5f) * spanX_ / (kWidth * kScale);
        float wz = minZ_ + (kHeight * kScale - py - 0.5f) * spanZ_ / (kHeight * kScale);
        if ((wx - x) * (wx - x) + (wz - z) * (wz - z) <= radius * radius) At(px, py) = colour;
      }
  }

  void Save(const std::filesystem::path& file) const {
    std::vector<unsigned char> out(static_cast<size_t>(kWidth) * kHeight * 3);
    for (int y = 0; y < kHeight; ++y)
      for (int x = 0; x < kWidth; ++x) {
        Rgb sum{0, 0, 0};
        for (int j = 0; j < kScale; ++j)
          for (int i = 0; i < kScale; ++i) {
            const Rgb& c = pixels_[static_cast<size_t>(y * kScale + j) * kWidth * kScale + x * kScale + i];
            sum = {sum.r + c.r, sum.g + c.g, sum.b + c.b};
          }
        const float n = kScale * kScale;
        unsigned char* p = &out[(static_cast<size_t>(y) * kWidth + x) * 3];
        p[0] = static_cast<unsigned char>(std::lround(sum.r / n * 255));
        p[1] = static_cast<unsigned char>(std::lround(sum.g / n * 255));
        p[2] = static_cast<unsigned char>(std::lround(sum.b / n * 255));
      }
    std::filesystem::create_directories(file.parent_path());
    if (!stbi_write_png(file.c_str(), kWidth, kHeight, 3, out.data(), kWidth * 3))
      throw std::runtime_error("cannot write " + file.string());
  }

 private:
  static Rgb Shade(Rgb c, float f) { return {c.r * f, c.g * f, c.b * f}; }
  Rgb& At(int px, int py) { return pixels_[static_cast<size_t>(py) * kWidth * kScale + px]; }
  void Fill(float x, float z, float sx, float sz, Rgb colour) {
    const auto column = [&](float wx) { return static_cast<int>(std::lround((wx - minX_) / spanX_ * kWidth * kScale)); };
    const auto row = [&](float wz) {
      return static_cast<int>(std::lround((1 - (wz - minZ_) / spanZ_) * kHeight * kScale));
    };
    int x0 = std::clamp(column(x - sx / 2), 0, kWidth * kScale), x1 = std::clamp(column(x + sx / 2), 0, kWidth * kScale);
    int y0 = std::clamp(row(z + sz / 2), 0, kHeight * kScale), y1 = std::clamp(row(z - sz / 2), 0, kHeight * kScale);
    for (int py = y0; py < y1; ++py)
      for (int px = x0; px < x1; ++px) At(px, py) = colour;
  }

  float minX_, minZ_, spanX_, spanZ_;
  std::vector<Rgb> pixels_;
};

void Spawns(Plan& plan, std::initializer_list<std::array<float, 2>> points, float radius) {
  for (const auto& p : points) plan.Disc(p[0], p[1], radius, kSpawn);
}

}  // namespace

void WriteMapIcons(const std::filesystem::path& root) {
  const std::filesystem::path folder = root / "UI/Maps";
  {  // Track: two walls, a platform with its ramp, a pillar.
    Plan plan(-26, -16, 26, 35.5f, kGrass);
    plan.Box(0, 30, 40, 1, kConcrete);
    plan.Box(-20, 10, 1, 40, kConcrete);
    plan.Box(12, 4.6f, 4, 8, kConcrete);
    plan.Box(12, 12, 8, 8, kConcrete);
    plan.Disc(-8, 14, 1.1f, kConcrete);
    Spawns(plan, {{{0, -6}}, {{-4, -6}}, {{4, -6}}, {{0, -12}}}, 1);
    plan.Save(folder / "Track.png");
  }
  {  // Flatland: open ground, four markers, the build pad.
    Plan plan(-55, -45, 55, 30, kGrass);
    for (float x : {-40.f, 40.f})
      for (float z : {-40.f, 40.f}) plan.Box(x, z, 6, 6, kMetal);
    plan.Box(0, 20, 24, 24, kConcrete);
    Spawns(plan, {{{0, -4}}, {{-6, -4}}, {{6, -4}}, {{0, -10}}, {{-12, -8}}, {{12, -8}}}, 1.6f);
    plan.Save(folder / "Flatland.png");
  }
  {  // Hills: the plateau with its four ramps and lookout, two mounds.
    Plan plan(-50, -24, 50, 54, kGrass);
    plan.Box(0, 11.2f, 10, 16, kGrassHigh);
    plan.Box(0, 48.8f, 10, 16, kGrassHigh);
    plan.Box(-18.8f, 30, 16, 10, kGrassHigh);
    plan.Box(18.8f, 30, 16, 10, kGrassHigh);
    plan.Box(0, 30, 24, 24, kGrassTop);
    plan.Disc(0, 30, 1.8f, kWood);
    for (auto [x, z] : {std::array<float, 2>{-35, -10}, std::array<float, 2>{38, -5}}) {
      plan.Box(x, z - 10.5f, 10, 8, kGrassHigh);
      plan.Box(x, z + 10.5f, 10, 8, kGrassHigh);
      plan.Box(x, z, 14, 14, kGrassTop);
    }
    Spawns(plan, {{{0, -14}}, {{-5, -14}}, {{5, -14}}, {{0, -20}}}, 1.5f);
    plan.Save(folder / "Hills.png");
  }
}

}  // namespace assetgen

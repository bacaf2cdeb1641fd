/*
 * Registers the fields and enum names of Image and looks up the pixel size of its picture, which
 * the layout reads as the preferred size.
 */
#include "platform/ui/Image.h"

#include "platform/engine/Engine.h"
#include "platform/engine/Reflect.h"

SANDBOX_ENUM(platform::ui::ImageType, "Simple", "Sliced", "Tiled", "Filled");
SANDBOX_ENUM(platform::ui::FillMethod, "Horizontal", "Vertical", "Radial360");

namespace platform::ui {

SANDBOX_COMPONENT_BASE(Image, Graphic) {
  t.Field("sprite", &Image::sprite);
  t.Field("type", &Image::type);
  t.Field("fillMethod", &Image::fillMethod);
  t.Field("fillAmount", &Image::fillAmount).Range(0, 1);
  t.Field("fillOrigin", &Image::fillOrigin).NonNegative();
  t.Field("preserveAspect", &Image::preserveAspect);
}

// An empty name and a picture that cannot be loaded both give zero. The layout takes that as a
// wish for size 0, not as "no opinion", which would be negative.
core::Vector2 Image::nativeSize() const {
  if (sprite.empty()) return {};
  const engine::Picture* picture = engine().resources().LoadPicture(sprite);
  if (!picture) return {};
  return {static_cast<float>(picture->width), static_cast<float>(picture->height)};
}

}  // namespace platform::ui

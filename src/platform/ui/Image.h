// Image: a picture (by resource name) or a flat colour filling its rectangle.
#pragma once

#include <string>

#include "platform/ui/Graphic.h"
#include "platform/ui/LayoutRebuilder.h"

namespace platform::ui {

enum class ImageType { Simple, Sliced, Tiled, Filled };
enum class FillMethod { Horizontal, Vertical, Radial360 };

class Image : public Graphic, public ILayoutElement {
 public:
  std::string sprite;  // picture name in the resource store; empty: flat colour
  ImageType type = ImageType::Simple;
  FillMethod fillMethod = FillMethod::Horizontal;
  float fillAmount = 1;  // 0..1 for Filled images
  int fillOrigin = 0;    // Horizontal: 0 left, 1 right; Vertical: 0 bottom, 1 top
  bool preserveAspect = false;

  void SetSprite(std::string name) { sprite = std::move(name); }
  // The picture's size in pixels; zero without a picture.
  core::Vector2 nativeSize() const;

  float minWidth() const override { return 0; }
  float preferredWidth() const override { return nativeSize().x; }
  float minHeight() const override { return 0; }
  float preferredHeight() const override { return nativeSize().y; }
};

}  // namespace platform::ui

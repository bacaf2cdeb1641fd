// MeshRenderer: draws the mesh of the MeshFilter on its object with its
// materials (material i for sub-mesh i; the last material for the rest).
#pragma once

#include "platform/scene/Renderer.h"

namespace platform::scene {

class Mesh;

class MeshRenderer : public Renderer {
 public:
  // The mesh of the MeshFilter on this object, or null.
  const Mesh* mesh() const;
  Bounds bounds() const override;
};

}  // namespace platform::scene

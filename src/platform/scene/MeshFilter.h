// MeshFilter: the mesh a MeshRenderer on the same object draws.
// Template field: "mesh": "Cube" (a primitive) or "Models/Rock" (an OBJ file).
#pragma once

#include <memory>

#include "platform/engine/Component.h"
#include "platform/scene/Mesh.h"

namespace platform::scene {

class MeshFilter : public engine::Component {
 public:
  const std::shared_ptr<const Mesh>& sharedMesh() const { return mesh.mesh; }
  void SetSharedMesh(std::shared_ptr<const Mesh> m) {
    mesh.name = m ? m->name : std::string();
    mesh.mesh = std::move(m);
  }

  MeshRef mesh;  // "mesh"
};

}  // namespace platform::scene

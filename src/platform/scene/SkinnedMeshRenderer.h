// SkinnedMeshRenderer: a mesh deformed by bones. Vertex i follows the bones of
// its BoneWeight; bone b is `bones[b]`, whose bind pose is `mesh->bindposes[b]`.
// Template fields: "mesh", "bones" (object paths), "rootBone", "updateWhenOffscreen".
#pragma once

#include <vector>

#include "platform/engine/Object.h"
#include "platform/engine/Transform.h"
#include "platform/scene/Mesh.h"
#include "platform/scene/Renderer.h"

namespace platform::scene {

class SkinnedMeshRenderer : public Renderer {
 public:
  const std::shared_ptr<const Mesh>& sharedMesh() const { return mesh.mesh; }
  void SetSharedMesh(std::shared_ptr<const Mesh> m) {
    mesh.name = m ? m->name : std::string();
    mesh.mesh = std::move(m);
  }

  // Per bone: its local-to-world matrix times its bind pose, the matrices a
  // skinning shader takes. A missing bone counts as the renderer's own transform.
  std::vector<Matrix4x4> BoneMatrices() const;
  // The deformed vertices (and normals) in world space, as drawn.
  void BakeMesh(Mesh& out) const;
  Bounds bounds() const override;

  MeshRef mesh;  // "mesh"
  std::vector<engine::Ref<engine::Transform>> bones;
  engine::Ref<engine::Transform> rootBone;
  bool updateWhenOffscreen = false;
};

}  // namespace platform::scene

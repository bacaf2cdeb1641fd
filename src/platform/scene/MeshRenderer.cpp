/*
 * Finds the mesh through the object's MeshFilter on each call, derives the renderer's bounds from
 * it, and registers both components.
 */
#include "platform/scene/MeshRenderer.h"

#include "platform/engine/Engine.h"
#include "platform/scene/MeshFilter.h"
#include "platform/scene/SceneFields.h"

namespace platform::scene {

const Mesh* MeshRenderer::mesh() const {
  auto* filter = GetComponent<MeshFilter>();
  return filter ? filter->sharedMesh().get() : nullptr;
}

Bounds MeshRenderer::bounds() const {
  const Mesh* m = mesh();
  // Without a filter, or with one holding no mesh, the base class's bounds apply.
  if (!m) return Renderer::bounds();
  return TransformBounds(m->bounds(), transform().localToWorldMatrix());
}

SANDBOX_COMPONENT(MeshFilter) { t.Field("mesh", &MeshFilter::mesh); }
SANDBOX_COMPONENT_BASE(MeshRenderer, Renderer) {}

}  // namespace platform::scene

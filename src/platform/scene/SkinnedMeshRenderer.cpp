/*
 * Skins a mesh on the CPU: BoneMatrices pairs bones with bind poses, BakeMesh blends each vertex
 * through up to four of those matrices, and bounds measures the baked copy. The shared mesh is
 * only read; results go into the caller's mesh.
 */
#include "platform/scene/SkinnedMeshRenderer.h"

#include "platform/engine/Engine.h"
#include "platform/scene/SceneFields.h"

namespace platform::scene {

std::vector<Matrix4x4> SkinnedMeshRenderer::BoneMatrices() const {
  std::vector<Matrix4x4> out;
  const Mesh* m = mesh.mesh.get();
  if (!m) return out;
  out.reserve(m->bindposes.size());
  for (size_t b = 0; b < m->bindposes.size(); ++b) {
    // There is one matrix per bind pose even when `bones` is shorter, so bone indices keep their
    // meaning.
    engine::Transform* bone = b < bones.size() ? bones[b].get() : nullptr;
    const Matrix4x4& boneToWorld = bone ? bone->localToWorldMatrix() : transform().localToWorldMatrix();
    out.push_back(boneToWorld * m->bindposes[b]);
  }
  return out;
}

void SkinnedMeshRenderer::BakeMesh(Mesh& out) const {
  out = mesh.mesh ? *mesh.mesh : Mesh();
  if (!mesh.mesh) return;
  const Matrix4x4& own = transform().localToWorldMatrix();
  if (out.boneWeights.empty()) {
    for (auto& v : out.vertices) v = own.MultiplyPoint3x4(v);
    for (auto& n : out.normals) n = own.MultiplyVector(n).normalized();
    return;
  }
  std::vector<Matrix4x4> skin = BoneMatrices();
  for (size_t i = 0; i < out.vertices.size(); ++i) {
    // Weights that are not empty need an entry for each vertex.
    const BoneWeight& w = out.boneWeights[i];
    Vector3 p, n;
    for (int k = 0; k < 4; ++k) {
      // Weights are not renormalised, so those used should sum to 1 for the vertex to keep its
      // place.
      if (w.weight[k] <= 0 || w.boneIndex[k] < 0 || w.boneIndex[k] >= static_cast<int>(skin.size())) continue;
      const Matrix4x4& m = skin[w.boneIndex[k]];
      p += m.MultiplyPoint3x4(mesh.mesh->vertices[i]) * w.weight[k];
      if (i < out.normals.size()) n += m.MultiplyVector(mesh.mesh->normals[i]) * w.weight[k];
    }
    out.vertices[i] = p;
    if (i < out.normals.size()) out.normals[i] = n.normalized();
  }
}

Bounds SkinnedMeshRenderer::bounds() const {
  if (!mesh.mesh) return Renderer::bounds();
  // Bakes the whole mesh on each call, so the cost grows with the vertex count.
  Mesh baked;
  BakeMesh(baked);
  return baked.bounds();
}

SANDBOX_COMPONENT_BASE(SkinnedMeshRenderer, Renderer) {
  t.Field("mesh", &SkinnedMeshRenderer::mesh);
  t.Field("bones", &SkinnedMeshRenderer::bones);
  t.Field("rootBone", &SkinnedMeshRenderer::rootBone);
  t.Field("updateWhenOffscreen", &SkinnedMeshRenderer::updateWhenOffscreen);
}

}  // namespace platform::scene

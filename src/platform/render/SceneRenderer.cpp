// Contents: frame data (materials, meshes, drawables) | lights | shadow map |
// cameras (clear, sky, opaque batches, transparent queue, sprites) | effects
// (bloom, outline)
#include "platform/render/SceneRenderer.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "platform/engine/Engine.h"
#include "platform/engine/GameObject.h"
#include "platform/render/Shaders.h"
#include "platform/render/Textures.h"
#include "platform/render/Window.h"
#include "platform/scene/Camera.h"
#include "platform/scene/Effects.h"
#include "platform/scene/Light.h"
#include "platform/scene/LineRenderer.h"
#include "platform/scene/Material.h"
#include "platform/scene/Mesh.h"
#include "platform/scene/MeshFilter.h"
#include "platform/scene/MeshRenderer.h"
#include "platform/scene/ParticleSystem.h"
#include "platform/scene/RenderSettings.h"
#include "platform/scene/SceneRegistry.h"
#include "platform/scene/SkinnedMeshRenderer.h"

namespace platform::render {

using core::Color;
using core::Matrix4x4;
using core::Quaternion;
using core::Vector2;
using core::Vector3;
using core::Vector4;
namespace sc = platform::scene;

namespace {

constexpr int kShadowMapSize = 2048;
constexpr float kShadowDistance = 40;  // m from the camera that shadows are drawn to, fading over the last tenth
constexpr int kMaxLights = 8;          // besides the sun, per camera
constexpr int kBonesPerRow = 256;
// Static meshes above this many triangles get a coarser copy, drawn when the
// object covers fewer than kLodPixels (its radius, on screen or in the shadow map).
constexpr int kLodMinTriangles = 300;
constexpr float kLodPixels = 24;
constexpr int kLodCells = 6;  // clustering cells along the mesh's longest side

// One mesh instance as the lit shader reads it.
struct Instance {
  float model[16];
  float color[4];
  float emission[4];
  float texST[4];  // scale u, scale v, offset u, offset v
  float params[4];  // layer, first bone, receives shadows, glossiness
};
static_assert(sizeof(Instance) == 128);

struct SpriteVertex {
  float x, y, z;
  float u, v;
  uint8_t r, g, b, a;
};
static_assert(sizeof(SpriteVertex) == 24);

enum class Blend : uint8_t { Opaque, Alpha, Additive };

struct MaterialInfo {
  std::weak_ptr<sc::Material> owner;
  uint64_t version = 0;
  Color color = Color::white();
  Color emission = Color::clear();
  GLuint texture = 0;
  float texST[4] = {1, 1, 0, 0};
  Blend blend = Blend::Opaque;
  bool unlit = false;
  float gloss = 0.5f;
};

struct GpuMesh {
  std::weak_ptr<const sc::Mesh> owner;
  GLuint vao = 0, vbo = 0, ebo = 0, skin = 0;
  struct Range {
    int first = 0, count = 0;
  };
  std::vector<Range> ranges;
  bool skinned = false;
  int triangles = 0;
  GpuMesh* lod = nullptr;  // a coarser copy for small appearances, or null
};

enum class Kind : uint8_t { Mesh, Skinned, Line, Particles };

// A renderer as this frame draws it.
struct Drawable {
  sc::Renderer* renderer = nullptr;
  Kind kind = Kind::Mesh;
  int layer = 0;
  Vector3 center;
  float radius = 0;
  GpuMesh* mesh = nullptr;
  const Matrix4x4* model = nullptr;
  int boneBase = 0;
  int materialFirst = 0, materialCount = 0;  // into Impl::frameMaterials_
  bool castShadows = true, receiveShadows = true, shadowsOnly = false, twoSidedShadows = false;
};

struct DrawKey {
  GpuMesh* mesh = nullptr;
  int submesh = 0;
  GLuint texture = 0;
  Blend blend = Blend::Opaque;
  bool unlit = false;
  bool skinned = false;
  bool twoSided = false;  // shadow casters only
  bool operator==(const DrawKey&) const = default;
  bool operator<(const DrawKey& o) const {
    if (skinned != o.skinned) return skinned < o.skinned;
    if (twoSided != o.twoSided) return twoSided < o.twoSided;
    if (unlit != o.unlit) return unlit < o.unlit;
    if (texture != o.texture) return texture < o.texture;
    if (mesh != o.mesh) return mesh < o.mesh;
    return submesh < o.submesh;
  }
};

struct MeshItem {
  DrawKey key;
  Instance instance;
  float distance = 0;
};

struct SpriteItem {
  GLuint texture = 0;
  Blend blend = Blend::Alpha;
  int first = 0, count = 0;  // vertices in the frame's sprite stream
  float distance = 0;
};

struct Plane {
  Vector3 n;
  float d;
};

std::array<Plane, 6> FrustumPlanes(const Matrix4x4& m) {
  auto row = [&](int r) { return m.GetRow(r); };
  Vector4 r0 = row(0), r1 = row(1), r2 = row(2), r3 = row(3);
  Vector4 raw[6] = {r3 + r0, r3 - r0, r3 + r1, r3 - r1, r3 + r2, r3 - r2};
  std::array<Plane, 6> planes;
  for (int i = 0; i < 6; ++i) {
    Vector3 n(raw[i].x, raw[i].y, raw[i].z);
    float len = n.magnitude();
    planes[i] = {len > 0 ? n / len : n, len > 0 ? raw[i].w / len : raw[i].w};
  }
  return planes;
}

bool SphereVisible(const std::array<Plane, 6>& planes, Vector3 c, float r) {
  for (const Plane& p : planes)
    if (Vector3::Dot(p.n, c) + p.d < -r) return false;
  return true;
}

void SetColor(float* out, Color c) {
  out[0] = c.r;
  out[1] = c.g;
  out[2] = c.b;
  out[3] = c.a;
}

uint8_t Unorm(float v) { return static_cast<uint8_t>(std::clamp(v, 0.f, 1.f) * 255.f + 0.5f); }

bool Contains(const std::string& text, const char* part) { return text.find(part) != std::string::npos; }

void SetBlend(Blend blend) {
  if (blend == Blend::Opaque) {
    glDisable(GL_BLEND);
    return;
  }
  glEnable(GL_BLEND);
  if (blend == Blend::Additive) glBlendFunc(GL_SRC_ALPHA, GL_ONE);
  else glBlendFuncSeparate(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA, GL_ONE, GL_ONE_MINUS_SRC_ALPHA);
}

}  // namespace

struct SceneRenderer::Impl {
  Impl(engine::Engine& e, const GlCaps& c, TextureCache& t) : engine(e), caps(c), textures(t) {}
  ~Impl();

  engine::Engine& engine;
  GlCaps caps;
  TextureCache& textures;
  DrawCounter* counter = nullptr;

  // Programs: lit [skinned][variant 0 colour, 1 depth, 2 flat].
  Program lit[2][3];
  std::unordered_map<uint32_t, std::unique_ptr<Program>> skyPrograms;  // by keyword bits
  Program sprite, copy, bright, blur, bloomComposite, outline;
  std::string skyError;

  GLuint emptyVao = 0;
  GLuint instanceVbo = 0, spriteVao = 0, spriteVbo = 0;
  GLuint boneTexture = 0;
  int boneRows = 0;
  RenderTexture shadowMap, hdr, bloomA, bloomB, mask;

  std::unordered_map<const sc::Mesh*, GpuMesh> meshes;
  std::unordered_map<const sc::Material*, MaterialInfo> materials;
  MaterialInfo defaultMaterial;
  int64_t sweepCountdown = 300;
  bool warnedNoCamera = false;

  // Frame data.
  std::vector<Drawable> drawables;
  std::vector<const MaterialInfo*> frameMaterials;
  std::unordered_map<const sc::Renderer*, int> drawableOf;
  std::vector<float> bones;
  std::vector<Matrix4x4> boneScratch;
  std::vector<MeshItem> opaque, transparent, sortedOpaque;
  std::vector<Instance> instances;
  std::vector<SpriteVertex> sprites;
  std::vector<SpriteItem> spriteItems;

  // Lights of the frame and of the camera being drawn.
  struct LightSet {
    int count = 0;
    float positions[kMaxLights * 4] = {}, directions[kMaxLights * 4] = {}, colors[kMaxLights * 4] = {};
    GLint masks[kMaxLights] = {};
  } cameraLights;
  sc::Light* sun = nullptr;
  bool shadows = false;
  Matrix4x4 shadowMatrix;
  float shadowTexelWorld = 0;
  float shadowFar = kShadowDistance;

  bool Init(std::string& error);
  const Program* SkyProgram(uint32_t keywords);
  void Draw(GLenum mode, GLsizei count, const void* offset, GLsizei instanceCount);

  GpuMesh* MeshFor(const std::shared_ptr<const sc::Mesh>& mesh);
  GpuMesh Upload(const sc::Mesh& mesh);
  static sc::Mesh Simplify(const sc::Mesh& mesh, int cells);
  void Release(GpuMesh& mesh);
  const MaterialInfo& InfoFor(const std::shared_ptr<sc::Material>& material);
  void Sweep();

  void CollectDrawables(FrameStats& stats);
  void UploadBones();
  void FindSun();
  void ChooseLights(Vector3 eye);
  void RenderShadows(sc::Camera* reference);
  void RenderCamera(sc::Camera& camera, const TargetInfo& target, FrameStats& stats);
  void DrawSky(sc::Camera& camera);
  void SetLitUniforms(const Program& p, sc::Camera& camera, const Matrix4x4& viewProj);
  void SetFog(const Program& p, Vector3 eye, Color color);
  void BindInstances(size_t first);
  void DrawMeshItems(const std::vector<MeshItem>& items, size_t instanceBase, sc::Camera& camera,
                     const Matrix4x4& viewProj);
  void AddLine(sc::LineRenderer& line, const MaterialInfo& material, Vector3 eye, float distance);
  void AddParticles(sc::ParticleSystem& system, const MaterialInfo& material, sc::Camera& camera, float distance);
  void AddLensFlares(sc::Camera& camera, const Matrix4x4& viewProj);
  void DrawBloom(sc::Bloom& bloom, const TargetInfo& target, int x, int y, int w, int h);
  void DrawOutlines(sc::OutlineEffect& effect, const TargetInfo& target, int x, int y, int w, int h,
                    const Matrix4x4& viewProj);
  void FullscreenTriangle() { Draw(GL_TRIANGLES, 3, nullptr, 0); }
};

SceneRenderer::SceneRenderer(engine::Engine& engine, const GlCaps& caps, TextureCache& textures)
    : impl_(std::make_unique<Impl>(engine, caps, textures)) {}
SceneRenderer::~SceneRenderer() = default;
bool SceneRenderer::Init(std::string& error) { return impl_->Init(error); }

SceneRenderer::Impl::~Impl() {
  for (auto& [key, mesh] : meshes) Release(mesh);
  glDeleteVertexArrays(1, &emptyVao);
  glDeleteVertexArrays(1, &spriteVao);
  GLuint buffers[2] = {instanceVbo, spriteVbo};
  glDeleteBuffers(2, buffers);
  if (boneTexture) glDeleteTextures(1, &boneTexture);
}

bool SceneRenderer::Impl::Init(std::string& error) {
  const char* variants[3] = {"", "#define DEPTH_ONLY 1\n", "#define FLAT 1\n"};
  for (int skinned = 0; skinned < 2; ++skinned)
    for (int v = 0; v < 3; ++v) {
      std::string defines = std::string(skinned ? "#define SKINNED 1\n" : "") + variants[v];
      if (!lit[skinned][v].Build(caps, defines, shaders::kLitVertex, std::string(shaders::kFog) + shaders::kLitFragment,
                                 error)) {
        error = "lit shader (" + defines + "): " + error;
        return false;
      }
    }
  struct {
    Program* program;
    const char* vertex;
    const char* fragment;
    const char* name;
  } others[] = {
      {&sprite, shaders::kSpriteVertex, shaders::kSpriteFragment, "sprite"},
      {&copy, shaders::kFullscreenVertex, shaders::kCopyFragment, "copy"},
      {&bright, shaders::kFullscreenVertex, shaders::kBrightFragment, "bloom bright pass"},
      {&blur, shaders::kFullscreenVertex, shaders::kBlurFragment, "blur"},
      {&bloomComposite, shaders::kFullscreenVertex, shaders::kBloomCompositeFragment, "bloom composite"},
      {&outline, shaders::kFullscreenVertex, shaders::kOutlineFragment, "outline"},
  };
  for (auto& o : others)
    if (!o.program->Build(caps, "", o.vertex, o.program == &sprite ? std::string(shaders::kFog) + o.fragment : o.fragment,
                          error)) {
      error = std::string(o.name) + " shader: " + error;
      return false;
    }
  if (!SkyProgram(0)) {
    error = "sky shader: " + skyError;
    return false;
  }

  glGenVertexArrays(1, &emptyVao);
  glGenBuffers(1, &instanceVbo);
  glGenBuffers(1, &spriteVbo);
  glGenVertexArrays(1, &spriteVao);
  glBindVertexArray(spriteVao);
  glBindBuffer(GL_ARRAY_BUFFER, spriteVbo);
  glEnableVertexAttribArray(0);
  glVertexAttribPointer(0, 3, GL_FLOAT, GL_FALSE, sizeof(SpriteVertex), nullptr);
  glEnableVertexAttribArray(1);
  glVertexAttribPointer(1, 2, GL_FLOAT, GL_FALSE, sizeof(SpriteVertex), reinterpret_cast<void*>(12));
  glEnableVertexAttribArray(2);
  glVertexAttribPointer(2, 4, GL_UNSIGNED_BYTE, GL_TRUE, sizeof(SpriteVertex), reinterpret_cast<void*>(20));
  glBindVertexArray(0);

  glGenTextures(1, &boneTexture);
  glBindTexture(GL_TEXTURE_2D, boneTexture);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
  defaultMaterial.texture = textures.White().id;
  return true;
}

const Program* SceneRenderer::Impl::SkyProgram(uint32_t keywords) {
  auto it = skyPrograms.find(keywords);
  if (it != skyPrograms.end()) return it->second.get();
  static const char* const kKeywords[4] = {"STARS_OFF", "SUN_OFF", "MOON_OFF", "CLOUDS_OFF"};
  std::string defines;
  for (int i = 0; i < 4; ++i)
    if (keywords & (1u << i)) defines += std::string("#define ") + kKeywords[i] + " 1\n";
  auto program = std::make_unique<Program>();
  if (!program->Build(caps, defines, shaders::kSkyVertex, shaders::kSkyFragment, skyError)) {
    engine.log().Error("renderer: sky shader: {}", skyError);
    program.reset();
  }
  return skyPrograms.emplace(keywords, std::move(program)).first->second.get();
}

void SceneRenderer::Impl::Draw(GLenum mode, GLsizei count, const void* offset, GLsizei instanceCount) {
  ++counter->drawCalls;
  if (instanceCount > 0) {
    glDrawElementsInstanced(mode, count, GL_UNSIGNED_INT, offset, instanceCount);
    counter->instances += instanceCount;
    counter->triangles += count / 3 * instanceCount;
  } else if (offset == nullptr && mode == GL_TRIANGLES) {
    glDrawArrays(mode, 0, count);
    counter->triangles += count / 3;
  }
}

// ---------------------------------------------------------------------------
// Frame data
// ---------------------------------------------------------------------------
GpuMesh* SceneRenderer::Impl::MeshFor(const std::shared_ptr<const sc::Mesh>& mesh) {
  if (!mesh || mesh->vertices.empty()) return nullptr;
  auto it = meshes.find(mesh.get());
  if (it != meshes.end() && !it->second.owner.expired()) return &it->second;
  if (it != meshes.end()) {
    Release(it->second);
    meshes.erase(it);
  }
  const sc::Mesh* source = mesh.get();
  sc::Mesh withNormals;
  if (source->normals.size() != source->vertices.size()) {
    withNormals = *source;
    withNormals.RecalculateNormals();
    source = &withNormals;
  }
  GpuMesh gpu = Upload(*source);
  gpu.owner = mesh;
  if (!gpu.skinned && gpu.triangles > kLodMinTriangles) {
    sc::Mesh coarse = Simplify(*source, kLodCells);
    int triangles = 0;
    for (const auto& sub : coarse.subMeshes) triangles += static_cast<int>(sub.size() / 3);
    if (triangles > 0 && triangles < gpu.triangles / 2) {
      gpu.lod = new GpuMesh(Upload(coarse));
      gpu.lod->owner = mesh;
    }
  }
  return &meshes.emplace(mesh.get(), std::move(gpu)).first->second;
}

void SceneRenderer::Impl::Release(GpuMesh& mesh) {
  glDeleteVertexArrays(1, &mesh.vao);
  GLuint buffers[3] = {mesh.vbo, mesh.ebo, mesh.skin};
  glDeleteBuffers(3, buffers);
  if (mesh.lod) {
    Release(*mesh.lod);
    delete mesh.lod;
    mesh.lod = nullptr;
  }
}

// Vertex clustering: vertices in the same cell of a grid over the mesh's box
// become one (the first one's position, texture coordinate and colour, the
// cell's mean normal); triangles that collapse are dropped.
sc::Mesh SceneRenderer::Impl::Simplify(const sc::Mesh& mesh, int cells) {
  sc::Bounds b = mesh.bounds();
  float longest = std::max({b.extents.x, b.extents.y, b.extents.z}) * 2.f;
  float cell = longest > 0 ? longest / cells : 1.f;
  Vector3 lo = b.min();
  std::unordered_map<uint64_t, uint32_t> clusterOf;
  std::vector<uint32_t> remap(mesh.vertices.size());
  sc::Mesh out;
  out.name = mesh.name + " (coarse)";
  for (size_t i = 0; i < mesh.vertices.size(); ++i) {
    Vector3 p = mesh.vertices[i] - lo;
    auto cx = static_cast<uint64_t>(std::clamp(static_cast<int>(p.x / cell), 0, cells));
    auto cy = static_cast<uint64_t>(std::clamp(static_cast<int>(p.y / cell), 0, cells));
    auto cz = static_cast<uint64_t>(std::clamp(static_cast<int>(p.z / cell), 0, cells));
    uint64_t key = cx | cy << 20 | cz << 40;
    auto [it, added] = clusterOf.emplace(key, static_cast<uint32_t>(out.vertices.size()));
    if (added) {
      out.vertices.push_back(mesh.vertices[i]);
      out.normals.push_back(Vector3::zero());
      out.uv.push_back(i < mesh.uv.size() ? mesh.uv[i] : core::Vector2());
      out.colors.push_back(i < mesh.colors.size() ? mesh.colors[i] : Color::white());
    }
    out.normals[it->second] += mesh.normals[i];
    remap[i] = it->second;
  }
  for (Vector3& n : out.normals) n = n.sqrMagnitude() > 0 ? n.normalized() : Vector3::up();
  for (const auto& sub : mesh.subMeshes) {
    std::vector<uint32_t> indices;
    for (size_t t = 0; t + 2 < sub.size(); t += 3) {
      if (sub[t] >= remap.size() || sub[t + 1] >= remap.size() || sub[t + 2] >= remap.size()) continue;
      uint32_t a = remap[sub[t]], c = remap[sub[t + 1]], d = remap[sub[t + 2]];
      if (a == c || c == d || a == d) continue;
      indices.insert(indices.end(), {a, c, d});
    }
    out.subMeshes.push_back(std::move(indices));
  }
  return out;
}

GpuMesh SceneRenderer::Impl::Upload(const sc::Mesh& source) {
  struct Vertex {
    float p[3], n[3], uv[2];
    uint8_t c[4];
  };
  static_assert(sizeof(Vertex) == 36);
  std::vector<Vertex> vertices(source.vertices.size());
  for (size_t i = 0; i < vertices.size(); ++i) {
    Vertex& v = vertices[i];
    const Vector3& p = source.vertices[i];
    Vector3 n = i < source.normals.size() ? source.normals[i] : Vector3::up();
    v.p[0] = p.x, v.p[1] = p.y, v.p[2] = p.z;
    v.n[0] = n.x, v.n[1] = n.y, v.n[2] = n.z;
    v.uv[0] = i < source.uv.size() ? source.uv[i].x : 0;
    v.uv[1] = i < source.uv.size() ? source.uv[i].y : 0;
    Color c = i < source.colors.size() ? source.colors[i] : Color::white();
    v.c[0] = Unorm(c.r), v.c[1] = Unorm(c.g), v.c[2] = Unorm(c.b), v.c[3] = Unorm(c.a);
  }
  GpuMesh gpu;
  std::vector<uint32_t> indices;
  for (const auto& sub : source.subMeshes) {
    GpuMesh::Range range{static_cast<int>(indices.size()), 0};
    for (uint32_t index : sub)
      if (index < vertices.size()) indices.push_back(index);
    range.count = static_cast<int>(indices.size()) - range.first;
    range.count -= range.count % 3;
    gpu.triangles += range.count / 3;
    gpu.ranges.push_back(range);
  }
  glGenVertexArrays(1, &gpu.vao);
  glBindVertexArray(gpu.vao);
  glGenBuffers(1, &gpu.vbo);
  glBindBuffer(GL_ARRAY_BUFFER, gpu.vbo);
  glBufferData(GL_ARRAY_BUFFER, vertices.size() * sizeof(Vertex), vertices.data(), GL_STATIC_DRAW);
  glEnableVertexAttribArray(shaders::kPosition);
  glVertexAttribPointer(shaders::kPosition, 3, GL_FLOAT, GL_FALSE, sizeof(Vertex), nullptr);
  glEnableVertexAttribArray(shaders::kNormal);
  glVertexAttribPointer(shaders::kNormal, 3, GL_FLOAT, GL_FALSE, sizeof(Vertex), reinterpret_cast<void*>(12));
  glEnableVertexAttribArray(shaders::kUv);
  glVertexAttribPointer(shaders::kUv, 2, GL_FLOAT, GL_FALSE, sizeof(Vertex), reinterpret_cast<void*>(24));
  glEnableVertexAttribArray(shaders::kColor);
  glVertexAttribPointer(shaders::kColor, 4, GL_UNSIGNED_BYTE, GL_TRUE, sizeof(Vertex), reinterpret_cast<void*>(32));
  if (source.boneWeights.size() == source.vertices.size() && !source.bindposes.empty()) {
    gpu.skinned = true;
    std::vector<float> skin(source.vertices.size() * 8);
    const int boneCount = static_cast<int>(source.bindposes.size());
    for (size_t i = 0; i < source.boneWeights.size(); ++i) {
      const sc::BoneWeight& w = source.boneWeights[i];
      for (int k = 0; k < 4; ++k) {
        bool valid = w.boneIndex[k] >= 0 && w.boneIndex[k] < boneCount;
        skin[i * 8 + k] = valid ? static_cast<float>(w.boneIndex[k]) : 0.f;
        skin[i * 8 + 4 + k] = valid ? w.weight[k] : 0.f;
      }
    }
    glGenBuffers(1, &gpu.skin);
    glBindBuffer(GL_ARRAY_BUFFER, gpu.skin);
    glBufferData(GL_ARRAY_BUFFER, skin.size() * sizeof(float), skin.data(), GL_STATIC_DRAW);
    glEnableVertexAttribArray(shaders::kBoneIndex);
    glVertexAttribPointer(shaders::kBoneIndex, 4, GL_FLOAT, GL_FALSE, 32, nullptr);
    glEnableVertexAttribArray(shaders::kBoneWeight);
    glVertexAttribPointer(shaders::kBoneWeight, 4, GL_FLOAT, GL_FALSE, 32, reinterpret_cast<void*>(16));
  }
  for (GLuint a = shaders::kModel0; a <= shaders::kInstanceParams; ++a) {
    glEnableVertexAttribArray(a);
    glVertexAttribDivisor(a, 1);
  }
  glGenBuffers(1, &gpu.ebo);
  glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, gpu.ebo);
  glBufferData(GL_ELEMENT_ARRAY_BUFFER, indices.size() * sizeof(uint32_t), indices.data(), GL_STATIC_DRAW);
  glBindVertexArray(0);
  return gpu;
}


const MaterialInfo& SceneRenderer::Impl::InfoFor(const std::shared_ptr<sc::Material>& material) {
  if (!material) return defaultMaterial;
  MaterialInfo& info = materials[material.get()];
  if (!info.owner.expired() && info.version == material->version()) return info;
  const sc::Material& m = *material;
  info = MaterialInfo();
  info.owner = material;
  info.version = m.version();
  const std::string& shader = m.shader;
  // Particle shaders' "_TintColor" is neutral at grey and doubles.
  if (m.colors.count("_Color")) info.color = m.GetColor("_Color");
  else if (m.colors.count("_TintColor")) info.color = m.GetColor("_TintColor") * 2.f;
  if (m.IsKeywordEnabled("_EMISSION")) info.emission = m.GetColor("_EmissionColor");
  std::string texture = m.mainTexture();
  const bool particles = Contains(shader, "Particles");
  if (texture.empty() && particles) texture = "particle";
  info.texture = textures.Get(texture, MissingTexture::Checker).id;
  Vector2 scale = m.GetTextureScale("_MainTex"), offset = m.GetTextureOffset("_MainTex");
  info.texST[0] = scale.x, info.texST[1] = scale.y, info.texST[2] = offset.x, info.texST[3] = offset.y;
  info.unlit = Contains(shader, "Unlit") || particles || Contains(shader, "Sprites/") || Contains(shader, "UI/");
  if (Contains(shader, "Additive")) info.blend = Blend::Additive;
  else if (Contains(shader, "Transparent") || Contains(shader, "Fade") || particles || m.renderQueue >= 2500 ||
           m.GetFloat("_Mode") >= 2 || info.color.a < 0.999f)
    info.blend = Blend::Alpha;
  if (m.floats.count("_Glossiness")) info.gloss = std::clamp(m.GetFloat("_Glossiness"), 0.f, 1.f);
  else if (m.floats.count("_Shininess")) info.gloss = std::clamp(m.GetFloat("_Shininess"), 0.f, 1.f);
  return info;
}

void SceneRenderer::Impl::Sweep() {
  if (--sweepCountdown > 0) return;
  sweepCountdown = 300;
  for (auto it = meshes.begin(); it != meshes.end();) {
    if (it->second.owner.expired()) {
      Release(it->second);
      it = meshes.erase(it);
    } else {
      ++it;
    }
  }
  std::erase_if(materials, [](const auto& entry) { return entry.second.owner.expired(); });
}

void SceneRenderer::Impl::CollectDrawables(FrameStats& stats) {
  drawables.clear();
  frameMaterials.clear();
  drawableOf.clear();
  bones.clear();
  for (sc::Renderer* r : engine.Service<sc::SceneRegistry>().renderers()) {
    Drawable d;
    d.renderer = r;
    d.layer = r->gameObject().layer();
    d.castShadows = r->shadowCastingMode != sc::ShadowCastingMode::Off;
    d.shadowsOnly = r->shadowCastingMode == sc::ShadowCastingMode::ShadowsOnly;
    d.twoSidedShadows = r->shadowCastingMode == sc::ShadowCastingMode::TwoSided;
    d.receiveShadows = r->receiveShadows;
    if (auto* skinned = dynamic_cast<sc::SkinnedMeshRenderer*>(r)) {
      d.mesh = MeshFor(skinned->sharedMesh());
      if (!d.mesh) continue;
      d.model = &skinned->transform().localToWorldMatrix();
      if (d.mesh->skinned) {
        d.kind = Kind::Skinned;
        boneScratch = skinned->BoneMatrices();
        d.boneBase = static_cast<int>(bones.size() / 16);
        // Culled by a sphere around the bones, padded by the mesh's own size.
        Vector3 lo = boneScratch.empty() ? r->transform().position() : Vector3(1e30f, 1e30f, 1e30f);
        Vector3 hi = boneScratch.empty() ? lo : Vector3(-1e30f, -1e30f, -1e30f);
        for (size_t b = 0; b < boneScratch.size(); ++b) {
          const engine::Transform* bone = b < skinned->bones.size() ? skinned->bones[b].get() : nullptr;
          Vector3 at = bone ? bone->position() : r->transform().position();
          lo = Vector3::Min(lo, at);
          hi = Vector3::Max(hi, at);
          const float* m = boneScratch[b].data();
          bones.insert(bones.end(), m, m + 16);
        }
        d.center = (lo + hi) * 0.5f;
        d.radius = (hi - lo).magnitude() * 0.5f + skinned->sharedMesh()->bounds().extents.magnitude();
      } else {
        sc::Bounds b = sc::TransformBounds(skinned->sharedMesh()->bounds(), *d.model);
        d.center = b.center;
        d.radius = b.extents.magnitude();
      }
    } else if (auto* meshRenderer = dynamic_cast<sc::MeshRenderer*>(r)) {
      auto* filter = meshRenderer->GetComponent<sc::MeshFilter>();
      if (!filter) continue;
      d.mesh = MeshFor(filter->sharedMesh());
      if (!d.mesh) continue;
      d.model = &meshRenderer->transform().localToWorldMatrix();
      sc::Bounds b = sc::TransformBounds(filter->sharedMesh()->bounds(), *d.model);
      d.center = b.center;
      d.radius = b.extents.magnitude();
    } else if (auto* line = dynamic_cast<sc::LineRenderer*>(r)) {
      if (line->positionCount() < 2) continue;
      d.kind = Kind::Line;
      sc::Bounds b = line->bounds();
      d.center = b.center;
      d.radius = b.extents.magnitude() + std::max(line->startWidth, line->endWidth) * line->widthMultiplier;
      d.castShadows = false;
    } else if (auto* particles = dynamic_cast<sc::ParticleSystem*>(r)) {
      if (particles->particleCount() == 0) continue;
      d.kind = Kind::Particles;
      sc::Bounds b = particles->bounds();
      float size = 0;
      for (const sc::Particle& p : particles->particles()) size = std::max(size, p.size);
      d.center = b.center;
      d.radius = b.extents.magnitude() + size;
      d.castShadows = false;
    } else {
      continue;
    }
    d.materialFirst = static_cast<int>(frameMaterials.size());
    for (const auto& material : r->sharedMaterials()) frameMaterials.push_back(&InfoFor(material));
    d.materialCount = static_cast<int>(frameMaterials.size()) - d.materialFirst;
    drawableOf[r] = static_cast<int>(drawables.size());
    drawables.push_back(d);
  }
  (void)stats;
}

void SceneRenderer::Impl::UploadBones() {
  if (bones.empty()) return;
  int matrices = static_cast<int>(bones.size() / 16);
  int rows = (matrices + kBonesPerRow - 1) / kBonesPerRow;
  bones.resize(static_cast<size_t>(rows) * kBonesPerRow * 16, 0.f);
  glBindTexture(GL_TEXTURE_2D, boneTexture);
  if (rows != boneRows) {
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA32F, kBonesPerRow * 4, rows, 0, GL_RGBA, GL_FLOAT, bones.data());
    boneRows = rows;
  } else {
    glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, kBonesPerRow * 4, rows, GL_RGBA, GL_FLOAT, bones.data());
  }
}

// ---------------------------------------------------------------------------
// Lights
// ---------------------------------------------------------------------------
void SceneRenderer::Impl::FindSun() {
  sun = nullptr;
  sc::RenderSettings& settings = engine.Service<sc::RenderSettings>();
  if (sc::Light* chosen = settings.sun.get();
      chosen && chosen->isActiveAndEnabled() && chosen->type == sc::LightType::Directional)
    sun = chosen;
  if (!sun)
    for (sc::Light* l : engine.Service<sc::SceneRegistry>().lights())
      if (l->type == sc::LightType::Directional) {
        sun = l;
        break;
      }
}

void SceneRenderer::Impl::SetLitUniforms(const Program& p, sc::Camera& camera, const Matrix4x4& viewProj) {
  p.Use();
  sc::RenderSettings& settings = engine.Service<sc::RenderSettings>();
  Vector3 eye = camera.transform().position();
  p.SetMatrix("uViewProj", viewProj.data());
  p.SetMatrix("uShadowMatrix", shadowMatrix.data());
  p.Set("uShadowNormalOffset", shadowTexelWorld * 1.5f);
  p.Set("uMainTex", 0);
  p.Set("uShadowMap", 1);
  p.Set("uBones", 2);
  p.Set("uShadowMode", shadows ? (sun->shadows == sc::LightShadows::Soft ? 2 : 1) : 0);
  p.Set("uShadowStrength", sun ? std::clamp(sun->shadowStrength, 0.f, 1.f) : 0.f);
  p.Set("uShadowTexel", 1.f / kShadowMapSize);
  p.Set("uShadowFar", shadowFar);
  if (sun) {
    Vector3 toSun = -sun->transform().forward();
    Color c = sun->color * sun->intensity;
    p.Set("uSunDirection", toSun.x, toSun.y, toSun.z);
    p.Set("uSunColor", c.r, c.g, c.b);
    glUniform1i(p.Uniform("uSunMask"), static_cast<GLint>(sun->cullingMask.value));
  } else {
    p.Set("uSunColor", 0.f, 0.f, 0.f);
    glUniform1i(p.Uniform("uSunMask"), 0);
  }
  Color ambient = settings.ambientLight * settings.ambientIntensity;
  p.Set("uAmbient", ambient.r, ambient.g, ambient.b);

  const LightSet& l = cameraLights;
  p.Set("uLightCount", l.count);
  if (l.count > 0) {
    glUniform4fv(p.Uniform("uLightPosition[0]"), l.count, l.positions);
    glUniform4fv(p.Uniform("uLightDirection[0]"), l.count, l.directions);
    glUniform4fv(p.Uniform("uLightColor[0]"), l.count, l.colors);
    glUniform1iv(p.Uniform("uLightMask[0]"), l.count, l.masks);
  }
  SetFog(p, eye, settings.fogColor);
}

void SceneRenderer::Impl::SetFog(const Program& p, Vector3 eye, Color color) {
  const sc::RenderSettings& settings = engine.Service<sc::RenderSettings>();
  int mode = !settings.fog ? 0
             : settings.fogMode == sc::FogMode::Linear      ? 1
             : settings.fogMode == sc::FogMode::Exponential ? 2
                                                            : 3;
  p.Set("uCameraPosition", eye.x, eye.y, eye.z);
  p.Set("uFogMode", mode);
  p.Set("uFogParams", settings.fogDensity, settings.fogStartDistance, settings.fogEndDistance);
  p.Set("uFogColor", color.r, color.g, color.b);
}

// The lights nearest the camera besides the sun, directional ones first.
void SceneRenderer::Impl::ChooseLights(Vector3 eye) {
  std::vector<std::pair<float, sc::Light*>> nearby;
  for (sc::Light* l : engine.Service<sc::SceneRegistry>().lights()) {
    if (l == sun || l->intensity <= 0) continue;
    float distance = l->type == sc::LightType::Directional
                         ? -1.f
                         : std::max(Vector3::Distance(l->transform().position(), eye) - l->range, 0.f);
    nearby.emplace_back(distance, l);
  }
  std::stable_sort(nearby.begin(), nearby.end(), [](auto& a, auto& b) { return a.first < b.first; });
  LightSet& set = cameraLights;
  set = LightSet();
  set.count = std::min<int>(static_cast<int>(nearby.size()), kMaxLights);
  for (int i = 0; i < set.count; ++i) {
    sc::Light& l = *nearby[i].second;
    Vector3 at = l.transform().position(), dir = l.transform().forward();
    Color c = l.color * l.intensity;
    float type = l.type == sc::LightType::Directional ? 0.f : l.type == sc::LightType::Point ? 1.f : 2.f;
    float halfAngle = std::clamp(l.spotAngle, 1.f, 179.f) * 0.5f * core::Mathf::Deg2Rad;
    float* pos = &set.positions[i * 4];
    pos[0] = at.x, pos[1] = at.y, pos[2] = at.z, pos[3] = type;
    float* d = &set.directions[i * 4];
    d[0] = dir.x, d[1] = dir.y, d[2] = dir.z, d[3] = std::cos(halfAngle);
    float* col = &set.colors[i * 4];
    col[0] = c.r, col[1] = c.g, col[2] = c.b, col[3] = std::max(l.range, 0.01f);
    set.masks[i] = static_cast<GLint>(l.cullingMask.value);
  }
}

// ---------------------------------------------------------------------------
// Shadow map: an orthographic view along the sun around the part of the
// reference camera's view within kShadowDistance, snapped to whole texels so
// that shadows hold still while the camera moves.
// ---------------------------------------------------------------------------
void SceneRenderer::Impl::RenderShadows(sc::Camera* reference) {
  shadows = false;
  shadowMatrix = Matrix4x4();
  if (!sun || sun->shadows == sc::LightShadows::None || !reference || sun->shadowStrength <= 0) return;
  float nearZ = reference->nearClipPlane;
  float farZ = std::min(reference->farClipPlane, kShadowDistance);
  shadowFar = farZ;
  Vector3 corners[8];
  for (int i = 0; i < 8; ++i)
    corners[i] = reference->ViewportToWorldPoint({static_cast<float>(i & 1), static_cast<float>((i >> 1) & 1),
                                                  (i & 4) ? farZ : nearZ});
  Vector3 center;
  for (const Vector3& c : corners) center += c / 8.f;
  float radius = 0;
  for (const Vector3& c : corners) radius = std::max(radius, Vector3::Distance(c, center));
  radius = std::ceil(radius * 2.f) * 0.5f;

  Quaternion rotation = sun->transform().rotation();
  Matrix4x4 lightView = Matrix4x4::LookAtView(Vector3::zero(), rotation);
  Vector3 inLight = lightView.MultiplyPoint3x4(center);
  float texel = 2 * radius / kShadowMapSize;
  inLight.x = std::floor(inLight.x / texel) * texel;
  inLight.y = std::floor(inLight.y / texel) * texel;
  // Casters up to 200 m towards the sun still throw their shadow into view.
  const float behind = 200.f;
  Matrix4x4 lightProj = Matrix4x4::Ortho(inLight.x - radius, inLight.x + radius, inLight.y - radius,
                                         inLight.y + radius, inLight.z - radius - behind, inLight.z + radius);
  shadowMatrix = lightProj * lightView;
  shadowTexelWorld = texel;

  // A caster matters when its shadow can reach the shadowed part of the view:
  // planes of that volume the light shines into cannot rule a caster out, as
  // its shadow travels inwards through them.
  Matrix4x4 shadowView = Matrix4x4::Perspective(reference->fieldOfView, reference->aspect(), nearZ, farZ) *
                         reference->worldToCameraMatrix();
  if (reference->orthographic) {
    float halfWidth = reference->orthographicSize * reference->aspect();
    shadowView = Matrix4x4::Ortho(-halfWidth, halfWidth, -reference->orthographicSize, reference->orthographicSize,
                                  nearZ, farZ) *
                 reference->worldToCameraMatrix();
  }
  const Vector3 lightTravel = sun->transform().forward();
  std::vector<Plane> limits;
  for (const Plane& plane : FrustumPlanes(shadowView))
    if (Vector3::Dot(plane.n, lightTravel) <= 0) limits.push_back(plane);

  opaque.clear();
  for (const Drawable& d : drawables) {
    if (!d.castShadows || !d.mesh) continue;
    bool reaches = true;
    for (const Plane& plane : limits)
      if (Vector3::Dot(plane.n, d.center) + plane.d < -d.radius) reaches = false;
    if (!reaches) continue;
    GpuMesh* mesh = d.mesh->lod && d.radius / texel < kLodPixels ? d.mesh->lod : d.mesh;
    for (int s = 0; s < static_cast<int>(mesh->ranges.size()); ++s) {
      const MaterialInfo* m = d.materialCount ? frameMaterials[d.materialFirst + std::min(s, d.materialCount - 1)]
                                              : &defaultMaterial;
      if (m->blend == Blend::Additive) continue;
      MeshItem item;
      item.key.mesh = mesh;
      item.key.submesh = s;
      item.key.skinned = d.kind == Kind::Skinned;
      item.key.twoSided = d.twoSidedShadows;
      std::memcpy(item.instance.model, d.model->data(), sizeof(item.instance.model));
      item.instance.params[1] = static_cast<float>(d.boneBase);
      opaque.push_back(item);
    }
  }
  shadows = true;
  shadowMap.Ensure(kShadowMapSize, kShadowMapSize, 0, true, true);
  glBindFramebuffer(GL_FRAMEBUFFER, shadowMap.fbo);
  glViewport(0, 0, kShadowMapSize, kShadowMapSize);
  glDisable(GL_SCISSOR_TEST);
  glEnable(GL_DEPTH_TEST);
  glDepthMask(GL_TRUE);
  glClear(GL_DEPTH_BUFFER_BIT);
  if (opaque.empty()) return;
  std::stable_sort(opaque.begin(), opaque.end(), [](const MeshItem& a, const MeshItem& b) { return a.key < b.key; });
  instances.clear();
  for (const MeshItem& item : opaque) instances.push_back(item.instance);
  glBindBuffer(GL_ARRAY_BUFFER, instanceVbo);
  glBufferData(GL_ARRAY_BUFFER, instances.size() * sizeof(Instance), instances.data(), GL_STREAM_DRAW);
  glEnable(GL_POLYGON_OFFSET_FILL);
  glPolygonOffset(1.f, 1.f);
  // Casters' back faces go into the map: lit faces do not shadow themselves,
  // and one-sided receivers such as a ground plane cost nothing (TwoSided
  // casters draw both).
  glEnable(GL_CULL_FACE);
  glFrontFace(GL_CW);
  glCullFace(GL_FRONT);
  glActiveTexture(GL_TEXTURE2);
  glBindTexture(GL_TEXTURE_2D, boneTexture);
  const Program* current = nullptr;
  for (size_t i = 0; i < opaque.size();) {
    size_t end = i + 1;
    while (end < opaque.size() && opaque[end].key.mesh == opaque[i].key.mesh &&
           opaque[end].key.submesh == opaque[i].key.submesh && opaque[end].key.skinned == opaque[i].key.skinned &&
           opaque[end].key.twoSided == opaque[i].key.twoSided)
      ++end;
    if (opaque[i].key.twoSided) glDisable(GL_CULL_FACE);
    else glEnable(GL_CULL_FACE);
    const Program& p = lit[opaque[i].key.skinned ? 1 : 0][1];
    if (&p != current) {
      p.Use();
      p.SetMatrix("uViewProj", shadowMatrix.data());
      p.Set("uBones", 2);
      current = &p;
    }
    const GpuMesh::Range& range = opaque[i].key.mesh->ranges[opaque[i].key.submesh];
    if (range.count > 0) {
      glBindVertexArray(opaque[i].key.mesh->vao);
      BindInstances(i);
      Draw(GL_TRIANGLES, range.count, reinterpret_cast<void*>(static_cast<uintptr_t>(range.first) * 4),
           static_cast<GLsizei>(end - i));
    }
    i = end;
  }
  glDisable(GL_POLYGON_OFFSET_FILL);
  glCullFace(GL_BACK);
  glDisable(GL_CULL_FACE);
  glBindVertexArray(0);
}

void SceneRenderer::Impl::BindInstances(size_t first) {
  glBindBuffer(GL_ARRAY_BUFFER, instanceVbo);
  const size_t base = first * sizeof(Instance);
  for (GLuint c = 0; c < 4; ++c)
    glVertexAttribPointer(shaders::kModel0 + c, 4, GL_FLOAT, GL_FALSE, sizeof(Instance),
                          reinterpret_cast<void*>(base + c * 16));
  glVertexAttribPointer(shaders::kInstanceColor, 4, GL_FLOAT, GL_FALSE, sizeof(Instance),
                        reinterpret_cast<void*>(base + offsetof(Instance, color)));
  glVertexAttribPointer(shaders::kInstanceEmission, 4, GL_FLOAT, GL_FALSE, sizeof(Instance),
                        reinterpret_cast<void*>(base + offsetof(Instance, emission)));
  glVertexAttribPointer(shaders::kInstanceTexST, 4, GL_FLOAT, GL_FALSE, sizeof(Instance),
                        reinterpret_cast<void*>(base + offsetof(Instance, texST)));
  glVertexAttribPointer(shaders::kInstanceParams, 4, GL_FLOAT, GL_FALSE, sizeof(Instance),
                        reinterpret_cast<void*>(base + offsetof(Instance, params)));
}

// ---------------------------------------------------------------------------
// Cameras
// ---------------------------------------------------------------------------
void SceneRenderer::Impl::DrawSky(sc::Camera& camera) {
  sc::RenderSettings& settings = engine.Service<sc::RenderSettings>();
  const sc::Material& m = *settings.skybox;
  static const char* const kKeywords[4] = {"STARS_OFF", "SUN_OFF", "MOON_OFF", "CLOUDS_OFF"};
  uint32_t keywords = 0;
  for (int i = 0; i < 4; ++i)
    if (m.IsKeywordEnabled(kKeywords[i])) keywords |= 1u << i;
  const Program* p = SkyProgram(keywords);
  if (!p) return;
  p->Use();

  // Defaults of a sky nobody tuned yet: grey bands, the scene's sun.
  for (const char* name : {"_TopColor", "_MiddleColor", "_BottomColor", "_StarsTint", "_SunTint", "_MoonTint",
                           "_CloudsTint"})
    p->Set(name, 0.5f, 0.5f, 0.5f, 1.f);
  for (const char* name : {"_TopExponent", "_BottomExponent", "_SunSize", "_SunHalo", "_MoonSize", "_MoonHalo",
                           "_Exposure"})
    p->Set(name, 1.f);
  p->Set("_StarsExtinction", 2.f);
  p->Set("_StarsTwinklingSpeed", 10.f);
  p->Set("_CloudsHeight", 0.f);
  p->Set("_CloudsRotation", 0.f);
  Matrix4x4 sunToLocal = sun ? sun->transform().worldToLocalMatrix() : Matrix4x4::LookAtView({}, Quaternion::Euler(30, 0, 0));
  p->SetMatrix("sunMatrix", sunToLocal.data());
  // Without its own matrix the moon stands opposite the sun.
  Matrix4x4 moonToLocal = Matrix4x4::Scale({-1, -1, -1}) * sunToLocal;
  p->SetMatrix("moonMatrix", moonToLocal.data());

  for (const auto& [name, value] : m.colors) glUniform4f(p->Uniform(name), value.r, value.g, value.b, value.a);
  for (const auto& [name, value] : m.floats) glUniform1f(p->Uniform(name), value);
  for (const auto& [name, value] : m.vectors) glUniform4f(p->Uniform(name), value.x, value.y, value.z, value.w);
  for (const auto& [name, value] : m.matrices) glUniformMatrix4fv(p->Uniform(name), 1, GL_FALSE, value.data());
  struct {
    const char* property;
    const char* flag;
  } slots[4] = {{"_StarsTex", "uHasStarsTex"}, {"_SunTex", "uHasSunTex"}, {"_MoonTex", "uHasMoonTex"},
                {"_CloudsTex", "uHasCloudsTex"}};
  for (int i = 0; i < 4; ++i) {
    std::string name = m.GetTexture(slots[i].property);
    glActiveTexture(GL_TEXTURE1 + i);
    glBindTexture(GL_TEXTURE_2D, textures.Get(name, MissingTexture::White).id);
    p->Set(slots[i].property, 1 + i);
    p->Set(slots[i].flag, name.empty() ? 0 : 1);
  }
  glActiveTexture(GL_TEXTURE0);
  p->Set("uTime", static_cast<float>(engine.time().unscaledTime));

  Matrix4x4 rotationOnly = Matrix4x4::LookAtView(Vector3::zero(), camera.transform().rotation());
  Matrix4x4 inverse = (camera.projectionMatrix() * rotationOnly).inverse();
  p->SetMatrix("uInverseViewProj", inverse.data());
  glEnable(GL_DEPTH_TEST);
  glDepthFunc(GL_LEQUAL);
  glDepthMask(GL_FALSE);
  glDisable(GL_BLEND);
  glDisable(GL_CULL_FACE);
  glBindVertexArray(emptyVao);
  FullscreenTriangle();
  glBindVertexArray(0);
  glDepthMask(GL_TRUE);
  glEnable(GL_CULL_FACE);
  // The sky's pictures took the units the lit shaders use.
  glActiveTexture(GL_TEXTURE1);
  glBindTexture(GL_TEXTURE_2D, shadows ? shadowMap.depth : 0);
  glActiveTexture(GL_TEXTURE2);
  glBindTexture(GL_TEXTURE_2D, boneTexture);
  glActiveTexture(GL_TEXTURE0);
}

void SceneRenderer::Impl::DrawMeshItems(const std::vector<MeshItem>& items, size_t instanceBase, sc::Camera& camera,
                                        const Matrix4x4& viewProj) {
  const Program* current = nullptr;
  GLuint boundTexture = 0;
  Blend blend = Blend::Opaque;
  bool first = true;
  for (size_t i = 0; i < items.size();) {
    size_t end = i + 1;
    while (end < items.size() && items[end].key == items[i].key) ++end;
    const DrawKey& key = items[i].key;
    const Program& p = lit[key.skinned ? 1 : 0][0];
    if (&p != current) {
      SetLitUniforms(p, camera, viewProj);
      current = &p;
    }
    p.Set("uUnlit", key.unlit ? 1 : 0);
    if (first || key.blend != blend) {
      SetBlend(key.blend);
      blend = key.blend;
      first = false;
    }
    if (key.texture != boundTexture) {
      glActiveTexture(GL_TEXTURE0);
      glBindTexture(GL_TEXTURE_2D, key.texture);
      boundTexture = key.texture;
    }
    const GpuMesh::Range& range = key.mesh->ranges[key.submesh];
    if (range.count > 0) {
      glBindVertexArray(key.mesh->vao);
      BindInstances(instanceBase + i);
      Draw(GL_TRIANGLES, range.count, reinterpret_cast<void*>(static_cast<uintptr_t>(range.first) * 4),
           static_cast<GLsizei>(end - i));
    }
    i = end;
  }
  glBindVertexArray(0);
}

void SceneRenderer::Impl::AddLine(sc::LineRenderer& line, const MaterialInfo& material, Vector3 eye, float distance) {
  std::vector<Vector3> points = line.WorldPositions();
  if (line.loop && points.size() > 2) points.push_back(points.front());
  const size_t n = points.size();
  std::vector<float> along(n, 0.f);
  for (size_t i = 1; i < n; ++i) along[i] = along[i - 1] + Vector3::Distance(points[i - 1], points[i]);
  const float total = along.back() > 0 ? along.back() : 1.f;
  SpriteItem item;
  item.texture = material.texture;
  item.blend = material.blend == Blend::Opaque ? Blend::Alpha : material.blend;
  item.first = static_cast<int>(sprites.size());
  item.distance = distance;
  auto edge = [&](size_t i, SpriteVertex out[2]) {
    Vector3 tangent = i + 1 < n ? points[i + 1] - points[i] : points[i] - points[i - 1];
    if (i > 0 && i + 1 < n) tangent = points[i + 1] - points[i - 1];
    Vector3 side = Vector3::Cross(tangent, points[i] - eye).normalized();
    float t = static_cast<float>(i) / static_cast<float>(n - 1);
    float half = line.WidthAt(t) * 0.5f;
    Color c = line.Tinted(line.ColorAt(t) * material.color);
    float u = line.textureMode == sc::LineTextureMode::Stretch ? along[i] / total : along[i];
    u = u * material.texST[0] + material.texST[2];
    for (int k = 0; k < 2; ++k) {
      Vector3 p = points[i] + side * (k == 0 ? -half : half);
      out[k] = {p.x, p.y, p.z, u, (k == 0 ? 0.f : 1.f) * material.texST[1] + material.texST[3],
                Unorm(c.r), Unorm(c.g), Unorm(c.b), Unorm(c.a)};
    }
  };
  SpriteVertex a[2], b[2];
  edge(0, a);
  for (size_t i = 1; i < n; ++i) {
    edge(i, b);
    sprites.insert(sprites.end(), {a[0], a[1], b[1], a[0], b[1], b[0]});
    a[0] = b[0];
    a[1] = b[1];
  }
  item.count = static_cast<int>(sprites.size()) - item.first;
  spriteItems.push_back(item);
}

void SceneRenderer::Impl::AddParticles(sc::ParticleSystem& system, const MaterialInfo& material, sc::Camera& camera,
                                       float distance) {
  Vector3 right = camera.transform().right(), up = camera.transform().up(), eye = camera.transform().position();
  SpriteItem item;
  item.texture = material.texture;
  item.blend = material.blend == Blend::Opaque ? Blend::Alpha : material.blend;
  item.first = static_cast<int>(sprites.size());
  item.distance = distance;
  const auto& particles = system.particles();
  std::vector<std::pair<float, size_t>> order;
  order.reserve(particles.size());
  for (size_t i = 0; i < particles.size(); ++i)
    order.emplace_back((system.WorldPosition(particles[i]) - eye).sqrMagnitude(), i);
  if (item.blend == Blend::Alpha)
    std::sort(order.begin(), order.end(), [](auto& a, auto& b) { return a.first > b.first; });
  const float* st = material.texST;
  for (auto [d2, index] : order) {
    const sc::Particle& p = particles[index];
    Vector3 at = system.WorldPosition(p);
    float angle = p.rotation * core::Mathf::Deg2Rad, c = std::cos(angle), s = std::sin(angle);
    float half = p.size * 0.5f;
    Vector3 x = (right * c + up * s) * half, y = (up * c - right * s) * half;
    Color color = system.Tinted(p.color * material.color);
    uint8_t r = Unorm(color.r), g = Unorm(color.g), b = Unorm(color.b), a = Unorm(color.a);
    auto v = [&](Vector3 q, float u, float w) {
      return SpriteVertex{q.x, q.y, q.z, u * st[0] + st[2], w * st[1] + st[3], r, g, b, a};
    };
    SpriteVertex bl = v(at - x - y, 0, 0), br = v(at + x - y, 1, 0), tr = v(at + x + y, 1, 1),
                 tl = v(at - x + y, 0, 1);
    sprites.insert(sprites.end(), {bl, tl, tr, bl, tr, br});
  }
  item.count = static_cast<int>(sprites.size()) - item.first;
  spriteItems.push_back(item);
}

// Lens flares: for each enabled flare on a light in view, a glow where the
// light sits (a directional light's source lies against its forward) and
// ghosts along the line through the middle of the screen, added just in front
// of the camera so that they lie over the scene.
void SceneRenderer::Impl::AddLensFlares(sc::Camera& camera, const Matrix4x4& viewProj) {
  if (camera.orthographic) return;
  const Vector3 eye = camera.transform().position();
  const Matrix4x4 inverse = viewProj.inverse();
  const float depth = std::max(camera.nearClipPlane * 2.f, 0.05f);
  const float halfHeight = depth * std::tan(std::clamp(camera.fieldOfView, 1.f, 179.f) * 0.5f * core::Mathf::Deg2Rad);
  static constexpr struct {
    float along, size, strength;
  } kParts[] = {{0.f, 0.35f, 0.9f}, {0.45f, 0.06f, 0.25f}, {0.8f, 0.1f, 0.2f}, {1.25f, 0.04f, 0.3f},
                {1.7f, 0.14f, 0.15f}};
  for (sc::LensFlare* flare : engine.FindObjectsOfType<sc::LensFlare>()) {
    if (!flare->isActiveAndEnabled() || flare->brightness <= 0) continue;
    auto* light = flare->GetComponent<sc::Light>();
    if (light && !light->isActiveAndEnabled()) continue;
    Vector3 toward = light && light->type == sc::LightType::Directional
                         ? -flare->transform().forward()
                         : (flare->transform().position() - eye).normalized();
    float facing = Vector3::Dot(toward, camera.transform().forward());
    if (facing <= 0.1f) continue;
    Vector3 ndc = viewProj.MultiplyPoint(eye + toward * 100.f);
    if (std::abs(ndc.x) > 1.3f || std::abs(ndc.y) > 1.3f) continue;
    // Fades out towards the screen's edges.
    float fade = std::clamp(1.3f - std::max(std::abs(ndc.x), std::abs(ndc.y)), 0.f, 1.f) * std::min(facing * 2.f, 1.f);
    Color tint = flare->color * (light ? light->color : Color::white());
    SpriteItem item;
    item.texture = textures.Get("particle", MissingTexture::White).id;
    item.blend = Blend::Additive;
    item.first = static_cast<int>(sprites.size());
    item.distance = depth;
    Vector3 right = camera.transform().right(), up = camera.transform().up();
    for (const auto& part : kParts) {
      Vector3 at = inverse.MultiplyPoint({ndc.x * (1 - part.along), ndc.y * (1 - part.along), 0.5f});
      at = eye + (at - eye).normalized() * depth;
      // A dim flare is smaller and fainter, but its ghosts stay in sight.
      float half = part.size * halfHeight * (0.5f + flare->brightness);
      float a = std::clamp(part.strength * fade * std::min(flare->brightness * 2.5f, 1.f) * tint.a, 0.f, 1.f);
      uint8_t r = Unorm(tint.r), g = Unorm(tint.g), b = Unorm(tint.b), alpha = Unorm(a);
      auto v = [&](Vector3 q, float u, float w) { return SpriteVertex{q.x, q.y, q.z, u, w, r, g, b, alpha}; };
      Vector3 x = right * half, y = up * half;
      SpriteVertex bl = v(at - x - y, 0, 0), br = v(at + x - y, 1, 0), tr = v(at + x + y, 1, 1), tl = v(at - x + y, 0, 1);
      sprites.insert(sprites.end(), {bl, tl, tr, bl, tr, br});
    }
    item.count = static_cast<int>(sprites.size()) - item.first;
    spriteItems.push_back(item);
  }
}

void SceneRenderer::Impl::RenderCamera(sc::Camera& camera, const TargetInfo& target, FrameStats& stats) {
  sc::Rect pr = camera.pixelRect();
  int x0 = std::clamp(static_cast<int>(std::lround(pr.x)), 0, target.width);
  int y0 = std::clamp(static_cast<int>(std::lround(pr.y)), 0, target.height);
  int x1 = std::clamp(static_cast<int>(std::lround(pr.x + pr.width)), 0, target.width);
  int y1 = std::clamp(static_cast<int>(std::lround(pr.y + pr.height)), 0, target.height);
  int w = x1 - x0, h = y1 - y0;
  if (w <= 0 || h <= 0) return;
  ++stats.cameras;

  auto* bloom = camera.GetComponent<sc::Bloom>();
  if (bloom && !bloom->isActiveAndEnabled()) bloom = nullptr;
  auto* outlineEffect = camera.GetComponent<sc::OutlineEffect>();
  if (outlineEffect && !outlineEffect->isActiveAndEnabled()) outlineEffect = nullptr;

  GLuint fbo = target.fbo;
  int vx = x0, vy = y0;
  if (bloom) {
    hdr.Ensure(w, h, caps.floatTargets ? GL_RGBA16F : GL_RGBA8, true);
    if (camera.clearFlags == sc::CameraClearFlags::Depth || camera.clearFlags == sc::CameraClearFlags::Nothing) {
      // This camera draws over what the cameras before it drew.
      glBindFramebuffer(GL_READ_FRAMEBUFFER, target.fbo);
      glBindFramebuffer(GL_DRAW_FRAMEBUFFER, hdr.fbo);
      glBlitFramebuffer(x0, y0, x1, y1, 0, 0, w, h, GL_COLOR_BUFFER_BIT, GL_NEAREST);
    }
    fbo = hdr.fbo;
    vx = vy = 0;
  }
  glBindFramebuffer(GL_FRAMEBUFFER, fbo);
  glViewport(vx, vy, w, h);
  glEnable(GL_SCISSOR_TEST);
  glScissor(vx, vy, w, h);
  glDepthMask(GL_TRUE);
  glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);

  sc::RenderSettings& settings = engine.Service<sc::RenderSettings>();
  const bool sky = camera.clearFlags == sc::CameraClearFlags::Skybox && settings.skybox;
  const Color bg = camera.backgroundColor;
  switch (camera.clearFlags) {
    case sc::CameraClearFlags::Skybox:
    case sc::CameraClearFlags::SolidColor:
      glClearColor(bg.r, bg.g, bg.b, 1);
      glClear(GL_DEPTH_BUFFER_BIT | (sky ? 0 : GL_COLOR_BUFFER_BIT));
      break;
    case sc::CameraClearFlags::Depth:
      glClear(GL_DEPTH_BUFFER_BIT);
      break;
    case sc::CameraClearFlags::Nothing:
      break;
  }

  const Matrix4x4 viewProj = camera.projectionMatrix() * camera.worldToCameraMatrix();
  const auto planes = FrustumPlanes(viewProj);
  const Vector3 eye = camera.transform().position();
  ChooseLights(eye);
  // Screen pixels per metre at one metre's distance (at any distance when orthographic).
  const float pixelsPerMetre =
      camera.orthographic ? h * 0.5f / std::max(camera.orthographicSize, 1e-3f)
                          : h * 0.5f / std::tan(std::clamp(camera.fieldOfView, 1.f, 179.f) * 0.5f * core::Mathf::Deg2Rad);
  std::unordered_set<const sc::Renderer*> erased;
  if (outlineEffect)
    for (sc::Outline* o : outlineEffect->outlines())
      if (o->eraseRenderer) erased.insert(o->renderer());

  opaque.clear();
  transparent.clear();
  sprites.clear();
  spriteItems.clear();
  for (const Drawable& d : drawables) {
    if (d.shadowsOnly || !camera.cullingMask.Contains(d.layer) || !SphereVisible(planes, d.center, d.radius)) continue;
    if (!erased.empty() && erased.count(d.renderer)) continue;
    ++stats.renderers;
    const float distance = Vector3::Distance(d.center, eye);
    auto materialAt = [&](int slot) {
      return d.materialCount ? frameMaterials[d.materialFirst + std::min(slot, d.materialCount - 1)]
                             : &defaultMaterial;
    };
    if (d.kind == Kind::Line) {
      AddLine(static_cast<sc::LineRenderer&>(*d.renderer), *materialAt(0), eye, distance);
      continue;
    }
    if (d.kind == Kind::Particles) {
      AddParticles(static_cast<sc::ParticleSystem&>(*d.renderer), *materialAt(0), camera, distance);
      continue;
    }
    GpuMesh* mesh = d.mesh;
    if (mesh->lod && d.radius * pixelsPerMetre / (camera.orthographic ? 1.f : std::max(distance, 1e-3f)) < kLodPixels)
      mesh = mesh->lod;
    for (int s = 0; s < static_cast<int>(mesh->ranges.size()); ++s) {
      const MaterialInfo& m = *materialAt(s);
      MeshItem item;
      item.key = {mesh, s, m.texture, m.blend, m.unlit, d.kind == Kind::Skinned};
      item.distance = distance;
      Instance& in = item.instance;
      std::memcpy(in.model, d.model->data(), sizeof(in.model));
      SetColor(in.color, d.renderer->Tinted(m.color));
      SetColor(in.emission, m.emission);
      std::memcpy(in.texST, m.texST, sizeof(in.texST));
      in.params[0] = static_cast<float>(d.layer);
      in.params[1] = static_cast<float>(d.boneBase);
      in.params[2] = d.receiveShadows ? 1.f : 0.f;
      in.params[3] = m.gloss;
      (m.blend == Blend::Opaque ? opaque : transparent).push_back(item);
    }
  }
  AddLensFlares(camera, viewProj);
  // Opaque: batches nearest first and each batch's instances nearest first,
  // so hidden surfaces fail the depth test before they are shaded.
  std::sort(opaque.begin(), opaque.end(), [](const MeshItem& a, const MeshItem& b) {
    return a.key < b.key || (a.key == b.key && a.distance < b.distance);
  });
  {
    struct Run {
      size_t begin, end;
      float nearest;
    };
    std::vector<Run> runs;
    for (size_t i = 0; i < opaque.size();) {
      size_t end = i + 1;
      while (end < opaque.size() && opaque[end].key == opaque[i].key) ++end;
      runs.push_back({i, end, opaque[i].distance});
      i = end;
    }
    std::stable_sort(runs.begin(), runs.end(), [](const Run& a, const Run& b) { return a.nearest < b.nearest; });
    sortedOpaque.clear();
    for (const Run& r : runs) sortedOpaque.insert(sortedOpaque.end(), opaque.begin() + r.begin, opaque.begin() + r.end);
    opaque.swap(sortedOpaque);
  }
  std::stable_sort(transparent.begin(), transparent.end(),
                   [](const MeshItem& a, const MeshItem& b) { return a.distance > b.distance; });
  instances.clear();
  for (const MeshItem& item : opaque) instances.push_back(item.instance);
  for (const MeshItem& item : transparent) instances.push_back(item.instance);
  if (!instances.empty()) {
    glBindBuffer(GL_ARRAY_BUFFER, instanceVbo);
    glBufferData(GL_ARRAY_BUFFER, instances.size() * sizeof(Instance), instances.data(), GL_STREAM_DRAW);
  }

  glEnable(GL_DEPTH_TEST);
  glDepthFunc(GL_LEQUAL);
  glEnable(GL_CULL_FACE);
  glCullFace(GL_BACK);
  // Triangles are wound clockwise seen from their front.
  glFrontFace(GL_CW);
  glActiveTexture(GL_TEXTURE1);
  glBindTexture(GL_TEXTURE_2D, shadows ? shadowMap.depth : 0);
  glActiveTexture(GL_TEXTURE2);
  glBindTexture(GL_TEXTURE_2D, boneTexture);
  glActiveTexture(GL_TEXTURE0);
  DrawMeshItems(opaque, 0, camera, viewProj);
  // The sky goes where no opaque surface was drawn (it lies on the far plane).
  if (sky) DrawSky(camera);

  // Transparent meshes, lines and particles, farthest first; neighbours that
  // share a mesh and material (or a sprite texture) go in one draw.
  glDepthMask(GL_FALSE);
  if (!sprites.empty()) {
    glBindBuffer(GL_ARRAY_BUFFER, spriteVbo);
    glBufferData(GL_ARRAY_BUFFER, sprites.size() * sizeof(SpriteVertex), sprites.data(), GL_STREAM_DRAW);
  }
  std::stable_sort(spriteItems.begin(), spriteItems.end(),
                   [](const SpriteItem& a, const SpriteItem& b) { return a.distance > b.distance; });
  size_t mi = 0, si = 0;
  while (mi < transparent.size() || si < spriteItems.size()) {
    bool takeMesh = si >= spriteItems.size() ||
                    (mi < transparent.size() && transparent[mi].distance >= spriteItems[si].distance);
    if (takeMesh) {
      size_t end = mi + 1;
      while (end < transparent.size() && transparent[end].key == transparent[mi].key &&
             (si >= spriteItems.size() || transparent[end].distance >= spriteItems[si].distance))
        ++end;
      std::vector<MeshItem> run(transparent.begin() + mi, transparent.begin() + end);
      DrawMeshItems(run, opaque.size() + mi, camera, viewProj);
      mi = end;
      continue;
    }
    SpriteItem merged = spriteItems[si];
    size_t end = si + 1;
    // Merging needs the vertices to be adjacent in the stream as well.
    while (end < spriteItems.size() && spriteItems[end].texture == merged.texture &&
           spriteItems[end].blend == merged.blend && spriteItems[end].first == merged.first + merged.count &&
           (mi >= transparent.size() || spriteItems[end].distance > transparent[mi].distance)) {
      merged.count += spriteItems[end].count;
      ++end;
    }
    sprite.Use();
    sprite.SetMatrix("uViewProj", viewProj.data());
    sprite.Set("uMainTex", 0);
    // Added light fades to nothing in fog, not to the fog's colour.
    SetFog(sprite, eye, merged.blend == Blend::Additive ? Color::black() : settings.fogColor);
    SetBlend(merged.blend);
    glDisable(GL_CULL_FACE);
    glBindTexture(GL_TEXTURE_2D, merged.texture);
    glBindVertexArray(spriteVao);
    ++counter->drawCalls;
    counter->triangles += merged.count / 3;
    glDrawArrays(GL_TRIANGLES, merged.first, merged.count);
    glBindVertexArray(0);
    glEnable(GL_CULL_FACE);
    si = end;
  }
  glDepthMask(GL_TRUE);
  glDisable(GL_BLEND);
  glDisable(GL_CULL_FACE);

  if (bloom) DrawBloom(*bloom, target, x0, y0, w, h);
  if (outlineEffect) DrawOutlines(*outlineEffect, target, x0, y0, w, h, viewProj);
  glDisable(GL_SCISSOR_TEST);
}

// ---------------------------------------------------------------------------
// Effects
// ---------------------------------------------------------------------------
void SceneRenderer::Impl::DrawBloom(sc::Bloom& bloom, const TargetInfo& target, int x, int y, int w, int h) {
  GLenum format = caps.floatTargets ? GL_RGBA16F : GL_RGBA8;
  // The glow is soft: a quarter of the resolution carries it.
  int hw = std::max(w / 4, 1), hh = std::max(h / 4, 1);
  bloomA.Ensure(hw, hh, format, false);
  bloomB.Ensure(hw, hh, format, false);
  glDisable(GL_DEPTH_TEST);
  glDisable(GL_BLEND);
  glDisable(GL_SCISSOR_TEST);
  glBindVertexArray(emptyVao);
  glActiveTexture(GL_TEXTURE0);

  glBindFramebuffer(GL_FRAMEBUFFER, bloomA.fbo);
  glViewport(0, 0, hw, hh);
  bright.Use();
  bright.Set("uSource", 0);
  bright.Set("uThreshold", bloom.threshold);
  bright.Set("uKnee", std::max(bloom.threshold * bloom.softKnee, 1e-4f));
  glBindTexture(GL_TEXTURE_2D, hdr.color);
  FullscreenTriangle();

  // Each pair of passes spreads about twelve pixels of the full-size frame.
  float radius = bloom.radius * static_cast<float>(h) / 1080.f;
  int passes = std::clamp(static_cast<int>(std::ceil(radius / 12.f)), 1, 4);
  blur.Use();
  blur.Set("uSource", 0);
  for (int i = 0; i < passes; ++i) {
    glBindFramebuffer(GL_FRAMEBUFFER, bloomB.fbo);
    blur.Set("uStep", 1.f / hw, 0.f);
    glBindTexture(GL_TEXTURE_2D, bloomA.color);
    FullscreenTriangle();
    glBindFramebuffer(GL_FRAMEBUFFER, bloomA.fbo);
    blur.Set("uStep", 0.f, 1.f / hh);
    glBindTexture(GL_TEXTURE_2D, bloomB.color);
    FullscreenTriangle();
  }

  glBindFramebuffer(GL_FRAMEBUFFER, target.fbo);
  glViewport(x, y, w, h);
  glEnable(GL_SCISSOR_TEST);
  glScissor(x, y, w, h);
  bloomComposite.Use();
  bloomComposite.Set("uSource", 0);
  bloomComposite.Set("uBloom", 1);
  bloomComposite.Set("uIntensity", bloom.intensity);
  glBindTexture(GL_TEXTURE_2D, hdr.color);
  glActiveTexture(GL_TEXTURE1);
  glBindTexture(GL_TEXTURE_2D, bloomA.color);
  FullscreenTriangle();
  glActiveTexture(GL_TEXTURE0);
  glBindVertexArray(0);
}

void SceneRenderer::Impl::DrawOutlines(sc::OutlineEffect& effect, const TargetInfo& target, int x, int y, int w,
                                       int h, const Matrix4x4& viewProj) {
  std::vector<sc::Outline*> outlines = effect.outlines();
  if (outlines.empty()) return;
  // Mask and composite only cover the outlined objects' part of the view.
  int sx0 = w, sy0 = h, sx1 = 0, sy1 = 0;
  bool whole = false;
  for (sc::Outline* o : outlines) {
    auto it = drawableOf.find(o->renderer());
    if (it == drawableOf.end()) continue;
    const Drawable& d = drawables[it->second];
    for (int corner = 0; corner < 8; ++corner) {
      Vector3 offset((corner & 1) ? d.radius : -d.radius, (corner & 2) ? d.radius : -d.radius,
                     (corner & 4) ? d.radius : -d.radius);
      Vector3 p = d.center + offset;
      Vector4 clip = viewProj * Vector4(p.x, p.y, p.z, 1);
      if (clip.w <= 1e-4f) {
        whole = true;
        break;
      }
      float px = (clip.x / clip.w * 0.5f + 0.5f) * w, py = (clip.y / clip.w * 0.5f + 0.5f) * h;
      sx0 = std::min(sx0, static_cast<int>(std::floor(px)));
      sy0 = std::min(sy0, static_cast<int>(std::floor(py)));
      sx1 = std::max(sx1, static_cast<int>(std::ceil(px)));
      sy1 = std::max(sy1, static_cast<int>(std::ceil(py)));
    }
  }
  const int margin = static_cast<int>(std::ceil(effect.lineThickness)) + 2;
  if (whole) sx0 = sy0 = 0, sx1 = w, sy1 = h;
  sx0 = std::clamp(sx0 - margin, 0, w), sy0 = std::clamp(sy0 - margin, 0, h);
  sx1 = std::clamp(sx1 + margin, 0, w), sy1 = std::clamp(sy1 + margin, 0, h);
  if (sx1 <= sx0 || sy1 <= sy0) return;
  mask.Ensure(w, h, GL_RGBA8, false);
  glBindFramebuffer(GL_FRAMEBUFFER, mask.fbo);
  glViewport(0, 0, w, h);
  // The composite reads the mask up to a line's thickness outside the box.
  const int reach = margin * 2;
  glEnable(GL_SCISSOR_TEST);
  glScissor(std::max(sx0 - reach, 0), std::max(sy0 - reach, 0), sx1 - sx0 + 2 * reach, sy1 - sy0 + 2 * reach);
  glClearColor(0, 0, 0, 0);
  glClear(GL_COLOR_BUFFER_BIT);
  // Silhouettes show through whatever stands in front of them.
  glDisable(GL_DEPTH_TEST);
  glDisable(GL_BLEND);
  glDisable(GL_CULL_FACE);
  instances.clear();
  struct Piece {
    GpuMesh* mesh;
    int submesh;
    bool skinned;
    int channel;
  };
  std::vector<Piece> pieces;
  for (sc::Outline* o : outlines) {
    auto it = drawableOf.find(o->renderer());
    if (it == drawableOf.end()) continue;
    const Drawable& d = drawables[it->second];
    if (!d.mesh) continue;
    for (int s = 0; s < static_cast<int>(d.mesh->ranges.size()); ++s) {
      Instance in{};
      std::memcpy(in.model, d.model->data(), sizeof(in.model));
      in.params[1] = static_cast<float>(d.boneBase);
      instances.push_back(in);
      pieces.push_back({d.mesh, s, d.kind == Kind::Skinned, std::clamp(o->color, 0, 2)});
    }
  }
  if (!pieces.empty()) {
    glBindBuffer(GL_ARRAY_BUFFER, instanceVbo);
    glBufferData(GL_ARRAY_BUFFER, instances.size() * sizeof(Instance), instances.data(), GL_STREAM_DRAW);
    glActiveTexture(GL_TEXTURE2);
    glBindTexture(GL_TEXTURE_2D, boneTexture);
    glActiveTexture(GL_TEXTURE0);
    for (size_t i = 0; i < pieces.size(); ++i) {
      const Program& p = lit[pieces[i].skinned ? 1 : 0][2];
      p.Use();
      p.SetMatrix("uViewProj", viewProj.data());
      p.Set("uBones", 2);
      p.Set("uFlatColor", pieces[i].channel == 0 ? 1.f : 0.f, pieces[i].channel == 1 ? 1.f : 0.f,
            pieces[i].channel == 2 ? 1.f : 0.f, 1.f);
      const GpuMesh::Range& range = pieces[i].mesh->ranges[pieces[i].submesh];
      if (range.count <= 0) continue;
      glBindVertexArray(pieces[i].mesh->vao);
      BindInstances(i);
      Draw(GL_TRIANGLES, range.count, reinterpret_cast<void*>(static_cast<uintptr_t>(range.first) * 4), 1);
    }
  }

  glBindFramebuffer(GL_FRAMEBUFFER, target.fbo);
  glViewport(x, y, w, h);
  glEnable(GL_SCISSOR_TEST);
  glScissor(x + sx0, y + sy0, sx1 - sx0, sy1 - sy0);
  SetBlend(Blend::Alpha);
  outline.Use();
  outline.Set("uMask", 0);
  outline.Set("uTexel", 1.f / w, 1.f / h);
  outline.Set("uThickness", std::max(effect.lineThickness, 0.5f));
  auto setColor = [&](const char* name, Color c) { outline.Set(name, c.r, c.g, c.b, c.a); };
  setColor("uLineColor0", effect.lineColor0);
  setColor("uLineColor1", effect.lineColor1);
  setColor("uLineColor2", effect.lineColor2);
  outline.Set("uIntensity", effect.lineIntensity);
  outline.Set("uFill", std::clamp(effect.fillAmount, 0.f, 1.f));
  glBindTexture(GL_TEXTURE_2D, mask.color);
  glBindVertexArray(emptyVao);
  FullscreenTriangle();
  glBindVertexArray(0);
  glDisable(GL_BLEND);
}

// ---------------------------------------------------------------------------
// Frame
// ---------------------------------------------------------------------------
void SceneRenderer::Render(const TargetInfo& target, DrawCounter& counter, FrameStats& stats) {
  Impl& s = *impl_;
  s.counter = &counter;
  glBindFramebuffer(GL_FRAMEBUFFER, target.fbo);
  glViewport(0, 0, target.width, target.height);
  glDisable(GL_SCISSOR_TEST);
  glDepthMask(GL_TRUE);
  glClearColor(0, 0, 0, 1);
  glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);

  s.Sweep();
  s.CollectDrawables(stats);
  s.UploadBones();
  s.FindSun();
  auto& cameras = s.engine.Service<sc::SceneRegistry>().cameras();
  if (cameras.empty() && !s.warnedNoCamera) {
    s.engine.log().Warning("renderer: no enabled camera in the scene; only the interface is drawn");
    s.warnedNoCamera = true;
  }
  if (!cameras.empty()) s.warnedNoCamera = false;
  sc::Camera* reference = sc::Camera::main(s.engine);
  if (!reference && !cameras.empty()) reference = cameras.front();
  s.RenderShadows(reference);
  // The list is copied: a camera's drawing never changes it, but stay safe if it does.
  std::vector<sc::Camera*> order = cameras;
  for (sc::Camera* camera : order) s.RenderCamera(*camera, target, stats);

  glBindFramebuffer(GL_FRAMEBUFFER, target.fbo);
  glViewport(0, 0, target.width, target.height);
  glDisable(GL_DEPTH_TEST);
  glDisable(GL_CULL_FACE);
  glDisable(GL_SCISSOR_TEST);
  glDisable(GL_BLEND);
  glActiveTexture(GL_TEXTURE0);
}

}  // namespace platform::render

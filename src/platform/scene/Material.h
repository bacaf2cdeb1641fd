// Material: a shader name with named properties (colours, floats, vectors,
// textures with offset and scale, matrices) and keywords, as the renderer
// hands them to the shader. Property and keyword names are the shader's and
// are used exactly as written ("_Color", "_MainTex", "STARS_OFF").
//
// Materials are data assets ("Materials/Lamp" is assets/Materials/Lamp.asset.json):
//   { "type": "Material", "shader": "Standard",
//     "colors": {"_Color": [1, 0.9, 0.5, 1]}, "floats": {"_Glossiness": 0.2},
//     "vectors": {"_Wind": [1, 0, 0, 0]},
//     "textures": {"_MainTex": "Textures/Beam"} or {"_MainTex": {"texture": "Textures/Beam",
//                  "offset": [0, 0], "scale": [1, 1]}},
//     "keywords": ["_EMISSION"], "renderQueue": 2000 }
// A loaded material is shared by every renderer that names it; a renderer's
// own copy (Renderer::material()) is made on first use and changes only it.
#pragma once

#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/engine/DataAsset.h"
#include "platform/engine/Reflect.h"
#include "platform/scene/SceneTypes.h"

namespace platform::engine {
class Engine;
}

namespace platform::scene {

struct TextureSlot {
  std::string texture;  // a picture's name; empty for none
  Vector2 offset{0, 0};
  Vector2 scale{1, 1};
  bool operator==(const TextureSlot&) const = default;
};

// A name -> value table of a material. Register a field of this type only in
// a .cpp that includes scene/SceneFields.h.
template <class V>
struct PropertyTable : std::map<std::string, V, std::less<>> {};

class Material : public engine::DataAsset {
 public:
  Material() = default;
  explicit Material(std::string shaderName) : shader(std::move(shaderName)) {}

  // A new material with this one's shader, properties and keywords.
  std::unique_ptr<Material> Clone() const;
  void CopyPropertiesFrom(const Material& other);

  const std::string& name() const { return name_.empty() ? assetName() : name_; }
  void SetName(std::string name) { name_ = std::move(name); }

  bool HasProperty(std::string_view property) const;

  void SetColor(std::string_view property, Color value);
  Color GetColor(std::string_view property) const;  // black when absent
  void SetFloat(std::string_view property, float value);
  float GetFloat(std::string_view property) const;  // 0 when absent
  void SetInt(std::string_view property, int value) { SetFloat(property, static_cast<float>(value)); }
  int GetInt(std::string_view property) const { return static_cast<int>(GetFloat(property)); }
  void SetVector(std::string_view property, Vector4 value);
  Vector4 GetVector(std::string_view property) const;
  void SetMatrix(std::string_view property, const Matrix4x4& value);
  Matrix4x4 GetMatrix(std::string_view property) const;  // identity when absent
  void SetTexture(std::string_view property, std::string texture);
  std::string GetTexture(std::string_view property) const;
  void SetTextureOffset(std::string_view property, Vector2 offset);
  Vector2 GetTextureOffset(std::string_view property) const;
  void SetTextureScale(std::string_view property, Vector2 scale);
  Vector2 GetTextureScale(std::string_view property) const;

  // "_Color" and "_MainTex", the names most shaders use for the main colour and texture.
  Color color() const { return GetColor("_Color"); }
  void SetColor(Color value) { SetColor("_Color", value); }
  std::string mainTexture() const { return GetTexture("_MainTex"); }
  void SetMainTexture(std::string texture) { SetTexture("_MainTex", std::move(texture)); }
  Vector2 mainTextureOffset() const { return GetTextureOffset("_MainTex"); }
  void SetMainTextureOffset(Vector2 offset) { SetTextureOffset("_MainTex", offset); }

  void EnableKeyword(std::string_view keyword);
  void DisableKeyword(std::string_view keyword);
  bool IsKeywordEnabled(std::string_view keyword) const;

  // Bumped by every change, so a renderer re-uploads only what changed.
  uint64_t version() const { return version_; }

  // The serialised state, read by the renderer.
  std::string shader = "Standard";
  int renderQueue = -1;  // -1: the shader's own
  PropertyTable<Color> colors;
  PropertyTable<float> floats;
  PropertyTable<Vector4> vectors;
  PropertyTable<TextureSlot> textures;
  PropertyTable<Matrix4x4> matrices;
  std::vector<std::string> keywords;  // enabled keywords, in the order enabled

 private:
  std::string name_;
  uint64_t version_ = 1;
};

// The material a template names (a shared asset) for code that holds materials
// as shared pointers; null with a logged error when it is not a Material.
std::shared_ptr<Material> LoadMaterial(engine::Engine& engine, std::string_view name);
inline std::shared_ptr<Material> LoadMaterial(engine::Engine& engine, const engine::AssetRef<Material>& ref) {
  return ref.empty() ? nullptr : LoadMaterial(engine, ref.name);
}

}  // namespace platform::scene

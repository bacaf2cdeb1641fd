/*
 * Stores a material's shader properties in one table per kind, with a list of enabled keywords
 * beside them. Setters write an entry and raise version_, so a changed number tells that the
 * contents may differ; getters look an entry up and fall back to a neutral value without creating
 * it. LoadMaterial() fetches a material through the engine's resources.
 */
#include "platform/scene/Material.h"

#include <algorithm>

#include "platform/engine/Engine.h"
#include "platform/scene/SceneFields.h"

namespace platform::scene {

namespace {
// Returns a pointer into the table, or null when the property is missing, so a caller can tell a
// stored zero from no entry. The auto* result is const when the table is, which lets the const
// getters use it.
template <class Table>
auto* FindIn(Table& table, std::string_view property) {
  auto it = table.find(property);
  return it == table.end() ? nullptr : &it->second;
}
}  // namespace

std::unique_ptr<Material> Material::Clone() const {
  auto copy = std::make_unique<Material>(shader);
  // This copies the property tables and keywords but neither queue nor name, which is why those
  // follow separately; the shader was passed to the constructor.
  copy->CopyPropertiesFrom(*this);
  copy->renderQueue = renderQueue;
  copy->name_ = name();
  return copy;
}

void Material::CopyPropertiesFrom(const Material& other) {
  // Each table is replaced, not merged, so properties that only this material had are gone
  // afterwards.
  colors = other.colors;
  floats = other.floats;
  vectors = other.vectors;
  textures = other.textures;
  matrices = other.matrices;
  keywords = other.keywords;
  ++version_;
}

bool Material::HasProperty(std::string_view p) const {
  // The tests are on pointers, so a float stored as 0 still counts as present.
  return FindIn(colors, p) || FindIn(floats, p) || FindIn(vectors, p) || FindIn(textures, p) || FindIn(matrices, p);
}

void Material::SetColor(std::string_view p, Color value) {
  colors[std::string(p)] = value;
  ++version_;
}
Color Material::GetColor(std::string_view p) const {
  auto* v = FindIn(colors, p);
  return v ? *v : Color::black();
}

void Material::SetFloat(std::string_view p, float value) {
  floats[std::string(p)] = value;
  // The version rises even when the same value is set again.
  ++version_;
}
float Material::GetFloat(std::string_view p) const {
  auto* v = FindIn(floats, p);
  return v ? *v : 0.f;
}

void Material::SetVector(std::string_view p, Vector4 value) {
  vectors[std::string(p)] = value;
  ++version_;
}
Vector4 Material::GetVector(std::string_view p) const {
  auto* v = FindIn(vectors, p);
  return v ? *v : Vector4();
}

void Material::SetMatrix(std::string_view p, const Matrix4x4& value) {
  matrices[std::string(p)] = value;
  ++version_;
}
Matrix4x4 Material::GetMatrix(std::string_view p) const {
  auto* v = FindIn(matrices, p);
  return v ? *v : Matrix4x4::identity();
}

void Material::SetTexture(std::string_view p, std::string texture) {
  // Only the texture name changes; an offset or scale set earlier on this entry survives.
  textures[std::string(p)].texture = std::move(texture);
  ++version_;
}
std::string Material::GetTexture(std::string_view p) const {
  auto* v = FindIn(textures, p);
  return v ? v->texture : std::string();
}
void Material::SetTextureOffset(std::string_view p, Vector2 offset) {
  // The index operator creates the entry if needed, so an offset may be set before its texture.
  // HasProperty() is true for that name from then on.
  textures[std::string(p)].offset = offset;
  ++version_;
}
Vector2 Material::GetTextureOffset(std::string_view p) const {
  auto* v = FindIn(textures, p);
  return v ? v->offset : Vector2();
}
void Material::SetTextureScale(std::string_view p, Vector2 scale) {
  textures[std::string(p)].scale = scale;
  ++version_;
}
Vector2 Material::GetTextureScale(std::string_view p) const {
  auto* v = FindIn(textures, p);
  // The fallback is 1, not 0, so that an unset scale leaves texture coordinates unchanged.
  return v ? v->scale : Vector2(1, 1);
}

void Material::EnableKeyword(std::string_view keyword) {
  // Keeps each keyword listed once through this path, which DisableKeyword() relies on as it
  // erases a single match. Nothing changes here, so the version stays too.
  if (IsKeywordEnabled(keyword)) return;
  keywords.emplace_back(keyword);
  ++version_;
}
void Material::DisableKeyword(std::string_view keyword) {
  auto it = std::find(keywords.begin(), keywords.end(), keyword);
  if (it == keywords.end()) return;
  keywords.erase(it);
  ++version_;
}
bool Material::IsKeywordEnabled(std::string_view keyword) const {
  return std::find(keywords.begin(), keywords.end(), keyword) != keywords.end();
}

std::shared_ptr<Material> LoadMaterial(engine::Engine& engine, std::string_view name) {
  std::string error;
  engine::DataAsset* asset = engine.resources().LoadDataAsset(name, error);
  // The cast yields null both for a failed load and for an asset of another type; asset itself
  // tells the two apart below.
  auto* material = dynamic_cast<Material*>(asset);
  if (!material) {
    if (asset) engine.log().Error("\"{}\" is not a Material", name);
    return nullptr;
  }
  // The store owns loaded assets for the engine's life; the pointer only shares it.
  return std::shared_ptr<Material>(material, [](Material*) {});
}

SANDBOX_DATA_ASSET(Material) {
  t.Field("shader", &Material::shader);
  t.Field("renderQueue", &Material::renderQueue);
  t.Field("colors", &Material::colors);
  t.Field("floats", &Material::floats);
  t.Field("vectors", &Material::vectors);
  t.Field("textures", &Material::textures);
  t.Field("matrices", &Material::matrices);
  t.Field("keywords", &Material::keywords);
}

}  // namespace platform::scene

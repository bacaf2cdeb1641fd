/*
 * Checks materials at three levels: one built in code, one read from an asset, and those worn by
 * renderers. The first test writes properties and keywords by name and reads them back, the second
 * expects the same kinds of value from a data asset. The last follows a material from the loaded
 * asset through the renderers that share it to the private copy a renderer makes on request, so
 * its steps depend on one another.
 */
#include <gtest/gtest.h>

#include "SceneFixture.h"
#include "platform/engine/Engine.h"
#include "platform/scene/Material.h"
#include "platform/scene/MeshRenderer.h"

using namespace platform::scene;
using platform::core::Color;
using platform::core::Vector2;
using platform::core::Vector4;

namespace {

class MaterialTest : public SceneTest {};

TEST_F(MaterialTest, PropertiesAndKeywordsAreSetAndReadByName) {
  Material m("Skybox/Procedural");
  m.SetColor("_TopColor", Color(0.1f, 0.2f, 0.3f, 1));
  m.SetFloat("_Exposure", 1.25f);
  m.SetVector("_Wind", {1, 2, 3, 4});
  m.SetTexture("_StarsTex", "Textures/Stars");
  m.SetTextureOffset("_MainTex", {0.5f, 0});
  m.SetMatrix("sunMatrix", platform::core::Matrix4x4::Translate({1, 2, 3}));
  // Taken after the property setters, so the version check further down can be satisfied only by
  // the keyword calls that follow.
  uint64_t before = m.version();
  m.EnableKeyword("STARS_OFF");
  // Enabling twice must leave a single entry, and disabling a keyword that was never enabled must
  // do nothing: the list ends as exactly STARS_OFF.
  m.EnableKeyword("STARS_OFF");
  m.EnableKeyword("SUN_OFF");
  m.DisableKeyword("SUN_OFF");
  m.DisableKeyword("MOON_OFF");

  EXPECT_EQ(m.GetColor("_TopColor"), Color(0.1f, 0.2f, 0.3f, 1));
  EXPECT_FLOAT_EQ(m.GetFloat("_Exposure"), 1.25f);
  EXPECT_EQ(m.GetVector("_Wind"), Vector4(1, 2, 3, 4));
  EXPECT_EQ(m.GetTexture("_StarsTex"), "Textures/Stars");
  EXPECT_EQ(m.GetTextureOffset("_MainTex"), Vector2(0.5f, 0));
  EXPECT_EQ(m.GetTextureScale("_MainTex"), Vector2(1, 1));
  EXPECT_EQ(m.GetMatrix("sunMatrix").MultiplyPoint3x4({0, 0, 0}), platform::core::Vector3(1, 2, 3));
  EXPECT_TRUE(m.IsKeywordEnabled("STARS_OFF"));
  EXPECT_FALSE(m.IsKeywordEnabled("SUN_OFF"));
  EXPECT_EQ(m.keywords, (std::vector<std::string>{"STARS_OFF"}));
  EXPECT_GT(m.version(), before) << "the renderer re-uploads changed materials";
  EXPECT_TRUE(m.HasProperty("_Exposure"));
  EXPECT_FALSE(m.HasProperty("_Missing"));
  // Reading an absent property is no error: a colour comes back black and a float 0, so callers
  // that need to tell the difference ask HasProperty.
  EXPECT_EQ(m.GetColor("_Missing"), Color::black());
  EXPECT_EQ(m.GetFloat("_Missing"), 0);
}

TEST_F(MaterialTest, MaterialAssetReadsEveryKindOfProperty) {
  auto sky = LoadMaterial(engine(), "Materials/Sky");
  ASSERT_TRUE(sky);
  EXPECT_EQ(sky->shader, "Skybox/Procedural");
  EXPECT_EQ(sky->GetColor("_TopColor"), Color(0.2f, 0.4f, 0.9f, 1));
  EXPECT_EQ(sky->GetColor("_MiddleColor"), Color(1, 0.8f, 136 / 255.f, 1));
  EXPECT_FLOAT_EQ(sky->GetFloat("_Exposure"), 1.5f);
  EXPECT_EQ(sky->GetVector("_Wind"), Vector4(1, 0, 0.5f, 0));
  EXPECT_EQ(sky->GetTexture("_StarsTex"), "Textures/Stars");
  EXPECT_EQ(sky->GetTexture("_MainTex"), "Textures/Beam");
  EXPECT_EQ(sky->GetTextureOffset("_MainTex"), Vector2(0.25f, 0));
  EXPECT_EQ(sky->GetTextureScale("_MainTex"), Vector2(2, 1));
  EXPECT_EQ(sky->GetMatrix("sunMatrix").MultiplyPoint3x4({0, 0, 0}), platform::core::Vector3(5, 6, 7));
  EXPECT_TRUE(sky->IsKeywordEnabled("CLOUDS_OFF"));

  std::string error;
  EXPECT_EQ(engine().resources().LoadDataAsset("Materials/BadColor", error), nullptr);
  EXPECT_NE(error.find("BadColor.asset.json: colors._Color: malformed colour"), std::string::npos) << error;
}

TEST_F(MaterialTest, RendererCopyChangesOnlyThatRendererWhileSharedChangesReachAll) {
  auto* a = engine().Instantiate("Props/Lamp", {}, {})->GetComponent<MeshRenderer>();
  auto* b = engine().Instantiate("Props/Lamp", {}, {})->GetComponent<MeshRenderer>();
  ASSERT_TRUE(a && b);
  ASSERT_EQ(a->sharedMaterial(), b->sharedMaterial()) << "one loaded asset, shared";
  EXPECT_EQ(a->sharedMaterial()->name(), "Materials/Lamp");

  // The first call to material() makes the copy, so the shared pointers have to be compared before
  // this line.
  Material* own = a->material();
  own->SetColor(Color::red());
  EXPECT_EQ(a->material(), own) << "the copy is made once";
  EXPECT_EQ(own->name(), "Materials/Lamp (Instance)");
  EXPECT_EQ(b->sharedMaterial()->color(), Color::white());
  EXPECT_EQ(LoadMaterial(engine(), "Materials/Lamp")->color(), Color::white());

  // A lamp switching its bulb to the lit material (assigned, not copied).
  auto lit = LoadMaterial(engine(), "Materials/LampOn");
  b->SetSharedMaterial(lit);
  // Assigning keeps the very same pointer, which is why b still has no material of its own
  // afterwards.
  EXPECT_EQ(b->sharedMaterial(), lit);
  EXPECT_TRUE(b->sharedMaterial()->IsKeywordEnabled("_EMISSION"));
  EXPECT_FALSE(b->HasOwnMaterial());

  // A copy of a live object shares its source's copy until it asks for its own.
  auto* c = engine().Instantiate(a->gameObject(), {}, {})->GetComponent<MeshRenderer>();
  EXPECT_EQ(c->sharedMaterial()->color(), Color::red());
  // This call gives c its own copy before the write. Without that step the blue would land in the
  // red material it shares with a.
  c->material()->SetColor(Color::blue());
  EXPECT_EQ(a->material()->color(), Color::red());
}

}  // namespace

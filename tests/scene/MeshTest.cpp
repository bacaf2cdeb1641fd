/*
 * Checks mesh data from its four sources: built-in primitives, OBJ text, JSON text and meshes
 * filled in by hand for skinning. Geometry is judged by cross products, since the corner order of
 * a triangle decides which side is its front. The readers are also fed broken input, and their
 * messages are compared with the file, line or element they must name. The skinning test bakes one
 * mesh twice, before and after a bone turns, so its bind poses must be taken while the bone is
 * still at rest.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "SceneFixture.h"
#include "platform/engine/Engine.h"
#include "platform/scene/MeshFilter.h"
#include "platform/scene/MeshRenderer.h"
#include "platform/scene/SkinnedMeshRenderer.h"

using namespace platform::scene;
using platform::core::Vector3;

namespace {

class MeshTest : public SceneTest {};

// Every triangle's clockwise normal points away from the mesh centre (closed,
// convex shapes) and agrees with the vertex normals.
void ExpectOutwardFacing(const Mesh& m) {
  Vector3 centre = m.bounds().center;
  for (const auto& sub : m.subMeshes)
    for (size_t i = 0; i < sub.size(); i += 3) {
      Vector3 a = m.vertices[sub[i]], b = m.vertices[sub[i + 1]], c = m.vertices[sub[i + 2]];
      // With clockwise corners this product points towards the viewer. For a = (0,0,0), b =
      // (0,1,0), c = (1,0,0) it gives (0,0,-1), and seen from -z those corners do run clockwise.
      Vector3 n = Vector3::Cross(b - a, c - a);
      // Where two corners nearly coincide the product is almost zero and its direction is rounding
      // noise, so such a triangle says nothing about facing.
      if (n.sqrMagnitude() < 1e-12f) continue;  // pole slivers
      Vector3 mid = (a + b + c) / 3;
      // Comparing with the direction from the centre holds only for convex closed shapes. The
      // ASSERT leaves this helper alone, not the calling test.
      ASSERT_GT(Vector3::Dot(n, mid - centre), 0) << m.name << " triangle " << i / 3;
      ASSERT_GT(Vector3::Dot(n, m.normals[sub[i]]), 0) << m.name << " triangle " << i / 3;
    }
}

TEST_F(MeshTest, PrimitivesHaveTheUsualSizesAndFaceOutward) {
  struct Case {
    const char* name;
    Vector3 size;
    bool closed;
  };
  // Plane and Quad are marked open because their centre lies in their own surface: the dot product
  // with the outward direction would be 0 and fail. Their facing is checked separately after the
  // loop.
  const Case cases[] = {{"Cube", {1, 1, 1}, true},     {"Sphere", {1, 1, 1}, true},  {"Capsule", {1, 2, 1}, true},
                        {"Cylinder", {1, 2, 1}, true}, {"Plane", {10, 0, 10}, false}, {"Quad", {1, 1, 0}, false}};
  auto& library = engine().Service<MeshLibrary>();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string error;
    auto mesh = library.Get(c.name, error);
    ASSERT_TRUE(mesh) << error;
    EXPECT_EQ(mesh->Validate(), "");
    EXPECT_TRUE(platform::core::Approximately(mesh->bounds().size(), c.size, 1e-3f));
    // Compares pointers, not contents: a second request must hand out the same mesh.
    EXPECT_EQ(library.Get(c.name, error), mesh) << "made once per engine";
    if (c.closed) ExpectOutwardFacing(*mesh);
  }
  std::string error;
  auto plane = library.Get("Plane", error), quad = library.Get("Quad", error);
  const auto& p = plane->subMeshes[0];
  EXPECT_GT(Vector3::Cross(plane->vertices[p[1]] - plane->vertices[p[0]], plane->vertices[p[2]] - plane->vertices[p[0]]).y, 0)
      << "the plane faces up";
  const auto& q = quad->subMeshes[0];
  EXPECT_LT(Vector3::Cross(quad->vertices[q[1]] - quad->vertices[q[0]], quad->vertices[q[2]] - quad->vertices[q[0]]).z, 0)
      << "the quad faces -z";
}

TEST_F(MeshTest, ObjModelIsMirroredIntoOurSpaceWithSubMeshesPerMaterial) {
  auto* go = engine().Instantiate("Props/Wedge", {}, {});
  ASSERT_TRUE(go);
  const Mesh* m = go->GetComponent<MeshRenderer>()->mesh();
  ASSERT_TRUE(m);
  EXPECT_EQ(m->Validate(), "");
  ASSERT_EQ(m->subMeshCount(), 2);
  EXPECT_EQ(m->subMeshes[0].size(), 3u);
  EXPECT_EQ(m->subMeshes[1].size(), 6u) << "the quad becomes two triangles";
  EXPECT_EQ(m->vertices[m->subMeshes[0][0]], Vector3(0, 0, 0));
  EXPECT_FLOAT_EQ(m->bounds().min().x, -1) << "x is mirrored";
  // The file's front (+z, counter-clockwise) stays the front: clockwise seen from +z after the mirror.
  const auto& t = m->subMeshes[0];
  // Negating x alone would turn a face round: (1,0,0) x (0,1,0) has z = 1, but (-1,0,0) x (0,1,0)
  // has z = -1. A positive z here therefore needs the corner order reversed along with the mirror.
  Vector3 n = Vector3::Cross(m->vertices[t[1]] - m->vertices[t[0]], m->vertices[t[2]] - m->vertices[t[0]]);
  EXPECT_GT(n.z, 0);
  EXPECT_GT(m->normals[t[0]].z, 0);
  EXPECT_EQ(m->uv.size(), m->vertices.size());
}

TEST_F(MeshTest, MalformedModelIsALoadErrorOfTheTemplateNamingTheFileAndLine) {
  std::string error;
  EXPECT_EQ(engine().resources().LoadTemplate("Props/BrokenModel", error), nullptr);
  EXPECT_NE(error.find("BrokenModel.template.json"), std::string::npos) << error;
  EXPECT_NE(error.find("MeshFilter.mesh"), std::string::npos) << error;
  EXPECT_NE(error.find("Models/Broken.obj: line 5: vertex index 9 is out of range (3 defined)"), std::string::npos)
      << error;

  ASSERT_FALSE(engine().resources().AddTemplate("NoMesh", R"({"components": [{"type": "MeshFilter", "mesh": "Teapot"}]})",
                                                error));
  EXPECT_NE(error.find("no mesh named \"Teapot\""), std::string::npos) << error;

  Mesh out;
  // The string still holds the previous message, and the whole text is compared next, so a reader
  // must replace the error and not append to it.
  EXPECT_FALSE(ReadObjMesh("v 1 2\n", "inline.obj", out, error));
  EXPECT_EQ(error, "inline.obj: line 1: a vertex needs three numbers");
  EXPECT_FALSE(ReadObjMesh("v 0 0 0\nv 1 0 0\nv 0 1 0\nf 1/x 2 3\n", "inline.obj", out, error));
  EXPECT_EQ(error, "inline.obj: line 4: malformed face corner \"1/x\"");
}

TEST_F(MeshTest, JsonMeshCarriesBoneWeightsAndBindPosesAndNamesWhatIsWrong) {
  Mesh mesh;
  std::string error;
  ASSERT_TRUE(ReadJsonMesh(R"({"vertices": [[0, 0, 0], [0, 1, 0], [1, 0, 0]],
                                "boneWeights": [[0, 1], [1, 0.25, 0, 0.75], [1, 1]],
                                "bindposes": [[1,0,0,0, 0,1,0,0, 0,0,1,0, 0,0,0,1], [1,0,0,0, 0,1,0,0, 0,0,1,0, 0,-1,0,1]],
                                "subMeshes": [[0, 1, 2]]})",
                           "inline.json", mesh, error))
      << error;
  ASSERT_EQ(mesh.boneWeights.size(), 3u);
  // Each entry lists bone and weight in pairs: [1, 0.25, 0, 0.75] puts bone 1 at 0.25 in slot 0
  // and bone 0 at 0.75 in slot 1. Slots without a pair weigh 0.
  EXPECT_EQ(mesh.boneWeights[1].boneIndex[0], 1);
  EXPECT_FLOAT_EQ(mesh.boneWeights[1].weight[1], 0.75f);
  EXPECT_FLOAT_EQ(mesh.boneWeights[1].weight[2], 0);
  // The sixteen numbers fill m four at a time by the first index, so the -1 at position 13 lands
  // in m[3][1], the y translation.
  EXPECT_FLOAT_EQ(mesh.bindposes[1].m[3][1], -1);
  ASSERT_EQ(mesh.normals.size(), 3u);  // computed when the file has none
  // Only the axis is checked, the sign is left open by the abs.
  EXPECT_NEAR(std::abs(mesh.normals[0].z), 1, 1e-5);

  struct Case {
    const char* text;
    const char* error;
  };
  const Case cases[] = {
      {"[1, 2]", "inline.json: expected an object"},
      {R"({"vertices": [[0, 0]]})", "inline.json: vertices[0]: expected 3 numbers"},
      {R"({"vertices": [[0, 0, 0]], "boneWeights": [[0, 1, 2]]})",
       "inline.json: boneWeights[0]: expected bone and weight pairs"},
      {R"({"vertices": [[0, 0, 0]], "boneWeights": [[3, 1]], "bindposes": []})",
       "inline.json: vertex 0 is weighted to bone 3 of 0"},
      {R"({"vertices": [[0, 0, 0]], "subMeshes": [[0, 0, -1]]})", "inline.json: subMeshes[0]: expected vertex indices"},
      {R"({"vertices": [[0, 0, 0]], "subMeshes": [[0, 0, 4]]})",
       "inline.json: sub-mesh 0 index 2 is 4, beyond the 1 vertices"},
  };
  for (const Case& c : cases) {
    EXPECT_FALSE(ReadJsonMesh(c.text, "inline.json", mesh, error)) << c.text;
    EXPECT_EQ(error, c.error) << c.text;
  }
}

}  // namespace

namespace {

TEST_F(MeshTest, SkinnedMeshFollowsItsBones) {
  auto& body = engine().CreateGameObject("Body");
  auto& bone = Child(body, "Forearm").transform();
  bone.SetLocalPosition({0, 1, 0});
  Mesh mesh;
  mesh.name = "Stick";
  mesh.vertices = {{0, 0, 0}, {0, 2, 0}};
  mesh.normals = {{1, 0, 0}, {1, 0, 0}};
  mesh.subMeshes = {{}};
  BoneWeight rootOnly, forearm;
  rootOnly.boneIndex[0] = 0;
  forearm.boneIndex[0] = 1;
  mesh.boneWeights = {rootOnly, forearm};
  // The bind pose takes a vertex into the bone's local space, so it has to be read before the bone
  // is rotated below.
  mesh.bindposes = {platform::core::Matrix4x4::identity(), bone.worldToLocalMatrix()};
  ASSERT_EQ(mesh.Validate(), "");

  auto& skin = body.AddComponent<SkinnedMeshRenderer>();
  skin.SetSharedMesh(std::make_shared<const Mesh>(mesh));
  skin.bones = {platform::engine::Ref<platform::engine::Transform>(&body.transform()),
                platform::engine::Ref<platform::engine::Transform>(&bone)};
  Mesh baked;
  skin.BakeMesh(baked);
  EXPECT_TRUE(platform::core::Approximately(baked.vertices[1], {0, 2, 0})) << "in the bind pose nothing moves";

  bone.SetLocalRotation(platform::core::Quaternion::Euler(0, 0, 90));  // the forearm swings about its joint
  skin.BakeMesh(baked);
  EXPECT_TRUE(platform::core::Approximately(baked.vertices[0], {0, 0, 0}));
  // The vertex (0,2,0) is (0,1,0) in the bone's space; a quarter turn about z makes that (-1,0,0),
  // and the bone's position (0,1,0) brings it to (-1,1,0). The normal only turns, from (1,0,0) to
  // (0,1,0).
  EXPECT_TRUE(platform::core::Approximately(baked.vertices[1], {-1, 1, 0})) << baked.vertices[1].ToString();
  EXPECT_TRUE(platform::core::Approximately(baked.normals[1], {0, 1, 0}));

  // The renderer was given a copy of this mesh, so the edit affects only the Validate call. The 2
  // in the message is the number of bind poses.
  mesh.boneWeights[1].boneIndex[0] = 5;
  EXPECT_NE(mesh.Validate().find("vertex 1 is weighted to bone 5 of 2"), std::string::npos);
}

}  // namespace

// GLSL sources of the renderer, written once for "#version 330 core" and
// "#version 300 es" (Program::Build adds the version line and precisions).
// Private to platform/render.
//
// Contents: lit meshes (colour, depth and flat-colour variants, static or
// skinned) | procedural sky | sprites (lines, particles) | full-screen passes
// (copy, bloom, outline) | interface
#pragma once

namespace platform::render::shaders {

// Attribute locations shared by the mesh VAOs and the lit shaders.
enum Attribute : unsigned {
  kPosition = 0, kNormal = 1, kUv = 2, kColor = 3, kBoneIndex = 4, kBoneWeight = 5,
  kModel0 = 6,  // 6..9: the model matrix's columns
  kInstanceColor = 10, kInstanceEmission = 11, kInstanceTexST = 12, kInstanceParams = 13,
};

// Fog (uniforms uCameraPosition, uFogMode, uFogParams, uFogColor and
// ApplyFog(colour, world position)): put before the fragment shaders that use it.
extern const char* const kFog;

// Defines: SKINNED (bone matrices from uBones), DEPTH_ONLY (shadow maps),
// FLAT (one colour, uFlatColor: outline masks).
extern const char* const kLitVertex;
extern const char* const kLitFragment;

// Keyword defines: STARS_OFF, SUN_OFF, MOON_OFF, CLOUDS_OFF. The uniforms carry
// the sky material's property names.
extern const char* const kSkyVertex;
extern const char* const kSkyFragment;

extern const char* const kSpriteVertex;
extern const char* const kSpriteFragment;

extern const char* const kFullscreenVertex;
extern const char* const kCopyFragment;
extern const char* const kBrightFragment;
extern const char* const kBlurFragment;
extern const char* const kBloomCompositeFragment;
extern const char* const kOutlineFragment;

extern const char* const kUiVertex;
extern const char* const kUiFragment;

}  // namespace platform::render::shaders

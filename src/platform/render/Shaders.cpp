/*
 * Supplies the GLSL for drawing as text that is compiled at run time, in vertex stages that pass
 * named outputs to the fragment stages after them. Meshes go through the lit pair, the sky is
 * computed per pixel from a view direction, sprites arrive already in world space, and the
 * full-screen passes turn textures into the next image. Stages, uniforms and attributes meet by
 * name or location, so a rename must be repeated in the matching stage and in the C++ that sets
 * it. kFog has to stand before kLitFragment and kSpriteFragment, because both call ApplyFog.
 */
#include "platform/render/Shaders.h"

namespace platform::render::shaders {

// ---------------------------------------------------------------------------
// Fog, shared by lit meshes and sprites.
// ---------------------------------------------------------------------------
const char* const kFog = R"GLSL(
uniform vec3 uCameraPosition;
uniform int uFogMode;           // 0 off, 1 linear, 2 exponential, 3 exponential squared
uniform vec3 uFogParams;        // density, start, end
uniform vec3 uFogColor;

vec3 ApplyFog(vec3 color, vec3 world) {
  if (uFogMode == 0) return color;
  float d = length(uCameraPosition - world);
  float visible;
  if (uFogMode == 1) visible = clamp((uFogParams.z - d) / max(uFogParams.z - uFogParams.y, 1e-4), 0.0, 1.0);
  else if (uFogMode == 2) visible = exp(-uFogParams.x * d);
  else visible = exp(-(uFogParams.x * d) * (uFogParams.x * d));
  return mix(uFogColor, color, visible);
}
)GLSL";

// ---------------------------------------------------------------------------
// Lit meshes. Per instance: model matrix, colour, emission, texture scale and
// offset, and (layer, first bone, receives shadows, glossiness).
// ---------------------------------------------------------------------------
const char* const kLitVertex = R"GLSL(
layout(location = 0) in vec3 aPosition;
layout(location = 1) in vec3 aNormal;
layout(location = 2) in vec2 aUv;
layout(location = 3) in vec4 aColor;
layout(location = 4) in vec4 aBoneIndex;
layout(location = 5) in vec4 aBoneWeight;
layout(location = 6) in vec4 iModel0;
layout(location = 7) in vec4 iModel1;
layout(location = 8) in vec4 iModel2;
layout(location = 9) in vec4 iModel3;
layout(location = 10) in vec4 iColor;
layout(location = 11) in vec4 iEmission;
layout(location = 12) in vec4 iTexST;
layout(location = 13) in vec4 iParams;

uniform mat4 uViewProj;
uniform mat4 uShadowMatrix;
uniform float uShadowNormalOffset;

#ifdef SKINNED
uniform sampler2D uBones;
mat4 Bone(int index) {
  ivec2 at = ivec2((index % 256) * 4, index / 256);
  return mat4(texelFetch(uBones, at, 0), texelFetch(uBones, at + ivec2(1, 0), 0),
              texelFetch(uBones, at + ivec2(2, 0), 0), texelFetch(uBones, at + ivec2(3, 0), 0));
}
#endif

#if !defined(DEPTH_ONLY) && !defined(FLAT)
out vec3 vWorld;
out vec3 vNormal;
out vec2 vUv;
out vec4 vColor;
out vec4 vShadow;
flat out vec4 vEmission;
flat out vec4 vParams;
#endif

void main() {
#ifdef SKINNED
  int first = int(iParams.y + 0.5);
  mat4 model = Bone(first + int(aBoneIndex.x + 0.5)) * aBoneWeight.x
             + Bone(first + int(aBoneIndex.y + 0.5)) * aBoneWeight.y
             + Bone(first + int(aBoneIndex.z + 0.5)) * aBoneWeight.z
             + Bone(first + int(aBoneIndex.w + 0.5)) * aBoneWeight.w;
#else
  mat4 model = mat4(iModel0, iModel1, iModel2, iModel3);
#endif
  vec4 world = model * vec4(aPosition, 1.0);
  gl_Position = uViewProj * world;
#if !defined(DEPTH_ONLY) && !defined(FLAT)
  // The inverse transpose of a rotation and scale is the matrix divided by
  // the squared scale of each axis.
  vec3 scale2 = vec3(dot(model[0].xyz, model[0].xyz), dot(model[1].xyz, model[1].xyz),
                     dot(model[2].xyz, model[2].xyz));
  vNormal = mat3(model) * (aNormal / max(scale2, vec3(1e-10)));
  vWorld = world.xyz;
  vUv = aUv * iTexST.xy + iTexST.zw;
  vColor = aColor * iColor;
  vEmission = iEmission;
  vParams = iParams;
  vec3 n = length(vNormal) > 0.0 ? normalize(vNormal) : vec3(0.0);
  vShadow = uShadowMatrix * vec4(world.xyz + n * uShadowNormalOffset, 1.0);
#endif
}
)GLSL";

// The defines must match those of the vertex stage: DEPTH_ONLY and FLAT declare no inputs because
// kLitVertex then writes none. Otherwise the sun and up to eight lights add diffuse and specular
// terms, each masked by the instance's layer bit. The specular exponent runs from 2 at gloss 0 to
// 2048 at gloss 1, and gloss also scales the highlight, so gloss 0 shows none. Attenuation follows
// distance over range: 2 at the light, about 0.155 halfway, 0 at the range. Shadows fade over the
// last tenth of uShadowFar, so they end without a hard edge.
const char* const kLitFragment = R"GLSL(
#if defined(DEPTH_ONLY)
void main() {}
#elif defined(FLAT)
uniform vec4 uFlatColor;
layout(location = 0) out vec4 fragColor;
void main() { fragColor = uFlatColor; }
#else
in vec3 vWorld;
in vec3 vNormal;
in vec2 vUv;
in vec4 vColor;
in vec4 vShadow;
flat in vec4 vEmission;
flat in vec4 vParams;
layout(location = 0) out vec4 fragColor;

uniform sampler2D uMainTex;
uniform sampler2DShadow uShadowMap;
uniform int uShadowMode;        // 0 none, 1 hard, 2 soft
uniform float uShadowStrength;
uniform float uShadowTexel;
uniform float uShadowFar;       // m from the camera where shadows end
uniform vec3 uSunDirection;     // towards the sun
uniform vec3 uSunColor;
uniform int uSunMask;
uniform vec3 uAmbient;
uniform int uLightCount;
uniform vec4 uLightPosition[8];   // xyz, w: 0 directional, 1 point, 2 spot
uniform vec4 uLightDirection[8];  // direction the light shines, w: cosine of the spot's half angle
uniform vec4 uLightColor[8];      // rgb, w: range
uniform int uLightMask[8];
uniform int uUnlit;

bool LitBy(int mask) {
  int layer = int(vParams.x + 0.5);
  return ((mask >> layer) & 1) != 0;
}

float SunShadow() {
  if (uShadowMode == 0 || vParams.z < 0.5) return 1.0;
  vec3 p = vShadow.xyz / vShadow.w * 0.5 + 0.5;
  if (p.x <= 0.0 || p.x >= 1.0 || p.y <= 0.0 || p.y >= 1.0 || p.z >= 1.0) return 1.0;
  float lit = 0.0;
  if (uShadowMode == 1) {
    lit = texture(uShadowMap, p);
  } else {
    // Four bilinear comparisons half a texel apart: a 3 x 3 texel filter.
    lit = texture(uShadowMap, p + vec3(-0.5, -0.5, 0.0) * uShadowTexel) +
          texture(uShadowMap, p + vec3(0.5, -0.5, 0.0) * uShadowTexel) +
          texture(uShadowMap, p + vec3(-0.5, 0.5, 0.0) * uShadowTexel) +
          texture(uShadowMap, p + vec3(0.5, 0.5, 0.0) * uShadowTexel);
    lit *= 0.25;
  }
  float fade = clamp((uShadowFar - length(uCameraPosition - vWorld)) / (0.1 * uShadowFar), 0.0, 1.0);
  return mix(1.0, lit, uShadowStrength * fade);
}

void main() {
  vec4 albedo = texture(uMainTex, vUv) * vColor;
  vec3 color = albedo.rgb;
  if (uUnlit == 0) {
    vec3 n = normalize(vNormal);
    if (!gl_FrontFacing) n = -n;
    vec3 toEye = normalize(uCameraPosition - vWorld);
    float gloss = vParams.w;
    float power = exp2(gloss * 10.0 + 1.0);
    vec3 diffuse = uAmbient;
    vec3 specular = vec3(0.0);
    if (LitBy(uSunMask)) {
      float ndl = max(dot(n, uSunDirection), 0.0);
      if (ndl > 0.0) {
        float shadow = SunShadow();
        diffuse += uSunColor * ndl * shadow;
        vec3 h = normalize(uSunDirection + toEye);
        specular += uSunColor * pow(max(dot(n, h), 0.0), power) * gloss * 0.5 * shadow;
      }
    }
    for (int i = 0; i < uLightCount; ++i) {
      if (!LitBy(uLightMask[i])) continue;
      vec3 l;
      float attenuation = 1.0;
      if (uLightPosition[i].w < 0.5) {
        l = -uLightDirection[i].xyz;
      } else {
        vec3 offset = uLightPosition[i].xyz - vWorld;
        float distance = length(offset);
        l = offset / max(distance, 1e-4);
        float t = clamp(distance / max(uLightColor[i].w, 1e-4), 0.0, 1.0);
        attenuation = (1.0 - t * t) * (1.0 - t * t) / (1.0 + 25.0 * t * t) * 2.0;
        if (uLightPosition[i].w > 1.5) {
          float cosine = dot(-l, uLightDirection[i].xyz);
          float edge = uLightDirection[i].w;
          attenuation *= clamp((cosine - edge) / max(1.0 - edge, 1e-4) * 4.0, 0.0, 1.0);
        }
      }
      float ndl = max(dot(n, l), 0.0);
      diffuse += uLightColor[i].rgb * ndl * attenuation;
      vec3 h = normalize(l + toEye);
      specular += uLightColor[i].rgb * pow(max(dot(n, h), 0.0), power) * gloss * 0.5 * attenuation * step(0.0, ndl);
    }
    color = albedo.rgb * diffuse + specular;
  }
  color += vEmission.rgb;
  fragColor = vec4(ApplyFog(color, vWorld), albedo.a);
}
#endif
)GLSL";

// ---------------------------------------------------------------------------
// Procedural sky: three colour bands with exponents, stars with twinkling and
// extinction, sun and moon discs placed by their lights' world-to-local
// matrices, clouds with height and rotation, exposure.
// ---------------------------------------------------------------------------
const char* const kSkyVertex = R"GLSL(
uniform mat4 uInverseViewProj;  // of the camera's rotation only
out vec3 vDirection;
void main() {
  vec2 p = vec2(float((gl_VertexID << 1) & 2), float(gl_VertexID & 2)) * 2.0 - 1.0;
  vec4 far = uInverseViewProj * vec4(p, 1.0, 1.0);
  vDirection = far.xyz / far.w;
  gl_Position = vec4(p, 1.0, 1.0);
}
)GLSL";

// The order of the layers matters: stars, moon and sun are added to the colour bands, then clouds
// are mixed over them and so can cover them, and exposure scales the sum. With a top exponent of
// 0.5, a direction with d.y 0.25 takes half top and half middle colour. The floor of 1e-3 on the
// exponents avoids pow(0, 0), which GLSL leaves undefined. Without a texture, a star appears in
// the cells of a grid on the direction whose hash exceeds 0.97, about 3 in 100. Tints are doubled,
// so 0.5 is neutral. Each *_OFF define removes the layer's uniforms along with its code.
const char* const kSkyFragment = R"GLSL(
in vec3 vDirection;
layout(location = 0) out vec4 fragColor;

uniform vec4 _TopColor;
uniform vec4 _MiddleColor;
uniform vec4 _BottomColor;
uniform float _TopExponent;
uniform float _BottomExponent;
uniform float _Exposure;
uniform float uTime;

const float PI = 3.14159265;

vec2 LatLong(vec3 d) {
  return vec2(atan(d.x, d.z) / (2.0 * PI) + 0.5, asin(clamp(d.y, -1.0, 1.0)) / PI + 0.5);
}
float Hash3(vec3 p) {
  p = fract(p * 0.3183099 + vec3(0.71, 0.113, 0.419));
  p *= 17.0;
  return fract(p.x * p.y * p.z * (p.x + p.y + p.z));
}
float Hash2(vec2 p) {
  vec3 q = fract(vec3(p.xyx) * 0.1031);
  q += dot(q, q.yzx + 33.33);
  return fract((q.x + q.y) * q.z);
}
float Noise(vec2 p) {
  vec2 i = floor(p);
  vec2 f = fract(p);
  f = f * f * (3.0 - 2.0 * f);
  return mix(mix(Hash2(i), Hash2(i + vec2(1.0, 0.0)), f.x), mix(Hash2(i + vec2(0.0, 1.0)), Hash2(i + vec2(1.0, 1.0)), f.x), f.y);
}
float Fbm(vec2 p) {
  float v = 0.0;
  float a = 0.5;
  for (int i = 0; i < 4; ++i) {
    v += a * Noise(p);
    p = p * 2.03 + vec2(17.0, 31.0);
    a *= 0.5;
  }
  return v;
}

// A disc in the direction its light comes from (the light's -z), with a halo.
// A grey tint (0.5) shows the disc at full strength.
vec3 Disc(vec3 d, mat4 worldToLight, sampler2D tex, int hasTex, vec4 tint, float size, float halo) {
  vec3 l = mat3(worldToLight) * d;
  float len = length(l);
  if (len <= 0.0) return vec3(0.0);
  l /= len;
  float facing = -l.z;
  if (facing <= 0.0) return vec3(0.0);
  float radius = max(0.04 * size, 1e-4);
  vec2 p = l.xy / facing / radius;
  float r = length(p);
  vec3 disc = vec3(0.0);
  if (hasTex == 1) {
    if (r < 1.0) {
      vec4 t = texture(tex, p * 0.5 + 0.5);
      disc = t.rgb * t.a;
    }
  } else {
    disc = vec3(1.0 - smoothstep(0.85, 1.0, r));
  }
  float angle = acos(clamp(facing, -1.0, 1.0));
  float glow = halo > 0.0 ? exp(-angle / (0.08 * halo)) * 0.6 : 0.0;
  return tint.rgb * 2.0 * (disc + glow);
}

#ifndef STARS_OFF
uniform sampler2D _StarsTex;
uniform int uHasStarsTex;
uniform vec4 _StarsTint;
uniform float _StarsExtinction;
uniform float _StarsTwinklingSpeed;
#endif
#ifndef SUN_OFF
uniform sampler2D _SunTex;
uniform int uHasSunTex;
uniform mat4 sunMatrix;
uniform vec4 _SunTint;
uniform float _SunSize;
uniform float _SunHalo;
#endif
#ifndef MOON_OFF
uniform sampler2D _MoonTex;
uniform int uHasMoonTex;
uniform mat4 moonMatrix;
uniform vec4 _MoonTint;
uniform float _MoonSize;
uniform float _MoonHalo;
#endif
#ifndef CLOUDS_OFF
uniform sampler2D _CloudsTex;
uniform int uHasCloudsTex;
uniform vec4 _CloudsTint;
uniform float _CloudsHeight;
uniform float _CloudsRotation;
#endif

void main() {
  vec3 d = normalize(vDirection);
  float top = pow(max(d.y, 0.0), max(_TopExponent, 1e-3));
  float bottom = pow(max(-d.y, 0.0), max(_BottomExponent, 1e-3));
  float middle = max(1.0 - top - bottom, 0.0);
  vec3 color = _TopColor.rgb * top + _MiddleColor.rgb * middle + _BottomColor.rgb * bottom;

#ifndef STARS_OFF
  {
    // Starlight crosses more air near the horizon.
    float extinction = d.y > 0.0 ? exp(-max(_StarsExtinction, 0.0) * (1.0 - d.y)) : 0.0;
    vec3 p = d * 180.0;
    vec3 cell = floor(p);
    float h = Hash3(cell);
    float twinkle = 0.6 + 0.4 * sin(uTime * _StarsTwinklingSpeed * (0.5 + Hash3(cell + 9.1)) + h * 40.0);
    vec3 stars;
    if (uHasStarsTex == 1) {
      stars = texture(_StarsTex, LatLong(d)).rgb;
    } else {
      float star = 0.0;
      if (h > 0.97) {
        vec3 centre = cell + 0.5 + (vec3(Hash3(cell + 1.3), Hash3(cell + 2.7), Hash3(cell + 5.1)) - 0.5) * 0.5;
        star = (1.0 - smoothstep(0.0, 0.45, length(p - centre))) * (0.3 + (h - 0.97) / 0.03);
      }
      stars = vec3(star);
    }
    color += stars * twinkle * _StarsTint.rgb * 2.0 * extinction;
  }
#endif
#ifndef MOON_OFF
  color += Disc(d, moonMatrix, _MoonTex, uHasMoonTex, _MoonTint, _MoonSize, _MoonHalo);
#endif
#ifndef SUN_OFF
  color += Disc(d, sunMatrix, _SunTex, uHasSunTex, _SunTint, _SunSize, _SunHalo);
#endif
#ifndef CLOUDS_OFF
  {
    float angle = radians(_CloudsRotation);
    vec3 r = vec3(cos(angle) * d.x - sin(angle) * d.z, d.y, sin(angle) * d.x + cos(angle) * d.z);
    // The height raises (positive) or lowers the clouds' lower edge, in sky heights.
    float y = r.y - _CloudsHeight;
    vec4 cloud = vec4(0.0);
    if (uHasCloudsTex == 1) {
      cloud = texture(_CloudsTex, LatLong(normalize(vec3(r.x, y, r.z))));
    } else if (y > 0.0) {
      vec2 uv = r.xz / (y + 0.15) * 1.2;
      float density = smoothstep(0.5, 0.8, Fbm(uv + vec2(3.1, 7.7))) * smoothstep(0.0, 0.15, y);
      cloud = vec4(vec3(1.0), density);
    }
    color = mix(color, cloud.rgb * _CloudsTint.rgb * 2.0, clamp(cloud.a * _CloudsTint.a, 0.0, 1.0));
  }
#endif
  fragColor = vec4(color * _Exposure, 1.0);
}
)GLSL";

// ---------------------------------------------------------------------------
// Sprites: line strips and particle quads, built on the CPU in world space.
// ---------------------------------------------------------------------------
const char* const kSpriteVertex = R"GLSL(
layout(location = 0) in vec3 aPosition;
layout(location = 1) in vec2 aUv;
layout(location = 2) in vec4 aColor;
uniform mat4 uViewProj;
out vec2 vUv;
out vec4 vColor;
out vec3 vWorld;
void main() {
  vUv = aUv;
  vColor = aColor;
  vWorld = aPosition;
  gl_Position = uViewProj * vec4(aPosition, 1.0);
}
)GLSL";

// Sprites take no light or shadow: the texture is multiplied by the vertex colour and then fogged.
// The vertex stage passes aPosition through as vWorld, since the CPU has already placed the
// vertices, and ApplyFog measures its distance to the camera from that. Fog changes the colour but
// leaves alpha alone, so a distant sprite keeps its coverage while its colour moves to the fog's.
// In mode 2 with density 0.02, a sprite 50 m away keeps exp(-1), about 37 percent, of its own
// colour.
const char* const kSpriteFragment = R"GLSL(
in vec2 vUv;
in vec4 vColor;
in vec3 vWorld;
layout(location = 0) out vec4 fragColor;
uniform sampler2D uMainTex;
void main() {
  vec4 c = texture(uMainTex, vUv) * vColor;
  fragColor = vec4(ApplyFog(c.rgb, vWorld), c.a);
}
)GLSL";

// ---------------------------------------------------------------------------
// Full-screen passes
// ---------------------------------------------------------------------------
const char* const kFullscreenVertex = R"GLSL(
out vec2 vUv;
void main() {
  vec2 p = vec2(float((gl_VertexID << 1) & 2), float(gl_VertexID & 2));
  vUv = p;
  gl_Position = vec4(p * 2.0 - 1.0, 0.0, 1.0);
}
)GLSL";

// Writes alpha 1 whatever the source holds, so alpha left behind by blended draws doesn't reach
// the target. Like the passes below that read vUv, it fits kFullscreenVertex, which makes its
// corners from gl_VertexID and needs no vertex attributes. Vertices 0, 1 and 2 get the coordinates
// (0, 0), (2, 0) and (0, 2), which become (-1, -1), (3, -1) and (-1, 3) in clip space: one
// triangle larger than the viewport, on whose visible part vUv runs from 0 to 1.
const char* const kCopyFragment = R"GLSL(
in vec2 vUv;
layout(location = 0) out vec4 fragColor;
uniform sampler2D uSource;
void main() { fragColor = vec4(texture(uSource, vUv).rgb, 1.0); }
)GLSL";

// Keeps what is brighter than uThreshold, with a quadratic ramp of uKnee to either side so that
// pixels don't pop in and out of the bloom. Brightness is the largest channel, and the whole
// colour is scaled by one factor, which keeps its hue. With threshold 0.9 and knee 0.1, brightness
// 0.8 gives 0, 0.9 gives 0.025, and at 1.0 the ramp reaches 0.1, exactly where the straight line
// brightness - uThreshold takes over. The small constants prevent a division by zero for a knee of
// 0 and for black pixels.
const char* const kBrightFragment = R"GLSL(
in vec2 vUv;
layout(location = 0) out vec4 fragColor;
uniform sampler2D uSource;
uniform float uThreshold;
uniform float uKnee;
void main() {
  vec3 c = texture(uSource, vUv).rgb;
  float brightness = max(c.r, max(c.g, c.b));
  float soft = clamp(brightness - uThreshold + uKnee, 0.0, 2.0 * uKnee);
  soft = soft * soft / (4.0 * uKnee + 1e-5);
  float contribution = max(soft, brightness - uThreshold) / max(brightness, 1e-5);
  fragColor = vec4(c * contribution, 1.0);
}
)GLSL";

// Blurs along one direction, so a round blur takes two passes, the second reading the first's
// result with uStep turned by 90 degrees. The five fetches stand for nine taps: an offset of
// 1.3846 falls between texels 1 and 2, and linear filtering blends them about 0.615 to 0.385. This
// holds only if the source is filtered linearly and uStep is one texel in texture coordinates,
// such as 1/512 for a width of 512. The weights, 0.227 + 2 x 0.316 + 2 x 0.070, add up to 1, so a
// flat area keeps its brightness; change them together.
const char* const kBlurFragment = R"GLSL(
in vec2 vUv;
layout(location = 0) out vec4 fragColor;
uniform sampler2D uSource;
uniform vec2 uStep;  // texels between taps, along the blur direction
void main() {
  vec3 sum = texture(uSource, vUv).rgb * 0.2270270;
  sum += texture(uSource, vUv + uStep * 1.3846154).rgb * 0.3162162;
  sum += texture(uSource, vUv - uStep * 1.3846154).rgb * 0.3162162;
  sum += texture(uSource, vUv + uStep * 3.2307692).rgb * 0.0702703;
  sum += texture(uSource, vUv - uStep * 3.2307692).rgb * 0.0702703;
  fragColor = vec4(sum, 1.0);
}
)GLSL";

// Adds the blurred highlights to the scene instead of blending them, so bloom can brighten a pixel
// but not darken it, and an intensity of 0 leaves colours up to 1 as they were. Both textures are
// read at the same vUv, which lets the bloom texture have a lower resolution than the scene.
// Channels are clamped one by one: 0.9 plus a bloom of 0.3 at intensity 0.8 makes 1.14 and is
// stored as 1, while a weaker channel may still rise, so strong bloom drifts towards white.
const char* const kBloomCompositeFragment = R"GLSL(
in vec2 vUv;
layout(location = 0) out vec4 fragColor;
uniform sampler2D uSource;
uniform sampler2D uBloom;
uniform float uIntensity;
void main() {
  vec3 c = texture(uSource, vUv).rgb + texture(uBloom, vUv).rgb * uIntensity;
  fragColor = vec4(min(c, vec3(1.0)), 1.0);
}
)GLSL";

// The mask holds the outlined renderers' silhouettes, one channel per line
// colour. A pixel near a silhouette but outside it is line; inside is fill.
const char* const kOutlineFragment = R"GLSL(
in vec2 vUv;
layout(location = 0) out vec4 fragColor;
uniform sampler2D uMask;
uniform vec2 uTexel;
uniform float uThickness;
uniform vec4 uLineColor0;
uniform vec4 uLineColor1;
uniform vec4 uLineColor2;
uniform float uIntensity;
uniform float uFill;
void main() {
  vec3 centre = texture(uMask, vUv).rgb;
  vec3 near = vec3(0.0);
  for (int i = 0; i < 8; ++i) {
    float a = float(i) * 0.7853982;
    near = max(near, texture(uMask, vUv + vec2(cos(a), sin(a)) * uTexel * uThickness).rgb);
    near = max(near, texture(uMask, vUv + vec2(cos(a), sin(a)) * uTexel * uThickness * 0.5).rgb);
  }
  vec3 edge = near * (vec3(1.0) - centre);
  vec4 line = uLineColor0 * edge.r + uLineColor1 * edge.g + uLineColor2 * edge.b;
  float lineAlpha = clamp(max(edge.r * uLineColor0.a, max(edge.g * uLineColor1.a, edge.b * uLineColor2.a)) *
                          (0.5 + uIntensity), 0.0, 1.0);
  vec4 fill = uLineColor0 * centre.r + uLineColor1 * centre.g + uLineColor2 * centre.b;
  float fillAlpha = max(centre.r, max(centre.g, centre.b)) * uFill;
  if (lineAlpha > 0.0) fragColor = vec4(line.rgb / max(edge.r + edge.g + edge.b, 1e-4), lineAlpha);
  else fragColor = vec4(fill.rgb / max(centre.r + centre.g + centre.b, 1e-4), fillAlpha);
}
)GLSL";

// ---------------------------------------------------------------------------
// Interface: screen-pixel quads; mode 0 samples a picture, mode 1 the glyph atlas.
// ---------------------------------------------------------------------------
const char* const kUiVertex = R"GLSL(
layout(location = 0) in vec2 aPosition;
layout(location = 1) in vec2 aUv;
layout(location = 2) in vec4 aColor;
layout(location = 3) in float aMode;
uniform vec2 uScreen;
out vec2 vUv;
out vec4 vColor;
flat out float vMode;
void main() {
  vUv = aUv;
  vColor = aColor;
  vMode = aMode;
  gl_Position = vec4(aPosition / uScreen * 2.0 - 1.0, 0.0, 1.0);
}
)GLSL";

// The mode travels with the vertices, so pictures and text can share a draw call and keep their
// order on screen. It is a flat float: the corners of a quad should carry the same mode, and the
// comparison with 0.5 avoids testing a float for equality. For glyphs the atlas gives coverage in
// its red channel and the colour comes from the vertex alone; pictures multiply all four channels.
// The vertex stage maps 0..uScreen to -1..1 without a flip, so y grows upwards: on a 1280 x 720
// screen (640, 0) is the middle of the bottom edge.
const char* const kUiFragment = R"GLSL(
in vec2 vUv;
in vec4 vColor;
flat in float vMode;
layout(location = 0) out vec4 fragColor;
uniform sampler2D uImage;
uniform sampler2D uGlyphs;
void main() {
  if (vMode < 0.5) fragColor = texture(uImage, vUv) * vColor;
  else fragColor = vec4(vColor.rgb, vColor.a * texture(uGlyphs, vUv).r);
}
)GLSL";

}  // namespace platform::render::shaders

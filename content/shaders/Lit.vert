// Lit surfaces: the sun's light is worked out per vertex (exact for the flat-shaded faces the
// game's art is made of), so the fragment shader only colours and fogs.
layout(location = 0) in vec3 aPosition;
layout(location = 1) in vec3 aNormal;
layout(location = 2) in vec4 aColor;
layout(location = 3) in vec2 aUV;

uniform mat4 uModel;
uniform mat4 uViewProj;
uniform mat4 uNormalMatrix;
uniform vec2 uTextureScale;
uniform vec4 uColor;
uniform vec3 uSunDirection; // the way the light travels
uniform vec3 uSunColor;
uniform vec3 uAmbient;
uniform vec3 uCameraPos;

// VEL_FLAT: the mesh keeps each triangle's colour on its last vertex; it is held across the triangle.
#ifdef VEL_FLAT
#define FACET flat
#else
#define FACET
#endif
FACET out vec4 vLit;     // the colour lit from the front, and the alpha
#ifdef VEL_TWO_SIDED
FACET out vec3 vLitBack; // lit from behind, for faces seen from their back
#endif
#ifdef VEL_TEXTURE
out vec2 vUV;
#endif
#if defined(VEL_FOG_VERTEX)
out float vFogDistance;
#elif defined(VEL_FOG)
out vec3 vFromEye;
#endif

void main() {
    vec4 world = uModel * vec4(aPosition, 1.0);
    vec3 n = normalize(mat3(uNormalMatrix) * aNormal);
    vec4 albedo = uColor * aColor;
    vLit = vec4(albedo.rgb * (uAmbient + uSunColor * max(dot(n, -uSunDirection), 0.0)), albedo.a);
#ifdef VEL_TWO_SIDED
    vLitBack = albedo.rgb * (uAmbient + uSunColor * max(dot(-n, -uSunDirection), 0.0));
#endif
#ifdef VEL_TEXTURE
    vUV = aUV * uTextureScale;
#endif
#if defined(VEL_FOG_VERTEX)
    vFogDistance = length(world.xyz - uCameraPos);
#elif defined(VEL_FOG)
    vFromEye = world.xyz - uCameraPos;
#endif
    gl_Position = uViewProj * world;
}

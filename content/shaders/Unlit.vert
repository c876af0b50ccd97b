layout(location = 0) in vec3 aPosition;
layout(location = 1) in vec3 aNormal;
layout(location = 2) in vec4 aColor;
layout(location = 3) in vec2 aUV;

uniform mat4 uModel;
uniform mat4 uViewProj;
uniform vec2 uTextureScale;
uniform vec4 uColor;
uniform vec3 uCameraPos;

// VEL_FLAT: the mesh keeps each triangle's colour on its last vertex; it is held across the triangle.
#ifdef VEL_FLAT
#define FACET flat
#else
#define FACET
#endif
FACET out vec4 vColor;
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
    vColor = uColor * aColor;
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

// VEL_FLAT: the mesh keeps each triangle's colour on its last vertex; it is held across the triangle.
#ifdef VEL_FLAT
#define FACET flat
#else
#define FACET
#endif
FACET in vec4 vColor;
#ifdef VEL_TEXTURE
in vec2 vUV;
uniform sampler2D uTexture;
#endif
#ifdef VEL_FOG
#ifdef VEL_FOG_VERTEX
in float vFogDistance;
#else
in vec3 vFromEye;
#endif
uniform vec4 uFogColor;
uniform vec4 uFog; // linear: scale, offset (factor = distance * scale + offset); exp: density
#endif
uniform vec3 uEmission;

layout(location = 0) out vec4 fragColor;

void main() {
    vec4 c = vColor;
#ifdef VEL_TEXTURE
    c *= texture(uTexture, vUV);
#endif
    vec3 rgb = c.rgb + uEmission;
#ifdef VEL_FOG
#ifdef VEL_FOG_VERTEX
    float d = vFogDistance;
#else
    float d = length(vFromEye);
#endif
#if defined(VEL_FOG_LINEAR)
    float fog = clamp(d * uFog.x + uFog.y, 0.0, 1.0);
#else
    // Unlit surfaces take exponential fog for both exponential modes.
    float fog = 1.0 - exp(-uFog.z * d);
#endif
    rgb = mix(rgb, uFogColor.rgb, fog);
#endif
    fragColor = vec4(rgb, c.a);
}

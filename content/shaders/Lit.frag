// VEL_FLAT: the mesh keeps each triangle's colour on its last vertex; it is held across the triangle.
#ifdef VEL_FLAT
#define FACET flat
#else
#define FACET
#endif
FACET in vec4 vLit;
#ifdef VEL_TWO_SIDED
FACET in vec3 vLitBack;
#endif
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
uniform vec4 uFog; // linear: scale, offset (factor = distance * scale + offset); exp, exp2: density
#endif
uniform vec3 uEmission;

layout(location = 0) out vec4 fragColor;

void main() {
#ifdef VEL_TWO_SIDED
    vec4 c = gl_FrontFacing ? vLit : vec4(vLitBack, vLit.a);
#else
    vec4 c = vLit;
#endif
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
#elif defined(VEL_FOG_EXP)
    float fog = 1.0 - exp(-uFog.z * d);
#else
    float k = uFog.z * d;
    float fog = 1.0 - exp(-k * k);
#endif
    rgb = mix(rgb, uFogColor.rgb, fog);
#endif
    fragColor = vec4(rgb, c.a);
}

in vec3 vNormal;
in vec4 vColor;
in vec2 vUV;
in vec3 vWorld;

uniform vec4 uColor;
uniform vec3 uEmission;
uniform sampler2D uTexture;
uniform vec3 uSunDirection; // the way the light travels
uniform vec3 uSunColor;
uniform vec3 uAmbient;
uniform vec3 uCameraPos;
uniform vec4 uFogColor;
uniform vec4 uFogParams; // mode (-1 off, 0 linear, 1 exp, 2 exp2), start, end, density

layout(location = 0) out vec4 fragColor;

float FogFactor(float d) {
    if (uFogParams.x < -0.5) return 0.0;
    if (uFogParams.x < 0.5) return clamp((d - uFogParams.y) / max(uFogParams.z - uFogParams.y, 0.001), 0.0, 1.0);
    float k = uFogParams.w * d;
    if (uFogParams.x < 1.5) return 1.0 - exp(-k);
    return 1.0 - exp(-k * k);
}

void main() {
    vec4 albedo = uColor * vColor * texture(uTexture, vUV);
    vec3 n = normalize(vNormal);
    if (!gl_FrontFacing) n = -n;
    float diffuse = max(dot(n, -uSunDirection), 0.0);
    vec3 lit = albedo.rgb * (uAmbient + uSunColor * diffuse) + uEmission;
    float fog = FogFactor(length(vWorld - uCameraPos));
    fragColor = vec4(mix(lit, uFogColor.rgb, fog), albedo.a);
}

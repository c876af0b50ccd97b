in vec4 vColor;
in vec2 vUV;
in vec3 vWorld;

uniform vec4 uColor;
uniform vec3 uEmission;
uniform sampler2D uTexture;
uniform vec3 uCameraPos;
uniform vec4 uFogColor;
uniform vec4 uFogParams;

layout(location = 0) out vec4 fragColor;

void main() {
    vec4 c = uColor * vColor * texture(uTexture, vUV);
    vec3 rgb = c.rgb + uEmission;
    float fog = 0.0;
    if (uFogParams.x > -0.5) {
        float d = length(vWorld - uCameraPos);
        fog = uFogParams.x < 0.5 ? clamp((d - uFogParams.y) / max(uFogParams.z - uFogParams.y, 0.001), 0.0, 1.0)
                                 : 1.0 - exp(-uFogParams.w * d);
    }
    fragColor = vec4(mix(rgb, uFogColor.rgb, fog), c.a);
}

in vec2 vUV;
uniform sampler2D uSource;
uniform float intensity; // darkening at the corners, 0..1
uniform vec4 color;
layout(location = 0) out vec4 fragColor;

void main() {
    vec4 c = texture(uSource, vUV);
    vec2 d = vUV - 0.5;
    float v = smoothstep(0.2, 0.75, length(d) * 1.2) * intensity;
    fragColor = vec4(mix(c.rgb, color.rgb, v), c.a);
}

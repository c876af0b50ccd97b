in vec2 vUV;
uniform sampler2D uSource;
uniform float colorAmount; // 0 (the default): fully grey, 1: untouched
layout(location = 0) out vec4 fragColor;

void main() {
    vec4 c = texture(uSource, vUV);
    float g = dot(c.rgb, vec3(0.299, 0.587, 0.114));
    fragColor = vec4(mix(vec3(g), c.rgb, colorAmount), c.a);
}

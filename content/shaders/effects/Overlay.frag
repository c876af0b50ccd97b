// Blends a texture over the picture (a damage flash, a screen-space mask).
in vec2 vUV;
uniform sampler2D uSource;
uniform sampler2D overlay;
uniform float amount;
layout(location = 0) out vec4 fragColor;

void main() {
    vec4 c = texture(uSource, vUV);
    vec4 o = texture(overlay, vUV);
    fragColor = vec4(mix(c.rgb, o.rgb, o.a * amount), c.a);
}

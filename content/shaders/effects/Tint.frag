in vec2 vUV;
uniform sampler2D uSource;
uniform vec4 color;     // multiplied in, alpha is the strength
uniform float brightness;
layout(location = 0) out vec4 fragColor;

void main() {
    vec4 c = texture(uSource, vUV);
    vec3 t = mix(c.rgb, c.rgb * color.rgb, color.a) * (brightness == 0.0 ? 1.0 : brightness);
    fragColor = vec4(t, c.a);
}

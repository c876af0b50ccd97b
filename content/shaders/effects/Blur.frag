in vec2 vUV;
uniform sampler2D uSource;
uniform vec2 uTexelSize;
uniform float radius; // in pixels
layout(location = 0) out vec4 fragColor;

void main() {
    float r = max(radius, 1.0);
    vec4 sum = vec4(0.0);
    for (int y = -2; y <= 2; ++y)
        for (int x = -2; x <= 2; ++x)
            sum += texture(uSource, vUV + vec2(float(x), float(y)) * uTexelSize * r * 0.5);
    fragColor = sum / 25.0;
}

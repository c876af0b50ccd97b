in vec2 vUV;
uniform sampler2D uSource;
layout(location = 0) out vec4 fragColor;

void main() {
    fragColor = texture(uSource, vUV);
}

in vec2 vUV;
in vec4 vColor;

uniform sampler2D uTexture;

layout(location = 0) out vec4 fragColor;

void main() {
    fragColor = vColor * texture(uTexture, vUV);
}

in vec4 vColor;
in vec2 vUV;
in vec3 vWorld;

uniform vec4 uColor;
uniform sampler2D uTexture;

layout(location = 0) out vec4 fragColor;

void main() {
    vec4 c = uColor * vColor * texture(uTexture, vUV);
    if (c.a < 0.004) discard;
    fragColor = c;
}

in vec2 vUV;
in vec4 vColor;

#ifdef VEL_TEXTURE
uniform sampler2D uTexture;
#endif

layout(location = 0) out vec4 fragColor;

void main() {
#ifdef VEL_TEXTURE
    fragColor = vColor * texture(uTexture, vUV);
#else
    fragColor = vColor;
#endif
}

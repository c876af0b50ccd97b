layout(location = 0) in vec3 aPosition;
layout(location = 1) in vec3 aNormal;
layout(location = 2) in vec4 aColor;
layout(location = 3) in vec2 aUV;

uniform mat4 uModel;
uniform mat4 uViewProj;
uniform vec2 uTextureScale;

out vec4 vColor;
out vec2 vUV;
out vec3 vWorld;

void main() {
    vec4 world = uModel * vec4(aPosition, 1.0);
    vWorld = world.xyz;
    vColor = aColor;
    vUV = aUV * uTextureScale;
    gl_Position = uViewProj * world;
}

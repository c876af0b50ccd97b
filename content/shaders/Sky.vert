// A triangle that covers the screen at the far plane, drawn where nothing else is. The view
// direction is worked out at its corners: it changes linearly across the screen.
uniform mat4 uInverseViewProj;

out vec3 vDirection;

void main() {
    vec2 p = vec2(float((gl_VertexID << 1) & 2), float(gl_VertexID & 2)) * 2.0 - 1.0;
    vec4 a = uInverseViewProj * vec4(p, -1.0, 1.0);
    vec4 b = uInverseViewProj * vec4(p, 1.0, 1.0);
    vDirection = b.xyz / b.w - a.xyz / a.w;
    gl_Position = vec4(p, 1.0, 1.0);
}

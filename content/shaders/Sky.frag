in vec3 vDirection;

uniform vec3 uSkyTop;
uniform vec3 uSkyHorizon;
uniform vec3 uSkyGround;

layout(location = 0) out vec4 fragColor;

void main() {
    float up = normalize(vDirection).y;
    vec3 c = up >= 0.0 ? mix(uSkyHorizon, uSkyTop, pow(clamp(up, 0.0, 1.0), 0.6))
                       : mix(uSkyHorizon, uSkyGround, clamp(-up * 6.0, 0.0, 1.0));
    fragColor = vec4(c, 1.0);
}

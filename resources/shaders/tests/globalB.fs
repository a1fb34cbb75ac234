#version 330
// Shares u_testLight with globalA.fs; its other uniforms come first by name.
uniform vec4 u_testAlpha;
uniform vec3 u_testBias;
uniform vec3 u_testLight;
out vec4 fragColor;
void main()
{
    fragColor = u_testAlpha + vec4(u_testLight + u_testBias, 1.0);
}

#version 330
// Shares u_testLight with globalB.fs.
uniform vec3 u_testLight;
uniform float u_testScale;
out vec4 fragColor;
void main()
{
    fragColor = vec4(u_testLight * u_testScale, 1.0);
}

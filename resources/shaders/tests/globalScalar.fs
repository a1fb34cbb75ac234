#version 330
// Declares u_testLight with another type than globalA.fs and globalB.fs.
uniform float u_testLight;
out vec4 fragColor;
void main()
{
    fragColor = vec4(u_testLight);
}

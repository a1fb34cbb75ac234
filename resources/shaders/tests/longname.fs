#version 330
// A uniform whose name (120 characters) is longer than the engine records.
uniform float u_abcdefghijabcdefghijabcdefghijabcdefghijabcdefghijabcdefghijabcdefghijabcdefghijabcdefghijabcdefghijabcdefghijabcdefgh;
uniform float u_short;
out vec4 fragColor;
void main()
{
    fragColor = vec4(u_abcdefghijabcdefghijabcdefghijabcdefghijabcdefghijabcdefghijabcdefghijabcdefghijabcdefghijabcdefghijabcdefghijabcdefgh, u_short, 0.0, 1.0);
}

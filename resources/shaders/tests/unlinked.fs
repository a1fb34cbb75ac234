#version 330
// Compiles, but the function it calls is defined nowhere, so linking fails.
float neverDefined(float x);
out vec4 fragColor;
void main()
{
    fragColor = vec4(neverDefined(1.0));
}

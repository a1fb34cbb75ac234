#version 330
// Shows what it was built with: red is PROBE_RED, blue is set by PROBE_FLAG,
// green is the number of the line that writes the colour.
#ifndef PROBE_RED
#define PROBE_RED 0
#endif
out vec4 fragColor;
void main()
{
#ifdef PROBE_FLAG
    float flag = 1.0;
#else
    float flag = 0.0;
#endif
    fragColor = vec4(float(PROBE_RED) / 255.0, float(__LINE__) / 255.0, flag, 1.0);
}

#version 330
// A double slider's track in the proxy's colour, filled in a lighter shade
// between the two values (u_valueA for the lower handle, u_valueB for the
// upper one, 0 at the start of the range, 1 at its end); corners rounded by
// u_radius pixels and lightened while hovered.
uniform vec4 u_color;
uniform float u_focus;
uniform float u_radius;
uniform float u_valueA;
uniform float u_valueB;
uniform vec2 u_dimensionsInPixels;  // half width and half height in pixels
in vec2 v_local;
in vec2 v_uv;
out vec4 fragColor;

// Fraction of the pixel inside the rounded rectangle.
float Coverage(vec2 local)
{
    if (u_radius <= 0.0) return 1.0;
    vec2 halfSize = abs(u_dimensionsInPixels);
    float radius = min(u_radius, min(halfSize.x, halfSize.y));
    vec2 q = abs(local * halfSize) - (halfSize - radius);
    float distance = length(max(q, 0.0)) + min(max(q.x, q.y), 0.0) - radius;
    return clamp(0.5 - distance, 0.0, 1.0);
}

void main()
{
    float a = clamp(min(u_valueA, u_valueB), 0.0, 1.0);
    float b = clamp(max(u_valueA, u_valueB), 0.0, 1.0);
    float filled = (v_uv.x >= a && v_uv.x < b) ? 1.0 : 0.0;
    vec3 rgb = u_color.rgb + (vec3(1.0) - u_color.rgb) * (0.15 * u_focus + 0.35 * filled);
    fragColor = vec4(rgb, u_color.a * Coverage(v_local));
}

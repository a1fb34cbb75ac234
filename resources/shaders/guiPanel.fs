#version 330
// A flat GUI panel in the proxy's colour, its corners rounded by u_radius
// pixels (0: square corners, sharp edges) and lightened while a pointer
// hovers it (u_focus 1).
uniform vec4 u_color;
uniform float u_focus;
uniform float u_radius;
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
    vec3 rgb = u_color.rgb + (vec3(1.0) - u_color.rgb) * (0.15 * u_focus);
    fragColor = vec4(rgb, u_color.a * Coverage(v_local));
}

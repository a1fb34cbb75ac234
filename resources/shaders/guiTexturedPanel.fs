#version 330
// A GUI panel showing one tile of its texture tinted by the proxy's colour:
// the texture is a grid of u_uvt tiles and u_uv0 picks the tile (the whole
// texture for (0, 0) and (1, 1)). Corners and hover as in guiPanel.
uniform sampler2D u_texture;
uniform vec4 u_color;
uniform float u_focus;
uniform float u_radius;
uniform vec2 u_dimensionsInPixels;  // half width and half height in pixels
uniform vec2 u_uv0;
uniform vec2 u_uvt;
in vec2 v_local;
in vec2 v_uv;
out vec4 fragColor;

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
    vec2 tiles = max(u_uvt, vec2(1.0));
    vec4 texel = texture(u_texture, (u_uv0 + v_uv) / tiles);
    vec4 colour = texel * u_color;
    colour.rgb += (vec3(1.0) - colour.rgb) * (0.15 * u_focus);
    fragColor = vec4(colour.rgb, colour.a * Coverage(v_local));
}

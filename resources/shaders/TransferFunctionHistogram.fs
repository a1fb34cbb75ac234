#version 330
// The transfer function editor's histogram: the volume's bins as bars in
// the function's colours, the opacity curve through the opacity points and
// the points themselves, over a dark field.
//
// u_histogram[0]: the bins (one vec4 per bin, a count per channel; the bar
// shows their sum), u_binCount of them, u_binMax the tallest bin's sum
// (bars are scaled by log(1 + n) / log(1 + max)). u_colors[0]: the
// function's colour table, 256 entries over the value axis (linear RGB and
// opacity). u_opacityAnchors: u_numOpacityAnchors points (position,
// opacity) in stored order; the curve joins them sorted by position and
// holds the end values beyond them, as the volume's ramp does; without
// points the opacity is 1. u_opacityColor: the curve's and points' colour,
// a theme colour in sRGB.
uniform vec4 u_histogram[256];
uniform int u_binCount;
uniform float u_binMax;
uniform vec4 u_colors[256];
uniform vec4 u_opacityColor;
uniform int u_numOpacityAnchors;
uniform vec2 u_opacityAnchors[64];
uniform vec2 u_dimensionsInPixels;  // half width and half height in pixels
in vec2 v_local;
in vec2 v_uv;
out vec4 fragColor;

const float k_lineHalfWidth = 1.5;  // pixels
const float k_pointRadius = 9.0;    // pixels

vec3 Linear(vec3 srgb) { return pow(srgb, vec3(2.2)); }

// The curve's neighbours of u: the last point at or left of it and the first
// at or right of it (ties by stored order, as a stable sort gives them).
float Opacity(float u)
{
    int n = min(u_numOpacityAnchors, 64);
    if (n <= 0) return 1.0;
    int left = -1;
    int right = -1;
    for (int i = 0; i < n; ++i) {
        vec2 p = u_opacityAnchors[i];
        if (p.x <= u && (left < 0 || p.x >= u_opacityAnchors[left].x)) left = i;
        if (p.x > u && (right < 0 || p.x < u_opacityAnchors[right].x)) right = i;
    }
    if (left < 0) {
        // Left of every point: the first point's value.
        int first = 0;
        for (int i = 1; i < n; ++i)
            if (u_opacityAnchors[i].x < u_opacityAnchors[first].x) first = i;
        return u_opacityAnchors[first].y;
    }
    if (right < 0) return u_opacityAnchors[left].y;
    vec2 a = u_opacityAnchors[left];
    vec2 b = u_opacityAnchors[right];
    float span = b.x - a.x;
    return span > 0.0 ? mix(a.y, b.y, (u - a.x) / span) : b.y;
}

void main()
{
    vec2 size = 2.0 * abs(u_dimensionsInPixels);
    vec2 uv = vec2((v_local.x + 1.0) * 0.5, (v_local.y + 1.0) * 0.5);  // v up
    vec2 pixel = uv * size;

    vec3 colour = Linear(vec3(0.047, 0.051, 0.067));
    float alpha = 0.96;

    int count = clamp(u_binCount, 0, 256);
    if (count > 0 && u_binMax > 0.0) {
        int bin = clamp(int(uv.x * float(count)), 0, count - 1);
        vec4 b = u_histogram[bin];
        float total = max(b.x + b.y + b.z + b.w, 0.0);
        float height = log(1.0 + total) / log(1.0 + u_binMax);
        if (uv.y <= height) {
            vec3 tint = u_colors[clamp(int(uv.x * 255.0), 0, 255)].rgb;
            colour = mix(colour, tint, 0.55);
        }
    }

    // The curve: vertical distance scaled by its slope, in pixels.
    float o = Opacity(uv.x);
    float du = 1.0 / max(size.x, 1.0);
    float slope = (Opacity(min(uv.x + du, 1.0)) - Opacity(max(uv.x - du, 0.0))) * size.y / 2.0;
    float distance = abs(uv.y - o) * size.y / sqrt(1.0 + slope * slope);
    vec3 accent = Linear(u_opacityColor.rgb);
    float line = clamp(k_lineHalfWidth + 0.5 - distance, 0.0, 1.0);
    colour = mix(colour, accent, line);

    // The points: a disc in the accent colour with a light rim.
    int n = min(u_numOpacityAnchors, 64);
    for (int i = 0; i < n; ++i) {
        float d = length(u_opacityAnchors[i] * size - pixel);
        float disc = clamp(k_pointRadius + 0.5 - d, 0.0, 1.0);
        float rim = clamp(k_pointRadius + 0.5 - d, 0.0, 1.0) * clamp(d - (k_pointRadius - 2.5), 0.0, 1.0);
        colour = mix(colour, accent, disc);
        colour = mix(colour, vec3(1.0), rim);
    }
    fragColor = vec4(colour, alpha);
}

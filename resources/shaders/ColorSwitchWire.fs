#version 330
// One wire of the colour switch menu: a smooth curve in the proxy's colour
// from the quad's left edge to a channel's end point, anti-aliased, the
// rest of the quad transparent.
//
// u_splineParam = (v0, v1, u1) in the quad's texture coordinates (u from
// the left edge, v from the top edge): the curve starts at (0, v0) and
// ends at (u1, v1). It is the cubic v(u) = v0 + (v1 - v0) * S(u / u1) with
// S(t) = 3t^2 - 2t^3, level at both ends, so it leaves the row and meets
// the end point horizontally. Distances are measured in pixels
// (u_dimensionsInPixels is the quad's half size in pixels), so the line
// keeps its width however the quad is stretched.
uniform vec4 u_color;
uniform vec3 u_splineParam;
uniform vec2 u_dimensionsInPixels;
in vec2 v_local;
in vec2 v_uv;
out vec4 fragColor;

const float k_halfWidth = 2.0;  // pixels
const int k_samples = 32;

// The curve's point at parameter t, in pixels from the quad's top-left.
vec2 CurvePoint(float t, vec2 start, vec2 end)
{
    float s = t * t * (3.0 - 2.0 * t);
    return vec2(mix(start.x, end.x, t), mix(start.y, end.y, s));
}

void main()
{
    vec2 size = 2.0 * abs(u_dimensionsInPixels);
    vec2 pixel = vec2((v_local.x + 1.0) * 0.5, (1.0 - v_local.y) * 0.5) * size;
    vec2 start = vec2(0.0, u_splineParam.x) * size;
    vec2 end = vec2(u_splineParam.z, u_splineParam.y) * size;

    // The nearest sample, then a few Newton steps on the squared distance.
    float bestT = 0.0;
    float best = 1e30;
    for (int i = 0; i <= k_samples; ++i) {
        float t = float(i) / float(k_samples);
        vec2 d = CurvePoint(t, start, end) - pixel;
        float e = dot(d, d);
        if (e < best) {
            best = e;
            bestT = t;
        }
    }
    float t = bestT;
    vec2 span = end - start;
    for (int i = 0; i < 4; ++i) {
        vec2 d = CurvePoint(t, start, end) - pixel;
        vec2 d1 = vec2(span.x, span.y * 6.0 * t * (1.0 - t));
        vec2 d2 = vec2(0.0, span.y * (6.0 - 12.0 * t));
        float g = dot(d, d1);
        float h = dot(d1, d1) + dot(d, d2);
        if (h <= 1e-6) break;
        t = clamp(t - g / h, 0.0, 1.0);
    }
    float distance = min(length(CurvePoint(t, start, end) - pixel), sqrt(best));
    float coverage = clamp(k_halfWidth + 0.5 - distance, 0.0, 1.0);
    if (coverage <= 0.0) discard;
    fragColor = vec4(u_color.rgb, u_color.a * coverage);
}

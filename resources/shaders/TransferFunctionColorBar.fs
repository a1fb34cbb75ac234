#version 330
// The colour bar under the transfer function's colour anchors: the
// function's colour table (u_colors[0], 256 linear RGBA entries over the
// value axis) across the bar, its upper part opaque, its lower part over a
// checkerboard with the table's opacity. The anchors' centres run from 1 %
// to 99 % of the bar (each anchor is 2 % of its width), so that is where
// the value axis runs from 0 to 1.
uniform vec4 u_colors[256];
uniform vec2 u_dimensionsInPixels;  // half width and half height in pixels
in vec2 v_local;
in vec2 v_uv;
out vec4 fragColor;

const float k_handleInset = 0.01;

void main()
{
    vec2 uv = vec2((v_local.x + 1.0) * 0.5, (v_local.y + 1.0) * 0.5);  // v up
    float t = clamp((uv.x - k_handleInset) / (1.0 - 2.0 * k_handleInset), 0.0, 1.0);
    vec4 entry = u_colors[clamp(int(t * 255.0), 0, 255)];
    vec3 colour = entry.rgb;
    if (uv.y < 0.35) {
        vec2 pixel = uv * 2.0 * abs(u_dimensionsInPixels);
        float check = mod(floor(pixel.x / 6.0) + floor(pixel.y / 6.0), 2.0);
        vec3 board = vec3(mix(0.08, 0.25, check));
        colour = mix(board, entry.rgb, entry.a);
    }
    fragColor = vec4(colour, 1.0);
}

#version 330
// A data slice: a texel of the client's slice image, coloured as the volume
// colours its samples.
//
// Colour rule (value v = the texel's red channel, c = the colour written):
// - u_rgbaMode 1 (colour channels): c = t.rgb * u_intensity_rgba.xyz +
//   t.a * u_intensity_rgba.w, where t is the texel; the map modes and
//   u_intensity do not apply.
// - Otherwise, with u_gradMode 1, v is first replaced by the length of the
//   central-difference gradient of the red channel (in value per texel),
//   clamped to [0, 1]. Then by u_mapMode:
//   0: c = (u_colorMatrix * t).rgb, with t's red channel replaced by v;
//   1: c = the colour map on unit 5 at v (the palette row the volume reads:
//      texture coordinate (0.5, 1 - v));
//   2: c = a depth ramp from blue (v = 0) over green (0.5) to red (1);
//   and c is multiplied by u_intensity.
// c is clamped to [0, 1]; the slice is opaque (alpha 1). The vertex colour
// and weight do not colour a slice.
in vec4 f_color;
in vec2 f_uv;
out vec4 fragColor;
uniform sampler2D u_texture;
uniform sampler2D u_colormap;
uniform int u_mapMode;
uniform int u_gradMode;
uniform int u_rgbaMode;
uniform mat4 u_colorMatrix;
uniform vec4 u_intensity_rgba;
uniform float u_intensity = 1.0;

vec3 DepthRamp(float v) {
  return v < 0.5 ? mix(vec3(0.0, 0.0, 1.0), vec3(0.0, 1.0, 0.0), v * 2.0)
                 : mix(vec3(0.0, 1.0, 0.0), vec3(1.0, 0.0, 0.0), (v - 0.5) * 2.0);
}

void main() {
  vec4 t = texture(u_texture, f_uv);
  vec3 c;
  if (u_rgbaMode == 1) {
    c = t.rgb * u_intensity_rgba.xyz + vec3(t.a * u_intensity_rgba.w);
  } else {
    float v = t.r;
    if (u_gradMode == 1) {
      float gx = textureOffset(u_texture, f_uv, ivec2(1, 0)).r - textureOffset(u_texture, f_uv, ivec2(-1, 0)).r;
      float gy = textureOffset(u_texture, f_uv, ivec2(0, 1)).r - textureOffset(u_texture, f_uv, ivec2(0, -1)).r;
      v = clamp(0.5 * length(vec2(gx, gy)), 0.0, 1.0);
    }
    if (u_mapMode == 1) {
      c = texture(u_colormap, vec2(0.5, 1.0 - clamp(v, 0.0, 1.0))).rgb;
    } else if (u_mapMode == 2) {
      c = DepthRamp(clamp(v, 0.0, 1.0));
    } else {
      c = (u_colorMatrix * vec4(v, t.gba)).rgb;
    }
    c *= u_intensity;
  }
  fragColor = vec4(clamp(c, 0.0, 1.0), 1.0);
}

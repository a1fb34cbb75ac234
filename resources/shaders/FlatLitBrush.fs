#version 400
// Flat lighting of a brush stroke (geometry from FlatLitBrush.gs), in room
// coordinates:
//   u_skyLuminance  light from all around, reaching every face alike;
//   u_sunLuminance  light of the sun, on a face by the cosine of its angle
//                   to the sun (nothing for a face turned away), plus a
//                   faint highlight where the face mirrors the sun towards
//                   the eye;
//   u_sunDirection  the direction towards the sun (any length);
//   u_eyePosition   the camera in room coordinates (xyz; w is 1).
// A face is lit on its side facing the eye: a "Plane" ribbon is seen from
// both sides, and its back is lit as its front would be if turned over. So
// a face towards the sun shows sky + sun, one turned away the sky alone.
//
// The colour arrives in linear light and is written in linear light: where
// sky and sun add up to 1, the sRGB framebuffer shows the picked bytes
// themselves. Strokes are opaque (alpha 1).
uniform vec3 u_sunDirection;
uniform vec3 u_sunLuminance;
uniform vec3 u_skyLuminance;
uniform vec4 u_eyePosition;
in vec3 f_color;
in vec3 f_normal;
in vec3 f_room;
out vec4 o_color;

const float k_highlight = 0.15;
const float k_shininess = 32.0;

vec3 Direction(vec3 v) {
  float len = length(v);
  return len > 0.0 ? v / len : vec3(0.0);
}

void main() {
  vec3 toEye = Direction(u_eyePosition.xyz - f_room);
  vec3 normal = Direction(f_normal);
  if (dot(normal, toEye) < 0.0) normal = -normal;
  vec3 sun = Direction(u_sunDirection);
  float diffuse = max(dot(normal, sun), 0.0);
  float highlight = diffuse > 0.0 ? pow(max(dot(normal, Direction(sun + toEye)), 0.0), k_shininess) : 0.0;
  vec3 light = u_skyLuminance + u_sunLuminance * diffuse;
  o_color = vec4(f_color * light + u_sunLuminance * (k_highlight * highlight), 1.0);
}

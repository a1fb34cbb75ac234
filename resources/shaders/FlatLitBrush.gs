#version 400
// One segment of a free-hand stroke widened into a brush. The stroke is drawn
// as a line strip with adjacency, so each primitive brings four points in
// room coordinates: p0 (before), p1 and p2 (the segment) and p3 (after).
// With n points there are n - 3 segments, numbered 0 .. n - 4 in
// gl_PrimitiveIDIn; strokes of two or three points give no segment at all.
//
// The brush follows a smooth curve through the points: each span between
// two neighbouring points is a cubic Hermite curve whose tangent at a point
// runs along (next - previous), as Catmull-Rom's does, but is scaled to the
// span's own chord length: with unevenly spaced points (a slow then a fast
// hand) Catmull-Rom's tangents would make the short spans loop or
// overshoot, these keep every span close to its chord. Two segments meeting
// at a point compute that point's tangent, orientation and size from the
// same values, so their ends coincide and the brush shows no joint.
//
// The first segment also draws the span from the stroke's first point to
// p1, and the last one the span from p2 to the stroke's last point, with
// the end tangent along that span's chord: the brush covers the stroke from
// its first point to its last and ends there, without overshoot.
//
// At every sample the brush's frame is: `along` (the curve's tangent),
// `side` (the orientation vector with its part along the curve removed; a
// fixed perpendicular when it has no other part) and `up` = along x side.
// Orientation vector, size and colour run linearly between the points.
//
// Uniforms:
//   u_WVP        world-view-projection; the brush is built in room
//                coordinates (identity world) and projected with it alone
//                (u_WV, u_VP and u_P, also set by the drawing code, are not
//                needed).
//   u_brushMode  0 "Plane": a flat ribbon in the plane of the curve and the
//                orientation vector, as wide as the brush size, centred on
//                the curve; lit on its normal `up` from whichever side it is
//                seen (FlatLitBrush.fs). 1 "Cube": a square tube around the
//                curve, its side as long as the brush size, two of its faces
//                facing along the orientation vector; the stroke's two ends
//                are closed by square caps. Any other value draws "Plane".
//   u_smoothing  sub-steps per span between two points along the curve:
//                1 draws straight spans; values above k_maxSteps are drawn
//                with k_maxSteps, values below 1 as 1.
//   u_lastPoint  the number of the stroke's last segment (point count - 4);
//                it draws the closing span and, as a tube, the end cap.
//
// Output budget (GL_MAX_GEOMETRY_TOTAL_OUTPUT_COMPONENTS is 1024 at least,
// and exactly that on Mesa's llvmpipe). One invocation per tube face keeps
// each invocation's output small: a face is one strip along the segment
// with at most three spans (a one-segment stroke: first, middle and last)
// of k_maxSteps sub-steps, 2 x (3 x 12 + 1) = 74 vertices, plus one cap of 4
// (the start cap by invocation 0, the end cap by invocation 1): 78 vertices.
// Each carries gl_Position (4) and f_color, f_normal, f_room (3 each), 13
// components: 78 x 13 = 1014. A ribbon is drawn by invocation 0 alone.
// Invocations are why this program needs GLSL 4.00 (the application's
// context is 4.5).
layout(lines_adjacency, invocations = 4) in;
layout(triangle_strip, max_vertices = 78) out;

uniform mat4 u_WVP;
uniform int u_brushMode;
uniform int u_smoothing;
uniform int u_lastPoint;

in vec3 g_orientation[];
in float g_size[];
in vec3 g_color[];

out vec3 f_color;   // linear colour
out vec3 f_normal;  // face normal in room coordinates, not normalised
out vec3 f_room;    // room position, for the view direction

const int k_maxSteps = 12;

vec3 Direction(vec3 v, vec3 fallback) {
  float len = length(v);
  return len > 1e-9 ? v / len : fallback;
}

// The tangent direction at a point from its neighbours (a missing neighbour
// is passed as the point itself). Two segments sharing the point pass the
// same three points, so they get the same direction even when it falls back.
vec3 PointDirection(vec3 previous, vec3 point, vec3 next) {
  return Direction(next - previous, Direction(next - point, Direction(point - previous, vec3(1.0, 0.0, 0.0))));
}

vec3 Side(vec3 orientation, vec3 along) {
  vec3 across = orientation - dot(orientation, along) * along;
  float len = length(across);
  if (len > 0.0 && len > 1e-3 * length(orientation)) return across / len;
  // No orientation, or one along the curve: any perpendicular will do.
  vec3 axis = abs(along.z) < 0.9 ? vec3(0.0, 0.0, 1.0) : vec3(1.0, 0.0, 0.0);
  return normalize(cross(axis, along));
}

// The frame at sub-step `i` of `steps` on the span from point k to k + 1 of
// the segment's four points, with their tangent directions.
// The ends (i 0 and `steps`) take the points' own values exactly, so that
// spans and segments meet without cracks.
void Sample(vec3 points[4], vec3 tangents[4], int k, int i, int steps, out vec3 centre, out vec3 along,
            out vec3 side, out float halfSize, out vec3 color) {
  float t = float(i) / float(steps);
  float s = 1.0 - t;
  vec3 a = points[k];
  vec3 b = points[k + 1];
  float chord = length(b - a);
  vec3 ma = tangents[k] * chord;
  vec3 mb = tangents[k + 1] * chord;
  float t2 = t * t;
  float t3 = t2 * t;
  centre = (2.0 * t3 - 3.0 * t2 + 1.0) * a + (t3 - 2.0 * t2 + t) * ma + (3.0 * t2 - 2.0 * t3) * b + (t3 - t2) * mb;
  if (i == 0) {
    along = tangents[k];
  } else if (i == steps) {
    along = tangents[k + 1];
  } else {
    vec3 slope = (6.0 * t2 - 6.0 * t) * a + (3.0 * t2 - 4.0 * t + 1.0) * ma + (6.0 * t - 6.0 * t2) * b +
                 (3.0 * t2 - 2.0 * t) * mb;
    along = Direction(slope, Direction(tangents[k] * s + tangents[k + 1] * t, tangents[k]));
  }
  side = Side(g_orientation[k] * s + g_orientation[k + 1] * t, along);
  halfSize = 0.5 * (g_size[k] * s + g_size[k + 1] * t);
  color = g_color[k] * s + g_color[k + 1] * t;
}

void Emit(vec3 room, vec3 normal, vec3 color) {
  f_color = color;
  f_normal = normal;
  f_room = room;
  gl_Position = u_WVP * vec4(room, 1.0);
  EmitVertex();
}

void main() {
  bool tube = u_brushMode == 1;
  int face = gl_InvocationID;
  if (!tube && face > 0) return;
  vec3 points[4] = vec3[4](gl_in[0].gl_Position.xyz, gl_in[1].gl_Position.xyz, gl_in[2].gl_Position.xyz,
                           gl_in[3].gl_Position.xyz);
  vec3 tangents[4] = vec3[4](PointDirection(points[0], points[0], points[1]),
                             PointDirection(points[0], points[1], points[2]),
                             PointDirection(points[1], points[2], points[3]),
                             PointDirection(points[2], points[3], points[3]));
  bool first = gl_PrimitiveIDIn == 0;
  bool last = gl_PrimitiveIDIn == u_lastPoint;
  int firstSpan = first ? 0 : 1;
  int lastSpan = last ? 2 : 1;
  int steps = clamp(u_smoothing, 1, k_maxSteps);

  vec3 centre, along, side, color;
  float halfSize;
  for (int k = firstSpan; k <= lastSpan; ++k) {
    for (int i = k == firstSpan ? 0 : 1; i <= steps; ++i) {
      Sample(points, tangents, k, i, steps, centre, along, side, halfSize, color);
      vec3 up = cross(along, side);
      if (!tube) {
        Emit(centre - side * halfSize, up, color);
        Emit(centre + side * halfSize, up, color);
      } else {
        // Faces 0..3 face side, up, -side, -up; each spans its normal's
        // neighbour across, along x normal.
        vec3 normal = face == 0 ? side : face == 1 ? up : face == 2 ? -side : -up;
        vec3 across = cross(along, normal);
        Emit(centre + (normal - across) * halfSize, normal, color);
        Emit(centre + (normal + across) * halfSize, normal, color);
      }
    }
  }
  EndPrimitive();

  if (tube && ((face == 0 && first) || (face == 1 && last))) {
    if (face == 0) {
      Sample(points, tangents, 0, 0, steps, centre, along, side, halfSize, color);
      along = -along;
    } else {
      Sample(points, tangents, 2, steps, steps, centre, along, side, halfSize, color);
    }
    vec3 up = cross(along, side);
    Emit(centre + (-side - up) * halfSize, along, color);
    Emit(centre + (side - up) * halfSize, along, color);
    Emit(centre + (-side + up) * halfSize, along, color);
    Emit(centre + (side + up) * halfSize, along, color);
    EndPrimitive();
  }
}

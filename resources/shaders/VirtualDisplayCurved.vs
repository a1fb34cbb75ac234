#version 330
// One panel of the virtual display, drawn from a grid of a_uv over [0, 1]^2.
// Flat (u_curved 0): the rectangle |x| <= u_size.x * sin(u_angle),
// |y| <= u_size.y in the plane z = 0, a_uv (0, 0) at its lower left and the
// front face toward +z; the pointing code intersects rays with exactly this
// rectangle, so the two must not drift apart.
// Curved (u_curved 1, the controllers' tool menus): the same panel bent
// onto a cylinder of radius u_size.x about the y axis through
// (0, 0, -u_size.x * cos(u_angle)), spanning +-u_angle, so that its two side
// edges stay where the flat panel's are and the flat panel is its chord.
// The tool-menu offset puts the radial menu's centre about u_size.x behind
// the panel, so the arc is nearly a ring around that centre.
uniform mat4 u_WVP;
uniform vec2 u_size;  // radius, half height
uniform float u_angle;  // half angle in radians
uniform int u_curved;
in vec2 a_uv;
out vec2 v_uv;
void main()
{
    float radius = u_size.x;
    float y = (2.0 * a_uv.y - 1.0) * u_size.y;
    vec3 position;
    if (u_curved == 0) {
        position = vec3((2.0 * a_uv.x - 1.0) * radius * sin(u_angle), y, 0.0);
    } else {
        float phi = (2.0 * a_uv.x - 1.0) * u_angle;
        position = vec3(radius * sin(phi), y, radius * (cos(phi) - cos(u_angle)));
    }
    v_uv = a_uv;
    gl_Position = u_WVP * vec4(position, 1.0);
}

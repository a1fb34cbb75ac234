#version 330
// The diffuse texture under the sun and the sky.
uniform sampler2D u_texture;
uniform vec4 u_color;
uniform vec3 u_sunDirection;
uniform vec3 u_sunLuminance;
uniform vec3 u_skyLuminance;
uniform float u_fullyLit;
in vec3 v_normal;
in vec2 v_uv;
out vec4 fragColor;
void main()
{
    vec4 albedo = texture(u_texture, v_uv) * u_color;
    if (u_fullyLit > 0.5) {
        fragColor = albedo;
        return;
    }
    float len = length(v_normal);
    float sun = len > 0.0 && length(u_sunDirection) > 0.0 ? max(dot(v_normal / len, normalize(u_sunDirection)), 0.0) : 0.0;
    fragColor = vec4(albedo.rgb * (u_skyLuminance + u_sunLuminance * sun), albedo.a);
}

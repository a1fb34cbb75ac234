#version 330
// Scene depth (unit 4) to eye distances in the volume frame.
uniform sampler2D u_texture;
uniform vec2 u_size;
uniform mat4 u_IWV;
uniform mat4 u_IP;
in vec2 v_screen;
out vec4 fragColor;

// Distance in the volume's local frame from the eye to the scene surface
// behind the screen point; the ray caster stops there.
float LocalDistance(float depth)
{
    vec4 view = u_IP * vec4(v_screen, depth * 2.0 - 1.0, 1.0);
    view /= view.w;
    vec3 surface = (u_IWV * view).xyz;
    vec3 eye = (u_IWV * vec4(0.0, 0.0, 0.0, 1.0)).xyz;
    return length(surface - eye);
}

ivec2 ScenePixel()
{
    ivec2 pixel = ivec2((v_screen * 0.5 + 0.5) * u_size);
    return clamp(pixel, ivec2(0), ivec2(u_size) - 1);
}

void main()
{
    fragColor = vec4(LocalDistance(texelFetch(u_texture, ScenePixel(), 0).r));
}

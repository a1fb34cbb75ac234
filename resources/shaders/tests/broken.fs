#version 330
// Fails on purpose: line 5 uses a name nobody declared.
out vec4 fragColor;
void main() {
    fragColor = vec4(undeclaredName);
}

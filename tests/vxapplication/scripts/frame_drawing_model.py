#!/usr/bin/python3
"""One drawn frame as the frame-drawing rules describe it, written from the
rules, not from the engine's code.

Usage: frame_drawing_model.py EYES ICONIFIED HEADSET DRONE CAPTURING W H w h

Prints the calls of the frame in order, one a line: the recorded managers'
entries and the device's calls (prefixed "device "), then one line
"gl <blend> <depth test> <cull face> <framebuffer sRGB> <stencil write mask>
<stencil function> <stencil ref> <stencil value mask> <framebuffer>" with
the state the frame leaves (GL enum values in decimal), or "gl unchanged"
when the frame stops early and leaves the pre-pass's state.
"""
import sys

GL_ALWAYS = 0x0207


def frame(eyes, iconified, headset, drone, capturing, sizes):
    calls = []
    # Pre-pass, then the captures and the HUD: always.
    calls += ["Teleprompter::Draw", "Tablet::PreDrawGui", "MenuStateMachine::OnUIPreRender",
              "MenuStateMachine::OnNarratorUIPreRender", "HUD::PreDrawGUI", "CaptureManager::DoOffScreenRender",
              "HUD::Draw"]
    if iconified and not headset:
        return calls, None
    calls.append("device SetViewportSize(%d,%d,%d,%d)" % sizes)
    for eye in range(eyes):
        calls.append("device BindEye(%d)" % eye)
        calls.append("MenuStateMachine::UpdateScreenSize(64,48)")
        calls += ["device RefreshMSAA", "device GetEyeDepthTexture(%d)" % eye, "device BindRenderTarget",
                  "device IsMultisampled"]
        # The view: the GUI pass with the menus, the menus' scene content.
        calls += ["MenuStateMachine::OnUIRender", "MenuStateMachine::OnNonUIRender"]
        calls.append("device ResolveEye(%d)" % eye)
    calls.append("MultiplayerClient::UpdateHeadTransform")
    submitted = (0, 0, 0, 0) if drone and not capturing else sizes
    calls.append("device Present(%d,%d,%d,%d)" % submitted)
    calls.append("CaptureManager::OnScreenRenderDone")
    if not iconified:
        calls.append("VRSelector::Draw")
    # The monitor overlay leaves blending on and depth test and culling off;
    # the end of the frame turns sRGB writes on and resets the stencil.
    if iconified:
        state = None
    else:
        state = (1, 0, 0)
    return calls, state


def main():
    eyes, iconified, headset, drone, capturing = (int(v) for v in sys.argv[1:6])
    sizes = tuple(int(v) for v in sys.argv[6:10])
    calls, state = frame(eyes, iconified, headset, drone, capturing, sizes)
    for call in calls:
        print(call)
    if iconified and not headset:
        print("gl unchanged")
    else:
        blend, depth, cull = state if state else (None, None, None)
        if state is None:
            # Iconified in a head-set mode: the views are drawn, the overlay
            # is not; the last view's GUI pass left blending off, depth and
            # culling on.
            blend, depth, cull = 0, 1, 1
        print("gl %d %d %d 1 255 %d 1 255 0" % (blend, depth, cull, GL_ALWAYS))


if __name__ == "__main__":
    main()

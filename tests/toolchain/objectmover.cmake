# Grabbing and moving the room's touchable objects with the controllers
# over a toolchain on a session core without GL: hover, one- and two-handed
# grabs against scripts/objectmover_model.py (numpy, with its quaternion
# model of the two-handed turn and scale), coinciding grab positions and
# NaN poses, fixed and one-handed objects, deselecting, the flip menu's
# switch, the image arc's full-press rule, the tutorial's step option and
# the podium's and image arc's hand feeds.
voxmira_add_test(objectmover_tests SOURCES components/objectmover_test.cpp LABELS asan LAYER ui)
# Through the started application over the scripted OpenVR runtime (Vive
# and Oculus makers and models), with the shipped catalogue: the pulse of
# 1000 us once on entering an object, the hover callbacks and a grab that
# carries the object with the hand.
voxmira_add_test(objectmover_runtime_tests SOURCES components/objectmover_runtime_test.cpp LABELS gl ARCHIVE)
if(TARGET objectmover_runtime_tests)
  target_link_libraries(objectmover_runtime_tests PRIVATE voxmira_toolchain_harness)
endif()

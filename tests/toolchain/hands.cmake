# The toolchain driven through its own input operations: first sight of
# each hand, cycling, what the other participants are sent, routing, the
# controllers' hand-over, scene restarts and the start-up.
voxmira_add_test(toolchainhands_tests SOURCES toolchainhands_test.cpp LABELS asan LAYER ui)
# The toolchain's frame: updates on the desktop and in a head set, tool-time
# statistics, hand and wrist matrices against scripts/hands_oracle.py
# (numpy, scipy), and the scenes drawn.
voxmira_add_test(toolchainframe_tests SOURCES toolchainframe_test.cpp LABELS asan LAYER ui)
# Both hands' controllers as a tool's components find them.
voxmira_add_test(defaulttooldevices_tests SOURCES defaulttooldevices_test.cpp LABELS asan LAYER ui)
# The start-up reads the catalogue through the file system and makes the
# label target (GL).
voxmira_add_test(toolchaininit_tests SOURCES toolchaininit_test.cpp LABELS gl asan LAYER ui)

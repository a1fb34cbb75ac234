# The touchpad dial: finger paths against scripts/wheel_oracle.py (numpy,
# float32) update by update, and its turns, braking, wrapping, settling,
# clicks, flip and bad input against numbers worked out by hand.
voxmira_add_test(touchpadwheel_tests SOURCES components/touchpadwheel_test.cpp LABELS asan LAYER ui)

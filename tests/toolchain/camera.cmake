# The camera tool's hand in a started application on the head-set stand-in:
# the view frame and the flash quad against the numpy model of
# scripts/camera_model.py, the still capture at the width setting, the
# prompt, the photo saved as a picture or a card (read by PIL against the
# captured raster), "Show on TV", the grip and press rules, the two hands'
# menus, the cloud copy's keys, a width that is no photo's, a folder that
# cannot be written and photos of one second. The writes and the cloud
# copy run on the task pool's workers (label tsan).
voxmira_add_test(cameratool_tests SOURCES components/camera_test.cpp LABELS gl tsan ARCHIVE)

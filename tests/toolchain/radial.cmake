# The radial menus against scripts/radial_model.py: the section of a touch
# over a grid, and scripted sessions of both menus in both hands and both
# modes (callbacks, pulses, views, masks, highlights, transforms, what the
# peers are sent); the section table, bad sections and kinds, the menus'
# root and the swipe gesture. No GL: the colour theme comes from data.vf.
voxmira_add_test(radialmenu_tests SOURCES components/radialmenu_test.cpp LABELS asan ARCHIVE LAYER ui)
# The shipped panel documents, "blank.pvr" and the icon material (one per
# component, one instance per section, 10,000 frames of icons), highlight
# colours, damaged and missing documents, and the menu drawn on view 11.
voxmira_add_test(radialmenuicons_tests SOURCES components/radialmenuicons_test.cpp LABELS gl asan ARCHIVE LAYER ui)

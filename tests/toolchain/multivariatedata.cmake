# The multivariate data tool's panel and hand from the shipped panels on a
# full Core over a converted project with an imported CSV table: the rows,
# the assignments against scripts/mvd_model.py's numpy points over the
# CSV, the source steps and labels, the touchpad section, availability and
# options that are no options.
voxmira_add_test(multivariatedatatoolmenu_tests SOURCES components/multivariatedatatoolmenu_test.cpp LABELS gl ARCHIVE LAYER ui)
# What a user sees of it through the scripted OpenVR runtime: the plot's
# points, after an axis change from the panel, at the pixels the tools'
# oracle projects numpy's positions to.
voxmira_add_test(multivariatepicture_tests SOURCES components/multivariatepicture_test.cpp LABELS gl ARCHIVE)
if(TARGET multivariatepicture_tests)
  target_link_libraries(multivariatepicture_tests PRIVATE voxmira_toolchain_harness)
endif()

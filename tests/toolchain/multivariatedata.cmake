# The multivariate data tool's panel and hand from the shipped panels on a
# full Core over a converted project with an imported CSV table: the rows,
# the assignments against scripts/mvd_model.py's numpy points over the
# CSV, the source steps and labels, the touchpad section, availability and
# options that are no options.
voxmira_add_test(multivariatedatatoolmenu_tests SOURCES components/multivariatedatatoolmenu_test.cpp LABELS gl ARCHIVE LAYER ui)

# The exercise creator's panel from the shipped ExerciseCreatorToolMenu.xml
# on a full Core: the three question types in one column with the first's
# description, a selection's description, recording and cancelling with
# the kind and hand each type records, both hands following the recorder's
# dirty pair, and selections the panel does not offer.
voxmira_add_test(exercisecreatormenu_tests SOURCES components/exercisecreatormenu_test.cpp LABELS gl ARCHIVE LAYER ui)

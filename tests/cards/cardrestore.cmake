# Cards restored into a started application: the session decision, a posed
# card's time point, settings (Python json), placements and frustum, the
# viewer's turn and move against numpy (scripts/cardrestore_model.py), the
# attached project, the form with an attached name, missing projects, a
# narration's restore and poses that are no sound placement.
voxmira_add_test(cardrestore_tests SOURCES cardrestore_test.cpp LABELS gl ARCHIVE)
# End to end: a card taken of a converted 64³ project with its picture
# rendered off screen and saved; after the room, the project and the render
# settings have changed, restoring the stored card renders its picture again
# (PIL decodes the stored picture; within 2 levels on 99 % of the pixels).
voxmira_add_test(cardrestore_picture_tests SOURCES cardrestore_picture_test.cpp LABELS gl ARCHIVE)

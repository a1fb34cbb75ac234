# The card store through Python (scripts/card_store.py: plyvel reads and
# writes the "cards" database once the manager has closed it, struct decodes
# the records through scripts/card_record.py, PIL reads the pictures):
# listing by exact project, deleting, damaged and cut values, databases that
# do not open, saved cards end to end, card files.
voxmira_add_test(cardmanager_tests SOURCES cardmanager_test.cpp LABELS asan LAYER ui)
# Saves from the frame thread while the host thread lists cards, and a Core
# destroyed with save jobs pending.
voxmira_add_test(cardmanager_threads_tests SOURCES cardmanager_threads_test.cpp LABELS tsan asan LAYER ui)
# A card taken in a started application with two converted projects placed
# in a turned room, against numpy and scipy (scripts/card_pose_model.py).
voxmira_add_test(cardmanager_gl_tests SOURCES cardmanager_gl_test.cpp LABELS gl ARCHIVE)

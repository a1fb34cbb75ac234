# The counting tool's hand in a started application with a converted 64³
# UINT16 project placed in a turned room: trigger presses, the eraser and
# its brush, and proofreading corrections against the store as plyvel
# reads it and scripts/counting_model.py's numpy model of the tool's table
# (the tip from the pose and the placement, at scales 1 and 2); key-frame
# refreshes; the cursors in the geometry renderer's queues; the prompts
# after an automatic result; the radial sections of both states run
# through the radial menu; scales and tips that are no numbers, no project
# and no counting manager.
voxmira_add_test(countingtoollogic_tests SOURCES components/countingtoollogic_test.cpp LABELS gl ARCHIVE)

# The card record's binary form against Python's struct (scripts/
# card_record.py): defaults, the second-project block, older and random
# records, cut and lying records; the JSON form read by Python's json,
# FromJson's cases and hostile documents.
voxmira_add_test(cardrecord_tests SOURCES cardrecord_test.cpp LABELS asan LAYER room)

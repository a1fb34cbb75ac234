# The question bank and the exercise library through Python's json module
# (scripts/question_exercise_oracle.py): the indexes' text and form, edits,
# other versions and damaged files kept as found, refused exercises kept in
# the file, and the conversion of questions into exercises.
voxmira_add_test(questionlibrary_tests SOURCES questionlibrary_test.cpp LABELS asan LAYER room)
voxmira_add_test(exerciselibrary_tests SOURCES exerciselibrary_test.cpp LABELS asan LAYER room)
# A full Core converting a bank of three questions at start-up, and a second
# start that adds nothing.
voxmira_add_test(questionexercise_core_tests SOURCES questionexercise_core_test.cpp LABELS gl ARCHIVE LAYER ui)
# Cut and mutated indexes, deep nesting, wrong types at every level and a
# bank of 100,000 questions, each in a bounded child.
voxmira_add_test(questionexercise_fuzz_tests SOURCES questionexercise_fuzz_test.cpp LABELS asan LAYER room)

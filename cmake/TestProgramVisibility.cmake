# Included by the folders of test and benchmark programs. Those programs see
# the engine library's internals with default visibility, and must share its
# copies of inline functions' statics and of template statics: with hidden
# inlines a program would keep copies of its own (a singleton's index filled
# there would not be the one the engine reads).
set(CMAKE_CXX_VISIBILITY_PRESET default)
set(CMAKE_C_VISIBILITY_PRESET default)
set(CMAKE_VISIBILITY_INLINES_HIDDEN OFF)

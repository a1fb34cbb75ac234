# A tool's dispatch order and scene start.
voxmira_add_test(tool_tests SOURCES tool_test.cpp LABELS asan LAYER ui)
# The catalogue's tools: written catalogues against a model, missing and
# damaged ones, and the application's own from data.vf (whose scenes load
# their controller models: a GL context).
voxmira_add_test(toolfactory_tests SOURCES toolfactory_test.cpp LABELS asan gl ARCHIVE LAYER ui)

# Opening a page in the desktop browser against a stand-in xdg-open written
# at test time: the one argument it gets, its exit status and signals, a
# missing or unusable xdg-open, and addresses that are never handed over.
voxmira_add_test(browser_tests SOURCES browser_test.cpp LAYER base LABELS asan)

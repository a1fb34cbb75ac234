# The other participants' tools in a started application over the scripted
# OpenVR runtime: which users' hands are drawn and where the stand-in
# controller, the blades and the transformation and mesh selection tools'
# remote drawing put them, against the numpy model of
# scripts/remotetools_model.py (sessions, narrations, seated rooms at the
# room's chairs, desktop users, hands never sent or not numbers, heads in
# front of the local head, names no tool has); and the eye's picture of the
# remote cut plane tool's controller model and its turned blades at numpy's
# projection (scripts/tools_oracle.py).
voxmira_add_test(remotetools_tests SOURCES remotetools_test.cpp LABELS gl ARCHIVE)
if(TARGET remotetools_tests)
  target_link_libraries(remotetools_tests PRIVATE voxmira_toolchain_harness)
endif()

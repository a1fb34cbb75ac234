# The touchpad dial's update along a scripted circle against a bare loop
# of the same asin angle accumulation.
voxmira_add_bench(wheel_bench toolchain/wheel_bench.cpp)

# The cost of one drive access, with and without the flush to the drive, and of
# building its payload; beside them, a plain write and flush of the same bytes, in
# the process and by dd, as the reference.
add_executable(app_bench ${CMAKE_CURRENT_SOURCE_DIR}/app_bench.cpp)
target_link_libraries(app_bench PRIVATE orvane_app benchmark::benchmark)

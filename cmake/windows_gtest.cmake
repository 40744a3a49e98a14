# GoogleTest built from /usr/src/googletest (Debian's googletest package) with the MinGW
# compilers; it names its targets GTest::gtest, GTest::gtest_main and GTest::gmock itself.
set(gtest_disable_pthreads ON CACHE BOOL "" FORCE)
set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
add_subdirectory(/usr/src/googletest ${CMAKE_BINARY_DIR}/googletest EXCLUDE_FROM_ALL SYSTEM)

# GoogleTest for a cross build: Debian ships its source in /usr/src/googletest
# (package googletest), built here with the cross compiler. Its build names
# the targets as find_package(GTest) does for a native build (GTest::gtest ...).
set(FIXER_GTEST_SOURCE /usr/src/googletest CACHE PATH "GoogleTest source to build for the target system")
if(NOT EXISTS ${FIXER_GTEST_SOURCE}/CMakeLists.txt)
  message(FATAL_ERROR "no GoogleTest source in ${FIXER_GTEST_SOURCE} (Debian package googletest)")
endif()
set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
set(gtest_disable_pthreads ON CACHE BOOL "" FORCE)  # Windows has threads of its own
# GoogleTest is built without link-time optimisation (its own CMake files leave
# that property alone for targets of theirs, and say so once each).
block()
  set(CMAKE_INTERPROCEDURAL_OPTIMIZATION OFF)
  add_subdirectory(${FIXER_GTEST_SOURCE} ${CMAKE_BINARY_DIR}/googletest EXCLUDE_FROM_ALL SYSTEM)
endblock()

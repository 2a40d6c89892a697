# zv_unit_tests(library [FILTER filter]): turns every *_test.cpp of the calling folder into a
# GoogleTest program linked with library (the folder's own subsystem) and the test kit, run
# under the dummy SDL drivers. FILTER: a GoogleTest filter of the tests CTest lists.
function(zv_unit_tests library)
  cmake_parse_arguments(ZV "" "FILTER" "" ${ARGN})
  set(filter)
  if(ZV_FILTER)
    set(filter TEST_FILTER ${ZV_FILTER})
  endif()
  file(GLOB sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*_test.cpp)
  get_filename_component(sub ${CMAKE_CURRENT_SOURCE_DIR} NAME)
  foreach(src ${sources})
    get_filename_component(name ${src} NAME_WE)
    set(target ${sub}_${name})
    add_executable(${target} ${src})
    target_include_directories(${target} PRIVATE ${CMAKE_SOURCE_DIR}/tests)
    # Fixture makers of the source tree (the DNG writer, the ICC profiles) are run from it.
    target_compile_definitions(${target} PRIVATE ZV_SOURCE_DIR="${CMAKE_SOURCE_DIR}")
    target_link_libraries(${target} PRIVATE ${library} zv_testsupport GTest::gtest_main)
    gtest_discover_tests(${target} ${filter}
      PROPERTIES ENVIRONMENT "SDL_VIDEODRIVER=dummy;SDL_AUDIODRIVER=dummy"
      DISCOVERY_TIMEOUT 30)
  endforeach()
endfunction()

# zv_unit_tests(): turns every *_test.cpp of the calling folder into a GoogleTest program
# run under the dummy SDL drivers.
function(zv_unit_tests)
  file(GLOB sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*_test.cpp)
  get_filename_component(sub ${CMAKE_CURRENT_SOURCE_DIR} NAME)
  foreach(src ${sources})
    get_filename_component(name ${src} NAME_WE)
    set(target ${sub}_${name})
    add_executable(${target} ${src} ${ARGN})
    target_include_directories(${target} PRIVATE ${CMAKE_SOURCE_DIR}/tests)
    target_link_libraries(${target} PRIVATE zv_testsupport zv_all GTest::gtest GTest::gtest_main)
    gtest_discover_tests(${target}
      PROPERTIES ENVIRONMENT "SDL_VIDEODRIVER=dummy;SDL_AUDIODRIVER=dummy"
      DISCOVERY_TIMEOUT 30)
  endforeach()
endfunction()

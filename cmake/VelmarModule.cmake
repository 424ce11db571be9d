# velmar_module(NAME [WINDOW_TESTS] [DEPS target...] [TEST_DEPS target...])
#
# Builds the static library velmar_NAME from every *.cpp of the calling folder
# except *_test.cpp (and main.cpp, *_test_main.cpp), and the test program NAME_tests from the
# *_test.cpp files, linked with GoogleTest and registered with CTest. Sources are globbed, so
# a new file only needs to be added to the folder. WINDOW_TESTS: the test program runs on an
# X server of its own (testing/window_test_main.cpp), started before its first test.
function(velmar_module NAME)
  cmake_parse_arguments(ARG "WINDOW_TESTS" "" "DEPS;TEST_DEPS" ${ARGN})
  file(GLOB all_sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  set(lib_sources "")
  set(test_sources "")
  foreach(src ${all_sources})
    if(src MATCHES "/main\\.cpp$" OR src MATCHES "_test_main\\.cpp$")
      continue()
    elseif(src MATCHES "_test\\.cpp$")
      list(APPEND test_sources ${src})
    else()
      list(APPEND lib_sources ${src})
    endif()
  endforeach()

  set(lib velmar_${NAME})
  if(lib_sources)
    add_library(${lib} STATIC ${lib_sources})
    target_include_directories(${lib} PUBLIC ${CMAKE_SOURCE_DIR}/src)
    target_link_libraries(${lib} PUBLIC ${ARG_DEPS} Threads::Threads)
  else()
    add_library(${lib} INTERFACE)
    target_include_directories(${lib} INTERFACE ${CMAKE_SOURCE_DIR}/src)
    target_link_libraries(${lib} INTERFACE ${ARG_DEPS} Threads::Threads)
  endif()

  if(test_sources)
    add_executable(${NAME}_tests ${test_sources})
    if(ARG_WINDOW_TESTS)
      target_link_libraries(${NAME}_tests PRIVATE ${lib} ${ARG_TEST_DEPS} velmar_window_test_main
                                                  GTest::gmock)
    else()
      target_link_libraries(${NAME}_tests PRIVATE ${lib} ${ARG_TEST_DEPS} GTest::gmock
                                                  GTest::gtest_main)
    endif()
    gtest_discover_tests(${NAME}_tests
      DISCOVERY_MODE PRE_TEST
      WORKING_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR}
      PROPERTIES TIMEOUT 300)
  endif()
endfunction()

# One static library per subsystem folder, built from every *.cc in it except
# tests (*_test.cc), test fakes (*_fake.cc), programs (*_main.cc) and
# benchmarks (*_bench.cc).  Fakes of a folder go into torniq_<name>_fake, a
# library only tests link.  Tests of a folder form one executable,
# torniq_<name>_tests, registered with CTest.
#
# Each test gets TIMEOUT seconds (30 unless given): a few times what the
# slowest test of the folder takes under the sanitizers, so a hung test fails
# within a minute instead of holding the suite.  LONG_TESTS names tests
# (a gtest filter, Suite.Test:Suite.Other) that get LONG_TIMEOUT instead.
# FOLDERS names subfolders without a CMakeLists.txt of their own whose files
# belong to the same module, sorted the same way (nodetool's check/).
# The shipped code's libraries and programs are also built with the warnings
# of implicit conversions that may change a value or its sign, and of a name
# that hides another (errors under TORNIQ_WERROR, as every warning is).
# Tests, fakes and fuzz targets go without: gtest's macros compare values of
# mixed types by design.
function(torniq_strict_warnings target)
  target_compile_options(${target} PRIVATE -Wconversion -Wsign-conversion -Wshadow)
endfunction()

function(torniq_module name)
  cmake_parse_arguments(ARG "" "TIMEOUT;LONG_TIMEOUT" "DEPS;FAKE_DEPS;TEST_DEPS;LONG_TESTS;FOLDERS"
                        ${ARGN})
  if(NOT ARG_TIMEOUT)
    set(ARG_TIMEOUT 30)
  endif()
  set(globs ${CMAKE_CURRENT_SOURCE_DIR}/*.cc)
  foreach(folder IN LISTS ARG_FOLDERS)
    list(APPEND globs ${CMAKE_CURRENT_SOURCE_DIR}/${folder}/*.cc)
  endforeach()
  file(GLOB all_sources CONFIGURE_DEPENDS ${globs})
  set(lib_sources "")
  set(fake_sources "")
  set(test_sources "")
  foreach(src IN LISTS all_sources)
    get_filename_component(base ${src} NAME_WE)
    if(base MATCHES "_test$")
      list(APPEND test_sources ${src})
    elseif(base MATCHES "_fake$")
      list(APPEND fake_sources ${src})
    elseif(base MATCHES "_main$" OR base MATCHES "_bench$")
      # programs are declared by the folder's own CMakeLists.txt
    else()
      list(APPEND lib_sources ${src})
    endif()
  endforeach()

  if(lib_sources)
    add_library(torniq_${name} STATIC ${lib_sources})
    torniq_strict_warnings(torniq_${name})
  else()
    add_library(torniq_${name} INTERFACE)
  endif()
  if(ARG_DEPS)
    if(lib_sources)
      target_link_libraries(torniq_${name} PUBLIC ${ARG_DEPS})
    else()
      target_link_libraries(torniq_${name} INTERFACE ${ARG_DEPS})
    endif()
  endif()

  if(fake_sources)
    add_library(torniq_${name}_fake STATIC ${fake_sources})
    target_link_libraries(torniq_${name}_fake PUBLIC torniq_${name} ${ARG_FAKE_DEPS})
  endif()

  if(test_sources)
    add_executable(torniq_${name}_tests ${test_sources})
    target_link_libraries(torniq_${name}_tests PRIVATE torniq_${name} ${ARG_TEST_DEPS}
                          GTest::gmock GTest::gtest_main Threads::Threads)
    if(fake_sources)
      target_link_libraries(torniq_${name}_tests PRIVATE torniq_${name}_fake)
    endif()
    target_compile_definitions(torniq_${name}_tests PRIVATE
      TORNIQ_SOURCE_DIR="${PROJECT_SOURCE_DIR}"
      TORNIQ_BINARY_DIR="${PROJECT_BINARY_DIR}")
    # Labelled with the module's name: ctest -LE e2e runs all but the
    # real-time runs of the programs.  A table's cases are named by the
    # table (test_kit::CaseName), so the ctest name leaves the value out.
    if(ARG_LONG_TESTS)
      list(JOIN ARG_LONG_TESTS ":" long_filter)
      gtest_discover_tests(torniq_${name}_tests DISCOVERY_TIMEOUT 60 NO_PRETTY_VALUES
                           TEST_FILTER "-${long_filter}"
                           PROPERTIES TIMEOUT ${ARG_TIMEOUT} LABELS ${name})
      gtest_discover_tests(torniq_${name}_tests DISCOVERY_TIMEOUT 60 NO_PRETTY_VALUES
                           TEST_FILTER "${long_filter}"
                           PROPERTIES TIMEOUT ${ARG_LONG_TIMEOUT} LABELS ${name})
    else()
      gtest_discover_tests(torniq_${name}_tests DISCOVERY_TIMEOUT 60 NO_PRETTY_VALUES
                           PROPERTIES TIMEOUT ${ARG_TIMEOUT} LABELS ${name})
    endif()
  endif()
endfunction()

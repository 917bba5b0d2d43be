# Shared build helpers.

# karivo_add_test(NAME SOURCES a.cpp b.cpp LIBS lib1 lib2 [LABELS l] [TIMEOUT s])
# Builds one GoogleTest program from the given sources and registers its tests
# with CTest. Every test runs with KARIVO_HOME, HOME and the XDG folders pointing
# into a fresh temporary folder, and KARIVO_TESTDATA naming the shared MPEG data.
find_package(GTest REQUIRED)
include(GoogleTest)
set(KARIVO_TESTDATA_DIR "${CMAKE_SOURCE_DIR}/../shared/testdata" CACHE PATH
    "Folder of the shared test data (MPEG conformance streams)")

function(karivo_add_test name)
    cmake_parse_arguments(T "" "TIMEOUT" "SOURCES;LIBS;LABELS" ${ARGN})
    if(NOT T_TIMEOUT)
        set(T_TIMEOUT 300)
    endif()
    add_executable(${name} ${T_SOURCES})
    target_link_libraries(${name} PRIVATE ${T_LIBS} karivo_testsupport GTest::gtest
                          GTest::gmock)
    # The environment goes through env(1): a list value of the ENVIRONMENT property is
    # split apart by gtest_discover_tests, and an empty LABELS would swallow the next key.
    set_target_properties(${name} PROPERTIES CROSSCOMPILING_EMULATOR
        "env;KARIVO_TESTDATA=${KARIVO_TESTDATA_DIR};KARIVO_BIN=${CMAKE_BINARY_DIR}/bin;KARIVO_AUDIO=virtual")
    set(props TIMEOUT ${T_TIMEOUT})
    if(T_LABELS)
        list(APPEND props LABELS "${T_LABELS}")
    endif()
    gtest_discover_tests(${name}
        WORKING_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR}
        DISCOVERY_TIMEOUT 60
        PROPERTIES ${props})
endfunction()

# karivo_shared_library(NAME SOURCES ...): a shared object that exports only the
# symbols marked visible and keeps the static libraries it links to itself.
function(karivo_shared_library name)
    cmake_parse_arguments(S "" "" "SOURCES" ${ARGN})
    add_library(${name} SHARED ${S_SOURCES})
    set_target_properties(${name} PROPERTIES CXX_VISIBILITY_PRESET hidden
                          C_VISIBILITY_PRESET hidden VISIBILITY_INLINES_HIDDEN ON)
    target_link_options(${name} PRIVATE -Wl,--exclude-libs,ALL)
    if(NOT KARIVO_SANITIZE AND NOT KARIVO_TSAN)
        # With a sanitizer its runtime lives in the program, not in the shared object.
        target_link_options(${name} PRIVATE -Wl,--no-undefined)
    endif()
endfunction()

# karivo_stand_in_libraries(TEST test_target OUTPUT_NAME name SOURCE fake.c
#                           MISSING fn1 fn2 ...)
# Builds, for each listed function, a copy of the stand-in library compiled with
# LEAVE_OUT_<fn> into its own folder without_<fn>/lib<name>.so, so a binding test
# can point KARIVO_LIB_DIR at a library that lacks exactly that function.
function(karivo_stand_in_libraries)
    cmake_parse_arguments(S "" "TEST;OUTPUT_NAME;SOURCE" "MISSING" ${ARGN})
    foreach(missing ${S_MISSING})
        set(fake fake_${S_OUTPUT_NAME}_without_${missing})
        add_library(${fake} SHARED ${S_SOURCE})
        target_compile_definitions(${fake} PRIVATE LEAVE_OUT_${missing})
        set_target_properties(${fake} PROPERTIES OUTPUT_NAME ${S_OUTPUT_NAME}
            C_VISIBILITY_PRESET hidden
            LIBRARY_OUTPUT_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR}/without_${missing})
        add_dependencies(${S_TEST} ${fake})
    endforeach()
endfunction()

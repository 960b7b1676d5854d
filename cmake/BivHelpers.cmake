# biv_add_test(<name> SOURCES <files...> LIBS <targets...> [ENV <VAR=value...>] [TIMEOUT <s>])
# One test program; each test case runs in its own process with a private home
# (see common/testsupport). Widget tests run on the offscreen platform.
function(biv_add_test name)
    if(NOT BIVANTROL_TESTS)
        return()
    endif()
    cmake_parse_arguments(T "" "TIMEOUT" "SOURCES;LIBS;ENV" ${ARGN})
    if(NOT T_TIMEOUT)
        set(T_TIMEOUT 120)
    endif()
    add_executable(${name} ${T_SOURCES})
    target_link_libraries(${name} PRIVATE bivtestsupport ${T_LIBS})
    set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tests)
    target_compile_definitions(${name} PRIVATE BIV_BIN_DIR="${BIV_BIN_DIR}"
                                               BIV_SOURCE_DIR="${CMAKE_SOURCE_DIR}")
    # Extra environment of the test program, set before main() runs: test
    # properties cannot carry more than one variable through test discovery.
    if(T_ENV)
        set(env_code "#include <cstdlib>\nnamespace {\nstruct TestEnv {\n    TestEnv() {\n")
        foreach(kv ${T_ENV})
            string(FIND "${kv}" "=" eq)
            string(SUBSTRING "${kv}" 0 ${eq} key)
            math(EXPR vstart "${eq} + 1")
            string(SUBSTRING "${kv}" ${vstart} -1 value)
            string(APPEND env_code "        setenv(\"${key}\", \"${value}\", 0);\n")
        endforeach()
        string(APPEND env_code "    }\n} testEnv;\n} // namespace\n")
        file(GENERATE OUTPUT ${CMAKE_CURRENT_BINARY_DIR}/${name}_env.cpp CONTENT "${env_code}")
        target_sources(${name} PRIVATE ${CMAKE_CURRENT_BINARY_DIR}/${name}_env.cpp)
    endif()
    gtest_discover_tests(${name}
        TEST_PREFIX "${name}."
        DISCOVERY_MODE PRE_TEST
        DISCOVERY_TIMEOUT 60
        PROPERTIES TIMEOUT ${T_TIMEOUT}
                   ENVIRONMENT "QT_QPA_PLATFORM=offscreen")
endfunction()

# biv_add_fuzzer(<name> SOURCES <harness.cpp ...> LIBS <targets...> [CORPUS <dir>])
# The harness defines LLVMFuzzerTestOneInput. With BIVANTROL_FUZZ (clang) it becomes
# a libFuzzer program; in every build it is also linked with a small driver that feeds
# each file of CORPUS to the harness, and that runs as a test.
function(biv_add_fuzzer name)
    cmake_parse_arguments(F "" "CORPUS" "SOURCES;LIBS" ${ARGN})
    if(BIVANTROL_FUZZ)
        add_executable(${name} ${F_SOURCES})
        target_compile_options(${name} PRIVATE -fsanitize=fuzzer)
        target_link_options(${name} PRIVATE -fsanitize=fuzzer)
        target_link_libraries(${name} PRIVATE ${F_LIBS})
        set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/fuzz)
    endif()
    if(BIVANTROL_TESTS AND F_CORPUS)
        add_executable(${name}_corpus ${F_SOURCES} ${CMAKE_SOURCE_DIR}/fuzz/CorpusDriver.cpp)
        target_link_libraries(${name}_corpus PRIVATE ${F_LIBS})
        set_target_properties(${name}_corpus PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tests)
        add_test(NAME ${name}_corpus COMMAND ${name}_corpus ${F_CORPUS})
        set_tests_properties(${name}_corpus PROPERTIES TIMEOUT 120 ENVIRONMENT "QT_QPA_PLATFORM=offscreen")
    endif()
endfunction()

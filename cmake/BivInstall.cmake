# Install rules, read once every folder of the project is known. What goes where is
# told by the targets themselves: executables that land in the build's program folder
# are programs, shared libraries and plug-ins are the programs' own libraries. Tests,
# benchmarks and fuzzers stay out.
function(biv_collect_targets dir out)
    get_property(targets DIRECTORY ${dir} PROPERTY BUILDSYSTEM_TARGETS)
    get_property(subdirs DIRECTORY ${dir} PROPERTY SUBDIRECTORIES)
    foreach(sub ${subdirs})
        biv_collect_targets(${sub} more)
        list(APPEND targets ${more})
    endforeach()
    set(${out} ${targets} PARENT_SCOPE)
endfunction()

biv_collect_targets(${CMAKE_SOURCE_DIR} BIV_ALL_TARGETS)
set(BIV_INSTALLED_PROGRAMS "")
set(BIV_INSTALLED_LIBRARIES "")
foreach(t ${BIV_ALL_TARGETS})
    get_target_property(type ${t} TYPE)
    get_target_property(src ${t} SOURCE_DIR)
    # Judged inside the source tree only: the checkout's own path may hold such a word.
    file(RELATIVE_PATH src "${CMAKE_SOURCE_DIR}" "${src}")
    if("/${src}" MATCHES "/(tests|bench|fuzz)(/|$)")
        continue()
    endif()
    if(type STREQUAL "EXECUTABLE")
        get_target_property(out ${t} RUNTIME_OUTPUT_DIRECTORY)
        if(out STREQUAL BIV_BIN_DIR)
            list(APPEND BIV_INSTALLED_PROGRAMS ${t})
        endif()
    elseif(type STREQUAL "SHARED_LIBRARY" OR type STREQUAL "MODULE_LIBRARY")
        list(APPEND BIV_INSTALLED_LIBRARIES ${t})
    endif()
endforeach()

set_target_properties(${BIV_INSTALLED_PROGRAMS} PROPERTIES INSTALL_RPATH "$ORIGIN/${BIV_LIBDIR_FROM_PROGRAMS}")
install(TARGETS ${BIV_INSTALLED_PROGRAMS} RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(TARGETS ${BIV_INSTALLED_LIBRARIES}
        LIBRARY DESTINATION ${BIV_INSTALL_LIBDIR} NAMELINK_SKIP
        RUNTIME DESTINATION ${BIV_INSTALL_LIBDIR})

# The data files the programs open at run time.
install(FILES ${CMAKE_SOURCE_DIR}/mail/resources/Email1.wav ${CMAKE_SOURCE_DIR}/app/resources/ArcDllSe.txt
        DESTINATION ${BIV_INSTALL_DATADIR})

message(STATUS "Installed programs: ${BIV_INSTALLED_PROGRAMS}")
message(STATUS "Installed libraries and plug-ins: ${BIV_INSTALLED_LIBRARIES}")

# Everything the installation holds, without the tests and benchmarks:
#   cmake --build build --target installable && cmake --install build
add_custom_target(installable)
add_dependencies(installable ${BIV_INSTALLED_PROGRAMS} ${BIV_INSTALLED_LIBRARIES})

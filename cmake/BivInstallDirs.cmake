# The installation's layout under the prefix (cmake --install, the Debian package):
#   bin/                  the programs
#   lib/bivantrol/        the programs' own libraries and the plug-ins
#   share/bivantrol/      shared data files (notification sound, licence text)
#   share/applications, share/icons/hicolor, share/metainfo, share/man/man1
# The programs find the other folders from their own (common/paths/mmAppFolders), so the
# tree works under any prefix and in a staging folder (DESTDIR).
include(GNUInstallDirs)
set(BIV_INSTALL_LIBDIR "lib/bivantrol" CACHE STRING
    "Folder of the programs' own libraries and plug-ins, under the prefix")
set(BIV_INSTALL_DATADIR "${CMAKE_INSTALL_DATADIR}/bivantrol" CACHE STRING
    "Folder of the shared data files, under the prefix")

# The same folders seen from the programs' folder ("../lib/bivantrol"), for the
# run-time lookup and the programs' RPATH.
function(biv_relative_to_programs out folder)
    foreach(v folder CMAKE_INSTALL_BINDIR)
        if(IS_ABSOLUTE "${${v}}")
            set(${v}_full "${${v}}")
        else()
            set(${v}_full "${CMAKE_INSTALL_PREFIX}/${${v}}")
        endif()
    endforeach()
    file(RELATIVE_PATH rel "${CMAKE_INSTALL_BINDIR_full}" "${folder_full}")
    set(${out} "${rel}" PARENT_SCOPE)
endfunction()
biv_relative_to_programs(BIV_LIBDIR_FROM_PROGRAMS "${BIV_INSTALL_LIBDIR}")
biv_relative_to_programs(BIV_DATADIR_FROM_PROGRAMS "${BIV_INSTALL_DATADIR}")

# Libraries and plug-ins find each other in their own folder.
set(CMAKE_INSTALL_RPATH "$ORIGIN")

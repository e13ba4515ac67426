# What goes to a Windows PC: the two programs and, beside them, the notices of everything compiled
# into them: ours and CLI11's (the package's copyright file), and the runtime that the static link
# brings along, mingw-w64's C runtime and winpthreads and GCC's C++ runtime, as Debian ships their
# notices.
set(windows_notices ${PROJECT_SOURCE_DIR}/packaging/copyright
    /usr/share/doc/mingw-w64-common/copyright /usr/share/doc/gcc-mingw-w64-base/copyright)
set(licences ${CMAKE_BINARY_DIR}/LICENSES.txt)
add_custom_command(OUTPUT ${licences}
    COMMAND ${CMAKE_COMMAND} -DOUTPUT=${licences} "-DNOTICES=${windows_notices}"
            -P ${PROJECT_SOURCE_DIR}/cmake/join_notices.cmake
    DEPENDS ${windows_notices} ${PROJECT_SOURCE_DIR}/cmake/join_notices.cmake
    VERBATIM)
set(windows_zip ${CMAKE_BINARY_DIR}/hq5n-configurator-${PROJECT_VERSION}-windows-x64.zip)
# A zip entry's time is local time and its mode the file's: both are set here, the time in UTC and
# the modes as a release's, whatever the time zone and umask of the machine that builds it.
add_custom_command(OUTPUT ${windows_zip}
    COMMAND ${CMAKE_COMMAND} -E rm -rf ${CMAKE_BINARY_DIR}/zip
    COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/zip
    COMMAND install -m 0644 $<TARGET_FILE:hq5n-configurator> $<TARGET_FILE:hq5n-query> ${licences}
            ${CMAKE_BINARY_DIR}/zip
    COMMAND ${CMAKE_COMMAND} -E chdir ${CMAKE_BINARY_DIR}/zip
            ${CMAKE_COMMAND} -E env TZ=UTC SOURCE_DATE_EPOCH=${HQ5N_SOURCE_DATE}
            ${CMAKE_COMMAND} -E tar cf ${windows_zip} --format=zip
            hq5n-configurator.exe hq5n-query.exe LICENSES.txt
    DEPENDS hq5n-configurator hq5n-query ${licences}
    VERBATIM)
add_custom_target(windows_zip ALL DEPENDS ${windows_zip})

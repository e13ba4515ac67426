# The Windows release as an MSI, built here with wixl (msitools): the programs of the zip, installed
# for the user, with a Start-menu entry and an uninstall entry.
find_program(WIXL wixl REQUIRED)
find_program(MSIBUILD msibuild REQUIRED)
# A product code of each version's own, the same in every build of it.
string(UUID HQ5N_MSI_PRODUCT_CODE NAMESPACE 6f0a3c1e-5b7d-4c2a-9e41-2d8b7f3a9c10 NAME ${PROJECT_VERSION} TYPE SHA1 UPPER)
# The package's own code, and its dates, the build's: wixl draws the one at random (and ignores the
# WiX source's), which msibuild then sets, and takes the others from the clock, which faketime sets
# to the commit's.
string(UUID HQ5N_MSI_PACKAGE_CODE NAMESPACE 6f0a3c1e-5b7d-4c2a-9e41-2d8b7f3a9c10 NAME package-${PROJECT_VERSION}-${HQ5N_SOURCE_DATE} TYPE SHA1 UPPER)
find_program(FAKETIME faketime REQUIRED)
set(ENV{SOURCE_DATE_EPOCH} ${HQ5N_SOURCE_DATE}) # string(TIMESTAMP) gives that date
string(TIMESTAMP HQ5N_MSI_DATE "%Y-%m-%d %H:%M:%S" UTC)
set(HQ5N_MSI_MANUFACTURER "HQ5N configurator developers")
# wixl finds its sources by paths relative to where it runs, and stamps each file in the cabinet
# with its time and attributes: copies of them, dated as the commit and with a release's modes.
set(HQ5N_MSI_CONFIGURATOR msi/hq5n-configurator.exe)
set(HQ5N_MSI_QUERY msi/hq5n-query.exe)
set(HQ5N_MSI_LICENCES msi/LICENSES.txt)
configure_file(${PROJECT_SOURCE_DIR}/packaging/hq5n-configurator.wxs.in ${CMAKE_BINARY_DIR}/hq5n-configurator.wxs.cfg @ONLY)
file(GENERATE OUTPUT ${CMAKE_BINARY_DIR}/hq5n-configurator.wxs INPUT ${CMAKE_BINARY_DIR}/hq5n-configurator.wxs.cfg)
set(windows_msi ${CMAKE_BINARY_DIR}/hq5n-configurator-${PROJECT_VERSION}-windows-x64.msi)
add_custom_command(OUTPUT ${windows_msi}
    COMMAND ${CMAKE_COMMAND} -E rm -rf ${CMAKE_BINARY_DIR}/msi
    COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/msi
    COMMAND install -m 0644 $<TARGET_FILE:hq5n-configurator> $<TARGET_FILE:hq5n-query> ${licences}
            ${CMAKE_BINARY_DIR}/msi
    COMMAND touch -d @${HQ5N_SOURCE_DATE} ${CMAKE_BINARY_DIR}/msi/hq5n-configurator.exe
            ${CMAKE_BINARY_DIR}/msi/hq5n-query.exe ${CMAKE_BINARY_DIR}/msi/LICENSES.txt
    COMMAND ${CMAKE_COMMAND} -E env TZ=UTC ${FAKETIME} -f "@${HQ5N_MSI_DATE}"
            ${WIXL} --arch x64 -o ${windows_msi} ${CMAKE_BINARY_DIR}/hq5n-configurator.wxs
    COMMAND ${CMAKE_COMMAND} -E env TZ=UTC ${FAKETIME} -f "@${HQ5N_MSI_DATE}"
            ${MSIBUILD} ${windows_msi} -s "HQ5N变送器modbus组态器 ${PROJECT_VERSION}" ${HQ5N_MSI_MANUFACTURER}
            "x64;2052" "{${HQ5N_MSI_PACKAGE_CODE}}"
    DEPENDS hq5n-configurator hq5n-query ${licences} ${CMAKE_BINARY_DIR}/hq5n-configurator.wxs
    WORKING_DIRECTORY ${CMAKE_BINARY_DIR}
    VERBATIM)
add_custom_target(windows_msi ALL DEPENDS ${windows_msi})

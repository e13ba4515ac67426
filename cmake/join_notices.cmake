# Joins the notice files NOTICES (a list) into OUTPUT, each under a line naming where it came from,
# with Windows line ends for Notepad.
#   cmake -DOUTPUT=FILE -DNOTICES="A;B" -P join_notices.cmake
set(text "")
foreach(notice ${NOTICES})
    if(NOT EXISTS ${notice})
        message(FATAL_ERROR "${notice} is missing: its package is not installed")
    endif()
    file(READ ${notice} part)
    get_filename_component(folder ${notice} DIRECTORY)
    get_filename_component(package ${folder} NAME)
    string(APPEND text "==== ${package}\n\n${part}\n")
endforeach()
string(REPLACE "\n" "\r\n" text "${text}")
file(WRITE ${OUTPUT} "${text}")

# Run by CPack on the staged package files before it packs them.
# Strips the programs and the modules as dh_strip does, and gives every file the date
# of SOURCE_DATE_EPOCH (the change log's) when it is set: file dates are all that would
# otherwise differ between two builds of the same sources.
file(GLOB_RECURSE dv_staged LIST_DIRECTORIES true "${CPACK_TEMPORARY_INSTALL_DIRECTORY}/*")
foreach(path IN LISTS dv_staged)
    if(IS_SYMLINK "${path}" OR IS_DIRECTORY "${path}")
        continue()
    endif()
    file(READ "${path}" magic LIMIT 4 HEX)
    if(NOT magic STREQUAL "7f454c46")
        continue()
    endif()
    set(options --remove-section=.comment --remove-section=.note)
    if(path MATCHES "\\.so$")
        list(APPEND options --strip-unneeded)
    endif()
    execute_process(COMMAND "${CPACK_DV_STRIP}" ${options} "${path}" COMMAND_ERROR_IS_FATAL ANY)
endforeach()

if(DEFINED ENV{SOURCE_DATE_EPOCH})
    execute_process(COMMAND touch --no-dereference --date=@$ENV{SOURCE_DATE_EPOCH}
        ${dv_staged} "${CPACK_TEMPORARY_INSTALL_DIRECTORY}" COMMAND_ERROR_IS_FATAL ANY)
endif()

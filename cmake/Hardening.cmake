# Debian's hardening flags on every optimised build: the programs read UDP datagrams from
# anyone on the line. dpkg-buildflags gives them where it is installed; elsewhere the same set.
# Optimisation and debug information stay the build type's.
set(dv_hardening_cppflags -D_FORTIFY_SOURCE=2)
set(dv_hardening_cxxflags -fstack-protector-strong -Wformat -Werror=format-security)
set(dv_hardening_ldflags -Wl,-z,relro -Wl,-z,now)

find_program(DPKG_BUILDFLAGS dpkg-buildflags)
if(DPKG_BUILDFLAGS)
    foreach(kind CPPFLAGS CXXFLAGS LDFLAGS)
        # The working folder matters: it names the source prefix the paths are mapped from.
        execute_process(
            COMMAND ${CMAKE_COMMAND} -E env DEB_BUILD_MAINT_OPTIONS=hardening=+all
                ${DPKG_BUILDFLAGS} --get ${kind}
            WORKING_DIRECTORY ${PROJECT_SOURCE_DIR}
            OUTPUT_VARIABLE flags OUTPUT_STRIP_TRAILING_WHITESPACE
            RESULT_VARIABLE status)
        if(status EQUAL 0)
            separate_arguments(flags UNIX_COMMAND "${flags}")
            list(FILTER flags EXCLUDE REGEX "^-(g|O.*)$")
            string(TOLOWER ${kind} name)
            set(dv_hardening_${name} ${flags})
        endif()
    endforeach()
endif()

set(dv_optimised $<CONFIG:Release,RelWithDebInfo,MinSizeRel>)
add_compile_options("$<${dv_optimised}:${dv_hardening_cppflags};${dv_hardening_cxxflags}>")
add_link_options("$<${dv_optimised}:${dv_hardening_ldflags}>")

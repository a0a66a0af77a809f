# Shared compile settings for every target of the project.
option(DIALVANE_WERROR "Treat warnings as errors" OFF)
option(DIALVANE_SANITIZE "Build with AddressSanitizer and UndefinedBehaviorSanitizer" OFF)

function(dv_target_settings target)
    target_compile_features(${target} PUBLIC cxx_std_20)
    target_compile_options(${target} PRIVATE -Wall -Wextra -Wpedantic)
    if(DIALVANE_WERROR)
        target_compile_options(${target} PRIVATE -Werror)
    endif()
endfunction()

# dv_library(name [FOLDER folder] SOURCES... [DEPS ...]) - the library of one folder of src/
# (default: the current one). Its include path holds that folder alone, under its own name,
# so "folder/Header.h" is found only by targets that link the library.
function(dv_library name)
    cmake_parse_arguments(ARG "" "FOLDER" "SOURCES;DEPS" ${ARGN})
    if(NOT ARG_FOLDER)
        file(RELATIVE_PATH ARG_FOLDER ${PROJECT_SOURCE_DIR}/src ${CMAKE_CURRENT_SOURCE_DIR})
    endif()
    set(root ${PROJECT_BINARY_DIR}/include/${name})
    set(link ${root}/${ARG_FOLDER})
    get_filename_component(parent ${link} DIRECTORY)
    file(MAKE_DIRECTORY ${parent})
    if(NOT IS_SYMLINK ${link})
        file(CREATE_LINK ${PROJECT_SOURCE_DIR}/src/${ARG_FOLDER} ${link} SYMBOLIC)
    endif()
    add_library(${name} STATIC ${ARG_SOURCES})
    target_include_directories(${name} PUBLIC ${root})
    target_link_libraries(${name} PUBLIC ${ARG_DEPS})
    dv_target_settings(${name})
endfunction()

# dv_test(name SOURCES... [DEPS ...]) - one Qt Test executable registered with CTest.
function(dv_test name)
    cmake_parse_arguments(ARG "" "" "SOURCES;DEPS;ENV" ${ARGN})
    add_executable(${name} ${ARG_SOURCES})
    target_link_libraries(${name} PRIVATE Qt6::Test ${ARG_DEPS})
    target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR}/tests)
    dv_target_settings(${name})
    add_test(NAME ${name} COMMAND ${name})
    set_tests_properties(${name} PROPERTIES
        ENVIRONMENT "QT_QPA_PLATFORM=offscreen;${ARG_ENV}" TIMEOUT 300)
endfunction()

# dv_xvfb_test(name SOURCES... [DEPS ...] [ENV ...] [ALSO_WITHOUT_WM | WITHOUT_WM]
#              [LAUNCHER command...]) - a Qt Test
# executable that needs a real X display: CTest runs it on an Xvfb server of its own with openbox
# managing the windows, as on a user's desktop, and with the xcb platform. ALSO_WITHOUT_WM adds a
# second run, name_no_wm, on a bare server, where nothing frames, moves or maximises a window;
# WITHOUT_WM runs only there, for a test that plays the window manager itself. A launcher runs
# the test executable inside the X session (a private keyring session, say).
function(dv_xvfb_test name)
    cmake_parse_arguments(ARG "ALSO_WITHOUT_WM;WITHOUT_WM" "" "SOURCES;DEPS;ENV;LAUNCHER" ${ARGN})
    add_executable(${name} ${ARG_SOURCES})
    target_link_libraries(${name} PRIVATE Qt6::Test ${ARG_DEPS})
    target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR}/tests)
    dv_target_settings(${name})
    set(session ${PROJECT_SOURCE_DIR}/tests/support/xsession.sh)
    set(runs ${name})
    if(ARG_WITHOUT_WM)
        add_test(NAME ${name} COMMAND ${session} --no-wm ${ARG_LAUNCHER} $<TARGET_FILE:${name}>)
    else()
        add_test(NAME ${name} COMMAND ${session} ${ARG_LAUNCHER} $<TARGET_FILE:${name}>)
    endif()
    if(ARG_ALSO_WITHOUT_WM)
        add_test(NAME ${name}_no_wm
            COMMAND ${session} --no-wm ${ARG_LAUNCHER} $<TARGET_FILE:${name}>)
        list(APPEND runs ${name}_no_wm)
    endif()
    set_tests_properties(${runs} PROPERTIES
        ENVIRONMENT "QT_QPA_PLATFORM=xcb;QTEST_FUNCTION_TIMEOUT=540000;${ARG_ENV}" TIMEOUT 600
        LABELS xvfb
        RUN_SERIAL TRUE)
endfunction()

# Shared compile settings for every target of the project.
option(DIALVANE_WERROR "Treat warnings as errors" OFF)
option(DIALVANE_SANITIZE "Build with AddressSanitizer and UndefinedBehaviorSanitizer" OFF)

option(DIALVANE_PCH "Parse the toolkit's common headers once for every target (GCC)" ON)

function(dv_warnings target)
    target_compile_features(${target} PUBLIC cxx_std_20)
    target_compile_options(${target} PRIVATE -Wall -Wextra -Wpedantic)
    if(DIALVANE_WERROR)
        target_compile_options(${target} PRIVATE -Werror)
    endif()
endfunction()

# dv_precompiled_headers() - the toolkit headers most files include, parsed once into a
# header that every target of the toolkit then reads: most of a file's compile time went to
# parsing them. Made with the core module's settings alone: the headers refer to no module
# macro (QT_WIDGETS_LIB and the like), and GCC takes a header only where every macro it was
# made with is defined alike. Clang refuses one made with other macros: GCC only.
function(dv_precompiled_headers)
    if(NOT DIALVANE_PCH OR NOT CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
        return()
    endif()
    set(source ${PROJECT_BINARY_DIR}/dv_pch.cpp)
    file(CONFIGURE OUTPUT ${source} CONTENT "// The precompiled toolkit headers' own file.\n")
    add_library(dv_pch OBJECT ${source})
    target_link_libraries(dv_pch PRIVATE Qt6::Core)
    target_include_directories(dv_pch SYSTEM PRIVATE
        $<TARGET_PROPERTY:Qt6::Gui,INTERFACE_INCLUDE_DIRECTORIES>
        $<TARGET_PROPERTY:Qt6::Widgets,INTERFACE_INCLUDE_DIRECTORIES>)
    dv_warnings(dv_pch)
    target_precompile_headers(dv_pch PRIVATE
        <QApplication> <QByteArray> <QCheckBox> <QComboBox> <QCoreApplication> <QDialog>
        <QDialogButtonBox> <QDir> <QFile> <QFileInfo> <QGuiApplication> <QLabel> <QLineEdit>
        <QList> <QMenu> <QObject> <QPointer> <QProcess> <QPushButton> <QRegularExpression>
        <QString> <QStringList> <QTemporaryDir> <QTimer> <QTreeWidget> <QVBoxLayout> <QWidget>)
endfunction()

# Call after the target's libraries are given: a target that links none (so not the toolkit
# either) is built without the toolkit's precompiled headers.
function(dv_target_settings target)
    dv_warnings(${target})
    get_target_property(libraries ${target} LINK_LIBRARIES)
    if(TARGET dv_pch AND libraries)
        target_precompile_headers(${target} REUSE_FROM dv_pch)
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

# A hang should cost a few times a test's usual run, not the whole CI budget. The bounds are
# about three times the slowest measured run, on two busy cores; the sanitizer build runs
# somewhat slower, so its bounds stretch by DIALVANE_TIMEOUT_FACTOR.
if(DIALVANE_SANITIZE)
    set(DIALVANE_TIMEOUT_FACTOR 2 CACHE STRING "Stretches every test's time bound")
else()
    set(DIALVANE_TIMEOUT_FACTOR 1 CACHE STRING "Stretches every test's time bound")
endif()

# Sets the runs' bound and, a little inside it, Qt Test's bound on one test function, so a
# hang names the function; ENV given to the test comes after and may set its own.
function(dv_test_bounds runs seconds platform env)
    if(NOT seconds)
        message(FATAL_ERROR "dv_test_bounds: no bound for ${runs}")
    endif()
    math(EXPR bound "${seconds} * ${DIALVANE_TIMEOUT_FACTOR}")
    math(EXPR function_bound "${bound} * 900")
    set_tests_properties(${runs} PROPERTIES TIMEOUT ${bound} ENVIRONMENT
        "QT_QPA_PLATFORM=${platform};QTEST_FUNCTION_TIMEOUT=${function_bound};${env}")
endfunction()

# dv_test(name SOURCES... [DEPS ...] [ENV ...] [TIMEOUT seconds]) - one Qt Test executable
# registered with CTest.
function(dv_test name)
    cmake_parse_arguments(ARG "" "TIMEOUT" "SOURCES;DEPS;ENV" ${ARGN})
    add_executable(${name} ${ARG_SOURCES})
    target_link_libraries(${name} PRIVATE Qt6::Test ${ARG_DEPS})
    target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR}/tests)
    dv_target_settings(${name})
    add_test(NAME ${name} COMMAND ${name})
    if(NOT ARG_TIMEOUT)
        set(ARG_TIMEOUT 60)
    endif()
    dv_test_bounds(${name} ${ARG_TIMEOUT} offscreen "${ARG_ENV}")
endfunction()

# dv_xvfb_test(name SOURCES... [DEPS ...] [ENV ...] [ALSO_WITHOUT_WM | WITHOUT_WM]
#              [LAUNCHER command...] [TIMEOUT seconds] [WORKERS n]) - a Qt Test
# executable that needs a real X display: CTest runs it on an Xvfb server of its own with openbox
# managing the windows, as on a user's desktop, and with the xcb platform. ALSO_WITHOUT_WM adds a
# second run, name_no_wm, on a bare server, where nothing frames, moves or maximises a window;
# WITHOUT_WM runs only there, for a test that plays the window manager itself. A launcher runs
# the test executable inside the X session (a private keyring session, say). WORKERS splits a
# long test into n runs, name_1of<n> and on, side by side, each on a display of its own; a run
# finds its share in DV_TEST_WORKER (1 to n) and DV_TEST_WORKERS.
function(dv_xvfb_test name)
    cmake_parse_arguments(ARG "ALSO_WITHOUT_WM;WITHOUT_WM" "TIMEOUT;WORKERS"
        "SOURCES;DEPS;ENV;LAUNCHER" ${ARGN})
    add_executable(${name} ${ARG_SOURCES})
    target_link_libraries(${name} PRIVATE Qt6::Test ${ARG_DEPS})
    target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR}/tests)
    dv_target_settings(${name})
    set(session ${PROJECT_SOURCE_DIR}/tests/support/xsession.sh)
    if(ARG_WORKERS)
        if(NOT ARG_TIMEOUT)
            set(ARG_TIMEOUT 120)
        endif()
        foreach(worker RANGE 1 ${ARG_WORKERS})
            set(run ${name}_${worker}of${ARG_WORKERS})
            add_test(NAME ${run} COMMAND ${session} ${ARG_LAUNCHER} $<TARGET_FILE:${name}>)
            set_tests_properties(${run} PROPERTIES LABELS xvfb)
            dv_test_bounds(${run} ${ARG_TIMEOUT} xcb
                "DV_TEST_WORKER=${worker};DV_TEST_WORKERS=${ARG_WORKERS};${ARG_ENV}")
        endforeach()
        return()
    endif()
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
    # Each run has a display, a window manager and settings folders of its own, so X tests
    # run side by side.
    set_tests_properties(${runs} PROPERTIES LABELS xvfb)
    if(NOT ARG_TIMEOUT)
        set(ARG_TIMEOUT 120)
    endif()
    dv_test_bounds("${runs}" ${ARG_TIMEOUT} xcb "${ARG_ENV}")
endfunction()

# Our own targets compile with the same warnings and the same float rules. The engine's float
# arithmetic is part of its output, so multiply-adds must never be fused and fast-math is never on.
function(grol_warnings target)
    target_compile_options(${target} PRIVATE -Wall -Wextra -ffp-contract=off)
endfunction()

# JUCE's configuration, in one place: every library of ours, every test program and the plug-in
# link this, so no binary can hold JUCE's headers and its module code configured two ways.
add_library(grol_juce_config INTERFACE)
target_compile_definitions(grol_juce_config INTERFACE
    JUCE_VST3_EMULATE_MIDI_CC_WITH_PARAMETERS=0
    JUCE_VST3_CAN_REPLACE_VST2=0
    JUCE_DISPLAY_SPLASH_SCREEN=0
    JUCE_WEB_BROWSER=0
    JUCE_USE_CURL=0
    # File choosers are JUCE's own: on Linux the native ones are zenity or kdialog, programs started
    # for the purpose (after a `which` each to find them) that read ~/.config/user-dirs.dirs, which
    # GROL never opens.
    JUCE_DISABLE_NATIVE_FILECHOOSERS=1
    # Debug builds would print "JUCE v7.0.5" on the error output each time a program starts.
    JUCE_DISABLE_JUCE_VERSION_PRINTING=1)

# Static libraries of ours use JUCE's headers but do not compile JUCE's modules: the module sources
# are compiled once into whatever finally links them (the plug-in's shared code, or grol_juce for
# the tests). Compiling them into each library would put two copies of JUCE into one binary.
function(grol_juce_headers target)
    foreach(module IN LISTS ARGN)
        target_include_directories(${target} SYSTEM PUBLIC
            $<TARGET_PROPERTY:juce::${module},INTERFACE_INCLUDE_DIRECTORIES>)
        target_compile_definitions(${target} PUBLIC
            $<TARGET_PROPERTY:juce::${module},INTERFACE_COMPILE_DEFINITIONS>)
    endforeach()
    target_link_libraries(${target} PUBLIC grol_juce_config)
endfunction()

# Debian's JUCE links the system zlib, libpng and libjpeg itself, but not FLAC and Vorbis.
pkg_check_modules(GROL_CODECS REQUIRED IMPORTED_TARGET flac vorbisenc vorbisfile vorbis ogg)

# A library of our own code that uses JUCE's non-GUI modules' headers. An object library, so that
# the plug-in's shared-code archive takes its objects in: as a separate archive after JUCE's, the
# linker would not go back for JUCE code that only it needs. Consumers link every one they use
# directly.
function(grol_support_library name)
    add_library(${name} OBJECT ${ARGN})
    target_include_directories(${name} PUBLIC ${CMAKE_CURRENT_SOURCE_DIR})
    target_link_libraries(${name} PUBLIC grol_engine)
    grol_juce_headers(${name} ${GROL_SUPPORT_JUCE_MODULES})
    grol_warnings(${name})
endfunction()

# JUCE's modules whose headers the editor's code uses: the non-GUI ones of our support libraries and
# the GUI modules, with the parameter classes the editor's controls attach to.
set(GROL_SUPPORT_JUCE_MODULES juce_core juce_events juce_data_structures
    juce_audio_basics juce_audio_formats juce_dsp)
set(GROL_EDITOR_JUCE_MODULES ${GROL_SUPPORT_JUCE_MODULES}
    juce_graphics juce_gui_basics juce_gui_extra juce_audio_processors)

# A static library that compiles these JUCE modules once for the test and benchmark programs that
# do not link the plug-in's shared code. A program links exactly one of them (or the plug-in).
function(grol_juce_library name)
    add_library(${name} STATIC)
    list(TRANSFORM ARGN PREPEND juce:: OUTPUT_VARIABLE module_targets)
    target_link_libraries(${name}
        PRIVATE ${module_targets}
        PUBLIC PkgConfig::GROL_CODECS juce::pkgconfig_JUCE_IMG_LINUX_DEPS)
    grol_juce_headers(${name} ${ARGN})
    target_compile_definitions(${name} PUBLIC JUCE_STANDALONE_APPLICATION=1)
    grol_quiet_juce_sources(${name})
endfunction()

# A program that links the plug-in's shared code (JUCE compiled once, with the plug-in's settings)
# and compiles with its include folders and definitions, as the plug-in's own sources do. Every
# test, benchmark and fuzzer program on the plug-in goes through here.
#   grol_plugin_program(<target> SOURCES <files...> [LIBS <libraries...>])
function(grol_plugin_program name)
    cmake_parse_arguments(P "" "" "SOURCES;LIBS" ${ARGN})
    add_executable(${name} ${P_SOURCES})
    target_link_libraries(${name} PRIVATE GROL ${P_LIBS})
    target_include_directories(${name} PRIVATE $<TARGET_PROPERTY:GROL,INCLUDE_DIRECTORIES>)
    target_compile_definitions(${name} PRIVATE $<TARGET_PROPERTY:GROL,COMPILE_DEFINITIONS>)
    grol_warnings(${name})
endfunction()

# Registers every test of a GoogleTest program with ctest; every test program goes through here.
# Tests whose suite name ends in "Threads" (the rule for every test that runs code on more than one
# thread) get the label "tsan", which scripts/test.sh runs under ThreadSanitizer as well. Tests named
# "PicturesOf..." only write pictures for a person to look at; they get the label "pictures". The
# others get the given label. (One label each: gtest_discover_tests passes no list as a property
# value.)
#   grol_discover_tests(<target> <label> [PROPERTIES <name value...>] [DISCOVERY_TIMEOUT <seconds>]
#                       [DISCOVERY_MODE <mode>])
function(grol_discover_tests target label)
    cmake_parse_arguments(D "" "DISCOVERY_TIMEOUT;DISCOVERY_MODE" "PROPERTIES" ${ARGN})
    # The programs that run our code in their own process (these labels) are what the sanitizer
    # builds build and run; the plain build builds and runs the others. tests/CMakeLists.txt makes
    # the targets grol_sanitizer_tests and grol_plain_tests of them. The host program (label "host")
    # is neither: scripts/test.sh builds it, with the VST3 it loads, in the AddressSanitizer build
    # only, where a read outside a damaged state stops the test.
    if(label MATCHES "^(library|processor|editor)$")
        set_property(GLOBAL APPEND PROPERTY GROL_IN_PROCESS_TEST_PROGRAMS ${target})
    elseif(NOT label STREQUAL "host")
        set_property(GLOBAL APPEND PROPERTY GROL_OUT_OF_PROCESS_TEST_PROGRAMS ${target})
    endif()
    set(discovery)
    foreach(option DISCOVERY_TIMEOUT DISCOVERY_MODE)
        if(D_${option})
            list(APPEND discovery ${option} ${D_${option}})
        endif()
    endforeach()
    # ThreadSanitizer makes a test up to 15 times slower (measured: 100 editor opens take 16 s in a
    # Debug build and 200 s under it).
    set(thread_timeout)
    if(GROL_TSAN)
        set(thread_timeout TIMEOUT 1500)
    endif()
    set(threads "*Threads.*")
    set(pictures "*.PicturesOf*")
    gtest_discover_tests(${target} ${discovery} TEST_FILTER "${threads}"
        PROPERTIES ${GROL_TEST_PROPERTIES} ${D_PROPERTIES} ${thread_timeout} LABELS tsan)
    gtest_discover_tests(${target} ${discovery} TEST_FILTER "${pictures}-${threads}"
        PROPERTIES ${GROL_TEST_PROPERTIES} ${D_PROPERTIES} LABELS pictures)
    gtest_discover_tests(${target} ${discovery} TEST_FILTER "-${threads}:${pictures}"
        PROPERTIES ${GROL_TEST_PROPERTIES} ${D_PROPERTIES} LABELS ${label})
endfunction()

# A GoogleTest program registered with ctest. Its sources sit in a folder of tests/ of its own; it
# includes the helpers several programs share from tests/helpers.
#   grol_test(<target> SOURCES <files...> [LIBS <libraries...>] [DEFINES <definitions...>]
#             [PLUGIN] [LABEL <label>] [DISCOVERY_TIMEOUT <seconds>])
# Without PLUGIN it links our libraries (LIBS) on JUCE's non-GUI modules (grol_juce) and
# GoogleTest's main; its tests get the label "library". With PLUGIN it links the plug-in's shared
# code and brings a main of its own that starts JUCE; LABEL says which part of the plug-in it tests.
function(grol_test name)
    cmake_parse_arguments(T "PLUGIN" "LABEL;DISCOVERY_TIMEOUT" "SOURCES;LIBS;DEFINES" ${ARGN})
    if(T_PLUGIN)
        grol_plugin_program(${name} SOURCES ${T_SOURCES} LIBS ${T_LIBS} GTest::gtest)
    else()
        add_executable(${name} ${T_SOURCES})
        target_link_libraries(${name} PRIVATE ${T_LIBS} grol_engine grol_juce GTest::gtest_main)
        grol_warnings(${name})
    endif()
    target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR}/tests/helpers)
    target_compile_definitions(${name} PRIVATE ${T_DEFINES})
    if(NOT T_LABEL)
        set(T_LABEL library)
    endif()
    # A program with a test in a "...Threads" suite is one the ThreadSanitizer build must build
    # (tests/CMakeLists.txt makes the target grol_thread_tests of them); the others it can skip.
    foreach(source IN LISTS T_SOURCES)
        get_filename_component(source ${source} ABSOLUTE)
        set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${source})
        file(READ ${source} text)
        if(text MATCHES "(^|\n)[ \t]*(TEST|TEST_F|TEST_P|TYPED_TEST|TYPED_TEST_P)[ \t]*\\([ \t]*[A-Za-z0-9_]*Threads[ \t]*,")
            set_property(GLOBAL APPEND PROPERTY GROL_THREAD_TEST_PROGRAMS ${name})
            break()
        endif()
    endforeach()
    if(NOT T_DISCOVERY_TIMEOUT)
        set(T_DISCOVERY_TIMEOUT 60)
    endif()
    grol_discover_tests(${name} ${T_LABEL} DISCOVERY_TIMEOUT ${T_DISCOVERY_TIMEOUT})
endfunction()

# JUCE's own module sources print dozens of warnings under GCC 12 (-Wdangling-pointer in its
# ListenerList and others) that we cannot fix. Silence them for those compile units only, found by
# their place in JUCE's module folder, so that warnings from our code stay visible.
file(GLOB GROL_JUCE_MODULE_SOURCES "${JUCE_MODULES_DIR}/*/*.cpp")
function(grol_quiet_juce_sources)
    foreach(target IN LISTS ARGN)
        set_source_files_properties(${GROL_JUCE_MODULE_SOURCES} TARGET_DIRECTORY ${target}
                                    PROPERTIES COMPILE_OPTIONS -w)
    endforeach()
endfunction()

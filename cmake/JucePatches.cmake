# Faults inside JUCE's own code ship in GROL as GROL's faults, and Debian's package must stay as it
# is. So every JUCE module is compiled from a copy in the build folder, with our patches
# (patches/juce/*.patch, unified diffs relative to JUCE's modules folder, applied in name order)
# applied to the copy. The copy is made again whenever JUCE or a patch changes. A patch that no
# longer applies stops the configure step and says which one.
#
# The module targets that find_package(JUCE) made still point at the package's folder; every path
# in them is rewritten to the copy. The whole tree is copied, not only the patched files: the
# modules include each other through one include folder, so two module folders must never both be
# on the include path.

function(grol_patch_juce)
    set(original "${JUCE_MODULES_DIR}")
    if(NOT IS_DIRECTORY "${original}")
        message(FATAL_ERROR "JUCE's modules folder '${original}' was not found")
    endif()
    set(copy_root "${CMAKE_BINARY_DIR}/juce-patched")
    set(copy "${copy_root}/modules")
    file(GLOB patches "${PROJECT_SOURCE_DIR}/patches/juce/*.patch")
    list(SORT patches)
    set_property(DIRECTORY "${PROJECT_SOURCE_DIR}" APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS
        ${patches} "${PROJECT_SOURCE_DIR}/patches/juce")

    find_program(GROL_PATCH_PROGRAM patch)
    if(NOT GROL_PATCH_PROGRAM)
        message(FATAL_ERROR "The program 'patch' is needed to apply patches/juce (apt-get install patch)")
    endif()

    # What the copy was made from: JUCE's folder and version, and every patch's name and content.
    set(stamp_text "${original}\n${JUCE_VERSION}\n")
    foreach(p IN LISTS patches)
        file(SHA256 "${p}" hash)
        get_filename_component(name "${p}" NAME)
        string(APPEND stamp_text "${name} ${hash}\n")
    endforeach()
    set(stamp "${copy_root}/stamp.txt")
    set(old_stamp "")
    if(EXISTS "${stamp}")
        file(READ "${stamp}" old_stamp)
    endif()

    if(NOT old_stamp STREQUAL stamp_text OR NOT IS_DIRECTORY "${copy}")
        file(REMOVE_RECURSE "${copy_root}")
        file(MAKE_DIRECTORY "${copy_root}")
        file(COPY "${original}/" DESTINATION "${copy}")
        foreach(p IN LISTS patches)
            get_filename_component(name "${p}" NAME)
            execute_process(
                COMMAND "${GROL_PATCH_PROGRAM}" -p1 --batch --forward --silent --no-backup-if-mismatch
                        -d "${copy}" -i "${p}"
                RESULT_VARIABLE result OUTPUT_VARIABLE out ERROR_VARIABLE err)
            if(NOT result EQUAL 0)
                file(REMOVE_RECURSE "${copy_root}")
                message(FATAL_ERROR "The JUCE patch patches/juce/${name} does not apply to the JUCE "
                    "modules in ${original} (JUCE ${JUCE_VERSION}): mend or remove it.\n${out}${err}")
            endif()
            message(STATUS "JUCE: applied patches/juce/${name}")
        endforeach()
        # file(COPY) keeps the package's times, older than the objects compiled from the last copy:
        # a file that a removed patch gives back JUCE's own text would not be compiled again.
        file(GLOB_RECURSE copied LIST_DIRECTORIES false "${copy}/*")
        file(TOUCH_NOCREATE ${copied})
        file(WRITE "${stamp}" "${stamp_text}")
    endif()

    # Point every JUCE target at the copy.
    get_property(modules GLOBAL PROPERTY _juce_module_names)
    set(targets ${modules} juce_audio_plugin_client_utils juce_vst3_headers juce_lilv_headers)
    foreach(kind VST3 Standalone LV2 Unity VST AU AUv3 AAX)
        list(APPEND targets juce_audio_plugin_client_${kind})
    endforeach()
    set(properties INTERFACE_SOURCES INTERFACE_INCLUDE_DIRECTORIES INTERFACE_JUCE_MODULE_PATH
        INTERFACE_JUCE_MODULE_SOURCES INTERFACE_JUCE_MODULE_HEADERS)
    foreach(target IN LISTS targets)
        if(NOT TARGET ${target})
            continue()
        endif()
        foreach(property IN LISTS properties)
            get_target_property(value ${target} ${property})
            if(value)
                string(REPLACE "${original}" "${copy}" value "${value}")
                set_target_properties(${target} PROPERTIES ${property} "${value}")
            endif()
            get_target_property(value ${target} ${property})
            if(value MATCHES "${original}")
                message(FATAL_ERROR "JUCE target ${target} still names ${original} in ${property}")
            endif()
        endforeach()
    endforeach()
    set(JUCE_MODULES_DIR "${copy}" CACHE INTERNAL "The path to JUCE modules (our patched copy)")
    set(GROL_JUCE_ORIGINAL_MODULES_DIR "${original}" PARENT_SCOPE)
endfunction()

# The 64-bit-time compile check, on 32-bit builds: target `time64_check` compiles every source of
# our own libraries and programs once more with -D_TIME_BITS=64 -D_FILE_OFFSET_BITS=64
# -Werror=format, as a production build (no KELVANE_TEST_HOOKS); it generates no code and links
# nothing. Code that assumes time_t, off_t or struct stat fields are 32 bits (a "%ld" for a time_t,
# a long holding seconds) breaks here, so it is caught before an image built with 64-bit time runs
# it. Linking is left out on purpose: Debian's armhf libraries use 32-bit time, and mixing the two
# ABIs in one program reads the wrong bytes.
#
# The targets are collected once every directory has been added, so a new directory, library or
# program is covered without editing this file. Tests and benchmarks are not part of the image and
# are left out.

function(_kelvane_collect_targets dir out)
    get_property(targets DIRECTORY ${dir} PROPERTY BUILDSYSTEM_TARGETS)
    get_property(subdirs DIRECTORY ${dir} PROPERTY SUBDIRECTORIES)
    foreach(sub IN LISTS subdirs)
        if(sub MATCHES "^${PROJECT_SOURCE_DIR}/(tests|bench)(/|$)")
            continue()
        endif()
        _kelvane_collect_targets(${sub} sub_targets)
        list(APPEND targets ${sub_targets})
    endforeach()
    set(${out} ${targets} PARENT_SCOPE)
endfunction()

# Sources checked on their own, outside the batches (see below).
set(_kelvane_time64_apart
    # The machine library's sources that read its own access tables (MainDataTables.h,
    # MainDataAction.h, MainInterfaceWire.h): those headers declare the tables' types and the
    # interface's commands their own way, and cannot be included with DasTypes.h or DasCommand.h.
    KelvaneModule/Tarrowind/TarrowindMachine/Source/Hardware/Rtc.cpp
    KelvaneModule/Tarrowind/TarrowindMachine/Source/KelvaneDas/KelvaneDasMain.cpp
    KelvaneModule/Tarrowind/TarrowindMachine/Source/KelvaneMachineTarrowindMain.cpp
    KelvaneModule/Tarrowind/TarrowindMachine/Source/MainClass/Base/MainDataAction.cpp
    KelvaneModule/Tarrowind/TarrowindMachine/Source/MainClass/Base/MainDataControl.cpp
    KelvaneModule/Tarrowind/TarrowindMachine/Source/MainClass/Base/MainDataTrace.cpp
    KelvaneModule/Tarrowind/TarrowindMachine/Source/MainClass/MainClassFile.cpp
    KelvaneModule/Tarrowind/TarrowindMachine/Source/MainClass/MainClassInterface.cpp
    KelvaneModule/Tarrowind/TarrowindMachine/Source/MainData/MainData.cpp
    KelvaneModule/Tarrowind/TarrowindMachine/Source/MainData/MainDataExtras.cpp
    KelvaneModule/Tarrowind/TarrowindMachine/Source/MainData/MainDataTables.cpp
    KelvaneModule/Tarrowind/TarrowindMachine/Source/MainFile/MainFile.cpp
    KelvaneModule/Tarrowind/TarrowindMachine/Source/MainFile/MainFileSystem.cpp
    KelvaneModule/Tarrowind/TarrowindMachine/Source/MainFile/MainFileTable.cpp
    KelvaneModule/Tarrowind/TarrowindMachine/Source/MainFile/MainSystemFile.cpp
    KelvaneModule/Tarrowind/TarrowindMachine/Source/MainInterface/MainAdvancedElementClient.cpp
    KelvaneModule/Tarrowind/TarrowindMachine/Source/MainInterface/MainBasicDisplayClient.cpp
    KelvaneModule/Tarrowind/TarrowindMachine/Source/MainInterface/MainBasicInterface.cpp
    KelvaneModule/Tarrowind/TarrowindMachine/Source/MainInterface/MainInterface.cpp
    KelvaneModule/Tarrowind/TarrowindMachine/Source/MainInterface/MainInterfaceWire.cpp
    KelvaneModule/Tarrowind/TarrowindMachine/Source/MainInterface/MainTextDisplayHost.cpp
    KelvaneModule/Tarrowind/TarrowindMachine/Source/MainSystem/MainMode.cpp
    KelvaneModule/Tarrowind/TarrowindMachine/Source/MainSystem/MainRun.cpp
    KelvaneModule/Tarrowind/TarrowindMachine/Source/MainSystem/MainSystemClient.cpp
    KelvaneModule/Tarrowind/TarrowindMachine/Source/MainSystem/MainSystemCommand.cpp
    KelvaneModule/Tarrowind/TarrowindMachine/Source/MainSystem/MainSystemData.cpp
    # A name at namespace scope that another source of the same library or program also defines.
    Common/RTAData/GenericOutBoundStruct.cpp
    KelvaneHAL/KelvaneComm/CarrierCommInterface.cpp
    KelvaneHAL/KelvaneComm/CarrierFirmwareTransfer.cpp
    KelvaneLib/EventServer.cpp
    KelvaneModule/Tarrowind/ShimStateMachine/ShimState.cpp
    KelvaneModule/Tarrowind/TarrowindMachine/Source/DataAccessSystem/DasCommand.cpp
    KelvaneModule/Tarrowind/TarrowindMachine/Source/KelvaneDas/KelvaneDasSlotManager.cpp
    KelvaneModule/Tarrowind/TarrowindMachine/Source/KelvaneDas/KelvaneDasWeld.cpp
    KelvaneModule/Tarrowind/TarrowindMachine/Source/KelvaneMachineTarrowindDas.cpp
    KelvaneModule/Tarrowind/TarrowindMachine/Source/MainNetwork/NetSystemRouter.cpp
    KelvaneQuorvantine/DeviceSlots.cpp
    KelvaneQuorvantine/QuorvantineMessageTypes/ButtonReportPacking.cpp
    KelvaneQuorvantine/WeldReportBody.cpp
    KelvaneVIRN/KelvaneVIRNConfiguration.cpp
)

function(_kelvane_add_time64_check)
    _kelvane_collect_targets(${PROJECT_SOURCE_DIR} targets)
    add_custom_target(time64_check)
    # A source compiled into several targets (a utility built into each program) is checked once.
    set(seen "")
    foreach(target IN LISTS targets)
        get_target_property(type ${target} TYPE)
        if(NOT type MATCHES "^(EXECUTABLE|STATIC_LIBRARY|SHARED_LIBRARY|MODULE_LIBRARY|OBJECT_LIBRARY)$")
            continue()
        endif()
        get_target_property(source_dir ${target} SOURCE_DIR)
        get_target_property(sources ${target} SOURCES)
        set(compiled "")
        foreach(src IN LISTS sources)
            if(NOT src MATCHES "\\.(c|cc|cpp|cxx)$" OR src MATCHES "^\\$<")
                continue()
            endif()
            # Generated sources are made by rules of their own directory; they are not ours to check.
            get_source_file_property(generated "${src}" TARGET_DIRECTORY ${target} GENERATED)
            if(NOT IS_ABSOLUTE "${src}")
                set(src "${source_dir}/${src}")
            endif()
            if(generated OR src IN_LIST seen)
                continue()
            endif()
            list(APPEND seen "${src}")
            list(APPEND compiled "${src}")
            file(RELATIVE_PATH relative ${PROJECT_SOURCE_DIR} ${src})
            if(relative IN_LIST _kelvane_time64_apart)
                set_source_files_properties("${src}" DIRECTORY ${PROJECT_SOURCE_DIR}
                                            PROPERTIES SKIP_UNITY_BUILD_INCLUSION ON)
            endif()
            # Source properties belong to the directory that set them; copy them to this one.
            foreach(property COMPILE_DEFINITIONS COMPILE_OPTIONS COMPILE_FLAGS INCLUDE_DIRECTORIES)
                get_source_file_property(value "${src}" TARGET_DIRECTORY ${target} ${property})
                if(value)
                    set_source_files_properties("${src}" DIRECTORY ${PROJECT_SOURCE_DIR}
                                                PROPERTIES ${property} "${value}")
                endif()
            endforeach()
        endforeach()
        if(NOT compiled)
            continue()
        endif()
        set(check ${target}_time64)
        add_library(${check} OBJECT EXCLUDE_FROM_ALL ${compiled})
        # The same headers, definitions and options as the real target, with what its links bring,
        # read from the target itself: the libraries it links may be imported targets that only
        # its own directory sees. No sanitizer code and no debug information: only the compiler's
        # diagnostics are wanted from these objects.
        set(options "$<TARGET_PROPERTY:${target},COMPILE_OPTIONS>")
        set_target_properties(${check} PROPERTIES
            INCLUDE_DIRECTORIES "$<TARGET_PROPERTY:${target},INCLUDE_DIRECTORIES>"
            COMPILE_DEFINITIONS "$<TARGET_PROPERTY:${target},COMPILE_DEFINITIONS>"
            COMPILE_OPTIONS "$<FILTER:${options},EXCLUDE,^-f(no-)?sanitize>")
        target_compile_definitions(${check} PRIVATE _TIME_BITS=64 _FILE_OFFSET_BITS=64)
        # The image is a production build: without the test seams.
        target_compile_options(${check} PRIVATE -Werror=format -g0 -UKELVANE_TEST_HOOKS)
        # Only diagnostics are wanted: the compiles stop after checking (see compile-check-only),
        # and load the same precompiled header as the real target, when it has one.
        set_target_properties(${check} PROPERTIES
            CXX_COMPILER_LAUNCHER ${PROJECT_SOURCE_DIR}/cmake/compile-check-only)
        # Checked sixteen to a unit: a compile that generates no code spends most of its time
        # starting the compiler and loading headers, which a batch does once. So two sources of
        # one library or program must not define the same name at namespace scope, in an unnamed
        # namespace too (the tests' programs ask the same of the files of a directory).
        set_target_properties(${check} PROPERTIES UNITY_BUILD ON UNITY_BUILD_BATCH_SIZE 16)
        get_target_property(pch ${target} PRECOMPILE_HEADERS)
        if(pch)
            set_target_properties(${check} PROPERTIES PRECOMPILE_HEADERS "${pch}")
        endif()
        add_dependencies(time64_check ${check})
    endforeach()
endfunction()

if(CMAKE_SIZEOF_VOID_P EQUAL 4)
    cmake_language(DEFER DIRECTORY ${PROJECT_SOURCE_DIR} CALL _kelvane_add_time64_check)
endif()

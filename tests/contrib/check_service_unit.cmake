# The systemd unit must reach the serial port and give up on a configuration error:
#   - RestartPreventExitStatus= holds 2, so a missing settings file is not restarted every 10 s;
#   - no option sets a device policy (PrivateDevices=, ProtectClock=, which before systemd 252
#     allows char-rtc alone, DevicePolicy=closed|strict, DeviceAllow=), unless the serial device
#     groups ttyS, ttyUSB and ttyACM are allowed for reading and writing;
#   - where systemd-analyze is installed, "systemd-analyze verify" has nothing to say about it.
# Run as: cmake -DUNIT=<unit> [-DSYSTEMD_ANALYZE=<program> -DWORK_DIR=<dir>] -P <this file>
cmake_minimum_required(VERSION 3.25)

file(STRINGS "${UNIT}" lines)
set(restart_prevented OFF)
set(policy_lines "")
set(allowed_groups "")
foreach(line IN LISTS lines)
    string(STRIP "${line}" line)
    if(line STREQUAL "" OR line MATCHES "^[#;]")
        continue()
    endif()
    if(line MATCHES "^RestartPreventExitStatus=(.*)$")
        # An empty assignment resets the list.
        string(REPLACE " " ";" statuses "${CMAKE_MATCH_1}")
        if(CMAKE_MATCH_1 STREQUAL "")
            set(restart_prevented OFF)
        elseif("2" IN_LIST statuses)
            set(restart_prevented ON)
        endif()
    elseif(line MATCHES "^(PrivateDevices|ProtectClock)=(.*)$")
        string(TOLOWER "${CMAKE_MATCH_2}" value)
        if(value MATCHES "^(1|y|yes|t|true|on)$")
            list(APPEND policy_lines "${line}")
        endif()
    elseif(line MATCHES "^DevicePolicy=(closed|strict)$")
        list(APPEND policy_lines "${line}")
    elseif(line MATCHES "^DeviceAllow=([^ \t]+)[ \t]*(.*)$")
        set(group "${CMAKE_MATCH_1}")
        set(access "${CMAKE_MATCH_2}")
        list(APPEND policy_lines "${line}")
        if(access MATCHES "r" AND access MATCHES "w")
            list(APPEND allowed_groups "${group}")
        endif()
    endif()
endforeach()

set(problems "")
if(NOT restart_prevented)
    string(APPEND problems "\n  RestartPreventExitStatus=2 is missing")
endif()
if(policy_lines)
    foreach(group char-ttyS char-ttyUSB char-ttyACM)
        if(NOT group IN_LIST allowed_groups)
            list(JOIN policy_lines ", " joined)
            string(APPEND problems
                "\n  ${joined} set a device allow-list without DeviceAllow=${group} rw")
        endif()
    endforeach()
endif()

if(SYSTEMD_ANALYZE)
    # An instance of the template, its executable one that exists here.
    file(REMOVE_RECURSE "${WORK_DIR}")
    file(MAKE_DIRECTORY "${WORK_DIR}")
    file(READ "${UNIT}" text)
    string(REGEX REPLACE "ExecStart=[^ ]+" "ExecStart=${CMAKE_COMMAND}" text "${text}")
    file(WRITE "${WORK_DIR}/tallycord@check.service" "${text}")
    execute_process(COMMAND "${SYSTEMD_ANALYZE}" verify "${WORK_DIR}/tallycord@check.service"
        RESULT_VARIABLE status OUTPUT_VARIABLE output ERROR_VARIABLE output)
    if(NOT status EQUAL 0 OR NOT output STREQUAL "")
        string(APPEND problems "\n  systemd-analyze verify (status ${status}):\n${output}")
    endif()
endif()

if(problems)
    message(FATAL_ERROR "${UNIT}:${problems}")
endif()
message(STATUS "${UNIT}: restart on status 2 prevented, the serial ports not kept out by a device allow-list")

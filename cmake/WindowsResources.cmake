# The resources Explorer, the taskbar and "Properties > Details" read from a Windows executable:
# the program's picture as its icon, and its version.
#
# The icon is made at build time from contrib/tallycord.svg, the picture the program draws for
# its window and tray icon: rsvg-convert renders it at each size Windows asks for (16 to 256
# pixels), icotool puts the renderings into one .ico (256 pixels stored as PNG, as Windows
# expects at that size). Both tools are the build machine's own (Debian: librsvg2-bin,
# icoutils).
enable_language(RC)

find_program(TALLYCORD_RSVG_CONVERT rsvg-convert REQUIRED)
find_program(TALLYCORD_ICOTOOL icotool REQUIRED)

set(TALLYCORD_ICON_SVG ${PROJECT_SOURCE_DIR}/contrib/tallycord.svg)
set(TALLYCORD_ICON ${CMAKE_CURRENT_BINARY_DIR}/Tallycord.ico)
set(_tallycord_icon_dir ${CMAKE_CURRENT_BINARY_DIR}/icon)
set(_tallycord_icon_commands)
set(_tallycord_icon_bitmaps)
foreach(size 16 20 24 32 40 48 64 128)
    set(png ${_tallycord_icon_dir}/${size}.png)
    list(APPEND _tallycord_icon_commands
        COMMAND ${TALLYCORD_RSVG_CONVERT} -w ${size} -h ${size} -o ${png} ${TALLYCORD_ICON_SVG})
    list(APPEND _tallycord_icon_bitmaps ${png})
endforeach()
set(_tallycord_icon_large ${_tallycord_icon_dir}/256.png)
add_custom_command(OUTPUT ${TALLYCORD_ICON}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${_tallycord_icon_dir}
    ${_tallycord_icon_commands}
    COMMAND ${TALLYCORD_RSVG_CONVERT} -w 256 -h 256 -o ${_tallycord_icon_large}
        ${TALLYCORD_ICON_SVG}
    COMMAND ${TALLYCORD_ICOTOOL} -c -o ${TALLYCORD_ICON} ${_tallycord_icon_bitmaps}
        --raw=${_tallycord_icon_large}
    DEPENDS ${TALLYCORD_ICON_SVG}
    COMMENT "Making Tallycord.ico from contrib/tallycord.svg"
    VERBATIM)
add_custom_target(tallycord_icon DEPENDS ${TALLYCORD_ICON})

# tallycord_add_windows_resources(<target> <file name> <description>): the icon and a version
# resource naming the file, from the project's version.
function(tallycord_add_windows_resources target fileName description)
    set(TALLYCORD_RC_FILE_NAME ${fileName})
    set(TALLYCORD_RC_DESCRIPTION ${description})
    foreach(part MAJOR MINOR PATCH TWEAK)
        set(TALLYCORD_RC_${part} ${PROJECT_VERSION_${part}})
        if(NOT TALLYCORD_RC_${part})
            set(TALLYCORD_RC_${part} 0)
        endif()
    endforeach()
    set(rc ${CMAKE_CURRENT_BINARY_DIR}/${target}.rc)
    configure_file(${PROJECT_SOURCE_DIR}/src/Tallycord.rc.in ${rc} @ONLY)
    # windres reads the icon while compiling; CMake does not see that on its own.
    set_source_files_properties(${rc} PROPERTIES OBJECT_DEPENDS ${TALLYCORD_ICON})
    target_sources(${target} PRIVATE ${rc})
    add_dependencies(${target} tallycord_icon)
endfunction()

# Run by cpack (CPACK_PRE_BUILD_SCRIPTS) on the staged files before the package is made. Every program and
# library of the package is stripped, and its debug information goes to
# /usr/lib/debug/.build-id/<xx>/<rest of the build id>.debug in a second package, <name>-dbgsym, where the
# crash reporter (and gdb) look for it by the build id the stripped file keeps. With that package
# installed, a crash report of a packaged program still names its functions, files and lines.

set(stage "${CPACK_TEMPORARY_DIRECTORY}")
set(prefix "${stage}${CPACK_PACKAGING_INSTALL_PREFIX}")
set(name "${CPACK_PACKAGE_NAME}-dbgsym")
set(root "${CPACK_TOPLEVEL_DIRECTORY}/${name}-root")
file(REMOVE_RECURSE "${root}")

# The installation folder's programs and libraries, and the operator's tools on the PATH.
file(GLOB candidates LIST_DIRECTORIES false "${prefix}/${CPACK_ZQ_APP_DIR}/*" "${prefix}/bin/*")
set(build_ids "")
foreach(file IN LISTS candidates)
    execute_process(COMMAND readelf -n "${file}" OUTPUT_VARIABLE notes ERROR_QUIET RESULT_VARIABLE not_elf)
    if(NOT not_elf EQUAL 0)
        continue()
    endif()
    if(NOT notes MATCHES "Build ID: ([0-9a-f]+)")
        message(FATAL_ERROR "${file} has no build id: its debug information could not be found")
    endif()
    set(id "${CMAKE_MATCH_1}")
    string(SUBSTRING "${id}" 0 2 head)
    string(SUBSTRING "${id}" 2 -1 rest)
    set(debug_dir "${root}/usr/lib/debug/.build-id/${head}")
    file(MAKE_DIRECTORY "${debug_dir}")
    set(debug_file "${debug_dir}/${rest}.debug")
    execute_process(COMMAND objcopy --only-keep-debug --compress-debug-sections "${file}" "${debug_file}"
                    RESULT_VARIABLE failed)
    if(failed)
        message(FATAL_ERROR "objcopy could not copy the debug information of ${file}")
    endif()
    file(CHMOD "${debug_file}" FILE_PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)
    # What Debian's own packages strip: symbols and debug sections (and, of libraries, what they do not
    # need), and the compiler's notes; the build id stays.
    set(strip_options --remove-section=.comment --remove-section=.note --strip-debug --strip-unneeded)
    execute_process(COMMAND objcopy ${strip_options} "${file}" RESULT_VARIABLE failed)
    if(failed)
        message(FATAL_ERROR "objcopy could not strip ${file}")
    endif()
    list(APPEND build_ids "${id}")
endforeach()
if(NOT build_ids)
    message(FATAL_ERROR "no program or library found in ${prefix}")
endif()

# The second package, made with dpkg-deb beside the first. Its documentation folder is a link to the
# package's own, as in Debian's debug packages.
file(MAKE_DIRECTORY "${root}/DEBIAN" "${root}/usr/share/doc")
file(CREATE_LINK "${CPACK_PACKAGE_NAME}" "${root}/usr/share/doc/${name}" SYMBOLIC)
execute_process(COMMAND dpkg --print-architecture OUTPUT_VARIABLE arch OUTPUT_STRIP_TRAILING_WHITESPACE)
execute_process(COMMAND du -sk --exclude=DEBIAN "${root}" OUTPUT_VARIABLE size)
string(REGEX MATCH "^[0-9]+" size "${size}")
list(JOIN build_ids " " build_id_list)
file(WRITE "${root}/DEBIAN/control"
"Package: ${name}
Source: ${CPACK_PACKAGE_NAME}
Version: ${CPACK_PACKAGE_VERSION}
Auto-Built-Package: debug-symbols
Architecture: ${arch}
Maintainer: ${CPACK_PACKAGE_CONTACT}
Installed-Size: ${size}
Depends: ${CPACK_PACKAGE_NAME} (= ${CPACK_PACKAGE_VERSION})
Section: debug
Priority: optional
Description: debug symbols for ${CPACK_PACKAGE_NAME}
Build-Ids: ${build_id_list}
")
execute_process(COMMAND sh -c "find usr -type f | sort | xargs md5sum > DEBIAN/md5sums" WORKING_DIRECTORY "${root}")
set(deb "${CPACK_PACKAGE_DIRECTORY}/${name}_${CPACK_PACKAGE_VERSION}_${arch}.deb")
execute_process(COMMAND dpkg-deb --root-owner-group -Zxz --build "${root}" "${deb}" OUTPUT_QUIET RESULT_VARIABLE failed)
if(failed)
    message(FATAL_ERROR "dpkg-deb could not make ${deb}")
endif()
message(STATUS "debug package: ${deb}")

# The packages' notices, written from the one list of third-party components
# (packaging/notices/components.json) and the licence texts beside it:
#   write_debian_copyright(<file> CONTACT <name <e-mail>> SOURCE <url>)
#       the Debian package's machine-readable copyright file
#   write_windows_notices(<file> [ROUTE mingw|msvc])
#       THIRD-PARTY-NOTICES.txt for the Windows packages, with CRLF line ends: the MinGW-w64
#       build's components (the default), or the MSVC build's (Qt for MSVC, vcpkg's libcurl
#       and zlib, the compiler's runtime) with the versions found when configuring
# Both start from PROGRAM_COPYRIGHT, the program's own copyright line.
set(NOTICES_DIR ${PROJECT_SOURCE_DIR}/packaging/notices)

# Configuring again when the list or a text changes (cmake -P, which has no build, skips it).
function(_notices_read file out)
  if(NOT CMAKE_SCRIPT_MODE_FILE)
    set_property(DIRECTORY ${PROJECT_SOURCE_DIR} APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${file})
  endif()
  file(READ ${file} text)
  set(${out} "${text}" PARENT_SCOPE)
endfunction()

# The components' list as a JSON text, and how many there are.
function(_notices_components json_var count_var)
  _notices_read(${NOTICES_DIR}/components.json json)
  string(JSON count LENGTH "${json}" components)
  set(${json_var} "${json}" PARENT_SCOPE)
  set(${count_var} ${count} PARENT_SCOPE)
endfunction()

# _notices_field(<out> <json> <index> <name>): a component's member, empty when it has none.
function(_notices_field out json index name)
  string(JSON value ERROR_VARIABLE missing GET "${json}" components ${index} ${name})
  if(missing)
    set(value "")
  endif()
  set(${out} "${value}" PARENT_SCOPE)
endfunction()

# _notices_list(<out> <json> <index> <name>): a component's array member as a CMake list.
function(_notices_list out json index name)
  set(items "")
  string(JSON length ERROR_VARIABLE missing LENGTH "${json}" components ${index} ${name})
  if(NOT missing AND length GREATER 0)
    math(EXPR last "${length} - 1")
    foreach(i RANGE ${last})
      string(JSON item GET "${json}" components ${index} ${name} ${i})
      list(APPEND items "${item}")
    endforeach()
  endif()
  set(${out} "${items}" PARENT_SCOPE)
endfunction()

function(_notices_text out id)
  set(file ${NOTICES_DIR}/licences/${id}.txt)
  if(NOT EXISTS ${file})
    message(FATAL_ERROR "components.json names the licence text ${id}, which licences/ lacks")
  endif()
  _notices_read(${file} text)
  string(REGEX REPLACE "\n+$" "" text "${text}")
  set(${out} "${text}" PARENT_SCOPE)
endfunction()

# Debian names MIT's text "Expat"; the other ids are the same in both schemes.
function(_notices_debian_licence out spdx)
  string(REPLACE "MIT" "Expat" licence "${spdx}")
  string(REPLACE " AND " " and " licence "${licence}")
  set(${out} "${licence}" PARENT_SCOPE)
endfunction()

# A text as the body of a copyright-file field: each line indented, blank lines as " .".
function(_notices_debian_body out text)
  string(REPLACE "\n" "\n " body " ${text}")
  string(REGEX REPLACE "\n \n" "\n .\n" body "${body}")
  string(REGEX REPLACE "\n \n" "\n .\n" body "${body}")
  set(${out} "${body}" PARENT_SCOPE)
endfunction()

function(write_debian_copyright file)
  cmake_parse_arguments(PARSE_ARGV 1 arg "" "CONTACT;SOURCE" "")
  _notices_components(json count)
  math(EXPR last "${count} - 1")
  set(system "")
  set(compiled_names "")
  set(compiled_copyrights "")
  set(texts "")
  foreach(i RANGE ${last})
    _notices_field(how "${json}" ${i} deb)
    if(how STREQUAL "")
      continue()
    endif()
    _notices_field(name "${json}" ${i} name)
    _notices_field(version "${json}" ${i} version)
    _notices_field(licence "${json}" ${i} licence)
    _notices_field(url "${json}" ${i} url)
    _notices_field(compiled "${json}" ${i} deb_compiled_in)
    string(APPEND system "\n  ${name} ${version} (${licence}, ${url}): ${how}.")
    if(compiled)
      _notices_list(copyrights "${json}" ${i} copyright)
      list(APPEND compiled_copyrights ${copyrights})
      list(APPEND compiled_names "${name}")
      _notices_list(ids "${json}" ${i} texts)
      list(APPEND texts ${ids})
    endif()
  endforeach()
  list(REMOVE_DUPLICATES texts)
  list(JOIN compiled_copyrights "\n " compiled_copyrights)
  list(JOIN compiled_names ", " compiled_names)
  set(compiled_licence "")
  foreach(id IN LISTS texts)
    _notices_debian_licence(name "${id}")
    string(APPEND compiled_licence " and ${name}")
  endforeach()

  set(out "Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/
Upstream-Name: Vorudazo Moltiva
Upstream-Contact: ${arg_CONTACT}
Source: ${arg_SOURCE}
Comment: The program, built from its sources, with the third-party components below.
 Where the system's libraries are linked, the license of each is in its own
 package's copyright file, /usr/share/doc/<package>/copyright; the common
 licenses' full texts are in /usr/share/common-licenses/.
 .${system}

Files: *
Copyright: ${PROGRAM_COPYRIGHT}
License: LicenseRef-proprietary

Files: usr/bin/vorudazo-moltiva
Copyright: ${PROGRAM_COPYRIGHT}
 ${compiled_copyrights}
License: LicenseRef-proprietary${compiled_licence}
Comment: Compiled into the program: ${compiled_names}.

License: LicenseRef-proprietary
 All rights reserved.
")
  foreach(id IN LISTS texts)
    _notices_text(text "${id}")
    _notices_debian_licence(name "${id}")
    _notices_debian_body(body "${text}")
    string(APPEND out "\nLicense: ${name}\n${body}\n")
  endforeach()
  file(WRITE ${file} "${out}")
endfunction()

function(write_windows_notices file)
  cmake_parse_arguments(PARSE_ARGV 1 arg "" "ROUTE" "")
  if(NOT arg_ROUTE)
    set(arg_ROUTE mingw)
  endif()
  if(arg_ROUTE STREQUAL "mingw")
    set(where_field windows)
  elseif(arg_ROUTE STREQUAL "msvc")
    set(where_field windows_msvc)
  else()
    message(FATAL_ERROR "write_windows_notices: ROUTE is mingw or msvc, not ${arg_ROUTE}")
  endif()
  _notices_components(json count)
  math(EXPR last "${count} - 1")
  set(list "")
  set(texts "")
  set(n 0)
  foreach(i RANGE ${last})
    _notices_field(where "${json}" ${i} ${where_field})
    if(where STREQUAL "")
      continue()
    endif()
    math(EXPR n "${n} + 1")
    _notices_field(name "${json}" ${i} name)
    _notices_field(version "${json}" ${i} version)
    if(arg_ROUTE STREQUAL "msvc")
      _notices_field(msvc_version "${json}" ${i} msvc_version)
      if(msvc_version)
        string(CONFIGURE "${msvc_version}" version @ONLY)
      else()
        string(CONFIGURE "${version}" version @ONLY)
      endif()
    endif()
    _notices_field(licence "${json}" ${i} licence)
    _notices_field(url "${json}" ${i} url)
    _notices_field(part_of "${json}" ${i} part_of)
    _notices_list(copyrights "${json}" ${i} copyright)
    _notices_list(ids "${json}" ${i} texts)
    list(APPEND texts ${ids})
    string(APPEND list "\n${n}. ${name}, ${version}")
    if(part_of)
      string(APPEND list " (part of ${part_of})")
    endif()
    string(APPEND list "\n   Licence: ${licence}\n   Upstream: ${url}\n   In this package: ${where}\n")
    foreach(line IN LISTS copyrights)
      string(APPEND list "   Copyright (c) ${line}\n")
    endforeach()
    _notices_field(notice "${json}" ${i} notice)
    if(notice)
      string(APPEND list "   ${notice}\n")
    endif()
  endforeach()
  list(REMOVE_DUPLICATES texts)

  if(arg_ROUTE STREQUAL "msvc")
    string(REGEX MATCH "^[0-9]+\\.[0-9]+" qt_series "${Qt6_VERSION}")
    set(qt_origin "You may replace them with your own build of Qt ${Qt6_VERSION} (or a later Qt 6
release that keeps Qt's binary compatibility) made with Microsoft Visual C++
for x64: the program loads the files of these names from its folder. You may
modify Qt for your own use and reverse-engineer the program to debug such
modifications.

These Qt libraries are The Qt Company's binaries of Qt ${Qt6_VERSION} for MSVC,
unchanged. Their sources are at
  https://download.qt.io/archive/qt/${qt_series}/${Qt6_VERSION}/submodules/
${COMPANY_NAME} also provides these sources on request.")
  else()
    set(qt_origin "You may replace them with your own build of Qt 6.4 (or a later Qt 6 release
that keeps Qt's binary compatibility) made with the same MinGW-w64 compiler
(GCC 12, posix threads): the program loads the files of these names from its
folder. You may modify Qt for your own use and reverse-engineer the program to
debug such modifications.

These Qt libraries were built from Debian's qt6-base 6.4.2+dfsg-10 source
package (Qt 6.4.2 with Debian's security fixes):
  https://snapshot.debian.org/package/qt6-base/6.4.2%2Bdfsg-10/
Qt 6.4.2's original sources are at
  https://download.qt.io/archive/qt/6.4/6.4.2/submodules/
The changes made to them (the Windows platform plug-in without Wintab tablet
input, Qt without OpenGL) and every build option are in the script that built
them, scripts/windows-deps.sh in the program's sources; ${COMPANY_NAME}
provides that script and these sources on request.")
  endif()

  set(out "${PRODUCT_NAME} ${PROJECT_VERSION}
Copyright (c) ${PROGRAM_COPYRIGHT}. All rights reserved.

THIRD-PARTY NOTICES

This program comes with, or has compiled in, the third-party components listed
below, each under its own licence. The licences' full texts follow the list.
${list}
QT AND THE GNU LESSER GENERAL PUBLIC LICENSE

Qt is used under the GNU Lesser General Public License version 3 (LGPL-3.0),
whose text follows, with the GNU General Public License version 3 that it
refers to. The program links Qt dynamically: Qt's libraries are the files
Qt6Core.dll, Qt6Gui.dll, Qt6Widgets.dll and Qt6Network.dll and the plug-in
platforms\\qwindows.dll in the program's folder.
${qt_origin}

LICENCE TEXTS
")
  foreach(id IN LISTS texts)
    _notices_text(text "${id}")
    string(APPEND out "\n==== ${id} ====\n\n${text}\n")
  endforeach()
  string(REPLACE "\n" "\r\n" out "${out}")
  file(WRITE ${file} "${out}")
endfunction()

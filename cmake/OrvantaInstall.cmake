# Installation: libraries, headers (the source layout under orvanta/, plus one header per
# unit named after it directly under orvanta/), the CMake package and the pkg-config files.
include(CMakePackageConfigHelpers)

# Unit headers an application includes: <orvanta/HttpEng.hpp> and so on.
set(ORVANTA_UNIT_HEADERS
  HttpEng=engine/HttpEng.hpp
  EngineSettings=engine/EngineSettings.hpp
  CgiSEng=frontends/cgi/CgiSEng.hpp
  CgiWEng=frontends/CgiWEng.hpp
  IsapiEng=frontends/IsapiEng.hpp
  Isapiexp=frontends/Isapiexp.hpp
  NSapiEng=frontends/NSapiEng.hpp
  GenEng=frontends/GenEng.hpp
  ApplicationStart=frontends/ApplicationStart.hpp
  HUtils=html/HUtils.hpp
  HGIFImage=gif/HGIFImage.hpp
  HDBUtils=html/HDBUtils.hpp
  HSockets=net/HSockets.hpp
  HSmtp=net/HSmtp.hpp
  HUrl=net/HUrl.hpp)

set(ORVANTA_ALL_INCLUDES "")
foreach(entry IN LISTS ORVANTA_UNIT_HEADERS)
  string(REPLACE "=" ";" pair "${entry}")
  list(GET pair 0 unit)
  list(GET pair 1 path)
  file(WRITE ${CMAKE_CURRENT_BINARY_DIR}/include/orvanta/${unit}.hpp.in
    "// Unit ${unit}.\n#pragma once\n#include \"${path}\"\n")
  configure_file(${CMAKE_CURRENT_BINARY_DIR}/include/orvanta/${unit}.hpp.in
    ${CMAKE_CURRENT_BINARY_DIR}/include/orvanta/${unit}.hpp COPYONLY)
  string(APPEND ORVANTA_ALL_INCLUDES "#include \"${unit}.hpp\"\n")
endforeach()
# Headers of the component libraries: forwarders too, but not part of <orvanta/Orvanta.hpp>,
# since their programs also link the component library.
set(ORVANTA_COMPONENT_HEADERS)
if(ORVANTA_BUILD_DATA)
  list(APPEND ORVANTA_COMPONENT_HEADERS SQLiteQuery=db/SQLiteQuery.hpp PgQuery=db/PgQuery.hpp
    PgSessionStore=db/PgSessionStore.hpp)
endif()
if(ORVANTA_BUILD_IMAGES)
  list(APPEND ORVANTA_COMPONENT_HEADERS HChart=images/HChart.hpp HTeeCh=images/HTeeCh.hpp)
endif()
if(ORVANTA_BUILD_GUI)
  list(APPEND ORVANTA_COMPONENT_HEADERS X11Window=gui/X11Window.hpp)
  install(FILES gui/X11Window.hpp DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/orvanta/gui)
endif()
if(ORVANTA_BUILD_FASTCGI)
  list(APPEND ORVANTA_COMPONENT_HEADERS FastCGIEng=frontends/fastcgi/FastCGIEng.hpp)
  install(FILES frontends/fastcgi/FastCGIEng.hpp
    DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/orvanta/frontends/fastcgi)
endif()
foreach(entry IN LISTS ORVANTA_COMPONENT_HEADERS)
  string(REPLACE "=" ";" pair "${entry}")
  list(GET pair 0 unit)
  list(GET pair 1 path)
  file(CONFIGURE OUTPUT ${CMAKE_CURRENT_BINARY_DIR}/include/orvanta/${unit}.hpp
    CONTENT "// ${unit}.\n#pragma once\n#include \"${path}\"\n")
endforeach()

file(WRITE ${CMAKE_CURRENT_BINARY_DIR}/include/orvanta/Orvanta.hpp.in
  "// Every unit of the Orvanta core.\n#pragma once\n${ORVANTA_ALL_INCLUDES}#include \"framework/Forms.hpp\"\n")
configure_file(${CMAKE_CURRENT_BINARY_DIR}/include/orvanta/Orvanta.hpp.in
  ${CMAKE_CURRENT_BINARY_DIR}/include/orvanta/Orvanta.hpp COPYONLY)

# In the build tree the generated headers include "engine/HttpEng.hpp" through the source
# root on the include path; installed, the same relative path lies beside them.
foreach(header IN LISTS ORVANTA_CORE_HEADERS)
  get_filename_component(dir ${header} DIRECTORY)
  install(FILES ${header} DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/orvanta/${dir})
endforeach()
install(DIRECTORY ${CMAKE_CURRENT_BINARY_DIR}/include/orvanta DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}
  FILES_MATCHING PATTERN "*.hpp")

foreach(header IN LISTS ORVANTA_DATA_SOURCES)
  string(REPLACE ".cpp" ".hpp" header ${header})
  install(FILES ${header} DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/orvanta/db)
endforeach()

# The image library's headers. The canvas was once installed with the framework's headers,
# so <orvanta/framework/Canvas.hpp> stays as a forwarder to <orvanta/images/Canvas.hpp> for
# programs written then. It exists only installed: beside the installed headers its relative
# path is right, and nothing in the build tree includes the old name.
if(ORVANTA_BUILD_IMAGES)
  install(FILES images/Canvas.hpp images/HChart.hpp images/HTeeCh.hpp images/Chart.hpp
    images/JPEGImage.hpp DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/orvanta/images)
  file(CONFIGURE OUTPUT ${CMAKE_CURRENT_BINARY_DIR}/installed-only/framework/Canvas.hpp
    CONTENT "// TCanvas, now with the image library.\n#pragma once\n#include \"../images/Canvas.hpp\"\n")
  install(FILES ${CMAKE_CURRENT_BINARY_DIR}/installed-only/framework/Canvas.hpp
    DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/orvanta/framework)
endif()

install(TARGETS orvanta orvanta_static ${ORVANTA_COMPONENT_TARGETS} EXPORT OrvantaTargets
  LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR}
  ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR})
install(EXPORT OrvantaTargets NAMESPACE Orvanta:: DESTINATION ${CMAKE_INSTALL_LIBDIR}/cmake/Orvanta)

configure_package_config_file(cmake/OrvantaConfig.cmake.in
  ${CMAKE_CURRENT_BINARY_DIR}/OrvantaConfig.cmake
  INSTALL_DESTINATION ${CMAKE_INSTALL_LIBDIR}/cmake/Orvanta)
write_basic_package_version_file(${CMAKE_CURRENT_BINARY_DIR}/OrvantaConfigVersion.cmake
  COMPATIBILITY SameMajorVersion)
install(FILES ${CMAKE_CURRENT_BINARY_DIR}/OrvantaConfig.cmake
  ${CMAKE_CURRENT_BINARY_DIR}/OrvantaConfigVersion.cmake
  DESTINATION ${CMAKE_INSTALL_LIBDIR}/cmake/Orvanta)

# The pkg-config file finds the prefix from its own place, so an installed tree can move
# (cmake --install --prefix DIR as well).
file(RELATIVE_PATH ORVANTA_PC_TO_PREFIX "/prefix/${CMAKE_INSTALL_LIBDIR}/pkgconfig" "/prefix")
configure_file(cmake/orvanta.pc.in ${CMAKE_CURRENT_BINARY_DIR}/orvanta.pc @ONLY)
install(FILES ${CMAKE_CURRENT_BINARY_DIR}/orvanta.pc DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig)

# A pkg-config file per component library. Each requires orvanta; its own dependencies are
# private: the shared library links them itself, and "pkg-config --static" lists them for a
# static link.
function(orvanta_component_pkg_config name library description private)
  set(ORVANTA_PC_NAME ${name})
  set(ORVANTA_PC_LIBRARY ${library})
  set(ORVANTA_PC_DESCRIPTION ${description})
  set(ORVANTA_PC_PRIVATE ${private})
  configure_file(${PROJECT_SOURCE_DIR}/cmake/orvanta-component.pc.in
    ${CMAKE_CURRENT_BINARY_DIR}/${name}.pc @ONLY)
  install(FILES ${CMAKE_CURRENT_BINARY_DIR}/${name}.pc DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig)
endfunction()
if(ORVANTA_BUILD_DATA)
  orvanta_component_pkg_config(orvanta-data orvanta_data
    "Orvanta datasets over SQLite files and PostgreSQL servers" "sqlite3 libpq")
endif()
if(ORVANTA_BUILD_IMAGES)
  orvanta_component_pkg_config(orvanta-images orvanta_images
    "Orvanta drawing through Cairo, JPEG answers and charts" "cairo libjpeg")
endif()
if(ORVANTA_BUILD_GUI)
  orvanta_component_pkg_config(orvanta-gui orvanta_gui "Orvanta controls on X11 windows" "x11")
endif()
# libfcgi has no pkg-config file of its own, and the library is linked through a symbol no
# program names: its file is written here rather than from the common template.
if(ORVANTA_BUILD_FASTCGI)
  file(CONFIGURE OUTPUT ${CMAKE_CURRENT_BINARY_DIR}/orvanta-fastcgi.pc @ONLY CONTENT
"prefix=\${pcfiledir}/@ORVANTA_PC_TO_PREFIX@
libdir=\${prefix}/@CMAKE_INSTALL_LIBDIR@
includedir=\${prefix}/@CMAKE_INSTALL_INCLUDEDIR@

Name: orvanta-fastcgi
Description: Orvanta programs served through FastCGI (libfcgi)
Version: @PROJECT_VERSION@
Requires: orvanta = @PROJECT_VERSION@
Libs: -L\${libdir} -Wl,--undefined=OrvantaFastCGIFrontEnd -lorvanta_fastcgi
Libs.private: -lfcgi
Cflags: -I\${includedir}
")
  install(FILES ${CMAKE_CURRENT_BINARY_DIR}/orvanta-fastcgi.pc
    DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig)
endif()

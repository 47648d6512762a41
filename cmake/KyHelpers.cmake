# Shared build helpers.

# Qt headers that most targets include; precompiled once per target group.
set(KY_PCH_HEADERS
  <QtCore/QtCore>
  <QtGui/QtGui>
  <QtWidgets/QtWidgets>
  <QtXml/QtXml>
  <QtScript/QtScript>
)

# Libraries, plug-ins and the program's object library share one header
# compiled once (position-independent code, the flags they all have);
# executables (the benchmarks' anchor) compile their own, since a header
# compiled for a library does not fit an executable's -fPIE.
function(ky_target_pch target)
  if(NOT KY_USE_PCH)
    return()
  endif()
  get_target_property(_type ${target} TYPE)
  if(_type STREQUAL "EXECUTABLE")
    target_precompile_headers(${target} PRIVATE ${KY_PCH_HEADERS})
    return()
  endif()
  if(NOT TARGET ky_lib_pch)
    add_library(ky_lib_pch OBJECT ${PROJECT_SOURCE_DIR}/cmake/ky_pch.cpp)
    target_link_libraries(ky_lib_pch PRIVATE Qt5::Core Qt5::Gui Qt5::Widgets Qt5::Xml Qt5::Script)
    set_target_properties(ky_lib_pch PROPERTIES AUTOMOC OFF AUTOUIC OFF AUTORCC OFF)
    target_precompile_headers(ky_lib_pch PRIVATE ${KY_PCH_HEADERS})
  endif()
  target_precompile_headers(${target} REUSE_FROM ky_lib_pch)
endfunction()

# ky_add_plugin(<target> KIND <kind> SOURCES ... LIBS ...)
# Builds a Qt plug-in into plugins/<kind>/ of the output tree.
function(ky_add_plugin target)
  cmake_parse_arguments(P "" "KIND;OUTPUT_DIR" "SOURCES;LIBS" ${ARGN})
  add_library(${target} MODULE ${P_SOURCES})
  target_link_libraries(${target} PRIVATE ${P_LIBS})
  if(NOT P_OUTPUT_DIR)
    set(P_OUTPUT_DIR "${KY_OUTPUT_DIR}/bin/plugins/${P_KIND}")
  endif()
  set_target_properties(${target} PROPERTIES
    LIBRARY_OUTPUT_DIRECTORY "${P_OUTPUT_DIR}"
    PREFIX "lib")
endfunction()

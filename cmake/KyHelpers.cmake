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

# Every build-system target of dir and of the folders below it.
function(_ky_targets_below dir out)
  get_property(_targets DIRECTORY ${dir} PROPERTY BUILDSYSTEM_TARGETS)
  get_property(_subdirs DIRECTORY ${dir} PROPERTY SUBDIRECTORIES)
  foreach(_sub ${_subdirs})
    _ky_targets_below(${_sub} _below)
    list(APPEND _targets ${_below})
  endforeach()
  set(${out} ${_targets} PARENT_SCOPE)
endfunction()

# Called once every target exists. A unity batch pays only where it joins
# sources: a target with one source (most tests, benchmarks and plug-ins)
# compiles it as it is, so its compile command and object stay those of the
# source itself.
function(ky_finish_targets)
  if(NOT KY_UNITY_BUILD)
    return()
  endif()
  _ky_targets_below(${PROJECT_SOURCE_DIR} _targets)
  foreach(_target ${_targets})
    get_target_property(_type ${_target} TYPE)
    if(NOT _type MATCHES "^(EXECUTABLE|SHARED_LIBRARY|MODULE_LIBRARY|STATIC_LIBRARY|OBJECT_LIBRARY)$")
      continue()
    endif()
    get_target_property(_sources ${_target} SOURCES)
    list(FILTER _sources INCLUDE REGEX "\\.(c|cc|cpp|cxx)$")
    list(LENGTH _sources _count)
    if(_count LESS 2)
      set_target_properties(${_target} PROPERTIES UNITY_BUILD OFF)
    endif()
  endforeach()
endfunction()

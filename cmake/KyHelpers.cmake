# Shared build helpers.

# Qt headers that most targets include; precompiled once per target group.
set(KY_PCH_HEADERS
  <QtCore/QtCore>
  <QtGui/QtGui>
  <QtWidgets/QtWidgets>
  <QtXml/QtXml>
  <QtScript/QtScript>
)

function(ky_target_pch target)
  if(KY_USE_PCH)
    target_precompile_headers(${target} PRIVATE ${KY_PCH_HEADERS})
  endif()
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

#ifndef KYGRAPH_GLOBAL_H
#define KYGRAPH_GLOBAL_H

#include <QtCore/QLoggingCategory>
#include <QtCore/qglobal.h>

#if defined(KYGRAPH_LIBRARY)
#define KYGRAPH_EXPORT Q_DECL_EXPORT
#else
#define KYGRAPH_EXPORT Q_DECL_IMPORT
#endif

// Debug lines of the graph library ("pelkora.graph.debug=true" shows them).
KYGRAPH_EXPORT Q_DECLARE_LOGGING_CATEGORY(lcKyGraph)

#endif // KYGRAPH_GLOBAL_H

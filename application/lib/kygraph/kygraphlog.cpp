// The graph library's logging category.
#include "kygraph_global.h"

Q_LOGGING_CATEGORY(lcKyGraph, "pelkora.graph", QtInfoMsg)

/*
 * Defines the proxy base's defaulted constructor and destructor out of line; subclasses hold the
 * source.
 */
#include "kyqmlsourceproxy.h"

KyQMLSourceProxy::KyQMLSourceProxy() = default;

KyQMLSourceProxy::~KyQMLSourceProxy() = default;

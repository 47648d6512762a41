// KyAbstractTCPSocketWrapper: the counted base of the socket wrappers.
#include "kyabstracttcpsocketwrapper.h"

KyAbstractTCPSocketWrapper::KyAbstractTCPSocketWrapper() = default;

KyAbstractTCPSocketWrapper::~KyAbstractTCPSocketWrapper() = default;

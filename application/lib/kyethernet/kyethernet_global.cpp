// The Ethernet library's logging category.
#include "kyethernet_global.h"

Q_LOGGING_CATEGORY(kyEthernet, "pelkora.ethernet", QtWarningMsg)

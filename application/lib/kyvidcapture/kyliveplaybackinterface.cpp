#include "kyliveplaybackinterface.h"

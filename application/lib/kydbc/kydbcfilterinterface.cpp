#include "kydbcfilterinterface.h"

KyDBCFilterInterface::~KyDBCFilterInterface() = default;

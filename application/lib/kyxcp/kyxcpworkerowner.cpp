#include "kyxcpworkerowner.h"

KyXCPWorkerOwner::~KyXCPWorkerOwner() = default;

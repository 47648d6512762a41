#include "flexraychannelcontainervpcap.h"

FlexRayChannelContainerVPcap::~FlexRayChannelContainerVPcap() = default;

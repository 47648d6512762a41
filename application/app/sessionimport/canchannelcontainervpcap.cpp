#include "canchannelcontainervpcap.h"

CANChannelContainerVPcap::~CANChannelContainerVPcap() = default;

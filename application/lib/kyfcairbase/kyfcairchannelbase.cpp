// KyFCAirChannelBase: a counted hold on a FlexCard AIR device.
#include "kyfcairchannelbase.h"

KyFCAirChannelBase::KyFCAirChannelBase(KyFCAirDevice* device) : m_device(device) {}

KyFCAirChannelBase::KyFCAirChannelBase(const KyFCAirChannelBase& other) = default;

KyFCAirChannelBase& KyFCAirChannelBase::operator=(const KyFCAirChannelBase& other) = default;

KyFCAirChannelBase::~KyFCAirChannelBase() = default;

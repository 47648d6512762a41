#ifndef KYCANLIBRARY_P_H
#define KYCANLIBRARY_P_H

class KySourceDescriptor;

// The library's source descriptors: static objects that register their
// kinds with the source factory when the library loads, in this order:
// "can-device", "can-replay-block", "can-fd-device", "can-fd-replay-block", "iso15765-tp"
// (kyiso15765sourcedescriptor.h), "j1939-tp" (kyj1939sourcedescriptor.h).
KySourceDescriptor* kyCANSourceDescriptor();
KySourceDescriptor* kyCANReplayBlockSourceDescriptor();
KySourceDescriptor* kyCANFDSourceDescriptor();
KySourceDescriptor* kyCANFDReplayBlockSourceDescriptor();

#endif // KYCANLIBRARY_P_H

#ifndef KYUSBTRANSPORT_H
#define KYUSBTRANSPORT_H

#include "kyusb_global.h"

#include <QtCore/QString>

#include <libusb.h>

// The libusb calls the USB drivers make, as one table of entry points with
// libusb's own signatures and types. By default the table is libusb itself;
// when PELKORA_KELO_USB_BACKEND names a shared library, its entry points
// "kyusb_backend_<call>" (for example kyusb_backend_submit_transfer) fill
// the table instead. The tests' simulated Kelo devices come in that way.
//
// Loaded once per process at the first instance() call (thread-safe) and
// never unloaded: transfers and callbacks may point into it until exit.
struct KYUSB_EXPORT KyUSBTransport
{
    int (*init)(libusb_context** context);
    void (*exit)(libusb_context* context);
    ssize_t (*get_device_list)(libusb_context* context, libusb_device*** list);
    void (*free_device_list)(libusb_device** list, int unrefDevices);
    libusb_device* (*ref_device)(libusb_device* device);
    void (*unref_device)(libusb_device* device);
    int (*get_device_descriptor)(libusb_device* device, libusb_device_descriptor* descriptor);
    int (*get_config_descriptor)(libusb_device* device, uint8_t index, libusb_config_descriptor** config);
    void (*free_config_descriptor)(libusb_config_descriptor* config);
    int (*open)(libusb_device* device, libusb_device_handle** handle);
    void (*close)(libusb_device_handle* handle);
    int (*claim_interface)(libusb_device_handle* handle, int interfaceNumber);
    int (*release_interface)(libusb_device_handle* handle, int interfaceNumber);
    libusb_transfer* (*alloc_transfer)(int isoPackets);
    void (*free_transfer)(libusb_transfer* transfer);
    int (*submit_transfer)(libusb_transfer* transfer);
    int (*cancel_transfer)(libusb_transfer* transfer);
    int (*handle_events_timeout_completed)(libusb_context* context, timeval* timeout, int* completed);

    // The table of this process.
    static const KyUSBTransport& instance();
    // The library named in PELKORA_KELO_USB_BACKEND, empty for libusb.
    static QString backendName();
    // Why the named library could not be used, empty when it loaded. The
    // table then fails every call with LIBUSB_ERROR_NOT_SUPPORTED.
    static QString loadError();
};

#endif // KYUSBTRANSPORT_H

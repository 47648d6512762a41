// Fills the transport table from libusb or from the library named in
// PELKORA_KELO_USB_BACKEND (dlopen), once per process.
#include "kyusbtransport.h"

#include <QtCore/QByteArray>

#include <dlfcn.h>

Q_LOGGING_CATEGORY(kyUsb, "pelkora.usb", QtWarningMsg)

namespace {

struct Loaded
{
    KyUSBTransport table;
    QString backend;
    QString error;
};

// Stand-ins while a named backend failed to load: every call fails.
int failInit(libusb_context** context)
{
    if (context)
        *context = nullptr;
    return LIBUSB_ERROR_NOT_SUPPORTED;
}
void noExit(libusb_context*) {}
ssize_t failList(libusb_context*, libusb_device*** list)
{
    if (list)
        *list = nullptr;
    return LIBUSB_ERROR_NOT_SUPPORTED;
}
void noFreeList(libusb_device**, int) {}
libusb_device* passRef(libusb_device* device) { return device; }
void noUnref(libusb_device*) {}
int failDescriptor(libusb_device*, libusb_device_descriptor*) { return LIBUSB_ERROR_NOT_SUPPORTED; }
int failConfig(libusb_device*, uint8_t, libusb_config_descriptor**) { return LIBUSB_ERROR_NOT_SUPPORTED; }
void noFreeConfig(libusb_config_descriptor*) {}
int failOpen(libusb_device*, libusb_device_handle**) { return LIBUSB_ERROR_NOT_SUPPORTED; }
void noClose(libusb_device_handle*) {}
int failInterface(libusb_device_handle*, int) { return LIBUSB_ERROR_NOT_SUPPORTED; }
libusb_transfer* noAlloc(int) { return nullptr; }
void noFree(libusb_transfer*) {}
int failTransfer(libusb_transfer*) { return LIBUSB_ERROR_NOT_SUPPORTED; }
int failEvents(libusb_context*, timeval*, int*) { return LIBUSB_ERROR_NOT_SUPPORTED; }

const KyUSBTransport Unavailable = {failInit,       noExit,         failList,      noFreeList,    passRef,
                                    noUnref,        failDescriptor, failConfig,    noFreeConfig,  failOpen,
                                    noClose,        failInterface,  failInterface, noAlloc,       noFree,
                                    failTransfer,   failTransfer,   failEvents};

const KyUSBTransport LibUSB = {libusb_init,
                               libusb_exit,
                               libusb_get_device_list,
                               libusb_free_device_list,
                               libusb_ref_device,
                               libusb_unref_device,
                               libusb_get_device_descriptor,
                               libusb_get_config_descriptor,
                               libusb_free_config_descriptor,
                               libusb_open,
                               libusb_close,
                               libusb_claim_interface,
                               libusb_release_interface,
                               libusb_alloc_transfer,
                               libusb_free_transfer,
                               libusb_submit_transfer,
                               libusb_cancel_transfer,
                               libusb_handle_events_timeout_completed};

template <typename Fn>
bool take(void* handle, const char* call, Fn& slot, QString& error)
{
    const QByteArray name = QByteArray("kyusb_backend_") + call;
    void* address = dlsym(handle, name.constData());
    if (!address) {
        if (error.isEmpty())
            error = QStringLiteral("missing entry point ") + QString::fromLatin1(name);
        return false;
    }
    slot = reinterpret_cast<Fn>(address);
    return true;
}

Loaded load()
{
    Loaded loaded;
    loaded.table = LibUSB;
    const QByteArray path = qgetenv("PELKORA_KELO_USB_BACKEND");
    if (path.isEmpty())
        return loaded;
    loaded.backend = QString::fromLocal8Bit(path);
    void* handle = dlopen(path.constData(), RTLD_NOW | RTLD_LOCAL);
    if (!handle) {
        loaded.error = QString::fromLocal8Bit(dlerror());
    } else {
        KyUSBTransport t{};
        QString& e = loaded.error;
        const bool ok = take(handle, "init", t.init, e) && take(handle, "exit", t.exit, e)
                && take(handle, "get_device_list", t.get_device_list, e)
                && take(handle, "free_device_list", t.free_device_list, e)
                && take(handle, "ref_device", t.ref_device, e) && take(handle, "unref_device", t.unref_device, e)
                && take(handle, "get_device_descriptor", t.get_device_descriptor, e)
                && take(handle, "get_config_descriptor", t.get_config_descriptor, e)
                && take(handle, "free_config_descriptor", t.free_config_descriptor, e)
                && take(handle, "open", t.open, e) && take(handle, "close", t.close, e)
                && take(handle, "claim_interface", t.claim_interface, e)
                && take(handle, "release_interface", t.release_interface, e)
                && take(handle, "alloc_transfer", t.alloc_transfer, e)
                && take(handle, "free_transfer", t.free_transfer, e)
                && take(handle, "submit_transfer", t.submit_transfer, e)
                && take(handle, "cancel_transfer", t.cancel_transfer, e)
                && take(handle, "handle_events_timeout_completed", t.handle_events_timeout_completed, e);
        if (ok) {
            loaded.table = t;
            return loaded;
        }
        dlclose(handle);
    }
    qCCritical(kyUsb).noquote() << QStringLiteral("USB backend ") + loaded.backend
                    + QStringLiteral(" not usable: ") + loaded.error;
    loaded.table = Unavailable;
    return loaded;
}

const Loaded& loadedTransport()
{
    static const Loaded loaded = load();
    return loaded;
}

} // namespace

const KyUSBTransport& KyUSBTransport::instance()
{
    return loadedTransport().table;
}

QString KyUSBTransport::backendName()
{
    return loadedTransport().backend;
}

QString KyUSBTransport::loadError()
{
    return loadedTransport().error;
}

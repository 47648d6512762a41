#!/usr/bin/python3
"""A BlueZ double on a private system bus, for Qt Bluetooth's D-Bus backend.

Starts dbus-daemon with a system-bus configuration of its own, runs
python-dbusmock's bluez5 template on it with adapter hci0 and one LE device,
and adds that device's Heart Rate service: GattService1 0x180D,
GattCharacteristic1 0x2A37 (notify; StartNotify/StopNotify), GattDescriptor1
0x2902. Connect marks the device connected and then resolves its services.

Usage: bluez_mock.py DEVICE_ADDRESS [SILENT_ADDRESS]
A silent device, when given, is known to BlueZ but never connects: its
Connect returns without the device ever reporting itself connected.
Prints "ready <bus address>" when everything is in place, then reads commands
on stdin, one a line, and answers each with one line:
  notify <hex>   the characteristic's Value changes to these bytes -> "ok"
  notifying      -> "notifying 0|1" (StartNotify called and not stopped)
  disconnect     the device drops the link (Connected false, as BlueZ
                 reports a device switched off or out of range) -> "ok"
  quit           stops everything (so does the end of stdin)
"""

import os
import signal
import subprocess
import sys

import dbus
import dbusmock

BLUEZ = 'org.bluez'
MOCK_IFACE = 'org.freedesktop.DBus.Mock'
OBJECT_MANAGER_IFACE = 'org.freedesktop.DBus.ObjectManager'
DEVICE_IFACE = 'org.bluez.Device1'
SERVICE_IFACE = 'org.bluez.GattService1'
CHARACTERISTIC_IFACE = 'org.bluez.GattCharacteristic1'
DESCRIPTOR_IFACE = 'org.bluez.GattDescriptor1'


def uuid16(value):
    return f'0000{value:04x}-0000-1000-8000-00805f9b34fb'


def main():
    address = sys.argv[1]
    silent_address = sys.argv[2] if len(sys.argv) > 2 else None
    # SIGTERM from the test's fixture ends through the clean-up below.
    signal.signal(signal.SIGTERM, lambda *_: sys.exit(0))
    server = None
    bus_started = False
    try:
        dbusmock.DBusTestCase.start_system_bus()
        bus_started = True
        bus_address = os.environ['DBUS_SYSTEM_BUS_ADDRESS']
        server, manager = dbusmock.DBusTestCase.spawn_server_template(
            'bluez5', {}, stdout=subprocess.DEVNULL, system_bus=True)
        bus = dbusmock.DBusTestCase.get_dbus(system_bus=True)
        run(bus, manager, address, silent_address, bus_address)
    finally:
        if server is not None:
            server.terminate()
            server.wait()
        if bus_started:
            dbusmock.DBusTestCase.stop_dbus(dbusmock.DBusTestCase.system_bus_pid)


def added(manager, path, interface, properties):
    manager.EmitSignal(OBJECT_MANAGER_IFACE, 'InterfacesAdded', 'oa{sa{sv}}',
                       [dbus.ObjectPath(path),
                        dbus.Dictionary({interface: dbus.Dictionary(properties, signature='sv')},
                                        signature='sa{sv}')],
                       dbus_interface=MOCK_IFACE)


def run(bus, manager, address, silent_address, bus_address):
    mock = dbus.Interface(manager, 'org.bluez.Mock')
    mock.AddAdapter('hci0', 'pelkora-test')
    device_path = mock.AddDevice('hci0', address, 'Heart Rate Sensor')
    if silent_address:
        silent_path = mock.AddDevice('hci0', silent_address, 'Silent Sensor')
        dbus.Interface(bus.get_object(BLUEZ, silent_path), MOCK_IFACE).AddMethod(
            DEVICE_IFACE, 'Connect', '', '', '')
    device = bus.get_object(BLUEZ, device_path)
    device_mock = dbus.Interface(device, MOCK_IFACE)
    # Connect: connected at once, services resolved right after.
    device_mock.AddMethod(DEVICE_IFACE, 'Connect', '', '',
                          "self.UpdateProperties('org.bluez.Device1', {'Connected': dbus.Boolean(True)})\n"
                          "self.UpdateProperties('org.bluez.Device1', {'ServicesResolved': dbus.Boolean(True)})")
    device_mock.AddMethod(DEVICE_IFACE, 'Disconnect', '', '',
                          "self.UpdateProperties('org.bluez.Device1', "
                          "{'ServicesResolved': dbus.Boolean(False), 'Connected': dbus.Boolean(False)})")
    device_mock.UpdateProperties(DEVICE_IFACE, {
        'UUIDs': dbus.Array([uuid16(0x180d)], signature='s'),
    })

    service_path = device_path + '/service000c'
    characteristic_path = service_path + '/char000d'
    descriptor_path = characteristic_path + '/desc000f'

    service_props = {
        'UUID': dbus.String(uuid16(0x180d)),
        'Primary': dbus.Boolean(True),
        'Device': dbus.ObjectPath(device_path),
        'Includes': dbus.Array([], signature='o'),
    }
    manager.AddObject(service_path, SERVICE_IFACE, service_props, [], dbus_interface=MOCK_IFACE)
    added(manager, service_path, SERVICE_IFACE, service_props)

    characteristic_props = {
        'UUID': dbus.String(uuid16(0x2a37)),
        'Service': dbus.ObjectPath(service_path),
        'Value': dbus.Array([], signature='y'),
        'Notifying': dbus.Boolean(False),
        'Flags': dbus.Array(['notify'], signature='s'),
    }
    manager.AddObject(characteristic_path, CHARACTERISTIC_IFACE, characteristic_props, [
        ('ReadValue', 'a{sv}', 'ay', "ret = self.Get('org.bluez.GattCharacteristic1', 'Value')"),
        ('WriteValue', 'aya{sv}', '', ''),
        ('StartNotify', '', '', "self.UpdateProperties('org.bluez.GattCharacteristic1', {'Notifying': dbus.Boolean(True)})"),
        ('StopNotify', '', '', "self.UpdateProperties('org.bluez.GattCharacteristic1', {'Notifying': dbus.Boolean(False)})"),
    ], dbus_interface=MOCK_IFACE)
    added(manager, characteristic_path, CHARACTERISTIC_IFACE, characteristic_props)

    descriptor_props = {
        'UUID': dbus.String(uuid16(0x2902)),
        'Characteristic': dbus.ObjectPath(characteristic_path),
        'Value': dbus.Array([], signature='y'),
        'Flags': dbus.Array(['read', 'write'], signature='s'),
    }
    manager.AddObject(descriptor_path, DESCRIPTOR_IFACE, descriptor_props, [
        ('ReadValue', 'a{sv}', 'ay', "ret = self.Get('org.bluez.GattDescriptor1', 'Value')"),
        ('WriteValue', 'aya{sv}', '', ''),
    ], dbus_interface=MOCK_IFACE)
    added(manager, descriptor_path, DESCRIPTOR_IFACE, descriptor_props)

    characteristic = bus.get_object(BLUEZ, characteristic_path)
    characteristic_mock = dbus.Interface(characteristic, MOCK_IFACE)
    properties = dbus.Interface(characteristic, dbus.PROPERTIES_IFACE)

    print('ready', bus_address, flush=True)
    for line in sys.stdin:
        words = line.split()
        if not words:
            continue
        if words[0] == 'quit':
            break
        if words[0] == 'notify':
            value = bytes.fromhex(words[1]) if len(words) > 1 else b''
            characteristic_mock.UpdateProperties(CHARACTERISTIC_IFACE, {
                'Value': dbus.Array(value, signature='y'),
            })
            print('ok', flush=True)
        elif words[0] == 'disconnect':
            device_mock.UpdateProperties(DEVICE_IFACE, {
                'ServicesResolved': dbus.Boolean(False),
                'Connected': dbus.Boolean(False),
            })
            print('ok', flush=True)
        elif words[0] == 'notifying':
            notifying = properties.Get(CHARACTERISTIC_IFACE, 'Notifying')
            print('notifying', int(bool(notifying)), flush=True)
        else:
            print('unknown command', words[0], flush=True)


if __name__ == '__main__':
    main()

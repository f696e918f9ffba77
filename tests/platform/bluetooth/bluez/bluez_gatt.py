'''A dbusmock template that adds to the bluez5 template what a Bluetooth LE central meets: devices whose
Connect brings up a link and resolves its services, GATT services, characteristics and descriptors with
real methods (reads and writes that take time and answer InProgress to a second request, notification
sessions), and errors on demand. Load it with AddTemplate after the bluez5 template; every method here is
on the org.bluez.Mock interface of "/".

Behaviour of a device (SetBehaviour): "connect" is "resolve" (Connected, then ServicesResolved; the
default), "link-only" (Connected, services never resolved), "silent" (answers, nothing happens), "hang"
(never answers) or an error name; "disconnect" is an error name to refuse with.
Behaviour of an attribute: "delayMs" (answers reads and writes that much later), "ReadValue",
"WriteValue", "StartNotify" (error names), "notifyOnWrite" (a written value comes back as a notification
of this characteristic).
'''

import dbus
from gi.repository import GLib

from dbusmock import OBJECT_MANAGER_IFACE, mockobject

MOCK_IFACE = 'org.bluez.Mock'
DEVICE_IFACE = 'org.bluez.Device1'
SERVICE_IFACE = 'org.bluez.GattService1'
CHAR_IFACE = 'org.bluez.GattCharacteristic1'
DESC_IFACE = 'org.bluez.GattDescriptor1'


def load(_mock, _parameters):
    pass


def _emit_added(path, interface, properties):
    mockobject.objects['/'].EmitSignal(OBJECT_MANAGER_IFACE, 'InterfacesAdded', 'oa{sa{sv}}',
                                       [dbus.ObjectPath(path), {interface: properties}])


def _attach(obj, interface, name, in_sig, out_sig, function, asynchronous=False):
    '''Puts a real Python method on a mock object (dbusmock's AddMethod only takes code text).'''
    options = {'in_signature': in_sig, 'out_signature': out_sig}
    if asynchronous:
        options['async_callbacks'] = ('reply', 'error')
    method = dbus.service.method(interface, **options)(function)
    obj.methods.setdefault(interface, {})[name] = (in_sig, out_sig, '', method)


def _error(name, message='refused by the mock'):
    return dbus.exceptions.DBusException(message, name=str(name))


def _update(obj, interface, changes):
    obj.props.setdefault(interface, {}).update(changes)
    obj.EmitSignal(dbus.PROPERTIES_IFACE, 'PropertiesChanged', 'sa{sv}as',
                   [interface, dbus.Dictionary(changes, signature='sv'), dbus.Array([], signature='s')])


@dbus.service.method(MOCK_IFACE, in_signature='osa{sv}', out_signature='')
def ChangeProperties(_self, path, interface, properties):
    '''Sets an object's properties and announces them, as BlueZ does when an advertisement brings news
    (unlike UpdateProperties, this takes properties of any type, and new ones).'''
    _update(mockobject.objects[path], interface, properties)


# --- Devices ------------------------------------------------------------------------------------------

def _connect(device, reply, error):
    mode = str(device.behaviour.get('connect', 'resolve'))
    if mode == 'hang':
        device.held.append((reply, error))
        return
    if mode.startswith('org.'):
        error(_error(mode, 'Connection refused'))
        return
    if device.props[DEVICE_IFACE]['Connected']:
        error(_error('org.bluez.Error.AlreadyConnected', 'Already Connected'))
        return
    if mode != 'silent':
        _update(device, DEVICE_IFACE, {'Connected': dbus.Boolean(True)})
        if mode == 'resolve':
            _update(device, DEVICE_IFACE, {'ServicesResolved': dbus.Boolean(True)})
    reply()


def _disconnect(device):
    refusal = device.behaviour.get('disconnect')
    if refusal:
        raise _error(refusal, 'Disconnection refused')
    if not device.props[DEVICE_IFACE]['Connected']:
        raise _error('org.bluez.Error.NotConnected', 'Not Connected')
    _drop(device)


def _drop(device):
    _update(device, DEVICE_IFACE, {'ServicesResolved': dbus.Boolean(False), 'Connected': dbus.Boolean(False)})


@dbus.service.method(MOCK_IFACE, in_signature='ssa{sv}', out_signature='s')
def AddLEDevice(self, adapter_name, address, properties):
    '''A Bluetooth LE device BlueZ knows (by advertisement when properties holds an RSSI).'''
    adapter_path = '/org/bluez/' + adapter_name
    path = adapter_path + '/dev_' + address.replace(':', '_').upper()
    device_properties = {
        'Address': dbus.String(address),
        'AddressType': dbus.String('random'),
        'Alias': dbus.String(address.replace(':', '-')),
        'Paired': dbus.Boolean(False),
        'Trusted': dbus.Boolean(False),
        'Blocked': dbus.Boolean(False),
        'Connected': dbus.Boolean(False),
        'ServicesResolved': dbus.Boolean(False),
        'LegacyPairing': dbus.Boolean(False),
        'Adapter': dbus.ObjectPath(adapter_path),
        'UUIDs': dbus.Array([], signature='s'),
    }
    device_properties.update(properties)
    self.AddObject(path, DEVICE_IFACE, device_properties, [])
    device = mockobject.objects[path]
    device.behaviour = {}
    device.held = []
    _attach(device, DEVICE_IFACE, 'Connect', '', '', _connect, asynchronous=True)
    _attach(device, DEVICE_IFACE, 'Disconnect', '', '', _disconnect)
    _emit_added(path, DEVICE_IFACE, device_properties)
    return path


@dbus.service.method(MOCK_IFACE, in_signature='oa{sv}', out_signature='')
def SetBehaviour(_self, path, behaviour):
    mockobject.objects[path].behaviour.update(behaviour)


@dbus.service.method(MOCK_IFACE, in_signature='o', out_signature='')
def DropLink(_self, path):
    '''The device ends the link on its side.'''
    _drop(mockobject.objects[path])


@dbus.service.method(MOCK_IFACE, in_signature='o', out_signature='')
def ForgetDevice(_self, path):
    '''BlueZ forgets the device (it went out of range, say): its objects go.'''
    manager = mockobject.objects['/']
    for child in sorted([p for p in mockobject.objects if p == path or p.startswith(path + '/')], reverse=True):
        interfaces = list(mockobject.objects[child].props.keys())
        manager.RemoveObject(child)
        manager.EmitSignal(OBJECT_MANAGER_IFACE, 'InterfacesRemoved', 'oas', [dbus.ObjectPath(child), interfaces])


# --- GATT ---------------------------------------------------------------------------------------------

def _busy(obj, error, answer):
    '''Runs answer now, or after the attribute's delay; a second request meanwhile is InProgress.'''
    if obj.busy:
        error(_error('org.bluez.Error.InProgress', 'In Progress'))
        return
    obj.busy = True

    def run():
        obj.busy = False
        answer()
        return False

    delay = int(obj.behaviour.get('delayMs', 0))
    if delay:
        GLib.timeout_add(delay, run)
    else:
        run()


def _read(obj, _options, reply, error):
    interface = obj.interface

    def answer():
        refusal = obj.behaviour.get('ReadValue')
        if refusal:
            error(_error(refusal))
            return
        value = dbus.Array(obj.server_value, signature='y')
        _update(obj, interface, {'Value': value})  # BlueZ announces the value it read
        reply(value)
    _busy(obj, error, answer)


def _write(obj, value, options, reply, error):
    def answer():
        refusal = obj.behaviour.get('WriteValue')
        if refusal:
            error(_error(refusal))
            return
        obj.server_value = bytes(value)
        obj.writes.append((dbus.Array(value, signature='y'), dbus.String(options.get('type', ''))))
        echo = obj.behaviour.get('notifyOnWrite')
        # The notification goes out before the answer, so that whoever waits for the answer has it.
        if echo:
            _notify(mockobject.objects[str(echo)], bytes(value))
        reply()
    _busy(obj, error, answer)


def _start_notify(obj):
    refusal = obj.behaviour.get('StartNotify')
    if refusal:
        raise _error(refusal)
    _update(obj, CHAR_IFACE, {'Notifying': dbus.Boolean(True)})


def _stop_notify(obj):
    _update(obj, CHAR_IFACE, {'Notifying': dbus.Boolean(False)})


def _notify(obj, value):
    obj.server_value = bytes(value)
    if obj.props[CHAR_IFACE]['Notifying']:
        _update(obj, CHAR_IFACE, {'Value': dbus.Array(value, signature='y')})


def _attribute(self, path, interface, properties, value):
    self.AddObject(path, interface, properties, [])
    obj = mockobject.objects[path]
    obj.behaviour = {}
    obj.busy = False
    obj.writes = []
    obj.server_value = bytes(value)
    _attach(obj, interface, 'ReadValue', 'a{sv}', 'ay', _read, asynchronous=True)
    _attach(obj, interface, 'WriteValue', 'aya{sv}', '', _write, asynchronous=True)
    return obj


@dbus.service.method(MOCK_IFACE, in_signature='oqs', out_signature='s')
def AddGattService(self, device_path, handle, uuid):
    path = f'{device_path}/service{handle:04x}'
    properties = {'UUID': dbus.String(uuid), 'Primary': dbus.Boolean(True), 'Device': dbus.ObjectPath(device_path),
                  'Includes': dbus.Array([], signature='o')}
    self.AddObject(path, SERVICE_IFACE, properties, [])
    _emit_added(path, SERVICE_IFACE, properties)
    return path


@dbus.service.method(MOCK_IFACE, in_signature='oqsasaya{sv}', out_signature='s')
def AddGattCharacteristic(self, service_path, handle, uuid, flags, value, extra):
    '''extra: further properties (an MTU, say).'''
    path = f'{service_path}/char{handle:04x}'
    properties = {'UUID': dbus.String(uuid), 'Service': dbus.ObjectPath(service_path),
                  'Value': dbus.Array([], signature='y'), 'Notifying': dbus.Boolean(False),
                  'Flags': dbus.Array(flags, signature='s')}
    properties.update(extra)
    obj = _attribute(self, path, CHAR_IFACE, properties, value)
    _attach(obj, CHAR_IFACE, 'StartNotify', '', '', _start_notify)
    _attach(obj, CHAR_IFACE, 'StopNotify', '', '', _stop_notify)
    _emit_added(path, CHAR_IFACE, properties)
    return path


@dbus.service.method(MOCK_IFACE, in_signature='oqsay', out_signature='s')
def AddGattDescriptor(self, characteristic_path, handle, uuid, value):
    path = f'{characteristic_path}/desc{handle:04x}'
    properties = {'UUID': dbus.String(uuid), 'Characteristic': dbus.ObjectPath(characteristic_path),
                  'Value': dbus.Array([], signature='y'), 'Flags': dbus.Array(['read', 'write'], signature='s')}
    _attribute(self, path, DESC_IFACE, properties, value)
    _emit_added(path, DESC_IFACE, properties)
    return path


@dbus.service.method(MOCK_IFACE, in_signature='oay', out_signature='')
def Notify(_self, path, value):
    '''The peripheral sends a new value; BlueZ passes it on while notifications are on.'''
    _notify(mockobject.objects[path], bytes(value))


@dbus.service.method(MOCK_IFACE, in_signature='o', out_signature='a(ays)')
def GetWrites(_self, path):
    return dbus.Array(mockobject.objects[path].writes, signature='(ays)')


@dbus.service.method(MOCK_IFACE, in_signature='ou', out_signature='')
def Stream(_self, path, count):
    '''count notifications as fast as the bus takes them (each value its number, 4 bytes), then returns.'''
    obj = mockobject.objects[path]
    for location in obj.locations:
        connection = location[0]
        for number in range(count):
            signal = dbus.lowlevel.SignalMessage(path, 'org.freedesktop.DBus.Properties', 'PropertiesChanged')
            value = dbus.Array(number.to_bytes(4, 'little'), signature='y', variant_level=1)
            signal.append(CHAR_IFACE, dbus.Dictionary({'Value': value}, signature='sv'), dbus.Array([], signature='s'),
                          signature='sa{sv}as')
            connection.send_message(signal)
        connection.flush()

'''A dbusmock template that adds to the bluez5 template what a Bluetooth LE central meets: devices whose
Connect brings up a link and resolves its services, GATT services, characteristics and descriptors with
real methods (reads and writes that take time and answer InProgress to a second request, notification
sessions), and errors on demand. Load it with AddTemplate after the bluez5 template; every method here is
on the org.bluez.Mock interface of "/".

Behaviour of a device (SetBehaviour): "connect" is "resolve" (Connected, then ServicesResolved; the
default), "link-only" (Connected, services never resolved), "silent" (answers, nothing happens), "hang"
(never answers) or an error name; "disconnect" is an error name to refuse with, or "silent" (answers,
the link stays).
Behaviour of an attribute: "delayMs" (answers reads and writes that much later), "ReadValue",
"WriteValue", "StartNotify" (error names), "notifyOnWrite" (a written value comes back as a notification
of this characteristic).

Like BlueZ, it keeps to the characteristics' flags (a write of a kind the flags do not offer, or a
notification session on a characteristic that cannot notify, is NotSupported; a read of one without
"read" is the peripheral's NotPermitted) and refuses writes to a client characteristic configuration
descriptor (NotPermitted), which BlueZ keeps to itself. Every value it took is logged in order (Written).
Adapters with an address of the caller's choosing (AddLEAdapter) and their removal with everything
under them (RemoveLEAdapter) let many worlds share one mock, each on an adapter of its own.
'''

import dbus
from gi.repository import GLib

from dbusmock import OBJECT_MANAGER_IFACE, mockobject
from dbusmock.templates import bluez5

MOCK_IFACE = 'org.bluez.Mock'
ADAPTER_IFACE = 'org.bluez.Adapter1'
DEVICE_IFACE = 'org.bluez.Device1'
SERVICE_IFACE = 'org.bluez.GattService1'
CHAR_IFACE = 'org.bluez.GattCharacteristic1'
DESC_IFACE = 'org.bluez.GattDescriptor1'
CLIENT_CONFIGURATION = '00002902-0000-1000-8000-00805f9b34fb'

# (object path, value, write type) of every value an attribute took, in order.
WRITTEN = []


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


# --- Adapters -----------------------------------------------------------------------------------------

@dbus.service.method(MOCK_IFACE, in_signature='ssb', out_signature='s')
def AddLEAdapter(self, name, address, powered):
    '''An adapter with the given address, powered or not (the bluez5 template derives the address from
    the name).'''
    path = '/org/bluez/' + name
    properties = {
        'Address': dbus.String(address), 'AddressType': dbus.String('public'), 'Name': dbus.String(name),
        'Alias': dbus.String(name), 'Powered': dbus.Boolean(powered), 'Discovering': dbus.Boolean(False),
        'Discoverable': dbus.Boolean(False), 'Pairable': dbus.Boolean(True), 'UUIDs': dbus.Array([], signature='s'),
        'Roles': dbus.Array(['central', 'peripheral'], signature='s'),
    }
    self.AddObject(path, ADAPTER_IFACE, properties, [
        ('RemoveDevice', 'o', '', bluez5.RemoveDevice),
        ('StartDiscovery', '', '', bluez5.StartDiscovery),
        ('StopDiscovery', '', '', bluez5.StopDiscovery),
        ('SetDiscoveryFilter', 'a{sv}', '', bluez5.SetDiscoveryFilter),
    ])
    _emit_added(path, ADAPTER_IFACE, properties)
    return path


@dbus.service.method(MOCK_IFACE, in_signature='s', out_signature='')
def RemoveLEAdapter(self, name):
    '''The adapter goes, with its devices and their attributes (deepest first, as BlueZ announces it).'''
    path = '/org/bluez/' + name
    for child in sorted([p for p in mockobject.objects if p == path or p.startswith(path + '/')], reverse=True):
        interfaces = list(mockobject.objects[child].props.keys())
        self.RemoveObject(child)
        self.EmitSignal(OBJECT_MANAGER_IFACE, 'InterfacesRemoved', 'oas', [dbus.ObjectPath(child), interfaces])


@dbus.service.method(MOCK_IFACE, in_signature='ob', out_signature='')
def SetPowered(_self, path, powered):
    '''Powers the adapter on or off; off ends its discovery and then every link it has.'''
    adapter = mockobject.objects[path]
    if not powered:
        _update(adapter, ADAPTER_IFACE, {'Powered': dbus.Boolean(False), 'Discovering': dbus.Boolean(False)})
        for child, obj in list(mockobject.objects.items()):
            device = obj.props.get(DEVICE_IFACE)
            if child.startswith(path + '/') and device and device.get('Connected'):
                _drop(obj)
    else:
        _update(adapter, ADAPTER_IFACE, {'Powered': dbus.Boolean(True)})


@dbus.service.method(MOCK_IFACE, in_signature='s', out_signature='')
def RefuseObjects(self, error_name):
    '''GetManagedObjects answers with this error until ServeObjects (a process BlueZ will not serve).'''
    self.AddMethod(OBJECT_MANAGER_IFACE, 'GetManagedObjects', '', 'a{oa{sa{sv}}}',
                   f"raise dbus.exceptions.DBusException('refused by the mock', name='{error_name}')")


@dbus.service.method(MOCK_IFACE, in_signature='', out_signature='')
def ServeObjects(self):
    self._set_up_object_manager()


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
            # The device's UUIDs gain the services BlueZ resolved.
            uuids = [str(uuid) for uuid in device.props[DEVICE_IFACE].get('UUIDs', [])]
            for path, obj in mockobject.objects.items():
                service = obj.props.get(SERVICE_IFACE)
                if path.startswith(device.path + '/') and service and str(service['UUID']) not in uuids:
                    uuids.append(str(service['UUID']))
            _update(device, DEVICE_IFACE, {'ServicesResolved': dbus.Boolean(True), 'UUIDs': dbus.Array(uuids, signature='s')})
    reply()


def _disconnect(device):
    refusal = device.behaviour.get('disconnect')
    if refusal == 'silent':
        return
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
    '''The device ends the link on its side (nothing happens when it has none).'''
    device = mockobject.objects[path]
    if device.props[DEVICE_IFACE]['Connected']:
        _drop(device)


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


def _flags(obj):
    return [str(flag) for flag in obj.props[obj.interface].get('Flags', [])]


def _read(obj, _options, reply, error):
    interface = obj.interface

    def answer():
        refusal = obj.behaviour.get('ReadValue')
        if not refusal and interface == CHAR_IFACE and 'read' not in _flags(obj):
            refusal = 'org.bluez.Error.NotPermitted'  # the peripheral's answer
        if refusal:
            error(_error(refusal))
            return
        value = dbus.Array(obj.server_value, signature='y')
        _update(obj, interface, {'Value': value})  # BlueZ announces the value it read
        reply(value)
    _busy(obj, error, answer)


def _write_refusal(obj, options):
    '''What BlueZ itself answers to a write the attribute does not take.'''
    if obj.interface == DESC_IFACE:
        return 'org.bluez.Error.NotPermitted' if str(obj.props[DESC_IFACE]['UUID']) == CLIENT_CONFIGURATION else None
    flags = _flags(obj)
    kinds = {'command': ['write-without-response'], 'request': ['write'], 'reliable': ['reliable-write'],
             '': ['reliable-write', 'write', 'write-without-response']}
    if not any(flag in flags for flag in kinds.get(str(options.get('type', '')), [])):
        return 'org.bluez.Error.NotSupported'
    return None


def _write(obj, value, options, reply, error):
    refusal = _write_refusal(obj, options)
    if refusal:
        error(_error(refusal))
        return

    def answer():
        refusal = obj.behaviour.get('WriteValue')
        if refusal:
            error(_error(refusal))
            return
        obj.server_value = bytes(value)
        obj.writes.append((dbus.Array(value, signature='y'), dbus.String(options.get('type', ''))))
        WRITTEN.append((dbus.ObjectPath(obj.path), obj.writes[-1][0], obj.writes[-1][1]))
        echo = obj.behaviour.get('notifyOnWrite')
        # The notification goes out before the answer, so that whoever waits for the answer has it.
        if echo:
            _notify(mockobject.objects[str(echo)], bytes(value))
        reply()
    _busy(obj, error, answer)


def _start_notify(obj):
    if not {'notify', 'indicate'} & set(_flags(obj)):
        raise _error('org.bluez.Error.NotSupported', 'Operation is not supported')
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


@dbus.service.method(MOCK_IFACE, in_signature='s', out_signature='a(oays)')
def Written(_self, prefix):
    '''(attribute, value, write type) of every value the attributes under the prefix took, in order.'''
    return dbus.Array([write for write in WRITTEN if str(write[0]).startswith(prefix)], signature='(oays)')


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

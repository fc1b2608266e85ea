'''
An octoDNS provider for the Vexora DNS hosting service.
'''

from collections import defaultdict
from logging import getLogger

from octodns.idna import idna_encode
from octodns.provider.base import BaseProvider
from octodns.record import Record, Update

from .client import (
    DEFAULT_TIMEOUT,
    EXIT_NO_REPLY,
    FAILURES,
    VexoraBadValue,
    VexoraClient,
    VexoraCliMissing,
    VexoraException,
    VexoraNoReply,
    VexoraRefused,
    VexoraSettingsError,
    VexoraUnreadableReply,
    escaped,
    one_line,
)

__version__ = '1.0.0'
__all__ = [
    'VexoraBadValue',
    'VexoraCliMissing',
    'VexoraException',
    'VexoraNoReply',
    'VexoraProvider',
    'VexoraRefused',
    'VexoraSettingsError',
    'VexoraUnreadableReply',
]

# The one line octoDNS can speak for: records on the others answer only some resolvers.
DEFAULT_LINE = '默认'


def _host(name):
    return name or '@'


def _target(value):
    '''A host name the service holds, as octoDNS writes it: A-label, absolute.'''
    value = idna_encode(value)
    return value if value.endswith('.') else value + '.'


def txt_from_service(text):
    '''
    The service's TXT text as an octoDNS value, which must be ASCII: every byte outside printable
    ASCII as RFC 1035 \\DDD, the backslash as \\092 (so that text holding "\\123" comes back as it
    was), and ";" as octoDNS escapes it.
    '''
    out = []
    for ch in text:
        if ch == ';':
            out.append('\\;')
        elif ch == '\\':
            out.append('\\092')
        elif ' ' <= ch <= '~':
            out.append(ch)
        else:
            out.extend(f'\\{byte:03d}' for byte in ch.encode('utf-8'))
    return ''.join(out)


def txt_to_service(value):
    '''
    An octoDNS TXT value as the text the service holds: \\DDD is that byte, \\X is X (this covers
    octoDNS's \\;). None when the bytes are not UTF-8, which the service cannot hold.
    '''
    out = bytearray()
    i = 0
    while i < len(value):
        ch = value[i]
        if ch == '\\' and i + 1 < len(value):
            digits = value[i + 1 : i + 4]
            if len(digits) == 3 and all('0' <= d <= '9' for d in digits) and int(digits) < 256:
                out.append(int(digits))
                i += 4
                continue
            ch = value[i + 1]
            i += 1
        out += ch.encode('utf-8')
        i += 1
    try:
        return out.decode('utf-8')
    except UnicodeDecodeError:
        return None


class VexoraProvider(BaseProvider):
    '''
    Vexora DNS hosting, through vexora-cli.

    vexora:
        class: octodns_vexora.VexoraProvider
        # The vexora-cli program to run (optional; default vexora-cli on PATH). Its credentials
        # and settings come from the environment: VEXORA_ACCOUNT, VEXORA_PASSWORD,
        # VEXORA_API_BASE_ADDRESS, VEXORA_CA_BUNDLE.
        executable: vexora-cli
        # Seconds each run of vexora-cli may take before it is stopped (optional; default 600).
        timeout: 600

    Only enabled records on the line "默认" are octoDNS's: records on other lines, disabled ones,
    URL records and the apex NS are neither reported nor changed.
    '''

    SUPPORTS_GEO = False
    SUPPORTS_DYNAMIC = False
    SUPPORTS_ROOT_NS = False
    SUPPORTS = set(('A', 'AAAA', 'CNAME', 'MX', 'NS', 'TXT'))

    def __init__(self, id, executable='vexora-cli', timeout=DEFAULT_TIMEOUT, *args, **kwargs):
        self.log = getLogger(f'VexoraProvider[{id}]')
        self.log.debug('__init__: id=%s, executable=%s, timeout=%s', id, executable, timeout)
        super().__init__(id, *args, **kwargs)
        self._client = VexoraClient(executable, timeout)
        self._domains = None
        # {zone name: what _rrsets gave populate}, which the plan's check is made against.
        self._listed = {}
        # (zone name, record name, type) whose records the service holds with several TTLs.
        self._mixed_ttls = set()

    # Reading.

    def _domain_rows(self):
        if self._domains is None:
            self._domains = self._client.domains()
        return self._domains

    @staticmethod
    def _domain(zone_name):
        '''The zone's domain as vexora-cli takes it: the name, which it finds in the account itself.'''
        return idna_encode(zone_name).rstrip('.')

    def _holds(self, zone_name):
        '''Whether the account's domain list holds this zone.'''
        wanted = self._domain(zone_name)
        return any(idna_encode(row['name']).rstrip('.') == wanted for row in self._domain_rows())

    def list_zones(self):
        return sorted(idna_encode(row['name']).rstrip('.') + '.' for row in self._domain_rows())

    def _reported(self, row):
        '''Whether a listed record is one octoDNS sees.'''
        if not row['enabled'] or row['line'] != DEFAULT_LINE or row['type'] not in self.SUPPORTS:
            return False
        return not (row['type'] == 'NS' and _host(row['host']) == '@')

    def _rrsets(self, zone_name):
        '''{(record name, type): [rows]} of the records octoDNS sees.'''
        rrsets = defaultdict(list)
        for row in self._client.records(self._domain(zone_name)):
            if self._reported(row):
                host = _host(row['host'])
                name = '' if host == '@' else idna_encode(host)
                rrsets[(name, row['type'])].append(row)
        return rrsets

    @staticmethod
    def _ttl(rows):
        # One TTL per RRset (RFC 2181 5.2); of several, the lowest, as resolvers are told to.
        return min(int(row['ttl']) for row in rows)

    def _data_for_multiple(self, _type, rows):
        return {'ttl': self._ttl(rows), 'type': _type, 'values': [row['value'] for row in rows]}

    _data_for_A = _data_for_multiple
    _data_for_AAAA = _data_for_multiple

    def _data_for_CNAME(self, _type, rows):
        return {'ttl': self._ttl(rows), 'type': _type, 'value': _target(rows[0]['value'])}

    def _data_for_MX(self, _type, rows):
        values = [{'preference': int(row['mx']), 'exchange': _target(row['value'])} for row in rows]
        return {'ttl': self._ttl(rows), 'type': _type, 'values': values}

    def _data_for_NS(self, _type, rows):
        return {'ttl': self._ttl(rows), 'type': _type, 'values': [_target(row['value']) for row in rows]}

    def _data_for_TXT(self, _type, rows):
        values = [txt_from_service(row['value']) for row in rows]
        return {'ttl': self._ttl(rows), 'type': _type, 'values': values}

    def populate(self, zone, target=False, lenient=False):
        self.log.debug('populate: name=%s, target=%s, lenient=%s', zone.name, target, lenient)
        # One vexora-cli run finds the domain and lists it; only when it fails does the domain list
        # tell a zone the account lacks from a failure to list one it holds.
        try:
            listed = self._rrsets(zone.name)
        except VexoraRefused:
            if not self._holds(zone.name):
                return False
            raise
        before = len(zone.records)
        self._mixed_ttls = set(key for key in self._mixed_ttls if key[0] != zone.name)
        self._listed[zone.name] = listed
        for (name, _type), rows in self._listed[zone.name].items():
            if len(set(row['ttl'] for row in rows)) > 1:
                self._mixed_ttls.add((zone.name, name, _type))
            data = getattr(self, f'_data_for_{_type}')(_type, rows)
            record = Record.new(zone, name, data, source=self, lenient=lenient)
            zone.add_record(record, lenient=lenient)
        self.log.info('populate:   found %s records', len(zone.records) - before)
        return True

    def _process_desired_zone(self, desired):
        # TXT values as populate reports them once held: \" and \\ written in YAML are the bytes " and
        # \ to the service, which populate writes plainly and as \092; unchanged they would plan an
        # update on every run.
        for record in list(desired.records):
            if record._type != 'TXT':
                continue
            texts = [txt_to_service(value) for value in record.values]
            if None in texts:
                continue  # refused when sent, naming the value
            values = [txt_from_service(text) for text in texts]
            if values != list(record.values):
                desired.add_record(record.copy(zone=desired, values=values), replace=True)
        return super()._process_desired_zone(desired)

    def _extra_changes(self, existing, desired, changes, **kwargs):
        # An RRset held with several TTLs gets the desired one, although octoDNS sees no difference.
        changed = set((c.record.name, c.record._type) for c in changes)
        held = dict(((r.name, r._type), r) for r in existing.records)
        extra = []
        for record in desired.records:
            key = (record.name, record._type)
            if (desired.name,) + key in self._mixed_ttls and key not in changed and key in held:
                extra.append(Update(held[key], record))
        return extra

    # Writing: the changes of a zone go to one vexora-cli batch, which checks them all first.

    def _params_for_multiple(self, record):
        for value in record.values:
            yield {'value': str(value), 'mx': 0}

    _params_for_A = _params_for_multiple
    _params_for_AAAA = _params_for_multiple
    _params_for_NS = _params_for_multiple

    def _params_for_CNAME(self, record):
        yield {'value': str(record.value), 'mx': 0}

    def _params_for_MX(self, record):
        for value in record.values:
            yield {'value': str(value.exchange), 'mx': value.preference}

    def _params_for_TXT(self, record):
        for value in record.values:
            text = txt_to_service(value)
            if text is None:
                raise VexoraBadValue(f'{record.fqdn} TXT: "{value}" is not UTF-8 text once unescaped')
            yield {'value': text, 'mx': 0}

    def _params(self, record):
        return list(getattr(self, f'_params_for_{record._type}')(record))

    @staticmethod
    def _fields(record, params):
        '''Host, type, line, value, MX and TTL, as a batch takes them.'''
        return {
            'host': _host(record.name),
            'type': record._type,
            'line': DEFAULT_LINE,
            'value': params['value'],
            'mx': params['mx'],
            'ttl': record.ttl,
        }

    def _add(self, requests, record, params):
        requests.append((record, f'added "{params["value"]}"', dict(action='create', **self._fields(record, params))))

    def _remove(self, requests, record, row):
        requests.append((record, f'removed "{row["value"]}"', {'action': 'remove', 'id': row['id']}))

    def _apply_Create(self, requests, change, rrsets):
        for params in self._params(change.new):
            self._add(requests, change.new, params)

    def _apply_Delete(self, requests, change, rrsets):
        record = change.existing
        for row in rrsets.get((record.name, record._type), []):
            self._remove(requests, record, row)

    @staticmethod
    def _values(record):
        return list(record.values) if hasattr(record, 'values') else [record.value]

    def _held_value(self, record, row):
        '''A listed record's value in octoDNS's own form, as populate reports it.'''
        data = getattr(self, f'_data_for_{record._type}')(record._type, [row])
        return self._values(Record.new(record.zone, record.name, data, lenient=True))[0]

    def _apply_Update(self, requests, change, rrsets):
        # Only the records octoDNS sees are replaced; a value held with the TTL wanted stays as it is.
        record = change.new
        held = [(self._held_value(record, row), row) for row in rrsets.get((record.name, record._type), [])]
        modified, fresh = [], []
        for value, params in zip(self._values(record), self._params(record)):
            match = next((i for i, (v, _) in enumerate(held) if v == value), None)
            if match is None:
                fresh.append(params)
                continue
            row = held.pop(match)[1]
            if int(row['ttl']) != record.ttl:
                modified.append((row, params))
        spare = [row for _, row in held]
        while spare and fresh:
            modified.append((spare.pop(0), fresh.pop(0)))
        for row in spare:
            self._remove(requests, record, row)
        for row, params in modified:
            what = f'modified "{row["value"]}" to "{params["value"]}" (TTL {record.ttl})'
            requests.append((record, what, dict(action='modify', id=row['id'], **self._fields(record, params))))
        for params in fresh:
            self._add(requests, record, params)

    @staticmethod
    def _described(request):
        record, what, _ = request
        return escaped(f'{record.fqdn} {record._type}: {what}')

    def _requests(self, changes, rrsets):
        '''[(record, what, batch line)] of the changes, in the order they are sent.'''
        requests = []
        # Removals first, so that a name moving between CNAME and other types never clashes.
        order = {'Delete': 0, 'Update': 1, 'Create': 2}
        for change in sorted(changes, key=lambda c: order[c.__class__.__name__]):
            getattr(self, f'_apply_{change.__class__.__name__}')(requests, change, rrsets)
        return requests

    def _refusals(self, requests, outcome):
        '''The message of the changes a batch refused before sending any.'''
        named = []
        for number, reason in outcome.errors:
            about = self._described(requests[number - 1]) if 0 < number <= len(requests) else f'change {number}'
            named.append(f'{about}: {reason}')
        return '; '.join(named) + '; no change made'

    def _batch(self, zone_name, requests, check=False):
        '''Runs the requests as one batch; a failure raises naming the change and what was made before it.'''
        outcome = self._client.batch(self._domain(zone_name), [line for _, _, line in requests], check=check)
        if outcome.errors:
            raise VexoraBadValue(self._refusals(requests, outcome))
        done = [r for r in outcome.results if r['result'] == 'done']
        made = [self._described(requests[r['line'] - 1]) for r in done if 0 < r['line'] <= len(requests)]
        if outcome.status == 0 and (check or len(made) == len(requests)):
            return made
        summary = f'{len(made)} change(s) made before it: ' + '; '.join(made) if made else 'no change made before it'
        failed = next((r for r in outcome.results if r['result'] != 'done'), None)
        if outcome.status is None:
            after = requests[len(made)] if len(made) < len(requests) else None
            about = self._described(after) if after else 'the batch'
            raise VexoraNoReply(
                f'{about}: vexora-cli stopped after {self._client.timeout} s (the provider\'s timeout): '
                f'it may have been made; {summary}'
            )
        if failed is None or not 0 < failed['line'] <= len(requests):
            # Stopped before any change went out: the domain, the login or a setting.
            message = outcome.message or f'vexora-cli batch: exit status {outcome.status}'
            raise FAILURES.get(outcome.status, VexoraException)(f'{message}; {summary}')
        about = self._described(requests[failed['line'] - 1])
        message = one_line(failed['message'])
        if failed['result'] == 'unknown':
            raise VexoraNoReply(f'{about} failed (no reply: it may have been made): {message}; {summary}')
        exception = VexoraNoReply if outcome.status == EXIT_NO_REPLY else VexoraRefused
        raise exception(f'{about} failed: {message}; {summary}')

    def _create_zone(self, zone):
        self.log.info('_apply: creating the domain %s', zone.decoded_name)
        self._domains = None
        try:
            self._client.add_domain(zone.decoded_name.rstrip('.'))
        except VexoraException as error:
            raise type(error)(f'{zone.decoded_name}: adding the domain failed: {error}') from error
        self._domains = None
        if not self._holds(zone.name):
            raise VexoraRefused(f'{zone.decoded_name}: added, but the domain list does not hold it')

    def plan(self, desired, *args, **kwargs):
        # What the service would refuse is named now, by vexora-cli's own checks, rather than
        # half-way through --doit.
        plan = super().plan(desired, *args, **kwargs)
        if plan and plan.exists:
            requests = self._requests(plan.changes, self._listed.get(desired.name, {}))
            if requests:
                self._batch(desired.name, requests, check=True)
        return plan

    def _apply(self, plan):
        desired = plan.desired
        self.log.debug('_apply: zone=%s, changes=%d', desired.name, len(plan.changes))
        if not plan.exists:
            self._create_zone(desired)
        # Fresh ids for the records it replaces or removes: they may have changed since the plan was
        # made. Creations need none.
        creating = all(change.__class__.__name__ == 'Create' for change in plan.changes)
        requests = self._requests(plan.changes, {} if creating else self._rrsets(desired.name))
        made = self._batch(desired.name, requests) if requests else []
        self.log.info('_apply: %d request(s) sent to %s', len(made), desired.decoded_name)

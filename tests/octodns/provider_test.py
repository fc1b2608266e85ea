#!/usr/bin/python3
'''
The octoDNS provider under octoDNS's own Plan, against vexora-cli replies recorded from the
sandbox: what it reports, the commands a plan turns into, and how a failure reaches octoDNS.

usage: provider_test.py THIRD_PARTY_DIR PACKAGE_DIR [unittest arguments]
'''

import json
import logging
import os
import sys
import tempfile
import unittest

from octodns_archives import unpack

if __name__ == '__main__':
    ARCHIVES, PATHS = unpack(sys.argv[1])
    sys.path[:0] = PATHS + [sys.argv[2]]
    del sys.argv[1:3]

from octodns.provider.plan import Plan  # noqa: E402
from octodns.record import Record  # noqa: E402
from octodns.zone import Zone  # noqa: E402

import octodns_vexora  # noqa: E402
from octodns_vexora import VexoraProvider  # noqa: E402
from octodns_vexora.client import VexoraClient  # noqa: E402


def row(id, host, _type, value, ttl=600, mx=0, line='默认', enabled=True):
    return {
        'id': id,
        'line': line,
        'host': host,
        'value': value,
        'type': _type,
        'mx': mx,
        'ttl': ttl,
        'enabled': enabled,
    }


DOMAINS = [
    {'id': '120001', 'name': 'vexora-demo.com', 'status': '正常', 'records': 15, 'group': '1'},
    {'id': '120002', 'name': '示例商店.中国', 'status': '正常', 'records': 6, 'group': '1'},
]
# As the sandbox's demo account lists them (vexora-cli --format json records NAME).
RECORDS = {
    'vexora-demo.com': [
        row('5000001', '@', 'NS', 'ns1.vexora.example.', 86400),
        row('5000015', 'old', 'A', '192.0.2.44', enabled=False),
        row('5000014', 'go', 'URL', 'https://www.vexora-demo.com/landing'),
        row('5000013', '_acme-challenge.www', 'TXT', 'Ht3dQ8kP2xLmN7vR9sT1wY4zB6cE0fG5hJ', 120),
        row('5000012', 'ipv6', 'AAAA', '2001:db8:85a3::8a2e:370:7334'),
        row('5000011', 'mx2', 'A', '203.0.113.26'),
        row('5000010', 'mx1', 'A', '203.0.113.25'),
        row('5000009', 'www', 'CNAME', 'vexora-demo.com.'),
        row('5000008', '@', 'TXT', 'v=spf1 ip4:203.0.113.0/24 include:_spf.vexora.example ~all', 3600),
        row('5000007', '@', 'MX', 'mx2.vexora-demo.com.', 3600, 10),
        row('5000006', '@', 'MX', 'mx1.vexora-demo.com', 3600, 5),
        row('5000005', '@', 'A', '198.51.100.8', line='联通'),
        row('5000004', '@', 'A', '198.51.100.7', line='电信'),
        row('5000003', '@', 'A', '203.0.113.10'),
        row('5000002', '@', 'NS', 'ns2.vexora.example.', 86400),
        row('5000030', 'multi', 'A', '192.0.2.1', 300),
        row('5000031', 'multi', 'A', '192.0.2.2', 600),
        row('5000032', 'multi', 'A', '192.0.2.3', 600, line='电信'),
    ],
    'xn--fsqp3lp2iix1a.xn--fiqs8s': [
        row('5000016', '@', 'NS', 'ns1.vexora.example.', 86400),
        row('5000021', '@', 'TXT', '欢迎 光临 示例商店'),
        row('5000020', 'www', 'A', '192.0.2.80', line='国外'),
        row('5000018', '@', 'A', '203.0.113.80'),
    ],
}
OK = {
    'create': '添加记录成功',
    'modify': '修改记录成功',
    'remove': '删除记录成功',
}


def json_lines(objects):
    return ''.join(json.dumps(o, ensure_ascii=False) + '\n' for o in objects)


class RecordedClient(VexoraClient):
    '''
    Answers the lists from the recordings, and a batch as vexora-cli does: every change done unless
    told otherwise.
    '''

    def __init__(self):
        super().__init__('vexora-cli')
        self.runs = []
        # The lines of the batches run to send (not to check).
        self.changes = []
        # {number of the change sent: (exit status, result, message)}
        self.failures = {}
        # {line of a batch: reason} that its check finds.
        self.refusals = {}

    def _run(self, arguments, input=None):
        self.runs.append(arguments[: arguments.index('--')] if '--' in arguments else arguments)
        if arguments[:2] == ['--format', 'json']:
            command = arguments[2]
            out = DOMAINS if command == 'domains' else RECORDS.get(arguments[-1])
            if out is None:
                return 1, '', f'vexora-cli: no domain named {arguments[-1]} in the account\n'
            return 0, json.dumps(out, ensure_ascii=False), ''
        self.assert_batch(arguments)
        lines = [json.loads(line) for line in input.splitlines()]
        if self.refusals:
            errors = [{'line': n, 'error': why} for n, why in sorted(self.refusals.items())]
            return 2, json_lines(errors), f'vexora-cli: {len(errors)} change(s) refused: nothing sent\n'
        if '--check' in arguments:
            return 0, '', ''
        results = []
        for number, line in enumerate(lines, 1):
            self.changes.append(line)
            failure = self.failures.get(len(self.changes))
            if failure:
                results.append({'line': number, 'result': failure[1], 'message': failure[2]})
                return failure[0], json_lines(results), f'stopped at: {failure[2]}\n'
            results.append({'line': number, 'result': 'done', 'message': OK[line['action']]})
        return 0, json_lines(results), ''

    @staticmethod
    def assert_batch(arguments):
        assert arguments[0] == 'batch' and arguments[-2] == '--', arguments


def create(host, _type, value, mx=0, ttl=600):
    return {'action': 'create', 'host': host, 'type': _type, 'line': '默认', 'value': value, 'mx': mx, 'ttl': ttl}


def modify(id, host, _type, value, mx=0, ttl=600):
    return dict(create(host, _type, value, mx, ttl), action='modify', id=id)


def provider():
    vexora = VexoraProvider('vexora')
    vexora._client = RecordedClient()
    return vexora


def populated(zone_name):
    vexora = provider()
    zone = Zone(zone_name, [])
    exists = vexora.populate(zone, target=True)
    return vexora, zone, exists


def desired_zone(zone_name, records):
    '''A zone as octoDNS's YAML would give it, from {(name, type): data}.'''
    zone = Zone(zone_name, [])
    for (name, _type), data in records.items():
        zone.add_record(Record.new(zone, name, dict(data, type=_type)))
    return zone


def reported(zone):
    '''{(name, type): data} of the zone's records, in plain types.'''
    return dict(((r.name, r._type), json.loads(json.dumps(r.data))) for r in zone.records)


class Populate(unittest.TestCase):
    def test_reports_only_the_enabled_default_line_records_octodns_can_hold(self):
        vexora, zone, exists = populated('vexora-demo.com.')
        self.assertTrue(exists)
        # One run finds the domain by its name and lists it.
        self.assertEqual(vexora._client.runs, [['--format', 'json', 'records']])
        got = reported(zone)
        # No apex NS, no URL, nothing disabled, nothing on another line.
        self.assertEqual(
            sorted(got),
            [
                ('', 'A'),
                ('', 'MX'),
                ('', 'TXT'),
                ('_acme-challenge.www', 'TXT'),
                ('ipv6', 'AAAA'),
                ('multi', 'A'),
                ('mx1', 'A'),
                ('mx2', 'A'),
                ('www', 'CNAME'),
            ],
        )
        self.assertEqual(got[('', 'A')], {'ttl': 600, 'value': '203.0.113.10'})
        # A host name held without its final dot is absolute, as the export writes it.
        self.assertEqual(
            got[('', 'MX')]['values'],
            [
                {'exchange': 'mx1.vexora-demo.com.', 'preference': 5},
                {'exchange': 'mx2.vexora-demo.com.', 'preference': 10},
            ],
        )
        # Several TTLs of one RRset: the lowest.
        self.assertEqual(got[('multi', 'A')], {'ttl': 300, 'values': ['192.0.2.1', '192.0.2.2']})

    def test_a_domain_the_account_lacks_does_not_exist(self):
        _, zone, exists = populated('absent.example.')
        self.assertFalse(exists)
        self.assertEqual(len(zone.records), 0)

    def test_a_list_refused_for_a_domain_the_account_holds_is_an_error(self):
        vexora = provider()
        listed = vexora._client._run
        vexora._client._run = lambda arguments, input=None: (
            (1, '', '账号验证失败\n') if 'records' in arguments else listed(arguments, input)
        )
        with self.assertRaises(octodns_vexora.VexoraRefused) as raised:
            vexora.populate(Zone('vexora-demo.com.', []), target=True)
        self.assertIn('账号验证失败', str(raised.exception))

    def test_zones_are_listed_and_found_in_a_label_form(self):
        vexora, zone, exists = populated('xn--fsqp3lp2iix1a.xn--fiqs8s.')
        self.assertEqual(vexora.list_zones(), ['vexora-demo.com.', 'xn--fsqp3lp2iix1a.xn--fiqs8s.'])
        self.assertTrue(exists)
        self.assertEqual(
            reported(zone)[('', 'TXT')]['value'],
            '\\230\\172\\162\\232\\191\\142 \\229\\133\\137\\228\\184\\180 '
            '\\231\\164\\186\\228\\190\\139\\229\\149\\134\\229\\186\\151',
        )


class TxtText(unittest.TestCase):
    def test_service_text_and_octodns_values_round_trip(self):
        cases = [
            ('plain', 'plain'),
            ('v=DKIM1; k=rsa', 'v=DKIM1\\; k=rsa'),
            ('欢迎', '\\230\\172\\162\\232\\191\\142'),
            ('a\\123', 'a\\092123'),
            ('say "hi"', 'say "hi"'),
            ('tab\there', 'tab\\009here'),
        ]
        for text, value in cases:
            with self.subTest(text=text):
                self.assertEqual(octodns_vexora.txt_from_service(text), value)
                self.assertEqual(octodns_vexora.txt_to_service(value), text)

    def test_rfc_1035_escapes_written_by_hand_are_read(self):
        self.assertEqual(octodns_vexora.txt_to_service('\\"x\\" \\\\ \\;'), '"x" \\ ;')
        self.assertEqual(octodns_vexora.txt_to_service('end\\'), 'end\\')
        self.assertIsNone(octodns_vexora.txt_to_service('\\255'))


class PlanAndApply(unittest.TestCase):
    def plan(self, vexora, records, zone_name='vexora-demo.com.'):
        return vexora.plan(desired_zone(zone_name, records))

    def current(self):
        '''What the demo zone reports, as desired data, for tests to change.'''
        _, zone, _ = populated('vexora-demo.com.')
        return reported(zone)

    def test_the_zone_as_it_stands_plans_nothing_but_the_ttls_that_differ(self):
        vexora = provider()
        records = self.current()
        plan = self.plan(vexora, records)
        # multi holds TTLs 300 and 600: one Update makes them one.
        self.assertEqual([(c.__class__.__name__, c.record.name) for c in plan.changes], [('Update', 'multi')])
        vexora.apply(plan)
        self.assertEqual(vexora._client.changes, [modify('5000031', 'multi', 'A', '192.0.2.2', ttl=300)])

    def test_an_update_replaces_only_the_values_that_changed(self):
        vexora = provider()
        records = self.current()
        records[('multi', 'A')] = {'ttl': 300, 'values': ['192.0.2.1', '192.0.2.9', '192.0.2.10']}
        records[('mail', 'MX')] = {'ttl': 900, 'value': {'preference': 20, 'exchange': '邮件.example.'}}
        records[('note', 'TXT')] = {'ttl': 3600, 'value': '\\228\\189\\160\\229\\165\\189\\; hi'}
        del records[('www', 'CNAME')]
        plan = self.plan(vexora, records)
        self.assertIsInstance(plan, Plan)
        vexora.apply(plan)
        self.assertEqual(
            vexora._client.changes,
            [
                {'action': 'remove', 'id': '5000009'},
                modify('5000031', 'multi', 'A', '192.0.2.10', ttl=300),
                # octoDNS sorts the values as text.
                create('multi', 'A', '192.0.2.9', ttl=300),
                create('mail', 'MX', 'xn--5nq051n.example.', mx=20, ttl=900),
                create('note', 'TXT', '你好; hi', ttl=3600),
            ],
        )
        # The plan checked them, and one run sent them all.
        self.assertEqual(
            vexora._client.runs[-3:],
            [['batch', '--check'], ['--format', 'json', 'records'], ['batch']],
        )

    def test_a_refusal_names_the_record_the_message_and_what_was_done(self):
        vexora = provider()
        records = self.current()
        records[('multi', 'A')] = {'ttl': 300, 'value': '192.0.2.1'}
        records[('old', 'A')] = {'ttl': 600, 'value': '192.0.2.44'}
        vexora._client.failures[2] = (1, 'failed', '记录重复或者和 CNAME 记录冲突')
        plan = self.plan(vexora, records)
        with self.assertRaises(octodns_vexora.VexoraRefused) as raised:
            vexora.apply(plan)
        message = str(raised.exception)
        self.assertIn('old.vexora-demo.com. A: added "192.0.2.44" failed: 记录重复或者和 CNAME 记录冲突', message)
        self.assertIn('1 change(s) made before it: multi.vexora-demo.com. A: removed "192.0.2.2"', message)

    def test_no_reply_says_the_change_may_have_been_made(self):
        vexora = provider()
        records = self.current()
        records[('', 'A')] = {'ttl': 300, 'value': '203.0.113.10'}
        vexora._client.failures[1] = (3, 'unknown', '结果未知\n请求已发出，但未收到回复，操作可能已经执行')
        plan = self.plan(vexora, records)
        with self.assertRaises(octodns_vexora.VexoraNoReply) as raised:
            vexora.apply(plan)
        self.assertIn('(no reply: it may have been made): 结果未知 请求已发出，但未收到回复，操作可能已经执行', str(raised.exception))
        self.assertIn('no change made before it', str(raised.exception))

    def test_each_failure_of_a_list_is_its_own_exception(self):
        cases = [
            ((2, '', "vexora-cli: set VEXORA_ACCOUNT to the account's e-mail address\n"),
             octodns_vexora.VexoraSettingsError, 'VEXORA_ACCOUNT'),
            ((1, '', '账号验证失败\n'), octodns_vexora.VexoraRefused, '账号验证失败'),
            ((3, '', '连接服务器失败\n服务器的证书不受信任\n'), octodns_vexora.VexoraNoReply, '服务器的证书不受信任'),
            ((0, '<html>', ''), octodns_vexora.VexoraUnreadableReply, 'vexora-cli domains: not JSON'),
            ((0, '[1,2]', ''), octodns_vexora.VexoraUnreadableReply, 'row 0 is not a JSON object'),
            ((0, '[{"id": "1"}]', ''), octodns_vexora.VexoraUnreadableReply, 'row 0 holds no "name" of type str'),
            # The service's message as vexora-cli passed it on, with no terminal control left in it.
            ((1, '', '\x1b]0;owned\x07账号验证失败\n'), octodns_vexora.VexoraRefused, '\\x1b]0;owned\\x07账号验证失败'),
        ]
        for run, exception, text in cases:
            with self.subTest(exception=exception.__name__):
                vexora = provider()
                vexora._client._run = lambda arguments, input=None: run
                with self.assertRaises(exception) as raised:
                    vexora.list_zones()
                self.assertIn(text, str(raised.exception))

    def test_what_the_plan_check_refuses_stops_the_plan_and_names_each_record(self):
        vexora = provider()
        records = self.current()
        records[('a', 'A')] = {'ttl': 600, 'value': '192.0.2.5'}
        records[('b', 'MX')] = {'ttl': 600, 'value': {'preference': 30, 'exchange': 'mx.example.'}}
        # The batch: multi's TTL, then a, then b.
        vexora._client.refusals = {3: 'MX 30: the service takes priorities 1 to 20'}
        with self.assertRaises(octodns_vexora.VexoraBadValue) as raised:
            self.plan(vexora, records)
        self.assertEqual(
            str(raised.exception),
            'b.vexora-demo.com. MX: added "mx.example.": MX 30: the service takes priorities 1 to 20; no change made',
        )
        self.assertNotIn(['batch'], vexora._client.runs)

    def test_a_change_the_list_does_not_say_was_made_is_not_counted(self):
        vexora = provider()
        records = self.current()
        records[('a', 'A')] = {'ttl': 600, 'value': '192.0.2.5'}
        plan = self.plan(vexora, records)
        # Exit 0, but the result of the second change is missing.
        vexora._client._run = lambda arguments, input=None: (
            (0, json_lines([{'line': 1, 'result': 'done', 'message': '修改记录成功'}]), '')
            if arguments[0] == 'batch'
            else RecordedClient._run(vexora._client, arguments, input)
        )
        with self.assertRaises(octodns_vexora.VexoraException) as raised:
            vexora.apply(plan)
        self.assertIn('1 change(s) made before it: multi.vexora-demo.com. A: modified', str(raised.exception))

    def test_a_missing_vexora_cli_is_named(self):
        vexora = VexoraProvider('vexora', executable='/nonexistent/vexora-cli')
        with self.assertRaises(octodns_vexora.VexoraCliMissing) as raised:
            vexora.list_zones()
        self.assertIn('/nonexistent/vexora-cli', str(raised.exception))


class CliRuns(unittest.TestCase):
    '''The provider's runs of a vexora-cli that misbehaves: a shell script in its place.'''

    def cli(self, script, timeout=30):
        folder = tempfile.TemporaryDirectory(prefix='vexora-octodns-cli-')
        self.addCleanup(folder.cleanup)
        path = os.path.join(folder.name, 'vexora-cli')
        with open(path, 'w') as out:
            out.write('#!/bin/sh\n' + script)
        os.chmod(path, 0o755)
        vexora = VexoraProvider('vexora', executable=path, timeout=timeout)
        # The lists and the plan's check from the recordings: only the batch that sends runs the script.
        recorded = RecordedClient()
        script_run = vexora._client._run
        vexora._client._run = lambda arguments, input=None: (
            script_run(arguments, input) if arguments[:2] == ['batch', '--'] else recorded._run(arguments, input)
        )
        return vexora

    @staticmethod
    def changes(vexora):
        '''A plan of three changes: multi's TTL, a and b created.'''
        _, zone, _ = populated('vexora-demo.com.')
        records = reported(zone)
        records[('a', 'A')] = {'ttl': 600, 'value': '192.0.2.5'}
        records[('b', 'A')] = {'ttl': 600, 'value': '192.0.2.6'}
        return vexora.plan(desired_zone('vexora-demo.com.', records))

    def test_a_run_past_the_time_limit_is_stopped_and_what_it_made_survives(self):
        vexora = self.cli(
            'echo \'{"line": 1, "result": "done", "message": "修改记录成功"}\'\nexec sleep 30\n', timeout=1
        )
        with self.assertRaises(octodns_vexora.VexoraNoReply) as raised:
            vexora.apply(self.changes(vexora))
        message = str(raised.exception)
        self.assertIn('a.vexora-demo.com. A: added "192.0.2.5": vexora-cli stopped after 1 s', message)
        self.assertIn('it may have been made; 1 change(s) made before it: multi.vexora-demo.com. A: modified', message)

    def test_standard_error_reaches_the_log_escaped(self):
        done = ''.join(
            f'echo \'{{"line": {n}, "result": "done", "message": "ok"}}\'\n' for n in (1, 2, 3)
        )
        vexora = self.cli(done + 'printf "vexora-cli: warning: \\033[2Jjournal\\a\\n" >&2\n')
        logging.disable(logging.NOTSET)
        self.addCleanup(logging.disable, logging.WARNING)
        with self.assertLogs('VexoraClient', logging.WARNING) as logged:
            vexora.apply(self.changes(vexora))
        self.assertEqual(logged.output, ['WARNING:VexoraClient:vexora-cli: vexora-cli: warning: \\x1b[2Jjournal\\x07'])


if __name__ == '__main__':
    # octoDNS's own warnings about zones made without a config are no finding here.
    logging.disable(logging.WARNING)
    unittest.main()

#!/usr/bin/python3
'''
The octoDNS provider, installed with pip, run by the real octoDNS (octodns-sync, octodns-dump)
against a fresh sandbox; vexora-cli's JSON says what the service holds after each step.

usage: sync_test.py THIRD_PARTY_DIR PACKAGE_DIR VEXORA_CLI VEXORA_SANDBOX [unittest arguments]
'''

import json
import os
import shutil
import subprocess
import sys
import tempfile
import unittest

import yaml

from octodns_archives import unpack

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), '..', 'support'))
from sandbox_process import SandboxProcess  # noqa: E402

DEMO = 'vexora-demo.com'
CHINESE = '示例商店.中国'
CHINESE_A_LABEL = 'xn--fsqp3lp2iix1a.xn--fiqs8s'
LINE = '默认'
CONFLICT = '记录重复或者和 CNAME 记录冲突'


def setUpModule():
    global ARCHIVES, PYTHONPATH
    ARCHIVES, paths = unpack(THIRD_PARTY_DIR)
    # Installed as a user installs it, from a copy: pip builds in the folder it is given.
    copy = os.path.join(ARCHIVES.name, 'package')
    shutil.copytree(PACKAGE_DIR, copy)
    site = os.path.join(ARCHIVES.name, 'site')
    subprocess.run(
        [sys.executable, '-m', 'pip', 'install', '--quiet', '--no-deps', '--no-build-isolation', '--no-index']
        + ['--root-user-action=ignore', '--disable-pip-version-check', '--target', site, copy],
        check=True,
    )
    PYTHONPATH = os.pathsep.join([site] + paths)


def tearDownModule():
    ARCHIVES.cleanup()


def write_yaml(path, data):
    with open(path, 'w', encoding='utf-8') as out:
        yaml.safe_dump(data, out, allow_unicode=True)


def read_yaml(path):
    with open(path, encoding='utf-8') as source:
        return yaml.safe_load(source) or {}


class SandboxSync(unittest.TestCase):
    def setUp(self):
        self.folder = tempfile.mkdtemp(prefix='vexora-octodns-test-')
        self.addCleanup(shutil.rmtree, self.folder)
        sandbox = self.enterContext(SandboxProcess(SANDBOX))
        self.env = dict(
            sandbox.cli_environment(),
            PATH=os.path.dirname(CLI) + os.pathsep + os.environ.get('PATH', '/usr/bin:/bin'),
            PYTHONPATH=PYTHONPATH,
            PYTHONIOENCODING='utf-8',
        )

    # The service, through vexora-cli.

    def cli(self, *arguments):
        done = subprocess.run([CLI] + list(arguments), env=self.env, capture_output=True, text=True)
        self.assertEqual(done.returncode, 0, done.stderr)
        return done.stdout

    def records(self, domain):
        return json.loads(self.cli('--format', 'json', 'records', domain))

    def default_records(self, domain, host, _type):
        '''{value: (mx, ttl, id)} of the enabled records on "默认" of that host and type.'''
        return dict(
            (r['value'], (r['mx'], r['ttl'], r['id']))
            for r in self.records(domain)
            if r['host'] == host and r['type'] == _type and r['line'] == LINE and r['enabled']
        )

    def untouchable(self):
        '''What octoDNS must neither see nor change, in every domain of the account.'''
        held = {}
        for domain in json.loads(self.cli('--format', 'json', 'domains')):
            held[domain['name']] = sorted(
                json.dumps(r, sort_keys=True)
                for r in self.records(domain['id'])
                if r['line'] != LINE
                or not r['enabled']
                or r['type'] == 'URL'
                or (r['type'] == 'NS' and r['host'] == '@')
            )
        return held

    # octoDNS.

    def octodns(self, command, *arguments, fails=False):
        done = subprocess.run(
            [sys.executable, '-m', f'octodns.cmds.{command}'] + list(arguments),
            env=self.env,
            capture_output=True,
            text=True,
            cwd=self.folder,
        )
        if fails:
            self.assertNotEqual(done.returncode, 0, done.stdout)
        else:
            self.assertEqual(done.returncode, 0, done.stderr[-4000:])
        return done.stdout + done.stderr

    def config(self, name, directory, zones):
        '''A config syncing the YAML files of directory to the service; zones or '*'.'''
        path = os.path.join(self.folder, name)
        write_yaml(
            path,
            {
                'providers': {
                    'config': {'class': 'octodns.provider.yaml.YamlProvider', 'directory': directory},
                    'vexora': {'class': 'octodns_vexora.VexoraProvider'},
                },
                'zones': dict((zone, {'sources': ['config'], 'targets': ['vexora']}) for zone in zones),
            },
        )
        return path

    def dump(self, name):
        '''octodns-dump of every zone of the account into the folder name.'''
        write_yaml(
            os.path.join(self.folder, 'dump.yaml'),
            {
                'providers': {'vexora': {'class': 'octodns_vexora.VexoraProvider'}},
                'zones': {'*': {'sources': ['vexora'], 'targets': []}},
            },
        )
        output = os.path.join(self.folder, name)
        self.octodns('dump', '--config-file', 'dump.yaml', '--output-dir', output, '*', 'vexora')
        return output

    def sync(self, config, doit=True, fails=False):
        return self.octodns('sync', '--config-file', config, *(['--doit'] if doit else []), fails=fails)

    def assert_nothing_planned(self, config):
        self.assertIn('No changes were planned', self.sync(config, doit=False))

    # The tests.

    def test_a_dump_of_every_zone_syncs_back_planning_nothing(self):
        untouched = self.untouchable()
        output = self.dump('dumped')
        # File names as octoDNS writes them (U-label); every domain, the paused one too.
        self.assertEqual(
            sorted(os.listdir(output)), ['vexora-demo.com.yaml', 'vexora-lab.cn.yaml', '示例商店.中国.yaml']
        )
        chinese = read_yaml(os.path.join(output, '示例商店.中国.yaml'))
        self.assertEqual(
            [r for r in chinese[''] if r['type'] == 'TXT'][0]['value'],
            '\\230\\172\\162\\232\\191\\142 \\229\\133\\137\\228\\184\\180 '
            '\\231\\164\\186\\228\\190\\139\\229\\149\\134\\229\\186\\151',
        )
        demo = read_yaml(os.path.join(output, 'vexora-demo.com.yaml'))
        # Not the apex NS, the URL record, the disabled one or the lines other than 默认.
        self.assertEqual(sorted(demo), ['', '_acme-challenge.www', 'ipv6', 'mx1', 'mx2', 'www'])
        self.assertEqual(sorted(r['type'] for r in demo['']), ['A', 'MX', 'TXT'])
        self.assert_nothing_planned(self.config('back.yaml', output, ['*']))
        self.assertEqual(self.untouchable(), untouched)

    def test_create_again_update_and_delete(self):
        # Records octoDNS must leave alone under a name it manages.
        self.cli('add-record', DEMO, 'app', 'A', '电信', '198.51.100.1')
        self.cli('add-record', DEMO, 'app', 'A', LINE, '192.0.2.99')
        hidden = self.default_records(DEMO, 'app', 'A')['192.0.2.99'][2]
        self.cli('disable', DEMO, hidden)
        untouched = self.untouchable()

        zones = os.path.join(self.folder, 'zones')
        shutil.copytree(self.dump('base'), zones)
        demo_file = os.path.join(zones, 'vexora-demo.com.yaml')
        chinese_file = os.path.join(zones, '示例商店.中国.yaml')
        demo, chinese = read_yaml(demo_file), read_yaml(chinese_file)
        demo['app'] = {'type': 'A', 'ttl': 300, 'values': ['192.0.2.1', '192.0.2.2']}
        demo['docs'] = {'type': 'CNAME', 'value': 'www.vexora-demo.com.'}
        demo['mail'] = {'type': 'MX', 'value': {'preference': 10, 'exchange': 'mx1.vexora-demo.com.'}}
        demo['sub'] = {'type': 'NS', 'values': ['ns1.other.example.', 'ns2.other.example.']}
        demo['note'] = {'type': 'TXT', 'values': ['v=DKIM1\\; k=rsa', '\\228\\189\\160\\229\\165\\189']}
        chinese['shop'] = [
            {'type': 'A', 'value': '203.0.113.81'},
            {'type': 'TXT', 'value': '\\230\\172\\162\\232\\191\\142'},
        ]
        write_yaml(demo_file, demo)
        write_yaml(chinese_file, chinese)
        config = self.config('config.yaml', zones, [DEMO + '.', CHINESE_A_LABEL + '.'])

        # Create.
        self.sync(config)
        app = self.default_records(DEMO, 'app', 'A')
        self.assertEqual(sorted(app), ['192.0.2.1', '192.0.2.2'])
        self.assertEqual(set(v[1] for v in app.values()), {300})
        self.assertEqual(sorted(self.default_records(DEMO, 'note', 'TXT')), ['v=DKIM1; k=rsa', '你好'])
        self.assertEqual(list(self.default_records(DEMO, 'docs', 'CNAME')), ['www.vexora-demo.com.'])
        self.assertEqual(self.default_records(DEMO, 'mail', 'MX')['mx1.vexora-demo.com.'][0], 10)
        self.assertEqual(sorted(self.default_records(DEMO, 'sub', 'NS')), ['ns1.other.example.', 'ns2.other.example.'])
        self.assertEqual(list(self.default_records(CHINESE, 'shop', 'TXT')), ['欢迎'])
        self.assertEqual(list(self.default_records(CHINESE, 'shop', 'A')), ['203.0.113.81'])
        self.assertEqual(self.untouchable(), untouched)

        # The same again.
        self.assert_nothing_planned(config)

        # Update: a TTL and a value; the value kept keeps its record.
        demo['app'] = {'type': 'A', 'ttl': 600, 'values': ['192.0.2.1', '192.0.2.3']}
        demo['mail']['value']['preference'] = 20
        write_yaml(demo_file, demo)
        self.sync(config)
        updated = self.default_records(DEMO, 'app', 'A')
        self.assertEqual(sorted(updated), ['192.0.2.1', '192.0.2.3'])
        self.assertEqual(set(v[1] for v in updated.values()), {600})
        self.assertEqual(updated['192.0.2.1'][2], app['192.0.2.1'][2])
        self.assertEqual(self.default_records(DEMO, 'mail', 'MX')['mx1.vexora-demo.com.'][0], 20)
        self.assertEqual(self.untouchable(), untouched)
        self.assert_nothing_planned(config)

        # Delete.
        del demo['app'], demo['note']
        write_yaml(demo_file, demo)
        self.sync(config)
        self.assertEqual(self.default_records(DEMO, 'app', 'A'), {})
        self.assertEqual(self.default_records(DEMO, 'note', 'TXT'), {})
        self.assertEqual(self.untouchable(), untouched)
        self.assert_nothing_planned(config)

        # What was synced dumps as it was written, Chinese text and domain included.
        self.assert_nothing_planned(self.config('again.yaml', self.dump('again'), ['*']))

    def test_what_the_service_refuses_is_named_by_the_plan_and_nothing_is_made(self):
        zones = self.dump('base')
        demo_file = os.path.join(zones, 'vexora-demo.com.yaml')
        demo = read_yaml(demo_file)
        demo['aaa'] = {'type': 'A', 'value': '192.0.2.5'}
        # The service holds this record disabled: a second one is refused.
        demo['old'] = {'type': 'A', 'value': '192.0.2.44'}
        demo['mail'] = {'type': 'MX', 'value': {'preference': 30, 'exchange': 'mx1.vexora-demo.com.'}}
        demo['tiny'] = {'type': 'A', 'ttl': 1, 'value': '192.0.2.6'}
        demo['nul'] = {'type': 'TXT', 'value': 'a\\000b'}
        demo['tab'] = {'type': 'TXT', 'value': 'a\\009b'}
        write_yaml(demo_file, demo)
        config = self.config('config.yaml', zones, [DEMO + '.'])
        for doit in (False, True):
            with self.subTest(doit=doit):
                output = self.sync(config, doit=doit, fails=True)
                self.assertIn('octodns_vexora.client.VexoraBadValue', output)
                self.assertIn(f'old.vexora-demo.com. A: added "192.0.2.44": the same record', output)
                self.assertIn('mail.vexora-demo.com. MX: added "mx1.vexora-demo.com.": MX 30', output)
                self.assertIn('tiny.vexora-demo.com. A: added "192.0.2.6": TTL 1', output)
                self.assertIn('nul.vexora-demo.com. TXT: added "a\\x00b": "value" holds a NUL byte', output)
                self.assertIn('tab.vexora-demo.com. TXT: added "a\\x09b": TXT data holding U+0009', output)
                self.assertIn('no change made', output)
                self.assertEqual(self.default_records(DEMO, 'aaa', 'A'), {})

    def test_txt_escapes_written_in_yaml_sync_once(self):
        zones = os.path.join(self.folder, 'zones')
        os.mkdir(zones)
        write_yaml(
            os.path.join(zones, 'vexora-demo.com.yaml'),
            {'quoted': {'type': 'TXT', 'values': ['say \\"hi\\"', 'back\\\\slash']}},
        )
        config = self.config('config.yaml', zones, [DEMO + '.'])
        self.sync(config)
        self.assertEqual(sorted(self.default_records(DEMO, 'quoted', 'TXT')), ['back\\slash', 'say "hi"'])
        self.assert_nothing_planned(config)

    def test_a_sync_runs_vexora_cli_a_few_times_however_many_records_it_changes(self):
        # vexora-cli on PATH is a wrapper that notes each run's command.
        runs = os.path.join(self.folder, 'runs')
        wrapper = os.path.join(self.folder, 'bin', 'vexora-cli')
        os.mkdir(os.path.dirname(wrapper))
        with open(wrapper, 'w') as out:
            out.write(f'#!/bin/sh\nfor a; do [ "$a" = -- ] && break; printf "%s " "$a"; done >>{runs}\necho >>{runs}\n')
            out.write(f'exec {CLI} "$@"\n')
        os.chmod(wrapper, 0o755)
        self.env['PATH'] = os.path.dirname(wrapper) + os.pathsep + self.env['PATH']
        zones = os.path.join(self.folder, 'zones')
        os.mkdir(zones)
        records = dict((f'h{i:02d}', {'type': 'A', 'value': f'192.0.2.{i}'}) for i in range(1, 41))
        write_yaml(os.path.join(zones, 'vexora-lab.cn.yaml'), records)
        config = self.config('config.yaml', zones, ['vexora-lab.cn.'])
        self.sync(config)
        with open(runs) as noted:
            self.assertEqual(
                noted.read().splitlines(),
                ['--format json records ', 'batch --check ', 'batch '],
            )
        self.assertEqual(len([r for r in self.records('vexora-lab.cn') if r['host'].startswith('h')]), 40)
        # With nothing to change, one run lists the zone, found by its name.
        os.remove(runs)
        self.assert_nothing_planned(config)
        with open(runs) as noted:
            self.assertEqual(noted.read().splitlines(), ['--format json records '])

    def test_a_zone_the_account_lacks_is_added(self):
        zones = os.path.join(self.folder, 'zones')
        os.mkdir(zones)
        write_yaml(os.path.join(zones, 'octo-new.example.yaml'), {'www': {'type': 'A', 'value': '192.0.2.7'}})
        self.sync(self.config('config.yaml', zones, ['octo-new.example.']))
        self.assertEqual(list(self.default_records('octo-new.example', 'www', 'A')), ['192.0.2.7'])


if __name__ == '__main__':
    THIRD_PARTY_DIR, PACKAGE_DIR, CLI, SANDBOX = (os.path.abspath(a) for a in sys.argv[1:5])
    del sys.argv[1:5]
    unittest.main()

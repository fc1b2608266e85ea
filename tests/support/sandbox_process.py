'''
The real vexora-sandbox for Python tests and benchmarks: started on a free port with a
certificate of a test CA made by `./dev pki`, stopped when the with-block ends.
'''

import os
import subprocess
import tempfile


class SandboxProcess(object):
    def __init__(self, sandbox, dev, extra_args=(), pki=None):
        '''pki: a folder `./dev pki` made, to share one CA between sandboxes; else a fresh one.'''
        self._sandbox, self._dev, self._extra_args, self.pki = sandbox, dev, list(extra_args), pki

    def __enter__(self):
        self._folder = tempfile.TemporaryDirectory(prefix='vexora-sandbox-')
        if self.pki is None:
            self.pki = os.path.join(self._folder.name, 'pki')
            subprocess.run([self._dev, 'pki', self.pki], check=True, stdout=subprocess.DEVNULL)
        self.log_file = os.path.join(self._folder.name, 'sandbox.log')
        with open(self.log_file, 'wb') as log:
            self._process = subprocess.Popen(
                [self._sandbox, '--cert', os.path.join(self.pki, 'server.pem')]
                + ['--key', os.path.join(self.pki, 'server.key'), '--port', '0']
                + self._extra_args,
                stdout=subprocess.PIPE,
                stderr=log,
                env={'PATH': os.environ.get('PATH', '/usr/bin:/bin')},
            )
        # Three lines: "listening on ADDRESS", "account: NAME", "password: PASSWORD".
        lines = [self._process.stdout.readline().decode().strip() for _ in range(3)]
        self.address = lines[0].rpartition(' ')[2]
        self.pid = self._process.pid
        self.account, self.password = (line.partition(': ')[2] for line in lines[1:])
        if not self.address.startswith('https://127.0.0.1:') or not self.password:
            self.__exit__()
            with open(self.log_file, encoding='utf-8', errors='replace') as log:
                raise RuntimeError(f'the sandbox did not start: {log.read()}')
        return self

    def __exit__(self, *exception):
        self._process.terminate()
        self._process.wait()
        self._process.stdout.close()
        self._folder.cleanup()

    def cli_environment(self):
        '''What vexora-cli needs to reach the sandbox's demo account.'''
        return {
            'VEXORA_API_BASE_ADDRESS': self.address,
            'VEXORA_CA_BUNDLE': os.path.join(self.pki, 'ca.pem'),
            'VEXORA_ACCOUNT': self.account,
            'VEXORA_PASSWORD': self.password,
        }

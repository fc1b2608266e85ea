'''
The real vexora-sandbox for Python tests and benchmarks: started on a free port with the CA it
makes for itself, stopped (its CA removed with it) when the with-block ends.
'''

import os
import subprocess
import tempfile


class SandboxProcess(object):
    def __init__(self, sandbox, extra_args=()):
        self._sandbox, self._extra_args = sandbox, list(extra_args)

    def __enter__(self):
        self._folder = tempfile.TemporaryDirectory(prefix='vexora-sandbox-')
        self.log_file = os.path.join(self._folder.name, 'sandbox.log')
        with open(self.log_file, 'wb') as log:
            self._process = subprocess.Popen(
                [self._sandbox, '--port', '0'] + self._extra_args,
                stdout=subprocess.PIPE,
                stderr=log,
                env={'PATH': os.environ.get('PATH', '/usr/bin:/bin')},
            )
        # Four lines: "CA for VEXORA_CA_BUNDLE: FILE", "listening on ADDRESS", "account: NAME",
        # "password: PASSWORD".
        lines = [self._process.stdout.readline().decode().strip() for _ in range(4)]
        self.ca_file = lines[0].partition(': ')[2]
        self.address = lines[1].rpartition(' ')[2]
        self.pid = self._process.pid
        self.account, self.password = (line.partition(': ')[2] for line in lines[2:])
        if not self.address.startswith('https://127.0.0.1:') or not self.password or not self.ca_file:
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
            'VEXORA_CA_BUNDLE': self.ca_file,
            'VEXORA_ACCOUNT': self.account,
            'VEXORA_PASSWORD': self.password,
        }

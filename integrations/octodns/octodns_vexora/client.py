'''
The provider's one way to the service: vexora-cli, run once per list and once per change.
'''

import json
import subprocess

from octodns.provider import ProviderException

# vexora-cli's exit statuses.
EXIT_REFUSED = 1
EXIT_USAGE = 2
EXIT_NO_REPLY = 3


class VexoraException(ProviderException):
    pass


class VexoraCliMissing(VexoraException):
    '''vexora-cli cannot be started.'''


class VexoraSettingsError(VexoraException):
    '''vexora-cli refused its settings: credentials, base address, CA file.'''


class VexoraRefused(VexoraException):
    '''The service said no, or the account holds no such domain.'''


class VexoraNoReply(VexoraException):
    '''No reply came: a change sent may or may not have been made.'''


class VexoraUnreadableReply(VexoraException):
    '''vexora-cli printed something that is not the JSON list it documents.'''


class VexoraBadValue(VexoraException):
    '''A value octoDNS holds that the service cannot take.'''


# What each exit status of vexora-cli says happened.
FAILURES = {
    EXIT_REFUSED: VexoraRefused,
    EXIT_USAGE: VexoraSettingsError,
    EXIT_NO_REPLY: VexoraNoReply,
}


class VexoraClient(object):
    '''
    Runs vexora-cli. Its environment is this process's: vexora-cli reads the account, the password,
    the API base address and an extra CA file from VEXORA_ACCOUNT, VEXORA_PASSWORD,
    VEXORA_API_BASE_ADDRESS and VEXORA_CA_BUNDLE (the first two else from its credentials file),
    so no secret is ever an argument.
    '''

    def __init__(self, executable='vexora-cli'):
        self.executable = executable

    def _run(self, arguments):
        '''(exit status, standard output, standard error) of one run.'''
        try:
            done = subprocess.run(
                [self.executable] + arguments,
                stdin=subprocess.DEVNULL,
                capture_output=True,
            )
        except OSError as error:
            raise VexoraCliMissing(
                f'cannot run {self.executable}: {error.strerror or error}; '
                'install vexora-cli or set the provider\'s executable'
            )
        return (
            done.returncode,
            done.stdout.decode('utf-8', 'replace'),
            done.stderr.decode('utf-8', 'replace'),
        )

    def _call(self, arguments):
        status, out, err = self._run(arguments)
        if status != 0:
            # The service's message (or vexora-cli's own), one line or two, never the password.
            message = ' '.join(line.strip() for line in err.splitlines() if line.strip())
            raise FAILURES.get(status, VexoraException)(
                message or f'vexora-cli {arguments[0]}: exit status {status}'
            )
        return out

    def _list(self, arguments):
        out = self._call(['--format', 'json'] + arguments)
        try:
            rows = json.loads(out)
        except ValueError as error:
            raise VexoraUnreadableReply(
                f'vexora-cli {arguments[0]}: not JSON: {error}'
            )
        if not isinstance(rows, list):
            raise VexoraUnreadableReply(
                f'vexora-cli {arguments[0]}: not a JSON array'
            )
        return rows

    def domains(self):
        '''[{"id", "name", "status", "records", "group"}, ...] as the service lists them.'''
        return self._list(['domains'])

    def records(self, domain_id):
        '''[{"id", "line", "host", "value", "type", "mx", "ttl", "enabled"}, ...].'''
        return self._list(['records', '--', domain_id])

    def add_domain(self, name):
        self._call(['add-domain', '--', name])

    def add_record(self, domain_id, host, _type, line, value, mx, ttl):
        self._call(
            ['add-record', '--mx', str(mx), '--ttl', str(ttl), '--']
            + [domain_id, host, _type, line, value]
        )

    def modify_record(self, domain_id, record_id, host, _type, line, value, mx, ttl):
        self._call(
            ['modify-record', '--', domain_id, record_id, host, _type, line]
            + [value, str(mx), str(ttl)]
        )

    def remove_record(self, domain_id, record_id):
        self._call(['remove-record', '--', domain_id, record_id])
